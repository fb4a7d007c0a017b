# SPDX-License-Identifier: GPL-3.0-or-later
# feldorin_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir [SECONDS n]): a libFuzzer target and a
# CTest test that runs it for a short while from the corpus kept in the repository. New inputs go
# to a scratch folder in the build tree, so a test run never changes the repository's corpus.
set(FELDORIN_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs")

function(feldorin_add_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS ${FELDORIN_FUZZ_SECONDS})
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                     sh -c "mkdir -p '${scratch}' && exec \"$0\" -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 '${scratch}' '${ARG_CORPUS}'"
                     $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
