// Which zone is in force: a rule put in place, TZ as a POSIX rule, TZ naming a zone file (absolute, ':' form,
// under TZDIR), empty TZ, and zones that cannot be read; a replaced zone file is seen at the next call.
// Every zone here is the test's own: TZ is set for each case and put back afterwards.
#include "Time/TimeZone.h"

#include "TzifTestFile.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

namespace
{
using zp::testing::MakeTzif;

class EnvironmentVariable
{
public:
    explicit EnvironmentVariable(const char* name) : m_name(name)
    {
        if (const char* value = std::getenv(name))
            m_saved = value;
    }
    ~EnvironmentVariable()
    {
        if (m_saved)
            setenv(m_name, m_saved->c_str(), 1);
        else
            unsetenv(m_name);
    }
    void Set(const std::string& value) { setenv(m_name, value.c_str(), 1); }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

class TimeZoneInForce : public ::testing::Test
{
protected:
    void WriteZone(const std::string& leaf, const std::string& footer)
    {
        std::ofstream(m_dir / leaf, std::ios::binary | std::ios::trunc) << MakeTzif('2', footer);
    }
    static TIME_ZONE_INFORMATION Zone(BOOL expectedResult = TRUE)
    {
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_EQ(GetTimeZoneInformationForYear(2026, &tzi), expectedResult);
        return tzi;
    }

    EnvironmentVariable m_tz{"TZ"};
    EnvironmentVariable m_tzdir{"TZDIR"};
    zp::testing::ScratchDir m_dir;
};

// TZ given as a POSIX rule, as a zone file in each of its forms, or empty.
TEST_F(TimeZoneInForce, FollowsTz)
{
    WriteZone("Berlin", "CET-1CEST,M3.5.0,M10.5.0/3");
    m_tzdir.Set(m_dir.path().string());
    struct Case
    {
        const char* name;
        std::string tz;
        LONG bias;
        WORD daylightMonth;
    } cases[] = {
        {"POSIX rule", "EST5EDT,M3.2.0,M11.1.0", 300, 3},
        {"absolute zone file", (m_dir / "Berlin").string(), -60, 3},
        {"':' zone file", ":" + (m_dir / "Berlin").string(), -60, 3},
        {"name under TZDIR", "Berlin", -60, 3},
        {"':' name under TZDIR", ":Berlin", -60, 3},
        {"empty is UTC", "", 0, 0},
    };
    for (const Case& c : cases)
    {
        m_tz.Set(c.tz);
        const TIME_ZONE_INFORMATION tzi = Zone();
        EXPECT_EQ(tzi.Bias, c.bias) << c.name;
        EXPECT_EQ(tzi.DaylightDate.wMonth, c.daylightMonth) << c.name;
    }
}

// Zones that cannot be read count as UTC and are reported as failures.
TEST_F(TimeZoneInForce, UnreadableZonesAreUtc)
{
    std::ofstream(m_dir / "NotTzif") << "hello";
    std::ofstream(m_dir / "Version1", std::ios::binary) << MakeTzif('1', "");
    m_tzdir.Set(m_dir.path().string());
    const char* cases[] = {
        ":Missing",  // ':' always names a file
        "NotTzif",   // a file, but not a zone file
        "Version1",  // a zone file without a rule
        "Garbage!!", // neither file nor rule
    };
    for (const char* tz : cases)
    {
        m_tz.Set(tz);
        const TIME_ZONE_INFORMATION tzi = Zone(FALSE);
        EXPECT_EQ(tzi.Bias, 0) << tz;
        EXPECT_EQ(tzi.DaylightDate.wMonth, 0) << tz;
    }
}

// A zone file replaced while the program runs is read again at the next call.
TEST_F(TimeZoneInForce, ReplacedZoneFileIsSeen)
{
    WriteZone("Here", "CET-1CEST,M3.5.0,M10.5.0/3");
    m_tz.Set((m_dir / "Here").string());
    EXPECT_EQ(Zone().Bias, -60);
    WriteZone("Here", "EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(Zone().Bias, 300);
}

// A rule put in place wins over TZ until taken away; scopes nest; a broken rule changes nothing.
TEST_F(TimeZoneInForce, RulePutInPlaceWins)
{
    m_tz.Set("EST5EDT,M3.2.0,M11.1.0");
    {
        CScopedTimeZoneRule outer("CET-1CEST,M3.5.0,M10.5.0/3");
        ASSERT_TRUE(outer.IsSet());
        EXPECT_EQ(Zone().Bias, -60);
        {
            CScopedTimeZoneRule inner("JST-9");
            EXPECT_EQ(Zone().Bias, -540);
            CScopedTimeZoneRule broken("not a rule");
            EXPECT_FALSE(broken.IsSet());
            EXPECT_EQ(Zone().Bias, -540);
        }
        EXPECT_EQ(Zone().Bias, -60);
    }
    EXPECT_EQ(Zone().Bias, 300);
    EXPECT_FALSE(SetTimeZoneRule("CET-1CEST,M3.5.0"));
    EXPECT_EQ(Zone().Bias, 300);
}

// Jn rules come out as the absolute dates of the year asked for.
TEST_F(TimeZoneInForce, YearOfJulianRules)
{
    CScopedTimeZoneRule rule("XXX3YYY,J60,J300");
    for (WORD year : {2023, 2024})
    {
        TIME_ZONE_INFORMATION tzi{};
        ASSERT_TRUE(GetTimeZoneInformationForYear(year, &tzi));
        EXPECT_EQ(tzi.DaylightDate.wYear, year);
        EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
        EXPECT_EQ(tzi.DaylightDate.wDay, 1);
    }
}
} // namespace
