// The road a newcomer walks, on a copy of a checkout's layout (its own zp, deploy/ and build/, the site in
// its run/): ./zp run, the live spectrum command that ./zp status prints typed as it stands (no ZP_SITE: the
// program finds run/ beside its build), the password read with the command ./zp run prints, a trace drawn,
// then ./zp stop while the viewer runs: the viewer shows its error within seconds and ends after OK; then the
// site again and only its servers stopped: the lost server's text. The site's registry port and addresses
// are this test's own (127.147.1.x).
#include "SiteRunSite.h"
#include "WendleLogs.h"

#include "ChildProcess.h"

#include <signal.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using zp::server::test::DrawnTraces;
using zp::siterun::test::Alive;
using zp::siterun::test::CommandOutput;
using zp::siterun::test::Quoted;
using zp::siterun::test::RunShell;
using zp::siterun::test::SiteTable;

constexpr const char* kNewcomerServerGone =
    "Error communicating with the server.  Check the status of the Zephrin server.";

std::string NewcomerLogText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double NewcomerMonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct NewcomerBox
{
    double shownAt = 0;
    std::string text;
};

// The boxes the viewer recorded (ZP_UI_MESSAGE_LOG): the time each was shown and its text.
std::vector<NewcomerBox> NewcomerBoxes(const std::string& path)
{
    std::vector<NewcomerBox> boxes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string text = line.substr(tab + 1);
        for (std::size_t at; (at = text.find("\\n")) != std::string::npos;)
            text.replace(at, 2, "\n");
        boxes.push_back({std::stod(line.substr(0, tab)), text});
    }
    return boxes;
}

class NewcomerRoadSite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_top = (m_dir.path() / "checkout").string();
        fs::create_directories(fs::path(m_top) / "build");
        // The scripts and the client's help pages as the checkout has them; the build's programs and
        // libraries as hard links, so that each program's own location is in the copy.
        const CommandOutput copy = RunShell(
            "cp -a " + Quoted(std::string(ZP_SOURCE) + "/zp") + " " +
            Quoted(std::string(ZP_SOURCE) + "/deploy") + " " + Quoted(m_top) + " && cp -al " +
            Quoted(std::string(ZP_BUILD) + "/bin") + " " + Quoted(std::string(ZP_BUILD) + "/lib") + " " +
            Quoted(m_top + "/build") + " && cp " + Quoted(std::string(ZP_BUILD) + "/zp-product-version") +
            " " + Quoted(m_top + "/build") + " && mkdir -p " + Quoted(m_top + "/Client/Aldmoor") +
            " && cp -a " + Quoted(std::string(ZP_SOURCE) + "/Client/Aldmoor/Help") + " " +
            Quoted(m_top + "/Client/Aldmoor"));
        ASSERT_EQ(0, copy.status) << copy.text;
        const std::string server = "127.147.1.1", unit = "127.147.1.2";
        const std::uint16_t registry = zp::testing::FreePortOn(server.c_str());
        const std::uint16_t portMapper = zp::testing::FreePortOn(server.c_str());
        ASSERT_NE(0, registry);
        ASSERT_NE(0, portMapper) << "the loopback address " << server;
        m_env = "ZP_REGISTRY_PORT=" + std::to_string(registry) + " ZP_SITE_HOST=" + server +
                " ZP_SERVER_ADDRESS=" + server + " ZP_SIM_ADDRESS=" + unit +
                " ZP_PORTMAPPER_PORT=" + std::to_string(portMapper);
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        const SiteTable before = SiteTable::Parse(Shell("./zp status").text);
        const CommandOutput stop = Shell("./zp stop");
        if (HasFailure())
            std::fprintf(stderr, "--- ./zp stop ---\n%s\n", stop.text.c_str());
        std::vector<int> pids{before.nodePid, before.simulatorPid};
        for (const auto& [name, server] : before.servers)
            pids.push_back(server.pid);
        for (const int pid : pids)
            if (Alive(pid))
                (void)::kill(pid, SIGKILL);
    }

    // A command typed at the top of the copy, with nothing naming the site or the build.
    CommandOutput Shell(const std::string& command) const
    {
        return RunShell("cd " + Quoted(m_top) + " && env -u ZP_SITE -u ZP_BUILD_DIR " + m_env + " " +
                        command);
    }

    zp::testing::ScratchDir m_dir;
    std::string m_top;
    std::string m_env;
    bool m_started = false;
};

TEST_F(NewcomerRoadSite, TheCommandsThatRunPrintsWorkAsTypedAndAStoppedSiteIsSeen)
{
    m_started = true;
    // ./zp run without its build step (the build is the test's own; its programs are linked into the copy).
    const CommandOutput run = Shell("deploy/zp-run-site \"$PWD\" \"$PWD/build\"");
    ASSERT_EQ(0, run.status) << run.text;

    // The password, read with the command ./zp run prints, as printed: the copy's default site needs no
    // ZP_SITE.
    std::smatch m;
    static const std::regex secretLine(R"(zp:   (\S+/zp-reg secret get SecurityAdminPassword)\n)");
    ASSERT_TRUE(std::regex_search(run.text, m, secretLine)) << run.text;
    const std::string secretCommand = m[1];
    EXPECT_EQ(m_top + "/build/bin/zp-reg secret get SecurityAdminPassword", secretCommand);
    const CommandOutput secret = Shell(secretCommand);
    ASSERT_EQ(0, secret.status) << secret.text;
    ASSERT_GT(secret.text.size(), 1u);
    const std::string password = secret.text.substr(0, secret.text.size() - 1);

    const CommandOutput status = Shell("./zp status");
    const SiteTable table = SiteTable::Parse(status.text);
    ASSERT_FALSE(table.liveCommand.empty()) << status.text;
    EXPECT_EQ(0u, table.liveCommand.rfind(m_top + "/build/bin/Wendle --port ", 0))
        << "the default site's command names no site: " << table.liveCommand;
    // The port as the tree labels it, beside the UIDs the command takes.
    EXPECT_EQ("JBN 2 Port 1", table.liveLabel) << status.text;
    EXPECT_TRUE(table.liveLabelUidsMatch) << status.text;

    const std::string traceLog = (m_dir.path() / "trace.log").string();
    const std::string boxLog = (m_dir.path() / "boxes.log").string();
    zp::testing::CChildProcess wendle("/bin/sh",
                                      {"-c", "cd " + Quoted(m_top) +
                                                 " && exec env -u ZP_SITE QT_QPA_PLATFORM=offscreen "
                                                 "ZP_WENDLE_TRACE_LOG=" +
                                                 Quoted(traceLog) + " ZP_UI_MESSAGE_LOG=" + Quoted(boxLog) +
                                                 " " + table.liveCommand},
                                      m_dir.path());
    ASSERT_TRUE(wendle.Started());
    (void)wendle.Command(password, 1);
    ASSERT_TRUE(zp::testing::Eventually([&] { return DrawnTraces(traceLog).size() >= 3; }, 120s))
        << DrawnTraces(traceLog).size() << " traces drawn; boxes: " << NewcomerBoxes(boxLog).size()
        << "; it said: " << wendle.ReadLine(200);
    ASSERT_TRUE(NewcomerBoxes(boxLog).empty()) << NewcomerBoxes(boxLog).front().text;

    const CommandOutput stop = Shell("./zp stop");
    const double stopped = NewcomerMonotonicNow();
    ASSERT_EQ(0, stop.status) << stop.text;
    ASSERT_TRUE(zp::testing::Eventually([&] { return !NewcomerBoxes(boxLog).empty(); }, 30s))
        << "the viewer showed nothing after ./zp stop";
    const NewcomerBox box = NewcomerBoxes(boxLog).front();
    EXPECT_LE(box.shownAt - stopped, 2.0) << "shown " << box.shownAt - stopped << " s after ./zp stop ended";
    // ./zp stop ends the simulated unit first: the central server, still serving, answers the next read
    // that the unit's data connection dropped (its log names the failed data call before its shutdown);
    // only a read that reaches no server reads as the lost server.
    const std::string centralLog = NewcomerLogText(m_top + "/run/logs/Brenmarsh.log");
    const auto dataCallFailed = centralLog.find("call to JBN1MONDATASVR on 127.147.1.2 failed");
    const auto shutdown = centralLog.find("shutdown: message loop ended");
    if (box.text == "The connection was dropped. ")
        EXPECT_LT(dataCallFailed, shutdown) << "the central server answered without a dropped unit:\n"
                                            << centralLog;
    else
        EXPECT_EQ(kNewcomerServerGone, box.text);
    // The box is answered (OK) by the recording: the viewer then ends.
    EXPECT_NE(-1, wendle.Wait(30000)) << "the viewer still runs after its error's OK";

    // The servers stopped while the unit runs: no server answers the read, and the viewer says so.
    const CommandOutput again = Shell("deploy/zp-run-site \"$PWD\" \"$PWD/build\"");
    ASSERT_EQ(0, again.status) << again.text;
    const std::string boxLog2 = (m_dir.path() / "boxes2.log").string();
    const std::string traceLog2 = (m_dir.path() / "trace2.log").string();
    zp::testing::CChildProcess second("/bin/sh",
                                      {"-c", "cd " + Quoted(m_top) +
                                                 " && exec env -u ZP_SITE QT_QPA_PLATFORM=offscreen "
                                                 "ZP_WENDLE_TRACE_LOG=" +
                                                 Quoted(traceLog2) + " ZP_UI_MESSAGE_LOG=" + Quoted(boxLog2) +
                                                 " " + table.liveCommand},
                                      m_dir.path());
    ASSERT_TRUE(second.Started());
    (void)second.Command(password, 1);
    ASSERT_TRUE(zp::testing::Eventually([&] { return DrawnTraces(traceLog2).size() >= 3; }, 120s))
        << DrawnTraces(traceLog2).size() << " traces drawn after the second run";
    const CommandOutput node = Shell("deploy/icegrid/zp-icegrid stop \"$PWD/run\"");
    const double nodeStopped = NewcomerMonotonicNow();
    ASSERT_EQ(0, node.status) << node.text;
    ASSERT_TRUE(zp::testing::Eventually([&] { return !NewcomerBoxes(boxLog2).empty(); }, 30s))
        << "the viewer showed nothing after its servers stopped";
    const NewcomerBox gone = NewcomerBoxes(boxLog2).front();
    EXPECT_EQ(kNewcomerServerGone, gone.text);
    EXPECT_LE(gone.shownAt - nodeStopped, 2.0) << "shown " << gone.shownAt - nodeStopped << " s after";
    EXPECT_NE(-1, second.Wait(30000)) << "the viewer still runs after its error's OK";
}
} // namespace
