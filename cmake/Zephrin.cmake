# Helpers shared by every module's CMakeLists.txt.

# zp_add_gtest(NAME SOURCES src... LIBS lib... [LABELS label...])
# One GoogleTest executable; its tests are listed when CTest runs, so building stays fast.
# Its main (tests/support/TestMain.cpp) pins TZ and the locale, also when the binary is run by hand.
function(zp_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zp_testing_main zp_testing GTest::gmock zp_warnings)
    set(properties "")
    if(ARG_LABELS)
        set(properties PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 ${properties})
endfunction()
