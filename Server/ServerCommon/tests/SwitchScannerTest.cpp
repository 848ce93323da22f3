// The scanner's rules on small tables: how far a switch reaches, what ends the scan, exclusive switches,
// operands, and what is never a switch (paths, the program's path, the run-time's own arguments).
#include "Server/ServerCommon/SwitchScanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
// RegServer and UnregServer share group 1 and so exclude each other. DBINIT takes the defaults:
// the scan goes on, no operands, no group. EvolveDB takes up to three operands.
SwitchTable WordTable()
{
    return {{{"RegServer", AfterSwitch::ScanOn, 0, 1},
             {"UnregServer", AfterSwitch::ScanOn, 0, 1},
             {"Service", AfterSwitch::EndScan},
             {"DBINIT"},
             {"EvolveDB", AfterSwitch::ScanOn, 3}},
            SwitchText::Word};
}

// The rules are those of WordTable, so a different outcome for the same arguments comes from the
// reach of the text alone.
SwitchTable RestOfLineTable()
{
    SwitchTable table = WordTable();
    table.text = SwitchText::RestOfLine;
    return table;
}

// What the scan carries out, as "Name(op,op)" joined by blanks, and whether the program serves.
std::string Describe(const SwitchScan& scan)
{
    // Two switches read as "EvolveDB(a,b,c) DBINIT | ends". With none the text is " | serves",
    // whose leading blank belongs to the suffix.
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
    return text + (scan.serve ? " | serves" : " | ends");
}

// One row: a label for failure output, which of the two tables to use, the arguments without the
// program's path, and the expected Describe text.
struct ScanCase
{
    const char* what;
    bool restOfLine;
    std::vector<std::string> args;
    const char* expected;
};

void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.what;
}

class SwitchScannerCases : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(SwitchScannerCases, CarriesOutWhatTheLineSays)
{
    const ScanCase& c = GetParam();
    // The temporary table may go: the scanner keeps its own rules, and their names view string
    // literals.
    const CSwitchScanner scanner(c.restOfLine ? RestOfLineTable() : WordTable());
    EXPECT_EQ(c.expected, Describe(scanner.Scan(c.args))) << c.what;
}

// For "operands skip run-time arguments" the scanner sees -EvolveDB a b c -DBINIT: the first
// switch takes three words, and the scan goes on at -DBINIT. For "rest of line: text after the
// switch" it looks only at x, which matches no rule, so the program serves. A path such as
// /srv/site/DBINIT does begin with a switch prefix, but its name would be the whole
// "srv/site/DBINIT", which no rule has.
const ScanCase kCases[] = {
    {"no arguments", false, {}, " | serves"},
    {"one switch", false, {"/RegServer"}, "RegServer | ends"},
    {"dash and any case", false, {"-rEgSeRvEr"}, "RegServer | ends"},
    {"no prefix", false, {"RegServer"}, " | serves"},
    {"a prefix alone", false, {"-", "/"}, " | serves"},
    {"unknown switches", false, {"-foo", "/bar"}, " | serves"},
    {"unknown beside a known one", false, {"-foo", "-DBINIT"}, "DBINIT | ends"},
    {"every match in line order", false, {"-DBINIT", "/RegServer"}, "DBINIT RegServer | ends"},
    {"first of an exclusive pair", false, {"-RegServer", "-UnregServer"}, "RegServer | ends"},
    {"first of an exclusive pair, reversed", false, {"-UnregServer", "-RegServer"}, "UnregServer | ends"},
    {"a switch that ends the scan", false, {"-Service", "-DBINIT"}, "Service | ends"},
    {"a word switch before other text", false, {"/RegServer", "x"}, "RegServer | ends"},
    {"a path holding a switch name", false, {"/srv/site/DBINIT"}, " | serves"},
    {"a relative path ending in a switch name", false, {"site/Service"}, " | serves"},
    {"the run-time's arguments", false, {"--Ice.Config=/site/DBINIT/config", "--IceGrid.x=1"}, " | serves"},
    {"run-time arguments around a switch",
     false,
     {"--Ice.Config=a", "-DBINIT", "--Ice.Trace=1"},
     "DBINIT | ends"},
    {"operands are never switches",
     false,
     {"/EvolveDB", "a/RegServer", "-DBINIT", "c"},
     "EvolveDB(a/RegServer,-DBINIT,c) | ends"},
    {"operands stop at the line's end", false, {"-EvolveDB", "a"}, "EvolveDB(a) | ends"},
    {"operands skip run-time arguments",
     false,
     {"-EvolveDB", "--Ice.Config=x", "a", "b", "c", "-DBINIT"},
     "EvolveDB(a,b,c) DBINIT | ends"},
    {"rest of line: switch last", true, {"/RegServer"}, "RegServer | ends"},
    {"rest of line: text after the switch", true, {"/RegServer", "x"}, " | serves"},
    {"rest of line: only the last counts", true, {"-DBINIT", "-RegServer"}, "RegServer | ends"},
    {"rest of line: run-time arguments behind it", true, {"-DBINIT", "--Ice.Config=x"}, "DBINIT | ends"},
};

INSTANTIATE_TEST_SUITE_P(Table, SwitchScannerCases, ::testing::ValuesIn(kCases));

TEST(SwitchScannerTest, TheProgramPathIsNotScanned)
{
    const CSwitchScanner scanner(WordTable());
    const char* argv[] = {"/site/dbinit/DBINIT", "-RegServer"};
    EXPECT_EQ("RegServer | ends", Describe(scanner.Scan(2, argv)));
    // This is the telling case: argv[0] spells a valid switch and is still ignored. The path above
    // would match no rule even if it were scanned.
    const char* alone[] = {"-DBINIT"};
    EXPECT_EQ(" | serves", Describe(scanner.Scan(1, alone)));
}

TEST(SwitchScannerTest, HasComparesWithoutCase)
{
    const CSwitchScanner scanner(WordTable());
    // The argument vector is gone after this statement, but the result stays usable because its
    // names view the table's text.
    const SwitchScan scan = scanner.Scan(std::vector<std::string>{"/dbinit"});
    EXPECT_TRUE(scan.Has("DBINIT"));
    EXPECT_TRUE(scan.Has("dbinit"));
    EXPECT_FALSE(scan.Has("RegServer"));
}

TEST(SwitchScannerTest, RuleOfNamesTheTableEntry)
{
    const CSwitchScanner scanner(WordTable());
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, scanner.RuleOf("/evolvedb"));
    // The name comes back in the table's spelling, not the argument's.
    EXPECT_EQ("EvolveDB", scanner.RuleOf("/evolvedb")->name);
    EXPECT_EQ(nullptr, scanner.RuleOf("EvolveDB"));
    // Just one prefix character is taken off, which leaves "-EvolveDB", and no rule has that name.
    EXPECT_EQ(nullptr, scanner.RuleOf("--EvolveDB"));
}
} // namespace
} // namespace zp::server
