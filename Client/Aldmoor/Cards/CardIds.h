// The cards' resource ids: commands, dialogs, controls and strings (texts in CardStrings.cpp). The ids the
// control units already name (46049, 46043, ...) are taken from Units/UnitIds.h.
#pragma once

#include "Com/Types.h"

// Numbers for a command, the dialogs, their controls and the texts of the card code.
// AddCardStrings enters a text for each IDS_ constant into the shared string table, and the rules
// and the command processor fetch it by the same constant through LoadResString. A new text
// therefore needs a constant here and an entry there. The enable command's number ties three
// places together: the context menu entry, the handler registered by the processor and the case in
// IsCardCommandEnabled.
inline constexpr UINT ID_ENABLE_ALL_PORTS = 32825;
inline constexpr UINT IDR_JBN_MENU = 112;

// Dialogs.
inline constexpr UINT IDD_JBN_GENERAL = 173;
inline constexpr UINT IDD_JBN_STATUS = 175;
inline constexpr UINT IDD_SLOT_TABLE = 202;
inline constexpr UINT IDD_QNB_RESTORE_REPORT = 13;

// Controls.
inline constexpr int IDC_JBN_ENABLE_DEVICE = 1216;
inline constexpr int IDC_JBN_ENABLE_THRESHOLDS = 1227;
inline constexpr int IDC_JBN_ENABLE_ALARMS = 1215;
inline constexpr int IDC_JBN_ALARM_STATE = 1226;
inline constexpr int IDC_SLOT_LIST = 1325;
inline constexpr int IDC_SLOT_PROMPT = 1327;
inline constexpr int IDC_RESTORE_REPORT = 57687;

// Strings.
inline constexpr UINT IDS_JBN_SHEET_TITLE = 46005;
// This text is a printf format: BuildCardReport hands it to snprintf with the server's time, so it
// must keep exactly one %s. The restore lines use %1 style placeholders instead.
inline constexpr UINT IDS_JBN_REPORT_HEADER = 46076;
inline constexpr UINT IDS_JBN_DELETE_QUESTION = 46272;
inline constexpr UINT IDS_JBN_CHOOSE_SLOT = 46279;
inline constexpr UINT IDS_SLOT_COL_NUMBER = 46235;
inline constexpr UINT IDS_SLOT_COL_DETECTED = 46236;
inline constexpr UINT IDS_SLOT_COL_ASSIGNED = 42771;
inline constexpr UINT IDS_SLOT_COL_STATUS = 46237;
inline constexpr UINT IDS_SLOT_COL_NAME = 46238;
inline constexpr UINT IDS_SLOT_SELECT_EMPTY = 42768;
inline constexpr UINT IDS_SLOT_NOT_EMPTY = 46278;
inline constexpr UINT IDS_SLOT_NOTHING_DETECTED = 61480;
inline constexpr UINT IDS_JBN_ADD_GENERAL = 42710;
inline constexpr UINT IDS_JBN_ADD_STATUS = 42711;
inline constexpr UINT IDS_JBN_ADD_HARDWARE = 42712;
inline constexpr UINT IDS_JBN_ADD_NOTES = 42713;
inline constexpr UINT IDS_JBN_ADD_SLOTS = 42714;
// The four captions from here belong to a JBN3 whose extended hardware record was read; in other
// cases CardHardwareRows shows the single IDS_JBN_FIRMWARE row.
inline constexpr UINT IDS_JBN_CARD_FIRMWARE = 46462;
inline constexpr UINT IDS_JBN_DSP_FIRMWARE = 46463;
inline constexpr UINT IDS_JBN_DEMOD_FIRMWARE = 46464;
inline constexpr UINT IDS_JBN_FPGA_FIRMWARE = 46465;
inline constexpr UINT IDS_JBN_FIRMWARE = 46063;
inline constexpr UINT IDS_JBN_CALIBRATION = 46039;
inline constexpr UINT IDS_JBN_CALIBRATION_DUE = 42755;
inline constexpr UINT IDS_JBN_MIN_FREQ = 46064;
inline constexpr UINT IDS_JBN_MAX_FREQ = 46065;
inline constexpr UINT IDS_RESTORE_QUESTION = 61465;
inline constexpr UINT IDS_RESTORE_SUCCESSFUL = 61466;
inline constexpr UINT IDS_RESTORE_INITIALIZING = 61468;
inline constexpr UINT IDS_RESTORE_CAPTION = 61469;
inline constexpr UINT IDS_RESTORE_SLOTS_MISMATCH = 61471;
inline constexpr UINT IDS_RESTORE_MODEL_MISMATCH = 61472;
inline constexpr UINT IDS_RESTORE_UNIT_LINE = 61473;
// RestoreReportText picks this text when a record's start and end model are equal and non-zero and
// neither ZDA flag is set.
inline constexpr UINT IDS_RESTORE_RESTORED = 61474;
inline constexpr UINT IDS_RESTORE_ADDED = 61475;
inline constexpr UINT IDS_RESTORE_MIGRATED = 61476;
inline constexpr UINT IDS_RESTORE_MODEM = 61477;
inline constexpr UINT IDS_RESTORE_TASK = 61478;
inline constexpr UINT IDS_RESTORE_COLLECTOR = 61483;
inline constexpr UINT IDS_RESTORE_VIRTUAL_MODEM = 61571;
inline constexpr UINT IDS_RESTORE_NO_HIERARCHY = 46010;
inline constexpr UINT IDS_RESTORE_NO_ADVISE = 46009;
// Ours: the wait after a broken add ran out (the server may still be adding the card).
inline constexpr UINT IDS_JBN_ADD_TIMED_OUT = 61991;
