// The control units' resource ids: commands, dialogs, controls and strings (texts in UnitStrings.cpp).
#pragma once

#include "Com/Types.h"
#include "Outside/SecurityServer/SecurityCodes.h" // the privilege bits (PRIV_REBOOT, ...)

// Needs exactly one selected unit whose model is not the QNB2 text; IsQnbCommandEnabled holds the
// rule.
inline constexpr UINT ID_NEW_JBN = 32816;
// Unlike ID_NEW_JBN and ID_NEW_VIRTUAL_ZDA, this does not depend on the model; a selection marked
// with a modem turns it off.
inline constexpr UINT ID_NEW_ZDA = 32832;
// The model rule is the opposite of ID_NEW_JBN's: the one selected unit must be a QNB2.
inline constexpr UINT ID_NEW_VIRTUAL_ZDA = 32869;
// IsQnbCommandEnabled has no case for this id, so it would answer with its default, enabled only
// while nothing is selected.
inline constexpr UINT ID_QNB_SELECT_ALL_PORTS = 32851;
inline constexpr UINT IDR_QNB_MENU = 111;

// Privilege values are passed as bits to the privilege check. This one opens Properties for a
// single unit and keeps the Status page's checks from being greyed by DisableAll.
inline constexpr long PRIV_MODIFY_NETWORK_ELEMENTS = 1;
// Gates deleting and restoring a unit as well as the commands that add a JBN, ZDA or virtual ZDA.
inline constexpr long PRIV_ADD_DELETE_NETWORK_ELEMENTS = 2;

// Dialogs.
inline constexpr UINT IDD_QNB_ADD_CURRENT = 102;
inline constexpr UINT IDD_DEVICE_ADD_FINISH = 130;
// Also becomes the Status page's Qt object name, as the text "134".
inline constexpr UINT IDD_QNB_STATUS = 134;
inline constexpr UINT IDD_QNB_COMMUNICATIONS = 136;
inline constexpr UINT IDD_QNB_ADVANCED = 139;
inline constexpr UINT IDD_NOTES = 178;
inline constexpr UINT IDD_QNB_GENERAL = 181;
inline constexpr UINT IDD_QNB_HARDWARE = 198;
inline constexpr UINT IDD_FIRMWARE_PACKAGE_SUMMARY = 14;

// Controls.
inline constexpr int IDC_NOTES_EDIT = 1252;
// The four check ids are neither consecutive nor in display order (1101, 1092, 1096, 1093), so
// code that handles them together lists them by name instead of running over a range.
inline constexpr int IDC_QNB_ENABLE_DEVICE = 1101;
inline constexpr int IDC_QNB_ENABLE_ALARMS = 1092;
inline constexpr int IDC_QNB_ENABLE_THRESHOLDS = 1096;
inline constexpr int IDC_QNB_ENABLE_SNMP = 1093;
// This and the next two name read-only edits on the Status page; their texts go from members to
// controls and GetStatus does not write them back.
inline constexpr int IDC_QNB_ALARM_STATE = 1111;
inline constexpr int IDC_QNB_LAST_CONNECTED = 1106;
inline constexpr int IDC_QNB_NEXT_CONTACT = 1108;
inline constexpr int IDC_GENERAL_UID = 1264;
inline constexpr int IDC_GENERAL_LABEL = 1259;
inline constexpr int IDC_GENERAL_LOCATION = 1260;
inline constexpr int IDC_GENERAL_LAST_USER = 1263;
inline constexpr int IDC_GENERAL_CREATED = 1261;
inline constexpr int IDC_GENERAL_MODIFIED = 1262;
inline constexpr int IDC_HARDWARE_QUERY = 1483;
inline constexpr int IDC_HARDWARE_LIST = 1397;
inline constexpr int IDC_HARDWARE_HINT = 1584;
inline constexpr int IDC_COMM_IP_ADDRESS = 1115;
inline constexpr int IDC_COMM_PHONE = 1124;
inline constexpr int IDC_COMM_PORT = 1121;
inline constexpr int IDC_COMM_NETWORK = 1123;
inline constexpr int IDC_COMM_BY_PHONE = 1122;
inline constexpr int IDC_COMM_SERIAL = 1119;
inline constexpr int IDC_ADVANCED_SYNCHRONIZE = 1297;
inline constexpr int IDC_ADVANCED_INTERVAL = 1295;
inline constexpr int IDC_ADVANCED_NOTIFY = 1299;
inline constexpr int IDC_ADD_INTRO = 1065;
inline constexpr int IDC_ADD_IP_ADDRESS = 1040;
inline constexpr int IDC_ADD_NETWORK = 1060;
inline constexpr int IDC_ADD_BY_PHONE = 1051;
inline constexpr int IDC_ADD_SERIAL = 1043;
inline constexpr int IDC_ADD_PHONE = 1047;
inline constexpr int IDC_ADD_PORT = 1056;
inline constexpr int IDC_PACKAGE_NOTES = 57697;
inline constexpr int IDC_PACKAGE_LIST = 57699;

// Strings.
inline constexpr UINT IDS_QNB_CURRENTLY_CONNECTED = 42694;
inline constexpr UINT IDS_QNB_INITIALIZING = 42701;
inline constexpr UINT IDS_QNB_MAKING_REQUEST = 42702;
inline constexpr UINT IDS_QNB_GETTING_PROPERTIES = 42703;
inline constexpr UINT IDS_QNB_ADDING_JBNS = 42704;
inline constexpr UINT IDS_QNB_CREATING_SINK = 42705;
inline constexpr UINT IDS_QNB_DONE = 42706;
// CheckQnbAddress returns this and other message ids as its result, with 0 meaning the address
// passed. An id used that way must therefore not be 0.
inline constexpr UINT IDS_QNB_ENTER_ADDRESS = 42772;
// A format text that heads one disk's rows and receives the disk number, starting at 1. It must
// hold one int conversion such as %d.
inline constexpr UINT IDS_QNB_HARD_DISK = 42779;
inline constexpr UINT IDS_QNB_USED_SPACE = 42780;
inline constexpr UINT IDS_QNB_FREE_SPACE = 42781;
inline constexpr UINT IDS_QNB_TOTAL_CAPACITY = 42782;
// Also a format text: the used, free and total figures are each printed through it, so it needs
// one int conversion too.
inline constexpr UINT IDS_QNB_KB = 42783;
inline constexpr UINT IDS_QNB_TERMINATED = 42784;
// Not a message but the set of characters an address may contain. Editing the text changes what
// CheckQnbAddress accepts, and it has to include the dot.
inline constexpr UINT IDS_QNB_ADDRESS_CHARS = 42837;
// Also the answer for an address that begins with a dot.
inline constexpr UINT IDS_QNB_DOTS_BACK_TO_BACK = 42838;
inline constexpr UINT IDS_QNB_TOO_MANY_DOTS = 42839;
inline constexpr UINT IDS_QNB_INVALID_CHARS = 42840;
inline constexpr UINT IDS_QNB_COMM_ERROR = 42842;
inline constexpr UINT IDS_QNB_DATABASE_ERROR = 42844;
inline constexpr UINT IDS_QNB_ADD_FAILED = 42845;
inline constexpr UINT IDS_QNB_ALREADY_DELETED = 42848;
inline constexpr UINT IDS_QNB_SHEET_TITLE = 46003;
inline constexpr UINT IDS_QNB_NO_ALARM = 46068;
inline constexpr UINT IDS_QNB_FUTURE_CONNECTION = 46032;
inline constexpr UINT IDS_QNB_ADD_GENERAL = 46033;
inline constexpr UINT IDS_QNB_ADD_NOTES = 46035;
inline constexpr UINT IDS_QNB_ADD_HARDWARE = 46036;
// Labels the row with the number of disks; IDS_QNB_HARD_DISK, without the S, heads the rows of one
// disk.
inline constexpr UINT IDS_QNB_HARD_DISKS = 46041;
inline constexpr UINT IDS_QNB_MODEL_NUMBER = 46043;
inline constexpr UINT IDS_QNB_RAM_SIZE = 46044;
inline constexpr UINT IDS_QNB_SBC_MODEL = 46045;
inline constexpr UINT IDS_QNB_SERIAL = 46046;
inline constexpr UINT IDS_QNB_ALTERED = 46049;
inline constexpr UINT IDS_QNB_REPORT_HEADER = 46058;
inline constexpr UINT IDS_QNB_NEW_TITLE = 46072;
// The separator ContactText puts between the date and the time.
inline constexpr UINT IDS_QNB_BLANK = 46142;
inline constexpr UINT IDS_QNB_FLASH_SIZE = 46151;
inline constexpr UINT IDS_QNB_COL_DEVICE = 46230;
inline constexpr UINT IDS_QNB_COL_VERSION = 46231;
inline constexpr UINT IDS_QNB_REPORT_TITLE = 46264;
inline constexpr UINT IDS_QNB_ADD_ADVANCED = 46267;
inline constexpr UINT IDS_QNB_ADD_STATUS = 46268;
inline constexpr UINT IDS_QNB_DELETE_QUESTION = 46270;
inline constexpr UINT IDS_QNB_CONNECTING = 46271;
inline constexpr UINT IDS_FIRMWARE_NOT_FOUND = 46288;
inline constexpr UINT IDS_FIRMWARE_NO_CONNECT = 46289;
inline constexpr UINT IDS_FIRMWARE_NO_SERVICE = 46290;
inline constexpr UINT IDS_FIRMWARE_UPGRADING = 46442;
inline constexpr UINT IDS_FIRMWARE_CAPTION = 46444;
inline constexpr UINT IDS_PACKAGE_QNB5 = 61490;
inline constexpr UINT IDS_PACKAGE_QNB4 = 61491;
inline constexpr UINT IDS_PACKAGE_JBN1 = 61492;
inline constexpr UINT IDS_PACKAGE_JBN2 = 61493;
inline constexpr UINT IDS_PACKAGE_JBN3 = 61494;
inline constexpr UINT IDS_PACKAGE_COL_TYPE = 61495;
inline constexpr UINT IDS_PACKAGE_COL_VERSION = 61496;
inline constexpr UINT IDS_PACKAGE_ZDA1 = 61497;
inline constexpr UINT IDS_FIRMWARE_OLD_SERVER = 61498;
inline constexpr UINT IDS_FIRMWARE_NEWER = 61500;
inline constexpr UINT IDS_FIRMWARE_IN_PROGRESS = 61549;
inline constexpr UINT IDS_PACKAGE_REV = 61551;
// Compared with the selected unit's model as well as being a text. A changed or translated wording
// would alter which units may get a new JBN or a virtual ZDA.
inline constexpr UINT IDS_QNB2_MODEL = 61552;
// Ours: the wait after a broken add ran out (the server may still be adding the unit).
inline constexpr UINT IDS_QNB_ADD_TIMED_OUT = 61990;
