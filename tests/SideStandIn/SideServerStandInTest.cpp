// The side servers' stand-ins through IceGrid: each serves under its side server's class id, records every
// call in order with its arguments, and answers as scripted (failures, "retry later", delays, exit); the
// alarm stand-in's ids and CheckAlarms, the hierarchy stand-in's tree and its codes.
#include "StandInSite.h"

#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "LATHMERELib.h"
#include "NETTLEBYLib.h"
#include "PIMBROOKLib.h"
#include "SEDGEFALLLib.h"

#include <chrono>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using zp::remote::Modal;
namespace A = Zephrin::Sedgefall;
namespace P = Zephrin::Pimbrook;

using SideServerStandInTest = StandInTest;

TEST_F(SideServerStandInTest, EachRecordsItsCallsInOrder)
{
    auto log = MakeAs<Zephrin::Lathmere::ILogEventPrx>(CLSID_LogEvent, "ILogEvent");
    auto mail = MakeAs<Zephrin::Nettleby::IMessageServerPrx>(CLSID_MessageServer, "IMessageServer");
    ASSERT_TRUE(log && mail);
    int result = -1;
    EXPECT_HR(S_OK, Modal([&] { return log->LogEvent(7, 36000.5, 12, "first", 0x1000, result); }));
    EXPECT_HR(S_OK,
              Modal([&] { return log->LogInternalEvent(7, 36000.5, 12, "second", 0x10000, 3, result); }));
    EXPECT_HR(S_OK,
              Modal(
                  [&] {
                      return mail->SendMessageToRelevantUsers(12, 7, 2, {{"1"}, {"A"}}, "alarm", result);
                  }));
    const auto calls = Control(CLSID_LogEvent)->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("LogEvent", calls[0].operation);
    EXPECT_EQ("token=7 date=36000.5 source=12 text=first type=4096", calls[0].args);
    EXPECT_EQ("LogInternalEvent", calls[1].operation);
    EXPECT_EQ("token=7 date=36000.5 source=12 text=second type=65536 severity=3", calls[1].args);
    // Each side server is a process of its own: the event server's record is not the notification server's.
    const auto mailCalls = Control(CLSID_MessageServer)->Calls();
    ASSERT_EQ(1u, mailCalls.size());
    EXPECT_EQ("qnb=12 token=7 size=2 to=1,A message=alarm", mailCalls[0].args);
    EXPECT_NE(Control(CLSID_LogEvent)->Pid(), Control(CLSID_MessageServer)->Pid());
}

TEST_F(SideServerStandInTest, AlarmIdsRiseAndCheckAlarmsZeroesTheUnknown)
{
    auto alarms = MakeAs<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    auto sync = MakeAs<A::IAlarmSyncPrx>(CLSID_AlarmManager, "IAlarmSync");
    ASSERT_TRUE(alarms && sync);
    const A::ALARMINFO info{40, A::ALARMS_MAJOR, "QNB 1", A::EVENT_QNB_ONLINE_OFFLINE, 36000.0, 1};
    int first = 0, second = 0;
    EXPECT_HR(S_OK, Modal([&] { return alarms->NewAlarm(info, 7, first); }));
    EXPECT_HR(S_OK, Modal([&] { return alarms->NewAlarm(info, 7, second); }));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);

    A::IdSeq checked;
    short count = 0;
    EXPECT_HR(S_OK, Modal([&] { return sync->CheckAlarms(7, 40, {1, 2}, 2, checked, count); }));
    EXPECT_EQ((A::IdSeq{1, 2}), checked);
    EXPECT_HR(static_cast<HRESULT>(0x00042207),
              Modal(
                  [&] {
                      return sync->CheckAlarms(7, 40, {2, 9, 1}, 3, checked, count);
                  }));
    EXPECT_EQ((A::IdSeq{2, 0, 1}), checked);
    EXPECT_EQ(3, count);
    // An alarm of another element is unknown for this one.
    EXPECT_HR(static_cast<HRESULT>(0x00042207),
              Modal([&] { return sync->CheckAlarms(7, 41, {1}, 1, checked, count); }));
    EXPECT_EQ((A::IdSeq{0}), checked);
}

TEST_F(SideServerStandInTest, TheHierarchyKeepsASmallTree)
{
    auto tree = MakeAs<P::IHierarchyPrx>(CLSID_Pimbrookel, "IHierarchy");
    auto update = MakeAs<P::IHierarchyUpdatePrx>(CLSID_Pimbrookel, "IHierarchyUpdate");
    ASSERT_TRUE(tree && update);
    EXPECT_EQ(0, Control(CLSID_Pimbrookel)->HierarchyAdd(10, 0));
    EXPECT_HR(S_OK, Modal([&] { return update->Add(7, 20, 0, 1, 0, 1, 0, 1, 0, 0, "QNB 20"); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Add(7, 11, 10, 2, 0, 1, 0, 1, 0, 0, "Card"); }));
    EXPECT_HR(static_cast<HRESULT>(0x80042104),
              Modal([&] { return update->Add(7, 11, 10, 2, 0, 1, 0, 1, 0, 0, "x"); }));
    EXPECT_HR(static_cast<HRESULT>(0x80042101),
              Modal([&] { return update->Add(7, 12, 99, 3, 0, 1, 0, 1, 0, 0, "x"); }));

    int uid = -1;
    EXPECT_HR(S_OK, Modal([&] { return tree->GetFirstChild(7, 0, uid); }));
    EXPECT_EQ(10, uid);
    EXPECT_HR(S_OK, Modal([&] { return tree->GetNext(7, 10, uid); }));
    EXPECT_EQ(20, uid);
    EXPECT_HR(static_cast<HRESULT>(0x80042111), Modal([&] { return tree->GetNext(7, 20, uid); }));
    EXPECT_HR(static_cast<HRESULT>(0x80042111), Modal([&] { return tree->GetFirstChild(7, 20, uid); }));
    EXPECT_HR(S_OK, Modal([&] { return tree->GetParent(7, 11, uid); }));
    EXPECT_EQ(10, uid);
    for (int unknown : {99, -5})
    {
        EXPECT_HR(static_cast<HRESULT>(0x80042101),
                  Modal([&] { return tree->GetFirstChild(7, unknown, uid); }));
        EXPECT_HR(static_cast<HRESULT>(0x80042101), Modal([&] { return tree->GetNext(7, unknown, uid); }));
        EXPECT_HR(static_cast<HRESULT>(0x80042101), Modal([&] { return tree->GetParent(7, unknown, uid); }));
    }
    EXPECT_HR(static_cast<HRESULT>(0x80042110), Modal([&] { return update->Delete(7, 10); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Delete(7, 11); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Delete(7, 10); }));
    EXPECT_HR(S_OK, Modal([&] { return tree->GetFirstChild(7, 0, uid); }));
    EXPECT_EQ(20, uid);
}

TEST_F(SideServerStandInTest, ScriptedAnswers)
{
    auto log = MakeAs<Zephrin::Lathmere::ILogEventPrx>(CLSID_LogEvent, "ILogEvent");
    auto control = Control(CLSID_LogEvent);
    ASSERT_TRUE(log && control);
    int result = 0;
    // Fail the next two calls of an operation with a given code; the third runs.
    control->FailNext("LogEvent", 2, static_cast<int>(0x80004005u));
    EXPECT_HR(E_FAIL, Modal([&] { return log->LogEvent(1, 0, 0, "a", 1, result); }));
    EXPECT_HR(E_FAIL, Modal([&] { return log->LogEvent(1, 0, 0, "b", 1, result); }));
    EXPECT_HR(S_OK, Modal([&] { return log->LogEvent(1, 0, 0, "c", 1, result); }));
    // "Retry later": a caller without a filter of its own gives up at once.
    control->RetryLater("PurgeDatabase", 1);
    EXPECT_HR(RPC_E_CALL_REJECTED, Modal([&] { return log->PurgeDatabase(1, result); }));
    EXPECT_HR(S_OK, Modal([&] { return log->PurgeDatabase(1, result); }));
    // A delay holds the call.
    control->Delay("GetDatabaseMaintenanceParameters", 400);
    int a, b, c, d;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_HR(S_OK, Modal([&] { return log->GetDatabaseMaintenanceParameters(1, a, b, c, d, result); }));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 350ms);
    EXPECT_EQ(6u, control->Calls().size()); // the refused call is recorded too

    // Exit: the process ends; the next creation is served by a new one.
    const int pid = control->Pid();
    control->Exit();
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pid); }, 10s));
    auto again = Control(CLSID_LogEvent);
    ASSERT_TRUE(again);
    EXPECT_NE(pid, again->Pid());
    EXPECT_TRUE(again->Calls().empty());
}
} // namespace
} // namespace zp::server::test
