# Helpers shared by every module's CMakeLists.txt.

# zp_add_gtest(NAME SOURCES src... LIBS lib... [LABELS label...])
# One GoogleTest executable; its tests are listed when CTest runs, so building stays fast. The suites of a folder
# that link the same libraries share one program, whose batches then parse the heavy headers once (README.md,
# "Build speed"); LABELS apply to every test of the program.
# Its main (tests/support/TestMain.cpp) pins TZ and the locale, also when the binary is run by hand. A test without
# the label "process" keeps a core busy (zp_test_keeps_a_core).
#
# A folder's suites may join the program of another folder's (across folders, README.md "Build speed"): the
# call names that program, and the first call in configure order creates it; the others add their sources and
# libraries, and their LABELS must be the same. Every later call on the program (include folders, definitions,
# dependencies) names the shared program.
function(zp_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(TARGET ${name})
        get_target_property(gtest ${name} ZP_GTEST)
        if(NOT gtest)
            message(FATAL_ERROR "zp_add_gtest(${name}): a target of that name exists and is no GoogleTest program")
        endif()
        get_target_property(labels ${name} ZP_GTEST_LABELS)
        if(NOT labels)
            set(labels "")
        endif()
        if(NOT "${labels}" STREQUAL "${ARG_LABELS}")
            message(FATAL_ERROR "zp_add_gtest(${name}): the labels \"${ARG_LABELS}\" differ from the program's "
                "\"${labels}\" (a label is the whole program's)")
        endif()
        target_sources(${name} PRIVATE ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES ZP_TEST_CODE ON ZP_GTEST ON ZP_GTEST_LABELS "${ARG_LABELS}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zp_testing_main zp_testing GTest::gmock zp_warnings)
    set(properties "")
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(NOT "process" IN_LIST ARG_LABELS)
        list(APPEND properties RESOURCE_GROUPS ${ZP_TEST_CORE})
    endif()
    if(properties)
        set(properties PROPERTIES ${properties})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 ${properties})
endfunction()

# zp_add_test_helper(NAME SOURCES src... [LIBS lib...] [INCLUDES dir...])
# A helper program that the process tests start (a recorder, a test client, a fake server) as a role of the one
# program zp-test-helpers (tests/Helpers/README.md): its sources join that program's batches, so that one unit
# parses the Ice and Slice headers for all of them instead of one program's unit per helper. NAME stays a
# program of build/bin, a symbolic link to zp-test-helpers made at build time, and a target of that name, so
# that the tests, manifests and add_dependencies that name it do not change; the program picks the role by the
# name it was started as. The role's former main is `int Main(int argc, char* argv[])` in the namespace
# helper::<NAME without "zp_">, and every other name of its sources in that namespace too (the batches hold
# every role). The first call, in configure order, creates the program.
function(zp_add_test_helper name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
    if(NOT TARGET zp-test-helpers)
        add_executable(zp-test-helpers ${PROJECT_SOURCE_DIR}/tests/Helpers/TestHelpersMain.cpp)
        set_target_properties(zp-test-helpers PROPERTIES ZP_TEST_CODE ON)
        target_link_libraries(zp-test-helpers PRIVATE zp_warnings)
        # The table of roles, written when every folder has added its own.
        set(roles_dir ${CMAKE_BINARY_DIR}/test-helpers)
        file(GENERATE OUTPUT ${roles_dir}/TestHelperRoles.inc
             CONTENT "$<JOIN:$<TARGET_PROPERTY:zp-test-helpers,ZP_TEST_HELPER_ROLES>,\n>\n")
        target_include_directories(zp-test-helpers PRIVATE ${roles_dir})
    endif()
    string(REGEX REPLACE "^zp_" "" space ${name})
    if(NOT space MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "zp_add_test_helper(${name}): a role's name must be a C++ name (its namespace)")
    endif()
    get_target_property(roles zp-test-helpers ZP_TEST_HELPER_ROLES)
    set(role "ZP_TEST_HELPER_ROLE(${name}, ${space})")
    if(roles AND role IN_LIST roles)
        message(FATAL_ERROR "zp_add_test_helper(${name}): the role exists already")
    endif()
    set_property(TARGET zp-test-helpers APPEND PROPERTY ZP_TEST_HELPER_ROLES "${role}")
    target_sources(zp-test-helpers PRIVATE ${ARG_SOURCES})
    target_link_libraries(zp-test-helpers PRIVATE ${ARG_LIBS})
    if(ARG_INCLUDES)
        target_include_directories(zp-test-helpers PRIVATE ${ARG_INCLUDES})
    endif()
    # A relative link, so that a moved build folder keeps working; a program of that name from an older build
    # is replaced.
    set(link ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
    add_custom_command(OUTPUT ${link}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${link}
        COMMAND ${CMAKE_COMMAND} -E create_symlink zp-test-helpers ${link}
        DEPENDS zp-test-helpers
        COMMENT "Linking the role ${name} to zp-test-helpers"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${link})
endfunction()

# zp_test_keeps_a_core(test...): the tests keep a core busy while they run, so that `./zp test` runs only three of
# them per core at once. The tests labelled "process" mostly wait on their processes and time-outs (507 tests:
# 1874 s of test time for 325 s of CPU, a sixth of a core each), and `./zp test` runs more of them at once than
# three per core (README.md, "Build speed"). Without a resource file (plain `ctest -j N`) the mark changes nothing.
# A test labelled "process" in its folder after the call (a QtTest program against real servers) loses the mark
# when the folder is done.
set(ZP_TEST_CORE "cores:1")
function(zp_test_keeps_a_core)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS ${ZP_TEST_CORE})
    # A deferred call's arguments are read when it runs: the names go in as text.
    foreach(test IN LISTS ARGN)
        cmake_language(EVAL CODE "cmake_language(DEFER CALL zp_process_tests_wait [==[${test}]==])")
    endforeach()
endfunction()

function(zp_process_tests_wait)
    foreach(test IN LISTS ARGN)
        get_test_property(${test} LABELS labels)
        if("process" IN_LIST labels)
            set_property(TEST ${test} PROPERTY RESOURCE_GROUPS)
        endif()
    endforeach()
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

# zp_is_test_code(target out): whether target is test code: a GoogleTest program (zp_add_gtest) or any target of
# the tests/ layer or of a module's tests/ folder.
function(zp_is_test_code target out)
    get_target_property(marked ${target} ZP_TEST_CODE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(marked OR "/${rel}/" MATCHES "/tests/")
        set(${out} ON PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

# zp_test_code_apply(): called once at the end of the top-level CMakeLists.txt. Test code is compiled with -Og
# instead of -O2 in the optimized build types: its compile takes about a third less time, it stays debuggable, and
# the code under test keeps the build type's optimization. Benchmarks (bench/) and fuzz targets keep the build
# type's optimization, so that their figures are those of the product.
# In RelWithDebInfo the debug information of the product's code and the test code is ZP_DEBUG_INFO's: "lines"
# (-g1, the default of a build folder configured by hand: a backtrace still names every function, file and line,
# and the compile takes a fifth to a quarter less time than -g), "none" (-g0: what ./zp gives a build folder it
# configures, so `./zp test` on a fresh clone: the links take a fifth of their time, the product's units about a
# twentieth less; README.md, "Build speed") or "full" (the build type's -g: local variables and types in the
# debugger). The code generated is the same in all three, so the benchmarks' figures do not move; their own
# sources keep line tables (-DZP_BENCH_CODE_G1=OFF: full debug information).
option(ZP_TEST_CODE_OG "Compile test code with -Og in optimized builds" ON)
# ZP_PRODUCT_CODE_OG: the product's code is compiled with -Og as well (the build folder that ./zp configures, so
# `./zp test` and `./zp run`): a whole build takes about a tenth less CPU time, and the programs stay debuggable.
# The benchmarks' figures are the product's at the build type's level: `./zp bench` builds them in a build folder
# of its own with this off (build/bench) and links them into build/bin. A build folder configured by hand keeps
# the build type's optimization for everything but the test code.
option(ZP_PRODUCT_CODE_OG "Compile the product's code with -Og in optimized builds" OFF)
set(ZP_DEBUG_INFO lines CACHE STRING "Debug information of the product's and test code in RelWithDebInfo: none, lines or full")
set_property(CACHE ZP_DEBUG_INFO PROPERTY STRINGS none lines full)
option(ZP_BENCH_CODE_G1 "Give the benchmarks' own sources line tables only (-g1) in RelWithDebInfo builds" ON)
function(zp_test_code_apply)
    if(ZP_DEBUG_INFO STREQUAL "none")
        set(debug $<$<CONFIG:RelWithDebInfo>:-g0>)
    elseif(ZP_DEBUG_INFO STREQUAL "lines")
        set(debug $<$<CONFIG:RelWithDebInfo>:-g1>)
    elseif(ZP_DEBUG_INFO STREQUAL "full")
        set(debug "")
    else()
        message(FATAL_ERROR "ZP_DEBUG_INFO is \"${ZP_DEBUG_INFO}\": it takes none, lines or full")
    endif()
    set(options "")
    if(ZP_TEST_CODE_OG)
        list(APPEND options $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
    endif()
    list(APPEND options ${debug})
    set(bench_options "")
    if(ZP_BENCH_CODE_G1)
        list(APPEND bench_options $<$<CONFIG:RelWithDebInfo>:-g1>)
    endif()
    set(product_options ${debug})
    if(ZP_PRODUCT_CODE_OG)
        list(APPEND product_options $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
    endif()
    zp_targets_of(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            zp_is_test_code(${target} test)
            zp_is_bench_code(${target} bench)
            if(test)
                set(chosen ${options})
            elseif(bench)
                set(chosen ${bench_options})
            else()
                set(chosen ${product_options})
            endif()
            if(chosen)
                target_compile_options(${target} PRIVATE ${chosen})
            endif()
        endif()
    endforeach()
endfunction()

# zp_is_bench_code(target out): whether target belongs to the bench/ layer.
function(zp_is_bench_code target out)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if("${rel}/" MATCHES "^bench/")
        set(${out} ON PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

# zp_targets_of(dir out): the targets of dir and of every folder below it.
function(zp_targets_of dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        zp_targets_of(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()
