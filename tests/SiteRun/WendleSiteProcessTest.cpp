// The live viewer as a user starts it on the site of ./zp run: the command line the site's table prints,
// typed as it stands, with the admin password the site keeps on standard input. The program must draw the
// traces the simulated unit pushes for that port, in push order, and end on SIGTERM with the unit's data
// connections free again.
#include "LiveRoadSite.h"
#include "SiteRunSite.h"
#include "WendleLogs.h"

#include "ChildProcess.h"
#include "Registry/Registry.h"
#include "Registry/SecretStore.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using zp::server::test::DrawnOutOfPushOrder;
using zp::server::test::DrawnTraces;
using zp::server::test::PushedRecords;
using zp::server::test::WendlePoints;
using zp::siterun::test::CommandOutput;
using zp::siterun::test::CSiteRunFixture;
using zp::siterun::test::Quoted;
using zp::siterun::test::SiteTable;

// A trace of the return path as a card measures it for the port's plan: hundreds of points (at most 500),
// frequencies rising within the band (MHz), levels within what a card reads (dBmV) or 1e308 where the point
// has no value, most points with one.
void ExpectPlausible(const WendlePoints& trace)
{
    ASSERT_GE(trace.x.size(), 100u);
    ASSERT_LE(trace.x.size(), 500u);
    std::size_t valued = 0;
    for (std::size_t p = 0; p < trace.x.size(); ++p)
    {
        SCOPED_TRACE("point " + std::to_string(p) + ": " + std::to_string(trace.x[p]) + " MHz, " +
                     std::to_string(trace.y[p]));
        ASSERT_GT(trace.x[p], 0.0);
        ASSERT_LE(trace.x[p], 100.0);
        if (p > 0)
        {
            ASSERT_GT(trace.x[p], trace.x[p - 1]);
        }
        if (trace.y[p] == 1e308)
            continue;
        ASSERT_GE(trace.y[p], -100.0);
        ASSERT_LE(trace.y[p], 100.0);
        ++valued;
    }
    EXPECT_GE(2 * valued, trace.x.size()) << valued << " points with a value";
}

class WendleProcess : public CSiteRunFixture
{
protected:
    // What the program printed so far.
    static std::string Said(zp::testing::CChildProcess& child)
    {
        std::string said;
        for (std::string line; !(line = child.ReadLine(200)).empty();)
            said += line + "\n";
        return said;
    }
};

TEST_F(WendleProcess, TheSitesCommandLineShowsTheLiveSpectrum)
{
    const std::string pushLog = (m_dir.path() / "push.log").string();
    ASSERT_NO_FATAL_FAILURE(StartSite("127.129.", 1, "ZP_SIM_PUSH_LOG=" + Quoted(pushLog)));
    const CommandOutput status = Zp("status");
    const SiteTable table = SiteTable::Parse(status.text);
    ASSERT_FALSE(table.liveCommand.empty()) << "no command line of the live viewer in:\n" << status.text;
    ASSERT_FALSE(table.cards.empty()) << status.text;
    EXPECT_EQ(table.cards[0].uid, table.liveCard) << status.text;

    std::string password;
    zp::reg::CSecretStore secrets(Site() + "/registry/secrets");
    ASSERT_EQ(ERROR_SUCCESS, secrets.Get("SecurityAdminPassword", password)) << secrets.ErrorText();

    // The command as the table prints it, in a shell as a user types it; only the display and the trace log
    // are this test's own.
    const std::string traceLog = (m_dir.path() / "trace.log").string();
    zp::testing::CChildProcess wendle("/bin/sh",
                                      {"-c", "QT_QPA_PLATFORM=offscreen ZP_WENDLE_TRACE_LOG=" +
                                                 Quoted(traceLog) + " exec env " + table.liveCommand},
                                      m_dir.path());
    ASSERT_TRUE(wendle.Started());
    (void)wendle.Command(password, 1); // the password on standard input; nothing answers
    ASSERT_TRUE(zp::testing::Eventually([&] { return DrawnTraces(traceLog).size() >= 8; }, 120s))
        << DrawnTraces(traceLog).size() << " traces drawn; the program said: " << Said(wendle);
    const std::vector<WendlePoints> drawn = DrawnTraces(traceLog);
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        SCOPED_TRACE("drawn trace " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(ExpectPlausible(drawn[i]));
    }
    EXPECT_EQ("", DrawnOutOfPushOrder(drawn, PushedRecords(pushLog, 0)));

    ASSERT_EQ(0, ::kill(wendle.Pid(), SIGTERM));
    EXPECT_EQ(0, wendle.Wait(30000)) << "ends as Exit does; it said: " << Said(wendle);

    // The unit's eight data connections are all free again: a viewer of the site gets each of them.
    zp::server::test::CLiveViewer viewer(Site());
    const std::string login = viewer.Command("login admin " + password);
    ASSERT_EQ(0u, login.rfind("00000000 ", 0)) << "the test viewer's login was refused";
    for (int k = 0; k < 8; ++k)
    {
        const std::string object = "m" + std::to_string(k);
        ASSERT_EQ("00000000", viewer.Command("make " + object));
        int id = -1;
        ASSERT_HR(S_OK, viewer.Connect(object, 10, {{table.liveCard, table.livePort}}, id))
            << "connection " << k;
        HRESULT hr = E_PENDING;
        ASSERT_TRUE(zp::testing::Eventually(
            [&]
            {
                hr = viewer.Check(object, id, table.livePort);
                return hr != static_cast<HRESULT>(0x80044023u);
            },
            30s));
        EXPECT_HR(S_OK, hr) << "connection " << k;
    }
}
} // namespace
