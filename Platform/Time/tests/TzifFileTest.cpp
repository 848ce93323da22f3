// The footer rule of TZif files, and files that are cut, damaged or hold no rule.
// A find of fuzz/FuzzTzifFile.cpp becomes a case here (a MakeTzif file changed as the find is) and its input
// a file of fuzz/corpus/tzif, which CTest replays.
#include "Time/TzifFile.h"

#include "TzifTestFile.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace
{
using zp::testing::MakeTzif;

TEST(TzifFile, ReadsTheFooterOfVersion2And3Files)
{
    for (char version : {'2', '3', '4'})
    {
        std::string rule;
        std::string error;
        ASSERT_TRUE(ReadTzifFooter(MakeTzif(version, "CET-1CEST,M3.5.0,M10.5.0/3"), &rule, &error)) << error;
        EXPECT_EQ(rule, "CET-1CEST,M3.5.0,M10.5.0/3") << version;
    }
}

// Files without a usable rule give a reason: version 1, empty footer, no closing newline, not TZif at all.
TEST(TzifFile, FilesWithoutARule)
{
    std::string noClosingNewline = MakeTzif('2', "UTC0");
    noClosingNewline.pop_back();
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"version 1", MakeTzif('1', "")},
        {"empty footer", MakeTzif('2', "")},
        {"no closing newline", noClosingNewline},
        {"not TZif", std::string("TZjf2") + std::string(100, '\0')},
        {"empty file", ""},
    };
    for (const Case& c : cases)
    {
        std::string rule = "unchanged";
        std::string error;
        EXPECT_FALSE(ReadTzifFooter(c.bytes, &rule, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(rule, "unchanged") << c.name;
    }
}

// A file cut at any length is refused without reading past its end (run under the sanitizers to see it).
TEST(TzifFile, EveryCutIsRefused)
{
    const std::string whole = MakeTzif('2', "EST5EDT,M3.2.0,M11.1.0");
    for (size_t length = 0; length < whole.size(); ++length)
    {
        std::string rule;
        EXPECT_FALSE(ReadTzifFooter(whole.substr(0, length), &rule, nullptr)) << "cut at " << length;
    }
}

// Counts far beyond the bytes there are do not wrap the size computation.
TEST(TzifFile, HugeCountsAreRefused)
{
    std::string bytes = MakeTzif('2', "UTC0");
    for (int i = 20; i < 44; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(0xFF);
    std::string rule;
    EXPECT_FALSE(ReadTzifFooter(bytes, &rule, nullptr));
}
} // namespace
