// POSIX TZ rules onto TIME_ZONE_INFORMATION: zones in use (both hemispheres, half hours, negative daylight
// saving, times outside 0..23, Jn and n rules) and the texts that are refused.
// A find of fuzz/FuzzPosixTimeZone.cpp becomes a row here (the rule text with what it must map to, or that
// it is refused) and its input a file of fuzz/corpus/posix-tz, which CTest replays.
#include "Time/PosixTimeZone.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct RuleDate
{
    int year, month, day, dayOfWeek, hour, minute; // hour as a signed number
};

void ExpectRule(const SYSTEMTIME& st, const RuleDate& want, const std::string& name)
{
    EXPECT_EQ(st.wYear, want.year) << name;
    EXPECT_EQ(st.wMonth, want.month) << name;
    EXPECT_EQ(st.wDay, want.day) << name;
    EXPECT_EQ(st.wDayOfWeek, want.dayOfWeek) << name;
    EXPECT_EQ(static_cast<SHORT>(st.wHour), want.hour) << name;
    EXPECT_EQ(st.wMinute, want.minute) << name;
    EXPECT_EQ(st.wSecond, 0) << name;
}

// Each row: the rule, the year asked for, and the model's fields.
TEST(PosixTimeZone, MapsRulesOntoTheModel)
{
    struct Case
    {
        const char* rule;
        WORD year;
        LONG bias;
        LONG daylightBias;
        const char* standardName;
        RuleDate daylight; // DaylightDate: start of daylight time
        RuleDate standard; // StandardDate: start of standard time
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2026, -60, -60, "CET", {0, 3, 5, 0, 2, 0}, {0, 10, 5, 0, 3, 0}},
        {"EST5EDT,M3.2.0,M11.1.0", 2026, 300, -60, "EST", {0, 3, 2, 0, 2, 0}, {0, 11, 1, 0, 2, 0}},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 2026, -600, -60, "AEST", {0, 10, 1, 0, 2, 0}, {0, 4, 1, 0, 3, 0}},
        {"<-03>3<-02>,M3.2.0,M11.1.0", 2026, 180, -60, "-03", {0, 3, 2, 0, 2, 0}, {0, 11, 1, 0, 2, 0}},
        {"NST3:30NDT,M3.2.0,M11.1.0", 2026, 210, -60, "NST", {0, 3, 2, 0, 2, 0}, {0, 11, 1, 0, 2, 0}},
        // Daylight saving in winter, an hour behind standard time.
        {"IST-1GMT0,M10.5.0,M3.5.0/1", 2026, -60, 60, "IST", {0, 10, 5, 0, 2, 0}, {0, 3, 5, 0, 1, 0}},
        // Half an hour of daylight saving.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
         2026,
         -630,
         -30,
         "+1030",
         {0, 10, 1, 0, 2, 0},
         {0, 4, 1, 0, 2, 0}},
        // Times outside 0..23 stay as signed hours.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2026, 120, -60, "-02", {0, 3, 5, 0, -1, 0}, {0, 10, 5, 0, 0, 0}},
        {"IST-2IDT,M3.4.4/26,M10.5.0", 2026, -120, -60, "IST", {0, 3, 4, 4, 26, 0}, {0, 10, 5, 0, 2, 0}},
        {"EET-2EEST,M3.4.4/50,M10.4.4/50", 2026, -120, -60, "EET", {0, 3, 4, 4, 50, 0}, {0, 10, 4, 4, 50, 0}},
        {"XXX3YYY,M3.2.0/-1:30,M11.1.0", 2026, 180, -60, "XXX", {0, 3, 2, 0, -2, 30}, {0, 11, 1, 0, 2, 0}},
        // The extremes: -167:03 is hour -168 and minute 57.
        {"XXX3YYY,M3.2.0/-167:03,M11.1.0/167:59",
         2026,
         180,
         -60,
         "XXX",
         {0, 3, 2, 0, -168, 57},
         {0, 11, 1, 0, 167, 59}},
        // No daylight saving; a daylight name alone takes M3.2.0,M11.1.0.
        {"JST-9", 2026, -540, 0, "JST", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"EST5EDT", 2026, 300, -60, "EST", {0, 3, 2, 0, 2, 0}, {0, 11, 1, 0, 2, 0}},
        {"XXX3YYY2", 2026, 180, -60, "XXX", {0, 3, 2, 0, 2, 0}, {0, 11, 1, 0, 2, 0}},
        // Jn never counts 29 February, n does; both become that year's absolute date.
        {"XXX3YYY,J60/1:30,300", 2024, 180, -60, "XXX", {2024, 3, 1, 5, 1, 30}, {2024, 10, 27, 0, 2, 0}},
        {"XXX3YYY,J60/1:30,300", 2023, 180, -60, "XXX", {2023, 3, 1, 3, 1, 30}, {2023, 10, 28, 6, 2, 0}},
        // Daylight time all year; day 365 of a common year is carried as 24 more hours on 31 December.
        {"EST5EDT,0/0,J365/25", 2023, 300, -60, "EST", {2023, 1, 1, 0, 0, 0}, {2023, 12, 31, 0, 25, 0}},
        {"XXX3YYY,365,M11.1.0", 2023, 180, -60, "XXX", {2023, 12, 31, 0, 26, 0}, {0, 11, 1, 0, 2, 0}},
    };
    for (const Case& c : cases)
    {
        CPosixTimeZone zone;
        std::string error;
        ASSERT_TRUE(CPosixTimeZone::Parse(c.rule, &zone, &error)) << c.rule << ": " << error;
        TIME_ZONE_INFORMATION tzi{};
        zone.GetTimeZoneInformation(c.year, &tzi);
        EXPECT_EQ(tzi.Bias, c.bias) << c.rule;
        EXPECT_EQ(tzi.StandardBias, 0) << c.rule;
        EXPECT_EQ(tzi.DaylightBias, c.daylightBias) << c.rule;
        EXPECT_STREQ(tzi.StandardName, c.standardName) << c.rule;
        ExpectRule(tzi.DaylightDate, c.daylight, std::string(c.rule) + " daylight");
        ExpectRule(tzi.StandardDate, c.standard, std::string(c.rule) + " standard");
    }
}

// Texts that are not complete rules are refused with a reason, and the zone passed in is left alone.
TEST(PosixTimeZone, RefusesBrokenRules)
{
    const char* cases[] = {
        "",                             // empty
        "CE-1",                         // name shorter than three letters
        "<AB>3",                        // quoted name shorter than three
        "<ABC3",                        // unclosed quoted name
        "CET",                          // no offset
        "CET-25",                       // offset beyond 24 hours
        "CET-1:60",                     // minutes beyond 59
        "CET-1CEST,M3.5.0",             // one rule only
        "CET-1CEST,M13.5.0,M10.5.0",    // month 13
        "CET-1CEST,M3.6.0,M10.5.0",     // week 6
        "CET-1CEST,M3.5.7,M10.5.0",     // weekday 7
        "CET-1CEST,J0,J100",            // J counts from 1
        "CET-1CEST,366,J100",           // n at most 365
        "CET-1CEST,M3.5.0/168,M10.5.0", // time beyond 167 hours
        "CET-1CEST,M3.5.0,M10.5.0/3x",  // trailing text
        "CET-1CEST;M3.5.0,M10.5.0",     // wrong separator
    };
    CPosixTimeZone zone;
    ASSERT_TRUE(CPosixTimeZone::Parse("JST-9", &zone, nullptr));
    for (const char* text : cases)
    {
        std::string error;
        EXPECT_FALSE(CPosixTimeZone::Parse(text, &zone, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(zone.GetText(), "JST-9") << text;
    }
}
} // namespace
