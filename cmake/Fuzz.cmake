# zp_add_fuzz_target(NAME SOURCES src... LIBS lib... CORPUS folder)
# With -DZP_FUZZ=ON and clang: a libFuzzer program (with address and undefined-behaviour sanitizers).
# Otherwise the same target with a plain main that CTest runs over the committed corpus on every build.
option(ZP_FUZZ "Build fuzz targets with libFuzzer (clang only)" OFF)

function(zp_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(ZP_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_executable(${name} ${ARG_SOURCES})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    else()
        add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzMain.cpp)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zp_warnings)
    add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
    zp_test_keeps_a_core(${name}.corpus)
endfunction()

# zp_fuzz_instrument(target...): in a fuzzing build, the libraries a target reads untrusted bytes with are
# instrumented too, so that the fuzzer sees their coverage.
function(zp_fuzz_instrument)
    if(ZP_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        foreach(target IN LISTS ARGN)
            target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
            target_link_options(${target} INTERFACE -fsanitize=address,undefined)
        endforeach()
    endif()
endfunction()
