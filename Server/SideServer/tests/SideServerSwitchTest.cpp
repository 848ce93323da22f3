// The five side servers' switch tables against what a command line carries out, and the frame carrying the
// switches out in line order with the exit status of the first failure.
#include "Server/SideServer/SideServerFrame.h"
#include "Server/SideServer/SideServerSwitches.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
using V = SideServerVariant;

// "Name(op,op) Name | serves" or "... | ends".
std::string Describe(const SwitchScan& scan)
{
    std::string text;
    for (const ScannedSwitch& scanned : scan.switches)
    {
        if (!text.empty())
            text += ' ';
        text += scanned.name;
        if (!scanned.operands.empty())
        {
            text += '(';
            for (std::size_t i = 0; i < scanned.operands.size(); ++i)
                text += (i ? "," : "") + scanned.operands[i];
            text += ')';
        }
    }
    // With no switch found the text before the bar is empty, which is why such rows of the table
    // expect " | serves" with a leading blank.
    return text + (scan.serve ? " | serves" : " | ends");
}

struct VariantCase
{
    // Every variant listed must give the same expected text; variants that differ on a command
    // line get rows of their own.
    std::vector<V> variants;
    std::vector<std::string> argv; // argv[0] included
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VariantCase. The brackets show where each argument begins and ends.
void PrintTo(const VariantCase& c, std::ostream* out)
{
    for (V v : c.variants)
        *out << SideServerVariantName(v) << ' ';
    for (const auto& a : c.argv)
        *out << '[' << a << ']';
}

// Must stay above kCases, which copies it: objects of one source file are initialised in the order
// they are defined.
const std::vector<V> kAll{V::Lathmere, V::Sedgefall, V::Pimbrook, V::Nettleby, V::Hobrin};

// The expected names are in the spelling of the variant's table, not of the command line:
// "-dbinit" reads DBINIT for Hobrin, and "-DBINIT" reads dbinit for Pimbrook. Some rows differ by
// one argument to show a rule: a lone "/RegServer" ends Lathmere, but a further "x" makes it
// serve, while Hobrin still registers. Operands are taken as they stand, so "a/RegServer" after
// "/EvolveDB" is an operand and no switch.
const VariantCase kCases[] = {
    {{V::Lathmere, V::Nettleby}, {"srv", "/RegServer"}, "RegServer | ends"},
    {{V::Lathmere, V::Nettleby}, {"srv", "/RegServer", "x"}, " | serves"},
    {{V::Hobrin, V::Sedgefall, V::Pimbrook}, {"srv", "/RegServer", "x"}, "RegServer | ends"},
    {{V::Lathmere, V::Nettleby}, {"srv", "-DBINIT", "-RegServer"}, "RegServer | ends"},
    {{V::Sedgefall}, {"srv", "-DBINIT", "/ConvertTime"}, "DBINIT ConvertTime | ends"},
    {{V::Sedgefall}, {"srv", "/RegServer", "-UnregServer"}, "RegServer | ends"},
    {{V::Sedgefall}, {"srv", "-UnregServer", "/RegServer"}, "UnregServer | ends"},
    {{V::Pimbrook}, {"srv", "-dbinit", "/RegServer"}, "dbinit RegServer | ends"},
    {{V::Pimbrook}, {"srv", "-DBINIT"}, "dbinit | ends"},
    {{V::Hobrin}, {"srv", "/RegServer", "-DBINIT"}, "RegServer | ends"},
    {{V::Hobrin}, {"srv", "-dbinit", "-converttime"}, "DBINIT ConvertTime | ends"},
    {kAll, {"srv", "RegServer"}, " | serves"},
    {kAll, {"srv", "/rEgSeRvEr"}, "RegServer | ends"},
    {kAll, {"srv"}, " | serves"},
    {{V::Hobrin}, {"site/dbinit/Hobrin"}, " | serves"},
    {{V::Hobrin}, {"/site/DBINIT"}, " | serves"},
    {kAll, {"srv", "--Ice.Config=site/DBINIT"}, " | serves"},
    {{V::Lathmere, V::Nettleby}, {"srv", "/RegServer", "--Ice.Config=site/DBINIT"}, "RegServer | ends"},
    {{V::Pimbrook, V::Hobrin},
     {"srv", "/EvolveDB", "a/RegServer", "b", "c"},
     "EvolveDB(a/RegServer,b,c) | ends"},
    {{V::Pimbrook}, {"srv", "/EvolveDB", "a", "b", "c", "-dbinit"}, "EvolveDB(a,b,c) dbinit | ends"},
    {{V::Hobrin}, {"srv", "/EvolveDB", "a", "b", "c", "-DBINIT"}, "EvolveDB(a,b,c) | ends"},
    {{V::Lathmere}, {"srv", "/ConvertTime"}, "ConvertTime | ends"},
    {{V::Nettleby, V::Pimbrook}, {"srv", "/ConvertTime"}, " | serves"},
    {{V::Lathmere, V::Sedgefall, V::Nettleby}, {"srv", "/EvolveDB"}, " | serves"},
};

class SideServerSwitchTest : public ::testing::TestWithParam<VariantCase>
{
};

TEST_P(SideServerSwitchTest, CarriesOutWhatTheVariantSays)
{
    const VariantCase& c = GetParam();
    // The pointers refer to the strings held in the table row, which outlive the loop. No null
    // pointer is appended, so the scan must rely on the count it is given.
    std::vector<const char*> argv;
    for (const auto& a : c.argv)
        argv.push_back(a.c_str());
    for (V v : c.variants)
    {
        const CSwitchScanner scanner(SideServerSwitchTable(v));
        // A mismatch is recorded without leaving the loop, so the remaining variants of the row
        // are still checked, and the message names the one that failed.
        EXPECT_EQ(c.expected, Describe(scanner.Scan(static_cast<int>(argv.size()), argv.data())))
            << SideServerVariantName(v);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SideServerSwitchTest, ::testing::ValuesIn(kCases));

// The frame carries every scanned switch out in line order and answers the first failure.
TEST(SideServerSwitchFrameTest, CarriesOutTheSwitchesInLineOrder)
{
    // The handlers hold this by reference, so it is declared before the frame and outlives it.
    std::vector<std::string> done;
    SideServerDescription description;
    description.variant = V::Sedgefall;
    CSideServerFrame frame(description);
    frame.OnSwitch(kDbInit,
                   [&](const ScannedSwitch& s)
                   {
                       done.emplace_back(s.name);
                       return S_OK;
                   });
    // Fails in the middle of the line, so that the RegServer handler after it shows whether the
    // frame goes on.
    frame.OnSwitch(kConvertTime,
                   [&](const ScannedSwitch& s)
                   {
                       done.emplace_back(s.name);
                       return E_FAIL;
                   });
    // Fails with a different code, so that the error text can tell the first failure from the
    // second.
    frame.OnSwitch(kRegServer,
                   [&](const ScannedSwitch& s)
                   {
                       done.emplace_back(s.name);
                       return E_ACCESSDENIED;
                   });
    // The program's path contains ConvertTime as a directory, yet the handler must run just once.
    // UnregServer has no handler here; for this variant the scan reports nothing for it after
    // RegServer.
    const char* argv[] = {"/srv/ConvertTime/Sedgefall", "-DBINIT", "/ConvertTime", "-RegServer",
                          "-UnregServer"};
    // Capturing has to begin before Run, because the failure's code is looked for in what Run
    // writes to standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, frame.Run(5, const_cast<char**>(argv)));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<std::string>{"DBINIT", "ConvertTime", "RegServer"}), done);
    // 0x80004005 is E_FAIL, the answer of ConvertTime. The exit status 1 alone would not show
    // which of the two failures was reported.
    EXPECT_NE(std::string::npos, errors.find("0x80004005")) << errors;
}
} // namespace
} // namespace zp::server
