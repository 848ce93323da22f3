// One site on two machines: two network namespaces joined by a veth pair, with addresses of the documentation
// range 192.0.2.0/24 that exist only inside them. The first holds the registry and node1 with the central
// server, the front and the security server, the simulated unit and the clients; the second holds node2
// with the event log, the alarm server, the hierarchy model, the notification server and the snapshot
// catalogue. A client in the first logs in and adds the unit (./zp run's own step), and a client there
// receives the alarm that a limit event of the unit raises through the alarm server on node2. Needs root.
#include "ChildProcess.h"
#include "SiteShell.h"
#include "ZpTesting.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using zp::siterun::test::CommandOutput;
using zp::siterun::test::Quoted;
using zp::siterun::test::RunShell;

constexpr const char* kRegistryHost = "192.0.2.1";
constexpr const char* kNode2Host = "192.0.2.2";
constexpr const char* kUnitAddress = "192.0.2.3";
constexpr const char* kSedgefallClass = "{529BC3D2-55B0-11D1-BD87-0000C019D9E8}";
// The servers of the second machine.
const std::vector<std::string> kNode2Servers = {"Lathmere", "Sedgefall", "Pimbrook", "Nettleby", "Hobrin"};
const std::vector<std::string> kNode1Servers = {"Brenmarsh", "Yarrowfen", "Security"};

bool Eventually(const std::function<bool()>& done, std::chrono::seconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TwoNodeProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unique per run, also beside what a killed run of the same process id left (a veth name has at most
        // 15 characters).
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const std::string tag =
            std::to_string(::getpid() % 100000) + "x" +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 10000);
        m_first = "zp2n-" + tag + "-a";
        m_second = "zp2n-" + tag + "-b";
        const std::string vethA = "zv" + tag + "a", vethB = "zv" + tag + "b";
        // Namespaces are the kernel's to refuse (no root, a container without them): then there is no second
        // machine to run on.
        // A missing ip command is a missing install step (package iproute2, which ./zp setup installs).
        ASSERT_EQ(0, RunShell("command -v ip").status)
            << "the ip command is not installed (package iproute2): the namespaces cannot be made";
        const CommandOutput probe = RunShell("ip netns add " + m_first);
        if (probe.status != 0)
            ZP_SKIP_MACHINE_CANNOT("the kernel refuses network namespaces here (ip netns add: "
                                   << probe.text << "): two machines cannot be built");
        m_made.push_back(m_first);
        ASSERT_EQ(0, Root("ip netns add " + m_second));
        m_made.push_back(m_second);
        ASSERT_EQ(0, Root("ip link add " + vethA + " type veth peer name " + vethB));
        ASSERT_EQ(0, Root("ip link set " + vethA + " netns " + m_first));
        ASSERT_EQ(0, Root("ip link set " + vethB + " netns " + m_second));
        for (const std::string& line :
             {"-n " + m_first + " addr add " + kRegistryHost + "/24 dev " + vethA,
              "-n " + m_first + " addr add " + std::string(kUnitAddress) + "/24 dev " + vethA,
              "-n " + m_first + " link set " + vethA + " up", "-n " + m_first + " link set lo up",
              "-n " + m_second + " addr add " + kNode2Host + "/24 dev " + vethB,
              "-n " + m_second + " link set " + vethB + " up", "-n " + m_second + " link set lo up"})
            ASSERT_EQ(0, Root("ip " + line)) << line;
    }

    void TearDown() override
    {
        if (!m_made.empty() && std::filesystem::exists(Site() + "/icegrid"))
        {
            const CommandOutput stop = RunShell("cd " + Quoted(ZP_SOURCE) + " && ZP_SITE=" + Quoted(Site()) +
                                                " ZP_BUILD_DIR=" + Quoted(ZP_BUILD) + " ./zp stop");
            if (HasFailure())
                std::fprintf(stderr, "--- ./zp stop ---\n%s\n--- node1 ---\n%s\n--- node2 ---\n%s\n",
                             stop.text.c_str(), Tail(Site() + "/logs/icegridnode.log").c_str(),
                             Tail(Site() + "/logs/icegridnode-node2.log").c_str());
        }
        m_run.reset();
        m_recorder.reset();
        // Whatever still runs inside the namespaces ends with them.
        for (const std::string& ns : m_made)
        {
            (void)RunShell("ip netns pids " + ns + " | xargs -r kill -KILL");
            (void)RunShell("ip netns del " + ns);
        }
    }

    static int Root(const std::string& command)
    {
        const CommandOutput out = RunShell(command);
        EXPECT_EQ(0, out.status) << command << ": " << out.text;
        return out.status;
    }
    static std::string Tail(const std::string& path)
    {
        const std::string text = FileText(path);
        return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }

    std::string Site() const { return m_dir.path().string() + "/site"; }
    std::string InFirst(const std::string& command) const
    {
        return "ip netns exec " + m_first + " env ZP_SITE=" + Quoted(Site()) + " " + command;
    }
    std::string InSecond(const std::string& command) const
    {
        return "ip netns exec " + m_second + " env ZP_SITE=" + Quoted(Site()) + " " + command;
    }
    // The namespace a process runs in.
    static std::string NamespaceOf(int pid)
    {
        std::string name = RunShell("ip netns identify " + std::to_string(pid)).text;
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        return name;
    }

    zp::testing::ScratchDir m_dir;
    std::string m_first;
    std::string m_second;
    std::vector<std::string> m_made;
    std::unique_ptr<zp::testing::CChildProcess> m_run;
    std::unique_ptr<zp::testing::CChildProcess> m_recorder;
};

TEST_F(TwoNodeProcessTest, ServersOnTwoNodesTakeUpTheUnitAndDeliverItsAlarm)
{
    // The site's two machines: the registry's address, node2's, and which servers run there.
    std::filesystem::create_directories(Site() + "/icegrid");
    std::ofstream(Site() + "/icegrid/nodes") << "node2 " << kNode2Host << "\n";
    {
        std::ofstream placement(Site() + "/icegrid/placement");
        for (const std::string& server : kNode2Servers)
            placement << server << " node2\n";
    }
    // ./zp run on the first machine (without its build step); it waits for node2 once the registry runs.
    const std::string run =
        InFirst("ZP_SITE_HOST=" + std::string(kRegistryHost) + " ZP_SERVER_ADDRESS=" + kRegistryHost +
                " ZP_SIM_ADDRESS=" + kUnitAddress + " ZP_BUILD_DIR=" + Quoted(ZP_BUILD) +
                " deploy/zp-run-site " + Quoted(ZP_SOURCE) + " " + Quoted(ZP_BUILD));
    m_run = std::make_unique<zp::testing::CChildProcess>("/bin/sh", std::vector<std::string>{"-c", run},
                                                         ZP_SOURCE);
    ASSERT_TRUE(m_run->Started());
    ASSERT_TRUE(Eventually(
        [&] { return FileText(Site() + "/logs/icegridnode.log").find("zp-node ready") != std::string::npos; },
        120s))
        << "the registry's node did not come up";
    const CommandOutput node2 =
        RunShell(InSecond(Quoted(std::string(ZP_SOURCE) + "/deploy/icegrid/zp-icegrid") + " node " +
                          Quoted(Site()) + " node2"));
    ASSERT_EQ(0, node2.status) << node2.text;
    std::string output;
    for (std::string line; !(line = m_run->ReadLine(240000)).empty();)
        output += line + "\n";
    ASSERT_EQ(0, m_run->Wait(30000)) << output;
    EXPECT_NE(std::string::npos, output.find("the unit at " + std::string(kUnitAddress) + ": uid")) << output;

    // Each server on its machine.
    const CommandOutput states = RunShell(
        InFirst(Quoted(std::string(ZP_SOURCE) + "/deploy/icegrid/zp-icegrid") + " states " + Quoted(Site())));
    ASSERT_EQ(0, states.status) << states.text;
    const auto pidOf = [&](const std::string& server)
    {
        const auto at = states.text.find(server + " active (pid = ");
        return at == std::string::npos ? 0 : std::atoi(states.text.c_str() + at + server.size() + 15);
    };
    for (const std::string& server : kNode1Servers)
        EXPECT_EQ(m_first, NamespaceOf(pidOf(server))) << server << "\n" << states.text;
    for (const std::string& server : {std::string("Sedgefall"), std::string("Pimbrook")})
        EXPECT_EQ(m_second, NamespaceOf(pidOf(server))) << server << "\n" << states.text;

    // A client of the first machine on the alarm server of the second, then the unit's limit event.
    m_recorder = std::make_unique<zp::testing::CChildProcess>(
        "/bin/sh",
        std::vector<std::string>{
            "-c", "exec " + InFirst(Quoted(std::string(ZP_BUILD) + "/bin/zp_sedgefall_recorder"))},
        ZP_SOURCE, false);
    ASSERT_TRUE(m_recorder->Started());
    ASSERT_EQ("create A 0x00000000", m_recorder->Command("create A " + std::string(kSedgefallClass), 60000));
    ASSERT_EQ("sink S", m_recorder->Command("sink S alarms"));
    ASSERT_EQ(0u, m_recorder->Command("advise A IAlarmUpdate S").rfind("advise S 0x00000000", 0));
    ASSERT_EQ("security 0x00000000", m_recorder->Command("security A 1"));
    {
        std::ofstream control(Site() + "/simulator/control");
        control << "limit 2 0 1 on\n";
    }
    std::string alarm;
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (alarm.empty() && std::chrono::steady_clock::now() < until)
    {
        const std::string line = m_recorder->ReadLine(5000);
        if (line.rfind("call S NewAlarm ", 0) == 0)
            alarm = line;
    }
    EXPECT_FALSE(alarm.empty()) << "no alarm reached the client; the simulator:\n"
                                << Tail(Site() + "/logs/Brackwater.log") << "\nthe central server:\n"
                                << Tail(Site() + "/logs/Brenmarsh.log");
}
} // namespace
