# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads: std::thread needs them).
# Everything is linked statically, so feldorin-cli.exe and the test programs are single files that
# run under wine or on Windows with nothing beside them. GoogleTest has no mingw package: its
# sources in /usr/src/googletest are built with this compiler (FELDORIN_GTEST_SOURCE).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FELDORIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FELDORIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FELDORIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FELDORIN_MINGW_PREFIX}-windres)

# The target's libraries come from the mingw root alone: zlib from Debian, libpng where
# `scripts/setup windows` builds it. Only static ones, so that nothing needs a DLL beside it
# (FindZLIB would take the import library first).
set(CMAKE_FIND_ROOT_PATH /usr/${FELDORIN_MINGW_PREFIX} /usr/local/${FELDORIN_MINGW_PREFIX})
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries are Debian's, for any system; only their folders are put on the
# include path (all of /usr/include would bring the host's C library), and their packages are
# stand-ins that name them (cmake/mingw).
set(FELDORIN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder Random123 CLI nlohmann)
    if(NOT EXISTS ${FELDORIN_HOST_HEADERS}/${folder})
        file(MAKE_DIRECTORY ${FELDORIN_HOST_HEADERS})
        file(CREATE_LINK /usr/include/${folder} ${FELDORIN_HOST_HEADERS}/${folder} SYMBOLIC)
    endif()
endforeach()
set(CMAKE_CXX_FLAGS_INIT "-isystem ${FELDORIN_HOST_HEADERS}")
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw)
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Wine's notes about the missing display and services would bury the tests' own output. Its
# prefix (the Windows it makes up) is the build's own, so that the user's is left alone.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine wine)

set(FELDORIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built here")
