// The modems' resource and string ids (the processor, the New modem wizard, the property sheet, the
// broadcast lists and the default broadcast properties). The texts are in ModemStrings.cpp.
#pragma once

#include "Com/Types.h"
#include "Outside/SecurityServer/SecurityCodes.h" // the privilege bits (PRIV_EDIT_BROADCAST, ...)

// Gives the modem windows their shared numbers for commands, dialogs, controls and texts. Dialog
// and control ids are int, while command and text ids are UINT. The default broadcast dialog uses
// its ids both as Qt object names and as the keys under which controls are registered and found,
// so code should refer to the constants and not repeat the numbers.
inline constexpr UINT ID_ZDA_BROADCAST_LIST = 32839;
inline constexpr UINT ID_ZDA_EDIT = 32842;
inline constexpr UINT ID_ZDA_REMOVE = 32843;

// Dialogs and pages.
inline constexpr int IDD_ZDA_STATUS = 224;
inline constexpr int IDD_ZDA_HARDWARE = 225;
inline constexpr int IDD_ZDA_MASTER_QNB = 21;
// Differs from the control IDC_ZDA_VIRTUAL_LIST only in its prefix; both are int, so the compiler
// accepts one in place of the other.
inline constexpr int IDD_ZDA_VIRTUAL_LIST = 29;
inline constexpr int IDD_ZDA_BROADCAST_LIST = 249;
inline constexpr int IDD_ZDA_BROADCAST_PAGE = 22;
inline constexpr int IDD_BROADCAST_DEFAULT = 234;

// Controls.
inline constexpr int IDC_ZDA_ENABLE_DEVICE = 1216;
inline constexpr int IDC_ZDA_ENABLE_BROADCAST = 1410;
inline constexpr int IDC_ZDA_ENABLE_ALARMS = 1215;
inline constexpr int IDC_ZDA_ALARM_STATE = 1226;
inline constexpr int IDC_ZDA_TELEMETRY_FREQ = 1073;
inline constexpr int IDC_ZDA_FREQ_SPIN = 1068;
inline constexpr int IDC_ZDA_LEVEL_LABEL = 1412;
inline constexpr int IDC_ZDA_TELEMETRY_LEVEL = 1074;
inline constexpr int IDC_ZDA_LEVEL_SPIN = 1069;
inline constexpr int IDC_ZDA_MODEL = 1075;
inline constexpr int IDC_ZDA_SERIAL = 1076;
inline constexpr int IDC_ZDA_FIRMWARE = 1077;
inline constexpr int IDC_ZDA_MASTER_COMBO = 57706;
inline constexpr int IDC_ZDA_VIRTUAL_LIST = 57707;
inline constexpr int IDC_ZDA_LIST = 1434;
inline constexpr int IDC_ZDA_DLG_REMOVE_ALL = 1433;
inline constexpr int IDC_ZDA_DLG_EDIT = 1430;
inline constexpr int IDC_ZDA_DLG_REMOVE = 1432;
inline constexpr int IDC_ZDA_PAGE_REMOVE = 57708;
inline constexpr int IDC_ZDA_PAGE_EDIT = 57709;
inline constexpr int IDC_ZDA_PAGE_REMOVE_ALL = 57710;
// This and the next two are registered in the dialog's constructor and looked up again by its data
// exchange or change handler.
inline constexpr int IDC_DEFAULT_NOTES = 1417;
inline constexpr int IDC_DEFAULT_DWELL = 1418;
inline constexpr int IDC_DEFAULT_RANGE = 1419;

// Texts.
inline constexpr UINT IDS_ZDA_DELETE_QUESTION = 42884;
inline constexpr UINT IDS_ZDA_SHEET_TITLE = 42886;
// Asked with Yes and No when a versioned write finds the default changed; Yes overwrites, so the
// text must be worded to match.
inline constexpr UINT IDS_ZDA_DEFAULT_ALTERED = 42889;
inline constexpr UINT IDS_ZDA_COL_PORT = 42890;
inline constexpr UINT IDS_ZDA_COL_STARTED = 42891;
inline constexpr UINT IDS_ZDA_COL_DEVICE_ID = 42892;
inline constexpr UINT IDS_ZDA_COL_NOTES = 42893;
// Shown when adding a modem fails with 0x80044410.
inline constexpr UINT IDS_ZDA_ADD_FAILED = 42898;
inline constexpr UINT IDS_ZDA_NO_PORT_LINK = 42901;
inline constexpr UINT IDS_ZDA_NOT_BROADCASTING = 42903;
// Shown when adding a modem fails with 0x80044003.
inline constexpr UINT IDS_ZDA_NOT_DETECTED = 42905;
inline constexpr UINT IDS_ZDA_REPORT_HEADER = 42908;
inline constexpr UINT IDS_ZDA_REMOVE_ALL_QUESTION = 42915;
// The numbers do not rise through the list: 42879 to 42883 lie below those above, so a new id has
// to be compared with the whole list.
inline constexpr UINT IDS_ZDA_ADD_GENERAL = 42879;
inline constexpr UINT IDS_ZDA_ADD_STATUS = 42880;
inline constexpr UINT IDS_ZDA_ADD_HARDWARE = 42881;
inline constexpr UINT IDS_ZDA_ADD_NOTES = 42882;
inline constexpr UINT IDS_ZDA_LEVEL_LABEL = 42883;
inline constexpr UINT IDS_ZDA_COL_QNB_ALL = 61555;
inline constexpr UINT IDS_ZDA_ADDING = 61556;
inline constexpr UINT IDS_ZDA_ADDING_VIRTUAL = 61557;
inline constexpr UINT IDS_ZDA_ADD_MASTER = 61558;
inline constexpr UINT IDS_ZDA_ADD_VIRTUAL_GENERAL = 61559;
inline constexpr UINT IDS_ZDA_ADD_VIRTUAL_NOTES = 61560;
inline constexpr UINT IDS_ZDA_VIRTUAL_SHEET_TITLE = 61562;
inline constexpr UINT IDS_ZDA_LOCAL_NODES = 61563;
inline constexpr UINT IDS_ZDA_ALL_NODES = 61564;
inline constexpr UINT IDS_ZDA_COL_QNB = 61565;
inline constexpr UINT IDS_ZDA_BROADCAST_TITLE = 61566;
// Shown when a virtual add is refused with 0x80044004; the general error report follows it.
inline constexpr UINT IDS_ZDA_VIRTUAL_ON_PHYSICAL = 61570;
