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

# zp_add_subfolders([EXCEPT folder...])
# Adds every subfolder of the calling folder that has a CMakeLists.txt, in name order, but those named after
# EXCEPT; a module not yet written is simply absent.
function(zp_add_subfolders)
    cmake_parse_arguments(ZP_SUBFOLDERS "" "" "EXCEPT" ${ARGN})
    file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child IN LISTS children)
        if(NOT child IN_LIST ZP_SUBFOLDERS_EXCEPT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
