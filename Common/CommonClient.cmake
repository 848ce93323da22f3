# The client side of the common library: registry utilities and updaters, error reporting, client log and
# versions, units of measure and small utilities (zp_common), and the Qt event-loop helper (zp_common_qt).
# Included from Common/CMakeLists.txt; paths are relative to this file.
set(ZP_COMMON_DIR ${CMAKE_CURRENT_LIST_DIR})

set(ZP_PRODUCT_VERSION "2.7" CACHE STRING "Product version (major.minor) that the client programs report")
if(NOT ZP_PRODUCT_VERSION MATCHES "^([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "ZP_PRODUCT_VERSION must be major.minor, not '${ZP_PRODUCT_VERSION}'")
endif()
set(ZP_PRODUCT_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ZP_PRODUCT_VERSION_MINOR ${CMAKE_MATCH_2})

# The HRESULT and Win32 error names are generated from the public-domain mingw-w64 headers (package
# mingw-w64-common); nothing of those headers is kept in the tree.
set(ZP_MINGW_INCLUDE_DIR /usr/share/mingw-w64/include CACHE PATH "Folder with the mingw-w64 winerror.h and olectl.h")
if(NOT EXISTS ${ZP_MINGW_INCLUDE_DIR}/winerror.h OR NOT EXISTS ${ZP_MINGW_INCLUDE_DIR}/olectl.h)
    message(FATAL_ERROR "winerror.h and olectl.h not found in ${ZP_MINGW_INCLUDE_DIR}: run ./zp setup "
                        "(package mingw-w64-common) or set ZP_MINGW_INCLUDE_DIR")
endif()
# The system's interpreter first: a per-user one (pyenv) may not be there when another user builds.
find_program(ZP_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZP_PYTHON3)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(ZP_PYTHON3 ${Python3_EXECUTABLE})
endif()
set(ZP_HRESULT_NAMES_CPP ${CMAKE_CURRENT_BINARY_DIR}/HResultNames.cpp)
add_custom_command(
    OUTPUT ${ZP_HRESULT_NAMES_CPP}
    COMMAND ${ZP_PYTHON3} ${ZP_COMMON_DIR}/GenerateHResultNames.py ${ZP_MINGW_INCLUDE_DIR} ${ZP_HRESULT_NAMES_CPP}
    DEPENDS ${ZP_COMMON_DIR}/GenerateHResultNames.py ${ZP_MINGW_INCLUDE_DIR}/winerror.h ${ZP_MINGW_INCLUDE_DIR}/olectl.h
    COMMENT "Generating the HRESULT name tables"
    VERBATIM)
add_library(zp_hresult_names STATIC ${ZP_HRESULT_NAMES_CPP})
target_include_directories(zp_hresult_names PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_hresult_names PRIVATE zp_generated_warnings)

add_library(zp_common
    ${ZP_COMMON_DIR}/ClientLog.cpp
    ${ZP_COMMON_DIR}/ClientVersion.cpp
    ${ZP_COMMON_DIR}/CommandLineInfoKes.cpp
    ${ZP_COMMON_DIR}/ExportsFolder.cpp
    ${ZP_COMMON_DIR}/FormatMessageText.cpp
    ${ZP_COMMON_DIR}/HResultSymbolicName.cpp
    ${ZP_COMMON_DIR}/MessageBoxService.cpp
    ${ZP_COMMON_DIR}/RegistryUtil.cpp
    ${ZP_COMMON_DIR}/RegUpdater.cpp
    ${ZP_COMMON_DIR}/ReportServerError.cpp
    ${ZP_COMMON_DIR}/SpinDoubleValue.cpp
    ${ZP_COMMON_DIR}/SplitString.cpp
    ${ZP_COMMON_DIR}/TempFileName.cpp
    ${ZP_COMMON_DIR}/UnitsOfMeasure.cpp
)
target_include_directories(zp_common PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(zp_common PRIVATE ZP_PRODUCT_VERSION_MAJOR=${ZP_PRODUCT_VERSION_MAJOR}
                                             ZP_PRODUCT_VERSION_MINOR=${ZP_PRODUCT_VERSION_MINOR})
target_link_libraries(zp_common PUBLIC zp_com zp_registry PRIVATE zp_hresult_names zp_warnings)

# The drivers' base for other programs' automation documents, kept apart since it needs the remoting layer.
add_library(zp_automation_driver ${ZP_COMMON_DIR}/AutomationDriver.cpp)
target_include_directories(zp_automation_driver PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_automation_driver PUBLIC zp_remote PRIVATE zp_warnings)

# The client programs' message filter while they start, kept apart since it needs the remoting layer.
add_library(zp_ui_msg_filter ${ZP_COMMON_DIR}/ZPUIMsgFilter.cpp)
target_include_directories(zp_ui_msg_filter PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_ui_msg_filter PUBLIC zp_remote PRIVATE zp_warnings)

# Kept apart so that the rest of the common library needs no Qt.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(zp_common_qt ${ZP_COMMON_DIR}/PumpWaitingMessages.cpp)
target_include_directories(zp_common_qt PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_common_qt PUBLIC zp_com PRIVATE Qt6::Core zp_warnings)

if(BUILD_TESTING)
    zp_add_gtest(CommonClientTests
        SOURCES
            ${ZP_COMMON_DIR}/tests/ClientLogTest.cpp
            ${ZP_COMMON_DIR}/tests/ClientVersionTest.cpp
            ${ZP_COMMON_DIR}/tests/HResultSymbolicNameTest.cpp
            ${ZP_COMMON_DIR}/tests/RegistryUtilTest.cpp
            ${ZP_COMMON_DIR}/tests/RegUpdaterTest.cpp
            ${ZP_COMMON_DIR}/tests/ReportServerErrorTest.cpp
            ${ZP_COMMON_DIR}/tests/SmallUtilitiesTest.cpp
            ${ZP_COMMON_DIR}/tests/UnitsOfMeasureTest.cpp
        LIBS zp_common
    )
    zp_add_gtest(CommonQtTests
        SOURCES ${ZP_COMMON_DIR}/tests/PumpWaitingMessagesTest.cpp
        LIBS zp_common_qt Qt6::Core
    )
endif()
