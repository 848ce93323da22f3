// The front as a service of its site: "-Service" installs it (the node keeps it running past its last
// release), a second "-Service" removes and installs it again, the unknown control is reported, the stop
// control ends the loop with objects alive, "/RegServer" takes the service back, and then the front is a
// local server that ends with its last release.
#include "YarrowfenSite.h"

#include "Registry/RegistryKey.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibPing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace zp::front::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::server::test::CSideServerSite;
namespace B = Zephrin::Brenmarsh;

class YarrowfenServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_site = std::make_unique<CSideServerSite>(CentralLine() + FrontLine(), std::vector<std::string>{},
                                                   CSideServerSite::Security::None);
        ASSERT_TRUE(m_site->Started()) << "site in " << m_site->Path();
        static char arg0[] = "YarrowfenServiceTests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                                   ProcessRole::Client));
    }
    void TearDown() override
    {
        if (CRemoteRuntime::IsInitialized())
            CRemoteRuntime::Uninitialize();
        m_site.reset();
    }
    int FrontPid() const
    {
        std::string script;
        std::getline(std::ifstream(m_site->Path() / "icegrid" / "script"), script);
        const auto pid = zp::remote::test::RunCommand("'" + script + "' server '" + m_site->Path().string() +
                                                      "' pid Yarrowfen 2>/dev/null");
        try
        {
            return pid.status == 0 ? std::stoi(pid.output) : 0;
        }
        catch (const std::exception&)
        {
            return 0;
        }
    }
    std::string Services() const
    {
        std::ifstream in(m_site->Path() / "icegrid" / "services");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::optional<std::string> LocalService() const
    {
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, "AppID\\{5D9C0FE1-4C92-11D1-8019-00E029058E5A}",
                                        KEY_READ, key) != ERROR_SUCCESS)
            return std::nullopt;
        return key.ReadString("LocalService");
    }
    bool Pings(const FrontObject& made) const
    {
        int hr = E_FAIL;
        return SUCCEEDED(Modal(
                   [&]
                   {
                       hr = made.Get<B::IZephrinPingZPPrx>("IZephrinPingZP")->Ping();
                       return S_OK;
                   })) &&
               hr == S_OK;
    }

    std::unique_ptr<CSideServerSite> m_site;
};

TEST_F(YarrowfenServiceTest, AsAServiceItOutlivesItsObjectsUntilTheStopControl)
{
    const auto installed = RunProgram("Yarrowfen", "-Service");
    ASSERT_EQ(0, installed.status) << installed.output;
    EXPECT_EQ("Yarrowfen", LocalService().value_or(""));
    EXPECT_EQ("Yarrowfen\n", Services());
    int pid = 0;
    ASSERT_TRUE(zp::testing::Eventually([&] { return (pid = FrontPid()) > 0; }, 30s));
    ASSERT_TRUE(zp::testing::Eventually(
        [&] {
            return InOrder(FrontOutput(m_site->Path()), {"start: running as a service", "Service started"});
        },
        30s))
        << FrontOutput(m_site->Path());

    // The last release does not end a service.
    {
        auto made = Create(CLSID_ZDAManagerFwd, {"IZephrinPingZP"});
        ASSERT_HR(S_OK, made.hr);
        EXPECT_TRUE(Pings(made));
    }
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(pid, FrontPid());

    // An unknown control is reported; SIGHUP changes nothing.
    ASSERT_EQ(0, ::kill(pid, SIGHUP));
    ASSERT_EQ(0, ::kill(pid, SIGUSR1));
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return FrontOutput(m_site->Path()).find("Bad service request") != std::string::npos; }, 10s));
    EXPECT_EQ(pid, FrontPid());

    // "-Service" again: the old service removed (stopped), then installed and started anew.
    const auto again = RunProgram("Yarrowfen", "-Service");
    ASSERT_EQ(0, again.status) << again.output;
    EXPECT_EQ("Yarrowfen\n", Services());
    int second = 0;
    EXPECT_TRUE(zp::testing::Eventually([&] { return (second = FrontPid()) > 0 && second != pid; }, 30s));
    // (The old process stays a zombie until its parent reaps it.)
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pid); }, 10s));

    // The stop control with an object alive: the loop ends, the classes are withdrawn, the service stops.
    ASSERT_TRUE(zp::testing::Eventually(
        [&] { return FrontOutput(m_site->Path()).find("start: serving", 0) != std::string::npos; }, 30s));
    auto alive = Create(CLSID_JBNPortManagerFwd, {"IZephrinPingZP"});
    ASSERT_HR(S_OK, alive.hr);
    const auto mark = FrontOutput(m_site->Path()).size();
    ASSERT_EQ(0, ::kill(second, SIGTERM));
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            return InOrder(FrontOutput(m_site->Path(), mark),
                           {"stop control", "shutdown: message loop ended", "shutdown: class objects revoked",
                            "Service stopped"});
        },
        20s))
        << FrontOutput(m_site->Path(), mark);
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(second); }, 20s));
    alive = FrontObject{};

    // "/RegServer" after "-Service": the mark and "LocalService" go; the next start is a local server that
    // ends with its last release.
    const auto local = RunProgram("Yarrowfen", "/RegServer");
    ASSERT_EQ(0, local.status) << local.output;
    EXPECT_FALSE(LocalService());
    EXPECT_EQ("", Services());
    EXPECT_TRUE(zp::testing::Eventually([&] { return FrontPid() == 0; }, 30s));
    const auto before = FrontOutput(m_site->Path()).size();
    int third = 0;
    {
        auto made = Create(CLSID_QNBManagerFwd, {"IZephrinPingZP"});
        ASSERT_HR(S_OK, made.hr);
        EXPECT_TRUE(Pings(made));
        third = FrontPid();
        EXPECT_GT(third, 0);
    }
    EXPECT_TRUE(
        zp::testing::Eventually([&] { return third > 0 && !zp::remote::test::ProcessExists(third); }, 20s));
    const std::string run = FrontOutput(m_site->Path(), before);
    EXPECT_TRUE(InOrder(run, {"Service started", "start: serving", "shutdown: class objects revoked"}))
        << run;
    EXPECT_EQ(std::string::npos, run.find("running as a service")) << run;
    EXPECT_EQ(std::string::npos, run.find("Service stopped")) << run;
}

// Without the node the service cannot be installed: the texts go to stderr, the classes are registered.
TEST_F(YarrowfenServiceTest, WithoutTheNodeTheInstallationSaysSo)
{
    const auto stopped = zp::remote::test::RunCommand(
        "'" +
        [&]
        {
            std::string script;
            std::getline(std::ifstream(m_site->Path() / "icegrid" / "script"), script);
            return script;
        }() +
        "' stop '" + m_site->Path().string() + "'");
    ASSERT_EQ(0, stopped.status) << stopped.output;
    const auto installed = RunProgram("Yarrowfen", "-Service");
    EXPECT_EQ(1, installed.status);
    EXPECT_NE(std::string::npos, installed.output.find("Yarrowfen: Couldn't open service manager"))
        << installed.output;
    CLSID clsid{};
    EXPECT_HR(S_OK, CLSIDFromText("QNBManager.QNBManager.1", &clsid));
    EXPECT_EQ(CLSID_QNBManagerFwd, clsid);
}
} // namespace
} // namespace zp::front::test
