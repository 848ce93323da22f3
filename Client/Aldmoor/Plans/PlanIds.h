// The resource ids of the client's plan functions: the paste dialog, the strings of the plan model, the CSV
// files, copy and paste and the verification.
#pragma once

#include "Com/Types.h"

// "Continue Monitoring Plan Paste?" and its controls.
inline constexpr UINT IDD_MP_PASTE_ALL = 218;
// The two control ids are plain int while the dialog, animation and string ids are UINT, so mixing
// the kinds in one expression brings in a signed to unsigned conversion.
inline constexpr int IDC_MP_PASTE_YES_TO_ALL = 1395;
inline constexpr int IDC_MP_PASTE_TEXT = 1396;

inline constexpr UINT IDR_PLAN_ANIMATION = 209;

// The threshold names lie two apart, not side by side: threshold n is 42717 + 2 * (n - 1), so
// threshold 3 is 42721, and the interval threshold follows at the same step with 42725. A loop
// over the four has to add 2 each time.
inline constexpr UINT IDS_PLAN_THRESHOLD_1 = 42717;
inline constexpr UINT IDS_PLAN_THRESHOLD_2 = 42719;
inline constexpr UINT IDS_PLAN_THRESHOLD_3 = 42721;
inline constexpr UINT IDS_PLAN_THRESHOLD_4 = 42723;
inline constexpr UINT IDS_PLAN_INTERVAL_THRESHOLD = 42725;
// A statement that offers no choice: its text says the current changes cannot be saved.
// IDS_PLAN_DEFAULT_OVERWRITE is the form that asks, and there No discards the user's own changes.
inline constexpr UINT IDS_PLAN_ALTERED_BY_OTHER = 42850;
inline constexpr UINT IDS_PLAN_DEFAULT_OVERWRITE = 46074;
inline constexpr UINT IDS_PLAN_DUPLICATE_FREQUENCY = 46253;
inline constexpr UINT IDS_PLAN_SERIES_FULL = 46254;
// Takes one insert written %1, while the CSV refusals below use %s or %.1f, so the two kinds
// cannot go through the same formatting call.
inline constexpr UINT IDS_PLAN_PASTE_OVERWRITE = 46257;
inline constexpr UINT IDS_PLAN_CLIENT_DIR_VALUE = 46297;
inline constexpr UINT IDS_PLAN_CLIENT_KEY = 46298;
inline constexpr UINT IDS_PLAN_EXPORTS_FOLDER = 46299;
inline constexpr UINT IDS_PLAN_CSV_EXT = 46303;
inline constexpr UINT IDS_PLAN_CSV_FILTER = 46304;
inline constexpr UINT IDS_PLAN_EDIT_INVALID = 46305;
inline constexpr UINT IDS_PLAN_WORD_ENABLED = 46341;
inline constexpr UINT IDS_PLAN_WORD_DISABLED = 46343;
inline constexpr UINT IDS_PLAN_WORD_MINIMUM = 46344;
inline constexpr UINT IDS_PLAN_WORD_MAXIMUM = 46346;
inline constexpr UINT IDS_PLAN_WORD_ABOVE = 46354;
inline constexpr UINT IDS_PLAN_WORD_BELOW = 46355;
inline constexpr UINT IDS_PLAN_WORD_AVERAGE = 46356;
inline constexpr UINT IDS_PLAN_CSV_UNITS_LABEL = 46357;
inline constexpr UINT IDS_PLAN_CSV_NO_ROWS = 46358;
inline constexpr UINT IDS_PLAN_CSV_TOO_MANY_ROWS = 46359;
inline constexpr UINT IDS_PLAN_CSV_FIELD_COUNT = 46360;
// Takes two floating-point arguments, the lower limit first and then the upper one, which
// PlanCsvError carries as dMin and dMax.
inline constexpr UINT IDS_PLAN_BAD_FREQUENCY = 46362;
inline constexpr UINT IDS_PLAN_CSV_BAD_DWELL = 46363;
inline constexpr UINT IDS_PLAN_CSV_BAD_RBW = 46364;
inline constexpr UINT IDS_PLAN_CSV_BAD_VBW = 46365;
inline constexpr UINT IDS_PLAN_CSV_BAD_DETECTOR = 46366;
inline constexpr UINT IDS_PLAN_CSV_BAD_METRIC = 46392;
inline constexpr UINT IDS_PLAN_CSV_BAD_FIRST_LINE = 46395;
inline constexpr UINT IDS_PLAN_CSV_COLUMNS = 46397;
inline constexpr UINT IDS_PLAN_UNIT_DBMV = 46398;
inline constexpr UINT IDS_PLAN_UNIT_DBUV = 46399;
inline constexpr UINT IDS_PLAN_UNIT_DBM = 46400;
inline constexpr UINT IDS_PLAN_CSV_IMPORTED = 46415;
inline constexpr UINT IDS_PLAN_CSV_EXPORTED = 46416;
inline constexpr UINT IDS_PLAN_CSV_NOTHING_TO_EXPORT = 46417;
// This text and those for trigger, level, X, Y and Z each take one threshold name through %s;
// PlanCsvError keeps the id of that name in nNameId.
inline constexpr UINT IDS_PLAN_CSV_BAD_STATUS = 46422;
inline constexpr UINT IDS_PLAN_CSV_BAD_TRIGGER = 46423;
inline constexpr UINT IDS_PLAN_CSV_BAD_LEVEL = 46424;
inline constexpr UINT IDS_PLAN_CSV_PLAN_NAME = 46425;
inline constexpr UINT IDS_PLAN_CSV_BAD_X = 46426;
inline constexpr UINT IDS_PLAN_CSV_BAD_Y = 46427;
inline constexpr UINT IDS_PLAN_CSV_BAD_Z = 46428;
inline constexpr UINT IDS_PLAN_VERIFY_CAPTION = 46435;
inline constexpr UINT IDS_PLAN_VERIFY_STATUS = 46436;
inline constexpr UINT IDS_PLAN_CSV_BAD_UNIT = 46438;
inline constexpr UINT IDS_PLAN_CSV_MONITORING_LABEL = 46439;
inline constexpr UINT IDS_PLAN_CSV_BAD_MONITORING = 46440;

// Adds the strings above to the client's string table (once; every plan function calls it first).
void AddPlanStrings();
