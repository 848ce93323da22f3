// Messages and questions of maintenance switches on the console, and the exit status of their results.
#include "Server/ServerCommon/MaintenanceConsole.h"

#include "Com/HResult.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace zp::server
{
namespace
{
TEST(MaintenanceConsoleTest, MessageGoesToErrorsWithCaption)
{
    std::ostringstream errors;
    std::istringstream input;
    CMaintenanceConsole console(errors, input, true);
    console.Message("ZPServer", "Couldn't open service manager");
    EXPECT_EQ("ZPServer: Couldn't open service manager\n", errors.str());
}

// One row: what the input stream holds, whether the console is told it is a terminal, and whether
// the answer counts as yes.
struct AnswerCase
{
    const char* input;
    bool terminal;
    bool expected;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << '"' << c.input << (c.terminal ? "\" from a terminal" : "\" from a pipe");
}

class MaintenanceConsoleAnswers : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(MaintenanceConsoleAnswers, OnlyAYesFromATerminalIsYes)
{
    const AnswerCase& c = GetParam();
    std::ostringstream errors;
    std::istringstream input(c.input);
    CMaintenanceConsole console(errors, input, c.terminal);
    EXPECT_EQ(c.expected, console.AskYesNo("ZPServer", "Proceed?")) << '"' << c.input << '"';
    // Position 0 means the output begins with caption and question; this holds for the pipe row
    // too, so the question is printed even where a yes is not accepted.
    EXPECT_EQ(0u, errors.str().find("ZPServer: Proceed?"));
}

// An empty line, the end of input and an unknown word all count as no. The first and last rows
// differ only in the terminal flag.
INSTANTIATE_TEST_SUITE_P(Table, MaintenanceConsoleAnswers,
                         ::testing::Values(AnswerCase{"y\n", true, true}, AnswerCase{"YES\n", true, true},
                                           AnswerCase{"n\n", true, false}, AnswerCase{"\n", true, false},
                                           AnswerCase{"", true, false}, AnswerCase{"maybe\n", true, false},
                                           AnswerCase{"y\n", false, false}));

// S_FALSE is a success code and gives 0 without output. 0x80042102 has the top bit set, which
// marks a failure, so it gives 1 and is printed in hex.
TEST(MaintenanceConsoleTest, ExitStatusOfAnHResult)
{
    std::ostringstream errors;
    EXPECT_EQ(0, ExitStatusOf(S_OK, errors));
    EXPECT_EQ(0, ExitStatusOf(S_FALSE, errors));
    EXPECT_EQ("", errors.str());
    EXPECT_EQ(1, ExitStatusOf(static_cast<HRESULT>(0x80042102), errors));
    EXPECT_EQ("0x80042102\n", errors.str());
}
} // namespace
} // namespace zp::server
