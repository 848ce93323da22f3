// The parts of the automation documents that need no second process: the command line a document program
// reads, and drivers that have no document.
#include "Client/Aldmoor/PerformanceHistoryDriver.h"
#include "Common/CommandLineInfoKes.h"
#include "Remote/Modal.h"

#include "TestDocumentDriver.h"
#include "ZpTesting.h"

#include <string>
#include <vector>

namespace
{
// Each row is parsed by a fresh CCommandLineInfoKes, so no flag or parameter carries over from the
// row before.
TEST(AutomationCommandLineTest, SwitchesAreWholeArgumentsOfAnyCase)
{
    struct Case
    {
        std::vector<const char*> args;
        bool registerOnly, automated, embedded, unregister;
        // Expected leftovers, in order. An argument without a switch prefix stays a parameter, as
        // "Regserver" does, and so does "/tmp/automation/x", although it starts with a slash and
        // contains a switch name. "-Automationx" matches no switch as a whole and is dropped: it
        // sets no flag and is not listed here.
        std::vector<std::string> params;
    } cases[] = {
        {{"-regserver"}, true, false, false, false, {}},
        {{"/RegServer"}, true, false, false, false, {}},
        {{"/Embedding"}, false, false, true, false, {}},
        {{"-Automation", "x"}, false, true, false, false, {"x"}},
        {{"-AUTOMATION"}, false, true, false, false, {}},
        {{"-Unregserver"}, false, false, false, true, {}},
        {{"/tmp/automation/x"}, false, false, false, false, {"/tmp/automation/x"}},
        {{"-Automationx", "Regserver"}, false, false, false, false, {"Regserver"}},
        {{"-Regserver", "Zephrin.TestDocument", "{5A0E0002-7E57-4C1A-9E11-0000000000E1}"},
         true,
         false,
         false,
         false,
         {"Zephrin.TestDocument", "{5A0E0002-7E57-4C1A-9E11-0000000000E1}"}},
    };
    for (const auto& c : cases)
    {
        // The program name fills argv[0], which the parser must skip: no row expects it among the
        // parameters.
        std::vector<const char*> argv = {"zp-test-document"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A failure is labelled with the row's first argument, so a row needs at least one.
        SCOPED_TRACE(c.args.front());
        CCommandLineInfoKes cmd;
        cmd.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(c.registerOnly, cmd.m_bRegisterOnly);
        EXPECT_EQ(c.automated, cmd.m_bRunAutomated);
        EXPECT_EQ(c.embedded, cmd.m_bRunEmbedded);
        // Unregistering has no flag of its own; it is one value of m_nShellCommand.
        EXPECT_EQ(c.unregister, cmd.m_nShellCommand == CCommandLineInfoKes::AppUnregister);
        EXPECT_EQ(c.params, cmd.m_params);
    }
}

// With no document attached a driver's calls do nothing and answer their defaults; no call is made.
TEST(AutomationDriverTest, CallsWithoutADocumentDoNothing)
{
    zp::remote::CModalFaults::FailCall(0, S_OK); // counts only
    CPerformanceHistoryDriver history;
    EXPECT_FALSE(history.IsAttached());
    history.SetFreqRange(5.0, 65.0);
    history.LaunchPSVWithThreshNames(1, "{00000000-0000-0000-0000-000000000000}", "server", 2, "label", 0,
                                     nullptr);
    history.LaunchWithDatesAndThreshNames(1, "", "", 2, "", 1.0, 2.0, 1, nullptr);
    // Releasing and then detaching must both be harmless on a driver that holds nothing.
    history.ReleaseDispatch();
    history.DetachDispatch();
    CTestDocumentDriver test;
    EXPECT_EQ("", test.Echo("x"));
    EXPECT_EQ(0, test.Pid());
    EXPECT_HR(S_OK, test.ShowWindow());
    // The zero count shows that the defaults above came from the drivers themselves, not from
    // calls that were tried and failed.
    EXPECT_EQ(0u, zp::remote::CModalFaults::Calls());
    // The counter is reached through static functions, so it outlives this test unless stopped.
    // The EXPECT checks above do not return early, so a failed one still gets here.
    zp::remote::CModalFaults::Stop();
}

// Without the remoting run time a creation fails cleanly.
TEST(AutomationDriverTest, CreationWithoutRunTimeFails)
{
    CTestDocumentDriver test;
    EXPECT_FALSE(test.CreateDispatch("{5A0E0002-7E57-4C1A-9E11-0000000000E1}"));
    // A failed creation must leave the driver as unattached as a new one.
    EXPECT_FALSE(test.IsAttached());
}
} // namespace
