# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DROOT=<repository> -P CheckLayout.cmake: fails, naming each file and include, where an
# include crosses a wall of the layout or does not say where its header lives.
#   model/         includes only model/ (no Qt, no GUI)
#   picture/       includes only model/ and picture/
#   cli/           includes nothing under shell/
#   shell/rules/   includes no Qt and nothing of the Qt window
# Every quoted include names its header from the repository root; only the files the build
# generates (ui_*.h, *.moc) are named bare.
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/model/*.[ch]* ${ROOT}/picture/*.[ch]*
     ${ROOT}/cli/*.[ch]* ${ROOT}/shell/*.[ch]* ${ROOT}/tests/*.[ch]* ${ROOT}/bench/*.[ch]*)
set(faults "")
foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|h)$")
        continue()
    endif()
    file(STRINGS ${ROOT}/${source} includes REGEX "^#include [\"<]")
    foreach(line ${includes})
        string(REGEX REPLACE "^#include [\"<]([^\">]+)[\">].*" "\\1" header "${line}")
        set(allowed TRUE)
        if(line MATCHES "^#include \"" AND NOT header MATCHES "/"
           AND NOT header MATCHES "^ui_.*\\.h$" AND NOT header MATCHES "\\.moc$")
            set(allowed FALSE)
        elseif(source MATCHES "^model/" AND line MATCHES "^#include \""
               AND NOT header MATCHES "^model/")
            set(allowed FALSE)
        elseif(source MATCHES "^(model|picture|shell/rules|cli)/" AND header MATCHES "^Q")
            set(allowed FALSE)
        elseif(source MATCHES "^picture/" AND line MATCHES "^#include \""
               AND NOT header MATCHES "^(model|picture)/")
            set(allowed FALSE)
        elseif(source MATCHES "^cli/" AND header MATCHES "^shell/")
            set(allowed FALSE)
        elseif(source MATCHES "^shell/rules/" AND header MATCHES "^shell/"
               AND NOT header MATCHES "^shell/rules/")
            set(allowed FALSE)
        endif()
        if(NOT allowed)
            string(APPEND faults "\n  ${source}: ${line}")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "includes that cross the layout's walls:${faults}")
endif()
