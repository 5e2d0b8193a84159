# vemtix_test(NAME SOURCES file... [LIBS lib...])
# Builds one test program on the shared test main and registers its tests with ctest.
function(vemtix_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(${name} PRIVATE vemtix_test_support ${ARG_LIBS})
    # A parameterised case is named by its test's name generator alone, not also by
    # its printed value, which may be long or hold blanks and quotes.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
