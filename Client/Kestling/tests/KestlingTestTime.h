// Instants for the viewer's tests: fixed ones given in UTC whatever the test's own time zone is, and the
// date-time values and texts of the viewer's labels (in the test's time zone, as the viewer shows them).
// Test code only.
#pragma once

#include "Common/ZPDateTime.h"

#include <ctime>
#include <string>

inline time_t KestlingUtc(int year, int month, int day, int hour, int minute, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

inline CZPDateTime KestlingAt(time_t t)
{
    CZPDateTime value;
    value.SetFromTimeT(&t);
    return value;
}

// The local time with seconds, as a fetched trace's label shows it.
inline std::string KestlingTime(long t)
{
    std::string text;
    const CZPDateTime dt = KestlingAt(t);
    (void)CZPDateTime::FormatTimeOf(text, &dt, FALSE, TRUE);
    return text;
}

// The local short date, as the fetch's dates and a window day's label show it.
inline std::string KestlingDate(long t)
{
    std::string text;
    const CZPDateTime dt = KestlingAt(t);
    (void)CZPDateTime::FormatDateOf(text, &dt, TRUE, TRUE);
    return text;
}
