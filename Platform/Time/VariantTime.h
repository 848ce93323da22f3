// OLE automation dates (days since 1899-12-30, the fraction the time of day) to and from calendar parts.
// Dates before 1899-12-30 carry the day negative and the time of day as a positive fraction (-1.25 is
// 1899-12-29 06:00), so arithmetic goes through the continuous second count below.
#pragma once

#include "Time/TimeTypes.h"

#include <cstdint>

// The range an OLE date may hold here: 0100-01-01 00:00:00 to 9999-12-31 23:59:59.
inline constexpr DATE OLE_DATE_MIN = -657434.0;
inline constexpr DATE OLE_DATE_MAX = 2958465.99999;

// Calendar parts of a date, rounded to the nearest second (milliseconds 0, wDayOfWeek 0 = Sunday).
// FALSE, *pst unchanged, when the date is not a number or outside the range above.
INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* pst);
// The date of calendar parts; milliseconds and wDayOfWeek are ignored. FALSE, *pvtime unchanged, when a part
// is out of its range (year 100..9999, a day the month has, hour 0..23, minute and second 0..59).
INT SystemTimeToVariantTime(const SYSTEMTIME* pst, DATE* pvtime);

namespace zp::time
{
// Seconds since 1899-12-30 00:00 on a continuous scale (negative before), rounded to the nearest second.
// false when the date is not a number or outside the range.
bool OleDateToSeconds(DATE dt, std::int64_t* pSeconds);
// The OLE date of a continuous second count; the caller keeps it within the range.
DATE OleDateFromSeconds(std::int64_t seconds);
bool OleSecondsInRange(std::int64_t seconds);
} // namespace zp::time
