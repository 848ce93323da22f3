// A control unit's event sink end to end: the central server's test build connects its sink to a Brackwater
// simulator (a process of its own, on loopback addresses of the test's own, 127.0.71.x), and the unit's
// events reach the server's own ProcessEvent and so the stand-in element of the unit's UID, in the order
// sent; the simulator killed, the driver's offline event follows them.
#include "ControllerSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "ChildProcess.h"
#include "Com/ClassRegistry.h"
#include "FreePort.h"
#include "ZpTesting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#ifndef ZP_QNB_MODULE
#error "the build names the driver library"
#endif
#ifndef ZP_BRACKWATER
#define ZP_BRACKWATER ""
#endif

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using zp::testing::FreePortOn;

constexpr const char* kServerAddress = "127.0.71.1";
constexpr const char* kUnitAddress = "127.0.71.2";

class EventSinkTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_STRNE("", ZP_BRACKWATER) << "this build has no Brackwater simulator, which the test needs";
        // Before the server starts: its address, the driver class in the site's class registry, and the
        // unit's port mapper (a port the system handed out) as the driver reads it from the device settings.
        m_portMapperPort = FreePortOn(kUnitAddress);
        ASSERT_NE(0, m_portMapperPort);
        ASSERT_TRUE(Reg("Server", "ServerIPAddress sz " + Quoted(kServerAddress)));
        ASSERT_TRUE(Reg("Device", "PortMapperPort dword " + std::to_string(m_portMapperPort)));
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
    }

    bool Reg(const std::string& key, const std::string& value)
    {
        const auto set = zp::remote::test::RunCommand(
            Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\" + key + "' " + value);
        EXPECT_EQ(0, set.status) << set.output;
        return set.status == 0;
    }
    // The device events the server handed the element, as the stand-in recorded them: "0xID payloadLength".
    std::vector<std::string> EventsOf(int uid)
    {
        const std::string prefix = "handle_device_event " + std::to_string(uid) + " 3 ";
        std::vector<std::string> events;
        for (const auto& call : CallsOf(prefix))
            if (call.rfind(prefix + "0x20007 ", 0) != 0) // the unit's watchdog, whenever it runs
                events.push_back(call.substr(prefix.size()));
        return events;
    }

    std::uint16_t m_portMapperPort = 0;
    zp::testing::ScratchDir m_dir;
};

TEST_F(EventSinkTest, TheSimulatorsEventsReachTheElementInOrderAndItsEndTheOfflineEvent)
{
    const int uid = AddUnit(kUnitAddress);
    ASSERT_NE(0, uid);
    ASSERT_NE(nullptr, Probe());
    zp::testing::CChildProcess sim(ZP_BRACKWATER,
                                   {"--headless", "--boot", "--address", kUnitAddress, "--host",
                                    kServerAddress, "--portmapper-port", std::to_string(m_portMapperPort),
                                    "--firmware", (m_dir.path() / "Firmware").string()},
                                   m_dir.path(), false);
    ASSERT_EQ(0u, sim.ReadLine(30000).rfind("ok on line", 0));
    // The unit's UID, and the slots of its slot pass: two cards detected and not yet assigned, nothing else.
    ASSERT_EQ("ok", sim.Command("uid " + std::to_string(uid)));
    for (int slot = 1; slot <= 15; ++slot)
        for (const char* which : {"detected", "assigned"})
            ASSERT_EQ("ok", sim.Command("slot " + std::to_string(slot) + " " + which + " 0"));
    ASSERT_EQ("ok", sim.Command("slot 3 detected 2"));
    ASSERT_EQ("ok", sim.Command("slot 5 detected 6"));

    int sink = -1;
    ASSERT_HR(S_OK, Probe()->ConnectSink(kUnitAddress, uid, sink));
    ASSERT_GE(sink, 0);
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return sim.Command("status").find("events connected") != std::string::npos; }, 20s));
    // The slot pass (new devices of slots 3 and 5), then what the unit is told to send, in that order.
    const std::string src = " " + std::to_string(uid) + " ";
    ASSERT_EQ("ok", sim.Command("event 0x20003" + src + "1 0"));
    ASSERT_EQ("ok", sim.Command("event 0x20011" + src + "1 2 7 8"));
    ASSERT_EQ("ok", sim.Command("event 0x20005" + src + "0 1 4"));
    const std::vector<std::string> sent = {"0x20006 3", "0x20006 3", "0x20003 0", "0x20011 2", "0x20005 1"};
    EXPECT_TRUE(zp::testing::Eventually([&] { return EventsOf(uid).size() >= sent.size(); }, 30s));
    EXPECT_EQ(sent, EventsOf(uid)) << m_site->Log();

    // The unit gone without a word: the driver's offline event reaches the element after them.
    ASSERT_TRUE(sim.Started());
    ASSERT_EQ(0, ::kill(sim.Pid(), SIGKILL));
    EXPECT_EQ(128 + SIGKILL, sim.Wait(10000));
    EXPECT_TRUE(zp::testing::Eventually([&] { return EventsOf(uid).size() > sent.size(); }, 30s));
    const auto events = EventsOf(uid);
    ASSERT_EQ(sent.size() + 1, events.size()) << ::testing::PrintToString(events);
    EXPECT_EQ(0u, events.back().rfind("0x20002 ", 0)) << events.back();
    // The driver's own answer to a disconnect from a unit that is gone does not matter here.
    (void)Probe()->DisconnectSink(sink);
}
} // namespace
} // namespace zp::server::test
