# SPDX-License-Identifier: GPL-3.0-or-later
# feldorin_warnings(target): the project's warning set, as errors in CI builds.
function(feldorin_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    if(FELDORIN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
