# zp_add_slice_library(NAME SLICE a.ice b.ice [INCLUDES dir...] [LIBS lib...])
# Runs slice2cpp (C++11 mapping) on the files and builds the generated code into its own static library,
# compiled without our warning flags. Dependents include generated headers by the .ice file's base name. The files
# of one library may include each other (INCLUDES names their folder): each is generated again when any of them
# changes. The generated sources of a library of several files are compiled as one unit, which parses the Ice
# headers once.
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
    foreach(ice IN LISTS ARG_SLICE)
        get_filename_component(abs ${ice} ABSOLUTE)
        list(APPEND allSlice ${abs})
    endforeach()
    foreach(ice IN LISTS ARG_SLICE)
        get_filename_component(abs ${ice} ABSOLUTE)
        get_filename_component(base ${ice} NAME_WE)
        add_custom_command(
            OUTPUT ${out}/${base}.cpp ${out}/${base}.h
            COMMAND ${ZP_SLICE2CPP} ${includeArgs} --output-dir ${out} ${abs}
            DEPENDS ${allSlice} ${ZP_SLICE2CPP}
            COMMENT "slice2cpp ${base}.ice"
            VERBATIM)
        list(APPEND sources ${out}/${base}.cpp)
    endforeach()
    list(LENGTH sources count)
    if(count GREATER 1)
        set(content "")
        foreach(src IN LISTS sources)
            get_filename_component(file ${src} NAME)
            string(APPEND content "#include \"${file}\"\n")
        endforeach()
        set(unit ${out}/${name}_unit.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "// The generated sources of ${name}, compiled as one unit.\n${content}" @ONLY)
        set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
        list(APPEND sources ${unit})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} SYSTEM PUBLIC ${out})
    target_compile_definitions(${name} PUBLIC ICE_CPP11_MAPPING)
    target_link_libraries(${name} PUBLIC zp_ice ${ARG_LIBS} PRIVATE zp_generated_warnings)
endfunction()
