// The resource ids of the plan editor: its dialogs, menus, commands and strings. The texts are in
// PlanEditorTexts.cpp (PlanEditorText), which the file reader shares without the string table.
#pragma once

#include "Com/Types.h"

// Dialogs and menus.
inline constexpr UINT IDD_PLAN_EDITOR = 158;
inline constexpr UINT IDD_PLAN_MEASUREMENT = 107;
inline constexpr UINT IDD_PLAN_NEW_SERIES = 163;
inline constexpr UINT IDD_PLAN_OPTIONS = 194;
inline constexpr UINT IDD_PLAN_GRAPH = 187;
inline constexpr UINT IDR_PLAN_EDITOR_MENU = 108;
inline constexpr UINT IDR_PLAN_EDITOR_CONTEXT = 118;
inline constexpr UINT IDB_PLAN_WIZARD_WATERMARK = 274;
// Keeps the help contexts of commands apart from those of dialogs. Added to the highest command id
// here, 32857 (0x8059), it gives 0x18059, still below kPlanHelpDialogBase. The ranges stay
// separate as long as command ids fit in 16 bits.
inline constexpr UINT kPlanHelpCommandBase = 0x10000;
// The Help buttons add their dialog's id to this base and pass the sum to PlanEditorHelp: the
// series dialog, 163 (0xA3), asks for 0x200A3 and the options dialog, 194 (0xC2), for 0x200C2.
// Renumbering a dialog therefore also changes the help page it asks for.
inline constexpr UINT kPlanHelpDialogBase = 0x20000;

// The editor's controls.
inline constexpr int IDC_PLAN_LIST = 1046;
// Control ids are int, while command and string ids are UINT. The read-only loop of the options
// dialog puts control ids and zp::ui::IDOK into one braced list, which compiles only while they
// all have the same type.
inline constexpr int IDC_PLAN_VERSION = 1334;
inline constexpr int IDC_PLAN_MONITORING = 1319;

// The editor's commands (menu 108, accelerators 108, context menu 118).
inline constexpr UINT ID_PLAN_SAVE = 32800;
// The values do not follow the order of this list, and ID_PLAN_FROM_HISTORY (32857) lies well
// apart from the rest, which run from 32796 to 32824. Compare commands by name, not by a range
// from the first to the last entry.
inline constexpr UINT ID_PLAN_OPTIONS = 32814;
inline constexpr UINT ID_PLAN_GRAPH = 32799;
inline constexpr UINT ID_PLAN_CLOSE = 32820;
inline constexpr UINT ID_PLAN_NEW = 32821;
inline constexpr UINT ID_PLAN_NEW_SERIES = 32819;
inline constexpr UINT ID_PLAN_FROM_HISTORY = 32857;
inline constexpr UINT ID_PLAN_EDIT = 32822;
inline constexpr UINT ID_PLAN_DELETE = 32823;
inline constexpr UINT ID_PLAN_SELECT_ALL = 32812;
inline constexpr UINT ID_PLAN_INVERT_SELECTION = 32824;
inline constexpr UINT ID_PLAN_ENABLED = 32817;
inline constexpr UINT ID_PLAN_EDIT_DEFAULT = 32813;
inline constexpr UINT ID_PLAN_HELP = 32796;
inline constexpr UINT ID_PLAN_ZEPHRIN_HELP = 32797;
inline constexpr UINT ID_PLAN_ABOUT = 32798;

// The measurement editors' controls (dialog 107).
inline constexpr int IDC_MEAS_FREQ = 1138;
inline constexpr int IDC_MEAS_FREQ_SPIN = 1139;
inline constexpr int IDC_MEAS_DWELL = 1140;
inline constexpr int IDC_MEAS_DWELL_SPIN = 1141;
inline constexpr int IDC_MEAS_DETECTOR = 1142;
inline constexpr int IDC_MEAS_RBW = 1143;
inline constexpr int IDC_MEAS_VBW = 1144;
inline constexpr int IDC_MEAS_TABS = 1379;
inline constexpr int IDC_MEAS_ENABLE = 1365;
inline constexpr int IDC_MEAS_TRIGGER = 1366;
inline constexpr int IDC_MEAS_LEVEL = 1367;
// A spin's id cannot be computed from its edit's id. Frequency and dwell use the next number (1138
// and 1139), but here the distance is 3 (1367 and 1370), and for IDC_MEAS_Z it is 2.
inline constexpr int IDC_MEAS_LEVEL_SPIN = 1370;
inline constexpr int IDC_MEAS_Z = 1369;
inline constexpr int IDC_MEAS_Z_SPIN = 1371;
inline constexpr int IDC_MEAS_X = 1372;
inline constexpr int IDC_MEAS_X_SPIN = 1373;
inline constexpr int IDC_MEAS_Y = 1374;
inline constexpr int IDC_MEAS_Y_SPIN = 1375;
inline constexpr int IDC_MEAS_STATISTIC = 1368;
inline constexpr int IDC_MEAS_ARCH_TRIGGER = 1380;
inline constexpr int IDC_MEAS_ARCH_LEVEL = 1377;
inline constexpr int IDC_MEAS_ARCH_LEVEL_SPIN = 1378;
inline constexpr int IDC_MEAS_LEVEL_UNIT = 1385;
inline constexpr int IDC_MEAS_ARCH_UNIT = 1383;
inline constexpr int IDC_MEAS_PREV = 1218;
inline constexpr int IDC_MEAS_NEXT = 1221;

// The series and options dialogs.
inline constexpr int IDC_SERIES_START = 1179;
// The constructor of the series dialog registers both halves of each field, the edit and its spin;
// the data exchange then works with the edit's id alone.
inline constexpr int IDC_SERIES_START_SPIN = 1181;
inline constexpr int IDC_SERIES_STOP = 1013;
inline constexpr int IDC_SERIES_STOP_SPIN = 1016;
inline constexpr int IDC_SERIES_STEP = 1018;
inline constexpr int IDC_SERIES_STEP_SPIN = 1020;
inline constexpr int IDC_OPTIONS_CREATED_BY = 1293;
inline constexpr int IDC_OPTIONS_LAST_CHANGED = 1290;
inline constexpr int IDC_OPTIONS_LAST_CHANGED_BY = 1281;
// The numbers do not rise with the thresholds: in numeric order the boxes are 1, 4, 2, interval,
// 3. Code that counts up from 1282 would reach threshold 4 at 1283, so list the constants by name.
inline constexpr int IDC_OPTIONS_CLEAR_1 = 1282;
inline constexpr int IDC_OPTIONS_CLEAR_2 = 1284;
inline constexpr int IDC_OPTIONS_CLEAR_3 = 1288;
inline constexpr int IDC_OPTIONS_CLEAR_4 = 1283;
inline constexpr int IDC_OPTIONS_CLEAR_INTERVAL = 1286;

// The threshold graph.
inline constexpr int IDC_GRAPH_CHART = 1003;
// These ids do follow a rule: threshold n has 1320 + 2n, so threshold 4 has 1328, and the interval
// box takes the fifth place with 1330.
inline constexpr int IDC_GRAPH_SHOW_1 = 1322;
inline constexpr int IDC_GRAPH_SHOW_2 = 1324;
inline constexpr int IDC_GRAPH_SHOW_3 = 1326;
inline constexpr int IDC_GRAPH_SHOW_4 = 1328;
inline constexpr int IDC_GRAPH_SHOW_INTERVAL = 1330;

// Strings.
inline constexpr UINT IDS_PLANED_ENABLED = 46155;
// CheckPlanSeries reports a refusal as a string id and success as 0, so 0 must not become the id
// of a string. The ids share the client's string table with other texts, so a gap in the numbers
// here does not show that a number is free.
inline constexpr UINT IDS_PLANED_FREQUENCY = 46027;
inline constexpr UINT IDS_PLANED_INT_THR = 42846;
inline constexpr UINT IDS_PLANED_DISABLED_CELL = 46154;
inline constexpr UINT IDS_PLANED_TITLE = 46240; // "Monitoring Plan - %1", the dialog's own title
inline constexpr UINT IDS_PLANED_VERSION = 46241;
inline constexpr UINT IDS_PLANED_CLOSE_ASK = 46243;
inline constexpr UINT IDS_PLANED_DELETE_ASK = 46244;
inline constexpr UINT IDS_PLANED_ADD_FAILED = 46245;
inline constexpr UINT IDS_PLANED_MAX_REACHED = 46246;
inline constexpr UINT IDS_PLANED_SAVE_FAILED = 42853;
inline constexpr UINT IDS_PLANED_DUPLICATE = 46050;
inline constexpr UINT IDS_PLANED_ENTER_VIOLATIONS = 42746;
inline constexpr UINT IDS_PLANED_ENTER_TOTAL = 42747;
inline constexpr UINT IDS_PLANED_INVALID_START = 42745;
inline constexpr UINT IDS_PLANED_INVALID_STOP = 42744;
inline constexpr UINT IDS_PLANED_SERIES_CAPACITY = 42742;
inline constexpr UINT IDS_PLANED_STEP_EXCEEDS = 42741;
// Numbered between IDS_HISTPLAN_X_ABOVE_Y (46457) and IDS_HISTPLAN_INTERVAL_STEP (46459) despite
// its prefix, so a prefix does not mark off a range of values.
inline constexpr UINT IDS_PLANED_HISTORY_OVERWRITE = 46458;
inline constexpr UINT IDS_HISTPLAN_WIZARD = 46348;
inline constexpr UINT IDS_HISTPLAN_BROWSE_TITLE = 46349;
inline constexpr UINT IDS_HISTPLAN_FILTER = 46351;
inline constexpr UINT IDS_HISTPLAN_NO_PATH = 46401;
inline constexpr UINT IDS_HISTPLAN_BAD_TYPE = 46403;
inline constexpr UINT IDS_HISTPLAN_SELECT_OTHER = 46404;
inline constexpr UINT IDS_HISTPLAN_ONE_TRACE = 46405;
inline constexpr UINT IDS_HISTPLAN_CANNOT_OPEN = 46406;
inline constexpr UINT IDS_HISTPLAN_NO_FREQUENCIES = 46407;
inline constexpr UINT IDS_HISTPLAN_TOO_MANY = 46408;
inline constexpr UINT IDS_HISTPLAN_FREQ_RANGE = 46409;
inline constexpr UINT IDS_HISTPLAN_DUPLICATE = 46411;
inline constexpr UINT IDS_HISTPLAN_COUNT_MISMATCH = 46412;
inline constexpr UINT IDS_HISTPLAN_BAD_TRACE = 46413;
inline constexpr UINT IDS_HISTPLAN_LEVEL_RANGE = 46414;
inline constexpr UINT IDS_HISTPLAN_THRESHOLD_ERROR = 46418;
inline constexpr UINT IDS_HISTPLAN_OTHER_DELTA = 46419;
inline constexpr UINT IDS_HISTPLAN_GENERATED = 46420;
inline constexpr UINT IDS_HISTPLAN_PARSE_ERROR = 46421;
inline constexpr UINT IDS_HISTPLAN_LEVEL_OUTSIDE = 46441;
inline constexpr UINT IDS_HISTPLAN_X_ABOVE_Y = 46457;
inline constexpr UINT IDS_HISTPLAN_INTERVAL_STEP = 46459;

// The text of one of the strings above ("" for another id).
const char* PlanEditorText(UINT id);
// Adds the strings above to the client's string table (once).
void AddPlanEditorStrings();
