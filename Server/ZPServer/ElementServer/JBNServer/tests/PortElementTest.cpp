// The port element against the recording fake drivers, in the element managers' fixture: a recording unit
// (connected unless told), a card element in slot 3 below it, ports filed directly or registered; the
// interface cache holds the fakes' class factories (or, where a test asks, the alarm server's recording
// stand-in); the hierarchy model is a recording stand-in.
#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingAlarmServer.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "ObjectStore/Dictionary.h"
#include "Registry/RegistryKey.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeDrivers;

// Injected into a Put call, this code does not stop a push: the port reads the card's own value
// with the matching Get, stores it and goes on, as the label, state and test point tests show.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x8004100Bu);
// A failure that is not answered by a read-back. In the push and acknowledgement tests it ends in
// the unit's connection_lost; in the first setup it is replaced by kSetupFailed.
constexpr HRESULT kOutOfRange = static_cast<HRESULT>(0x80041001u);
// What the first setup answers in place of the driver's own failure code. It is the result of a
// failed registration, and the stored status word when the setup was asked by an element event.
constexpr HRESULT kSetupFailed = static_cast<HRESULT>(0x80044116u);

// Holds elements by UID rather than by pointer, because a port is reached inside a transaction.
// The helpers each open one, so a value read through Get or Label has been committed by the step
// before it, not merely changed in memory.
class PortElementTest : public PortTest
{
protected:
    // The order matters: the fakes must be registered before the interface cache is built from
    // their factories, and the cache, recorder and hierarchy hooks must be installed before
    // elements are filed. HasFatalFailure is asked after each nested setup because an ASSERT
    // inside a called function returns from that function alone.
    void SetUp() override
    {
        PortTest::SetUp();
        if (HasFatalFailure())
            return;
        // The address given here becomes the server's own, which the tests expect as the first
        // argument of the drivers' Connect calls.
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        FakeDrivers::Reset();
        // The list is static and outlives a test, so calls left by the previous test would
        // otherwise show up in this one's expectations.
        CPortTestUnit::s_calls.clear();
        m_update = std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy);
        set_element_hierarchy_update(m_update);
        // The recorder captures this fixture, so TearDown has to take it out again before the
        // fixture is destroyed.
        set_internal_event_recorder([this](const std::string& text, int, LONG, LONG)
                                    { m_logs.push_back(text); });
        m_cache = std::make_unique<CServerInterfaceCache>();
        // The global hook gets a raw pointer; ownership stays with m_cache, which must live for as
        // long as it is installed.
        set_interface_cache(m_cache.get());
        // A second reset, so that whatever the fakes recorded while the cache was being built does
        // not count in a test that expects exact calls or none.
        FakeDrivers::Reset();

        m_unit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
        // The card's slot, 3, comes back in the expectations: as the third argument of
        // IJBN1Cfg.Connect, as the first argument of AckLimit and as the slot in the report data.
        m_card = AddElement<CJBN>(
            m_unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN1"); }, 3);
    }
    // Undoes SetUp from the outside in: first the global hook to the cache is cleared, then the
    // caches are freed, so that nothing can reach a destroyed cache. The recorder and hierarchy
    // hooks go before the driver test and the base fixture end.
    void TearDown() override
    {
        set_interface_cache(nullptr);
        m_cache.reset();
        m_alarmCache.reset();
        // Set only in tests that called UseAlarmStandIn; the exported object has to be withdrawn
        // explicitly, since dropping the proxy does not remove it from the process.
        if (m_alarmObject)
            zp::remote::UnexportObject(m_alarmObject);
        m_alarmObject = nullptr;
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        PortTest::TearDown();
    }

    // The alarm server's recording stand-in, served by this process, as the interface cache's only object
    // (the drivers' factories are gone from it).
    void UseAlarmStandIn()
    {
        // Kept in the fixture as well as in the exported object, so that a test can read the
        // recorded calls directly.
        m_alarms = std::make_shared<CRecordingAlarms>();
        zp::remote::CObjectFacets object;
        // The facet name is the key under which the proxy is narrowed below; both must be spelled
        // alike or the cached proxy would lead to no object.
        object.facets["IAlarmManager"] = m_alarms;
        m_alarmObject = zp::remote::ExportObject(std::move(object));
        // This leaves the helper alone, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(nullptr, m_alarmObject);
        m_alarmCache = std::make_unique<CServerInterfaceCache>(
            std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
                {SLOT_ALARM_MANAGER, m_alarmObject->ice_facet("IAlarmManager")}});
        // Replaces the installed pointer only. The first cache stays alive in m_cache until
        // TearDown.
        set_interface_cache(m_alarmCache.get());
    }
    // Files a port below the card without registering it, so no hierarchy Add is recorded and no
    // driver is called; a test can therefore expect an empty call list afterwards. The optional
    // function runs after the number is set and may change any other starting value.
    LONG AddPort(LONG number, const std::function<void(CJBNPort&)>& set = {})
    {
        return AddElement<CJBNPort>(m_card,
                                    [&](CJBNPort& p)
                                    {
                                        // Zero-based, as the drivers get it: port 0 here is
                                        // reported as port 1 by get_report_data.
                                        p.m_portNumber = number;
                                        if (set)
                                            set(p);
                                    });
    }
    // Runs a push in its own transaction and returns the push's result apart from the
    // transaction's. The lambda does not pass a failure on, so the transaction commits even when
    // the push failed and the tests can look at what it stored. E_UNEXPECTED remains if the lambda
    // never ran, so that is not mistaken for success.
    HRESULT Push(LONG uid)
    {
        HRESULT hr = E_UNEXPECTED;
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction& tx, CJBNPort& p)
                                 { hr = p.push_properties_to_hardware(tx, p.make_request(tx, 3, 2)); }));
        return hr;
    }
    // Reads one value from a port in its own transaction. The result type is taken from f, which
    // must return by value: a reference could not be value-initialised here, and the port is not
    // to be used after the transaction. If the transaction fails, the caller gets a zero or empty
    // value along with a recorded test failure.
    template <class F> auto Get(LONG uid, F f)
    {
        decltype(f(std::declval<CJBNPort&>())) value{};
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction&, CJBNPort& p) { value = f(p); }));
        return value;
    }
    std::string Label(LONG uid)
    {
        std::string label;
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction& tx, CJBNPort& p) { label = p.get_label(tx); }));
        return label;
    }
    // Asks the element collection in a fresh transaction, so the answer reflects what was
    // committed or undone by the step before.
    bool Filed(LONG uid)
    {
        bool filed = false;
        EXPECT_HR(S_OK,
                  ZP_UPDATE_TRANSACTION(*m_db, "filed",
                                        [&](Transaction& tx) { filed = find_element(tx, uid) != nullptr; }));
        return filed;
    }
    // Compares whole texts, not parts of them, so a changed log message makes the expectation
    // fail.
    bool Logged(const std::string& text) const
    {
        return std::find(m_logs.begin(), m_logs.end(), text) != m_logs.end();
    }
    // A new port, registered in slot `number` of the card: its UID and the registration's result.
    std::pair<LONG, HRESULT> Register(LONG number) { return PortTest::Register(number, m_card); }

    zp::testing::ScratchDir m_scratch;
    // Owns the cache that SetUp installs; the server code sees it through a raw pointer.
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::unique_ptr<CServerInterfaceCache> m_alarmCache;
    std::shared_ptr<CRecordingAlarms> m_alarms;
    std::shared_ptr<Ice::ObjectPrx> m_alarmObject;
    std::shared_ptr<CRecordingHierarchyUpdate> m_update;
    // Texts from the internal event recorder in the order they arrived; the other three recorder
    // arguments are dropped.
    std::vector<std::string> m_logs;
    LONG m_unit = 0;
    LONG m_card = 0;
};

// Follows one registration from the hierarchy entry through the card read and the setup to the
// stored port. The card's texts and numbers are seeded first, so finding them in the element shows
// that they were read and not defaulted.
TEST_F(PortElementTest, RegistrationReadsThePortAndSetsItUpOnTheCard)
{
    FakeDrivers::OutText("IJBN1Cfg.GetPortLabel", "Node 7");
    FakeDrivers::OutText("IJBN1Cfg.GetPortLocation", "Rack 2");
    FakeDrivers::OutText("IJBN1Cfg.GetPortNotes", "north leg");
    FakeDrivers::OutNumber("IJBN1Cfg.GetPortTestPntComp", 20.5);
    FakeDrivers::OutNumber("IJBN1Cfg.GetPortMaxInputPower", 12.25);
    const auto [uid, hr] = Register(2);
    EXPECT_HR(S_OK, hr);
    EXPECT_TRUE(Filed(uid));
    EXPECT_EQ(1u,
              m_update->CountOf("Add " + std::to_string(uid) + " " + std::to_string(m_card) + " 3 JBNPort"));
    // ArgsOf gives one comma-joined string per call, so comparing with a one-element list checks
    // the arguments and also that the call was made exactly once.
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1,10.1.2.3,3"}, FakeDrivers::ArgsOf("IJBN1Cfg.Connect"));
    // Port number, then state: port 2 is switched on.
    EXPECT_EQ(std::vector<std::string>{"2,1"}, FakeDrivers::ArgsOf("IJBN1Cfg.PutPortState"));
    EXPECT_EQ(std::vector<std::string>{"2," + std::to_string(uid)},
              FakeDrivers::ArgsOf("IJBN1Cfg.PutPortUID"));
    // This Connect takes the port number as a fourth argument, whereas the configuration interface
    // is connected to the card as a whole.
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1,10.1.2.3,3,2"}, FakeDrivers::ArgsOf("IJBN1MonCfg.Connect"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.InitMeasConfig"));
    EXPECT_EQ(std::vector<std::string>{"1"}, FakeDrivers::ArgsOf("IJBN1MonCfg.PutLimitState"));
    // One Connect above and one Disconnect here for each of the two interfaces: the registration
    // leaves no card session open.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Cfg.Disconnect"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.Disconnect"));
    EXPECT_EQ("Node 7", Label(uid));
    EXPECT_EQ("Rack 2", Get(uid, [](CJBNPort& p) { return p.m_general.m_location.str(); }));
    EXPECT_EQ("north leg", Get(uid, [](CJBNPort& p) { return p.m_notes.str(); }));
    EXPECT_DOUBLE_EQ(20.5, Get(uid, [](CJBNPort& p) { return p.m_testPointComp; }));
    EXPECT_DOUBLE_EQ(12.25, Get(uid, [](CJBNPort& p) { return p.m_maxInputPower; }));
    EXPECT_EQ(ZPS_S_VIA_PARENT, Get(uid, [](CJBNPort& p) { return p.m_statusWord; }));
    EXPECT_EQ(2, Get(uid, [](CJBNPort& p) { return p.get_position(); }));
}

TEST_F(PortElementTest, RegistrationWhoseHierarchyEntryFailsLeavesNothingBehind)
{
    // The hierarchy's own error is not passed on: E_FAIL goes in and 0x80044210 comes out.
    m_update->addResult = E_FAIL;
    const auto [uid, hr] = Register(2);
    EXPECT_HR(static_cast<HRESULT>(0x80044210u), hr);
    EXPECT_TRUE(Logged("Unable to add JBN Port to hierarchy"));
    EXPECT_FALSE(Filed(uid));
    // The hierarchy entry is made before the card is called, so when it fails there is nothing on
    // the card to take back.
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

// Gives the same result code as a failing hierarchy entry, but a different log text, which tells
// the two cases apart.
TEST_F(PortElementTest, RegistrationWithoutTheHierarchyModelIsRefused)
{
    set_element_hierarchy_update(nullptr);
    const auto [uid, hr] = Register(2);
    EXPECT_HR(static_cast<HRESULT>(0x80044210u), hr);
    EXPECT_TRUE(Logged("Unable to add JBNPort"));
    EXPECT_FALSE(Filed(uid));
}

// The first setup's result is the first failure in call order, else the last call's own code (never the
// three codes or-ed together).
TEST_F(PortElementTest, FirstSetupAnswersTheFirstFailureOrTheLastCallsCode)
{
    struct Row
    {
        const char* failing;
        HRESULT code;
        HRESULT expected;
        // Expected number of PutLimitState calls. Zero means the setup stopped earlier; a non-zero
        // value also selects the row in which InitMeasConfig is given a success code of its own.
        std::size_t limitStateCalls;
    };
    // The first two rows fail before the limit state is put. In the third, InitMeasConfig answers
    // 1 and PutLimitState answers 2, both success codes: the result must be 2, where or-ing them
    // would give 3.
    for (const Row& row : {Row{"IJBN1MonCfg.InitMeasConfig", kOutOfRange, kSetupFailed, 0},
                           Row{"IJBN1MonCfg.Connect", kOutOfRange, kSetupFailed, 0},
                           Row{"IJBN1MonCfg.PutLimitState", static_cast<HRESULT>(2), 2, 1}})
    {
        SCOPED_TRACE(row.failing);
        // Removes the failure injected by the previous row, which would otherwise still be in
        // force.
        FakeDrivers::Reset();
        m_update->calls.clear();
        if (row.limitStateCalls)
            FakeDrivers::Fail("IJBN1MonCfg.InitMeasConfig", static_cast<HRESULT>(1));
        FakeDrivers::Fail(row.failing, row.code);
        const auto [uid, hr] = Register(4);
        EXPECT_HR(row.expected, hr);
        EXPECT_EQ(row.limitStateCalls, FakeDrivers::Count("IJBN1MonCfg.PutLimitState"));
        // A failure takes the port out of both the hierarchy and the collection; a success code
        // other than S_OK, such as 2, must leave it filed.
        if (FAILED(row.expected))
        {
            EXPECT_EQ(1u, m_update->CountOf("Delete " + std::to_string(uid)));
            EXPECT_FALSE(Filed(uid));
        }
        else
            EXPECT_TRUE(Filed(uid));
    }
}

// A failed setup answers 0x80044116 and takes the port back: its hierarchy and collection entries go with it.
TEST_F(PortElementTest, FirstSetupFailureAnswersItsCodeAndUndoesTheEntries)
{
    FakeDrivers::Fail("IJBN1MonCfg.InitMeasConfig", kOutOfRange);
    const auto [uid, hr] = Register(1);
    EXPECT_HR(kSetupFailed, hr);
    // The port had already been given its UID when the setup failed, and the caller still receives
    // it. That is what allows the Delete entry to be matched below.
    EXPECT_NE(0, uid);
    EXPECT_EQ(1u, m_update->CountOf("Delete " + std::to_string(uid)));
    EXPECT_TRUE(m_hierarchy->Children(m_card).empty());
    EXPECT_FALSE(Filed(uid));
}

// The card read (class 7) and the first setup (class 1) asked inside a caller's frame call the card only
// once that frame has ended; their failures are stored then: the silent card's lost link, the failed
// setup's status word (the port stays, unlike a failed registration).
TEST_F(PortElementTest, ReadAndSetupAskedInAFrameFailAfterIt)
{
    constexpr HRESULT kNoAnswer = static_cast<HRESULT>(0x8004200Cu);
    struct Row
    {
        USHORT eventClass;
        const char* failing;
        HRESULT failure;
        HRESULT statusWord;
        std::vector<std::string> unitCalls;
    };
    // The two classes store their failures in different places. A failed read marks the unit's
    // link lost and leaves the status word alone; a failed setup changes the port's status word
    // and does not touch the unit.
    for (const Row& row :
         {Row{kPortRefreshClass, "IJBN1Cfg.GetPortNotes", kNoAnswer, ZPS_S_VIA_PARENT, {"connection_lost"}},
          Row{kPortSetupClass, "IJBN1MonCfg.InitMeasConfig", kOutOfRange, kSetupFailed, {}}})
    {
        SCOPED_TRACE(row.eventClass);
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        // Starts from the status word of a healthy registration, so that the setup row shows a
        // change and the read row shows that none was made.
        const LONG uid = AddPort(2, [](CJBNPort& p) { p.m_statusWord = ZPS_S_VIA_PARENT; });
        FakeDrivers::Fail(row.failing, row.failure);
        // A counter of blocking calls made while an update transaction was open. It is compared
        // with its later value rather than with zero, since earlier work in the process may have
        // raised it.
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        EXPECT_HR(S_OK, WithPort(uid,
                                 [&](Transaction& tx, CJBNPort& p)
                                 {
                                     // The handler takes a raw pointer, so release() gives the
                                     // request up; the test must not free or use it afterwards.
                                     EXPECT_EQ(1, p.handle_device_event(
                                                      tx, kElementEventCode,
                                                      p.make_request(tx, row.eventClass, 2).release()));
                                     EXPECT_EQ(0u, FakeDrivers::Count("IJBN1Cfg.Connect"))
                                         << "the card was called inside the caller's frame";
                                 }));
        EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions());
        // Counted after WithPort has returned: the work put off in the frame has run by then, and
        // it ran once, without a retry.
        EXPECT_EQ(1u, FakeDrivers::Count(row.failing));
        EXPECT_EQ(row.unitCalls, CPortTestUnit::s_calls);
        EXPECT_HR(row.statusWord, Get(uid, [](CJBNPort& p) { return p.get_status_word(); }));
        EXPECT_TRUE(Filed(uid));
    }
}

TEST_F(PortElementTest, DeviceEventLimitStateTakesPayloadZeroOrOneOnly)
{
    struct Row
    {
        ULONG payload;
        LONG before;
        LONG after;
    };
    // The two rows with payload 2 belong together. Starting from 1 it must stay 1, which rules out
    // treating anything but 1 as off; starting from 0 it must stay 0, which rules out treating any
    // non-zero value as on.
    for (const Row& row : {Row{0, 1, 0}, Row{1, 0, 1}, Row{2, 1, 1}, Row{2, 0, 0}})
    {
        SCOPED_TRACE(row.payload);
        const LONG uid = AddPort(1, [&](CJBNPort& p) { p.m_status.m_limitsEnabled = row.before; });
        // Zero-initialised and then filled as an event with a single payload word, whose source is
        // the port itself.
        QNBEventStc event{};
        event.ulEventID = kEventLimitState;
        event.ulSrcUID = static_cast<ULONG>(uid);
        event.uPayloadLen = 1;
        event.ulPayload[0] = row.payload;
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction& tx, CJBNPort& p)
                                 { EXPECT_EQ(1, p.handle_device_event(tx, kDeviceEventCode, &event)); }));
        EXPECT_EQ(row.after, Get(uid, [](CJBNPort& p) { return p.m_status.m_limitsEnabled; }));
    }
}

TEST_F(PortElementTest, StartNotificationFreesEveryConnectionSlot)
{
    const LONG uid = AddPort(1,
                             [](CJBNPort& p)
                             {
                                 // Non-zero values in each slot, so that a slot the handler passes
                                 // over is found by the check for zero.
                                 for (ULONG& s : p.m_saConnection)
                                     s = 17;
                                 for (ULONG& s : p.m_liveConnection)
                                     s = 0xFFFFFFFFu;
                                 p.m_archConnection = 5;
                             });
    // The start notice carries no data, so the handler has to cope with a null pointer for this
    // code.
    EXPECT_HR(S_OK, WithPort(uid, [](Transaction& tx, CJBNPort& p)
                             { (void)p.handle_device_event(tx, kStartNoticeCode, nullptr); }));
    // Looked at in a second transaction, which shows that the cleared slots were stored.
    EXPECT_HR(S_OK, WithPort(uid,
                             [](Transaction&, CJBNPort& p)
                             {
                                 for (const ULONG s : p.m_saConnection)
                                     EXPECT_EQ(0u, s);
                                 for (const ULONG s : p.m_liveConnection)
                                     EXPECT_EQ(0u, s);
                                 EXPECT_EQ(0u, p.m_archConnection);
                             }));
}

TEST_F(PortElementTest, ReportDataGivesThePortNumberPlusOneAndTheParentsData)
{
    // Port 0 is the telling case: the report must give 1, while a port number passed through
    // unchanged would be 0, the same as the variable's starting value.
    const LONG uid = AddPort(0,
                             [](CJBNPort& p)
                             {
                                 p.m_testPointComp = 3.5;
                                 p.m_general.m_location = "Shelf";
                             });
    std::string unitLabel, unitLocation, portLocation;
    SHORT slot = 0, port = 0;
    double testPointComp = 0;
    EXPECT_HR(S_OK, WithPort(uid,
                             [&](Transaction& tx, CJBNPort& p)
                             {
                                 // Each member points to where one value is to be written. The
                                 // null one at the end shows that a caller may leave a value out.
                                 EXPECT_HR(S_OK,
                                           p.get_report_data(tx, {&unitLabel, &unitLocation, &slot, &port,
                                                                  &portLocation, &testPointComp, nullptr}));
                             }));
    EXPECT_EQ(1, port);
    // The slot comes from the card and the label from the unit, two levels up; the port's own
    // location and compensation come from the port.
    EXPECT_EQ(3, slot);
    EXPECT_EQ("Unit", unitLabel);
    EXPECT_EQ("Shelf", portLocation);
    EXPECT_DOUBLE_EQ(3.5, testPointComp);
}

TEST_F(PortElementTest, SetAllSwitchingOffABroadcastingPortClearsTheFlagBeforeThePush)
{
    const LONG uid = AddPort(5, [](CJBNPort& p) { p.m_status.m_broadcast = 1; });
    // E_FAIL and not kRefused, because a refusal would be answered by a read-back and the push
    // would go on.
    FakeDrivers::Fail("IJBN1Cfg.PutPortState", E_FAIL); // the push fails after the flag went
    HRESULT hr = S_OK;
    EXPECT_HR(S_OK, WithPort(uid,
                             [&](Transaction& tx, CJBNPort& p)
                             {
                                 // The modify date starts at zero so that the check below can see
                                 // it being stamped, which happens even though the push fails. The
                                 // last argument of ClientSetAll, 0, is what switches the port
                                 // off.
                                 B::GENERALPROP general{0, "Port 6", "op", "Shelf", 0};
                                 hr = ClientSetAll(tx, p, general, {1.5, 2.5}, "notes", 0);
                                 EXPECT_NE(0.0, general.modifyDate);
                             }));
    EXPECT_HR(static_cast<HRESULT>(0x80044022u), hr);
    // Port 5, state 0: the push did get as far as sending the new state before it failed.
    EXPECT_EQ(std::vector<std::string>{"5,0"}, FakeDrivers::ArgsOf("IJBN1Cfg.PutPortState"));
    // The broadcast flag, the enabled flag and the label keep their new values after the failed
    // push, since the result is returned and the transaction still commits.
    EXPECT_EQ(0, Get(uid, [](CJBNPort& p) { return p.m_status.m_broadcast; }));
    EXPECT_EQ(0, Get(uid, [](CJBNPort& p) { return p.m_status.m_enabled; }));
    EXPECT_EQ("Port 6", Label(uid));
}

TEST_F(PortElementTest, PushOfARefusedLabelStoresTheCardsLabelAndGoesOn)
{
    const LONG uid = AddPort(2);
    FakeDrivers::Fail("IJBN1Cfg.PutPortLabel", kRefused);
    // The text the card gives when asked after its refusal; it differs from the port's own label,
    // so the source of the stored value is plain.
    FakeDrivers::OutText("IJBN1Cfg.GetPortLabel", "X");
    EXPECT_HR(S_OK, Push(uid));
    EXPECT_EQ("X", Label(uid));
    // Notes and limit state are put after the label, so these counts show that a refusal does not
    // cut the push short.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Cfg.PutPortNotes"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1MonCfg.PutLimitState"));
    // The hierarchy must show the label that was finally stored, X, and not the one the card
    // refused.
    EXPECT_EQ(1u, m_update->CountOf("UpdateName " + std::to_string(uid) + " X"));
}

TEST_F(PortElementTest, PushOfARefusedStateTakesTheCardsState)
{
    // The stored state is 0 and the card will answer 1, so the final value can only have come from
    // the read-back.
    const LONG uid = AddPort(2, [](CJBNPort& p) { p.m_status.m_enabled = 0; });
    FakeDrivers::Fail("IJBN1Cfg.PutPortState", kRefused);
    FakeDrivers::OutInteger("IJBN1Cfg.GetPortState", 1);
    EXPECT_HR(S_OK, Push(uid));
    EXPECT_EQ(std::vector<std::string>{"2,0"}, FakeDrivers::ArgsOf("IJBN1Cfg.PutPortState"));
    EXPECT_EQ(1, Get(uid, [](CJBNPort& p) { return p.m_status.m_enabled; }));
}

TEST_F(PortElementTest, PushFailsWhenTheRefusedTestPointCompensationCannotBeReadBack)
{
    const LONG uid = AddPort(2);
    // Two failures are needed: the refusal alone would be repaired by reading the card's value,
    // and it is the failing read that ends the push.
    FakeDrivers::Fail("IJBN1Cfg.PutPortTestPntComp", kRefused);
    FakeDrivers::Fail("IJBN1Cfg.GetPortTestPntComp", kOutOfRange);
    EXPECT_HR(static_cast<HRESULT>(0x80044022u), Push(uid));
    EXPECT_EQ(std::vector<std::string>{"connection_lost"}, CPortTestUnit::s_calls);
    // The push stops at the failed read-back: the next value is not sent and the monitoring
    // interface is not connected, yet the session already open is closed.
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1Cfg.PutPortMaxInputPower"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Cfg.Disconnect"));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.Connect"));
}

// The acknowledgement waits while a threshold alarm (the legacy one, thresholds 1 to 4, the interval
// threshold) is open; other alarms do not hold it.
TEST_F(PortElementTest, PushAcknowledgesTheLimitsOfAReEnabledPortUnlessAThresholdAlarmIsOpen)
{
    struct Row
    {
        int field; // -1: no alarm
        bool acknowledged;
    };
    // Covers no alarm, one of the numbered threshold alarms, the legacy one, the interval one, and
    // an alarm of another kind that must not hold the acknowledgement back.
    for (const Row& row :
         {Row{-1, true}, Row{ALARM_ID_THRESHOLD_1 + 2, false}, Row{ALARM_ID_THRESHOLD_VIOLATION, false},
          Row{ALARM_ID_INTERVAL_THRESHOLD, false}, Row{ALARM_ID_CONFIG_MODIFIED, true}})
    {
        SCOPED_TRACE(row.field);
        FakeDrivers::Reset();
        const LONG uid = AddPort(6,
                                 [&](CJBNPort& p)
                                 {
                                     p.m_reEnabled = 1;
                                     if (row.field >= 0)
                                         p.m_alarmIds[row.field] = 41;
                                 });
        EXPECT_HR(S_OK, Push(uid));
        const auto acks = FakeDrivers::ArgsOf("IJBN1MonEvnt.AckLimit");
        if (row.acknowledged)
        {
            // Card slot, port number, then limit index: the five limits 0 to 4 are acknowledged
            // one by one and in order.
            EXPECT_EQ((std::vector<std::string>{"3,6,0", "3,6,1", "3,6,2", "3,6,3", "3,6,4"}), acks);
            EXPECT_EQ(std::vector<std::string>{"127.0.0.1,10.1.2.3"},
                      FakeDrivers::ArgsOf("IJBN1MonEvnt.Connect"));
        }
        else
            EXPECT_TRUE(acks.empty());
        // The mark is cleared only together with the acknowledgement. While a threshold alarm
        // holds it back the mark stays 1, so the port still knows that an acknowledgement is due.
        EXPECT_EQ(row.acknowledged ? 0 : 1, Get(uid, [](CJBNPort& p) { return p.m_reEnabled; }));
    }
}

TEST_F(PortElementTest, PushWithTheUnitNotConnectedSkipsTheConfigurationAndPushesNoName)
{
    // Takes back the connected state that SetUp gives the unit; the port finds it through its
    // parents when it pushes.
    EXPECT_HR(S_OK, With(m_unit, [](Transaction&, CNetworkElement& u) { u.m_status.m_connected = 0; }));
    const LONG uid = AddPort(2);
    // One digit apart from the 0x80044022 of a push that failed for other reasons, so callers can
    // tell the two apart.
    EXPECT_HR(static_cast<HRESULT>(0x80044023u), Push(uid));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1Cfg.Connect"));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonCfg.Connect"));
    EXPECT_TRUE(Logged("Unable to create interface to hardware"));
    EXPECT_EQ(0u, m_update->CountOf("UpdateName"));
}

TEST_F(PortElementTest, PushOfAPortWithoutParentFailsAtOnce)
{
    const LONG uid = AddPort(2);
    // The port stays in the collection and loses only its place in the hierarchy, which is where
    // the parent is looked up.
    m_hierarchy->Remove(uid);
    EXPECT_HR(static_cast<HRESULT>(0x80044022u), Push(uid));
    EXPECT_TRUE(FakeDrivers::Calls().empty());
    // Compares the whole log: the opening line is written before the parent is looked up, and
    // nothing is logged after it.
    EXPECT_EQ(std::vector<std::string>{"Pushing properties to hardware"}, m_logs);
}

// Without the server's own address nothing goes to the card, and the failure lets the caller abort.
TEST_F(PortElementTest, PushWithoutTheServerAddressChangesNothingOnTheCard)
{
    const LONG uid = AddPort(2);
    SetServerAddress("no address");
    EXPECT_HR(ZPS_E_NO_SERVER_IP_ADDRESS, Push(uid));
    // The address is checked before any driver call, so no part of a configuration can have
    // reached the card when the caller aborts.
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

TEST_F(PortElementTest, ParentEnabledAgainMarksThePortAndPushesItWithTheLimitAcknowledgement)
{
    // Only the parent's flag keeps this port off; its own enabled flag is left as filed. Clearing
    // the parent's flag therefore changes the effective state from off to on.
    const LONG uid = AddPort(4, [](CJBNPort& p) { p.m_status.m_parentDisabled = 1; });
    HRESULT hr = E_UNEXPECTED;
    EXPECT_HR(S_OK,
              WithPort(uid, [&](Transaction& tx, CJBNPort& p) { hr = p.take_parent_state(tx, 0, 0, 0); }));
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(std::vector<std::string>{"4,1"}, FakeDrivers::ArgsOf("IJBN1Cfg.PutPortState"));
    // The five limits, as in a push of a port marked as re-enabled. The mark is set and cleared
    // within this one call, so only the acknowledgements show that it was there.
    EXPECT_EQ(5u, FakeDrivers::Count("IJBN1MonEvnt.AckLimit"));
    EXPECT_EQ(0, Get(uid, [](CJBNPort& p) { return p.m_reEnabled; }));

    // Nothing changed: no push.
    FakeDrivers::Reset();
    // The same parent state again. Without this comparison with the stored flags, each repeated
    // notice would send the whole configuration to the card.
    EXPECT_HR(S_OK,
              WithPort(uid, [&](Transaction& tx, CJBNPort& p) { hr = p.take_parent_state(tx, 0, 0, 0); }));
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

TEST_F(PortElementTest, InfoGivesTheEffectiveFlagsAndTheNewestCopysRevision)
{
    const LONG uid = AddPort(1,
                             [](CJBNPort& p)
                             {
                                 // The port's own limits stay as filed, so the 0 expected for
                                 // thresholds shows that the parent's flag is taken into account.
                                 p.m_status.m_parentLimitsOff = 1;
                                 p.m_maxInputPower = 9.5;
                             });
    B::JBNPORTINFO info{};
    // A marker text: with no stored plan copy get_info leaves this field as it was, so callers
    // must fill it beforehand if they need a defined value.
    info.monPlanRev = "untouched";
    EXPECT_HR(S_OK, WithPort(uid, [&](Transaction& tx, CJBNPort& p) { p.get_info(tx, &info); }));
    EXPECT_EQ(1, info.enabled);
    EXPECT_EQ(0, info.thresholds);
    EXPECT_EQ(1, info.alarms);
    EXPECT_EQ("untouched", info.monPlanRev);
    EXPECT_DOUBLE_EQ(9.5, info.maxInputPower);
    EXPECT_EQ(uid, info.uid);

    EXPECT_HR(S_OK, WithPort(uid,
                             [&](Transaction& tx, CJBNPort& p)
                             {
                                 MONITORING_PLAN_REV_TAG revision{3, 2};
                                 // The version has to be set before the copy is made, because
                                 // get_info takes the revision from the newest copy: {3, 2} is
                                 // given as 3.2.
                                 p.m_plan.set_version(revision);
                                 (void)add_plan_copy(tx, p.m_planCopies, p.m_plan);
                                 p.get_info(tx, &info);
                             }));
    EXPECT_EQ("3.2", info.monPlanRev);
}

TEST_F(PortElementTest, AlarmNoticeAcknowledgesOnTheCardOnlyForPortLimitAlarms)
{
    const LONG uid = AddPort(2, [](CJBNPort& p) { p.m_lastThresholdIndex = 3; });
    struct Row
    {
        LONG eventType;
        bool acknowledged;
    };
    // Tests both edges of the range: 24 and 29 are acknowledged, their neighbours 23 and 30 are
    // not.
    for (const Row& row : {Row{23, false}, Row{24, true}, Row{29, true}, Row{30, false}})
    {
        SCOPED_TRACE(row.eventType);
        FakeDrivers::Reset();
        CAlarmNotice notice{77, 1, 0, row.eventType};
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction& tx, CJBNPort& p)
                                 { (void)p.handle_device_event(tx, kAlarmGoneCode, &notice); }));
        // Slot 3, port 2, limit 3: the index is the port's last threshold index. No alarm is
        // stored on the port here, so the acknowledgement depends on the event type and not on
        // finding the alarm's ID.
        EXPECT_EQ(row.acknowledged ? std::vector<std::string>{"3,2,3"} : std::vector<std::string>{},
                  FakeDrivers::ArgsOf("IJBN1MonEvnt.AckLimit"));
    }
}

// The acknowledgement is made once the caller's frame has ended: the alarm is forgotten in that frame, and
// put back (the unit's link marked lost) when the card was not told.
TEST_F(PortElementTest, AlarmNoticeWhoseAcknowledgementFailsKeepsTheAlarm)
{
    struct Row
    {
        HRESULT ack;
        LONG kept;
        std::vector<std::string> unitCalls;
    };
    // With S_OK the injected result is a success, so the same steps serve both rows: the alarm
    // field ends at 0 when the card was told, and back at 77 when it was not.
    for (const Row& row : {Row{S_OK, 0, {}}, Row{kOutOfRange, 77, {"connection_lost"}}})
    {
        SCOPED_TRACE(row.ack);
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        FakeDrivers::Fail("IJBN1MonEvnt.AckLimit", row.ack);
        const LONG uid = AddPort(2,
                                 [](CJBNPort& p)
                                 {
                                     p.m_lastThresholdIndex = 3;
                                     // The field matches the last threshold index, 3, and holds
                                     // the same ID, 77, as the notice below.
                                     p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 3] = 77;
                                 });
        CAlarmNotice notice{77, 1, 0, 28};
        EXPECT_HR(S_OK, WithPort(uid,
                                 [&](Transaction& tx, CJBNPort& p)
                                 {
                                     (void)p.handle_device_event(tx, kAlarmGoneCode, &notice);
                                     EXPECT_TRUE(FakeDrivers::ArgsOf("IJBN1MonEvnt.AckLimit").empty())
                                         << "the card was called inside the caller's frame";
                                 }));
        // One call in both rows: a failed acknowledgement is not tried again by itself.
        EXPECT_EQ(std::vector<std::string>{"3,2,3"}, FakeDrivers::ArgsOf("IJBN1MonEvnt.AckLimit"));
        EXPECT_EQ(row.kept, Get(uid, [](CJBNPort& p) { return p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 3]; }));
        EXPECT_EQ(row.unitCalls, CPortTestUnit::s_calls);
    }
}

// The hardware values of the unit manager's walk: stored in its frame, pushed once it has ended; a refused
// value is read back and stored, a silent card marks the unit's link lost and leaves the limits
// unacknowledged.
TEST_F(PortElementTest, HardwarePushFollowsTheCallersFrameAndStoresTheCardsAnswers)
{
    struct Row
    {
        const char* failing;
        HRESULT code;
        double testPointComp; // as stored after the push
        std::size_t acks;
        LONG reEnabled;
        std::vector<std::string> unitCalls;
    };
    // In the first row the card refuses 1.5 and its own 7.5 is stored; the push goes on,
    // acknowledges five limits and clears the mark. In the second the card stops answering at the
    // next value: 1.5 stays, nothing is acknowledged, and the mark remains 1.
    for (const Row& row :
         {Row{"IJBN1Cfg.PutPortTestPntComp", kRefused, 7.5, 5, 0, {}}, Row{"IJBN1Cfg.PutPortMaxInputPower",
                                                                           static_cast<HRESULT>(0x8004200Cu),
                                                                           1.5,
                                                                           0,
                                                                           1,
                                                                           {"connection_lost"}}})
    {
        SCOPED_TRACE(row.failing);
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        FakeDrivers::Fail(row.failing, row.code);
        // Seeded for both rows but read back only after a refusal; in the second row a stored 7.5
        // would mean a needless read-back.
        FakeDrivers::OutNumber("IJBN1Cfg.GetPortTestPntComp", 7.5);
        const LONG uid = AddPort(4, [](CJBNPort& p) { p.m_reEnabled = 1; });
        EXPECT_HR(S_OK, WithPort(uid,
                                 [](Transaction& tx, CJBNPort& p)
                                 {
                                     // Answers S_OK before the card has been asked, so a caller
                                     // cannot learn from this result whether the card took the
                                     // values.
                                     EXPECT_HR(S_OK, p.set_hw_properties(tx, B::PORTHARDWAREPROP{1.5, 20.0}));
                                     EXPECT_TRUE(FakeDrivers::Calls().empty())
                                         << "the card was called inside the caller's frame";
                                 }));
        EXPECT_EQ(std::vector<std::string>{"4,1.5"}, FakeDrivers::ArgsOf("IJBN1Cfg.PutPortTestPntComp"));
        EXPECT_DOUBLE_EQ(row.testPointComp, Get(uid, [](CJBNPort& p) { return p.m_testPointComp; }));
        // Unchanged in both rows: a card that does not answer does not undo the value stored in
        // the frame.
        EXPECT_DOUBLE_EQ(20.0, Get(uid, [](CJBNPort& p) { return p.m_maxInputPower; }));
        EXPECT_EQ(row.acks, FakeDrivers::Count("IJBN1MonEvnt.AckLimit"));
        EXPECT_EQ(row.reEnabled, Get(uid, [](CJBNPort& p) { return p.m_reEnabled; }));
        EXPECT_EQ(row.unitCalls, CPortTestUnit::s_calls);
    }
}

// The removal without the hierarchy model: the open alarms acknowledged at the alarm server, the stored
// copies deleted, the parent's connection request cancelled, the collection entry gone.
TEST_F(PortElementTest, DestructionWithTheHierarchyModelUnreachableAcknowledgesAlarmsAndRemovesCopiesAndEntry)
{
    ASSERT_NO_FATAL_FAILURE(UseAlarmStandIn());
    std::vector<zp::objectstore::Ref<CMonitoringPlan>> copies;
    const LONG uid = AddPort(2,
                             [](CJBNPort& p)
                             {
                                 // A threshold alarm and one of another kind, to show that the
                                 // removal acknowledges open alarms whatever their field.
                                 p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 1] = 41;
                                 p.m_alarmIds[ALARM_ID_COMM_FAILURE] = 42;
                             });
    EXPECT_HR(S_OK, WithPort(uid,
                             [&](Transaction& tx, CJBNPort& p)
                             {
                                 // References are kept rather than pointers, as they are looked up
                                 // again in a later transaction, after the copies should be gone.
                                 copies.emplace_back(add_plan_copy(tx, p.m_planCopies, p.m_plan));
                                 copies.emplace_back(add_plan_copy(tx, p.m_planCopies, p.m_plan));
                             }));
    set_element_hierarchy_update(nullptr);
    // Deleting the object is enough to start the clean-up; no separate removal method is called
    // first.
    EXPECT_HR(S_OK, WithPort(uid, [](Transaction& tx, CJBNPort& p) { tx.Delete(&p); }));
    // The acknowledgements leave through the event outbox once the removal has committed.
    EXPECT_HR(S_OK, CEventOutboxWorker(DatabasePath(), make_side_server_delivery()).SendNow());
    EXPECT_EQ((std::vector<std::string>{"UpdateAckState 41 1", "UpdateAckState 42 1"}), m_alarms->Calls());
    EXPECT_FALSE(Filed(uid));
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "gone",
                                          [&](Transaction& tx)
                                          {
                                              for (const auto& copy : copies)
                                                  EXPECT_FALSE(tx.Exists(copy));
                                          }));
    EXPECT_EQ(std::vector<std::string>{"cancel_connection_request " + std::to_string(uid)},
              CPortTestUnit::s_calls);
    // The recorder is still alive through m_update but no longer installed, so the removal must
    // not have reached it through an older reference.
    EXPECT_TRUE(m_update->calls.empty());
}

// Both roads of the driver-object rule reach the fake: the cache's factory, and CoCreateInstance without it.
TEST_F(PortElementTest, DriverObjectsComeFromTheCachedFactoryElseByClassId)
{
    // Taken as a baseline because filling the cache may already have asked for factories; the
    // checks below look at the difference.
    const std::size_t factories = FakeDrivers::FactoriesHandedOut();
    zp::com::ComPtr<IJBN1Cfg> config;
    ASSERT_HR(S_OK, make_driver_object(config));
    // The cached factory was used, so no new one was handed out; without the cache the same call
    // costs one more, as checked below.
    EXPECT_EQ(factories, FakeDrivers::FactoriesHandedOut());
    config = nullptr;
    set_interface_cache(nullptr);
    zp::com::ComPtr<IJBN1MonEvnt> events;
    ASSERT_HR(S_OK, make_driver_object(events));
    EXPECT_EQ(factories + 1, FakeDrivers::FactoriesHandedOut());
    // One object from each road, which shows that both ended at the fakes.
    EXPECT_EQ(2u, FakeDrivers::ObjectsMade());
}
} // namespace
} // namespace zp::server::testing
