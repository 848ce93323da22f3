// Resource ids of the main client: dialogs, controls, commands, timers and the string table's texts.
#pragma once

#include "Com/Types.h"

// Dialogs and resources.
inline constexpr UINT IDD_LOGIN = 113;
inline constexpr UINT IDD_SPLASH = 191;
inline constexpr UINT IDB_SPLASH = 260;
inline constexpr UINT IDR_MAINFRAME = 24; // document template and main toolbar

// Login dialog controls.
inline constexpr int IDC_SERVER_LABEL = 1585;
inline constexpr int IDC_SERVER = 1005;
inline constexpr int IDC_USERNAME_LABEL = 1586;
inline constexpr int IDC_USERNAME = 1007;
inline constexpr int IDC_PASSWORD_LABEL = 1587;
inline constexpr int IDC_PASSWORD = 1008;
inline constexpr int IDC_LOGIN_OK = 1011;
inline constexpr int IDC_LOGIN_EXIT = 1012;

// Pane controls of the main window.
inline constexpr int IDC_ALARM_LIST = 1009;
inline constexpr int IDC_TREE = 1042;

// Status bar panes.
inline constexpr UINT ID_INDICATOR_USER = 46047;
inline constexpr UINT ID_INDICATOR_ALARMS = 46048;

// The keep-alive timer of the main frame.
inline constexpr UINT ID_PING_TIMER = 7717;
inline constexpr UINT PING_PERIOD_MS = 120000;

// Commands of the main toolbar.
inline constexpr UINT ID_MONITORING_VIEW = 32787;
inline constexpr UINT ID_MONITORING_VIEW_3D = 32788;
inline constexpr UINT ID_SPECTRUM_ANALYZER = 32789;
inline constexpr UINT ID_QAM_ANALYZER = 32863;
inline constexpr UINT ID_PERFORMANCE_HISTORY = 32811;
inline constexpr UINT ID_SNAPSHOTS = 32805;
inline constexpr UINT ID_EVENT_LOG = 32809;
inline constexpr UINT ID_PROPERTIES = 32808;
inline constexpr UINT ID_LOCATE_DEVICE = 32834;
inline constexpr UINT ID_LOCATE_DEVICE_BY_NAME = 32858;
inline constexpr UINT ID_ADD_TO_BROADCAST = 32835;
inline constexpr UINT ID_CONFIGURE_ALARMS = 32786;
inline constexpr UINT ID_ACKNOWLEDGE = 32783;
inline constexpr UINT ID_SILENCE_ALARMS = 32785;
inline constexpr UINT ID_HELP_CONTENTS = 32794;

// Commands of the application and the document, in the menus.
inline constexpr UINT ID_USER_PROFILE = 32781;
inline constexpr UINT ID_LOGOUT = 32782;
inline constexpr UINT ID_ADMINISTRATION = 32784;
inline constexpr UINT ID_OPTIONS = 32790;
inline constexpr UINT ID_ALARMS_REPORT = 32791;
inline constexpr UINT ID_SYSTEM_CONFIG_REPORT = 32792;
inline constexpr UINT ID_APP_ABOUT = 32795;
inline constexpr UINT ID_PAGE_SETUP = 32815;
inline constexpr UINT ID_IMPORT_QAM_DATA = 32865;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_HELP_INDEX = 57666;
inline constexpr UINT IDD_OPTIONS = 125;

// Commands of the device tree's selection (the command router).
inline constexpr UINT ID_CONFIG_REPORT = 32793;
inline constexpr UINT ID_NEW_QNB = 32801;
inline constexpr UINT ID_DELETE = 32802;
inline constexpr UINT ID_UPDATE_FIRMWARE = 32806;
inline constexpr UINT ID_REBOOT = 32830;
inline constexpr UINT ID_DEFAULT_BROADCAST_PROPERTIES = 32838;
inline constexpr UINT ID_ADD_TO_BROADCAST_LIST = 32846;
inline constexpr UINT ID_RESTORE_QNB = 32866;

// Privileges the router's rules ask for.
inline constexpr long PRIV_EDIT_BROADCAST_PROPERTIES = 8;
inline constexpr long PRIV_REBOOT_NETWORK_ELEMENT = 8192;

// Texts.
inline constexpr UINT IDS_DOC_TEMPLATE = 24;
inline constexpr UINT IDS_MAIN_TOOLBAR = 42727;
inline constexpr UINT IDS_TOOLBAR_STATE = 42728;
inline constexpr UINT IDS_VERSION_SPLASH = 42740;
inline constexpr UINT IDS_NO_SERVER_INSTANCE = 42888;
inline constexpr UINT IDS_LOGGED_OFF = 42949;
inline constexpr UINT IDS_MAIN_TITLE = 46007;
inline constexpr UINT IDS_OLE_INIT_FAILED = 46008;
inline constexpr UINT IDS_HIERARCHY_NO_ADVISE = 46009;
inline constexpr UINT IDS_HIERARCHY_NO_CREATE = 46010;
inline constexpr UINT IDS_CRITICAL = 46021;
inline constexpr UINT IDS_MAJOR = 46022;
inline constexpr UINT IDS_MINOR = 46023;
inline constexpr UINT IDS_WARNING = 46024;
inline constexpr UINT IDS_USERNAME_PANE = 46047;
inline constexpr UINT IDS_HRESULT_FORMAT = 46135;
inline constexpr UINT IDS_REGISTRY_KEY = 46148;
inline constexpr UINT IDS_PLACEMENT_SECTION = 46167;
inline constexpr UINT IDS_PLACEMENT_MAINFRAME = 46168;
inline constexpr UINT IDS_PLACEMENT_FLAGS = 46169; // to 46174: ShowCmd, Left, Top, Right, Bottom
inline constexpr UINT IDS_PLACEMENT_MINX = 46176;  // to 46183: the positions and the splitter values
inline constexpr UINT IDS_TOOLBAR_TITLE = 46219;
inline constexpr UINT IDS_VIOLATION = 46437;
inline constexpr UINT IDS_APP_TITLE = 57344;
inline constexpr UINT IDS_SERVERINFO_KEY = 61450;
inline constexpr UINT IDS_SERVERINFO_MISSING = 61452;
inline constexpr UINT IDS_DEMOD_DOCUMENT = 61459;
inline constexpr UINT IDS_HELP_FILE = 61463;
inline constexpr UINT IDS_ALL_VERSIONS = 61487;

// Adds the client's texts to the process's string table (once; later calls add nothing).
void AddAldmoorStrings();
