# feldorin_add_gtest(name SOURCES ... [LIBS ...]): builds a GoogleTest executable and registers
# every test in it with CTest, so no test can exist that CTest never runs.
find_package(GTest REQUIRED)
include(GoogleTest)

function(feldorin_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    feldorin_warnings(${name})
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
