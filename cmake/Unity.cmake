# Batched compilation: the C++ sources of every target, test programs included, are compiled in groups of
# ZP_UNITY_BATCH through small generated files that include them, so that each group parses the heavy headers
# (Ice, Qt, GoogleTest) and instantiates their templates once instead of once per source.
#
# The batch files live in build/unity/ and include the sources by a path relative to that folder, so that two
# clones built in their own build/ folder produce identical batch files and share ccache entries.
#
# Every source of a batch shares one translation unit with the others, so the file-local names (anonymous
# namespace, static, file-scope constants, fixture classes and helpers of tests) of the sources of one target must
# differ: name them after the file's subject (kCfgUnit, not kUnit), or move a constant that several files share
# into a header of their own. Test files follow the same rule as product files.
#
# Left out: generated sources (moc's and rcc's output, Slice, rpcgen), sources used by several targets, targets
# whose ZP_UNITY property is OFF, and sources with SKIP_UNITY_BUILD_INCLUSION set. AUTOMOC and AUTOUIC still scan
# the batched sources and their headers. A source whose file-local names cannot be made unique gets
#     set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in its CMakeLists.txt. A target's ZP_UNITY_BATCH property sets its own batch size: a heavy test program that
# compiles at the very end of a build (its objects wait for the programs its tests start) in two batches keeps
# both cores of a small machine busy to the end. -DZP_UNITY=OFF compiles every source on its own (quicker rebuilds after editing one file).
option(ZP_UNITY "Compile each target's sources in batches (faster cold builds)" ON)
set(ZP_UNITY_BATCH 32 CACHE STRING "Sources per batch of a batched target")

# The sources of a target that may go into a batch, as absolute paths.
function(zp_unity_candidates target out)
    set(result "")
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    get_target_property(wanted ${target} ZP_UNITY)
    if(NOT wanted STREQUAL "wanted-NOTFOUND" AND NOT wanted)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    get_target_property(srcdir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
        if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        if(IS_ABSOLUTE ${src})
            set(abs ${src})
        else()
            set(abs ${srcdir}/${src})
        endif()
        cmake_path(NORMAL_PATH abs)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE inside)
        if(NOT inside OR abs MATCHES "^${CMAKE_BINARY_DIR}/")
            continue()
        endif()
        get_source_file_property(generated ${abs} TARGET_DIRECTORY ${target} GENERATED)
        get_source_file_property(skip ${abs} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(generated OR skip)
            continue()
        endif()
        list(APPEND result ${abs})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt, when every target exists.
function(zp_unity_apply)
    if(NOT ZP_UNITY)
        return()
    endif()
    zp_targets_of(${PROJECT_SOURCE_DIR} targets)
    # A source that several targets compile keeps its own object in each.
    set(all "")
    foreach(target IN LISTS targets)
        zp_unity_candidates(${target} candidates_${target})
        list(APPEND all ${candidates_${target}})
    endforeach()
    set(shared "")
    set(seen "")
    foreach(src IN LISTS all)
        if(src IN_LIST seen)
            list(APPEND shared ${src})
        else()
            list(APPEND seen ${src})
        endif()
    endforeach()
    set(unity_dir ${CMAKE_BINARY_DIR}/unity)
    foreach(target IN LISTS targets)
        set(sources ${candidates_${target}})
        if(shared)
            list(REMOVE_ITEM sources ${shared})
        endif()
        list(LENGTH sources count)
        if(count LESS 2)
            continue()
        endif()
        # Batches of nearly equal size, none above ZP_UNITY_BATCH (or the target's own ZP_UNITY_BATCH).
        get_target_property(size ${target} ZP_UNITY_BATCH)
        if(NOT size)
            set(size ${ZP_UNITY_BATCH})
        endif()
        math(EXPR batches "(${count} + ${size} - 1) / ${size}")
        math(EXPR per "(${count} + ${batches} - 1) / ${batches}")
        set(index 0)
        set(batch 0)
        set(content "")
        set(members "")
        foreach(src IN LISTS sources)
            file(RELATIVE_PATH rel ${unity_dir} ${src})
            string(APPEND content "#include \"${rel}\"\n")
            list(APPEND members ${src})
            math(EXPR index "${index} + 1")
            math(EXPR filled "${index} % ${per}")
            if(filled EQUAL 0 OR index EQUAL count)
                list(LENGTH members size)
                if(size GREATER 1)
                    set(file ${unity_dir}/${target}_${batch}.cpp)
                    # Written only when changed, so that a new configure run recompiles nothing.
                    file(CONFIGURE OUTPUT ${file} CONTENT "// Batch ${batch} of target ${target} (cmake/Unity.cmake).\n${content}" @ONLY)
                    target_sources(${target} PRIVATE ${file})
                    # GCC takes an included source for a header and would warn about its file-local types.
                    set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES
                                                COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
                    set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
                endif()
                math(EXPR batch "${batch} + 1")
                set(content "")
                set(members "")
            endif()
        endforeach()
    endforeach()
endfunction()
