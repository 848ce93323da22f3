# zp_add_slice_library(NAME SLICE a.ice b.ice [INCLUDES dir...] [LIBS lib...])
# Runs slice2cpp (C++11 mapping) on the files and builds the generated code into its own static library,
# compiled without our warning flags. Dependents include generated headers by the .ice file's base name. The files
# of one library may include each other (INCLUDES names their folder): each is generated again when any of them
# changes. The generated sources of a library of several files are compiled as one unit, which parses the Ice
# headers once.
# The proxies' operations are defined out of line (slice_proxies_out_of_line.py): a unit that includes a
# generated header no longer instantiates the outgoing-call templates of every operation in it. Their bodies are
# compiled here once, with the other generated code of a small library, in batches of their own in a larger one.
# -DZP_SLICE_PROXIES_OUT_OF_LINE=OFF keeps slice2cpp's headers as they are.
# The units of those proxy bodies are compiled with -Og in the optimized build types (ZP_SLICE_PROXIES_OG): they
# only set up a call and wait for its reply (the marshalling and dispatch stay with the other generated code, at
# the build type's level), and -O2 spent two thirds of their compile time optimising Ice's call templates. A
# library of one file whose Slice file is larger than ZP_SLICE_SPLIT_BYTES has its proxies in a unit of their
# own for it; a smaller one stays one unit at the build type's level (two units would cost more than they save).
find_program(ZP_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZP_PYTHON3)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(ZP_PYTHON3 ${Python3_EXECUTABLE})
endif()
set(ZP_SLICE_OUT_OF_LINE ${CMAKE_CURRENT_LIST_DIR}/slice_proxies_out_of_line.py CACHE INTERNAL "The script that moves the proxies' bodies out of line")
set(ZP_SLICE_PROXY_BATCH 4 CACHE STRING "Generated proxy sources per unit of a Slice library")
option(ZP_SLICE_PROXIES_OUT_OF_LINE "Define the generated proxies' operations out of line (faster builds)" ON)
option(ZP_SLICE_PROXIES_OG "Compile the out-of-line proxies' units with -Og in optimized builds" ON)
set(ZP_SLICE_SPLIT_BYTES 10000 CACHE STRING "A one-file Slice library above this size compiles its proxies apart")
function(zp_add_slice_library name)
    cmake_parse_arguments(ARG "" "" "SLICE;INCLUDES;LIBS" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/slice_${name})
    file(MAKE_DIRECTORY ${out})
    set(sources "")
    set(includeArgs -I${ZP_ICE_SLICE_DIR} -I${PROJECT_SOURCE_DIR}/Platform/Remote)
    foreach(dir IN LISTS ARG_INCLUDES)
        list(APPEND includeArgs -I${dir})
    endforeach()
    set(allSlice "")
    set(proxies "")
    foreach(ice IN LISTS ARG_SLICE)
        get_filename_component(abs ${ice} ABSOLUTE)
        list(APPEND allSlice ${abs})
    endforeach()
    foreach(ice IN LISTS ARG_SLICE)
        get_filename_component(abs ${ice} ABSOLUTE)
        get_filename_component(base ${ice} NAME_WE)
        if(ZP_SLICE_PROXIES_OUT_OF_LINE)
            add_custom_command(
                OUTPUT ${out}/${base}.cpp ${out}/${base}.h ${out}/${base}Proxies.cpp
                COMMAND ${ZP_SLICE2CPP} ${includeArgs} --output-dir ${out} ${abs}
                COMMAND ${ZP_PYTHON3} ${ZP_SLICE_OUT_OF_LINE} ${out}/${base}.h ${out}/${base}Proxies.cpp
                DEPENDS ${allSlice} ${ZP_SLICE2CPP} ${ZP_SLICE_OUT_OF_LINE}
                COMMENT "slice2cpp ${base}.ice"
                VERBATIM)
            list(APPEND proxies ${out}/${base}Proxies.cpp)
        else()
            add_custom_command(
                OUTPUT ${out}/${base}.cpp ${out}/${base}.h
                COMMAND ${ZP_SLICE2CPP} ${includeArgs} --output-dir ${out} ${abs}
                DEPENDS ${allSlice} ${ZP_SLICE2CPP}
                COMMENT "slice2cpp ${base}.ice"
                VERBATIM)
        endif()
        list(APPEND sources ${out}/${base}.cpp)
    endforeach()
    list(LENGTH sources count)
    # A library of one file is one unit (but see ZP_SLICE_SPLIT_BYTES); a larger one has a unit of its generated
    # sources and units of up to ZP_SLICE_PROXY_BATCH files' proxies.
    # Test code is compiled with -Og as a whole (cmake/Zephrin.cmake): its libraries have nothing to split.
    set(split OFF)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(count EQUAL 1 AND proxies AND ZP_SLICE_PROXIES_OG AND NOT "/${rel}/" MATCHES "/tests/")
        file(SIZE ${allSlice} size)
        if(size GREATER ZP_SLICE_SPLIT_BYTES)
            set(split ON)
        endif()
    endif()
    if(count EQUAL 1 AND NOT split)
        set(groups whole)
        set(whole ${sources} ${proxies})
    else()
        set(groups sources)
        set(index 0)
        set(batch "")
        foreach(src IN LISTS proxies)
            list(APPEND batch ${src})
            math(EXPR index "${index} + 1")
            list(LENGTH batch size)
            if(size EQUAL ZP_SLICE_PROXY_BATCH OR index EQUAL count)
                math(EXPR group "${index} - 1")
                set(proxies_${group} ${batch})
                list(APPEND groups proxies_${group})
                set(batch "")
            endif()
        endforeach()
    endif()
    set(units "")
    foreach(group IN LISTS groups)
        set(content "")
        foreach(src IN LISTS ${group})
            get_filename_component(file ${src} NAME)
            string(APPEND content "#include \"${file}\"\n")
        endforeach()
        set(unit ${out}/${name}_${group}_unit.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "// Generated sources of ${name}, compiled as one unit.\n${content}" @ONLY)
        set_source_files_properties(${${group}} PROPERTIES HEADER_FILE_ONLY ON)
        if(ZP_SLICE_PROXIES_OG AND group MATCHES "^proxies_")
            set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
        endif()
        list(APPEND units ${unit})
    endforeach()
    add_library(${name} STATIC ${sources} ${proxies} ${units})
    target_include_directories(${name} SYSTEM PUBLIC ${out})
    target_compile_definitions(${name} PUBLIC ICE_CPP11_MAPPING)
    target_link_libraries(${name} PUBLIC zp_ice ${ARG_LIBS} PRIVATE zp_generated_warnings)
endfunction()
