// A zone's rule in the POSIX TZ form, std offset [dst [offset] [,start[/time],end[/time]]], for example
// "CET-1CEST,M3.5.0,M10.5.0/3" or "<-03>3<-02>,M3.2.0,M11.1.0", mapped onto TIME_ZONE_INFORMATION.
//
// Mapping: Bias = the standard offset, StandardBias = 0, DaylightBias = daylight offset - standard offset,
// all in minutes (seconds of an offset are dropped; no zone in use has them). DaylightDate is the start rule
// and StandardDate the end rule; a zone without daylight name has wMonth 0 in both.
//   Mm.w.d   day-in-month form (wYear 0): wMonth m, wDay w (5 = last), wDayOfWeek d.
//   Jn, n    fixed days of the year (n 1..365 never counting 29 February; n 0..365 counting it). The
//   day-in-month
//            form cannot say these, so they become the absolute form (wYear = the year asked for); a caller
//            that needs the rules of a year asks for that year. No zone in use has them today.
// The time of a rule (default 02:00) may lie in -167..167 hours; it lands in wHour as a signed number with
// wMinute and wSecond 0..59 (-1:30 is wHour -2, wMinute 30). A daylight name with no rules takes the rules
// M3.2.0,M11.1.0, as the C library does.
// The model decides each instant by the rules of its own year, so a rule of daylight time all year
// ("EST5EDT,0/0,J365/25") reads as standard time for the UTC instants of a year that come before its 1
// January 00:00 local time; no zone in use has such a rule today.
#pragma once

#include "Time/TimeTypes.h"

#include <string>
#include <string_view>

class CPosixTimeZone
{
public:
    // true and *pZone set when text is a complete rule; false, *pZone unchanged and *pError (may be null)
    // saying what is wrong otherwise.
    static bool Parse(std::string_view text, CPosixTimeZone* pZone, std::string* pError);

    // The zone's rules for wYear (only Jn and n rules depend on the year).
    void GetTimeZoneInformation(WORD wYear, TIME_ZONE_INFORMATION* ptzi) const;

    bool HasDaylightTime() const { return m_bDaylight; }
    const std::string& GetText() const { return m_strText; }

private:
    struct Rule
    {
        enum Kind
        {
            MonthWeekDay, // Mm.w.d
            JulianNoLeap, // Jn
            ZeroBasedDay, // n
        };
        Kind kind = MonthWeekDay;
        int month = 0;
        int week = 0;
        int weekday = 0;
        int day = 0;
        LONG seconds = 7200; // time of day of the change, local time in force before it
    };

    static void RuleToSystemTime(const Rule& rule, WORD wYear, SYSTEMTIME* pst);

    std::string m_strText;
    std::string m_strStandardName;
    std::string m_strDaylightName;
    LONG m_lStandardOffset = 0; // seconds west of Greenwich
    LONG m_lDaylightOffset = 0;
    bool m_bDaylight = false;
    Rule m_start;
    Rule m_end;
};
