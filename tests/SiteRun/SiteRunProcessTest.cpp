// The site as ./zp run starts it, on a temporary site with its own addresses and ports: the node, the central
// server and the front as services, the side servers, the simulated unit with its two cards and its modem
// taken up through the control-unit manager; ./zp status, ./zp stop, a second start that adds nothing, and a
// stop after a server was killed (IceGrid starts it again; nothing committed is lost).
#include "FreePort.h"
#include "SiteShell.h"
#include "ZpTesting.h"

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
using zp::siterun::test::CommandOutput;
using zp::siterun::test::Quoted;

// What ./zp status prints, read back.
struct SiteTable
{
    struct Server
    {
        std::string state; // "active", "inactive", ...
        int pid = 0;
    };
    struct Card
    {
        int slot = -1;
        int uid = 0;
        std::string model;
        int ports = 0;
    };
    std::map<std::string, Server> servers;
    int nodePid = 0;
    int simulatorPid = 0;
    int unit = 0;
    std::string unitState;
    std::vector<Card> cards;
    std::string modem;
    int twins = 0;
    int livePort = 0; // the viewer's command line: its port and card
    int liveCard = 0;

    static SiteTable Parse(const std::string& text)
    {
        static const std::regex node(R"(^zp: servers of the site \(IceGrid node (\d+),)");
        static const std::regex server(R"(^zp:   (\w+) +(\w+)(?: \(pid = (\d+))?)");
        static const std::regex simulator(R"(^zp: simulator on \S+ \(pid (\d+),)");
        static const std::regex unit(R"(^zp:   unit \S+  uid (\d+)  "[^"]*"  (.+)$)");
        static const std::regex card(R"(^zp:     card  slot (\d+)  uid (\d+)  (\S+)  (\d+) ports$)");
        static const std::regex modem(R"(^zp:     modem (\S+)$)");
        static const std::regex twin(R"(^zp:     also at this address)");
        static const std::regex live(
            R"(^zp:     live spectrum of port 0 of slot 2: (?:ZP_SITE=\S+ )?\S*/Wendle --port (\d+) --card (\d+) --user admin$)");
        SiteTable table;
        std::istringstream in(text);
        std::smatch m;
        for (std::string line; std::getline(in, line);)
        {
            if (std::regex_search(line, m, node))
                table.nodePid = std::stoi(m[1]);
            else if (std::regex_search(line, m, unit))
            {
                table.unit = std::stoi(m[1]);
                table.unitState = m[2];
            }
            else if (std::regex_search(line, m, card))
                table.cards.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], std::stoi(m[4])});
            else if (std::regex_search(line, m, modem))
                table.modem = m[1];
            else if (std::regex_search(line, m, twin))
                ++table.twins;
            else if (std::regex_search(line, m, live))
            {
                table.livePort = std::stoi(m[1]);
                table.liveCard = std::stoi(m[2]);
            }
            else if (std::regex_search(line, m, simulator))
                table.simulatorPid = std::stoi(m[1]);
            else if (std::regex_search(line, m, server))
                table.servers[m[1]] = {m[2], m[3].matched ? std::stoi(m[3]) : 0};
        }
        return table;
    }
};

bool Alive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

class SiteRunProcessTest : public ::testing::Test
{
protected:
    // Each test its own third address byte: the tests of the suite may run at once.
    void StartSite(int block)
    {
        m_serverAddress = "127.123." + std::to_string(block) + ".1";
        m_unitAddress = "127.123." + std::to_string(block) + ".2";
        const std::uint16_t registry = zp::testing::FreePortOn(m_serverAddress.c_str());
        const std::uint16_t portMapper = zp::testing::FreePortOn(m_serverAddress.c_str());
        ASSERT_NE(0, registry);
        ASSERT_NE(0, portMapper) << "the loopback address " << m_serverAddress;
        m_env = "ZP_SITE=" + Quoted(Site()) + " ZP_BUILD_DIR=" + Quoted(ZP_BUILD) +
                " ZP_REGISTRY_PORT=" + std::to_string(registry) + " ZP_SITE_HOST=" + m_serverAddress +
                " ZP_SERVER_ADDRESS=" + m_serverAddress + " ZP_SIM_ADDRESS=" + m_unitAddress +
                " ZP_PORTMAPPER_PORT=" + std::to_string(portMapper);
        m_started = true;
        const CommandOutput run = Run();
        ASSERT_EQ(0, run.status) << run.text;
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        const SiteTable before = Status();
        const CommandOutput stop = Zp("stop");
        if (HasFailure())
            std::fprintf(stderr, "--- ./zp stop ---\n%s\n", stop.text.c_str());
        // Whatever a failed stop left behind.
        std::vector<int> pids{before.nodePid, before.simulatorPid};
        for (const auto& [name, server] : before.servers)
            pids.push_back(server.pid);
        for (const int pid : pids)
            if (Alive(pid))
                (void)::kill(pid, SIGKILL);
    }

    std::string Site() const { return m_dir.path().string() + "/site"; }

    CommandOutput Shell(const std::string& command) const
    {
        return zp::siterun::test::RunShell("cd " + Quoted(ZP_SOURCE) + " && env " + m_env + " " + command);
    }
    // ./zp run without its build step (the build is this test's own).
    CommandOutput Run() const
    {
        return Shell("deploy/zp-run-site " + Quoted(ZP_SOURCE) + " " + Quoted(ZP_BUILD));
    }
    CommandOutput Zp(const std::string& verb) const { return Shell("./zp " + verb); }
    SiteTable Status() const { return SiteTable::Parse(Zp("status").text); }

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

    zp::testing::ScratchDir m_dir;
    std::string m_env;
    std::string m_serverAddress;
    std::string m_unitAddress;
    bool m_started = false;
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
