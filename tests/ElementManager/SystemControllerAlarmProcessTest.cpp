// The system controller's alarm methods across processes, in the test build of the central server: its
// alarm setups and their edit version, clearing and acknowledging alarms of present and removed elements at
// the alarm server's stand-in, the server's address and a card's port list.
#include "ControllerSite.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Dictionary.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibController.h"
#include "RecorderProcess.h"
#include "SEDGEFALLLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr HRESULT kNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kAlarmServerUnreachable = static_cast<HRESULT>(0x80044019u);
constexpr HRESULT kNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kStaleVersion = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kDeviceState = static_cast<HRESULT>(0x80044026u);
constexpr int kUnknownToken = 123456;
// A record the server must leave as it was passed.
constexpr int kUntouched = 77;

B::ALARMSETUP Untouched()
{
    return B::ALARMSETUP{kUntouched, kUntouched, 1, {B::ADDRESS_INFO{"nobody"}}};
}

B::ALARMSETUP Record(int logEvent, int alarm, std::vector<std::string> names)
{
    B::ALARMSETUP setup{logEvent, alarm, static_cast<int>(names.size()), {}};
    for (auto& name : names)
        setup.notify.push_back(B::ADDRESS_INFO{std::move(name)});
    return setup;
}

std::string Text(const B::ALARMSETUP& s)
{
    std::string text =
        std::to_string(s.logEvent) + "/" + std::to_string(s.alarm) + "/" + std::to_string(s.notifySize);
    for (const auto& n : s.notify)
        text += " " + n.bstrUserName;
    return text;
}

std::vector<std::string> Texts(const B::AlarmSetupSeq& setups)
{
    std::vector<std::string> texts;
    for (const auto& s : setups)
        texts.push_back(Text(s));
    return texts;
}

class SystemControllerAlarmTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        m_token = Login("admin", "adminpass");
        m_setups = MakeAs<B::IAlarmSetupPrx>(CLSID_SystemControllerManager, "IAlarmSetup");
        m_clear = MakeAs<B::IAlarmClearPrx>(CLSID_SystemControllerManager, "IAlarmClear");
        ASSERT_TRUE(m_setups && m_clear) << "SystemControllerManager of BrenmarshTestBuild";
        m_alarms = Control(CLSID_AlarmManager);
        ASSERT_TRUE(m_alarms) << "the alarm server's stand-in";
    }

    // The stored setups of the system controller, as text.
    std::vector<std::string> Stored()
    {
        std::vector<std::string> texts;
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), true, db));
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_setups",
                                            [&](Transaction& tx)
                                            {
                                                std::vector<B::ALARMSETUP> records(kAlarmSetupCount);
                                                read_alarm_setups(
                                                    tx, CAlarmSetupRoot::find(tx)->setups_of(tx, ELEMENT_YD),
                                                    records);
                                                texts = Texts(records);
                                            }));
        close_database(db);
        return texts;
    }
    // GetAlarmSetup of the ten setups: the version, and the records as text.
    std::vector<std::string> Read(int& version)
    {
        B::AlarmSetupSeq out;
        int size = 0;
        EXPECT_HR(S_OK, m_setups->GetAlarmSetup(m_token, kAlarmSetupCount,
                                                B::AlarmSetupSeq(kAlarmSetupCount, Untouched()), version,
                                                size, out));
        return Texts(out);
    }
    // The alarm stand-in's calls of the operation: their arguments.
    std::vector<std::string> AlarmCalls(const std::string& operation)
    {
        std::vector<std::string> found;
        for (const auto& call : m_alarms->Calls())
            if (call.operation == operation)
                found.push_back(call.args);
        return found;
    }
    // The alarm server disabled and stopped: nothing reaches it from now on.
    void StopAlarmServer()
    {
        ASSERT_TRUE(Server("disable", "Sedgefall"));
        ASSERT_TRUE(Server("stop", "Sedgefall"));
    }

    int m_token = 0;
    std::shared_ptr<B::IAlarmSetupPrx> m_setups;
    std::shared_ptr<B::IAlarmClearPrx> m_clear;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_alarms;
};

// Right after the start the version is 1; each write moves it on, a write with an old version stores nothing.
// The version is checked before the rights: a stale version with an unknown token is told as stale.
TEST_F(SystemControllerAlarmTest, TheEditVersionCountsTheWritesSinceTheStart)
{
    int version = -1;
    const std::vector<std::string> defaults(kAlarmSetupCount, "1/0/0 nobody");
    EXPECT_EQ(defaults, Read(version)) << "the names of a setup without any stay as passed";
    EXPECT_EQ(1, version);

    B::AlarmSetupSeq first(kAlarmSetupCount, Record(1, 0, {}));
    first[2] = Record(1, 4, {"alice", "bob"});
    first[4] = Record(0, 0, {});
    EXPECT_HR(S_OK, m_setups->VerifyAndSetAlarmSetup(m_token, 1, kAlarmSetupCount, first));
    const auto afterFirst = Stored();
    EXPECT_EQ("1/4/2 alice bob", afterFirst[2]);
    EXPECT_EQ("0/0/0", afterFirst[4]);

    B::AlarmSetupSeq second(kAlarmSetupCount, Record(1, 5, {"carol"}));
    EXPECT_HR(kStaleVersion, m_setups->VerifyAndSetAlarmSetup(m_token, 1, kAlarmSetupCount, second));
    EXPECT_HR(kStaleVersion, m_setups->VerifyAndSetAlarmSetup(kUnknownToken, 1, kAlarmSetupCount, second));
    EXPECT_EQ(afterFirst, Stored());
    EXPECT_EQ("1/4/2 alice bob", Read(version)[2]);
    EXPECT_EQ(2, version);

    // A refused write keeps the version; SetAlarmSetup moves it on without a version.
    EXPECT_HR(kNoPermission, m_setups->VerifyAndSetAlarmSetup(kUnknownToken, 2, kAlarmSetupCount, second));
    EXPECT_HR(kNoPermission, m_setups->SetAlarmSetup(kUnknownToken, kAlarmSetupCount, second));
    B::AlarmSetupSeq out;
    int size = 0;
    EXPECT_HR(kNoPermission, m_setups->GetAlarmSetup(kUnknownToken, 1, {Untouched()}, version, size, out));
    EXPECT_EQ(0, version);
    EXPECT_EQ(afterFirst, Stored());
    EXPECT_HR(S_OK, m_setups->SetAlarmSetup(m_token, kAlarmSetupCount, second));
    EXPECT_EQ(std::vector<std::string>(kAlarmSetupCount, "1/5/1 carol"), Stored());
    EXPECT_EQ(std::vector<std::string>(kAlarmSetupCount, "1/5/1 carol"), Read(version));
    EXPECT_EQ(3, version);
    EXPECT_HR(S_OK, m_setups->VerifyAndSetAlarmSetup(m_token, 3, kAlarmSetupCount, first));
    EXPECT_EQ(afterFirst, Stored());
}

// Only the first `size` records are visited, and at most as many as were passed; the records beyond the ten
// setups stay as the client passed them, in both directions.
TEST_F(SystemControllerAlarmTest, TheSizeBoundsWhatIsReadAndWritten)
{
    EXPECT_HR(S_OK, m_setups->SetAlarmSetup(m_token, kAlarmSetupCount,
                                            B::AlarmSetupSeq(kAlarmSetupCount, Record(1, 2, {"ops"}))));
    struct Case
    {
        const char* what;
        int size;
        std::size_t passed;
        std::size_t filled; // the records that come back read
    };
    const Case cases[] = {
        {"three of twelve", 3, 12, 3},       {"twelve of twelve", 12, 12, 10},
        {"twelve of five passed", 12, 5, 5}, {"none", 0, 4, 0},
        {"a negative size", -1, 4, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int version = -1, size = -2;
        B::AlarmSetupSeq out;
        ASSERT_HR(S_OK, m_setups->GetAlarmSetup(m_token, c.size, B::AlarmSetupSeq(c.passed, Untouched()),
                                                version, size, out));
        EXPECT_EQ(c.size, size);
        std::vector<std::string> expected(c.passed, Text(Untouched()));
        std::fill_n(expected.begin(), c.filled, "1/2/1 ops");
        EXPECT_EQ(expected, Texts(out));
    }

    // Writing: size 2 writes two setups; twelve records write the ten and nothing else.
    EXPECT_HR(S_OK, m_setups->SetAlarmSetup(m_token, 2, B::AlarmSetupSeq(12, Record(0, 4, {}))));
    std::vector<std::string> expected(kAlarmSetupCount, "1/2/1 ops");
    std::fill_n(expected.begin(), 2, "0/4/0");
    EXPECT_EQ(expected, Stored());
    EXPECT_HR(S_OK, m_setups->SetAlarmSetup(m_token, 12, B::AlarmSetupSeq(12, Record(1, 5, {}))));
    EXPECT_EQ(std::vector<std::string>(kAlarmSetupCount, "1/5/0"), Stored());
}

// A removed element's alarm is cleared at the alarm server with the label still kept for its UID: S_OK
// whatever the alarm server answers, 0x80044019 once it cannot be reached. A present element answers with
// its own clear_alarm.
TEST_F(SystemControllerAlarmTest, ClearThresholdAlarmOfARemovedElement)
{
    const int unit = AddUnit();
    Label(unit, "Hub 7");
    RemoveElement(unit);
    m_alarms->ClearCalls();
    EXPECT_HR(S_OK, m_clear->ClearThresholdAlarm(m_token, unit, "alice", 9));
    const auto calls = AlarmCalls("UpdateAlarm");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find("id=9 uid=" + std::to_string(unit) + " type=1 source=Hub 7 event=24 time="))
        << calls[0];
    EXPECT_NE(std::string::npos, calls[0].find(" ack=0 token=")) << calls[0];
    EXPECT_NE(std::string::npos, calls[0].find(" allow=0")) << calls[0];

    m_alarms->FailNext("UpdateAlarm", 1, static_cast<int>(E_FAIL));
    EXPECT_HR(S_OK, m_clear->ClearThresholdAlarm(m_token, unit, "alice", 10));
    EXPECT_EQ(2u, AlarmCalls("UpdateAlarm").size());

    // The element that is still there: its own answer (the alarm server refused: 0x80044026).
    const int present = AddUnit();
    m_alarms->FailNext("UpdateAlarm", 1, static_cast<int>(E_FAIL));
    EXPECT_HR(kDeviceState, m_clear->ClearThresholdAlarm(m_token, present, "alice", 11));
    EXPECT_HR(kNoPermission, m_clear->ClearThresholdAlarm(kUnknownToken, unit, "alice", 12));
    EXPECT_EQ(3u, AlarmCalls("UpdateAlarm").size());

    StopAlarmServer();
    EXPECT_HR(kAlarmServerUnreachable, m_clear->ClearThresholdAlarm(m_token, unit, "alice", 13));
}

// A removed element's acknowledgement goes to a new alarm-server object with the caller's token; a present
// element's with the server's own. Without the alarm server, 0x80044020.
TEST_F(SystemControllerAlarmTest, UpdateAckStateOfARemovedElementUsesTheCallersToken)
{
    const int present = AddUnit();
    const int removed = AddUnit();
    RemoveElement(removed);
    m_alarms->ClearCalls();
    EXPECT_HR(S_OK, m_clear->UpdateAckState(m_token, removed, 24, 12, 1, "alice", 0));
    EXPECT_EQ(std::vector<std::string>{"id=12 ack=1 name=alice token=" + std::to_string(m_token)},
              AlarmCalls("UpdateAckState"));

    // The alarm server's answer does not matter for a removed element.
    m_alarms->FailNext("UpdateAckState", 1, static_cast<int>(E_FAIL));
    EXPECT_HR(S_OK, m_clear->UpdateAckState(m_token, removed, 24, 13, 0, "bob", 1));

    EXPECT_HR(S_OK, m_clear->UpdateAckState(m_token, present, 24, 14, 1, "carol", 0));
    const auto calls = AlarmCalls("UpdateAckState");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(0u, calls[2].find("id=14 ack=1 name=carol token=")) << calls[2];
    EXPECT_NE("id=14 ack=1 name=carol token=" + std::to_string(m_token), calls[2]);

    EXPECT_HR(kNoPermission, m_clear->UpdateAckState(kUnknownToken, removed, 24, 15, 1, "alice", 0));
    EXPECT_EQ(3u, AlarmCalls("UpdateAckState").size());

    StopAlarmServer();
    EXPECT_HR(kNoSuchElement, m_clear->UpdateAckState(m_token, removed, 24, 16, 1, "alice", 0));
}

// A present element's clear and acknowledgement make their calls to the alarm server and the event log with
// no frame open: while the call waits at a slow stand-in, another process takes the central database's write
// lock at once. The answers stay the calls'.
class EventRoadAlarmRequestTest : public SystemControllerAlarmTest
{
protected:
    // Whether an update transaction of this process gets the write lock within 300 ms.
    bool WriteLockFree()
    {
        zp::objectstore::DatabaseOptions options;
        options.m_busyWaitMilliseconds = 300;
        std::shared_ptr<zp::objectstore::Database> db;
        if (FAILED(
                zp::objectstore::Database::Open(Database(), zp::objectstore::OpenMode::Update, db, options)))
            return false;
        const HRESULT hr = ZP_UPDATE_TRANSACTION(*db, "test_write_lock", [](Transaction&) {});
        db->Close();
        return hr == S_OK;
    }
};

TEST_F(EventRoadAlarmRequestTest, TheCallsOfAClearAndAnAcknowledgementHoldNoWriteLock)
{
    const int unit = AddUnit();
    auto log = Control(CLSID_LogEvent);
    ASSERT_TRUE(log) << "the event log's stand-in";
    struct Case
    {
        const char* what;
        std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> server;
        const char* operation;
        std::function<HRESULT()> request;
    };
    const Case cases[] = {
        {"the clear's UpdateAlarm", m_alarms, "UpdateAlarm",
         [&] { return static_cast<HRESULT>(m_clear->ClearThresholdAlarm(m_token, unit, "alice", 21)); }},
        {"the clear's LogEvent", log, "LogEvent",
         [&] { return static_cast<HRESULT>(m_clear->ClearThresholdAlarm(m_token, unit, "alice", 22)); }},
        {"the acknowledgement's UpdateAckState", m_alarms, "UpdateAckState",
         [&] { return static_cast<HRESULT>(m_clear->UpdateAckState(m_token, unit, 25, 23, 1, "alice", 1)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.server->Delay(c.operation, 3000);
        auto answer = std::async(std::launch::async, c.request);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_TRUE(WriteLockFree()) << "the write lock is held across the call";
        EXPECT_HR(S_OK, answer.get());
        c.server->Delay(c.operation, 0);
    }
    // The answers are still the servers': a refused UpdateAlarm is 0x80044026, a refused UpdateAckState its
    // own code.
    m_alarms->FailNext("UpdateAlarm", 1, static_cast<int>(E_FAIL));
    EXPECT_HR(kDeviceState, m_clear->ClearThresholdAlarm(m_token, unit, "alice", 24));
    m_alarms->FailNext("UpdateAckState", 1, static_cast<int>(E_FAIL));
    EXPECT_HR(E_FAIL, m_clear->UpdateAckState(m_token, unit, 25, 25, 1, "alice", 1));
}

// The card's eight records, each port at its position; a unit or an unknown UID is no card.
TEST_F(SystemControllerAlarmTest, GetJBNPortListGivesTheCardsPorts)
{
    auto report = MakeAs<B::IConfigReportPrx>(CLSID_SystemControllerManager, "IConfigReport");
    auto cards = MakeAs<B::IJBNManagementPrx>(CLSID_JBNManager, "IJBNManagement");
    ASSERT_TRUE(report && cards && StandIns());
    const int unit = AddUnit();
    int card = 0;
    ASSERT_HR(S_OK, cards->AddJBN(m_token, unit, 3, 0, card));
    std::vector<int> ports;
    for (const int child : StandIns()->Children(card))
        ports.push_back(child);
    ASSERT_EQ(8u, ports.size());
    // The server reads the element tree from the hierarchy model's stand-in.
    auto model = Control(CLSID_Pimbrookel);
    ASSERT_TRUE(model);
    ASSERT_HR(S_OK, model->HierarchyAdd(unit, 0));
    ASSERT_HR(S_OK, model->HierarchyAdd(card, unit));
    for (const int port : ports)
        ASSERT_HR(S_OK, model->HierarchyAdd(port, card));

    B::JBNPortInfoSeq info;
    ASSERT_HR(S_OK, report->GetJBNPortList(m_token, card, info));
    ASSERT_EQ(8u, info.size());
    for (std::size_t i = 0; i < info.size(); ++i)
    {
        int type = 0, position = 0;
        StandIns()->Element(info[i].uid, type, position);
        EXPECT_EQ(static_cast<int>(ELEMENT_JBNPORT), type) << i;
        EXPECT_EQ(static_cast<int>(i) + 1, position) << i;
        EXPECT_EQ(1, info[i].enabled) << i;
    }
    std::vector<int> reported;
    for (const auto& port : info)
        reported.push_back(port.uid);
    std::sort(ports.begin(), ports.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(ports, reported);

    EXPECT_HR(kNoSuchElement, report->GetJBNPortList(m_token, unit, info));
    EXPECT_HR(kNoSuchElement, report->GetJBNPortList(m_token, card + 1000, info));
    EXPECT_HR(kNoPermission, report->GetJBNPortList(kUnknownToken, card, info));
}

// The server's address for a token with the right; a refusal is 0x80044005 also for a kicked-off session,
// and that session's notice is not left for the next refused call.
TEST_F(SystemControllerAlarmTest, GetServerIPAddressRefusesWithoutTheLoggedOffAnswer)
{
    auto ex = MakeAs<B::ISystemControllerPropertiesExPrx>(CLSID_SystemControllerManager,
                                                          "ISystemControllerPropertiesEx");
    auto props = MakeAs<B::ISystemControllerPropertiesPrx>(CLSID_SystemControllerManager,
                                                           "ISystemControllerProperties");
    ASSERT_TRUE(ex && props);
    std::string address = "before";
    ASSERT_HR(S_OK, ex->GetServerIPAddress(m_token, address));
    zp::com::CBstr local;
    local.Attach(get_local_ip_address());
    EXPECT_EQ(local.Get() ? std::string(zp::com::BstrView(local.Get())) : std::string(), address);

    const int victim = KickedOffSession(m_token);
    ASSERT_NE(0, victim);
    EXPECT_HR(kNoPermission, ex->GetServerIPAddress(victim, address));
    B::tagThresholdNames names;
    EXPECT_HR(kNoPermission, props->GetThresholdNames(kUnknownToken, names));
    EXPECT_HR(kNoPermission, ex->GetServerIPAddress(kUnknownToken, address));
}

class SiteRightsAckAfterRestartTest : public ControllerTest
{
protected:
    std::vector<std::string> RealServers() const override { return {ShippedManifestLine("Sedgefall")}; }
};

// The security server restarts in the middle of the administrator's session (killed here; IceGrid starts it
// again): every session of before ends, the central server's own included. Once the central server has
// logged in again, the administrator (logged in anew) acknowledges a real alarm of the alarm server through
// the central server, and the alarm server takes it: the central server passes its new session, not the
// ended one, which the alarm server would refuse.
TEST_F(SiteRightsAckAfterRestartTest, TheAdministratorsAcknowledgementSucceedsAfterwards)
{
    using namespace std::chrono_literals;
    namespace A = Zephrin::Sedgefall;
    const int unit = AddUnit();
    auto clear = MakeAs<B::IAlarmClearPrx>(CLSID_SystemControllerManager, "IAlarmClear");
    ASSERT_TRUE(clear) << "SystemControllerManager of BrenmarshTestBuild";
    int admin = Login("admin", "adminpass");
    // Two alarms of the unit, raised as the central server raises them (its service account).
    const int service = Login("zpserver", "serverpw");
    auto alarms = MakeAs<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    ASSERT_TRUE(alarms);
    int first = 0, second = 0;
    const A::ALARMINFO info{unit, A::ALARMS_MAJOR, "QNB 1", A::EVENT_QNB_ONLINE_OFFLINE, 36000.0, 1};
    ASSERT_HR(S_OK, zp::remote::Modal([&] { return alarms->NewAlarm(info, service, first); }));
    ASSERT_HR(S_OK, zp::remote::Modal([&] { return alarms->NewAlarm(info, service, second); }));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    zp::testing::ScratchDir dir;
    zp::sideserver::test::CRecorderProcess client(dir.path(), kBin + "/zp_sedgefall_recorder");
    ASSERT_TRUE(client.Started());
    ASSERT_EQ("create R 0x00000000", client.Send("create R " + StringFromGUID(CLSID_AlarmManager)));
    client.Send("sink R alarms");
    ASSERT_EQ(0u, client.Send("advise R IAlarmUpdate R").rfind("advise R 0x00000000", 0));
    ASSERT_EQ("security 0x00000000", client.Send("security R " + std::to_string(admin)));
    // The alarm server's announcements so far; true once it told `id`'s acknowledgement (an alarm
    // acknowledged is deleted, or its acknowledgement updated), or a long time passed.
    std::vector<std::string> seen;
    const auto acknowledged = [&](int id)
    {
        const std::string deleted = "call R DeleteAlarm " + std::to_string(id) + " ";
        const std::string updated = "call R UpdateAck " + std::to_string(id) + " ";
        for (int i = 0; i < 100; ++i)
            for (const auto& call : client.Calls(100))
            {
                seen.push_back(call);
                if (call.rfind(deleted, 0) == 0 || call.rfind(updated, 0) == 0)
                    return true;
            }
        return false;
    };
    const auto announced = [&]
    {
        std::string text;
        for (const auto& call : seen)
            text += call + "\n";
        return text;
    };
    EXPECT_HR(S_OK, clear->UpdateAckState(admin, unit, A::EVENT_QNB_ONLINE_OFFLINE, first, 1, "admin", 0));
    EXPECT_TRUE(acknowledged(first)) << "before the restart:\n" << announced();

    const auto pid = m_site->Script("server " + Quoted(m_site->Path().string()) + " pid Security");
    ASSERT_EQ(0, pid.status) << pid.output;
    const int security = std::atoi(pid.output.c_str());
    ASSERT_GT(security, 0);
    const std::size_t before = m_site->Log().size();
    ASSERT_EQ(0, ::kill(security, SIGKILL));
    ASSERT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(security); }, 20s));
    ASSERT_TRUE(zp::testing::Eventually(
        [&]
        {
            return m_site->LogHasInOrder(
                {"the service account's session ended", "logged in to the security server"}, before);
        },
        60s))
        << m_site->Log();
    // The administrator's session ended too: a new login, and the first acknowledgement with it is taken.
    admin = Login("admin", "adminpass");
    ASSERT_NE(0, admin);
    EXPECT_HR(S_OK, clear->UpdateAckState(admin, unit, A::EVENT_QNB_ONLINE_OFFLINE, second, 1, "admin", 0));
    EXPECT_TRUE(acknowledged(second)) << "after the restart:\n" << announced() << m_site->Log();
}
} // namespace
} // namespace zp::server::test
