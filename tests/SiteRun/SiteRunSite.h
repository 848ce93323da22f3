// A temporary site started as ./zp run starts it, with its own addresses and ports, and the table ./zp status
// prints, read back. Test code only.
#pragma once

#include "FreePort.h"
#include "SiteShell.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zp::siterun::test
{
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
    std::string liveCommand;         // that command line as printed
    std::string liveLabel;           // the port as the element tree labels it
    bool liveLabelUidsMatch = false; // the UIDs printed beside the label are the command's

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
            R"re(^zp:     live spectrum of "([^"]*)" \(port uid (\d+), card uid (\d+)\): ((?:ZP_SITE=\S+ )?\S*/Wendle --port (\d+) --card (\d+) --user admin)$)re");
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
                table.liveLabel = m[1];
                table.liveCommand = m[4];
                table.livePort = std::stoi(m[5]);
                table.liveCard = std::stoi(m[6]);
                table.liveLabelUidsMatch = m[2] == m[5] && m[3] == m[6];
            }
            else if (std::regex_search(line, m, simulator))
                table.simulatorPid = std::stoi(m[1]);
            else if (std::regex_search(line, m, server))
                table.servers[m[1]] = {m[2], m[3].matched ? std::stoi(m[3]) : 0};
        }
        return table;
    }
};

inline bool Alive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The site of one test: the central server on PREFIX.BLOCK.1, the simulated unit on PREFIX.BLOCK.2 (each test
// its own block: the tests may run at once). TearDown stops it and ends whatever a failed stop left.
class CSiteRunFixture : public ::testing::Test
{
protected:
    // extraEnv: more NAME=VALUE words for the site's scripts (quoted as the shell needs).
    void StartSite(const std::string& prefix, int block, const std::string& extraEnv = "")
    {
        m_serverAddress = prefix + std::to_string(block) + ".1";
        m_unitAddress = prefix + std::to_string(block) + ".2";
        const std::uint16_t registry = zp::testing::FreePortOn(m_serverAddress.c_str());
        const std::uint16_t portMapper = zp::testing::FreePortOn(m_serverAddress.c_str());
        ASSERT_NE(0, registry);
        ASSERT_NE(0, portMapper) << "the loopback address " << m_serverAddress;
        m_env = "ZP_SITE=" + Quoted(Site()) + " ZP_BUILD_DIR=" + Quoted(ZP_BUILD) +
                " ZP_REGISTRY_PORT=" + std::to_string(registry) + " ZP_SITE_HOST=" + m_serverAddress +
                " ZP_SERVER_ADDRESS=" + m_serverAddress + " ZP_SIM_ADDRESS=" + m_unitAddress +
                " ZP_PORTMAPPER_PORT=" + std::to_string(portMapper) +
                (extraEnv.empty() ? "" : " " + extraEnv);
        m_started = true;
        const CommandOutput run = Run();
        ASSERT_EQ(0, run.status) << run.text;
        m_runText = run.text;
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
        return RunShell("cd " + Quoted(ZP_SOURCE) + " && env " + m_env + " " + command);
    }
    // ./zp run without its build step (the build is this test's own).
    CommandOutput Run() const
    {
        return Shell("deploy/zp-run-site " + Quoted(ZP_SOURCE) + " " + Quoted(ZP_BUILD));
    }
    CommandOutput Zp(const std::string& verb) const { return Shell("./zp " + verb); }
    SiteTable Status() const { return SiteTable::Parse(Zp("status").text); }

    zp::testing::ScratchDir m_dir;
    std::string m_env;
    std::string m_serverAddress;
    std::string m_unitAddress;
    std::string m_runText; // what the last StartSite's run printed
    bool m_started = false;
};
} // namespace zp::siterun::test
