// OLE dates: calendar parts both ways, rounding to the second, the negative-date encoding, status rules.
#include "Time/OleDateTime.h"
#include "Time/VariantTime.h"

#include "SystemTimeParts.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace
{
using zp::testing::Parts;

// Boundaries: the epoch, dates on both sides of it (negative encoding), the first and last dates of the
// range, a leap day, the 32-bit time_t end and a date past 2100.
TEST(VariantTime, KnownDatesBothWays)
{
    struct Case
    {
        const char* name;
        SYSTEMTIME st;
        DATE date;
        int weekday; // 0 = Sunday
    } cases[] = {
        {"epoch", Parts(1899, 12, 30), 0.0, 6},
        {"day before epoch 06:00", Parts(1899, 12, 29, 6), -1.25, 5},
        {"day before epoch 18:00", Parts(1899, 12, 29, 18), -1.75, 5},
        {"1900-01-01", Parts(1900, 1, 1), 2.0, 1},
        {"unix epoch", Parts(1970, 1, 1), 25569.0, 4},
        {"leap day noon", Parts(2000, 2, 29, 12), 36585.5, 2},
        {"2038 end of 32 bits", Parts(2038, 1, 19, 3, 14, 7), 50424.0 + (3 * 3600 + 14 * 60 + 7) / 86400.0,
         2},
        {"2100-03-01", Parts(2100, 3, 1), 73110.0, 1},
        {"first date", Parts(100, 1, 1), -657434.0, 5},
        {"last date", Parts(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0, 5},
    };
    for (const Case& c : cases)
    {
        DATE date = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &date)) << c.name;
        EXPECT_NEAR(date, c.date, 1e-9) << c.name;
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back)) << c.name;
        EXPECT_EQ(back.wYear, c.st.wYear) << c.name;
        EXPECT_EQ(back.wMonth, c.st.wMonth) << c.name;
        EXPECT_EQ(back.wDay, c.st.wDay) << c.name;
        EXPECT_EQ(back.wHour, c.st.wHour) << c.name;
        EXPECT_EQ(back.wMinute, c.st.wMinute) << c.name;
        EXPECT_EQ(back.wSecond, c.st.wSecond) << c.name;
        EXPECT_EQ(back.wDayOfWeek, c.weekday) << c.name;
    }
}

// Parts that name no date are refused and leave the output alone.
TEST(VariantTime, RefusesPartsThatNameNoDate)
{
    struct Case
    {
        const char* name;
        SYSTEMTIME st;
    } cases[] = {
        {"month 0", Parts(2026, 0, 1)},
        {"month 13", Parts(2026, 13, 1)},
        {"29 Feb common year", Parts(2026, 2, 29)},
        {"29 Feb 2100", Parts(2100, 2, 29)},
        {"day 0", Parts(2026, 1, 0)},
        {"hour 24", Parts(2026, 1, 1, 24)},
        {"minute 60", Parts(2026, 1, 1, 0, 60)},
        {"second 60", Parts(2026, 1, 1, 0, 0, 60)},
        {"year 99", Parts(99, 12, 31)},
        {"year 10000", Parts(10000, 1, 1)},
        {"all 0xFFFF", Parts(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF)},
    };
    for (const Case& c : cases)
    {
        DATE date = 123.0;
        EXPECT_FALSE(SystemTimeToVariantTime(&c.st, &date)) << c.name;
        EXPECT_EQ(date, 123.0) << c.name;
        EXPECT_EQ(COleDateTime(c.st).GetStatus(), COleDateTime::invalid) << c.name;
    }
    SYSTEMTIME st{};
    EXPECT_FALSE(VariantTimeToSystemTime(std::numeric_limits<double>::quiet_NaN(), &st));
    EXPECT_FALSE(VariantTimeToSystemTime(OLE_DATE_MAX + 1.0, &st));
    EXPECT_FALSE(VariantTimeToSystemTime(OLE_DATE_MIN - 1.0, &st));
}

// Parts are read to the nearest second, carrying into the next day; a value a hair below a whole second (as
// sums of day fractions give) still reads as that second.
TEST(OleDateTime, PartsRoundToTheNearestSecond)
{
    const double second = 1.0 / 86400.0;
    const COleDateTime almost(COleDateTime(2038, 1, 19, 3, 14, 7).m_dt - 1e-10);
    EXPECT_EQ(almost.GetSecond(), 7);
    EXPECT_EQ(COleDateTime(COleDateTime(2026, 1, 1, 0, 0, 7).m_dt + 0.4 * second).GetSecond(), 7);
    const COleDateTime carry(COleDateTime(2026, 12, 31, 23, 59, 59).m_dt + 0.6 * second);
    EXPECT_EQ(carry.GetYear(), 2027);
    EXPECT_EQ(carry.GetMonth(), 1);
    EXPECT_EQ(carry.GetDay(), 1);
    EXPECT_EQ(carry.GetHour(), 0);
}

// Getters give -1 for invalid and null values; day of week counts 1 = Sunday.
TEST(OleDateTime, GettersAndStatus)
{
    const COleDateTime sunday(2026, 12, 20, 10, 11, 12);
    EXPECT_EQ(sunday.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(sunday.GetDayOfWeek(), 1);
    EXPECT_EQ(COleDateTime(2026, 12, 19, 0, 0, 0).GetDayOfWeek(), 7);
    COleDateTime bad = sunday;
    bad.SetStatus(COleDateTime::invalid);
    COleDateTime none = sunday;
    none.SetStatus(COleDateTime::null);
    for (const COleDateTime& dt : {bad, none})
    {
        EXPECT_EQ(dt.GetYear(), -1);
        EXPECT_EQ(dt.GetMonth(), -1);
        EXPECT_EQ(dt.GetDay(), -1);
        EXPECT_EQ(dt.GetHour(), -1);
        EXPECT_EQ(dt.GetMinute(), -1);
        EXPECT_EQ(dt.GetSecond(), -1);
        EXPECT_EQ(dt.GetDayOfWeek(), -1);
    }
    COleDateTime set;
    EXPECT_EQ(set.SetDateTime(2026, 2, 30, 0, 0, 0), 1);
    EXPECT_EQ(set.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(set.SetDateTime(2026, 2, 28, 0, 0, 0), 0);
    EXPECT_EQ(set.GetStatus(), COleDateTime::valid);
}

// Arithmetic and order run on the continuous time line, also across the negative-date encoding.
TEST(OleDateTime, ArithmeticAcrossTheEpoch)
{
    const COleDateTime morning(0.25); // 1899-12-30 06:00
    const COleDateTime earlier = morning - COleDateTimeSpan(0.5);
    EXPECT_NEAR(earlier.m_dt, -1.75, 1e-12); // 1899-12-29 18:00
    EXPECT_EQ(earlier.GetDay(), 29);
    EXPECT_EQ(earlier.GetHour(), 18);
    EXPECT_NEAR((morning - earlier).GetTotalHours(), 12.0, 1e-9);
    EXPECT_TRUE(COleDateTime(-1.75) > COleDateTime(-1.25)); // 18:00 after 06:00 of the same day
    EXPECT_TRUE(COleDateTime(-1.25) < COleDateTime(0.0));
    EXPECT_EQ((COleDateTime(2026, 3, 1, 0, 0, 0) + COleDateTimeSpan(1, 2, 3, 4)).GetSecond(), 4);
    EXPECT_EQ((COleDateTime(9999, 12, 31, 0, 0, 0) + COleDateTimeSpan(1.0)).GetStatus(),
              COleDateTime::invalid);
}

// Status rules: null before invalid, for moving by a span and for the difference of two dates.
TEST(OleDateTime, StatusOfResults)
{
    using S = COleDateTime::DateTimeStatus;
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
        {"null - valid", COleDateTime::null, COleDateTime::valid, COleDateTimeSpan::null},
    };
    for (const Case& c : cases)
    {
        COleDateTime a(40000.5);
        COleDateTime b(40000.0);
        a.SetStatus(c.left);
        b.SetStatus(c.right);
        const COleDateTimeSpan span = a - b;
        EXPECT_EQ(span.GetStatus(), c.expected) << c.name;
        EXPECT_EQ(span.GetTotalDays(), c.expected == COleDateTimeSpan::valid ? 0.5 : 0.0) << c.name;
        const COleDateTime moved = a + COleDateTimeSpan(1.0);
        EXPECT_EQ(moved.GetStatus(), c.left) << c.name;
    }
}
} // namespace
