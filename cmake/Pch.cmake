# Precompiled headers for the code that uses Qt: the standard and Qt Widgets headers, built once for the
# product's code (zp_pch_qt) and once for test code (zp_pch_qt_test, with the test code's flags), and reused by
# every target whose sources are compiled with Qt (REUSE_FROM): a unit of the clients parses those headers in a
# third of its compile time, and loads them in almost none (README.md, "Build speed"). Only Qt's headers: the same
# for Ice and GoogleTest gave the other units about a twentieth, less than the header costs to build.
# A target joins by itself (zp_pch_apply finds Qt Widgets in what it is compiled with). GCC refuses a precompiled header
# built with other flags or macros loudly (-Winvalid-pch is an error here): a target with flags of its own gets
# ZP_PCH OFF as a property. -DZP_PCH=OFF, or CMAKE_DISABLE_PRECOMPILE_HEADERS, compiles every unit from its sources
# alone (what a source includes is then checked).
option(ZP_PCH "Precompiled Qt headers for the targets compiled with Qt" ON)
set(ZP_PCH_QT_HEADERS <algorithm> <functional> <map> <memory> <string> <vector> <QApplication> <QWidget> <QDialog>
    <QMainWindow> <QLabel> <QPushButton> <QLineEdit> <QComboBox> <QCheckBox> <QRadioButton> <QGroupBox>
    <QButtonGroup> <QVBoxLayout> <QHBoxLayout> <QGridLayout> <QTreeWidget> <QTableWidget> <QHeaderView> <QMenu>
    <QAction> <QToolBar> <QStatusBar> <QSplitter> <QMessageBox> <QPainter> <QPixmap> <QIcon> <QFont> <QColor>
    <QTimer> <QString> <QStringList> <QList> <QVariant> <QEvent> <QKeySequence> <QScreen>)

# zp_usage_of(target out): target and every target whose usage requirements (definitions, include folders,
# options) it passes on to its users, through INTERFACE_LINK_LIBRARIES (not $<LINK_ONLY:...>: a static library's
# private links pass on nothing but the link).
function(zp_usage_of target out)
    get_property(known GLOBAL PROPERTY ZP_USAGE_${target} SET)
    if(known)
        get_property(result GLOBAL PROPERTY ZP_USAGE_${target})
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL PROPERTY ZP_USAGE_${target} ${target})
    set(result ${target})
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        zp_usage_of_list("${interface}" more)
        list(APPEND result ${more})
    endif()
    list(REMOVE_DUPLICATES result)
    set_property(GLOBAL PROPERTY ZP_USAGE_${target} "${result}")
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# zp_usage_of_list(libs out): zp_usage_of each of libs. The imported targets of a find_package in a folder are
# not seen here: their names still count.
function(zp_usage_of_list libs out)
    set(result "")
    foreach(lib IN LISTS libs)
        if(lib MATCHES "^Qt[0-9]*::")
            list(APPEND result ${lib})
        endif()
        if(lib MATCHES "\\$<" OR NOT TARGET ${lib})
            continue()
        endif()
        zp_usage_of(${lib} more)
        list(APPEND result ${more})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt, before zp_test_code_apply (a donor is test code).
function(zp_pch_apply)
    if(NOT ZP_PCH OR CMAKE_DISABLE_PRECOMPILE_HEADERS OR ZP_FUZZ)
        return()
    endif()
    find_package(Qt6 QUIET COMPONENTS Widgets)
    if(NOT TARGET Qt6::Widgets)
        return()
    endif()
    zp_targets_of(${PROJECT_SOURCE_DIR} targets)
    foreach(donor zp_pch_qt zp_pch_qt_test)
        add_library(${donor} STATIC ${PROJECT_SOURCE_DIR}/cmake/PchDonor.cpp)
        target_link_libraries(${donor} PRIVATE Qt6::Widgets zp_warnings)
        target_precompile_headers(${donor} PRIVATE ${ZP_PCH_QT_HEADERS})
    endforeach()
    set_target_properties(zp_pch_qt_test PROPERTIES ZP_TEST_CODE ON)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(wanted ${target} ZP_PCH)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR (NOT wanted STREQUAL "wanted-NOTFOUND" AND NOT wanted))
            continue()
        endif()
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(NOT direct)
            continue()
        endif()
        # The header is built with Qt Widgets' macros (QT_WIDGETS_LIB, QT_GUI_LIB, QT_CORE_LIB), which GCC wants
        # defined where it is used: a target compiled with Qt Core or Gui alone keeps its headers.
        zp_usage_of_list("${direct}" libs)
        if(NOT libs MATCHES "(^|;)Qt[0-9]*::Widgets(;|$)")
            continue()
        endif()
        # The benchmarks and fuzz targets have flags of their own.
        zp_is_bench_code(${target} bench)
        get_target_property(dir ${target} SOURCE_DIR)
        if(bench OR dir MATCHES "/fuzz(/|$)")
            continue()
        endif()
        # moc's output of the target's headers is mostly empty and costs less than loading the header.
        get_target_property(bin ${target} BINARY_DIR)
        set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        zp_is_test_code(${target} test)
        if(test)
            target_precompile_headers(${target} REUSE_FROM zp_pch_qt_test)
        else()
            target_precompile_headers(${target} REUSE_FROM zp_pch_qt)
        endif()
    endforeach()
endfunction()
