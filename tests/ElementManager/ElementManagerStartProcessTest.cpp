// The element manager's start-up and shutdown in the test build of the central server, with stand-in
// elements and the side servers' stand-ins: the start notices and entry, the boot source it cannot start
// without, "AlarmSync", the forwarded events while the main thread waits on a slow stand-in, the daily
// pruning on the test clock, and the process's life after its clients have gone.
#include "ControllerSite.h"

#include "ProbeClass.h"

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ChildProcess.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBONLINESVR.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <optional>
#include <thread>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

constexpr int kRejected = static_cast<int>(0x80010001u); // RPC_E_CALL_REJECTED
constexpr const char* kPrune = "IZDAManagement.PruneBroadcastList";

class ElementManagerProcessTest : public ControllerTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return ControllerTest::BrenmarshLine() + " " + StringFromGUID(CLSID_FilterProbe);
    }
    // The pruning tests run on the test clock, started near the server's local midnight.
    std::vector<std::string> ExtraSettings() const override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (name.find("BeforeMidnight") != std::string::npos)
            return {"Zephrin.TestBuild.Clock=midnight-30"};
        if (name.find("AfterMidnight") != std::string::npos)
            return {"Zephrin.TestBuild.Clock=midnight+30"};
        // Without the modem manager the pruning thread holds no object of the server's own.
        if (name.find("Outlives") != std::string::npos)
            return {"Zephrin.ElementStandIns.LeaveOut=ZDAManager"};
        return {};
    }
    int Prunes() { return static_cast<int>(CallsOf(kPrune).size()); }
    // Moves the server's test clock on, step by step (see IControllerProbe::AdvanceClock).
    bool Advance(int stepMs, int steps)
    {
        if (!Probe() || !Probe()->AdvanceClock(stepMs, steps))
            return false;
        bool done = false, ok = false;
        zp::testing::Eventually(
            [&]
            {
                Probe()->ClockDone(done, ok);
                return done;
            },
            180s);
        return done && ok;
    }

    // Starts the server through the node and waits until it serves.
    void StartServer()
    {
        const std::size_t from = m_site->Log().size();
        ASSERT_TRUE(Server("start", "Brenmarsh"));
        ASSERT_TRUE(
            zp::testing::Eventually([&] { return m_site->LogHasInOrder({"start: serving"}, from); }, 30s))
            << m_site->Log();
    }
    // Stops it with the stop control and waits until it has ended.
    void StopServer()
    {
        const int pid = m_site->ServerPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(0, ::kill(pid, SIGTERM));
        ASSERT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pid); }, 30s));
        ForgetServerObjects();
    }

    // The side stand-in's calls of an operation, as "name=value ..." texts.
    std::vector<std::string> SideCalls(REFCLSID clsid, const std::string& operation)
    {
        std::vector<std::string> found;
        for (const auto& call : Control(clsid)->Calls())
            if (call.operation == operation)
                found.push_back(call.args);
        return found;
    }
    void SetAlarmSync(std::optional<DWORD> value)
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
        if (value)
            ASSERT_EQ(ERROR_SUCCESS, key.WriteDword(kAlarmSyncValue, *value));
        else
            (void)key.DeleteValue(kAlarmSyncValue);
    }
};

// Every UID from 0 to the last minted one is told of the start, the removed ones skipped; the event log gets
// the start entry; a second manager neither tells the elements nor logs.
TEST_F(ElementManagerProcessTest, TheStartReachesEveryElementOnceAndIsLogged)
{
    const int unit = AddUnit();
    const int removed = AddCard(unit, 1);
    const int last = AddCard(unit, 2);
    RemoveElement(removed);
    ASSERT_NE(nullptr, Probe());
    const auto starts = [&](int uid) { return CallsOf("handle_device_event " + std::to_string(uid) + " 4"); };
    EXPECT_EQ(1u, starts(unit).size());
    EXPECT_TRUE(starts(removed).empty());
    EXPECT_EQ(1u, starts(last).size());
    std::vector<std::string> entries;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            entries = SideCalls(CLSID_LogEvent, "LogEvent");
            return !entries.empty();
        },
        10s));
    ASSERT_EQ(1u, entries.size());
    EXPECT_NE(std::string::npos, entries[0].find("source=0 text= type=262144")) << entries[0];

    EXPECT_FALSE(Probe()->SecondManagerStarts());
    EXPECT_EQ(1u, starts(unit).size());
    EXPECT_TRUE(CallsOf("handle_device_event " + std::to_string(unit) + " 6").empty());
    EXPECT_EQ(1u, SideCalls(CLSID_LogEvent, "LogEvent").size());
}

// Without the boot notification class the element manager cannot be built: the server ends at once, never
// serving.
TEST_F(ElementManagerProcessTest, WithoutTheBootClassTheServerEndsWithoutServing)
{
    ASSERT_TRUE(m_site->RegisterBootNotification(false));
    (void)m_site->Script("server " + Quoted(m_site->Path().string()) + " start Brenmarsh");
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            return m_site->LogHasInOrder(
                {"start: the element manager could not start", "shutdown: start-up abandoned"});
        },
        30s))
        << m_site->Log();
    EXPECT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() == 0; }, 20s));
    EXPECT_FALSE(m_site->LogHasInOrder({"start: serving"})) << m_site->Log();
}

// "AlarmSync": missing or 2 does nothing; 1 sends the alarm server every UID that has an element.
TEST_F(ElementManagerProcessTest, AlarmSyncSendsTheElementsOnlyWhenSetToOne)
{
    const int unit = AddUnit();
    const int card = AddCard(unit, 4);
    struct Case
    {
        std::optional<DWORD> value;
        bool bSent;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{2, false}, Case{1, true}})
    {
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : "missing");
        SetAlarmSync(c.value);
        Control(CLSID_AlarmManager)->ClearCalls();
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const auto sent = SideCalls(CLSID_AlarmManager, "CheckElements");
        if (c.bSent)
        {
            ASSERT_EQ(1u, sent.size());
            EXPECT_NE(std::string::npos,
                      sent[0].find("uids=" + std::to_string(unit) + "," + std::to_string(card) + " num=2"))
                << sent[0];
        }
        else
            EXPECT_TRUE(sent.empty()) << sent.front();
        ASSERT_NO_FATAL_FAILURE(StopServer());
    }
}

// A forwarded event waits while the main thread waits on the slow alarm stand-in (its calls are refused
// meanwhile) and reaches the element once after; a forwarder still retrying at the stop is ended and
// joined, and the server shuts down in order.
TEST_F(ElementManagerProcessTest, AForwardedEventReachesTheElementOnceTheMainThreadIsFree)
{
    const int unit = AddUnit();
    auto filter = MakeAs<Zephrin::FilterProbe::IFilterProbePrx>(CLSID_FilterProbe, "IFilterProbe");
    ASSERT_NE(nullptr, filter);
    ASSERT_NE(nullptr, Probe());
    const std::string forwarded = "handle_device_event " + std::to_string(unit) + " 3 0xF0001 0";

    Control(CLSID_AlarmManager)->Delay("NewAlarm", 1500);
    auto wait = std::async(std::launch::async, [&] { return filter->WaitOnAlarmServer(false); });
    ASSERT_TRUE(zp::testing::Eventually([&] { return filter->Waiting(); }, 10s));
    ASSERT_TRUE(Probe()->Forward(unit, 0xF0001));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(filter->Waiting());
    EXPECT_TRUE(CallsOf("handle_device_event " + std::to_string(unit) + " 3").empty());
    EXPECT_HR(S_OK, wait.get());
    EXPECT_TRUE(zp::testing::Eventually([&] { return !CallsOf(forwarded).empty(); }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(std::vector<std::string>{forwarded},
              CallsOf("handle_device_event " + std::to_string(unit) + " 3"));

    // At the stop a forwarder still waits for the main thread.
    Control(CLSID_AlarmManager)->Delay("NewAlarm", 3000);
    auto second = std::async(std::launch::async,
                             [&]
                             {
                                 try
                                 {
                                     return filter->WaitOnAlarmServer(false);
                                 }
                                 catch (const std::exception&)
                                 {
                                     return static_cast<int>(E_FAIL);
                                 }
                             });
    ASSERT_TRUE(zp::testing::Eventually([&] { return filter->Waiting(); }, 10s));
    ASSERT_TRUE(Probe()->Forward(unit, 0xF0001));
    const int pid = m_site->ServerPid();
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pid); }, 30s));
    (void)second.get();
    EXPECT_TRUE(m_site->LogHasInOrder({"stop control", "shutdown: message loop ended", "daily pruning: ended",
                                       "shutdown: element manager destroyed", "shutdown: done"}))
        << m_site->Log();
}

// A unit's boot notice from the network reaches its element as ProcessBootMessage on the main thread (event
// 0x20001, payload length 1), once; the notice is answered at once while the main thread waits on the slow
// alarm stand-in, and the event follows the wait.
TEST_F(ElementManagerProcessTest, ABootNoticeReachesItsUnitOnceTheMainThreadIsFree)
{
    const std::string address = "127.0.26.12", other = "127.0.26.13";
    const int unit = AddUnit(address);
    const int second = AddUnit(other);
    auto filter = MakeAs<Zephrin::FilterProbe::IFilterProbePrx>(CLSID_FilterProbe, "IFilterProbe");
    ASSERT_NE(nullptr, filter);
    ASSERT_NE(nullptr, Probe());
    zp::reg::CRegistryKey device;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_READ, device));
    const auto port = device.ReadDword(zp::device::kPortMapperValue);
    ASSERT_TRUE(port);
    const auto boots = [&](int uid) { return CallsOf("handle_device_event " + std::to_string(uid) + " 3"); };

    zp::testing::ScratchDir dir;
    zp::testing::CChildProcess testUnit(
        ZP_TESTUNIT_PROGRAM,
        {address, std::to_string(*port), "--notify", "127.0.0.1", std::to_string(unit), "QNBRCYSVR"},
        dir.path());
    ASSERT_EQ("ready " + std::to_string(*port), testUnit.ReadLine());
    EXPECT_TRUE(zp::testing::Eventually([&] { return !boots(unit).empty(); }, 10s));
    EXPECT_EQ(std::vector<std::string>{"handle_device_event " + std::to_string(unit) + " 3 0x20001 1"},
              boots(unit));

    // While the main thread waits, a notice is answered at once; its event waits for the main thread.
    Control(CLSID_AlarmManager)->Delay("NewAlarm", 2000);
    auto wait = std::async(std::launch::async, [&] { return filter->WaitOnAlarmServer(false); });
    ASSERT_TRUE(zp::testing::Eventually([&] { return filter->Waiting(); }, 10s));
    CLIENT* host =
        zp::device::CreateDeviceClient("127.0.0.1", QNBONLINESVR, 1, static_cast<std::uint16_t>(*port), 5);
    ASSERT_NE(nullptr, host);
    QNBOnlineNotifyStc notice{};
    std::snprintf(notice.szIPAddr, sizeof notice.szIPAddr, "%s", other.c_str());
    notice.ulUID = static_cast<u_int>(second);
    u_int answer = 0xDEAD;
    EXPECT_EQ(RPC_SUCCESS, qnbonlinesvr_onlinenotify_1(&notice, &answer, host));
    clnt_destroy(host);
    EXPECT_EQ(0u, answer);
    EXPECT_TRUE(filter->Waiting()) << "the reply came only after the main thread's wait";
    EXPECT_TRUE(boots(second).empty());
    EXPECT_HR(S_OK, wait.get());
    EXPECT_TRUE(zp::testing::Eventually([&] { return !boots(second).empty(); }, 10s));
    EXPECT_EQ(std::vector<std::string>{"handle_device_event " + std::to_string(second) + " 3 0x20001 1"},
              boots(second));
    EXPECT_EQ(1u, boots(unit).size());
}

// Started 30 s before midnight: the first check a minute later prunes (here refused, and not tried again
// that day); the checks are hourly from then on, and the next day's first check prunes.
TEST_F(ElementManagerProcessTest, StartedBeforeMidnightARefusedPruneWaitsForTheNextDay)
{
    ASSERT_NE(nullptr, Probe());
    StandIns()->Script(kPrune, kRejected);
    ASSERT_TRUE(Advance(60000, 1)) << m_site->Log();
    EXPECT_EQ(1, Prunes());
    StandIns()->Script(kPrune, S_OK);
    ASSERT_TRUE(Advance(3600000, 23));
    EXPECT_EQ(1, Prunes());
    ASSERT_TRUE(Advance(3600000, 1));
    EXPECT_EQ(2, Prunes());
    const auto calls = CallsOf(kPrune);
    EXPECT_EQ(calls.front(), calls.back()) << "the server's token both times";
}

// Started 30 s after midnight: checked every minute, the first prune comes after the next midnight; the stop
// ends the thread.
TEST_F(ElementManagerProcessTest, StartedAfterMidnightTheFirstPruneComesAfterTheNextMidnight)
{
    ASSERT_NE(nullptr, Probe());
    ASSERT_TRUE(Advance(60000, 1439)) << m_site->Log();
    EXPECT_EQ(0, Prunes());
    ASSERT_TRUE(Advance(60000, 1)) << m_site->Log();
    EXPECT_EQ(1, Prunes());
    EXPECT_EQ(1, Probe()->ClockWaiters());
    ASSERT_NO_FATAL_FAILURE(StopServer());
    EXPECT_TRUE(m_site->LogHasInOrder(
        {"shutdown: message loop ended", "daily pruning: ended", "shutdown: element manager destroyed"}))
        << m_site->Log();
}

// Started by a client's creation, the server runs on after the client has let everything go (also when no
// thread of its own holds one of its objects: the modem manager is left out, so the pruning thread has none).
TEST_F(ElementManagerProcessTest, TheServerOutlivesTheClientThatStartedIt)
{
    ASSERT_NE(nullptr, Probe());
    const int pid = m_site->ServerPid();
    ASSERT_GT(pid, 0);
    ForgetServerObjects();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(zp::remote::test::ProcessExists(pid));
    EXPECT_FALSE(m_site->LogHasInOrder({"shutdown: message loop ended"})) << m_site->Log();
}
} // namespace
} // namespace zp::server::test
