// The string ids of the event log viewer, its filters, its report and its export, and the texts the client's
// table holds for them (added once by whichever of them is made first).
#pragma once

#include "Com/Types.h"

inline constexpr UINT IDS_EVENT_COL_TYPE = 46059;
inline constexpr UINT IDS_EVENT_COL_SOURCE = 46060;
inline constexpr UINT IDS_EVENT_COL_DATE = 46061;
inline constexpr UINT IDS_EVENT_COL_ID = 46062;
inline constexpr UINT IDS_EVENT_LINE_END = 46156;
inline constexpr UINT IDS_EVENT_RANGE_SEPARATOR = 46157;
inline constexpr UINT IDS_EVENT_AFTER_NOT_BEFORE = 46163;
inline constexpr UINT IDS_EVENT_NO_SERVER = 46166;
inline constexpr UINT IDS_EVENT_CONFIGURATION_MODIFIED = 46184;
inline constexpr UINT IDS_EVENT_HARDWARE_FAILURE = 46185;
inline constexpr UINT IDS_EVENT_CONFIGURATION_ERROR = 46186;
inline constexpr UINT IDS_EVENT_NEW_DEVICE = 46189;
inline constexpr UINT IDS_EVENT_COMMUNICATIONS_ERROR = 46190;
inline constexpr UINT IDS_EVENT_FAN_FAILURE = 46191;
inline constexpr UINT IDS_EVENT_CALIBRATION_REQUIRED = 46193;
inline constexpr UINT IDS_EVENT_THRESHOLD_ENABLED = 46194;
inline constexpr UINT IDS_EVENT_THRESHOLD_1 = 46195; // to 46198 for thresholds 2 to 4
inline constexpr UINT IDS_EVENT_INTERVAL_VIOLATION = 46199;
inline constexpr UINT IDS_EVENT_MEASUREMENT_OVERRANGE = 46200;
inline constexpr UINT IDS_EVENT_HEALTH_STATUS = 46283;
inline constexpr UINT IDS_EVENT_ALARM_CLEARED = 42847;
inline constexpr UINT IDS_EVENT_PLAN_MODIFIED = 42841;
inline constexpr UINT IDS_EVENT_PURGE = 42871;
inline constexpr UINT IDS_EVENT_REPORT_TITLE = 42773;
inline constexpr UINT IDS_EVENT_REPORT_HEADER = 42769;
inline constexpr UINT IDS_EVENT_EXPORT_NO_SERVER = 46239;
inline constexpr UINT IDS_EVENT_EXPORT_FILTER = 46295;
inline constexpr UINT IDS_EVENT_EXPORT_EXT = 46296;
// Our own: a page of events whose layout is not the event server's.
inline constexpr UINT IDS_EVENT_BAD_SEGMENT = 46900;
// Our own: the export file could not be written.
inline constexpr UINT IDS_EVENT_EXPORT_WRITE_FAILED = 46901;

void AddEventStrings();
