// The resource ids of the client's reports: the page setup dialog, the report strings, the animation.
#pragma once

#include "Com/Types.h"

// Page Setup (dialog 197) and its five edits, in the dialog's tab order.
inline constexpr UINT IDD_PAGE_SETUP = 197;
inline constexpr UINT IDC_ALARM_REPORT_LABEL = 1317;
inline constexpr UINT IDC_SYSTEM_REPORT_LABEL = 1320;
inline constexpr UINT IDC_DEVICE_REPORT_LABEL = 1323;
inline constexpr UINT IDC_EVENT_REPORT_LABEL = 1324;
inline constexpr UINT IDC_MP_REPORT_LABEL = 1325;

// The progress dialogs' animation.
inline constexpr UINT IDR_REPORT_ANIMATION = 209;

inline constexpr UINT IDS_REPORT_MP_HEADER = 42770;   // "%s  Monitoring Plan Report"
inline constexpr UINT IDS_REPORT_MP_TITLE = 42774;    // "Monitoring Plan Report"
inline constexpr UINT IDS_REPORT_FLAG_E = 42798;      // "E "
inline constexpr UINT IDS_REPORT_FLAG_T = 42799;      // "T "
inline constexpr UINT IDS_REPORT_FLAG_A = 42800;      // "A "
inline constexpr UINT IDS_REPORT_FLAG_M = 42801;      // "M "
inline constexpr UINT IDS_REPORT_BLANK = 42802;       // " "
inline constexpr UINT IDS_REPORT_EMPTY = 42810;       // "Empty"
inline constexpr UINT IDS_REPORT_DASH = 42811;        // "-"
inline constexpr UINT IDS_REPORT_DASHES = 42812;      // "--"
inline constexpr UINT IDS_REPORT_FLAG_B = 42910;      // "B "
inline constexpr UINT IDS_NO_ACCESS = 42699;          // the plan's load refused for want of a right
inline constexpr UINT IDS_BACKUP_IN_PROGRESS = 42918; // the plan's load refused during a backup
inline constexpr UINT IDS_SERVER_NO_RESPONSE = 46020; // "...\n%1\n\n HRESULT = %1"
inline constexpr UINT IDS_REPORT_DOCUMENT = 46136;    // "Report.Document"
inline constexpr UINT IDS_PLAN_OUT_OF_MEMORY = 46249;
inline constexpr UINT IDS_PLAN_DEFAULT_OUT_OF_MEMORY = 46250;
inline constexpr UINT IDS_PLAN_LOAD_FAILED = 46251;         // "Could not load monitoring plan %1"
inline constexpr UINT IDS_REPORT_SYSTEM_TITLE = 46263;      // "System Configuration Report"
inline constexpr UINT IDS_REPORT_LIMIT_BELOW = 46284;       // "<%+0.1f"
inline constexpr UINT IDS_REPORT_LIMIT_ABOVE = 46285;       // ">%+0.1f"
inline constexpr UINT IDS_REPORT_MP_GENERATING = 46446;     // "Generating Monitoring Plan Report"
inline constexpr UINT IDS_REPORT_SYSTEM_GENERATING = 46456; // "Generating System Configuration Report"

// Adds the strings above to the client's string table (once; the reports call it before they read one).
void AddReportStrings();
