// Device events and alarm operations of the element base against the side servers' recording stand-ins. One
// stand-in process serves the event, alarm, notification and hierarchy servers, so that its record holds
// every call in the order the element made it. This process plays the central server: its own interface
// cache, token and central database with stand-in elements.
#include "StandInSite.h"

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "ObjectStore/Dictionary.h"
#include "ObjectStore/FaultInjection.h"
#include "ZpTesting.h"

#include "BRENMARSHLibRecords.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

namespace zp::server::test
{
namespace
{
using zp::server::testing::CStandInCard;
using zp::server::testing::CStandInHierarchy;
using zp::server::testing::CStandInModem;
using zp::server::testing::CStandInPort;
using zp::server::testing::CStandInUnit;
using zp::server::testing::StandInLog;
using Event = Zephrin::Brenmarsh::my_QNBEventStc;

// The expected records spell this value out as token=4242, so changing it here means changing
// those strings as well.
constexpr LONG kToken = 4242;
// 2023-11-15 00:00:00 UTC: OLE date 45245, so that the recorded dates are exact.
constexpr int kEventTime = 1700006400;

// With no payload given the event carries five zeros, which suits the kinds whose handling does
// not depend on the payload.
Event MakeEvent(ULONG id, LONG uid, std::vector<int> payload = {})
{
    // Brings the payload to exactly five values, padding with zeros or cutting a longer one: {1,
    // 1} becomes 1, 1, 0, 0, 0. The length passed below stays 2 whatever was given.
    payload.resize(5, 0);
    return Event{static_cast<int>(id), uid, 0, kEventTime, 2, payload};
}

// The record of handle_device_event's code 3: the driver's layout, as IProcessEvent hands it on.
QNBEventStc Record(const Event& event)
{
    // The trailing empty braces zero the payload array, so values the event does not supply read
    // as 0 and not as stack garbage.
    QNBEventStc record{static_cast<ULONG>(event.ulEventID),
                       static_cast<ULONG>(event.ulSrcUID),
                       event.nPriority,
                       event.time,
                       static_cast<USHORT>(event.uPayloadLen),
                       {}};
    // Bounded twice: by the record's five places and by the vector's own size, which the declared
    // payload length need not match.
    for (std::size_t i = 0; i < 5 && i < event.ulPayload.size(); ++i)
        record.ulPayload[i] = static_cast<ULONG>(event.ulPayload[i]);
    return record;
}

// Fixture for the whole road of an event: an element in a real database file handles it, the
// outbox worker carries the resulting rows to the side servers, and the test reads the record
// through m_control. The interface cache, token and hierarchy are process-wide settings, so SetUp
// installs them and TearDown takes them back.
class DeviceEventTest : public StandInTest
{
protected:
    std::string SideManifest() const override
    {
        // The four class ids stand on one manifest line, which is what puts them in one process.
        // Spread over several processes, the calls would land in separate records and their order
        // across servers could not be compared.
        return "SideServers zp_side_standin mta " + StringFromGUID(CLSID_LogEvent) + " " +
               StringFromGUID(CLSID_AlarmManager) + " " + StringFromGUID(CLSID_MessageServer) + " " +
               StringFromGUID(CLSID_Pimbrookel) + "\n";
    }
    void SetUp() override
    {
        StandInTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the code below would go on and use m_site although the site may not have come up.
        if (HasFatalFailure())
            return;
        // This log is static and lives in the test process, unlike the side servers' record, so
        // entries of an earlier test would otherwise be counted in this one.
        StandInLog::Reset();
        m_path = (m_site->Path() / "events.db").string();
        // The file is created and initialised before it is opened; the elements, their labels and
        // the alarm setups used below live in it.
        ASSERT_HR(S_OK, initialize_central_database(m_path, 1));
        ASSERT_HR(S_OK, open_database(m_path, false, m_db));
        // Elements find their ancestors through this object. Add enters the parents here, which is
        // how a port's mail comes to name the unit two levels above it.
        set_element_hierarchy(m_hierarchy);
        m_cache = std::make_unique<CServerInterfaceCache>();
        set_interface_cache(m_cache.get());
        set_element_token(kToken);
        // The worker is given the path and not m_db, so it works from what has been committed to
        // the file. Rows of a frame still open are not sent.
        m_outbox = std::make_unique<CEventOutboxWorker>(m_path, make_side_server_delivery());
        m_control = Control(CLSID_LogEvent);
        ASSERT_TRUE(m_control);
        // Checked up front because an empty slot would later show only as missing calls, which
        // look like a mistake in the event handling.
        for (short slot : {SLOT_LOG_EVENT, SLOT_ALARM_MANAGER, SLOT_MESSAGE_SERVER, SLOT_HIERARCHY_UPDATE,
                           SLOT_ALARM_SYNC})
            ASSERT_TRUE(m_cache->is_filled(slot)) << "the stand-in of slot " << slot << " is missing";
    }
    void TearDown() override
    {
        // The worker goes first, since its delivery uses the cache and the database. The global
        // cache pointer is then cleared before the cache itself is destroyed, so that it never
        // points at a dead object, and the database is closed after its users are gone.
        m_outbox.reset();
        set_interface_cache(nullptr);
        m_cache.reset();
        set_element_token(0);
        set_element_hierarchy(nullptr);
        close_database(m_db);
        StandInTest::TearDown();
    }

    // A new element of class T under `parent` (0: a root) with its label; its UID.
    template <class T, class... A> LONG Add(LONG parent, const std::string& label, A&&... args)
    {
        // Stays 0 if the transaction fails before the element exists, which is reported by the
        // expectation and not by the return value.
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "add_element",
                            [&](Transaction& tx)
                            {
                                auto* e = tx.New<T>(m_path, std::forward<A>(args)...);
                                // The element brings its own UID, and the same number is the key
                                // in both dictionaries. The label is kept apart from the element
                                // and is what appears as source= in the alarm calls.
                                uid = e->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                                tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"))
                                    ->Insert(uid, os_CString(label));
                            }));
        if (parent)
            m_hierarchy->Add(uid, parent);
        return uid;
    }
    // Runs `body` on the element under `uid` in one update transaction.
    void With(LONG uid, const std::function<void(Transaction&, CNetworkElement&)>& body)
    {
        // An update transaction even for plain reads, so that one helper serves both uses. The
        // assertion on a missing element leaves only the lambda: the body is skipped, the test is
        // marked failed and the caller carries on.
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "with",
                                              [&](Transaction& tx)
                                              {
                                                  CNetworkElement* e = find_element(tx, uid);
                                                  ASSERT_NE(nullptr, e) << uid;
                                                  body(tx, *e);
                                              }));
    }
    void Raise(const Event& event)
    {
        // The handling must be committed before SendNow, as the worker sees committed rows only.
        // The result of the send is dropped on purpose, because some cases make a server fail and
        // judge the outcome by the record and the field.
        With(event.ulSrcUID,
             [&](Transaction& tx, CNetworkElement& e)
             {
                 QNBEventStc copy = Record(event);
                 EXPECT_EQ(1, e.handle_device_event(tx, kDeviceEventCode, &copy));
             });
        (void)m_outbox->SendNow();
    }
    LONG Field(LONG uid, int field)
    {
        // The value -1 remains when the element is not found, which keeps that failure apart from
        // 0, the value of a field without an alarm.
        LONG value = -1;
        With(uid, [&](Transaction&, CNetworkElement& e) { value = e.m_alarmIds[field]; });
        return value;
    }
    // Changes the setup at `index` of an element kind's array.
    void EditSetup(_ELEMENTTYPE type, int index, const std::function<void(Transaction&, CAlarmSetup&)>& edit)
    {
        // Setups belong to an element type and not to one element. An edit therefore reaches the
        // other elements of that type too and lasts until it is edited back, which is why the
        // table test restores the defaults before each case.
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "edit_setup",
                                              [&](Transaction& tx)
                                              {
                                                  AlarmSetupArray* array =
                                                      CAlarmSetupRoot::find(tx)->setups_of(tx, type);
                                                  const auto ref = array->Retrieve(index);
                                                  ASSERT_TRUE(ref);
                                                  edit(tx, *tx.Get(*ref));
                                              }));
    }
    // Every call of the stand-ins since the last one, "Operation args"; with `anyTime` the dates and times
    // read "T".
    std::vector<std::string> Calls(bool anyTime = false)
    {
        // The event handling's calls leave through the outbox once their frame is committed.
        (void)m_outbox->SendNow();
        std::vector<std::string> calls;
        for (const auto& call : m_control->Calls())
        {
            std::string text = call.operation + " " + call.args;
            // For calls stamped with the current time, which no expected string can foretell:
            // "time=45245 ack=1" becomes "time=T ack=1". The pattern also takes a fraction and an
            // exponent.
            if (anyTime)
                text = std::regex_replace(text, std::regex("(date|time)=[0-9.e+]+"), "$1=T");
            calls.push_back(text);
        }
        // Clearing the record makes the next call return only what came later. Tests use this to
        // drop the traffic of their preparation by calling Calls and ignoring the result.
        m_control->ClearCalls();
        return calls;
    }

    std::string m_path;
    DatabasePtr m_db;
    // Made with the fixture object, of which the test framework builds a new one per test, so no
    // parent links carry over.
    std::shared_ptr<CStandInHierarchy> m_hierarchy = std::make_shared<CStandInHierarchy>();
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::unique_ptr<CEventOutboxWorker> m_outbox;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_control;
};

std::string U(LONG uid)
{
    return std::to_string(uid);
}

// The events of the table, each on fresh elements, in this order (the stand-in's alarm ids count from 1
// across the cases). A mail's text is checked in MailTextAndAddressees; here its record up to "message=".
TEST_F(DeviceEventTest, EventsAreLoggedMailedAndRaisedInOrder)
{
    struct Case
    {
        const char* name;
        // Runs after the setups are reset and the elements made, but before the record is cleared.
        // Calls it causes are thus not compared, while a failure armed here must outlive the
        // clearing. Null means nothing to prepare.
        std::function<void(LONG unit, LONG port)> prepare;
        std::function<std::vector<Event>(LONG unit, LONG port, LONG modem)> events;
        std::function<std::vector<std::string>(LONG unit, LONG port, LONG modem)> expected;
        // Read once, after the last event has been sent, so with several events it shows the end
        // state: the hardware failure raised twice leaves 2 and not 1.
        int field; // of the element of the last event
        LONG fieldValue;
    };
    // The date is the event's own and not the time of sending: 1700006400 / 86400 = 19676 days
    // since 1970, plus 25569 for the OLE epoch gives 45245.
    const std::string log = "LogEvent token=4242 date=45245 source=";
    const std::string alarm = " time=45245 ";
    const std::vector<Case> cases = {
        {"offline of a unit with default setups: logged only", nullptr,
         [](LONG u, LONG, LONG) { return std::vector<Event>{MakeEvent(0x20002, u)}; },
         [&](LONG u, LONG, LONG) { return std::vector<std::string>{log + U(u) + " text= type=4"}; },
         ALARM_ID_ONLINE_OFFLINE, 0},
        {"hardware failure twice: a critical alarm, then acknowledged as system and replaced", nullptr,
         [](LONG u, LONG, LONG) {
             // The first raise is answered with id 1, which goes into the element's field. The
             // second event finds it there, acknowledges id 1 under the name system and raises
             // anew, so the field ends at 2.
             return std::vector<Event>{MakeEvent(0x20003, u), MakeEvent(0x20003, u)};
         },
         [&](LONG u, LONG, LONG)
         {
             const std::string raise =
                 "NewAlarm uid=" + U(u) + " type=5 source=Unit event=9" + alarm + "ack=1 token=4242";
             return std::vector<std::string>{log + U(u) + " text= type=8", raise,
                                             log + U(u) + " text= type=8",
                                             "UpdateAckState id=1 ack=1 name=system token=4242", raise};
         },
         ALARM_ID_HARDWARE_FAILURE, 2},
        {"threshold 2 violation, latched, setup none: a warning to acknowledge", nullptr,
         [](LONG, LONG p, LONG) {
             // The first payload value is the threshold counted from 0 and the second the latch.
             // Here 1 means threshold 2, hence the field ALARM_ID_THRESHOLD_1 + 1, and the log
             // type is 2097152 shifted left by one, 4194304. The alarm id is 3 because the case
             // before used 1 and 2.
             return std::vector<Event>{MakeEvent(0x30008, p, {1, 1})};
         },
         [&](LONG, LONG p, LONG)
         {
             return std::vector<std::string>{log + U(p) + " text= type=4194304",
                                             "NewAlarm uid=" + U(p) + " type=2 source=Port event=26" + alarm +
                                                 "ack=1 token=4242"};
         },
         ALARM_ID_THRESHOLD_1 + 1, 3},
        {"threshold 2 violation, not latched: logged only", nullptr,
         [](LONG, LONG p, LONG) {
             // Differs from the case before only in the latch value, so the missing alarm can come
             // from nothing else. No id is handed out here.
             return std::vector<Event>{MakeEvent(0x30008, p, {1, 0})};
         },
         [&](LONG, LONG p, LONG) { return std::vector<std::string>{log + U(p) + " text= type=4194304"}; },
         ALARM_ID_THRESHOLD_1 + 1, 0},
        {"threshold 3 clear without an alarm: logged with the clear text, no alarm call", nullptr,
         [](LONG, LONG p, LONG) {
             // The element is fresh and its field 0, so there is no alarm to update and only the
             // log entry is made. The text reads Un-Latched here with a latch value of 1 and in
             // the next case with 0.
             return std::vector<Event>{MakeEvent(0x3000b, p, {2, 1})};
         },
         [&](LONG, LONG p, LONG)
         {
             return std::vector<std::string>{
                 log + U(p) +
                 " text=Cleared by: QNB\r\nSetting: Un-Latched\r\nAlarm Type:Threshold 3 Violation      "
                 "type=67108864"};
         },
         ALARM_ID_THRESHOLD_1 + 2, 0},
        {"threshold 3 clear of an open alarm, alarms off: the alarm is cleared",
         [this](LONG, LONG p)
         {
             // The id 9 is written straight into the field and does not advance the alarm server's
             // count, so later cases still go on from 4. Switching the alarms off shows that the
             // switch holds back new alarms but not the clearing of an open one.
             With(p,
                  [](Transaction&, CNetworkElement& e)
                  {
                      e.m_alarmIds[ALARM_ID_THRESHOLD_1 + 2] = 9;
                      e.m_status.m_alarmsEnabled = 0;
                  });
         },
         [](LONG, LONG p, LONG) {
             return std::vector<Event>{MakeEvent(0x3000b, p, {2, 0})};
         },
         [&](LONG, LONG p, LONG)
         {
             return std::vector<std::string>{
                 log + U(p) +
                     " text=Cleared by: QNB\r\nSetting: Un-Latched\r\nAlarm Type:Threshold 3 Violation      "
                     "type=67108864",
                 "UpdateAlarm id=9 uid=" + U(p) + " type=1 source=Port event=24" + alarm +
                     "ack=0 token=4242 allow=0"};
         },
         ALARM_ID_THRESHOLD_1 + 2, 0},
        {"threshold 1 violation on a port with alarms disabled and names: logged and mailed, no alarm",
         [this](LONG, LONG p)
         {
             // The element's switch is off while the setup below asks for a critical alarm. The
             // absence of NewAlarm therefore proves that the switch outranks the setup, and that
             // it stops neither the log entry nor the mail.
             With(p, [](Transaction&, CNetworkElement& e) { e.m_status.m_alarmsEnabled = 0; });
             EditSetup(ELEMENT_JBNPORT, 2,
                       [](Transaction& tx, CAlarmSetup& s)
                       {
                           s.m_alarm = ALARMS_CRITICAL;
                           s.set_notifications(tx, {"alice", "bob"});
                       });
         },
         [](LONG, LONG p, LONG) {
             return std::vector<Event>{MakeEvent(0x30008, p, {0, 1})};
         },
         [&](LONG u, LONG p, LONG)
         {
             // The mail names the unit, found by going up from the port through the card, while
             // the log entry names the port itself.
             return std::vector<std::string>{log + U(p) + " text= type=2097152",
                                             "SendMessageToRelevantUsers qnb=" + U(u) +
                                                 " token=4242 size=2 to=alice,bob message="};
         },
         ALARM_ID_THRESHOLD_1, 0},
        {"ids and indexes the table does not know: nothing at all", nullptr,
         [](LONG u, LONG p, LONG)
         {
             // Two event ids without a table entry, then two known ids with threshold indexes 7
             // and 5 beyond the range. The expectation is empty, so not even a log entry may be
             // written for them.
             return std::vector<Event>{MakeEvent(0x20009, u), MakeEvent(0x30007, p),
                                       MakeEvent(0x30008, p, {7, 1}), MakeEvent(0x3000b, p, {5, 1})};
         },
         [](LONG, LONG, LONG) { return std::vector<std::string>{}; }, ALARM_ID_THRESHOLD_1, 0},
        {"the event server failing: the mail and the alarm still go out",
         [this](LONG, LONG)
         {
             EditSetup(ELEMENT_QNB, 1,
                       [](Transaction& tx, CAlarmSetup& s) { s.set_notifications(tx, {"carol"}); });
             // E_FAIL is an answer from the server and not a broken link, so the row counts as
             // dealt with and is not sent again. The failed call is recorded too, which is why
             // LogEvent still heads the expected list.
             m_control->FailNext("LogEvent", 1, static_cast<int>(E_FAIL));
         },
         [](LONG u, LONG, LONG) { return std::vector<Event>{MakeEvent(0x20003, u)}; },
         [&](LONG u, LONG, LONG)
         {
             return std::vector<std::string>{
                 log + U(u) + " text= type=8",
                 "SendMessageToRelevantUsers qnb=" + U(u) + " token=4242 size=1 to=carol message=",
                 "NewAlarm uid=" + U(u) + " type=5 source=Unit event=9" + alarm + "ack=1 token=4242"};
         },
         ALARM_ID_HARDWARE_FAILURE, 4},
        {"a failed link test of a unit: health status, critical", nullptr,
         [](LONG u, LONG, LONG) { return std::vector<Event>{MakeEvent(0xf0001, u)}; },
         [&](LONG u, LONG, LONG)
         {
             return std::vector<std::string>{log + U(u) + " text= type=1024",
                                             "NewAlarm uid=" + U(u) + " type=5 source=Unit event=15" + alarm +
                                                 "ack=1 token=4242"};
         },
         ALARM_ID_HEALTH_STATUS, 5},
        {"a modem's communications failure: critical", nullptr,
         [](LONG, LONG, LONG m) { return std::vector<Event>{MakeEvent(0x40001, m)}; },
         [&](LONG, LONG, LONG m)
         {
             return std::vector<std::string>{log + U(m) + " text= type=64",
                                             "NewAlarm uid=" + U(m) + " type=5 source=Modem event=30" +
                                                 alarm + "ack=1 token=4242"};
         },
         ALARM_ID_COMM_FAILURE, 6},
        {"the same kind again while the alarm server refuses the acknowledgement: the old id stays",
         [this](LONG u, LONG)
         {
             // An id the test chose, not one the alarm server gave. With the acknowledgement
             // refused, no NewAlarm follows and 30 stays in the field, so the open alarm is not
             // lost from sight.
             With(u, [](Transaction&, CNetworkElement& e) { e.m_alarmIds[ALARM_ID_HARDWARE_FAILURE] = 30; });
             m_control->FailNext("UpdateAckState", 1, static_cast<int>(E_FAIL));
         },
         [](LONG u, LONG, LONG) { return std::vector<Event>{MakeEvent(0x20003, u)}; },
         [&](LONG u, LONG, LONG)
         {
             return std::vector<std::string>{log + U(u) + " text= type=8",
                                             "UpdateAckState id=30 ack=1 name=system token=4242"};
         },
         ALARM_ID_HARDWARE_FAILURE, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Default setups for each case.
        for (const _ELEMENTTYPE type : {ELEMENT_QNB, ELEMENT_JBNPORT, ELEMENT_ZDA})
            for (int i = 0; i < kAlarmSetupCount; ++i)
                EditSetup(type, i,
                          [&](Transaction& tx, CAlarmSetup& s)
                          {
                              // The row of the table is the element type's own value except for
                              // ELEMENT_ZDA, whose defaults are in row 4. Level, logging and names
                              // are put back together, since earlier cases change the level and
                              // the names.
                              s.m_alarm = kDefaultAlarmLevels[type == ELEMENT_ZDA ? 4 : type][i];
                              s.m_logEvent = 1;
                              s.set_notifications(tx, {});
                          });
        // Fresh elements start with empty alarm fields, so nothing raised in one case is
        // acknowledged in the next. The port sits under a card and the modem directly under the
        // unit.
        const LONG unit = Add<CStandInUnit>(0, "Unit");
        const LONG card = Add<CStandInCard>(unit, "Card", 1);
        const LONG port = Add<CStandInPort>(card, "Port", 1);
        const LONG modem = Add<CStandInModem>(unit, "Modem", 1);
        if (c.prepare)
            c.prepare(unit, port);
        (void)Calls();
        const auto events = c.events(unit, port, modem);
        for (const Event& event : events)
            Raise(event);
        auto calls = Calls();
        // The mail's body holds the host name and the current time, so it is cut off. " message="
        // has nine characters with its leading blank, and adding 9 keeps the marker itself in the
        // compared text.
        for (std::string& call : calls)
            if (const auto at = call.find(" message="); at != std::string::npos)
                call.resize(at + 9);
        EXPECT_EQ(c.expected(unit, port, modem), calls);
        if (!events.empty())
        {
            EXPECT_EQ(c.fieldValue, Field(events.back().ulSrcUID, c.field));
        }
    }
}

// The event road's delivery of the element's rows (the event outbox) against the same stand-ins.
class EventRoadDeliveryTest : public DeviceEventTest
{
protected:
    // The event handled in its frame, its rows left in the outbox.
    void Handle(const Event& event)
    {
        // The same handling as in Raise but without SendNow, so that the rows of several events
        // can pile up before the worker sees them.
        With(event.ulSrcUID,
             [&](Transaction& tx, CNetworkElement& e)
             {
                 QNBEventStc copy = Record(event);
                 EXPECT_EQ(1, e.handle_device_event(tx, kDeviceEventCode, &copy));
             });
    }
};

// Two events of one kind written before anything is sent: the second acknowledges the id the first stored,
// as the worker stores and reads the field in event order.
TEST_F(EventRoadDeliveryTest, TheAlarmStepReadsTheFieldTheEventBeforeItStored)
{
    const LONG unit = Add<CStandInUnit>(0, "Unit");
    (void)Calls();
    Handle(MakeEvent(0x20003, unit));
    Handle(MakeEvent(0x20003, unit));
    // Both frames are committed, yet the field is still 0: an id exists only once NewAlarm has
    // been answered. The second event therefore cannot have picked up its id while it was handled.
    EXPECT_EQ(0, Field(unit, ALARM_ID_HARDWARE_FAILURE)) << "nothing is sent inside the frames";
    const auto calls = Calls(true);
    // Entry and raise for the first event, then entry, acknowledgement and raise for the second.
    // The size is asserted because the indexes below reach up to 4.
    ASSERT_EQ(5u, calls.size()) << ::testing::PrintToString(calls);
    EXPECT_TRUE(calls[1].starts_with("NewAlarm uid=" + U(unit))) << calls[1];
    EXPECT_EQ("UpdateAckState id=1 ack=1 name=system token=4242", calls[3]);
    EXPECT_TRUE(calls[4].starts_with("NewAlarm uid=" + U(unit))) << calls[4];
    EXPECT_EQ(2, Field(unit, ALARM_ID_HARDWARE_FAILURE));
}

// The worker's alarm lane sends a round of elements' alarm rows together: each element's second raise of a
// kind acknowledges the id its first raise stored, never another element's, and the six raises hand out six
// ids, three acknowledged and three left in the fields.
TEST_F(EventRoadDeliveryTest, TheAlarmRowsOfARoundOfElementsGoTogetherAndEachFindsItsOwnId)
{
    std::vector<LONG> units;
    for (const char* name : {"Unit 1", "Unit 2", "Unit 3"})
        units.push_back(Add<CStandInUnit>(0, name));
    (void)Calls();
    // Unit by unit within a round, so the rows lie in the order 1, 2, 3, 1, 2, 3 and no element's
    // two raises are neighbours.
    for (int round = 0; round < 2; ++round)
        for (const LONG unit : units)
            Handle(MakeEvent(0x20003, unit));
    // From here the worker sends on its own, so the test has to wait for an outcome instead of
    // calling SendNow.
    m_outbox->Start();
    const auto raises = [&]
    {
        // Reads the record directly. The Calls helper would send rows itself and clear the record
        // between two polls, and the count would not reach six.
        int n = 0;
        for (const auto& call : m_control->Calls())
            n += call.operation == "NewAlarm" ? 1 : 0;
        return n;
    };
    // The count alone is not enough, because a call is recorded before its answer is stored in the
    // field. Values above 3 show that the second round's ids have arrived as well.
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            return raises() == 6 &&
                   std::all_of(units.begin(), units.end(),
                               [&](LONG unit) { return Field(unit, ALARM_ID_HARDWARE_FAILURE) > 3; });
        }));
    m_outbox->Stop();
    // Sets, because which unit gets which id within a round is left open. Only the split matters:
    // 1 to 3 acknowledged, 4 to 6 stored.
    std::set<int> acknowledged, stored;
    // The arguments begin with "id=", so the first match is the alarm id, and atoi stops at the
    // blank after the number.
    for (const auto& call : m_control->Calls())
        if (call.operation == "UpdateAckState")
            acknowledged.insert(std::atoi(call.args.c_str() + call.args.find("id=") + 3));
    for (const LONG unit : units)
        stored.insert(Field(unit, ALARM_ID_HARDWARE_FAILURE));
    EXPECT_EQ((std::set<int>{1, 2, 3}), acknowledged) << "the first round's ids, each once";
    EXPECT_EQ((std::set<int>{4, 5, 6}), stored) << "the second round's ids";
}

// A server that does not answer (a failure of the link, not its own answer) keeps the row and those after
// it in its lane; they go, in order and once, when it answers again, while the other lanes' rows go on.
TEST_F(EventRoadDeliveryTest, ALinkFailureKeepsTheRowsForTheNextPass)
{
    const LONG unit = Add<CStandInUnit>(0, "Unit");
    (void)Calls();
    Handle(MakeEvent(0x20003, unit));
    Handle(MakeEvent(0x20002, unit));
    // The code for a failed remote call and not E_FAIL: the worker has to see that the server gave
    // no answer, as only then does it keep the row.
    m_control->FailNext("NewAlarm", 1, static_cast<int>(RPC_S_CALL_FAILED_HR));
    // S_FALSE tells that the pass ended with rows still waiting.
    EXPECT_HR(S_FALSE, m_outbox->SendNow());
    const std::string log = "LogEvent token=4242 date=45245 source=" + U(unit);
    const std::string raise =
        "NewAlarm uid=" + U(unit) + " type=5 source=Unit event=9 time=45245 ack=1 token=4242";
    // The first three calls come from the pass above; the fourth is made by the pass inside Calls.
    // The log lane overtakes the alarm lane, so the offline entry stands before the repeated
    // raise.
    EXPECT_EQ((std::vector<std::string>{log + " text= type=8", raise, log + " text= type=4", raise}), Calls())
        << "the offline event's entry goes while the refused NewAlarm waits, which is then made again";
    // The refused attempt used up no id, so the repeated one gets 1.
    EXPECT_EQ(1, Field(unit, ALARM_ID_HARDWARE_FAILURE));
    EXPECT_TRUE(Calls().empty()) << "nothing twice";
}

// A database error while the setup is read: no log entry and no alarm.
TEST_F(DeviceEventTest, ADatabaseErrorAtTheSetupLookupSendsNothing)
{
    const LONG unit = Add<CStandInUnit>(0, "Unit");
    (void)Calls();
    // Written out instead of using With, which expects S_OK, while here the frame may rightly end
    // with the database error.
    const HRESULT hr = ZP_UPDATE_TRANSACTION(*m_db, "event",
                                             [&](Transaction& tx)
                                             {
                                                 CNetworkElement* e = find_element(tx, unit);
                                                 ASSERT_NE(nullptr, e);
                                                 QNBEventStc event = Record(MakeEvent(0x20003, unit));
                                                 // Armed only after find_element has succeeded, so
                                                 // that the next database step, inside the event
                                                 // handling, is the one that fails.
                                                 zp::objectstore::FaultInjection::Arm(
                                                     zp::objectstore::FaultPoint::Step, 1, SQLITE_IOERR);
                                                 (void)e->handle_device_event(tx, kDeviceEventCode, &event);
                                             });
    // Disarmed before anything else touches the database, or a fault not yet used up would strike
    // the checks below.
    zp::objectstore::FaultInjection::Disarm();
    // Where the first step fails decides whether the caller's frame is doomed too.
    EXPECT_TRUE(hr == S_OK || hr == ZPS_E_DATABASE_EXCEPTION) << HResultText(hr);
    // Proves that the fault was really hit. Otherwise the empty record might have some other
    // cause.
    EXPECT_EQ(1, zp::objectstore::FaultInjection::Fired());
    EXPECT_EQ(std::vector<std::string>{}, Calls());
    EXPECT_EQ(0, Field(unit, ALARM_ID_HARDWARE_FAILURE));
    // The next event is handled as usual.
    Raise(MakeEvent(0x20003, unit));
    // Exactly the log entry and the raise of this event; rows left behind by the failed one would
    // show up here as extra calls.
    EXPECT_EQ(2u, Calls().size());
}

// The mail carries the time of its making and not the event's, so the expected text is rebuilt for
// the seconds it may have been written in.
TEST_F(DeviceEventTest, MailTextAndAddressees)
{
    const LONG unit = Add<CStandInUnit>(0, "Unit");
    const LONG card = Add<CStandInCard>(unit, "Card", 1);
    // The percent sign shows that a label passes into the mail and the alarm unchanged and is not
    // taken for a format.
    const LONG port = Add<CStandInPort>(card, "North 100% port", 1);
    // Index 7 is the port setup that event 0x3000a uses; the names set at it are what adds the
    // mail between the log entry and the alarm.
    EditSetup(ELEMENT_JBNPORT, 7, [](Transaction& tx, CAlarmSetup& s) { s.set_notifications(tx, {"dave"}); });
    (void)Calls();
    const time_t before = CZPDateTime::GetCurrentTimeT();
    Raise(MakeEvent(0x3000a, port));
    const time_t after = CZPDateTime::GetCurrentTimeT();
    const auto calls = Calls();
    ASSERT_EQ(3u, calls.size());
    const std::string head =
        "SendMessageToRelevantUsers qnb=" + U(unit) + " token=4242 size=1 to=dave message=";
    ASSERT_TRUE(calls[1].starts_with(head)) << calls[1];
    const std::string message = calls[1].substr(head.size());

    // The buffer starts as zeros and one byte less than its size is offered, so the name is
    // terminated even if it was cut.
    char host[256] = {};
    ASSERT_EQ(0, ::gethostname(host, sizeof host - 1));
    bool matched = false;
    // One candidate per second from before to after, both included. The clock may tick between the
    // two readings, and a single comparison would then fail now and then.
    for (time_t t = before; t <= after && !matched; ++t)
    {
        CZPDateTime at;
        at.SetFromTimeT(&t);
        std::string date, time;
        CZPDateTime::FormatDateOf(date, &at, FALSE, TRUE);
        CZPDateTime::FormatTimeOf(time, &at, TRUE, TRUE);
        // The label stands in for the element's name and the server name is cut to 15 characters;
        // a shorter host name is used whole.
        matched = message ==
                  "An event has occured on Network Element " + U(port) +
                      ".\r\n\r\nSource:  North 100% port\r\nServer:  " + std::string(host).substr(0, 15) +
                      "\r\nEvent Type:  Measurement Overrange\r\nTime:  " + date + " " + time + "\r\n";
    }
    EXPECT_TRUE(matched) << message;
    // The overrange's default level is major.
    EXPECT_TRUE(calls[2].starts_with("NewAlarm uid=" + U(port) + " type=4 source=North 100% port event=23"))
        << calls[2];
}

// Shows how an element's stored ids are compared with the alarm server's. The stages build on one
// another: the id raised at the start stays in its field throughout, while the other fields are
// set by hand.
TEST_F(DeviceEventTest, SyncAlarmsClearsTheIdsTheAlarmServerNoLongerKnows)
{
    const LONG unit = Add<CStandInUnit>(0, "Unit");
    Raise(MakeEvent(0x20003, unit));
    const LONG known = Field(unit, ALARM_ID_HARDWARE_FAILURE);
    // Zero would make the checks below empty, since an empty field also reads as unchanged after a
    // sync.
    ASSERT_GT(known, 0);
    (void)Calls();
    const std::string state = "UpdateState token=4242 uid=" + U(unit) +
                              " alarm=0 online=1 connected=0 enabled=1 limits=1 broadcast=0";
    // The twelve ids go out in field order: the old threshold violation in place 0, the hardware
    // failure in place 8 and the configuration error in place 11. The threshold fields come after
    // these and are left out of the call.
    const auto ids = [&](LONG first, LONG configError)
    {
        return "CheckAlarms token=4242 uid=" + U(unit) + " ids=" + U(first) + ",0,0,0,0,0,0,0," + U(known) +
               ",0,0," + U(configError) + " num=12";
    };

    // Every id known: nothing changes, the state still goes to the hierarchy.
    With(unit, [](Transaction& tx, CNetworkElement& e) { e.sync_alarms(tx); });
    EXPECT_EQ((std::vector<std::string>{ids(0, 0), state}), Calls());
    EXPECT_EQ(known, Field(unit, ALARM_ID_HARDWARE_FAILURE));

    // An unknown id: that field 0; the threshold fields are not passed and stay.
    With(unit,
         [](Transaction& tx, CNetworkElement& e)
         {
             // The alarm server has handed out only one id in this test, so 99 is unknown to it.
             // The 55 is unknown as well, but it is not sent and therefore cannot be disowned.
             e.m_alarmIds[ALARM_ID_CONFIG_ERROR] = 99;
             e.m_alarmIds[ALARM_ID_THRESHOLD_1] = 55;
             e.sync_alarms(tx);
             // Checked inside the frame: the sync asks the alarm server directly and changes the
             // field at once, without waiting for the outbox.
             EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_CONFIG_ERROR]);
             EXPECT_EQ(55, e.m_alarmIds[ALARM_ID_THRESHOLD_1]);
         });
    EXPECT_EQ((std::vector<std::string>{ids(0, 99), state}), Calls());
    // Clearing the configuration error told no one in this process; the old threshold field below
    // is the one that does.
    EXPECT_TRUE(StandInLog::events.empty());
    EXPECT_EQ(known, Field(unit, ALARM_ID_HARDWARE_FAILURE));

    // The threshold-violation field of earlier versions changing: a class-6 element event first.
    With(unit,
         [&](Transaction& tx, CNetworkElement& e)
         {
             e.m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION] = 77;
             e.sync_alarms(tx);
             EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION]);
         });
    EXPECT_EQ((std::vector<std::string>{ids(77, 0), state}), Calls());
    ASSERT_EQ(1u, StandInLog::events.size());
    EXPECT_EQ(6, StandInLog::events[0].m_eventClass);
    EXPECT_EQ(2, StandInLog::events[0].m_eventCode);
    EXPECT_EQ(unit, StandInLog::events[0].m_lUID);
    EXPECT_EQ("", StandInLog::events[0].m_text);

    // The alarm server failing: the fields stay, the state still goes.
    m_control->FailNext("CheckAlarms", 1, static_cast<int>(E_FAIL));
    // A failed check says nothing about the ids, so they must be kept; clearing them would lose
    // track of alarms that are still open.
    With(unit,
         [](Transaction& tx, CNetworkElement& e)
         {
             e.m_alarmIds[ALARM_ID_CONFIG_ERROR] = 98;
             e.sync_alarms(tx);
             EXPECT_EQ(98, e.m_alarmIds[ALARM_ID_CONFIG_ERROR]);
         });
    EXPECT_EQ((std::vector<std::string>{ids(0, 98), state}), Calls());

    // With the name: the hierarchy's name first, the alarm server's last.
    With(unit, [](Transaction& tx, CNetworkElement& e) { e.notify_name_and_state(tx, true); });
    // No CheckAlarms here, although 98 is still in its field: telling the name and the state does
    // not compare ids.
    EXPECT_EQ((std::vector<std::string>{"UpdateName token=4242 uid=" + U(unit) + " name=Unit", state,
                                        "UpdateSourceName uid=" + U(unit) + " name=Unit token=4242"}),
              Calls());
}

// Ids of 100 plus the field's index make each recorded call show which field it came from.
TEST_F(DeviceEventTest, AckAllAlarmsInItsOrderKeepsTheOldThresholdField)
{
    const LONG port = Add<CStandInPort>(0, "Port", 1);
    With(port,
         [](Transaction& tx, CNetworkElement& e)
         {
             for (int i = 0; i < kAlarmIdCount; ++i)
                 e.m_alarmIds[i] = 100 + i;
             // An empty field has nothing to acknowledge, so its index 7 is missing from the
             // expected list.
             e.m_alarmIds[ALARM_ID_FAN_FAILURE] = 0; // skipped
             EXPECT_HR(S_OK, e.ack_all_alarms(tx));
             // Field 0 is left out on purpose by the operation: its id is neither sent nor
             // cleared.
             EXPECT_EQ(100, e.m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION]);
             for (int i = 1; i < kAlarmIdCount; ++i)
                 EXPECT_EQ(0, e.m_alarmIds[i]) << i;
         });
    std::vector<std::string> expected;
    // The five threshold fields 12 to 16 come first, then 1 to 11 without the empty 7, fifteen
    // calls in all. The name is empty, unlike the "system" used when a new event replaces an
    // alarm.
    for (const int field : {12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11})
        expected.push_back("UpdateAckState id=" + std::to_string(100 + field) + " ack=1 name= token=4242");
    EXPECT_EQ(expected, Calls());
    EXPECT_EQ(100, Field(port, ALARM_ID_THRESHOLD_VIOLATION));
}

// Three steps in a fixed order: the alarm server's update, the log entry, the notice to the
// element. The stages make one step after another fail or fall away to show which of the others
// depend on it.
TEST_F(DeviceEventTest, ClearAlarmUpdatesLogsAndTellsTheElement)
{
    const LONG port = Add<CStandInPort>(0, "Port", 1);
    const std::string alice = "alice";
    const std::string update =
        "UpdateAlarm id=5 uid=" + U(port) + " type=1 source=Port event=24 time=T ack=0 token=4242 allow=0";
    const std::string notice = "handle_device_event " + U(port) + " 5";
    (void)Calls();

    // The alarm server refusing: 0x80044026 and nothing more.
    m_control->FailNext("UpdateAlarm", 1, static_cast<int>(E_FAIL));
    // The update is the first step and the others hang on it: when it is refused there is no log
    // entry and the element is not told.
    With(port, [&](Transaction& tx, CNetworkElement& e)
         { EXPECT_HR(ZPS_E_DEVICE_STATE, e.clear_alarm(tx, &alice, 5)); });
    EXPECT_EQ((std::vector<std::string>{update}), Calls(true));
    EXPECT_TRUE(StandInLog::CallsOf("handle_device_event").empty());

    // Cleared by a user: the text with its two blanks.
    With(port, [&](Transaction& tx, CNetworkElement& e) { EXPECT_HR(S_OK, e.clear_alarm(tx, &alice, 5)); });
    // Three blanks stand before "type=": two end the text and the third separates the recorded
    // arguments.
    EXPECT_EQ((std::vector<std::string>{update, "LogEvent token=4242 date=T source=" + U(port) +
                                                    " text=Alarm cleared by alice   type=67108864"}),
              Calls(true));
    EXPECT_EQ((std::vector<std::string>{notice}), StandInLog::CallsOf("handle_device_event"));

    // No user: an empty text; the event server's failure is the result.
    m_control->FailNext("LogEvent", 1, static_cast<int>(E_FAIL));
    With(port,
         [&](Transaction& tx, CNetworkElement& e) { EXPECT_HR(E_FAIL, e.clear_alarm(tx, nullptr, 5)); });
    EXPECT_EQ((std::vector<std::string>{update, "LogEvent token=4242 date=T source=" + U(port) +
                                                    " text= type=67108864"}),
              Calls(true));

    // The system controller's clear setup not logging: no entry, the update's result.
    EditSetup(ELEMENT_YD, 4, [](Transaction&, CAlarmSetup& s) { s.m_logEvent = 0; });
    With(port, [&](Transaction& tx, CNetworkElement& e) { EXPECT_HR(S_OK, e.clear_alarm(tx, &alice, 5)); });
    EXPECT_EQ((std::vector<std::string>{update}), Calls(true));
    // Three of the four calls reached the element: by alice, without a user, and without logging.
    // The failed log entry did not hold the notice back, while the refused update did.
    EXPECT_EQ(3u, StandInLog::CallsOf("handle_device_event").size());
}

// Unlike a raise, the acknowledgement is called while the frame is open, because its result is
// handed to the caller. Only the log entry takes the way through the outbox.
TEST_F(DeviceEventTest, UpdateAckStateLogsTheLatchAndForgetsTheId)
{
    const LONG port = Add<CStandInPort>(0, "Port", 1);
    const std::string alice = "alice";
    (void)Calls();
    With(port,
         [&](Transaction& tx, CNetworkElement& e)
         {
             e.m_alarmIds[ALARM_ID_THRESHOLD_1 + 1] = 12;
             // Event 26 is threshold 2, so the field at ALARM_ID_THRESHOLD_1 + 1 is emptied and
             // the remembered index is 1, counted from 0. The first 1 goes out as ack=1; the last
             // one gives "Latched" in the text.
             EXPECT_HR(S_OK, e.update_ack_state(tx, 26, 12, 1, &alice, 1));
             EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_THRESHOLD_1 + 1]);
             EXPECT_EQ(1, e.m_lastThresholdIndex);
         });
    // The acknowledgement is made at once (its answer is the caller's), the log entry leaves through the
    // outbox once the frame is kept.
    EXPECT_EQ(
        (std::vector<std::string>{"UpdateAckState id=12 ack=1 name=alice token=4242",
                                  "LogEvent token=4242 date=T source=" + U(port) +
                                      " text=Cleared by: alice\r\nSetting: Latched\r\nAlarm Type: Threshold "
                                      "2 Violation type=131072"}),
        Calls(true));

    // Un-latched, no user, the interval threshold; the alarm server's failure is the result.
    m_control->FailNext("UpdateAckState", 1, static_cast<int>(E_FAIL));
    With(port,
         [&](Transaction& tx, CNetworkElement& e)
         {
             // The field holds 13 but 14 is passed below. It is emptied all the same, so the event
             // number chooses the field and the stored id is not compared.
             e.m_alarmIds[ALARM_ID_INTERVAL_THRESHOLD] = 13;
             // The failure is returned, but it does not undo the rest: the field is cleared, the
             // index becomes 4 and the entry is still logged. A missing user leaves the name empty
             // in both calls.
             EXPECT_HR(E_FAIL, e.update_ack_state(tx, 29, 14, 0, nullptr, 0));
             EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_INTERVAL_THRESHOLD]);
             EXPECT_EQ(4, e.m_lastThresholdIndex);
         });
    EXPECT_EQ(
        (std::vector<std::string>{"UpdateAckState id=14 ack=0 name= token=4242",
                                  "LogEvent token=4242 date=T source=" + U(port) +
                                      " text=Cleared by: \r\nSetting: Un-Latched\r\nAlarm Type: Interval "
                                      "Threshold violation type=131072"}),
        Calls(true));
}
} // namespace
} // namespace zp::server::test
