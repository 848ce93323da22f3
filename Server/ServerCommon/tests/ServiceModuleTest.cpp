// The service module: where the service-event texts go, what the installation messages say, and the stop
// control's signal thread (as the central server uses them).
#include "Server/ServerCommon/ServiceModule.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ServerCommon/SignalWatch.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zp::server
{
namespace
{
using namespace std::chrono_literals;

// The first text is the one the tests expect back, as the syslog name and as the caption of
// messages.
const ServiceIdentity kCentralServer{"ZPServer", "Brenmarsh"};

TEST(ServiceModuleTest, AServiceWritesItsTextsToSyslogUnderTheServiceName)
{
    CServiceModule module(kCentralServer);
    std::vector<std::pair<std::string, std::string>> lines;
    // The sink gets views, so it copies both into strings to compare them after the call.
    module.SetSyslogSink([&](std::string_view ident, std::string_view text)
                         { lines.emplace_back(std::string(ident), std::string(text)); });
    module.SetRunningAsService(true);
    module.LogServiceEvent("Service %s", "started");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("ZPServer", lines[0].first);
    EXPECT_EQ("Service started", lines[0].second);

    // A local server writes them to standard output instead.
    module.SetRunningAsService(false);
    ::testing::internal::CaptureStdout();
    module.LogServiceEvent("Service stopped");
    EXPECT_EQ("Service stopped\n", ::testing::internal::GetCapturedStdout());
    // The count is still 1, so the text for standard output did not go to the sink as well.
    EXPECT_EQ(1u, lines.size());
}

// The 400 characters arrive as the first 255; the rest is lost, but the event itself is still
// reported.
TEST(ServiceModuleTest, ATextLongerThanTheBufferIsCut)
{
    CServiceModule module(kCentralServer);
    std::string seen;
    module.SetSyslogSink([&](std::string_view, std::string_view text) { seen = text; });
    module.SetRunningAsService(true);
    module.LogServiceEvent("%s", std::string(400, 'x').c_str());
    EXPECT_EQ(std::string(255, 'x'), seen);
}

// One row: the action to run, what the service control answers, and the result and console text
// that must follow.
struct InstallCase
{
    const char* action;
    ServiceControlResult answer;
    bool done;
    const char* message; // "" when none
};

TEST(ServiceModuleTest, InstallationFailuresGiveTheirMessagesWithTheServiceNameAsCaption)
{
    // The same answer can read differently by action: NotChanged means "Couldn't create service"
    // for install and "Service could not be deleted" for remove.
    const InstallCase cases[] = {
        {"install", ServiceControlResult::Done, true, ""},
        {"install", ServiceControlResult::NoManager, false, "ZPServer: Couldn't open service manager\n"},
        {"install", ServiceControlResult::NotChanged, false, "ZPServer: Couldn't create service\n"},
        {"remove", ServiceControlResult::Done, true, ""},
        {"remove", ServiceControlResult::NoManager, false, "ZPServer: Couldn't open service manager\n"},
        {"remove", ServiceControlResult::NoService, false, "ZPServer: Couldn't open service\n"},
        {"remove", ServiceControlResult::NotChanged, false, "ZPServer: Service could not be deleted\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(static_cast<int>(c.answer)));
        CServiceModule module(kCentralServer);
        std::string asked;
        // The scripted control records the action it was asked for and gives the row's answer, so
        // the test depends on no real service manager.
        module.SetServiceControl(
            [&](std::string_view action)
            {
                asked = action;
                return c.answer;
            });
        std::ostringstream errors;
        std::istringstream input;
        CMaintenanceConsole console(errors, input, false);
        const bool done = std::string(c.action) == "install" ? module.InstallService(console)
                                                             : module.UninstallService(console);
        EXPECT_EQ(c.done, done);
        // Checks that the module passed on the right action word; asked would stay empty if the
        // control had not been called.
        EXPECT_EQ(c.action, asked);
        EXPECT_EQ(c.message, errors.str());
    }
}

TEST(ServiceModuleTest, TheStopSignalReachesTheWatchThread)
{
    // Blocking must come before the watch is built: a new thread inherits the signal mask, and an
    // unblocked SIGTERM would by default end the test process.
    ASSERT_TRUE(BlockSignals({SIGTERM, SIGINT}));
    std::promise<int> stopped;
    auto seen = stopped.get_future();
    // The handler may run only once, since a second set_value on the promise throws. The watch is
    // declared after the promise and so is destroyed before it, which keeps the promise alive for
    // the handler.
    CSignalWatch watch({SIGTERM, SIGINT}, [&](int signal) { stopped.set_value(signal); });
    ASSERT_TRUE(watch.Installed());
    ::kill(::getpid(), SIGTERM);
    // The limited wait turns a signal that never arrives into a failure instead of a hang.
    ASSERT_EQ(std::future_status::ready, seen.wait_for(5s));
    EXPECT_EQ(SIGTERM, seen.get());
    // The destructor ends the thread without running the handler again.
}
} // namespace
} // namespace zp::server
