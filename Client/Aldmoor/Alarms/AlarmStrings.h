// The alarm list's ids and texts (its columns, the Ack words, the alarm server's failures).
#pragma once

#include "Com/Types.h"

// A control id, not a string id: AddAlarmStrings has no text for it.
inline constexpr UINT IDC_ALARM_LIST_CTRL = 1009;
// The column ids are neither contiguous nor in the order of the texts' list, so a column cannot be
// computed from a base id plus an index.
inline constexpr UINT IDS_ALARM_COL_ACK = 46011;
inline constexpr UINT IDS_ALARM_COL_HIGHEST = 46013;
inline constexpr UINT IDS_ALARM_COL_SOURCE = 46014;
inline constexpr UINT IDS_ALARM_COL_EVENT = 46015;
inline constexpr UINT IDS_ALARM_COL_TIME = 46016;
inline constexpr UINT IDS_ALARM_COL_ID = 46017;
inline constexpr UINT IDS_ALARM_NO_CREATE = 46018;
inline constexpr UINT IDS_ALARM_NO_ADVISE = 46019;
inline constexpr UINT IDS_ALARM_NO_VIEW = 46117;
// Also a column title, although its number lies far from the others.
inline constexpr UINT IDS_ALARM_COL_STATUS = 46215;
inline constexpr UINT IDS_ALARM_ACKED = 46280;
inline constexpr UINT IDS_ALARM_REQUIRED = 46281;
inline constexpr UINT IDS_ALARM_NOT_REQUIRED = 46282;

// The alarm commands, the Alarm Properties box, the alarms report and the Alarm Setup dialog.
inline constexpr UINT IDS_ALARM_NO_ACCESS = 42699;
inline constexpr UINT IDS_ALARM_LOGGED_OFF = 42949;
// Carries the same text as IDS_ALARM_LOGGED_OFF but stays a separate id.
inline constexpr UINT IDS_ALARM_LOGGED_OFF_READ = 42954;
inline constexpr UINT IDS_ALARM_THRESHOLD_VIOLATION = 42862;
inline constexpr UINT IDS_ALARM_NO_PHV_DISPATCH = 46220;
inline constexpr UINT IDS_ALARM_ENHANCED_DOCUMENT = 46153;
// The text takes one argument, "%1", and shows it in two places.
inline constexpr UINT IDS_ALARM_SERVER_NO_RESPONSE = 46020;
// A printf format for an unsigned int, not a message; the result can then fill a "%1" of another
// text.
inline constexpr UINT IDS_ALARM_HRESULT_FORMAT = 46135;
inline constexpr UINT IDS_ALARM_NO_SETUP_CONNECT = 42851;
// Unlike IDS_ALARM_NO_SETUP_CONNECT, this text has a "%1" to fill.
inline constexpr UINT IDS_ALARM_NO_SETUP_READ = 46075;
inline constexpr UINT IDS_ALARM_SETUP_OVERWRITE = 46074;
inline constexpr UINT IDS_ALARM_NO_ALARMS_TO_REPORT = 46073;
// Uses "%s", so it needs a printf-style call where most of its neighbours take "%1".
inline constexpr UINT IDS_ALARM_REPORT_HEADER = 46095;
inline constexpr UINT IDS_ALARM_REPORT_TITLE = 46262;
inline constexpr UINT IDS_ALARM_REPORT_GENERATING = 46448;
inline constexpr UINT IDS_ALARM_REPORT_CAPTION = 46449;
inline constexpr UINT IDS_ALARM_NOTIFY_NO_CREATE = 46114;
inline constexpr UINT IDS_ALARM_NOTIFY_NO_LIST = 42874;
inline constexpr UINT IDS_ALARM_NOT_NONE = 61481;
inline constexpr UINT IDS_ALARM_NO_THRESHOLD_NAMES = 46434;
inline constexpr UINT IDS_ALARM_NO_SAVE_THRESHOLD_NAMES = 46433;
inline constexpr UINT IDS_ALARM_EVENT_BEHAVIOR = 42739;
inline constexpr UINT IDS_ALARM_ALARM_BEHAVIOR = 42738;
// Device kinds of the setup dialog's type list.
inline constexpr UINT IDS_ALARM_TYPE_SYSTEM = 42733;
inline constexpr UINT IDS_ALARM_TYPE_QNB = 46201;
inline constexpr UINT IDS_ALARM_TYPE_MODEM = 42904;
inline constexpr UINT IDS_ALARM_TYPE_JBN = 46202;
inline constexpr UINT IDS_ALARM_TYPE_PORT = 46203;
// Event names of the setups.
inline constexpr UINT IDS_ALARM_EV_ACKNOWLEDGED = 42734;
inline constexpr UINT IDS_ALARM_EV_SERVER_REBOOT = 42735;
inline constexpr UINT IDS_ALARM_EV_SERVICE_LOGIN = 42737;
inline constexpr UINT IDS_ALARM_EV_CLEARED = 42847;
inline constexpr UINT IDS_ALARM_EV_CONFIG_MODIFIED = 46184;
inline constexpr UINT IDS_ALARM_EV_HARDWARE_FAILURE = 46185;
inline constexpr UINT IDS_ALARM_EV_CONFIG_ERROR = 46186;
inline constexpr UINT IDS_ALARM_EV_ONLINE = 46187;
inline constexpr UINT IDS_ALARM_EV_OFFLINE = 46188;
inline constexpr UINT IDS_ALARM_EV_NEW_DEVICE = 46189;
inline constexpr UINT IDS_ALARM_EV_FAN_FAILURE = 46191;
inline constexpr UINT IDS_ALARM_EV_COMM_FAILURE = 46192;
inline constexpr UINT IDS_ALARM_EV_CALIBRATION = 46193;
inline constexpr UINT IDS_ALARM_EV_THRESHOLD_ENABLED = 46194;
// The base of four consecutive ids: threshold n has 46194 + n, so threshold 3 has 46197. The next
// number, 46199, is already taken, which leaves no room for a fifth.
inline constexpr UINT IDS_ALARM_EV_THRESHOLD_1 = 46195; // to 46198
inline constexpr UINT IDS_ALARM_EV_INTERVAL = 46199;
inline constexpr UINT IDS_ALARM_EV_OVERRANGE = 46200;
inline constexpr UINT IDS_ALARM_EV_HEALTH = 46283;
// Severity names, "None" and "Critical" to "Warning".
inline constexpr UINT IDS_ALARM_LEVEL_NONE = 46204;
// The four levels are consecutive and fall in severity as the id rises. With the audible alarm's
// scale of 5 for critical down to 2 for warning, the id is 46026 minus the severity: 5 gives 46021
// and 2 gives 46024. "None" lies outside this run and needs its own case.
inline constexpr UINT IDS_ALARM_LEVEL_CRITICAL = 46021;
inline constexpr UINT IDS_ALARM_LEVEL_MAJOR = 46022;
inline constexpr UINT IDS_ALARM_LEVEL_MINOR = 46023;
inline constexpr UINT IDS_ALARM_LEVEL_WARNING = 46024;

// Adds the texts (once) with the threshold violation names of the event texts (46195 to 46198).
void AddAlarmStrings();
