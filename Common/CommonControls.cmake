# The common controls of the client programs. zp_common_controls holds what they decide without widgets
# (cell texts and list settings, DIB decoding, text rendering into images); zp_common_widgets holds the
# widgets on top of Platform/Ui. Included from Common/CMakeLists.txt; paths are relative to this file.
set(ZP_CONTROLS_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)

add_library(zp_common_controls
    ${ZP_CONTROLS_DIR}/CheckListToggle.cpp
    ${ZP_CONTROLS_DIR}/DIBitmap.cpp
    ${ZP_CONTROLS_DIR}/ListCellText.cpp
    ${ZP_CONTROLS_DIR}/ListCtrlSettings.cpp
)
target_include_directories(zp_common_controls PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_common_controls PUBLIC zp_com zp_registry Qt6::Gui PRIVATE zp_warnings)
# A fuzzing build instruments the bitmap reader too, so that the fuzzer sees its coverage.
if(ZP_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(zp_common_controls PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()

# The client's interface helpers over the remoting layer: blankets, sink connections, the account.
add_library(zp_common_com ${ZP_CONTROLS_DIR}/ZPInterfaceHelper.cpp)
target_include_directories(zp_common_com PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_common_com PUBLIC zp_com zp_remote PRIVATE zp_remote_events zp_common zp_registry zp_warnings)

# What the common library takes from the running client: its session provider (zp_client_session, small, so
# that the server clock can register its pings), the keep-alive list and the central server's version.
add_library(zp_client_session ${ZP_CONTROLS_DIR}/ClientSession.cpp)
target_include_directories(zp_client_session PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_client_session PUBLIC zp_com PRIVATE zp_warnings)
add_library(zp_common_session ${ZP_CONTROLS_DIR}/PingList.cpp ${ZP_CONTROLS_DIR}/ServerVersion.cpp)
target_include_directories(zp_common_session PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_common_session PUBLIC zp_client_session zp_com zp_remote zp_common
                      PRIVATE zp_common_com zp_slice_brenmarsh zp_warnings)

add_library(zp_common_widgets
    ${ZP_CONTROLS_DIR}/AnimateDialog.cpp
    ${ZP_CONTROLS_DIR}/AnimateDialogMgr.cpp
    ${ZP_CONTROLS_DIR}/CheckListBoxEx.cpp
    ${ZP_CONTROLS_DIR}/ControlToolTip.cpp
    ${ZP_CONTROLS_DIR}/NewLabel.cpp
    ${ZP_CONTROLS_DIR}/SuperComboBox.cpp
    ${ZP_CONTROLS_DIR}/TextRotator.cpp
    ${ZP_CONTROLS_DIR}/TreeCtrlEx.cpp
    ${ZP_CONTROLS_DIR}/UiMessageBoxService.cpp
    ${ZP_CONTROLS_DIR}/ListCtrlEx.cpp
    ${ZP_CONTROLS_DIR}/ListCtrlSortEx.cpp
)
set_target_properties(zp_common_widgets PROPERTIES AUTOMOC ON)
target_include_directories(zp_common_widgets PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zp_common_widgets PUBLIC zp_common_controls zp_common zp_ui Qt6::Widgets
                                         PRIVATE zp_common_qt zp_warnings)

if(BUILD_TESTING)
    zp_add_gtest(CommonControlsTests
        SOURCES
            ${ZP_CONTROLS_DIR}/tests/ListCellTextTest.cpp
            ${ZP_CONTROLS_DIR}/tests/ListCtrlSettingsTest.cpp
            ${ZP_CONTROLS_DIR}/tests/DIBitmapTest.cpp
            ${ZP_CONTROLS_DIR}/tests/CheckListToggleTest.cpp
        LIBS zp_common_controls
    )
    zp_add_gtest(CommonInterfaceHelperTests
        SOURCES ${ZP_CONTROLS_DIR}/tests/ZPInterfaceHelperTest.cpp
        LIBS zp_common_com zp_common zp_registry
    )
    zp_add_fuzz_target(FuzzDIBitmap
        SOURCES ${ZP_CONTROLS_DIR}/tests/DIBitmapFuzz.cpp
        LIBS zp_common_controls
        CORPUS ${ZP_CONTROLS_DIR}/tests/dib-corpus)
    # The progress dialogs, the custom controls and the list: one QtTest program, each suite a test of its own.
    zp_add_qtest(CommonWidgetsTests SUITES CommonAnimateDialogTests CommonCustomControlsTests CommonListCtrlTests
                 SOURCES ${ZP_CONTROLS_DIR}/tests/AnimateDialogTest.cpp ${ZP_CONTROLS_DIR}/tests/CustomControlsTest.cpp
                         ${ZP_CONTROLS_DIR}/tests/ListCtrlTest.cpp
                 LIBS zp_common_widgets)
endif()
