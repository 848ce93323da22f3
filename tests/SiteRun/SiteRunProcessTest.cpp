// The site as ./zp run starts it, on a temporary site with its own addresses and ports: the node, the central
// server and the front as services, the side servers, the simulated unit with its two cards and its modem
// taken up through the control-unit manager; ./zp status, ./zp stop, a second start that adds nothing, and a
// stop after a server was killed (IceGrid starts it again; nothing committed is lost).
#include "SiteRunSite.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using zp::siterun::test::Alive;
using zp::siterun::test::CommandOutput;
using zp::siterun::test::CSiteRunFixture;
using zp::siterun::test::SiteTable;

class SiteRunProcessTest : public CSiteRunFixture
{
protected:
    void StartSite(int block) { CSiteRunFixture::StartSite("127.123.", block); }

    // The unit as the first start leaves it: on line, a JBN1 in slot 2 and a JBN3 in slot 3 with eight ports
    // each, the modem, once.
    static void ExpectTakenUp(const SiteTable& table, const std::string& text)
    {
        EXPECT_NE(0, table.unit) << text;
        EXPECT_EQ("on line", table.unitState) << text;
        ASSERT_EQ(2u, table.cards.size()) << text;
        EXPECT_EQ(2, table.cards[0].slot);
        EXPECT_EQ("JBN1", table.cards[0].model);
        EXPECT_EQ(3, table.cards[1].slot);
        EXPECT_EQ("JBN3", table.cards[1].model);
        for (const SiteTable::Card& card : table.cards)
            EXPECT_EQ(8, card.ports) << "card in slot " << card.slot;
        EXPECT_EQ("ZDA1", table.modem) << text;
        EXPECT_EQ(0, table.twins) << "the unit was added twice:\n" << text;
        EXPECT_EQ(table.cards[0].uid, table.liveCard) << "the live viewer's command line:\n" << text;
        EXPECT_NE(0, table.livePort) << text;
    }

    // The server active again under another process than the one given, within the bound.
    bool ActiveAgain(const std::string& name, int oldPid, SiteTable& table) const
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until)
        {
            table = Status();
            const auto found = table.servers.find(name);
            if (found != table.servers.end() && found->second.state == "active" && found->second.pid != 0 &&
                found->second.pid != oldPid && table.unitState == "on line")
                return true;
            std::this_thread::sleep_for(500ms);
        }
        return false;
    }
};

TEST_F(SiteRunProcessTest, RunStartsTheSiteWithItsUnitAndAStartAfterAStopAddsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartSite(1));
    const CommandOutput status = Zp("status");
    ASSERT_EQ(0, status.status) << status.text;
    const SiteTable first = SiteTable::Parse(status.text);
    for (const char* name : {"Brenmarsh", "Yarrowfen", "Security", "Pimbrook"})
        EXPECT_EQ("active", first.servers.count(name) ? first.servers.at(name).state : "")
            << name << status.text;
    EXPECT_TRUE(Alive(first.nodePid)) << status.text;
    EXPECT_TRUE(Alive(first.simulatorPid)) << status.text;
    ExpectTakenUp(first, status.text);

    const CommandOutput stop = Zp("stop");
    ASSERT_EQ(0, stop.status) << stop.text;
    EXPECT_FALSE(Alive(first.nodePid)) << "the node after ./zp stop";
    EXPECT_FALSE(Alive(first.simulatorPid)) << "the simulator after ./zp stop";
    for (const auto& [name, server] : first.servers)
        EXPECT_FALSE(Alive(server.pid)) << name << " after ./zp stop";

    const CommandOutput again = Run();
    ASSERT_EQ(0, again.status) << again.text;
    EXPECT_NE(std::string::npos, again.text.find("is in the model already")) << again.text;
    const std::string text = Zp("status").text;
    const SiteTable second = SiteTable::Parse(text);
    ExpectTakenUp(second, text);
    EXPECT_EQ(first.unit, second.unit) << "the unit kept its UID";
    ASSERT_EQ(first.cards.size(), second.cards.size());
    for (std::size_t i = 0; i < first.cards.size(); ++i)
        EXPECT_EQ(first.cards[i].uid, second.cards[i].uid) << "card in slot " << first.cards[i].slot;
}

// A server killed with SIGKILL is started again by the node (the services are always active); the unit and
// its cards stay as they were committed, and ./zp stop still ends everything.
TEST_F(SiteRunProcessTest, StopAfterAKilledServerEndsEverythingAndLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartSite(2));
    SiteTable table = Status();
    ExpectTakenUp(table, "");
    const int unit = table.unit;
    for (const char* name : {"Brenmarsh", "Yarrowfen"})
    {
        SCOPED_TRACE(name);
        const int pid = table.servers[name].pid;
        ASSERT_TRUE(Alive(pid));
        ASSERT_EQ(0, ::kill(pid, SIGKILL));
        ASSERT_TRUE(ActiveAgain(name, pid, table)) << Zp("status").text;
        EXPECT_EQ(unit, table.unit);
        EXPECT_EQ(2u, table.cards.size());
    }
    const CommandOutput stop = Zp("stop");
    EXPECT_EQ(0, stop.status) << stop.text;
    EXPECT_FALSE(Alive(table.nodePid));
    EXPECT_FALSE(Alive(table.simulatorPid));
    for (const auto& [name, server] : table.servers)
        EXPECT_FALSE(Alive(server.pid)) << name << " after ./zp stop";
}
} // namespace
