// The device tree's resource ids: commands, dialogs, controls and strings (texts in TreeStrings.cpp).
#pragma once

#include "Com/Types.h"

// Holds the numeric keys that tie the device tree's code together: constants for commands,
// dialogs, controls and strings, plus the declaration of the function that registers the texts. On
// the server's properties page the dialog and control ids also serve as Qt object names, so 220
// becomes the name "220". String ids are keys into the client's string table, whose texts must be
// added before they are loaded.
inline constexpr UINT ID_SELECT_ALL_PORTS = 32851;

inline constexpr UINT IDD_YD_PROPERTIES = 220;
inline constexpr UINT IDD_LOCATE_DEVICE = 226;
inline constexpr UINT IDD_LOCATE_DEVICE_BY_NAME = 276;
inline constexpr UINT IDR_YD_MENU = 122;

inline constexpr int IDC_YD_HOST_NAME = 1400;
inline constexpr int IDC_YD_IP_ADDRESS = 1401;
inline constexpr int IDC_YD_MAC_ADDRESS = 1399;
inline constexpr int IDC_YD_SOFTWARE_REVISION = 1404;
inline constexpr int IDC_YD_QNB_COUNT = 1402;
inline constexpr int IDC_YD_AUTOSORT = 1485;
inline constexpr int IDC_LOCATE_DEVICE_ID = 1415;
inline constexpr int IDC_LOCATE_NAME = 57685;
inline constexpr int IDC_LOCATE_LIST = 57688;

// The severities' names (46021 to 46024) are the client's table's (AldmoorIds.h).
inline constexpr UINT IDS_TREE_CRITICAL = 46021;
// With severities numbered from 5 (critical) down to 2 (warning), these ids run the other way: id
// = 46026 - severity, so 4 (major) gives 46022.
inline constexpr UINT IDS_TREE_MAJOR = 46022;
inline constexpr UINT IDS_TREE_MINOR = 46023;
inline constexpr UINT IDS_TREE_WARNING = 46024;
inline constexpr UINT IDS_TREE_NO_VIEW = 46116;
inline constexpr UINT IDS_TREE_NOT_AVAILABLE = 46124;
inline constexpr UINT IDS_TREE_SECURITY_CONNECT = 46239;
inline constexpr UINT IDS_TREE_RESTORING = 61478;
inline constexpr UINT IDS_TREE_ADDING = 61479;
inline constexpr UINT IDS_YD_SHEET_TITLE = 42795;
inline constexpr UINT IDS_YD_SERVER_VERSION = 46286;
inline constexpr UINT IDS_LOCATE_NOT_FOUND = 42887;
inline constexpr UINT IDS_LOCATE_NAME_NONE = 61453;
inline constexpr UINT IDS_LOCATE_NAME_EMPTY = 61454;
inline constexpr UINT IDS_LOCATE_COL_ID = 61455;
inline constexpr UINT IDS_LOCATE_COL_TYPE = 61456;
inline constexpr UINT IDS_LOCATE_COL_NAME = 61457;
inline constexpr UINT IDS_TYPE_QNB = 46201;
inline constexpr UINT IDS_TYPE_JBN = 46202;
inline constexpr UINT IDS_TYPE_JBN_PORT = 46203;
inline constexpr UINT IDS_TYPE_NONE = 46204;
inline constexpr UINT IDS_TYPE_MODEM = 42904;

// Adds the tree's texts to the client's string table (once).
void AddTreeStrings();
