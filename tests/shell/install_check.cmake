# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks that the window program, its desktop entry
# and its icons land where a freedesktop desktop looks for them.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/feldorin share/applications/feldorin.desktop
             share/icons/hicolor/16x16/apps/feldorin.png
             share/icons/hicolor/32x32/apps/feldorin.png)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(READ ${PREFIX}/share/applications/feldorin.desktop entry)
foreach(line "[Desktop Entry]\n" "\nType=Application\n" "\nExec=feldorin\n" "\nIcon=feldorin\n"
             "\nName=Фельдорин\n")
    string(FIND "${entry}" "${line}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "desktop entry lacks: ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
