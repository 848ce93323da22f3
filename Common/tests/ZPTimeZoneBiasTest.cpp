// Local time by the zone's rules: transition dates of day-in-month rules (wDay 5 in months with four and five
// Sundays, times outside 0..23), the bias at and around the exact instants of both changes in northern and
// southern zones, the gap and the fold of local times, and local texts. Every zone is the test's own rule.
#include "Common/ZPDateTime.h"

#include "Time/TimeZone.h"

#include "Platform/Time/tests/SystemTimeParts.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using zp::testing::Parts;

namespace
{
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kEasternUs = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kEasternAustralia = "AEST-10AEDT,M10.1.0,M4.1.0/3";

SYSTEMTIME Rule(int month, int week, int weekday, int hour, int year = 0)
{
    SYSTEMTIME st = Parts(year, month, week, 0);
    st.wDayOfWeek = static_cast<WORD>(weekday);
    st.wHour = static_cast<WORD>(static_cast<SHORT>(hour));
    return st;
}

// Day-in-month rules: the weekday of the 1st equal to, after and before the rule's; wDay 5 in months with
// four and five Sundays (February of a common and of a leap year too); times of 24, 26, 50 and -1 hours; the
// absolute form in and out of its year; rules that name no date.
TEST(ZPTransitionDate, DatesOfRules)
{
    struct Case
    {
        const char* name;
        int year;
        SYSTEMTIME rule;
        bool valid;
        SYSTEMTIME expected;
    } cases[] = {
        {"last Sunday, March with four", 2023, Rule(3, 5, 0, 2), true, Parts(2023, 3, 26, 2)},
        {"last Sunday, March with five", 2026, Rule(3, 5, 0, 2), true, Parts(2026, 3, 29, 2)},
        {"last Sunday, February with four", 2026, Rule(2, 5, 0, 2), true, Parts(2026, 2, 22, 2)},
        {"last Sunday, leap February with five", 2032, Rule(2, 5, 0, 2), true, Parts(2032, 2, 29, 2)},
        {"fourth Sunday, March with five", 2026, Rule(3, 4, 0, 2), true, Parts(2026, 3, 22, 2)},
        {"first Sunday, month starts on Sunday", 2026, Rule(3, 1, 0, 2), true, Parts(2026, 3, 1, 2)},
        {"first Sunday, month starts on Thursday", 2026, Rule(10, 1, 0, 2), true, Parts(2026, 10, 4, 2)},
        {"first Saturday, month starts on Tuesday", 2026, Rule(9, 1, 6, 0), true, Parts(2026, 9, 5, 0)},
        {"24:00 of the first Saturday", 2026, Rule(9, 1, 6, 24), true, Parts(2026, 9, 6, 0)},
        {"26:00 of the fourth Thursday", 2026, Rule(3, 4, 4, 26), true, Parts(2026, 3, 27, 2)},
        {"50:00 of the fourth Thursday", 2026, Rule(10, 4, 4, 50), true, Parts(2026, 10, 24, 2)},
        {"-1:00 of the last Sunday", 2026, Rule(3, 5, 0, -1), true, Parts(2026, 3, 28, 23)},
        {"absolute, its year", 2026, Parts(2026, 5, 17, 3), true, Parts(2026, 5, 17, 3)},
        {"absolute, another year", 2027, Parts(2026, 5, 17, 3), false, {}},
        {"month 0: no daylight saving", 2026, Rule(0, 5, 0, 2), false, {}},
        {"month 13", 2026, Rule(13, 1, 0, 2), false, {}},
        {"week 0", 2026, Rule(3, 0, 0, 2), false, {}},
        {"week 6", 2026, Rule(3, 6, 0, 2), false, {}},
        {"weekday 7", 2026, Rule(3, 1, 7, 2), false, {}},
        {"absolute 30 February", 2026, Parts(2026, 2, 30, 3), false, {}},
        {"minute 60", 2026, Parts(0, 3, 1, 2, 60), false, {}},
    };
    for (const Case& c : cases)
    {
        const COleDateTime at = CZPDateTime::GetTransitionDate(c.year, c.rule);
        if (!c.valid)
        {
            EXPECT_EQ(at.GetStatus(), COleDateTime::invalid) << c.name;
            continue;
        }
        ASSERT_EQ(at.GetStatus(), COleDateTime::valid) << c.name;
        const COleDateTime expected(c.expected);
        EXPECT_EQ(at.GetYear(), expected.GetYear()) << c.name;
        EXPECT_EQ(at.GetMonth(), expected.GetMonth()) << c.name;
        EXPECT_EQ(at.GetDay(), expected.GetDay()) << c.name;
        EXPECT_EQ(at.GetHour(), expected.GetHour()) << c.name;
        EXPECT_EQ(at.GetMinute(), expected.GetMinute()) << c.name;
    }
}

struct BiasCase
{
    const char* name;
    const char* zone;
    SYSTEMTIME instant;
    BOOL local;
    long bias;
};

void ExpectBiases(const BiasCase* begin, const BiasCase* end)
{
    for (const BiasCase* c = begin; c != end; ++c)
    {
        CScopedTimeZoneRule zone(c->zone);
        ASSERT_TRUE(zone.IsSet()) << c->zone;
        EXPECT_EQ(CZPDateTime::GetTimeZoneBias(c->instant, c->local), c->bias) << c->name;
    }
}

// UTC instants at, a second before and a minute before each change, for zones of both hemispheres, one that
// changes at 26:00 and -1:00, one whose "daylight" time is winter, one without changes, and Jn rules.
TEST(ZPTimeZoneBias, UtcInstantsAroundBothChanges)
{
    const BiasCase cases[] = {
        {"CET winter", kCentralEurope, Parts(2026, 1, 15, 12), FALSE, -60},
        {"CET summer", kCentralEurope, Parts(2026, 7, 15, 12), FALSE, -120},
        {"CET minute before start", kCentralEurope, Parts(2026, 3, 29, 0, 59), FALSE, -60},
        {"CET second before start", kCentralEurope, Parts(2026, 3, 29, 0, 59, 59), FALSE, -60},
        {"CET exact start", kCentralEurope, Parts(2026, 3, 29, 1), FALSE, -120},
        {"CET second before end", kCentralEurope, Parts(2026, 10, 25, 0, 59, 59), FALSE, -120},
        {"CET exact end", kCentralEurope, Parts(2026, 10, 25, 1), FALSE, -60},
        {"US minute before start", kEasternUs, Parts(2026, 3, 8, 6, 59), FALSE, 300},
        {"US exact start", kEasternUs, Parts(2026, 3, 8, 7), FALSE, 240},
        {"US second before end", kEasternUs, Parts(2026, 11, 1, 5, 59, 59), FALSE, 240},
        {"US exact end", kEasternUs, Parts(2026, 11, 1, 6), FALSE, 300},
        {"south January", kEasternAustralia, Parts(2026, 1, 15, 12), FALSE, -660},
        {"south July", kEasternAustralia, Parts(2026, 7, 15, 12), FALSE, -600},
        {"south second before end", kEasternAustralia, Parts(2026, 4, 4, 15, 59, 59), FALSE, -660},
        {"south exact end", kEasternAustralia, Parts(2026, 4, 4, 16), FALSE, -600},
        {"south second before start", kEasternAustralia, Parts(2026, 10, 3, 15, 59, 59), FALSE, -600},
        {"south exact start", kEasternAustralia, Parts(2026, 10, 3, 16), FALSE, -660},
        {"south New Year's Eve", kEasternAustralia, Parts(2026, 12, 31, 23), FALSE, -660},
        {"26:00 second before", "IST-2IDT,M3.4.4/26,M10.5.0", Parts(2026, 3, 26, 23, 59, 59), FALSE, -120},
        {"26:00 exact", "IST-2IDT,M3.4.4/26,M10.5.0", Parts(2026, 3, 27, 0), FALSE, -180},
        {"-1:00 second before", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Parts(2026, 3, 29, 0, 59, 59), FALSE, 120},
        {"-1:00 exact", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Parts(2026, 3, 29, 1), FALSE, 60},
        {"0:00 exact end", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Parts(2026, 10, 25, 1), FALSE, 120},
        {"winter daylight, January", "IST-1GMT0,M10.5.0,M3.5.0/1", Parts(2026, 1, 15, 12), FALSE, 0},
        {"winter daylight, July", "IST-1GMT0,M10.5.0,M3.5.0/1", Parts(2026, 7, 15, 12), FALSE, -60},
        {"no changes, January", "JST-9", Parts(2026, 1, 15), FALSE, -540},
        {"no changes, July", "JST-9", Parts(2026, 7, 15), FALSE, -540},
        {"J60 second before", "XXX3YYY,J60,J300", Parts(2024, 3, 1, 4, 59, 59), FALSE, 180},
        {"J60 exact, leap year", "XXX3YYY,J60,J300", Parts(2024, 3, 1, 5), FALSE, 120},
        {"J300 exact, leap year", "XXX3YYY,J60,J300", Parts(2024, 10, 27, 4), FALSE, 180},
        {"J60 exact, common year", "XXX3YYY,J60,J300", Parts(2023, 3, 1, 5), FALSE, 120},
    };
    ExpectBiases(std::begin(cases), std::end(cases));
}

// Local instants: the gap (02:00..02:59:59 at the start) and the fold (02:00..02:59:59 twice at the end) both
// read as daylight time; the rule's wall-clock time of the end and later is standard time.
TEST(ZPTimeZoneBias, LocalInstantsGapAndFold)
{
    const BiasCase cases[] = {
        {"before the gap", kCentralEurope, Parts(2026, 3, 29, 1, 59, 59), TRUE, -60},
        {"gap start", kCentralEurope, Parts(2026, 3, 29, 2), TRUE, -120},
        {"inside the gap", kCentralEurope, Parts(2026, 3, 29, 2, 30), TRUE, -120},
        {"after the gap", kCentralEurope, Parts(2026, 3, 29, 3), TRUE, -120},
        {"before the fold", kCentralEurope, Parts(2026, 10, 25, 1, 59, 59), TRUE, -120},
        {"inside the fold", kCentralEurope, Parts(2026, 10, 25, 2, 30), TRUE, -120},
        {"fold's last second", kCentralEurope, Parts(2026, 10, 25, 2, 59, 59), TRUE, -120},
        {"end wall-clock time", kCentralEurope, Parts(2026, 10, 25, 3), TRUE, -60},
        {"south before the gap", kEasternAustralia, Parts(2026, 10, 4, 1, 59, 59), TRUE, -600},
        {"south inside the gap", kEasternAustralia, Parts(2026, 10, 4, 2, 30), TRUE, -660},
        {"south inside the fold", kEasternAustralia, Parts(2026, 4, 5, 2, 30), TRUE, -660},
        {"south end wall-clock time", kEasternAustralia, Parts(2026, 4, 5, 3), TRUE, -600},
    };
    ExpectBiases(std::begin(cases), std::end(cases));
}

CZPDateTime Local(int y, int mo, int d, int h, int mi)
{
    return CZPDateTime(COleDateTime(y, mo, d, h, mi, 0), TRUE);
}
CZPDateTime UtcMinute(int y, int mo, int d, int h, int mi)
{
    return CZPDateTime(COleDateTime(y, mo, d, h, mi, 0), FALSE);
}

// Local times to UTC and back: ordinary times come back unchanged; a gap time moves back by the hour of the
// gap; a fold time is its first instant, and the second instant shows the same wall-clock time.
TEST(ZPDateTimeLocal, RoundTripsThroughUtc)
{
    CScopedTimeZoneRule zone(kCentralEurope);
    struct Case
    {
        const char* name;
        CZPDateTime local;
        CZPDateTime utc;
        int shownHour;
        int shownMinute;
    } cases[] = {
        {"winter", Local(2026, 1, 15, 12, 0), UtcMinute(2026, 1, 15, 11, 0), 12, 0},
        {"summer", Local(2026, 7, 15, 12, 0), UtcMinute(2026, 7, 15, 10, 0), 12, 0},
        {"gap", Local(2026, 3, 29, 2, 30), UtcMinute(2026, 3, 29, 0, 30), 1, 30},
        {"fold", Local(2026, 10, 25, 2, 30), UtcMinute(2026, 10, 25, 0, 30), 2, 30},
        {"end wall-clock time", Local(2026, 10, 25, 3, 0), UtcMinute(2026, 10, 25, 2, 0), 3, 0},
        {"second instant of the fold", UtcMinute(2026, 10, 25, 1, 30), UtcMinute(2026, 10, 25, 1, 30), 2, 30},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.local.GetTimeT(), c.utc.GetTimeT()) << c.name;
        SYSTEMTIME shown{};
        EXPECT_EQ(c.local.GetLocalSystemTime(&shown), c.local.GetYear()) << c.name;
        EXPECT_EQ(shown.wHour, c.shownHour) << c.name;
        EXPECT_EQ(shown.wMinute, c.shownMinute) << c.name;
        COleDateTime localDt;
        c.local.GetLocalOleDateTime(&localDt);
        EXPECT_EQ(localDt.GetHour(), c.shownHour) << c.name;
    }
    CZPDateTime joined;
    EXPECT_EQ(joined.SetDateAndTime(COleDateTime(2026, 7, 15, 0, 0, 0), COleDateTime(2000, 1, 1, 12, 0, 45),
                                    TRUE, TRUE),
              COleDateTime::valid);
    EXPECT_EQ(joined.GetTimeT(), UtcMinute(2026, 7, 15, 10, 0).GetTimeT());
    CZPDateTime fromParts(SYSTEMTIME(Parts(2026, 7, 15, 12)), TRUE);
    EXPECT_EQ(fromParts.GetHour(), 10);
}

// Local texts: the local date may be another day (and year) than the UTC one.
TEST(ZPDateTimeLocal, LocalTexts)
{
    struct Case
    {
        const char* name;
        const char* zone;
        CZPDateTime value;
        const char* date;
        const char* time;
    } cases[] = {
        {"CET after midnight", kCentralEurope, UtcMinute(2026, 7, 1, 23, 30), "07/02/26", "01:30"},
        {"south New Year", kEasternAustralia, UtcMinute(2026, 12, 31, 14, 0), "01/01/27", "01:00"},
        {"US evening before", kEasternUs, UtcMinute(2026, 1, 1, 2, 0), "12/31/25", "21:00"},
    };
    for (const Case& c : cases)
    {
        CScopedTimeZoneRule zone(c.zone);
        std::string date;
        std::string time;
        EXPECT_EQ(CZPDateTime::FormatDateOf(date, &c.value, TRUE, TRUE), 0u) << c.name;
        EXPECT_EQ(CZPDateTime::FormatTimeOf(time, &c.value, FALSE, TRUE), 0u) << c.name;
        EXPECT_EQ(date, c.date) << c.name;
        EXPECT_EQ(time, c.time) << c.name;
    }
}

// Values that are not valid are left alone by LocalToUtc.
TEST(ZPDateTimeLocal, LocalToUtcLeavesInvalidValues)
{
    CScopedTimeZoneRule zone(kCentralEurope);
    CZPDateTime value = UtcMinute(2026, 7, 15, 12, 0);
    value.m_dtValue.SetStatus(COleDateTime::null);
    const DATE before = value.m_dtValue.m_dt;
    value.LocalToUtc();
    EXPECT_EQ(value.m_dtValue.GetStatus(), COleDateTime::null);
    EXPECT_EQ(value.m_dtValue.m_dt, before);
}
} // namespace
