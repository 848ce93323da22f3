# Helpers shared by every module's CMakeLists.txt.

# zp_add_gtest(NAME SOURCES src... LIBS lib... [LABELS label...])
# One GoogleTest executable; its tests are listed when CTest runs, so building stays fast.
# Every test runs with TZ and the locale pinned.
function(zp_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zp_testing GTest::gtest_main GTest::gmock zp_warnings)
    set(properties ENVIRONMENT "TZ=UTC;LC_ALL=C.UTF-8")
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()
