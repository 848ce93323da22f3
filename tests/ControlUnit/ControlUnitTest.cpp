// The control-unit element in this process as the central server: the dispatcher's notices (start, online,
// watchdog, element events), the removal cascade against the hierarchy model's stand-in (and without it),
// the boot notice from a new address, and the configuration report's unit list.
#include "ControlUnitSite.h"

#include "Com/ThreadWait.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

// The four keeper events of a unit, held by the test in the keeper's place.
struct HeldEvents
{
    explicit HeldEvents(int uid)
        : events{create_named_event(unit_event_name(kConnectRequestEvent, uid)),
                 create_named_event(unit_event_name(kWatchdogEvent, uid)),
                 create_named_event(unit_event_name(kShutdownEvent, uid)),
                 create_named_event(unit_event_name(kWatchdogModifiedEvent, uid))}
    {
    }
    bool ConnectRequest() const { return events[0]->IsSet(); }
    bool Watchdog() const { return events[1]->IsSet(); }
    std::array<NamedEventPtr, 4> events;
};

QNBEventStc Notice(ULONG id, int uid, USHORT length = 0, ULONG word0 = 0)
{
    QNBEventStc event{id, static_cast<ULONG>(uid), 0, 1700006400, length, {word0, 0, 0, 0, 0}};
    return event;
}

class ControlUnitTest : public ControlUnitSiteTest
{
protected:
    void SetUp() override
    {
        ControlUnitSiteTest::SetUp();
        m_callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit was called while an update transaction was open";
        ControlUnitSiteTest::TearDown();
    }
    long m_callsInTransactions = 0;
    // The tests named "...WithoutTheHierarchyModel..." run without the hierarchy model's stand-in.
    std::string SideManifest() const override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return name.find("WithoutTheHierarchyModel") != std::string::npos ? ManifestWithoutHierarchy()
                                                                          : StandInManifest();
    }
    // The unit's firmware status notices at the hierarchy stand-in ("qnb=U status=S").
    std::vector<std::string> FirmwareStatus() { return HierarchyCalls("QNBFirmwareStatusUpdate"); }
    std::string Status(int uid, int status)
    {
        return "qnb=" + std::to_string(uid) + " status=" + std::to_string(status);
    }
    void Dispatch(int uid, LONG code, void* record)
    {
        WithUnit(uid, [&](Transaction& tx, CQNB& unit)
                 { EXPECT_EQ(1, unit.handle_device_event(tx, code, record)); });
    }
    // Connects the unit's sink to the test unit's event program (the channel is then open).
    LONG OpenChannel(int uid, const std::string& address)
    {
        LONG sink = -1;
        WithUnit(uid, [&](Transaction&, CQNB& unit) { sink = unit.m_eventSink = create_sink(); });
        EXPECT_HR(S_OK, connect_sink(sink, address, 0, uid));
        return sink;
    }
};

// The start notice: a new sink for the unit, state 0, firmware status 0, one keeper.
TEST_F(ControlUnitTest, StartMakesASinkSendsFirmwareStatusAndStartsOneKeeper)
{
    const int uid = AddUnit("127.0.66.9");
    const LONG before = create_sink();
    store_connection_state(uid, 1);
    StartManager();
    LONG sink = -1;
    WithUnit(uid, [&](Transaction&, CQNB& unit) { sink = unit.m_eventSink; });
    EXPECT_EQ(before + 1, sink);
    EXPECT_EQ(sink + 1, create_sink()) << "exactly one sink made";
    EXPECT_EQ(0, lookup_connection_state(uid));
    EXPECT_EQ(std::vector<std::string>{Status(uid, 0)}, FirmwareStatus());
    EXPECT_EQ(1u, running_keeper_threads());
    // The stop notice tells the keeper to end, and the manager joins it.
    StopManager();
    EXPECT_EQ(0u, running_keeper_threads());
    EXPECT_EQ(
        std::vector<std::string>{"Connection polling thread for the following QNB has been shutdown: ."},
        Messages());
}

// The stop notices close every open event channel once their transaction has ended: each unit hears the
// disconnect, and none is waited on while an update transaction is open.
TEST_F(ControlUnitTest, StopClosesEveryOpenEventChannelOutsideTheNoticesTransaction)
{
    StartTestUnit("127.139.0.1", {"QNBEVTSVR"});
    const int first = AddUnit("127.139.0.1");
    const int second = AddUnit("127.139.0.1");
    StartManager();
    const LONG firstSink = OpenChannel(first, "127.139.0.1");
    const LONG secondSink = OpenChannel(second, "127.139.0.1");
    const long before = zp::com::BlockingCallsInUpdateTransactions();
    StopManager();
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a channel was closed inside the notices' transaction";
    EXPECT_EQ(2u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
    for (const LONG sink : {firstSink, secondSink})
        EXPECT_HR(ZPS_E_SINK_STATE, disconnect_sink(sink)) << "sink " << sink << " is still open";
}

// The online notice by payload, and by the unit's state.
TEST_F(ControlUnitTest, OnlineNoticeByPayloadAndUnitState)
{
    StartManager();
    struct Row
    {
        const char* name;
        USHORT length;
        ULONG word;
        bool parentDisabled;
        bool closed;
        bool connectRequest;
        std::vector<int> status;
    };
    const Row rows[] = {
        {"length 0", 0, 0, false, true, true, {}},
        {"length 1, word 0", 1, 0, false, true, true, {0}},
        {"length 1, word 1", 1, 1, false, false, false, {1}},
        {"parent disabled", 0, 0, true, true, false, {}},
        {"length 2", 2, 0, false, false, false, {}},
    };
    StartTestUnit("127.0.66.10", {"QNBEVTSVR"});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int uid =
            AddUnit("127.0.66.10", [&](CQNB& u) { u.m_status.m_parentDisabled = row.parentDisabled; });
        HeldEvents held(uid);
        const LONG sink = OpenChannel(uid, "127.0.66.10");
        store_connection_state(uid, 1);
        m_hierarchy->ClearCalls();
        auto notice = Notice(0x20001, uid, row.length, row.word);
        Dispatch(uid, kDeviceEventCode, &notice);
        std::vector<std::string> expected;
        for (const int s : row.status)
            expected.push_back(Status(uid, s));
        EXPECT_EQ(expected, FirmwareStatus());
        EXPECT_EQ(row.connectRequest, held.ConnectRequest());
        EXPECT_EQ(row.closed ? 0 : 1, lookup_connection_state(uid));
        // Closed: the sink is no longer active.
        EXPECT_HR(row.closed ? ZPS_E_SINK_STATE : S_OK, disconnect_sink(sink));
        EXPECT_EQ(0u, running_keeper_threads());
    }
}

// With three slots the online notice sets the unit's clock first.
TEST_F(ControlUnitTest, OnlineNoticeOfAThreeSlotUnitSetsItsClock)
{
    StartManager();
    StartTestUnit("127.0.66.11", {"QNBCFGSVR", "QNBEVTSVR"});
    const int uid = AddUnit("127.0.66.11", [](CQNB& u) { u.m_slotCount = 3; });
    const int other = AddUnit("127.0.66.11", [](CQNB& u) { u.m_slotCount = 2; });
    HeldEvents held(uid), heldOther(other);
    for (const int u : {other, uid})
    {
        store_connection_state(u, 1);
        auto notice = Notice(0x20001, u, 1, 1);
        Dispatch(u, kDeviceEventCode, &notice);
        EXPECT_EQ(u == uid ? 1u : 0u, m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_PutTime)) << u;
    }
}

// The watchdog notice starts a keeper whose flag is 0 and wakes a started one. Handled in a frame that is
// undone, it leaves the flag 0 and starts none: the next start makes the unit's one keeper.
TEST_F(ControlUnitTest, WatchdogNoticeStartsOrWakesTheKeeper)
{
    StartManager();
    struct Row
    {
        LONG flag;
        bool undone;
        std::size_t started;
        LONG flagAfter;
    };
    for (const Row& row : {Row{0, false, 1, 1}, Row{1, false, 0, 1}, Row{0, true, 0, 0}})
    {
        SCOPED_TRACE(::testing::Message() << "flag " << row.flag << (row.undone ? ", frame undone" : ""));
        const int uid = AddUnit("127.0.66.12", [&](CQNB& u) { u.m_keeperStarted = row.flag; });
        HeldEvents held(uid);
        const std::size_t keepers = running_keeper_threads();
        auto notice = Notice(0x20007, uid);
        if (row.undone)
        {
            DatabasePtr db;
            ASSERT_HR(S_OK, open_database(m_database, false, db));
            EXPECT_HR(S_FALSE, ZP_UPDATE_TRANSACTION(*db, "test_notice_undone",
                                                     [&](Transaction& tx)
                                                     {
                                                         auto* unit =
                                                             dynamic_cast<CQNB*>(find_element(tx, uid));
                                                         ASSERT_NE(nullptr, unit);
                                                         (void)unit->handle_device_event(tx, kDeviceEventCode,
                                                                                         &notice);
                                                         tx.Abort();
                                                     }));
            close_database(db);
        }
        else
            Dispatch(uid, kDeviceEventCode, &notice);
        EXPECT_EQ(keepers + row.started, running_keeper_threads());
        EXPECT_EQ(row.flag == 1, held.Watchdog());
        WithUnit(uid, [&](Transaction&, CQNB& unit) { EXPECT_EQ(row.flagAfter, unit.m_keeperStarted); });
    }
}

// An element event of class 6 does nothing; a watchdog notice without an element manager neither.
TEST_F(ControlUnitTest, ElementEventOfClassSixAndNoticesWithoutManagerDoNothing)
{
    const int uid = AddUnit("127.0.66.13", [](CQNB& u) { u.m_keeperStarted = 0; });
    HeldEvents held(uid);
    store_connection_state(uid, 1);
    auto* event = new CElementEvent;
    event->m_eventClass = 6;
    event->m_lUID = uid;
    Dispatch(uid, kElementEventCode, event);
    auto watchdog = Notice(0x20007, uid);
    Dispatch(uid, kDeviceEventCode, &watchdog);
    EXPECT_EQ(0u, running_keeper_threads());
    EXPECT_FALSE(held.ConnectRequest());
    EXPECT_FALSE(held.Watchdog());
    EXPECT_EQ(1, lookup_connection_state(uid));
    WithUnit(uid, [&](Transaction&, CQNB& unit) { EXPECT_EQ(0, unit.m_keeperStarted); });
}

// The removal: the card with its ports, then the stray entry's child and the stray entry, then the unit's
// own entry; the UID leaves the collection and the keeper ends.
TEST_F(ControlUnitTest, RemovalDeletesChildrenStrayEntriesAndTheUnit)
{
    const int uid = AddUnit("127.0.66.14");
    std::vector<int> ports;
    const int card = AddCard(uid, 2, &ports);
    const int stray = 9001, strayChild = 9002;
    ASSERT_EQ(0, m_hierarchy->HierarchyAdd(stray, uid));
    ASSERT_EQ(0, m_hierarchy->HierarchyAdd(strayChild, stray));
    StartManager();
    ASSERT_EQ(1u, running_keeper_threads());
    StartTestUnit("127.0.66.14", {"QNBEVTSVR"});
    const LONG sink = OpenChannel(uid, "127.0.66.14");
    m_hierarchy->ClearCalls();
    WithUnit(uid, [&](Transaction& tx, CQNB& unit) { tx.Delete(&unit); });
    // The event channel closed after the removal's transaction (TearDown counts the unit calls in one).
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
    EXPECT_HR(ZPS_E_SINK_STATE, disconnect_sink(sink));

    std::vector<std::string> expected;
    for (const int port : ports)
        expected.push_back("token=0 uid=" + std::to_string(port));
    for (const int entry : {card, strayChild, stray, uid})
        expected.push_back("token=0 uid=" + std::to_string(entry));
    EXPECT_EQ(expected, HierarchyCalls("Delete"));
    EXPECT_FALSE(UnitExists(uid));
    EXPECT_FALSE(UnitExists(card));
    for (const int port : ports)
        EXPECT_FALSE(UnitExists(port)) << port;
    EXPECT_TRUE(zp::testing::Eventually([] { return running_keeper_threads() == 0; }, 10s));
}

// Without the hierarchy model both texts are written and the element goes all the same.
TEST_F(ControlUnitTest, RemovalWithoutTheHierarchyModelStillDeletesTheUnit)
{
    const int uid = AddUnit("127.0.66.15", [](CQNB& u) { u.m_keeperStarted = 0; });
    StartManager();
    WithUnit(uid, [&](Transaction& tx, CQNB& unit) { tx.Delete(&unit); });
    EXPECT_FALSE(UnitExists(uid));
    const auto texts = InternalEventTexts();
    const auto has = [&](const std::string& text)
    {
        for (const auto& args : texts)
            if (args.find(text) != std::string::npos && args.find(std::to_string(uid)) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Unable to create interface to Comm Model")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("Unable to delete children")) << ::testing::PrintToString(texts);
}

// The add-failure check: a link-test failure with an add request of class 1 first removes the unit with
// status 0x80044116; without one nothing happens.
TEST_F(ControlUnitTest, LinkTestFailureRemovesAUnitWhoseAddIsPending)
{
    StartManager();
    const int kept = AddUnit("127.0.66.16", [](CQNB& u) { u.m_keeperStarted = 0; });
    const int added = AddUnit("127.0.66.16", [](CQNB& u) { u.m_keeperStarted = 0; });
    HRESULT status = S_OK;
    for (const int uid : {kept, added})
        WithUnit(uid,
                 [&](Transaction& tx, CQNB& unit)
                 {
                     auto* list = unit.pending_requests(tx, true);
                     list->InsertLast(
                         tx.New<CConnectionRequest>(uid, uid == added ? 1 : 3, 2, "127.0.66.16"));
                     auto failed = Notice(0xF0001, uid);
                     unit.handle_device_event(tx, kDeviceEventCode, &failed);
                     if (uid == added)
                         status = unit.get_status_word();
                 });
    EXPECT_HR(static_cast<HRESULT>(0x80044116u), status);
    EXPECT_FALSE(UnitExists(added));
    EXPECT_TRUE(UnitExists(kept));
    WithUnit(kept, [&](Transaction& tx, CQNB& unit)
             { EXPECT_EQ(1, unit.pending_requests(tx, false)->Cardinality()); });
}

// A boot notice: the stored address processes it once (S_OK); a new address whose unit reports the stored
// serial number moves the unit (E_UNEXPECTED); another serial number or nothing at the address changes
// nothing.
TEST_F(ControlUnitTest, BootNoticeFromAnotherAddressNeedsTheStoredSerialNumber)
{
    StartManager();
    StartTestUnit("127.0.66.18", {"QNBCFGSVR"});
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetSerialNo,
                      [](void* result)
                      {
                          auto* r = static_cast<QNBRetString15Stc*>(result);
                          std::strcpy(r->szValue, "SN-4711");
                      });
    struct Row
    {
        const char* name;
        const char* serial;
        const char* address;
        HRESULT answer;
        const char* stored;
    };
    const Row rows[] = {
        {"stored address", "SN-4711", "127.0.66.17", S_OK, "127.0.66.17"},
        {"new address, same serial", "SN-4711", "127.0.66.18", E_UNEXPECTED, "127.0.66.18"},
        {"new address, other serial", "SN-9", "127.0.66.18", E_UNEXPECTED, "127.0.66.17"},
        {"nothing at the address", "SN-4711", "127.0.66.19", E_UNEXPECTED, "127.0.66.17"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int uid = AddUnit("127.0.66.17",
                                [&](CQNB& u)
                                {
                                    u.m_keeperStarted = 1;
                                    u.m_hardware.set_serial_number(row.serial);
                                });
        HeldEvents held(uid);
        m_hierarchy->ClearCalls();
        EXPECT_HR(row.answer, process_boot_message(Notice(0x20001, uid, 1, 0), row.address));
        std::string stored;
        WithUnit(uid, [&](Transaction& tx, CQNB& unit) { stored = unit.get_ip_address(tx); });
        EXPECT_EQ(row.stored, stored);
        const bool processed = std::string(row.stored) == row.address;
        EXPECT_EQ(processed ? std::vector<std::string>{Status(uid, 0)} : std::vector<std::string>{},
                  FirmwareStatus());
        EXPECT_EQ(processed, held.ConnectRequest());
    }
}

// The unit list stops at maxSize with 0x80044014 and gives the server's address.
TEST_F(ControlUnitTest, UnitListStopsAtMaxSize)
{
    StartManager();
    const int token = Login("admin", "adminpass");
    std::vector<int> units;
    for (int i = 0; i < 3; ++i)
        units.push_back(
            AddUnit("127.0.66." + std::to_string(20 + i), [](CQNB& u) { u.m_keeperStarted = 0; }));
    LONG size = -1;
    std::string address;
    std::vector<Zephrin::Brenmarsh::QNBINFO> info;
    EXPECT_HR(static_cast<HRESULT>(0x80044014u), get_qnb_list(token, 2, size, &address, info));
    EXPECT_EQ(2, size);
    ASSERT_EQ(2u, info.size());
    EXPECT_EQ(units[0], info[0].uid);
    EXPECT_EQ("127.0.66.20", info[0].IPAddress);
    EXPECT_EQ(units[1], info[1].uid);
    EXPECT_EQ(kServerAddress, address);
    EXPECT_HR(S_OK, get_qnb_list(token, 3, size, nullptr, info));
    EXPECT_EQ(3, size);
}
} // namespace
} // namespace zp::server::test
