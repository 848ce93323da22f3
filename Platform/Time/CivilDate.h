// Proleptic Gregorian calendar arithmetic on day numbers, shared by the time functions of this library.
#pragma once

#include "Time/TimeTypes.h"

#include <cstdint>

namespace zp::time
{
inline constexpr std::int64_t kSecondsPerDay = 86400;
// Day number of 1970-01-01 counted from the OLE automation epoch, 1899-12-30.
inline constexpr std::int64_t kUnixEpochOleDay = 25569;

constexpr bool IsLeapYear(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int DaysInMonth(std::int64_t y, int m)
{
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d (m 1..12, d may lie outside the month: it simply counts on).
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, std::int64_t d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate
{
    std::int64_t year;
    int month; // 1..12
    int day;   // 1..31
};

constexpr CivilDate CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// 0 = Sunday .. 6 = Saturday for a day counted from 1970-01-01 (a Thursday).
constexpr int WeekdayFromDays(std::int64_t z)
{
    return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The calendar parts of a second count from 1970-01-01 00:00 (wDayOfWeek 0 = Sunday); wMilliseconds is left
// as it was.
inline void SetCalendarParts(std::int64_t seconds, SYSTEMTIME* pst)
{
    const std::int64_t day = FloorDiv(seconds, kSecondsPerDay);
    const std::int64_t sod = seconds - day * kSecondsPerDay;
    const CivilDate date = CivilFromDays(day);
    pst->wYear = static_cast<WORD>(date.year);
    pst->wMonth = static_cast<WORD>(date.month);
    pst->wDay = static_cast<WORD>(date.day);
    pst->wDayOfWeek = static_cast<WORD>(WeekdayFromDays(day));
    pst->wHour = static_cast<WORD>(sod / 3600);
    pst->wMinute = static_cast<WORD>(sod / 60 % 60);
    pst->wSecond = static_cast<WORD>(sod % 60);
}
} // namespace zp::time
