# SPDX-License-Identifier: GPL-3.0-or-later
# nlohmann-json in the cross build: header-only, its headers on the include path by the toolchain
# file.
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
endif()
