// Monitoring-plan editing against the recording fake drivers, in the element managers' fixture: a control
// unit (connected), a card element in slot 3, port elements below it; the IMonitoringPlanEdit servant of a
// port manager object called on the test's apartment; an event log and an alarm server of this process in
// the interface cache (beside the permission fake), each recording what it is told.
#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingAlarmServer.h"
#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/MonitoringPlanEdit.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanRecordWire.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"

#include "Com/Bstr.h"
#include "Log/Log.h"
#include "ObjectStore/FaultInjection.h"
#include "Registry/SecretStore.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibPlans.h"
#include "LATHMERELib.h"
#include "SEDGEFALLLib.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace L = Zephrin::Lathmere;
namespace A = Zephrin::Sedgefall;
using zp::testing::FakeDrivers;

// The user id these tests act under. SetUp grants it every right, so a refusal in a test has some
// other cause; the rights test uses a different id, 99, that is granted nothing.
constexpr LONG kPlanEditor = 41;
// Stored as the ZPServerAccount secret in SetUp. The plan made for a new port must name it as
// creator and last modifier, while the log lines written during that work must not contain it.
constexpr const char* kServiceUser = "zpsvc-plans";

// A present, enabled measurement in slot `id`.
MONITORING_PLAN_MEAS_TAG Measurement(std::uint16_t id, double freq, double level = 10.0)
{
    // Starting from a fresh slot keeps the fields not set here at their fresh values, so two calls
    // with equal arguments give equal slots. The tests that expect no change to be seen rest on
    // that.
    MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
    m.present = 1;
    m.measID = id;
    m.enabled = 1;
    m.freq = freq;
    m.measLimit[0].state = 1;
    m.measLimit[0].level = level;
    return m;
}

// Every field of a slot as text, numbers exact (%a), one line: what two stores are compared by.
std::string PlanEditSlotText(const MONITORING_PLAN_MEAS_TAG& m)
{
    std::string text;
    // One buffer serves each group of fields in turn. Only what is printed below takes part in a
    // comparison, so a field added to the slot has to be added here too, or a difference in it
    // goes unnoticed.
    char line[160];
    // The %a form tells -0.0 from 0.0, which == does not, and gives a NaN as text that equals
    // itself, which == does not either. Both values occur in the staged-store cases.
    std::snprintf(line, sizeof line, "%d %u %d %d %a %u %d %d %d|", m.present, m.measID, m.enabled,
                  m.percentile, m.freq, m.dwellTime, m.rbw, m.vbw, m.detMode);
    text += line;
    for (const auto& l : m.measLimit)
    {
        std::snprintf(line, sizeof line, "%d %d %a %u %u %u|", l.state, l.relationalOp, l.level, l.time,
                      l.numViolations, l.resetTime);
        text += line;
    }
    std::snprintf(line, sizeof line, "%d %u %d %a\n", m.archLimit[0].state, m.archLimit[0].statID,
                  m.archLimit[0].relationalOp, m.archLimit[0].level);
    return text + line;
}

// Creator and last modifier are the same user, and the dates are fixed. The revision 0.0 set here
// survives only where the header is passed straight to the servant: Modify replaces it with the
// revision it reads.
B::MONITORING_PLAN_HEADER_TAG Header(const std::string& user, int enabled = 1,
                                     std::vector<int> ack = {1, 1, 1, 1, 1})
{
    B::MONITORING_PLAN_HEADER_TAG h;
    h.version = {0, 0};
    h.enabled = enabled;
    h.createDate = 1000;
    h.createUserID = user;
    h.lastModifiedDate = 1000;
    h.lastModifiedUserID = user;
    h.ackRequired = std::move(ack);
    return h;
}

// The revision GetMeasConfig answers.
zp::testing::FakeOut CardRevision(double major, double minor)
{
    zp::testing::FakeOut out;
    // The fake hands back two numbers: the major revision goes in the first and the minor in the
    // second, so CardRevision(6, 3) is read by the take-over as revision 6.3.
    out.number = major;
    out.second = minor;
    return out;
}

// A record as the card would return it. The default percentile of 9 is there to be noticed: the
// take-over is expected to store 0 in its place. The enabled flag and percentile are set after the
// conversion, so the caller's values win.
JBN1MonMeasStc CardRecord(USHORT id, SHORT enabled, double freq, SHORT percentile = 9)
{
    JBN1MonMeasStc r = to_card_measurement(Measurement(id, freq));
    r.nEnabled = enabled;
    r.nPercentile = percentile;
    return r;
}

// The fixture of all the tests here. SetUp builds unit, card and port and installs process-wide
// hooks and the interface cache; TearDown takes them down again. The helpers either go through the
// servant, as an editor would (GetLatest, Modify, Revision), or reach into the stored port in a
// transaction (WithPort).
class PlanEditTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        ElementManagerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so it has to be asked
        // for here. Otherwise the setup would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        // The fakes keep their state between tests in the process, so recorded calls and planned
        // failures of an earlier test are dropped before this one starts.
        FakeDrivers::Reset();
        set_element_hierarchy_update(std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy));
        // The recorder is replaced by one that does nothing: these tests look at the event log,
        // the alarm calls and the outbox, not at internal events.
        set_internal_event_recorder([](const std::string&, int, LONG, LONG) {});
        m_rights.GrantAll(kPlanEditor);

        zp::remote::CObjectFacets log;
        // The facet name must be the one UseCache asks the exported object for with ice_facet; the
        // same holds for the alarm object below.
        log.facets["ILogEvent"] = m_log;
        m_logObject = zp::remote::ExportObject(std::move(log));
        zp::remote::CObjectFacets alarms;
        alarms.facets["IAlarmManager"] = m_alarms;
        m_alarmObject = zp::remote::ExportObject(std::move(alarms));
        ASSERT_NE(nullptr, m_logObject);
        ASSERT_NE(nullptr, m_alarmObject);
        // Comes after both exports, since the cache is filled with proxies made from the two
        // objects.
        UseCache(true);

        ::setenv("ZP_SECRETS", (m_scratch / "secrets").c_str(), 1);
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CSecretStore().Set("ZPServerAccount", kServiceUser));

        // The order follows the hierarchy, as each element needs its parent's uid. Slot 3 and port
        // 2 come back in the card's calls: the card-plan reset expects a Connect with "...,3,2".
        m_unit = AddUnit();
        m_card = AddPlanElement<CJBN>(m_unit, 3);
        m_port = AddPlanElement<CJBNPort>(m_card, 2);
        m_utilities = std::make_shared<ServerMonitoringPlanUtilities>();
        m_edit =
            std::dynamic_pointer_cast<B::IMonitoringPlanEdit>(make_monitoring_plan_edit_servant(m_utilities));
        // The cast gives null if the servant does not implement the interface. Stopping here
        // spares each test a call through a null pointer.
        ASSERT_NE(nullptr, m_edit);
    }
    void TearDown() override
    {
        // The hook goes first. The new-port test installs one that captures a local vector by
        // reference, and an ASSERT failing there leaves the hook in place after the vector is
        // gone.
        zp::log::SetHook({});
        ::unsetenv("ZP_SECRETS");
        // The process holds a plain pointer to the cache, so it is cleared before the cache is
        // destroyed.
        set_interface_cache(nullptr);
        m_cache.reset();
        // TearDown also runs after a SetUp that failed early, when one or both objects may not
        // have been exported yet; hence the null check on each.
        for (auto* object : {&m_logObject, &m_alarmObject})
            if (*object)
                zp::remote::UnexportObject(*object);
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        // The driver test ends before the base fixture does, the reverse of the order in SetUp.
        EndDriverTest();
        ElementManagerTest::TearDown();
    }

    // The interface cache of the test: the permission fake, the alarm server and (unless told) the log.
    void UseCache(bool withLog)
    {
        std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>> held{
            {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")},
            {SLOT_ALARM_MANAGER, m_alarmObject->ice_facet("IAlarmManager")}};
        if (withLog)
            held.emplace_back(SLOT_LOG_EVENT, m_logObject->ice_facet("ILogEvent"));
        // Assigning the new cache destroys the old one, so the process lets go of the old pointer
        // first. That makes the method callable in the middle of a test, as the event-log test
        // does to drop the log.
        set_interface_cache(nullptr);
        m_cache = std::make_unique<CServerInterfaceCache>(held);
        set_interface_cache(m_cache.get());
    }

    // Creates and stores an element of type T, then enters it in the recording hierarchy under its
    // parent. The position is the slot for a card and the port number for a port. Parent 0 makes
    // an element without a parent, as the reset test needs.
    template <class T> LONG AddPlanElement(LONG parent, LONG position)
    {
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "add_plan_element",
                            [&](Transaction& tx)
                            {
                                T* e = nullptr;
                                // A card takes its slot in the constructor, whereas a port is
                                // constructed without a position and has its number set
                                // afterwards.
                                if constexpr (std::is_same_v<T, CJBN>)
                                    e = tx.New<T>(DatabasePath(), position);
                                else
                                {
                                    e = tx.New<T>(DatabasePath());
                                    e->m_portNumber = position;
                                }
                                // The element is given a connected parent by hand, as no real
                                // connection sets this state in the tests.
                                e->m_statusWord = ZPS_S_VIA_PARENT;
                                e->m_parentConnected = 1;
                                // Taken out of the transaction's lambda, because the hierarchy
                                // entry and the caller need the uid after the element pointer has
                                // stopped being valid.
                                uid = e->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                            }));
        m_hierarchy->Add(uid, parent);
        return uid;
    }

    // Runs the body on the stored port in a transaction and answers the transaction's result. A
    // uid of 0 means m_port. The cast is to a reference, so an element that is not a CJBNPort
    // throws instead of giving null.
    HRESULT WithPort(const std::function<void(Transaction&, CJBNPort&)>& body, LONG uid = 0)
    {
        return With(uid ? uid : m_port,
                    [&](Transaction& tx, CNetworkElement& e) { body(tx, dynamic_cast<CJBNPort&>(e)); });
    }

    // The starting values are ones the servant does not answer. A test that sees size 0 and edit
    // version 0 for a disabled port therefore knows that the servant wrote them.
    struct Latest
    {
        HRESULT hr = E_UNEXPECTED;
        short size = -1;
        int editVersion = -1;
        B::MONITORING_PLAN_HEADER_TAG header;
        B::PlanMeasSeq slots;
    };
    Latest GetLatest(LONG uid = 0)
    {
        Latest l;
        l.hr = m_edit->GetLatest(uid ? uid : m_port, kPlanEditor, 250, l.size, l.editVersion, l.header,
                                 l.slots, Ice::Current{});
        return l;
    }
    HRESULT Modify(int editVersion, const B::MONITORING_PLAN_HEADER_TAG& header,
                   const std::vector<MONITORING_PLAN_MEAS_TAG>& records, short size = -1)
    {
        // Stores a plan through the servant as an editor does. The edit version is the caller's
        // own and is passed on unchanged, so a test can present a stale one; only the header's
        // revision is read fresh.
        B::PlanMeasSeq wire;
        for (const auto& m : records)
            wire.push_back(plan_meas_to_wire(m));
        // As the plan editor does: the header it stores carries the revision it read.
        B::MONITORING_PLAN_HEADER_TAG edited = header;
        // If the read fails, for instance on a disabled port, the header keeps its own revision
        // and the store is still tried, so that the test sees the store's own answer.
        if (const Latest l = GetLatest(); SUCCEEDED(l.hr))
            edited.version = l.header.version;
        // A negative size means the number of records given. Tests pass another value to let the
        // announced size and the sent records disagree, such as 200 for two records.
        return m_edit->VerifyAndModify(m_port, kPlanEditor, editVersion, edited,
                                       size < 0 ? static_cast<short>(wire.size()) : size, wire,
                                       Ice::Current{});
    }
    // The log entries (and alarm calls) that the frames wrote, sent through the event outbox.
    static void SendOutbox()
    {
        // A test that looks at the log or alarm recorder after a store needs this first, since the
        // store itself leaves its entries in the outbox.
        EXPECT_HR(S_OK, CEventOutboxWorker(DatabasePath(), make_side_server_delivery()).SendNow());
    }
    // The first store of a fresh port: two measurements, edit version 2, revision 1.0 afterwards.
    void StoreFirstPlan(std::vector<int> ack = {1, 1, 1, 1, 1})
    {
        // Edit version 2 is what a port answers before its first store. The store moves it to 3,
        // which is why the tests that call this helper go on with Modify(3, ...).
        ASSERT_HR(S_OK, Modify(2, Header("alice", 1, std::move(ack)),
                               {Measurement(0, 10.0), Measurement(1, 20.0)}));
        // The outbox is sent before the recorders are emptied. In the other order this store's
        // entry would stay behind and turn up among the events of the test's own store.
        SendOutbox();
        FakeDrivers::Reset();
        // The recorder's event list is guarded by its mutex, so it is taken here for the clear.
        std::lock_guard lock(m_log->mutex);
        m_log->events.clear();
    }
    B::MONITORING_PLAN_REV_TAG Revision()
    {
        int version = 0;
        // Starts at -1 so that a revision the servant did not fill in cannot pass for 0.0, the
        // revision of a port without a stored plan.
        B::MONITORING_PLAN_REV_TAG revision{-1, -1};
        EXPECT_HR(S_OK, m_edit->MPGetVersionNumber(kPlanEditor, m_port, version, revision, Ice::Current{}));
        return revision;
    }
    // The take-over of the card's plan as the port's class-15 work runs it, outside any transaction.
    HRESULT TakeOver() { return CJBNPort::run_take_over_card_plan(DatabasePath(), m_port, kUnitAddress); }
    // The names of the recorded driver calls in the order they were made, without their arguments,
    // for the tests that check a sequence.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> names;
        for (const auto& c : FakeDrivers::Calls())
            names.push_back(c.method);
        return names;
    }

    // Declared first and so destroyed last, after the members that may still use files below it.
    zp::testing::ScratchDir m_scratch;
    std::shared_ptr<CRecordingLog> m_log = std::make_shared<CRecordingLog>();
    std::shared_ptr<CRecordingAlarms> m_alarms = std::make_shared<CRecordingAlarms>();
    std::shared_ptr<Ice::ObjectPrx> m_logObject;
    std::shared_ptr<Ice::ObjectPrx> m_alarmObject;
    // Owns the cache; the process sees it through the plain pointer set in UseCache.
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::shared_ptr<ServerMonitoringPlanUtilities> m_utilities;
    std::shared_ptr<B::IMonitoringPlanEdit> m_edit;
    // The three uids are 0 until SetUp has added the elements. Zero also stands for "no parent"
    // and for "the fixture's port" in the helpers, so it is not a usable uid.
    LONG m_unit = 0;
    LONG m_card = 0;
    LONG m_port = 0;
};

// --- reading and storing ---

TEST_F(PlanEditTest, GetLatestOfAFreshPortAnswersTwoHundredFiftySlotsAndEditVersionTwo)
{
    const Latest l = GetLatest();
    EXPECT_HR(S_OK, l.hr);
    EXPECT_EQ(250, l.size);
    EXPECT_EQ(250u, l.slots.size());
    // Edit version 2 goes with a plan that has not been stored yet, and the revision is still 0.0:
    // the edit version and the revision are separate numbers that move at different times.
    EXPECT_EQ(2, l.editVersion);
    EXPECT_EQ(0, l.header.version.majorRevNumber);
}

TEST_F(PlanEditTest, GetLatestOfADisabledPortAnswersDisabledWithSizeZero)
{
    // The flag is set straight on the stored port, standing in for a disabled parent. The servant
    // must then answer its own code and clear size and edit version, not leave the caller's
    // values.
    ASSERT_HR(S_OK, WithPort([](Transaction&, CJBNPort& p) { p.m_status.m_parentDisabled = 1; }));
    const Latest l = GetLatest();
    EXPECT_HR(kPortDisabled, l.hr);
    EXPECT_EQ(0, l.size);
    EXPECT_EQ(0, l.editVersion);
}

TEST_F(PlanEditTest, TwoEditorsAtEditVersionFiveOnlyTheFirstStores)
{
    ASSERT_HR(S_OK, WithPort(
                        [](Transaction&, CJBNPort& p)
                        {
                            // A fresh plan is at 2, so three increments bring it to 5.
                            for (int i = 0; i < 3; ++i)
                                p.m_plan.increment_edit_counter();
                        }));
    ASSERT_EQ(5, GetLatest().editVersion);

    EXPECT_HR(S_OK, Modify(5, Header("first"), {Measurement(0, 10.0)}));
    // The first store has moved the plan to 6, so a store that presents 5 is refused as a whole:
    // neither the new frequency of slot 0 nor slot 4 may show up below.
    EXPECT_HR(kPlanStaleVersion, Modify(5, Header("second"), {Measurement(0, 30.0), Measurement(4, 40.0)}));

    const Latest l = GetLatest();
    EXPECT_EQ(6, l.editVersion);
    EXPECT_EQ("first", l.header.lastModifiedUserID);
    EXPECT_DOUBLE_EQ(10.0, l.slots[0].freq);
    EXPECT_EQ(0, l.slots[4].present);
}

TEST_F(PlanEditTest, RecordsWithMeasIdsFromTwoHundredFiftyStoreTheHeaderAndTellTheCardItsState)
{
    // Slots run from 0 to 249, so both records name none and are skipped. The header is stored all
    // the same, and the card hears of the state and the five limit types but gets no measurement.
    EXPECT_HR(S_OK, Modify(2, Header("carol", 1, {1, 0, 1, 0, 1}),
                           {Measurement(250, 10.0), Measurement(400, 20.0)}));

    const Latest l = GetLatest();
    EXPECT_EQ("carol", l.header.lastModifiedUserID);
    EXPECT_EQ(1, l.header.enabled);
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 1}), l.header.ackRequired);
    for (const auto& slot : l.slots)
        EXPECT_EQ(0, slot.present);
    EXPECT_EQ((std::vector<std::string>{"1"}), FakeDrivers::ArgsOf("IJBN1MonCfg.PutMonState"));
    // Each call carries the limit's index and its acknowledgement flag, so {1, 0, 1, 0, 1} gives
    // "0,1", "1,0" and so on, one call for each of the five limits.
    EXPECT_EQ((std::vector<std::string>{"0,1", "1,0", "2,1", "3,0", "4,1"}),
              FakeDrivers::ArgsOf("IJBN1MonCfg.PutLimitType"));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.PutMeasConfig"));
}

TEST_F(PlanEditTest, AStoreWhoseSlotsEqualTheNewestCopyTellsNoMeasurementAndKeepsTheRevision)
{
    StoreFirstPlan();
    // The slots equal those of the first store and only the header differs (disabled, another
    // user). The revision follows the measurements, so it stays at 1.0, yet the card still has to
    // be told the new state.
    EXPECT_HR(S_OK, Modify(3, Header("dave", 0), {Measurement(0, 10.0), Measurement(1, 20.0)}));

    // The whole sequence is compared, so it also shows that no PutMeasConfig is among the calls
    // and that the connection is closed at the end.
    EXPECT_EQ((std::vector<std::string>{"IJBN1MonCfg.Connect", "IJBN1MonCfg.PutMonState",
                                        "IJBN1MonCfg.PutLimitType", "IJBN1MonCfg.PutLimitType",
                                        "IJBN1MonCfg.PutLimitType", "IJBN1MonCfg.PutLimitType",
                                        "IJBN1MonCfg.PutLimitType", "IJBN1MonCfg.Disconnect"}),
              Calls());
    EXPECT_EQ((std::vector<std::string>{"0"}), FakeDrivers::ArgsOf("IJBN1MonCfg.PutMonState"));
    // The log entry leaves through the event outbox once the push's frame is kept.
    SendOutbox();
    const auto events = m_log->Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(m_port, events[0].source);
    EXPECT_EQ(L::EVENT_TYPE_MP_CHANGE, events[0].type);
    EXPECT_NE(std::string::npos, events[0].text.find("User: dave\r\n")) << events[0].text;
    // A store that changes no measurement is still logged, with the same revision as old and new.
    EXPECT_NE(std::string::npos, events[0].text.find("Old Version: 1.0\r\nNew Version: 1.0"))
        << events[0].text;
    EXPECT_EQ(1, Revision().majorRevNumber);
}

// All 250 slots sent back as GetLatest gave them: the free slots carry the id 0 of a fresh slot, and
// they free no slot that a present record of the same array fills. Once no present record names slot 0,
// the free ones free it and the card is told to switch it off.
TEST_F(PlanEditTest, AllTwoHundredFiftySlotsSentBackAsReadKeepTheMeasurementInSlotZero)
{
    StoreFirstPlan();
    Latest read = GetLatest();
    ASSERT_EQ(250u, read.slots.size());
    // Slots 2 to 249 are free and all carry id 0, so 248 of the records sent back name slot 0
    // without being present. Taken one by one they would wipe the measurement there.
    ASSERT_EQ(0, read.slots[249].measID);
    std::vector<MONITORING_PLAN_MEAS_TAG> records;
    for (const auto& slot : read.slots)
        records.push_back(plan_meas_from_wire(slot));

    EXPECT_HR(S_OK, Modify(3, Header("mona"), records));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.PutMeasConfig"));
    Latest l = GetLatest();
    EXPECT_EQ(1, l.slots[0].present);
    EXPECT_DOUBLE_EQ(10.0, l.slots[0].freq);
    EXPECT_EQ(1, l.slots[1].present);
    EXPECT_EQ(1, l.header.version.majorRevNumber);
    EXPECT_EQ(0, l.header.version.minorRevNumber);

    FakeDrivers::Reset();
    // Only the present flag changes; the record keeps its id 0, its frequency of 10 and its
    // enabled flag.
    records[0].present = 0;
    EXPECT_HR(S_OK, Modify(4, Header("mona"), records));
    // The arguments are major, minor and count, then id, enabled and frequency for each record.
    // Here that is revision 2.0 with one record: slot 0, off, frequency 0. Freeing a slot raises
    // the major number and starts the minor at 0 again.
    EXPECT_EQ((std::vector<std::string>{"2,0,1,0,0,0"}), FakeDrivers::ArgsOf("IJBN1MonCfg.PutMeasConfig"));
    l = GetLatest();
    EXPECT_EQ(0, l.slots[0].present);
    EXPECT_EQ(1, l.slots[1].present);
}

TEST_F(PlanEditTest, AChangeOfOneLevelGoesToTheCardAsOneRecordUnderMinorPlusOne)
{
    StoreFirstPlan();
    EXPECT_HR(S_OK, Modify(3, Header("erin"), {Measurement(0, 10.0), Measurement(1, 20.0, 15.0)}));
    const auto args = FakeDrivers::ArgsOf("IJBN1MonCfg.PutMeasConfig");
    ASSERT_EQ(1u, args.size());
    // Revision 1.1 and one record: slot 1, enabled, 20. Slot 0 is unchanged and is not sent. A
    // changed level raises only the minor number, whereas adding or freeing a slot raises the
    // major one.
    EXPECT_EQ("1,1,1,1,1,20", args[0]);
    SendOutbox();
    const auto events = m_log->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_NE(std::string::npos, events.back().text.find("Old Version: 1.0\r\nNew Version: 1.1"));
}

TEST_F(PlanEditTest, AcknowledgementTurnedOnForAnOpenThresholdAlarmClearsTheAlarm)
{
    StoreFirstPlan({1, 1, 0, 1, 1});
    // The first store left limit 2 without acknowledgement. Alarm ids of the thresholds lie one
    // after another, so limit 2's is found two places after the first, and 77 marks it as open.
    ASSERT_HR(S_OK, WithPort([](Transaction&, CJBNPort& p) { p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 2] = 77; }));

    // The header now has all five flags on, so limit 2 goes from 0 to 1. That change, not the
    // flag's value, is what clears the open alarm; the slots are those already stored.
    EXPECT_HR(S_OK, Modify(3, Header("frank"), {Measurement(0, 10.0), Measurement(1, 20.0)}));
    // The event's alarm call leaves through the event outbox once the store has committed.
    CEventOutboxWorker outbox(DatabasePath(), make_side_server_delivery());
    EXPECT_HR(S_OK, outbox.SendNow());

    // The threshold-cleared event of limit 2 (payload 2, 0) updates alarm 77 as cleared.
    const std::string cleared = "UpdateAlarm 77 " + std::to_string(A::ALARMS_CLEARED) + " " +
                                std::to_string(A::EVENT_PORT_LIMIT_VIOLATION);
    EXPECT_EQ((std::vector<std::string>{cleared}), m_alarms->Calls());
    // Besides telling the alarm server, the port must forget the alarm's id, so that 77 is not
    // updated a second time.
    EXPECT_HR(S_OK, WithPort([](Transaction&, CJBNPort& p)
                             { EXPECT_EQ(0, p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 2]); }));
}

TEST_F(PlanEditTest, AcknowledgementAlreadyOnClearsNoAlarm)
{
    StoreFirstPlan();
    ASSERT_HR(S_OK, WithPort([](Transaction&, CJBNPort& p) { p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 2] = 77; }));
    EXPECT_HR(S_OK, Modify(3, Header("frank"), {Measurement(0, 10.0)}));
    EXPECT_TRUE(m_alarms->Calls().empty());
}

TEST_F(PlanEditTest, ACardThatCannotBeReachedLeavesThePlanAsItWas)
{
    StoreFirstPlan();
    // The driver's E_FAIL is not passed on: a card that refuses the connection is answered as
    // ZPS_E_NO_CONNECTION.
    FakeDrivers::Fail("IJBN1MonCfg.Connect", E_FAIL);

    // The store differs from the first plan in user, enabled flag, slot 0 and slot 7, so whichever
    // part were kept after the failure would show in the checks below.
    EXPECT_HR(ZPS_E_NO_CONNECTION,
              Modify(3, Header("gina", 0), {Measurement(0, 11.0), Measurement(7, 70.0)}));

    // The refused connect has marked the unit's link as lost. It is set back so that the plan can
    // be read again as on a connected unit.
    store_connection_state(m_unit, 1);
    const Latest l = GetLatest();
    EXPECT_HR(S_OK, l.hr);
    EXPECT_EQ(3, l.editVersion);
    EXPECT_EQ("alice", l.header.lastModifiedUserID);
    EXPECT_EQ(1, l.header.enabled);
    EXPECT_EQ(1, l.header.version.majorRevNumber);
    EXPECT_EQ(0, l.header.version.minorRevNumber);
    EXPECT_DOUBLE_EQ(10.0, l.slots[0].freq);
    EXPECT_EQ(0, l.slots[7].present);
}

TEST_F(PlanEditTest, APushThatFailsInTheMiddleIsUndoneWhileTheCardKeepsWhatItTook)
{
    StoreFirstPlan();
    // The last argument is the call from which the failure starts. The state and the first limit
    // type get through, and the second limit type is refused.
    FakeDrivers::Fail("IJBN1MonCfg.PutLimitType", static_cast<HRESULT>(0x8004200Cu), 2);
    // A failure after the connect reaches the caller with the driver's own code. What the card
    // already took is not called back, but the stored plan returns to edit version 3 and its old
    // slots.
    EXPECT_HR(static_cast<HRESULT>(0x8004200Cu), Modify(3, Header("hal"), {Measurement(0, 12.0)}));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.PutMonState"));
    store_connection_state(m_unit, 1);
    const Latest l = GetLatest();
    EXPECT_EQ(3, l.editVersion);
    EXPECT_DOUBLE_EQ(10.0, l.slots[0].freq);
    EXPECT_EQ(0, l.header.version.minorRevNumber);
}

TEST_F(PlanEditTest, APushWithoutTheServersOwnAddressIsRefusedAndUndone)
{
    StoreFirstPlan();
    // The server's address is one of the arguments of the card's Connect. Without a usable one the
    // push is refused before any driver call, which the empty call list shows.
    SetServerAddress("no address");
    EXPECT_HR(ZPS_E_NO_SERVER_IP_ADDRESS, Modify(3, Header("ivan"), {Measurement(0, 13.0)}));
    EXPECT_TRUE(FakeDrivers::Calls().empty());
    SetServerAddress("127.0.0.1");
    const Latest l = GetLatest();
    EXPECT_EQ(3, l.editVersion);
    EXPECT_DOUBLE_EQ(10.0, l.slots[0].freq);
    EXPECT_EQ(1, l.header.version.majorRevNumber);
    // Only the copy of the first store may remain; one made for the refused store would make it
    // two.
    EXPECT_HR(S_OK, WithPort([](Transaction& tx, CJBNPort& p)
                             { EXPECT_EQ(1u, plan_copies(tx, p.m_planCopies).size()); }));
}

TEST_F(PlanEditTest, AnEventLogThatCannotBeReachedAfterTheCardTookThePlanKeepsTheStore)
{
    // A cache without the log leaves the event log out of reach while permissions and alarms still
    // work. The store must not depend on the log, because the card has the plan by then.
    UseCache(false);
    EXPECT_HR(S_OK, Modify(2, Header("judy"), {Measurement(0, 10.0)}));

    const Latest l = GetLatest();
    EXPECT_EQ(3, l.editVersion);
    EXPECT_DOUBLE_EQ(10.0, l.slots[0].freq);
    EXPECT_EQ(1, Revision().majorRevNumber);
    EXPECT_HR(S_OK, m_edit->ValidMonitoringPlan(kPlanEditor, m_port, Ice::Current{}));
    // The log entry waits in the event outbox for the event log.
    EXPECT_HR(S_OK, WithPort(
                        [&](Transaction& tx, CJBNPort&)
                        {
                            // This store is the first thing the test does, so the single row must
                            // be its own. The row names the port and carries the finished text,
                            // enough to be sent later.
                            const auto rows = outbox_rows(tx, 10);
                            ASSERT_EQ(1u, rows.size());
                            EXPECT_EQ(OUTBOX_LOG, rows[0].kind);
                            EXPECT_EQ(m_port, rows[0].uid);
                            EXPECT_EQ(L::EVENT_TYPE_MP_CHANGE, rows[0].type);
                            EXPECT_NE(std::string::npos, rows[0].text.find("User: judy\r\n")) << rows[0].text;
                        }));
}

TEST_F(PlanEditTest, TheSizeCountsNoRecordBeyondThoseSentNorBeyondTwoHundredFifty)
{
    // More than sent: the two records are stored.
    EXPECT_HR(S_OK, Modify(2, Header("kim"), {Measurement(0, 10.0), Measurement(1, 20.0)}, 200));
    Latest l = GetLatest();
    EXPECT_EQ(1, l.slots[1].present);

    // More than 250: the 251st record (slot 3) is not stored.
    std::vector<MONITORING_PLAN_MEAS_TAG> records(251, Measurement(0, 10.0));
    records[1] = Measurement(1, 20.0);
    // Index 250 is the 251st record. It names slot 3, which nothing else here fills, so slot 3
    // stays free only if counting stops at 250, although 300 were announced and 251 were sent.
    records[250] = Measurement(3, 30.0);
    EXPECT_HR(S_OK, Modify(3, Header("kim"), records, 300));
    l = GetLatest();
    EXPECT_EQ(0, l.slots[3].present);

    // Fewer than sent: only the first.
    EXPECT_HR(S_OK, Modify(4, Header("kim"), {Measurement(5, 50.0), Measurement(6, 60.0)}, 1));
    l = GetLatest();
    EXPECT_EQ(1, l.slots[5].present);
    EXPECT_EQ(0, l.slots[6].present);
}

TEST_F(PlanEditTest, AStoreUnderABackupLockOfThePortsUnitIsRefused)
{
    // The lock names the unit, not the port, so the store has to find the unit above the port to
    // see that it applies. It must do so before the card is called or the edit version moves.
    set_backup_lock(BackupLockKind::Ports, {true, m_unit});
    EXPECT_HR(ZPS_E_PORT_BACKUP_LOCKED, Modify(2, Header("lee"), {Measurement(0, 10.0)}));
    EXPECT_TRUE(FakeDrivers::Calls().empty());
    EXPECT_EQ(2, GetLatest().editVersion);
}

TEST_F(PlanEditTest, GetVersionedFindsAnOlderCopyUntilAChangePushReplacesTheCopies)
{
    StoreFirstPlan();
    // A full push of a changed working plan puts revision 2.0 in front of 1.0.
    ASSERT_HR(S_OK, WithPort(
                        [](Transaction& tx, CJBNPort& p)
                        {
                            // The slot goes straight into the working plan, without an editor's
                            // store. The edit version therefore stays at 3, and the later
                            // Modify(3, ...) is not stale.
                            p.m_plan.set_measurement(tx, 5, Measurement(5, 55.0));
                            EXPECT_HR(S_OK,
                                      p.push_full_plan(tx, p.make_request(tx, kPortFullPlanPushClass, 1)));
                        }));
    // Slot 5 was added, so the full push goes from 1.0 to 2.0. It puts the new copy beside the old
    // one, which is why 1.0 can still be read next.
    EXPECT_EQ(2, Revision().majorRevNumber);

    short size = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::PlanMeasSeq slots;
    EXPECT_HR(S_OK,
              m_edit->GetVersioned(m_port, kPlanEditor, {1, 0}, 250, size, header, slots, Ice::Current{}));
    EXPECT_EQ(250, size);
    ASSERT_EQ(250u, slots.size());
    EXPECT_EQ(0, slots[5].present);
    EXPECT_EQ(1, slots[1].present);

    // An editor's store with changed slots does not add to the copies but replaces them all, so
    // 1.0 is gone afterwards and the servant answers size 0 for it.
    EXPECT_HR(S_OK, Modify(3, Header("mia"), {Measurement(6, 66.0)}));
    EXPECT_HR(kPlanRevisionMissing,
              m_edit->GetVersioned(m_port, kPlanEditor, {1, 0}, 250, size, header, slots, Ice::Current{}));
    EXPECT_EQ(0, size);
}

TEST_F(PlanEditTest, ValidMonitoringPlanNeedsAnEnabledNewestCopy)
{
    // Three steps with one measurement: no copy at all, a copy that is disabled, then the same
    // slots with an enabled header. The last step shows that a store which changes no measurement
    // still renews the header of the newest copy.
    EXPECT_HR(kNoValidPlan, m_edit->ValidMonitoringPlan(kPlanEditor, m_port, Ice::Current{}));
    EXPECT_HR(S_OK, Modify(2, Header("ned", 0), {Measurement(0, 10.0)}));
    EXPECT_HR(kNoValidPlan, m_edit->ValidMonitoringPlan(kPlanEditor, m_port, Ice::Current{}));
    EXPECT_HR(S_OK, Modify(3, Header("ned", 1), {Measurement(0, 10.0)}));
    EXPECT_HR(S_OK, m_edit->ValidMonitoringPlan(kPlanEditor, m_port, Ice::Current{}));
}

TEST_F(PlanEditTest, TheFirstEnabledPushStartsThePerformanceHistory)
{
    EXPECT_HR(S_OK, Modify(2, Header("olga", 0), {Measurement(0, 10.0)}));
    ASSERT_HR(S_OK, WithPort([](Transaction&, CJBNPort& p) { EXPECT_EQ(0, p.m_psvTime); }));
    // Taken before the store, so the start time may fall in the same second or later but not
    // earlier.
    const auto before = static_cast<LONG>(std::time(nullptr));
    EXPECT_HR(S_OK, Modify(3, Header("olga", 1), {Measurement(0, 10.0)}));
    ASSERT_HR(S_OK, WithPort([&](Transaction&, CJBNPort& p) { EXPECT_GE(p.m_psvTime, before); }));
}

// --- the default measurement and new ports ---

TEST_F(PlanEditTest, TheDefaultMeasurementKeepsEditVersionTwo)
{
    int version = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::MONITORING_PLAN_MEAS_TAG measurement;
    EXPECT_HR(S_OK, m_edit->GetDefault(kPlanEditor, version, header, measurement, Ice::Current{}));
    EXPECT_EQ(2, version);

    MONITORING_PLAN_MEAS_TAG changed = fresh_measurement();
    changed.dwellTime = 500;
    // The default plan's edit version is checked like a port's: 3 against the current 2 is stale.
    // Unlike a port's, it does not move on a successful store, so 2 is still right after both
    // writes below.
    EXPECT_HR(kPlanStaleVersion, m_edit->VerifyAndSetDefault(kPlanEditor, 3, Header("pat"),
                                                             plan_meas_to_wire(changed), Ice::Current{}));
    EXPECT_HR(S_OK, m_edit->VerifyAndSetDefault(kPlanEditor, 2, Header("pat"), plan_meas_to_wire(changed),
                                                Ice::Current{}));
    EXPECT_HR(S_OK,
              m_edit->SetDefault(kPlanEditor, Header("pat"), plan_meas_to_wire(changed), Ice::Current{}));
    EXPECT_HR(S_OK, m_edit->GetDefault(kPlanEditor, version, header, measurement, Ice::Current{}));
    EXPECT_EQ(2, version);
    EXPECT_EQ(500, measurement.dwellTime);
    EXPECT_EQ("pat", header.lastModifiedUserID);
}

TEST_F(PlanEditTest, TheDefaultMethodsAskTheirRights)
{
    constexpr LONG kStranger = 99;
    // A value the servant does not answer, so the 0 expected after the refusal shows that the
    // output was cleared.
    int version = 7;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::MONITORING_PLAN_MEAS_TAG measurement;
    EXPECT_HR(ZPS_E_NO_PERMISSION,
              m_edit->GetDefault(kStranger, version, header, measurement, Ice::Current{}));
    EXPECT_EQ(0, version);
    EXPECT_HR(
        ZPS_E_NO_PERMISSION,
        m_edit->SetDefault(kStranger, Header("x"), plan_meas_to_wire(fresh_measurement()), Ice::Current{}));
    // Looks at the last question put to the permission fake, which comes from the SetDefault call:
    // user 99 and the right 0x400.
    EXPECT_EQ((std::pair<LONG, DWORD>{kStranger, 0x400}), m_rights.Asked().back());
}

TEST_F(PlanEditTest, ANewPortGetsTheTemplateOfTwoHundredFortyOneMeasurements)
{
    std::vector<std::string> lines;
    // The threshold is lowered to Debug so that the hook also sees the most detailed lines. The
    // check at the end is that no captured line contains the service user's name.
    zp::log::SetThreshold(zp::log::Level::Debug);
    zp::log::SetHook([&](zp::log::Level, std::string_view, std::string_view text)
                     { lines.emplace_back(text); });
    // Values chosen to be recognised in the port's slots: the template must copy them from the
    // default measurement into each of its own.
    MONITORING_PLAN_MEAS_TAG defaults = fresh_measurement();
    defaults.percentile = 7;
    defaults.dwellTime = 300;
    defaults.measLimit[1].level = -12.5;
    B::MONITORING_PLAN_HEADER_TAG defaultHeader = Header("admin");
    // The template takes the next major number after the default header's, with minor 0, so 3.2
    // here gives the 4.0 expected below.
    defaultHeader.version = {3, 2};
    ASSERT_HR(S_OK,
              m_edit->SetDefault(kPlanEditor, defaultHeader, plan_meas_to_wire(defaults), Ice::Current{}));

    EXPECT_HR(S_OK, m_utilities->verify_and_modify(m_port));
    // Hook and threshold are put back before the checks, so the captured lines cover the making of
    // the plan and nothing from the reads that follow.
    zp::log::SetHook({});
    zp::log::SetThreshold(zp::log::Level::Info);

    const Latest l = GetLatest();
    ASSERT_HR(S_OK, l.hr);
    EXPECT_EQ(1, l.header.enabled);
    EXPECT_EQ(4, l.header.version.majorRevNumber);
    EXPECT_EQ(0, l.header.version.minorRevNumber);
    EXPECT_EQ(kServiceUser, l.header.createUserID);
    EXPECT_EQ(kServiceUser, l.header.lastModifiedUserID);
    for (int i = 0; i < 250; ++i)
    {
        const auto& slot = l.slots[static_cast<std::size_t>(i)];
        // The template fills slots 0 to 240 and leaves the last nine of the 250 free.
        if (i >= 241)
        {
            EXPECT_EQ(0, slot.present) << i;
            continue;
        }
        EXPECT_EQ(1, slot.present) << i;
        EXPECT_EQ(1, slot.enabled) << i;
        EXPECT_EQ(i, slot.measID);
        // Frequencies rise by 0.25 from 5.0, so slot 240 is at 5.0 + 60.0 = 65.0. Quarters are
        // exact in a double, which allows the comparison without a tolerance.
        EXPECT_EQ(5.0 + 0.25 * i, slot.freq) << i;
        EXPECT_EQ(7, slot.percentile);
        EXPECT_EQ(300, slot.dwellTime);
        EXPECT_DOUBLE_EQ(-12.5, slot.measLimit[1].level);
    }
    EXPECT_EQ(65.0, l.slots[240].freq);
    const auto put = FakeDrivers::ArgsOf("IJBN1MonCfg.PutMeasConfig");
    ASSERT_EQ(1u, put.size());
    // rfind from position 0 tests for a prefix: revision 4.0 and 241 records, all in a single
    // call. The records behind it are not compared.
    EXPECT_EQ(0u, put[0].rfind("4,0,241,", 0)) << put[0].substr(0, 20);
    // The template's edit version is the default plan's, 2.
    EXPECT_EQ(2u, m_utilities->template_edit_version());
    // The port has its own counter, apart from the template's: it started at 2 and this store made
    // it 3.
    EXPECT_EQ(3, l.editVersion);
    for (const std::string& line : lines)
        EXPECT_EQ(std::string::npos, line.find(kServiceUser)) << line;
}

TEST_F(PlanEditTest, ANewPortsPlanReplacesWhateverThePortHeld)
{
    StoreFirstPlan();
    // Fills a slot the template does not cover, so it can be free afterwards only if the old plan
    // is cleared and not merely written over. This store also moves the edit version to 4.
    ASSERT_HR(S_OK, Modify(3, Header("quinn"), {Measurement(249, 64.0)}));
    EXPECT_HR(S_OK, m_utilities->verify_and_modify(m_port));
    const Latest l = GetLatest();
    // Back at 3 after having been 4: the port's plan is started again at 2 and then stored once,
    // and its earlier copies are dropped.
    EXPECT_EQ(3, l.editVersion);
    EXPECT_EQ(0, l.slots[249].present);
    EXPECT_HR(S_OK, WithPort([](Transaction& tx, CJBNPort& p)
                             { EXPECT_EQ(1u, plan_copies(tx, p.m_planCopies).size()); }));
}

TEST_F(PlanEditTest, ANewPortsPlanHonoursTheBackupLockAndTheElementKind)
{
    set_backup_lock(BackupLockKind::Ports, {true, m_unit});
    EXPECT_HR(ZPS_E_PORT_BACKUP_LOCKED, m_utilities->verify_and_modify(m_port));
    set_backup_lock(BackupLockKind::Ports, {});
    // The uid is that of an existing element, but a card is not a port and is answered like an
    // element that does not exist. The lock is lifted first so that it cannot be the reason.
    EXPECT_HR(ZPS_E_NO_SUCH_ELEMENT, m_utilities->verify_and_modify(m_card));
    // The template is there although neither call gave a plan to a port.
    EXPECT_TRUE(m_utilities->template_built());
}

// --- the take-over of the card's plan ---

struct TakeOverCase
{
    const char* name;
    // The revision the card reports for its plan; 0.0 stands for a card that holds none.
    USHORT major, minor;
    bool storeFirst; // the port has the valid plan 1.0 before
    // Whether the take-over is expected to leave the port's plan alone.
    bool untouched;
};

class TakeOverPlanEditTest : public PlanEditTest, public ::testing::WithParamInterface<TakeOverCase>
{
};

TEST_P(TakeOverPlanEditTest, TheCardsPlanIsTakenOverOnlyWhenItDiffers)
{
    const TakeOverCase& c = GetParam();
    if (c.storeFirst)
        StoreFirstPlan();
    // Set up after StoreFirstPlan, which ends by resetting the fake drivers.
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig",
                     CardRevision(static_cast<double>(c.major), static_cast<double>(c.minor)));
    // Slot 3 is free in the first plan, so it tells the two outcomes apart: present after a
    // take-over, free when the plan was left alone.
    FakeDrivers::OutMeasurements({CardRecord(3, 1, 33.0)});
    const HRESULT hr = TakeOver();
    EXPECT_HR(S_OK, hr);
    const Latest l = GetLatest();
    EXPECT_EQ(c.untouched ? 0 : 1, l.slots[3].present);
    // Slot 0 comes from the first plan only. A take-over replaces the plan and does not merge into
    // it, so slot 0 is then free.
    EXPECT_EQ(c.untouched ? (c.storeFirst ? 1 : 0) : 0, l.slots[0].present);
    // The limit state is read only when the plan is really taken, so its count shows that an equal
    // or missing plan is dismissed on the revision alone.
    EXPECT_EQ(c.untouched ? 0u : 1u, FakeDrivers::Count("IJBN1MonCfg.GetLimitState"));
}

// Revision 1.0 occurs twice on purpose: it is skipped when the port already has a valid plan 1.0,
// and taken over when the port has no plan yet.
INSTANTIATE_TEST_SUITE_P(Cases, TakeOverPlanEditTest,
                         ::testing::Values(TakeOverCase{"CardWithoutPlan", 0, 0, true, true},
                                           TakeOverCase{"EqualRevisionValidPlan", 1, 0, true, true},
                                           TakeOverCase{"OtherRevision", 4, 2, true, false},
                                           TakeOverCase{"FirstPlanOfThePort", 1, 0, false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PlanEditTest, TakeOverKeepsTwoHundredFiftySlotsAndStoresEachEnabledRecordAtItsId)
{
    StoreFirstPlan();
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig", CardRevision(6, 3));
    FakeDrivers::OutInteger("IJBN1MonCfg.GetLimitState", 1);
    FakeDrivers::OutInteger("IJBN1MonCfg.GetLimitType", 0);
    // The records come out of order and number 2 is disabled. Each enabled one must land in the
    // slot of its id, not of its place in the list, and the disabled one must leave its slot free.
    FakeDrivers::OutMeasurements(
        {CardRecord(2, 0, 12.0), CardRecord(0, 1, 10.0), CardRecord(5, 1, 15.0), CardRecord(9, 1, 19.0)});
    ULONG counterBefore = 0;
    ASSERT_HR(S_OK, WithPort([&](Transaction&, CJBNPort& p) { counterBefore = p.m_plan.edit_counter(); }));
    EXPECT_HR(S_OK, TakeOver());
    ASSERT_HR(S_OK, WithPort(
                        [&](Transaction& tx, CJBNPort& p)
                        {
                            EXPECT_EQ(250u, p.m_plan.count());
                            // The take-over does not count as an edit, so the edit counter stays
                            // where it was, although the plan now has other slots and another
                            // revision.
                            EXPECT_EQ(counterBefore, p.m_plan.edit_counter());
                            // The copy of 1.0 stays beside the one made for 6.3; a take-over adds
                            // a copy where an editor's changed store replaces them.
                            EXPECT_EQ(2u, plan_copies(tx, p.m_planCopies).size());
                        }));

    const Latest l = GetLatest();
    EXPECT_EQ(250, l.size);
    for (int i = 0; i < 250; ++i)
    {
        const bool expected = i == 0 || i == 5 || i == 9;
        EXPECT_EQ(expected ? 1 : 0, l.slots[static_cast<std::size_t>(i)].present) << i;
        if (expected)
        {
            // The card's records carry percentile 9, which is not taken over.
            EXPECT_EQ(0, l.slots[static_cast<std::size_t>(i)].percentile) << i;
            EXPECT_EQ(i, l.slots[static_cast<std::size_t>(i)].measID);
        }
    }
    EXPECT_DOUBLE_EQ(15.0, l.slots[5].freq);
    EXPECT_EQ(6, l.header.version.majorRevNumber);
    EXPECT_EQ(3, l.header.version.minorRevNumber);
    // No user stands behind a take-over, so the header names "Restore" in both places.
    EXPECT_EQ("Restore", l.header.createUserID);
    EXPECT_EQ("Restore", l.header.lastModifiedUserID);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), l.header.ackRequired);
    EXPECT_EQ(1, l.header.enabled);
    EXPECT_TRUE(m_log->Events().empty());
}

TEST_F(PlanEditTest, AFailingLimitTypeReadKeepsItsFlagAtOneAndIsTheResult)
{
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig", CardRevision(2, 0));
    FakeDrivers::OutInteger("IJBN1MonCfg.GetLimitType", 0);
    constexpr HRESULT kRefusedRead = static_cast<HRESULT>(0x80041005u);
    // The reads fail from the third call on. Put after the value 0 for the same method, so the
    // first two limits are read as 0 and the other three are refused.
    FakeDrivers::Fail("IJBN1MonCfg.GetLimitType", kRefusedRead, 3);
    FakeDrivers::OutMeasurements({CardRecord(1, 1, 11.0)});
    const HRESULT hr = TakeOver();
    EXPECT_HR(kRefusedRead, hr);
    // A refused read does not end the loop: all five limits are asked. The three refused ones keep
    // their flag at 1, and the plan is stored even though the failure is the result.
    EXPECT_EQ(5u, FakeDrivers::Count("IJBN1MonCfg.GetLimitType"));
    const Latest l = GetLatest();
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1}), l.header.ackRequired);
    EXPECT_EQ(1, l.slots[1].present);
}

TEST_F(PlanEditTest, TakeOverWithoutTheServersAddressDoesNothing)
{
    SetServerAddress("no address");
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig", CardRevision(2, 0));
    const HRESULT hr = TakeOver();
    // Unlike a push, which answers ZPS_E_NO_SERVER_IP_ADDRESS in this state, the take-over
    // succeeds without asking the card for its plan.
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.GetMeasConfig"));
}

// The card that cannot be asked or read: the plan stays as it was, and no limit is read.
struct TakeOverFailure
{
    const char* name;
    const char* failing; // the call refused, or null for a unit that is not connected
    HRESULT result;
    // How many Connect calls are expected: none when the unit is already known to be disconnected,
    // otherwise one.
    std::size_t connects;
    // The connection state the unit must be left in: 0 for lost, 1 for connected.
    LONG unitStateAfter;
};

class TakeOverFailurePlanEditTest : public PlanEditTest, public ::testing::WithParamInterface<TakeOverFailure>
{
};

TEST_P(TakeOverFailurePlanEditTest, LeavesThePlanAsItWas)
{
    const TakeOverFailure& c = GetParam();
    StoreFirstPlan();
    // The card offers another revision and a record for slot 3, so the plan would be taken over if
    // the failure did not prevent it.
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig", CardRevision(5, 1));
    FakeDrivers::OutMeasurements({CardRecord(3, 1, 33.0)});
    if (c.failing)
        FakeDrivers::Fail(c.failing, static_cast<HRESULT>(0x80041005u));
    else
        store_connection_state(m_unit, 0);

    EXPECT_HR(c.result, TakeOver());
    EXPECT_EQ(c.connects, FakeDrivers::Count("IJBN1MonCfg.Connect"));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.GetLimitState"));
    // A refused connect marks the unit's link lost, as the card's other requests do.
    EXPECT_EQ(c.unitStateAfter, lookup_connection_state(m_unit));
    // Two of the cases leave the unit disconnected, so it is set back to connected before the plan
    // is read through the servant.
    store_connection_state(m_unit, 1);
    EXPECT_EQ(1, Revision().majorRevNumber);
    EXPECT_EQ(0, GetLatest().slots[3].present);
    EXPECT_HR(S_OK, WithPort([](Transaction& tx, CJBNPort& p)
                             { EXPECT_EQ(1u, plan_copies(tx, p.m_planCopies).size()); }));
}

// Only a refused connect costs the unit its link and is answered with a code of its own. A refused
// plan read passes the driver's code on and leaves the link up.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeOverFailurePlanEditTest,
    ::testing::Values(TakeOverFailure{"UnitNotConnected", nullptr, ZPS_E_NOT_CONNECTED, 0, 0},
                      TakeOverFailure{"ConnectRefused", "IJBN1MonCfg.Connect", ZPS_E_NO_CONNECTION, 1, 0},
                      TakeOverFailure{"PlanReadRefused", "IJBN1MonCfg.GetMeasConfig",
                                      static_cast<HRESULT>(0x80041005u), 1, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PlanEditTest, TheTakeOverAskedInsideAFrameReadsTheCardOnceTheFrameHasEnded)
{
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig", CardRevision(7, 2));
    FakeDrivers::OutMeasurements({CardRecord(6, 1, 66.0)});
    ASSERT_HR(S_OK,
              WithPort(
                  [&](Transaction& tx, CJBNPort& p)
                  {
                      // As the notification hands the port its work record.
                      (void)p.handle_device_event(tx, kElementEventCode,
                                                  p.make_request(tx, kPortPlanTakeOverClass, 1).release());
                      // Inside the frame the event has only been accepted. The card must not be
                      // called while the transaction is open, so the count is still 0 here.
                      EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.GetMeasConfig"));
                  }));
    // By the time WithPort returns, the deferred take-over has run, so the test needs no wait
    // before it looks at the card's calls.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.GetMeasConfig"));
    EXPECT_EQ(7, Revision().majorRevNumber);
    EXPECT_EQ(1, GetLatest().slots[6].present);
}

// --- refresh, resynchronisation, card-plan reset ---

TEST_F(PlanEditTest, TheRefreshPushesPropertiesThenTheFullPlanThenThePortsUid)
{
    StoreFirstPlan();
    EXPECT_HR(S_OK, CJBNPort::run_restore_refresh(DatabasePath(), m_port));
    const auto calls = Calls();
    // The position of a method's first call in the sequence; a method that was not called gives
    // the length of the list.
    const auto at = [&](const char* name)
    { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
    EXPECT_LT(at("IJBN1Cfg.PutPortLabel"), at("IJBN1MonCfg.PutMonState"));
    EXPECT_LT(at("IJBN1MonCfg.PutMeasConfig"), at("IJBN1Cfg.PutPortUID"));
    // Every present slot goes, under the revision kept (the slots are those of the copy).
    EXPECT_EQ((std::vector<std::string>{"1,0,2,0,1,10,1,1,20"}),
              FakeDrivers::ArgsOf("IJBN1MonCfg.PutMeasConfig"));
    // The port number 2 and the port's uid.
    EXPECT_EQ((std::vector<std::string>{"2," + std::to_string(m_port)}),
              FakeDrivers::ArgsOf("IJBN1Cfg.PutPortUID"));
    // The full push adds a copy of its own even though the revision stays the same, so there are
    // now two copies of 1.0.
    EXPECT_HR(S_OK, WithPort([](Transaction& tx, CJBNPort& p)
                             { EXPECT_EQ(2u, plan_copies(tx, p.m_planCopies).size()); }));
}

TEST_F(PlanEditTest, TheRefreshTriesThreeTimesAndAnswersTheLastFailure)
{
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041001u);
    // Without a call number the failure starts at the first call and goes on, so every attempt
    // ends at this step.
    FakeDrivers::Fail("IJBN1Cfg.PutPortUID", kRefused);
    EXPECT_HR(kRefused, CJBNPort::run_restore_refresh(DatabasePath(), m_port));
    EXPECT_EQ(3u, FakeDrivers::Count("IJBN1Cfg.PutPortUID"));
}

TEST_F(PlanEditTest, TheResynchronisationReadsThePortBackThenTakesOverThePlan)
{
    FakeDrivers::Out("IJBN1MonCfg.GetMeasConfig", CardRevision(3, 1));
    FakeDrivers::OutMeasurements({CardRecord(4, 1, 44.0)});
    EXPECT_HR(S_OK, CJBNPort::run_resync_after_card_read(DatabasePath(), m_port));
    const auto calls = Calls();
    const auto at = [&](const char* name)
    { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
    // The port's own settings are dealt with before its plan: the uid has been put by the time the
    // card is asked for its plan revision.
    EXPECT_LT(at("IJBN1Cfg.PutPortUID"), at("IJBN1MonCfg.GetMeasConfig"));
    EXPECT_EQ(3, Revision().majorRevNumber);
    EXPECT_EQ(1, GetLatest().slots[4].present);
}

TEST_F(PlanEditTest, TheCardPlanResetAsksTheCardToInitialiseThePort)
{
    EXPECT_HR(S_OK, CJBNPort::run_reset_card_plan(DatabasePath(), m_port));
    // The server's address, the unit's address, the card's slot 3 and the port number 2, as built
    // in SetUp.
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1," + std::string(kUnitAddress) + ",3,2"}),
              FakeDrivers::ArgsOf("IJBN1MonCfg.Connect"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.InitMeasConfig"));

    // A port without its card: its first setup counts as failed, and the card is not asked.
    const LONG orphan = AddPlanElement<CJBNPort>(0, 1);
    EXPECT_HR(static_cast<HRESULT>(0x80044116u), CJBNPort::run_reset_card_plan(DatabasePath(), orphan));
    // Still the one call from the connected port above.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.InitMeasConfig"));
    // The code is not only answered but also kept as the port's status, so the failed setup can be
    // seen later.
    ASSERT_HR(S_OK, WithPort([&](Transaction&, CJBNPort& p)
                             { EXPECT_EQ(static_cast<HRESULT>(0x80044116u), p.m_statusWord); },
                             orphan));
}

// A split store's first frame gathers the card's push from the working plan without copying it: the card is
// told the header the kept frame stores, and that frame leaves one copy of the new revision with the header
// and slots the working plan holds.
class CostPerCallPlanPush : public PlanEditTest
{
};

TEST_F(CostPerCallPlanPush, TheGatheredPushTellsTheHeaderTheKeptCopyHolds)
{
    StoreFirstPlan();
    // The flags mix 0 and 1 so that a limit told with the wrong flag would be noticed. A store
    // changes only the slots its records name, so slot 1 stays and slot 9 is the one addition.
    EXPECT_HR(S_OK,
              Modify(3, Header("nora", 0, {0, 1, 0, 1, 1}), {Measurement(0, 10.0), Measurement(9, 90.0)}));
    EXPECT_EQ((std::vector<std::string>{"0"}), FakeDrivers::ArgsOf("IJBN1MonCfg.PutMonState"));
    EXPECT_EQ((std::vector<std::string>{"0,0", "1,1", "2,0", "3,1", "4,1"}),
              FakeDrivers::ArgsOf("IJBN1MonCfg.PutLimitType"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.PutMeasConfig"));

    const B::MONITORING_PLAN_REV_TAG revision = Revision();
    // The added slot raises the major number, from 1.0 to 2.0.
    EXPECT_EQ(2, revision.majorRevNumber);
    EXPECT_HR(S_OK, WithPort([](Transaction& tx, CJBNPort& p)
                             { EXPECT_EQ(1u, plan_copies(tx, p.m_planCopies).size()); }));
    short size = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::PlanMeasSeq slots;
    // Reads the stored copy, not the working plan, by the revision just answered. Its header and
    // slots must agree with what the card was told above.
    ASSERT_HR(S_OK,
              m_edit->GetVersioned(m_port, kPlanEditor, revision, 250, size, header, slots, Ice::Current{}));
    ASSERT_EQ(250u, slots.size());
    EXPECT_EQ(0, header.enabled);
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 1}), header.ackRequired);
    EXPECT_EQ("nora", header.lastModifiedUserID);
    EXPECT_EQ(1, slots[9].present);
    EXPECT_DOUBLE_EQ(90.0, slots[9].freq);
}

// A split store's first frame only works out the slots for the card's calls (it is undone), where it used to
// write them, and a store that names every slot reads none back: the card must be told, and the kept frame
// must store, exactly what the written and read-back form gives, for each kind of record the store treats
// apart. Two ports take the same plans, one with the first frame worked out, one with it written.
class CostPerCallStagedPlanStore : public PlanEditTest
{
protected:
    // The split store as the plan servants make it: the first frame gathers and is undone, the card is
    // called, the next frame stores again.
    HRESULT SplitStore(LONG uid, bool staged, ULONG editVersion,
                       const std::vector<MONITORING_PLAN_MEAS_TAG>& records)
    {
        // Passed in to hold the header's user names, and declared before the header so that it
        // outlives both frames that use it.
        zp::com::CBstr users[2];
        const MONITORING_PLAN_HEADER_TAG header = plan_header_from_wire(Header("olga"), users);
        const auto store = [&](Transaction& tx, CNetworkElement& e, bool stage)
        {
            return dynamic_cast<CJBNPort&>(e).store_plan(
                tx, editVersion, header, static_cast<USHORT>(records.size()), records.data(), false, stage);
        };
        CDeferredUnitWork push;
        HRESULT gathered = E_UNEXPECTED;
        (void)With(uid,
                   [&](Transaction& tx, CNetworkElement& e)
                   {
                       push.begin_gathering();
                       // The store's own result is kept apart, because the frame is aborted on
                       // purpose and its result says nothing about the store.
                       gathered = store(tx, e, staged);
                       push.end_phase();
                       tx.Abort();
                   });
        EXPECT_HR(S_OK, gathered);
        // An empty push would leave nothing to tell the card, and the comparison of the two ports
        // would then prove nothing.
        EXPECT_FALSE(push.empty());
        // Runs between the two frames, with no transaction open.
        push.run();
        HRESULT kept = E_UNEXPECTED;
        EXPECT_HR(S_OK, With(uid,
                             [&](Transaction& tx, CNetworkElement& e)
                             {
                                 push.begin_replaying();
                                 // The same store again with the same edit version, which still
                                 // fits because the first frame was undone. This one writes in the
                                 // ordinary way, for both ports, and its result is the one
                                 // returned.
                                 kept = store(tx, e, false);
                                 push.end_phase();
                             }));
        return kept;
    }
    // Every field of every slot of the working plan and of the newest copy, the stored rows, the revision.
    std::string Stored(LONG uid)
    {
        std::string text;
        const auto slot_text = [&](const MONITORING_PLAN_MEAS_TAG& m) { text += PlanEditSlotText(m); };
        EXPECT_HR(S_OK, WithPort(
                            [&](Transaction& tx, CJBNPort& p)
                            {
                                // The number of stored rows is part of the text, so two plans that
                                // read alike but are held in a different number of rows still
                                // differ.
                                text += p.m_plan.version_text() + " rows " +
                                        std::to_string(p.m_plan.stored_slot_count(tx)) + "\n";
                                for (const auto& m : p.m_plan.measurements(tx))
                                    slot_text(m);
                                const auto copies = plan_copies(tx, p.m_planCopies);
                                EXPECT_EQ(1u, copies.size());
                                // EXPECT does not stop the body, so the missing copy has to be
                                // caught before it is used.
                                if (copies.empty())
                                    return;
                                text += "copy " + copies[0]->version_text() + " rows " +
                                        std::to_string(copies[0]->stored_slot_count(tx)) + "\n";
                                for (const auto& m : copies[0]->measurements(tx))
                                    slot_text(m);
                            },
                            uid));
        return text;
    }
};

TEST_F(CostPerCallStagedPlanStore, TheFirstFrameTellsTheCardAndTheKeptFrameStoresWhatTheWrittenFormDoes)
{
    const LONG other = AddPlanElement<CJBNPort>(m_card, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MONITORING_PLAN_MEAS_TAG removed = Measurement(1, 30.0); // free, but not fresh: the card switches it off
    removed.present = 0;
    MONITORING_PLAN_MEAS_TAG notANumber = Measurement(2, 30.0);
    // NaN is unequal even to itself, so a slot holding it cannot be recognised as unchanged by a
    // plain comparison.
    notANumber.measLimit[2].level = nan;
    // Every slot named (nothing of the stored slots read back): the reference leaves out slot 2, which
    // holds the same measurement already, so that it reads the slots back.
    std::vector<MONITORING_PLAN_MEAS_TAG> everySlot, allButTwo;
    for (std::uint16_t i = 0; i < 250; ++i)
    {
        // Slot 0 is at -0.0, slot 1 is the free record, and the rest follow 5.0 + 0.25 * i, so
        // slot 3 is at 5.75. The next line puts slot 2 back to the 30.0 already stored.
        MONITORING_PLAN_MEAS_TAG m = i == 1 ? removed : Measurement(i, i == 0 ? -0.0 : 5.0 + 0.25 * i, -0.0);
        if (i == 2)
            m = Measurement(2, 30.0);
        everySlot.push_back(m);
        if (i != 2)
            allButTwo.push_back(m);
    }
    struct Case
    {
        const char* name;
        std::vector<MONITORING_PLAN_MEAS_TAG> records;
        // Left empty when both ports get the same records. Only the last case fills it: 249
        // records whose outcome must equal that of the full 250.
        std::vector<MONITORING_PLAN_MEAS_TAG> reference{}; // the other port's, when not the same
    };
    const std::vector<Case> cases{
        {"a level changed, a slot added at -0.0 MHz with a -0.0 level",
         {Measurement(0, 10.0), Measurement(1, 20.0, 15.0), Measurement(5, -0.0, -0.0)}},
        {"a slot freed by a free record that is not fresh", {Measurement(0, 10.0), removed}},
        {"slot 0 freed by a fresh record", {fresh_measurement(), Measurement(1, 20.0)}},
        {"a later record for a slot wins, ids from 250 ignored",
         {Measurement(0, 11.0), Measurement(0, 12.0), Measurement(300, 5.0), Measurement(1, 20.0)}},
        {"a NaN level (stored as NULL): written", {Measurement(0, 10.0), notANumber}},
        {"every slot named, one freed, -0.0 values", everySlot, allButTwo},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> told[2];
        const LONG ports[2] = {m_port, other};
        // The fixture's port (k = 0) has its first frame worked out without writing; the other
        // port (k = 1) has it written and serves as the reference.
        for (int k = 0; k < 2; ++k)
        {
            ASSERT_HR(S_OK, WithPort(
                                [](Transaction& tx, CJBNPort& p)
                                {
                                    // Clears the working plan and its copies, which puts the edit
                                    // version back to 2. Each case therefore starts alike,
                                    // whatever the one before it stored.
                                    p.m_plan.reset(tx);
                                    (void)delete_plan_copies(tx, p.m_planCopies);
                                },
                                ports[k]));
            ASSERT_HR(S_OK, SplitStore(ports[k], false, 2,
                                       {Measurement(0, 10.0), Measurement(1, 20.0), Measurement(2, 30.0)}));
            // Drops the calls of the starting plan, so that what is compared is what the case
            // itself told the card.
            FakeDrivers::Reset();
            EXPECT_HR(S_OK, SplitStore(ports[k], k == 0, 3,
                                       k == 1 && !c.reference.empty() ? c.reference : c.records));
            told[k] = FakeDrivers::ArgsOf("IJBN1MonCfg.PutMeasConfig");
        }
        // The written form is the expected value. Both the calls to the card and the stored text
        // must match, since either could be right while the other is wrong.
        EXPECT_EQ(told[1], told[0]);
        EXPECT_EQ(Stored(other), Stored(m_port));
    }
}
// A batch of slot rows binds only the columns whose member changed since the record bound at the same place
// of the statement before it: every row must still store all of its own values, the working plan's batch
// and the copy made from its rows alike, and a batch whose statement fails halfway stores nothing, answers
// as a failed single write does, and leaves no binding behind for the next batch.
class CostPerCallBatchedSlots : public PlanEditTest
{
protected:
    // 250 slots whose fields change at different periods: some between the rows of one statement, some
    // only between statements, some at the same place of every statement.
    static std::vector<MONITORING_PLAN_MEAS_TAG> VariedSlots(double shift)
    {
        std::vector<MONITORING_PLAN_MEAS_TAG> slots;
        for (std::uint16_t i = 0; i < 250; ++i)
        {
            // The period counts the different values, and the step is how many slots in a row
            // share one. With period 4 and step 16, slots 0 to 15 give 0, slots 16 to 31 give 1,
            // and slot 64 is back at 0.
            const auto at = [i](unsigned period, unsigned step = 1) { return (i / step) % period; };
            // The shift moves each frequency, so plans made with 0 and 100 differ in every slot.
            // With shift 0, slot 9 is at 5.0 + 0.5 * 2 = 6.0.
            MONITORING_PLAN_MEAS_TAG m = Measurement(i, shift + 5.0 + 0.5 * at(7), at(3) ? 10.0 : -0.0);
            m.enabled = static_cast<std::int16_t>(at(2));
            m.percentile = static_cast<std::int16_t>(at(4, 16));
            m.dwellTime = i / 16u;
            m.rbw = static_cast<std::int16_t>(at(16) == 5 ? 3 : 1);
            // Equals the slot's place within a group of 16: slots 5, 21 and 37 all give 5. It
            // changes from row to row but repeats at the same place of the next group.
            m.vbw = static_cast<std::int16_t>(at(16));
            m.detMode = static_cast<std::int16_t>(at(2, 8));
            for (unsigned l = 0; l < 4; ++l)
            {
                auto& limit = m.measLimit[l];
                // Neighbouring limits are opposite and neighbouring slots are swapped: slot 0 has
                // 0, 1, 0, 1 and slot 1 has 1, 0, 1, 0.
                limit.state = static_cast<std::int16_t>(at(2) ^ (l & 1));
                limit.relationalOp = static_cast<std::int16_t>(at(2, l + 1));
                // Only limit 0 goes below zero at shift 0: for slot 3 it is 3 - 10 = -7, while
                // limit 1 of that slot is (3 / 2) % 11 = 1.
                limit.level = shift + at(11, l + 1) - (l == 0 && at(3) == 0 ? 10.0 : 0.0);
                limit.time = at(l + 3);
                limit.numViolations = static_cast<std::uint16_t>(at(4, 16) + l);
                // Limit 0 has a reset time of 0 in every slot, a column that does not change at
                // all.
                limit.resetTime = at(16) * l;
            }
            m.archLimit[0] = {static_cast<std::int16_t>(at(2, 4)), static_cast<std::uint16_t>(at(5)),
                              static_cast<std::int16_t>(at(2, 32)), shift - at(13)};
            slots.push_back(m);
        }
        return slots;
    }
    // Every field of the working plan's slots and of each copy's, as read from the file.
    std::string Rows(LONG uid)
    {
        std::string text;
        const auto dump = [&](const std::vector<MONITORING_PLAN_MEAS_TAG>& slots)
        {
            for (const auto& m : slots)
                text += PlanEditSlotText(m);
        };
        EXPECT_HR(S_OK, WithPort(
                            [&](Transaction& tx, CJBNPort& p)
                            {
                                text += "rows " + std::to_string(p.m_plan.stored_slot_count(tx)) + "\n";
                                dump(p.m_plan.measurements(tx));
                                // Every copy is read, not only the newest, so a batch that spoiled
                                // an older copy's rows would show as well.
                                for (const CMonitoringPlan* copy : plan_copies(tx, p.m_planCopies))
                                {
                                    text += "copy rows " + std::to_string(copy->stored_slot_count(tx)) + "\n";
                                    dump(copy->measurements(tx));
                                }
                            },
                            uid));
        return text;
    }
    // The slots written one at a time (every column bound for each), the copy made from the file's rows.
    HRESULT StoreOneByOne(LONG uid, const std::vector<MONITORING_PLAN_MEAS_TAG>& slots)
    {
        const HRESULT hr = WithPort(
            [&](Transaction& tx, CJBNPort& p)
            {
                for (const auto& m : slots)
                    p.m_plan.set_measurement(tx, m.measID, m);
            },
            uid);
        if (FAILED(hr))
            return hr;
        // A transaction of its own: the slots were written by the one before, so the copy cannot
        // draw on anything that one held in memory.
        return WithPort(
            [](Transaction& tx, CJBNPort& p) { (void)add_plan_copy(tx, p.m_planCopies, p.m_plan); }, uid);
    }
    // The slots in one batch, the copy made from the rows the batch keeps in memory; the fault armed at the
    // batch's `failAt`th write when not 0.
    HRESULT StoreBatched(LONG uid, const std::vector<MONITORING_PLAN_MEAS_TAG>& slots, int failAt = 0)
    {
        return WithPort(
            [&](Transaction& tx, CJBNPort& p)
            {
                // Armed directly before the batch, so that its writes are the ones counted from 1.
                if (failAt)
                    zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Write, failAt,
                                                         SQLITE_IOERR);
                p.m_plan.set_measurements(tx, slots.data(), slots.size());
                // Disarmed before the copy is made, so the copy's writes do not meet the fault.
                // The test disarms once more after each failed batch, for a body that was left
                // before this line.
                zp::objectstore::FaultInjection::Disarm();
                (void)add_plan_copy(tx, p.m_planCopies, p.m_plan);
            },
            uid);
    }
};

// The port written one slot at a time is the reference for the port written in batches. The
// comparison is made on a first plan, after batches that failed, and on a second plan that follows
// those failures.
TEST_F(CostPerCallBatchedSlots, EveryRowStoresItsOwnValuesAndAFailedBatchStoresNothing)
{
    const LONG other = AddPlanElement<CJBNPort>(m_card, 3);
    const auto first = VariedSlots(0.0), second = VariedSlots(100.0);
    ASSERT_HR(S_OK, StoreOneByOne(other, first));
    ASSERT_HR(S_OK, StoreBatched(m_port, first));
    const std::string stored = Rows(m_port);
    EXPECT_EQ(Rows(other), stored);

    // A single write failing: the answer a failed batch must give.
    const HRESULT single = WithPort(
        [&](Transaction& tx, CJBNPort& p)
        {
            zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Write, 1, SQLITE_IOERR);
            // Uses a slot of the second plan, whose values differ from the stored ones. Only the
            // result is of interest; the unchanged rows are checked after the failed batches.
            p.m_plan.set_measurement(tx, 0, second[0]);
        });
    zp::objectstore::FaultInjection::Disarm();
    ASSERT_TRUE(FAILED(single));
    // The fault strikes the first write, an early one and a late one. The batch must fail in all
    // three rounds, so it has to make at least 16 writes.
    for (const int failAt : {1, 3, 16})
    {
        SCOPED_TRACE(failAt);
        EXPECT_HR(single, StoreBatched(m_port, second, failAt));
        zp::objectstore::FaultInjection::Disarm();
        // Compared with the text read before the failures, so it covers the working plan and the
        // copy: rows written before the fault must be gone too.
        EXPECT_EQ(stored, Rows(m_port));
    }
    // The next batch binds every column afresh: the rows are the new plan's, each copy its own.
    ASSERT_HR(S_OK, StoreOneByOne(other, second));
    ASSERT_HR(S_OK, StoreBatched(m_port, second));
    // Both ports now hold the second plan and a copy of each plan, so this also checks that the
    // first copies kept their own values.
    EXPECT_EQ(Rows(other), Rows(m_port));
    // Guards the comparison above: two ports that had both kept the old rows would also be equal
    // to each other.
    EXPECT_NE(stored, Rows(m_port));
}
} // namespace
} // namespace zp::server::testing
