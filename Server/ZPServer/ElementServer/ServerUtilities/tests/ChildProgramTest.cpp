// Programs run from an argument vector with a time limit: arguments arrive as given (blanks, quotes and a
// leading dash are no syntax), the outcome says how the program ended, and one still running at the limit
// is stopped and reaped.
#include "Server/ZPServer/ElementServer/ServerUtilities/ChildProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

TEST(ChildProgramTest, OutcomesOfPrograms)
{
    const std::string tricky = "a b 'c' \"d\" $(false) ; e";
    struct Case
    {
        const char* what;
        std::vector<std::string> argv;
        bool started;
        int exitStatus;
        bool succeeded;
    };
    const Case cases[] = {
        {"success", {"/bin/true"}, true, 0, true},
        {"failure", {"/bin/false"}, true, 1, false},
        {"arguments intact", {"/usr/bin/test", tricky, "=", tricky}, true, 0, true},
        // Split at the blank, the test would have too many arguments and answer 2.
        {"arguments are not split", {"/usr/bin/test", "a b", "=", "a"}, true, 1, false},
        {"a leading dash is an argument", {"/usr/bin/test", "-n", "-f"}, true, 0, true},
        {"no such program", {"/nonexistent/zp-no-program"}, false, -1, false},
        {"nothing to run", {}, false, -1, false},
    };
    for (const Case& c : cases)
    {
        const ProgramOutcome outcome = run_program(c.argv, 10s);
        EXPECT_EQ(c.started, outcome.m_started) << c.what << ": " << outcome.describe();
        EXPECT_EQ(c.exitStatus, outcome.m_exitStatus) << c.what << ": " << outcome.describe();
        EXPECT_EQ(c.succeeded, outcome.succeeded()) << c.what;
        EXPECT_FALSE(outcome.m_timedOut) << c.what;
    }
}

TEST(ChildProgramTest, AProgramStillRunningAtTheLimitIsStoppedAndReaped)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> argv;
        int signal;
    };
    const Case cases[] = {
        {"ends at SIGTERM", {"/bin/sleep", "60"}, SIGTERM},
        {"ignores SIGTERM", {"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"}, SIGKILL},
    };
    for (const Case& c : cases)
    {
        const ProgramOutcome outcome = run_program(c.argv, 300ms);
        EXPECT_TRUE(outcome.m_started) << c.what;
        EXPECT_TRUE(outcome.m_timedOut) << c.what;
        EXPECT_FALSE(outcome.succeeded()) << c.what;
        EXPECT_EQ(c.signal, outcome.m_signal) << c.what << ": " << outcome.describe();
        // Reaped: no child of this process is left.
        EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG)) << c.what;
    }
}
} // namespace
} // namespace zp::server::test
