// CZPDateTime as a UTC value: time_t both ways (64-bit, 1970 to 9999), UtcMakeTime's folding, query periods,
// spans and statuses, parts of invalid values, the clock, and formatting in UTC.
#include "Common/ZPDateTime.h"

#include "Time/LocaleFormat.h"
#include "Time/TimeZone.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <string>

namespace
{
using S = COleDateTime::DateTimeStatus;

CZPDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return CZPDateTime(COleDateTime(y, mo, d, h, mi, s), FALSE);
}

CZPDateTime WithStatus(COleDateTime::DateTimeStatus status)
{
    CZPDateTime value = Utc(2026, 5, 1, 12);
    value.m_dtValue.SetStatus(status);
    return value;
}

// Boundaries of time_t: the epoch, the end of 32-bit seconds and one past it (no wrap in 2038), the end of
// unsigned 32-bit device times, a century that is no leap year, the last date, and 1969 before the epoch.
TEST(ZPDateTime, TimeTBothWays)
{
    struct Case
    {
        const char* name;
        CZPDateTime value;
        time_t seconds;
    } cases[] = {
        {"epoch", Utc(1970, 1, 1), 0},
        {"2038-01-19 03:14:07", Utc(2038, 1, 19, 3, 14, 7), 2147483647},
        {"one second later", Utc(2038, 1, 19, 3, 14, 8), 2147483648LL},
        {"end of device times", Utc(2106, 2, 7, 6, 28, 15), 4294967295LL},
        {"2100-03-01", Utc(2100, 3, 1), 4107542400LL},
        {"last date", Utc(9999, 12, 31, 23, 59, 59), 253402300799LL},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value.GetTimeT(), c.seconds) << c.name;
        CZPDateTime back;
        back.SetFromTimeT(&c.seconds);
        EXPECT_EQ(back.m_dtValue.GetStatus(), COleDateTime::valid) << c.name;
        EXPECT_EQ(back.GetTimeT(), c.seconds) << c.name;
        EXPECT_FALSE(back < c.value || back > c.value) << c.name;
    }
}

// Values that have no time_t give -1, and times SetFromTimeT cannot hold mark the value invalid.
TEST(ZPDateTime, OutsideTimeT)
{
    struct Case
    {
        const char* name;
        CZPDateTime value;
    } cases[] = {
        {"last second of 1969", Utc(1969, 12, 31, 23, 59, 59)},
        {"early 1969", Utc(1969, 1, 1)},
        {"zero date", CZPDateTime()},
        {"invalid", WithStatus(COleDateTime::invalid)},
        {"null", WithStatus(COleDateTime::null)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.GetTimeT(), -1) << c.name;

    const time_t rejected[] = {-1, -86400, 253402300800LL /* year 10000 */};
    for (time_t t : rejected)
    {
        CZPDateTime value = Utc(2026, 1, 1);
        EXPECT_EQ(value.SetFromTimeT(&t).m_dtValue.GetStatus(), COleDateTime::invalid) << t;
    }
    CZPDateTime value;
    EXPECT_EQ(value.SetFromTimeT(nullptr).m_dtValue.GetStatus(), COleDateTime::invalid);
}

// UtcMakeTime folds months into years (truncating, a negative remainder borrowing a year), lets days run on,
// writes the normalised fields back, and refuses years outside 69..8099 before and after folding.
TEST(ZPDateTime, UtcMakeTimeFoldsAndNormalises)
{
    struct Case
    {
        const char* name;
        int year, mon, mday, hour;
        time_t expected;
        int normYear, normMon, normMday, normWday, normYday;
    } cases[] = {
        {"plain", 126, 2, 31, 12, 1774958400, 126, 2, 31, 2, 89},
        {"month 12 is next January", 125, 12, 1, 0, 1767225600, 126, 0, 1, 4, 0},
        {"month -1 is last December", 126, -1, 1, 0, 1764547200, 125, 11, 1, 1, 334},
        {"month -13", 127, -13, 1, 0, 1764547200, 125, 11, 1, 1, 334},
        {"day 0 is the last of the month before", 126, 2, 0, 0, 1772236800, 126, 1, 28, 6, 58},
        {"hour 24 is next day", 126, 0, 1, 24, 1767312000, 126, 0, 2, 5, 1},
        {"2038 past 32 bits", 138, 0, 19, 3, 2147482800, 138, 0, 19, 2, 18},
        {"year 68", 68, 11, 31, 0, -1, 0, 0, 0, 0, 0},
        {"year 8100", 8100, 0, 1, 0, -1, 0, 0, 0, 0, 0},
        {"folded below 69", 70, -25, 1, 0, -1, 0, 0, 0, 0, 0},
        {"1969 is before the epoch", 69, 6, 1, 0, -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::tm tm{};
        tm.tm_year = c.year;
        tm.tm_mon = c.mon;
        tm.tm_mday = c.mday;
        tm.tm_hour = c.hour;
        const std::tm before = tm;
        EXPECT_EQ(UtcMakeTime(&tm), c.expected) << c.name;
        if (c.expected == -1)
        {
            EXPECT_EQ(tm.tm_year, before.tm_year) << c.name;
            EXPECT_EQ(tm.tm_mon, before.tm_mon) << c.name;
            continue;
        }
        EXPECT_EQ(tm.tm_year, c.normYear) << c.name;
        EXPECT_EQ(tm.tm_mon, c.normMon) << c.name;
        EXPECT_EQ(tm.tm_mday, c.normMday) << c.name;
        EXPECT_EQ(tm.tm_wday, c.normWday) << c.name;
        EXPECT_EQ(tm.tm_yday, c.normYday) << c.name;
    }
    EXPECT_EQ(UtcMakeTime(nullptr), -1);
}

// Query periods: codes 0..4 subtract 1 h, 1 d, 7 d, 30 d, 180 d; 30 days before 31 March is 1 March; other
// codes give the zero date; the result is valid whatever the source's status.
TEST(ZPDateTime, PastTime)
{
    const CZPDateTime source = Utc(2026, 3, 31, 12);
    struct Case
    {
        const char* name;
        UINT code;
        CZPDateTime source;
        CZPDateTime expected;
    } cases[] = {
        {"1 hour", 0, source, Utc(2026, 3, 31, 11)},
        {"1 day", 1, source, Utc(2026, 3, 30, 12)},
        {"7 days", 2, source, Utc(2026, 3, 24, 12)},
        {"month end less 30 days", 3, source, Utc(2026, 3, 1, 12)},
        {"180 days", 4, source, Utc(2025, 10, 2, 12)},
        {"code 5", 5, source, CZPDateTime()},
        {"largest code", 0xFFFFFFFFu, source, CZPDateTime()},
        {"invalid source", 1, WithStatus(COleDateTime::invalid), Utc(2026, 4, 30, 12)},
        {"null source", 1, WithStatus(COleDateTime::null), Utc(2026, 4, 30, 12)},
    };
    for (const Case& c : cases)
    {
        CZPDateTime clock;
        const CZPDateTime past = clock.GetPastTime(c.code, &c.source);
        EXPECT_EQ(past.m_dtValue.GetStatus(), COleDateTime::valid) << c.name;
        EXPECT_EQ(past.GetTimeT(), c.expected.GetTimeT()) << c.name;
        EXPECT_NEAR(past.m_dtValue.m_dt, c.expected.m_dtValue.m_dt, 1e-9) << c.name;
    }
}

// Differences: null wins over invalid; both give a span of 0.
TEST(ZPDateTime, SpansOfInvalidAndNullValues)
{
    struct Case
    {
        const char* name;
        S left;
        S right;
        COleDateTimeSpan::DateTimeSpanStatus expected;
    } cases[] = {
        {"valid - valid", COleDateTime::valid, COleDateTime::valid, COleDateTimeSpan::valid},
        {"null - invalid", COleDateTime::null, COleDateTime::invalid, COleDateTimeSpan::null},
        {"invalid - null", COleDateTime::invalid, COleDateTime::null, COleDateTimeSpan::null},
        {"invalid - invalid", COleDateTime::invalid, COleDateTime::invalid, COleDateTimeSpan::invalid},
        {"valid - invalid", COleDateTime::valid, COleDateTime::invalid, COleDateTimeSpan::invalid},
    };
    for (const Case& c : cases)
    {
        CZPDateTime a = Utc(2026, 1, 2);
        CZPDateTime b = Utc(2026, 1, 1);
        a.m_dtValue.SetStatus(c.left);
        b.m_dtValue.SetStatus(c.right);
        const COleDateTimeSpan span = a - b;
        EXPECT_EQ(span.GetStatus(), c.expected) << c.name;
        EXPECT_EQ(span.GetTotalDays(), c.expected == COleDateTimeSpan::valid ? 1.0 : 0.0) << c.name;
    }
    const COleDateTimeSpan hour(0, 1, 0, 0);
    EXPECT_EQ((WithStatus(COleDateTime::null) + hour).m_dtValue.GetStatus(), COleDateTime::null);
    EXPECT_EQ((WithStatus(COleDateTime::invalid) - hour).m_dtValue.GetStatus(), COleDateTime::invalid);
    CZPDateTime moved = Utc(2026, 12, 31, 23, 30);
    moved += hour;
    EXPECT_EQ(moved.GetYear(), 2027);
    EXPECT_EQ(moved.GetHour(), 0);
    EXPECT_EQ(moved.GetMinute(), 30);
    EXPECT_EQ((moved - hour).GetYear(), 2026);
}

// Comparisons follow time order only; statuses are not consulted.
TEST(ZPDateTime, Comparisons)
{
    const CZPDateTime early = Utc(2026, 1, 1);
    CZPDateTime late = Utc(2026, 1, 1, 0, 0, 1);
    EXPECT_TRUE(early < late);
    EXPECT_TRUE(late > early);
    EXPECT_TRUE(late >= early);
    EXPECT_TRUE(early >= early);
    EXPECT_FALSE(early > early);
    late.m_dtValue.SetStatus(COleDateTime::invalid);
    EXPECT_TRUE(early < late);
}

// Parts: 1 = Sunday in GetDayOfWeek and in the SYSTEMTIME this class fills; invalid values give -1
// everywhere.
TEST(ZPDateTime, PartsOfValidAndInvalidValues)
{
    const CZPDateTime sunday = Utc(2026, 12, 20, 10, 11, 12);
    SYSTEMTIME st{};
    EXPECT_EQ(sunday.GetUtcSystemTime(&st), 2026);
    EXPECT_EQ(st.wDayOfWeek, 1);
    EXPECT_EQ(st.wMilliseconds, 0);
    EXPECT_EQ(sunday.GetDayOfWeek(), 1);
    EXPECT_EQ(sunday.GetSecond(), 12);

    for (S status : {COleDateTime::invalid, COleDateTime::null})
    {
        const CZPDateTime bad = WithStatus(status);
        EXPECT_EQ(bad.GetYear(), -1);
        EXPECT_EQ(bad.GetMonth(), -1);
        EXPECT_EQ(bad.GetDay(), -1);
        EXPECT_EQ(bad.GetHour(), -1);
        EXPECT_EQ(bad.GetMinute(), -1);
        EXPECT_EQ(bad.GetSecond(), -1);
        EXPECT_EQ(bad.GetDayOfWeek(), -1);
        SYSTEMTIME parts{};
        EXPECT_EQ(bad.GetUtcSystemTime(&parts), -1);
        EXPECT_EQ(bad.GetLocalSystemTime(&parts), -1);
        for (WORD field : {parts.wYear, parts.wMonth, parts.wDayOfWeek, parts.wDay, parts.wHour,
                           parts.wMinute, parts.wSecond, parts.wMilliseconds})
            EXPECT_EQ(field, 0xFFFF);
    }
    CZPDateTime set;
    set.SetOleDate(45000.5);
    EXPECT_EQ(set.m_dtValue.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(set.GetHour(), 12);
}

// SetDateAndTime joins the date of one value with the time of another, seconds dropped on request; an invalid
// part makes the result invalid.
TEST(ZPDateTime, SetDateAndTime)
{
    const COleDateTime date(2026, 7, 4, 1, 2, 3);
    const COleDateTime time(1999, 1, 1, 13, 14, 15);
    CZPDateTime value;
    EXPECT_EQ(value.SetDateAndTime(date, time, FALSE, FALSE), COleDateTime::valid);
    EXPECT_EQ(value.GetTimeT(), Utc(2026, 7, 4, 13, 14, 15).GetTimeT());
    EXPECT_EQ(value.SetDateAndTime(date, time, FALSE, TRUE), COleDateTime::valid);
    EXPECT_EQ(value.GetSecond(), 0);
    COleDateTime bad = time;
    bad.SetStatus(COleDateTime::invalid);
    EXPECT_EQ(value.SetDateAndTime(date, bad, FALSE, FALSE), COleDateTime::invalid);
}

// The clock: the PC's UTC time in whole seconds; the base Now stores it in the object as well.
TEST(ZPDateTime, ClockReadsUtc)
{
    const time_t before = std::time(nullptr);
    const time_t now = CZPDateTime::GetCurrentTimeT();
    CZPDateTime value = Utc(2000, 1, 1);
    const CZPDateTime copy = value.Now();
    const time_t after = std::time(nullptr);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_GE(value.GetTimeT(), before);
    EXPECT_LE(value.GetTimeT(), after);
    EXPECT_EQ(copy.GetTimeT(), value.GetTimeT());
    EXPECT_EQ(CZPDateTime::GetCurrentTime().m_dtValue.GetStatus(), COleDateTime::valid);
}

// Formatting in UTC with the pinned locale and with formats put in place; a value with no date fails with the
// platform's error and leaves the text alone; a null source is now.
TEST(ZPDateTime, FormatsInUtc)
{
    CScopedTimeZoneRule zone("EST5EDT,M3.2.0,M11.1.0"); // must not matter for UTC texts
    const CZPDateTime value = Utc(2038, 1, 19, 3, 14, 7);
    struct Case
    {
        const char* name;
        bool date;
        BOOL flag;
        const char* expected;
    } cases[] = {
        {"short date", true, TRUE, "01/19/38"},
        {"long date", true, FALSE, "Tuesday January 19 2038"},
        {"time with seconds", false, TRUE, "03:14:07"},
        {"time without seconds", false, FALSE, "03:14"},
    };
    for (const Case& c : cases)
    {
        std::string text;
        CZPDateTime formatter;
        const DWORD result = c.date ? formatter.FormatDate(text, &value, c.flag, FALSE)
                                    : formatter.FormatTime(text, &value, c.flag, FALSE);
        EXPECT_EQ(result, 0u) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        std::string viaStatic;
        EXPECT_EQ(c.date ? CZPDateTime::FormatDateOf(viaStatic, &value, c.flag, FALSE)
                         : CZPDateTime::FormatTimeOf(viaStatic, &value, c.flag, FALSE),
                  0u)
            << c.name;
        EXPECT_EQ(viaStatic, c.expected) << c.name;
    }

    std::string text = "unchanged";
    CZPDateTime formatter;
    const CZPDateTime invalid = WithStatus(COleDateTime::invalid);
    EXPECT_EQ(formatter.FormatDate(text, &invalid, TRUE, TRUE), zp::time::kErrorInvalidParameter);
    EXPECT_EQ(formatter.FormatTime(text, &invalid, TRUE, FALSE), zp::time::kErrorInvalidParameter);
    EXPECT_EQ(text, "unchanged");

    CScopedLocaleTimeFormats formats({"%Y-%m-%d", "%Y-%m-%d", "%H:%M:%S", "%H:%M"});
    const CZPDateTime before = CZPDateTime::GetCurrentTime();
    std::string today;
    EXPECT_EQ(CZPDateTime::FormatDateOf(today, nullptr, TRUE, FALSE), 0u);
    const CZPDateTime after = CZPDateTime::GetCurrentTime();
    std::string first;
    std::string last;
    EXPECT_EQ(CZPDateTime::FormatDateOf(first, &before, TRUE, FALSE), 0u);
    EXPECT_EQ(CZPDateTime::FormatDateOf(last, &after, TRUE, FALSE), 0u);
    EXPECT_TRUE(today == first || today == last) << today;
}
} // namespace
