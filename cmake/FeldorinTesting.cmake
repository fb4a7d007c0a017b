# SPDX-License-Identifier: GPL-3.0-or-later
# One helper per kind of test, each of which builds the executable and registers it with CTest, so
# no test can exist that CTest never runs.
if(FELDORIN_GTEST_SOURCE)
    # A cross build compiles GoogleTest itself; its targets bring the GTest:: names.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${FELDORIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# How long a GoogleTest case may take before CTest fails it: a few times the slowest case of a
# unit's own under the sanitizers on two cores, so that a test caught in an endless loop fails in
# under a minute, not in an hour. An executable whose cases take longer says so with TIMEOUT.
set(FELDORIN_GTEST_TIMEOUT 45)

# feldorin_add_gtest(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]): a GoogleTest
# executable, each of its tests registered on its own. Label `thread` marks the tests that
# exercise threads; a ThreadSanitizer build registers only those, so it builds and runs what it
# can check.
function(feldorin_add_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${FELDORIN_GTEST_TIMEOUT})
    endif()
    if(FELDORIN_SANITIZE_THREAD AND NOT "thread" IN_LIST ARG_LABELS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    feldorin_warnings(${name})
    # Under ThreadSanitizer the tests are listed when CTest runs, not when they are built: on a
    # kernel where its runtime cannot start, the build still succeeds and the run says why.
    set(mode POST_BUILD)
    if(FELDORIN_SANITIZE_THREAD)
        set(mode PRE_TEST)
    endif()
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${mode}
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# feldorin_add_qttest(name SOURCES ... [LIBS ...] [TIMEOUT s]): a Qt Test executable, run as one
# CTest test on the offscreen platform.
function(feldorin_add_qttest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    feldorin_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT ${ARG_TIMEOUT})
endfunction()
