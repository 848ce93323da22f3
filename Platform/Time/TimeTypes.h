// The platform's time records: SYSTEMTIME (calendar parts) and TIME_ZONE_INFORMATION (a zone's rules in the
// bias and day-in-month model the system computes with).
#pragma once

#include "Com/Types.h"

// wDayOfWeek is 0 = Sunday where the platform fills it; the system's own CZPDateTime writes 1 = Sunday there.
struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// A zone's rules. Biases are minutes to add to local time to get UTC (west of Greenwich positive).
// StandardDate / DaylightDate say when standard / daylight time begins, in the local time in force just
// before:
//   wMonth 0                 the zone has no daylight saving;
//   wYear 0 (day-in-month)   the wDay-th (1..4, 5 = last) weekday wDayOfWeek (0 = Sunday) of wMonth;
//   wYear != 0 (absolute)    that very date, in that year only.
// wHour is read as a signed 16-bit number and may lie outside 0..23 (-167..167): zone rules in use change at
// 24:00, 26:00, 50:00 or -1:00 of the named day, and the instant is the day plus that time.
struct TIME_ZONE_INFORMATION
{
    LONG Bias;
    char StandardName[32]; // UTF-8, NUL-terminated
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    char DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
