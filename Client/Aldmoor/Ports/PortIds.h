// The ports' resource ids: commands, dialogs, controls and strings (texts in PortStrings.cpp).
#pragma once

#include "Com/Types.h"

// Broadcast Properties (dialog 240).
inline constexpr UINT IDD_BROADCAST_PROPERTIES = 240;
inline constexpr int IDC_BROADCAST_FREQ_RANGE = 1426;
inline constexpr int IDC_BROADCAST_DWELL = 1427;
inline constexpr int IDC_BROADCAST_NOTES = 1428;
inline constexpr int IDC_BROADCAST_STARTED = 1429;
// Equal to the standard Windows IDHELP, unlike the dialog's other control ids.
inline constexpr int IDC_BROADCAST_HELP = 9;

// Strings.
inline constexpr UINT IDS_PORT_ALTERED_ANOTHER_USER = 42889;
inline constexpr UINT IDS_PORT_ALREADY_BROADCAST = 42899;
inline constexpr UINT IDS_PORT_ZDA_DISABLED = 42900;
inline constexpr UINT IDS_PORT_NO_COMMUNICATION = 42901;
inline constexpr UINT IDS_PORT_ROUTES_FULL = 42902;
// BroadcastStepOf sets its own sentence with the port's name directly behind this text, relying on
// the line break the text ends with.
inline constexpr UINT IDS_PORT_NOT_BROADCASTING = 42903;
inline constexpr UINT IDS_PORT_INVALID_ID = 42916;

// Commands of the port processor (menu 114).
inline constexpr UINT IDR_PORT_MENU = 114;
inline constexpr UINT ID_PORT_COPY_PLAN = 32803;
inline constexpr UINT ID_PORT_PASTE_PLAN = 32804;
inline constexpr UINT ID_PORT_SNAPSHOTS = 32805;
inline constexpr UINT ID_PORT_PLAN_EDITOR = 32807;
inline constexpr UINT ID_PORT_PROPERTIES = 32808;
inline constexpr UINT ID_PORT_EVENT_LOG = 32809;
inline constexpr UINT ID_PORT_LIVE_VIEW = 32787;
inline constexpr UINT ID_PORT_3D_VIEW = 32788;
inline constexpr UINT ID_PORT_SPECTRUM_ANALYZER = 32789;
inline constexpr UINT ID_PORT_HISTORY = 32811;
inline constexpr UINT ID_PORT_CONFIG_REPORT = 32793;
inline constexpr UINT ID_PORT_PLAN_REPORT = 32827;
// Add, Edit and Remove have no case in PortCommandEnabled and would fall to its default, which
// enables a command only while no port is selected. Their state has to come from
// PortBroadcastEnabled.
inline constexpr UINT ID_PORT_ADD_BROADCAST = 32835;
inline constexpr UINT ID_PORT_EDIT_BROADCAST = 32836;
inline constexpr UINT ID_PORT_REMOVE_BROADCAST = 32837;
// Depends on the broadcast privilege alone, whatever is selected, and so stays with
// PortCommandEnabled.
inline constexpr UINT ID_PORT_DEFAULT_BROADCAST = 32838;
// Has no case of its own in PortCommandEnabled, so the default applies: enabled with no port
// selected, disabled from one port on.
inline constexpr UINT ID_PORT_ROUTER_ADD_BROADCAST = 32846;
inline constexpr UINT ID_PORT_ALARM_VIEW = 32847;
// PortCommandEnabled treats this id exactly like ID_PORT_ALARM_VIEW; a change to the rule covers
// both.
inline constexpr UINT ID_PORT_ALARM_VIEW_2 = 32848;
inline constexpr UINT ID_PORT_IMPORT_PLAN = 32855;
inline constexpr UINT ID_PORT_EXPORT_PLAN = 32856;
// Follows the spectrum analyzer's rule, with the first port's card having to be a JBN3 as well.
inline constexpr UINT ID_PORT_DEMOD_ANALYZER = 32863;

// Viewer launch texts.
inline constexpr UINT IDS_PORT_SPECTRUM_DOCUMENT = 46145;
inline constexpr UINT IDS_PORT_WENDLE_DOCUMENT = 46146;
inline constexpr UINT IDS_PORT_FELLGRAVE_DOCUMENT = 46153;
inline constexpr UINT IDS_PORT_JBN3 = 61460;
inline constexpr UINT IDS_PORT_NO_VALID_PLAN = 46275;
// Differs from IDS_PORT_NO_VALID_PLAN only in its capitals, so a change of wording concerns both
// entries.
inline constexpr UINT IDS_PORT_3D_NO_VALID_PLAN = 46273;
inline constexpr UINT IDS_PORT_SOME_PLANS_INVALID = 46274;
inline constexpr UINT IDS_PORT_3D_NOT_SAME_QNB = 46276;
inline constexpr UINT IDS_PORT_TOO_MANY_PORTS = 42794;
inline constexpr UINT IDS_PORT_OBJECTSTORE = 42753;
inline constexpr UINT IDS_PORT_INVALID_ELEMENT = 42697;
// Takes numbered inserts, %1 to %4, whereas IDS_PORT_PASTE_DISABLED takes a printf %s. The
// formatting call has to match the text.
inline constexpr UINT IDS_PORT_SERVER_ERROR = 42852;
inline constexpr UINT IDS_PORT_PASTE_DISABLED = 42731;
inline constexpr UINT IDS_PORT_PLEASE_WAIT = 42732;
inline constexpr UINT IDS_PORT_PASTING_PLAN = 46277;

// The port's property sheet and the test-point paste.
inline constexpr UINT IDD_PORT_STATUS = 175;
inline constexpr UINT IDD_PORT_HARDWARE = 171;
inline constexpr UINT IDD_PORT_HISTORY = 199;
// The numbers of these controls follow no order, so they cannot be walked as a range.
inline constexpr int IDC_PORT_ENABLE_DEVICE = 1216;
inline constexpr int IDC_PORT_ENABLE_THRESHOLDS = 1227;
inline constexpr int IDC_PORT_ENABLE_ALARMS = 1215;
inline constexpr int IDC_PORT_ALARM_STATE = 1226;
inline constexpr int IDC_PORT_TPC_EDIT = 1072;
inline constexpr int IDC_PORT_TPC_SPIN = 1067;
inline constexpr int IDC_PORT_ATTENUATION_EDIT = 1309;
inline constexpr int IDC_PORT_ATTENUATION_SPIN = 1068;
inline constexpr int IDC_PORT_APPLY_TO_ALL = 1435;
inline constexpr int IDC_PORT_COLLECTED_SINCE = 1310;
inline constexpr int IDC_PORT_PURGE = 1311;
inline constexpr UINT IDS_PORT_SHEET_TITLE = 46006;
inline constexpr UINT IDS_PORT_NO_DATA_COLLECTED = 42695;
inline constexpr UINT IDS_PORT_PURGE_QUESTION = 46265;
// Apply shows this when the paste to the unit fails, then reports the server's error separately.
inline constexpr UINT IDS_PORT_SET_FAILED = 46429;
inline constexpr UINT IDS_PORT_ALL_CHANGED = 46430;
inline constexpr UINT IDS_PORT_TPC_CAPTION = 46431;
inline constexpr UINT IDS_PORT_TPC_STATUS = 46432;
