# SPDX-License-Identifier: GPL-3.0-or-later
# CLI11 in the cross build: header-only, its headers on the include path by the toolchain file.
if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
endif()
