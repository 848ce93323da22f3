// Version helpers: reading the server's version text, comparing versions, the client's own version texts
// and the build-date form.
#include "Common/ClientVersion.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct ParseCase
{
    const char* text;
    SHORT major, minor, servicePack;
};

// Boundaries: no point, no blank, a leading point, a service pack, "SP" without a blank, a blank before
// the point, text around the numbers and an empty text.
const ParseCase kParseCases[] = {
    {"2.5", 2, 5, 0},     {"3", 3, 0, 0},
    {"2.6 SP2", 2, 6, 2}, {".5", 0, 0, 0},
    {"2.7 SP3", 2, 7, 3}, {"2.5 SP0", 2, 5, 0},
    {"2.5SP3", 2, 5, 0},  {"2 .5 SP1", 2, 0, 1},
    {"", 0, 0, 0},        {"10.12 SP11", 10, 12, 11},
    {"2.x SP", 2, 0, 0},  {"abc", 0, 0, 0},
};

// Each text reads as its three numbers.
TEST(ClientVersionTest, ParseServerVersion)
{
    for (const ParseCase& c : kParseCases)
    {
        SCOPED_TRACE(c.text);
        const ZPServerVersion version = ParseServerVersion(c.text);
        EXPECT_EQ(c.major, version.sMajor);
        EXPECT_EQ(c.minor, version.sMinor);
        EXPECT_EQ(c.servicePack, version.sServicePack);
    }
}

struct AtLeastCase
{
    SHORT major, minor, servicePack;
    BOOL expected;
};

// Against a 2.5 SP0 server: equal, one service pack more, an older and a newer release, a newer major
// with an older minor; and 0.0 SP0 (a server that could not be asked) against the smallest later version.
TEST(ClientVersionTest, IsVersionAtLeast)
{
    const ZPServerVersion server = ParseServerVersion("2.5 SP0");
    const AtLeastCase cases[] = {{2, 5, 0, TRUE},  {2, 5, 1, FALSE}, {1, 9, 9, TRUE},
                                 {2, 6, 0, FALSE}, {3, 0, 0, FALSE}, {2, 4, 9, TRUE}};
    for (const AtLeastCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " SP" << c.servicePack);
        EXPECT_EQ(c.expected, IsVersionAtLeast(server, c.major, c.minor, c.servicePack));
    }
    const ZPServerVersion unknown;
    EXPECT_EQ(TRUE, IsVersionAtLeast(unknown, 0, 0, 0));
    EXPECT_EQ(FALSE, IsVersionAtLeast(unknown, 0, 0, 1));
}

// The callers' formats get the product version; the about box text adds the blank and the suffix.
TEST(ClientVersionTest, ClientVersionTexts)
{
    const std::string plain = GetClientVersionString("%d.%d");
    EXPECT_TRUE(std::regex_match(plain, std::regex("[0-9]+\\.[0-9]+"))) << plain;
    EXPECT_EQ("v" + plain, GetClientVersionString("v%d.%d"));
    EXPECT_EQ("Version " + plain, GetClientVersionString("Version %d.%d"));
    EXPECT_EQ(plain + "  ", GetClientVersionText("%d.%d"));
    EXPECT_EQ("100% " + plain, GetClientVersionString("100%% %d.%d"));
}

struct BuildDateCase
{
    const char* date;
    const char* time;
    const char* expected;
};

// The compiler's stamp in the about box's form: afternoon, a padded day, midnight and noon, and stamps
// that cannot be read, which come back as they are.
TEST(ClientVersionTest, FormatBuildDate)
{
    const BuildDateCase cases[] = {
        {"Dec 16 2026", "21:41:33", "Dec 16, 2026  09:41:33 PM"},
        {"Jan  6 2027", "00:05:09", "Jan 06, 2027  12:05:09 AM"},
        {"Jul 31 2026", "12:00:00", "Jul 31, 2026  12:00:00 PM"},
        {"Foo 31 2026", "12:00:00", "Foo 31 2026 12:00:00"},
        {"Jul 31 2026", "25:00:00", "Jul 31 2026 25:00:00"},
    };
    for (const BuildDateCase& c : cases)
    {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(c.expected, FormatBuildDate(c.date, c.time));
    }
    EXPECT_TRUE(
        std::regex_match(GetBuildDateString(),
                         std::regex("[A-Z][a-z]{2} [0-9]{2}, [0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M")))
        << GetBuildDateString();
}
} // namespace
