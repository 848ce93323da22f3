// The port manager against the recording fake drivers, in the element managers' fixture: a unit (connected),
// a card element in slot 3 below it (unit 10.1.2.3, the server's own address 127.0.0.1) and real port
// elements; the properties and the management methods, the backup lock through the object's own facet
// (a collocated call), and the final release of a manager object.
#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"

#include "Common/ZPDateTime.h"
#include "ObjectStore/Dictionary.h"
#include "Registry/SecretStore.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibCards.h"

#include <gtest/gtest.h>
#include <Ice/Proxy.h>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeDrivers;

// The user id that SetUp grants all rights; the manager calls below act as this user.
constexpr LONG kEditor = 301;
// These codes are written as unsigned literals and cast, because bit 31, the failure bit of an
// HRESULT, does not fit a positive signed 32-bit value.
constexpr HRESULT kPortNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kPortStale = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kPortConnectFailed = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kPortLocked = static_cast<HRESULT>(0x8004431Bu);
constexpr HRESULT kNotRegistered = static_cast<HRESULT>(0x80044210u);
constexpr HRESULT kPlanFailed = static_cast<HRESULT>(0x80044314u);
// TearDown and RecordCloses walk this list, so a family missing here would neither be recorded nor
// have its close hook taken out after a test. PortFamily::None is left out because it stands for
// no connection.
constexpr PortFamily kFamilies[] = {PortFamily::Analyzer, PortFamily::Live, PortFamily::Performance,
                                    PortFamily::Demodulator};

// Two units with one card each, in slots 3 and 5, so that a test can show what affects one unit
// and leaves the other alone. The fixture's manager works on m_state, which the tests also hold,
// so a plan step set there takes effect in a manager that already exists.
class PortManagerTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        ElementManagerTest::SetUp();
        // A fatal assertion inside the base SetUp leaves just that function, so the failure has to
        // be asked for here, or the setup would go on with a half-made fixture. The same holds
        // after BeginDriverTest.
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        // The recorder wraps the fixture's hierarchy, so tests can check both the calls made and
        // the tree that results.
        m_update = std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy);
        set_element_hierarchy_update(m_update);
        // An empty recorder swallows internal events while a test runs.
        set_internal_event_recorder([](const std::string&, int, LONG, LONG) {});
        // Driver calls are counted from here. Tests that expect exact counts, or no call at all,
        // rely on this reset.
        FakeDrivers::Reset();
        m_rights.GrantAll(kEditor);

        m_unit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
        m_otherUnit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
        m_card = AddElement<CJBN>(
            m_unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN1"); }, 3);
        m_otherCard = AddElement<CJBN>(
            m_otherUnit, [](CJBN& c) { c.m_hardware.set_model_number("JBN1"); }, 5);
    }
    void TearDown() override
    {
        // The hooks are registered outside the fixture and those from RecordCloses capture it, so
        // they must be emptied before it is destroyed. Otherwise a release in a later test would
        // call into a dead object.
        for (PortFamily family : kFamilies)
            register_family_close(family, {});
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        ElementManagerTest::TearDown();
    }

    // Stores a port below the card and answers its uid. The number counts from zero and is set
    // before the caller's function runs, so that function sees a port with its number and may
    // change any field.
    LONG AddPort(LONG card, LONG number, const std::function<void(CJBNPort&)>& set = {})
    {
        return AddElement<CJBNPort>(card,
                                    [&](CJBNPort& p)
                                    {
                                        p.m_portNumber = number;
                                        if (set)
                                            set(p);
                                    });
    }
    // Runs f on the stored port inside a transaction and hands its result out by value. When the
    // uid is no port, the test is marked failed and a value-initialized result (0 or empty) comes
    // back, since the assertion leaves only the inner lambda.
    template <class F> auto Get(LONG uid, F f)
    {
        decltype(f(std::declval<CJBNPort&>())) value{};
        EXPECT_HR(S_OK, With(uid,
                             [&](Transaction&, CNetworkElement& e)
                             {
                                 auto* port = dynamic_cast<CJBNPort*>(&e);
                                 ASSERT_NE(nullptr, port);
                                 value = f(*port);
                             }));
        return value;
    }
    // The ports the collection holds at `number` of the card.
    std::vector<LONG> PortsAt(LONG card, LONG number)
    {
        // The search goes through the whole element collection instead of the hierarchy, so it
        // also finds a port that was stored but not linked into the tree.
        std::vector<LONG> found;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "ports_at",
                                              [&](Transaction& tx)
                                              {
                                                  // The transaction body may run more than once, so
                                                  // each run starts with an empty list; otherwise a
                                                  // uid could appear twice.
                                                  found.clear();
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"))
                                                      ->ForEach(
                                                          [&](std::int32_t uid, const auto& ref)
                                                          {
                                                              // The collection also holds units and cards; the
                                                              // cast gives null for them and they are skipped.
                                                              auto* p = dynamic_cast<CJBNPort*>(tx.Get(ref));
                                                              // The number alone is not enough, since ports on
                                                              // different cards can share it. The parent is tested
                                                              // for null before its uid is read.
                                                              if (p && p->m_portNumber == number &&
                                                                  p->get_parent(tx) &&
                                                                  p->get_parent(tx)->get_uid() == card)
                                                                  found.push_back(uid);
                                                              return true;
                                                          });
                                              }));
        return found;
    }
    // The user given here is the name the tests later read back as the port's last user.
    static B::GENERALPROP General(const std::string& user)
    {
        return B::GENERALPROP{0, "Port 1", user, "Shelf", 0};
    }
    static B::JBNSTATUSPROP Enabled()
    {
        // Value initialization zeroes the fields that are not set below.
        B::JBNSTATUSPROP status{};
        status.alarmEnable = 1;
        status.JBNEnable = 1;
        status.limitEnable = 1;
        return status;
    }

    // Every family's close recorded in `closed`.
    void RecordCloses()
    {
        // Each hook notes what the state remembers at the moment of closing, so a test sees which
        // connection the release picked and the values it would close with.
        for (PortFamily family : kFamilies)
            register_family_close(
                family,
                [this, family](CPortManagerState& state) {
                    closed.push_back({family, state.remembered_connection(), state.remembered_uid()});
                });
    }
    // One close as its hook saw it. The state's connected() takes the uid before the connection,
    // the reverse of this order: connected(Live, 42, 7) is recorded as {Live, 7, 42}.
    struct Closed
    {
        PortFamily family;
        LONG connection;
        LONG uid;
        // Lets whole vectors be compared, which checks the number and order of the closes along
        // with their values.
        bool operator==(const Closed&) const = default;
    };
    std::vector<Closed> closed;

    zp::testing::ScratchDir m_scratch;
    std::shared_ptr<CRecordingHierarchyUpdate> m_update;
    // Must stay declared before m_manager: members are initialized in declaration order and the
    // manager is built from this pointer.
    std::shared_ptr<CPortManagerState> m_state = std::make_shared<CPortManagerState>();
    CPortManager m_manager{m_state};
    LONG m_unit = 0;
    LONG m_otherUnit = 0;
    LONG m_card = 0;
    LONG m_otherCard = 0;
};

// --- properties ---

TEST_F(PortManagerTest, GetAllGivesTheVersionAndAVerifiedSetSucceedsOnceWithIt)
{
    const LONG uid = AddPort(m_card, 0, [](CJBNPort& p) { p.m_testPointComp = 4.5; });
    B::GENERALPROP general;
    B::PORTHARDWAREPROP hardware;
    B::NOTESPROP notes;
    B::JBNSTATUSPROP status;
    // Starts at a value the call should not answer, so the 0 expected below proves that the output
    // was written.
    LONG psvTime = -1;
    LONG version = 0;
    ASSERT_HR(S_OK, m_manager.GetAll(kEditor, uid, general, hardware, notes, status, psvTime, version));
    EXPECT_EQ(2, version); // one more than the changes made (the fresh counter is 1)
    EXPECT_DOUBLE_EQ(4.5, hardware.testPointComp);
    EXPECT_EQ(0, psvTime);

    B::GENERALPROP first = General("ann");
    // Starts non-empty, so the empty string expected after the successful set shows that the call
    // cleared it.
    std::string lastUser = "x";
    EXPECT_HR(S_OK,
              m_manager.VerifyAndSetAll(kEditor, uid, version, first, {1, 2}, {"n1"}, Enabled(), lastUser));
    EXPECT_EQ("", lastUser);
    B::GENERALPROP second = General("bob");
    // The same version 2 is used again, but the first set has moved the port on to 3, so this one
    // is stale. It answers the user whose change got in first.
    EXPECT_HR(kPortStale,
              m_manager.VerifyAndSetAll(kEditor, uid, version, second, {7, 8}, {"n2"}, Enabled(), lastUser));
    EXPECT_EQ("ann", lastUser);
    // The notes and the compensation are still those of the first set, so the refused call wrote
    // neither.
    EXPECT_EQ("n1", Get(uid, [](CJBNPort& p) { return p.m_notes.str(); }));
    EXPECT_DOUBLE_EQ(1.0, Get(uid, [](CJBNPort& p) { return p.m_testPointComp; }));
    LONG now = 0;
    ASSERT_HR(S_OK, m_manager.GetVersionNumber(kEditor, uid, now));
    // Two calls but one change: the version goes from 2 to 3.
    EXPECT_EQ(version + 1, now);
}

TEST_F(PortManagerTest, SetAllKeepsTheCreationDateAndAnswersTheServersUtcTimeAsModifyDate)
{
    const LONG uid = AddPort(m_card, 1);
    const double created = Get(uid, [](CJBNPort& p) { return p.m_general.m_creationDate; });
    B::GENERALPROP general = General("ann");
    // Both dates are sent wrong on purpose: the creation date must be ignored, and the modify date
    // must be overwritten in the caller's own structure.
    general.creationDate = 12345.0;
    general.modifyDate = 1.0;
    // Readings taken just before and after the call bracket the time the server may answer, so no
    // exact clock value is needed.
    const double before = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    ASSERT_HR(S_OK, m_manager.SetAll(kEditor, uid, general, {1.5, 2.5}, {"notes"}, Enabled()));
    const double after = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    EXPECT_GE(general.modifyDate, before);
    EXPECT_LE(general.modifyDate, after);
    EXPECT_EQ(created, Get(uid, [](CJBNPort& p) { return p.m_general.m_creationDate; }));
    // Exact equality of doubles is right here: the date answered and the date stored must be the
    // same value, not two readings of the clock.
    EXPECT_EQ(general.modifyDate, Get(uid, [](CJBNPort& p) { return p.m_general.m_modifyDate; }));
    EXPECT_EQ("ann", Get(uid, [](CJBNPort& p) { return p.m_general.m_lastUser.str(); }));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Cfg.PutPortNotes")); // pushed to the card
}

TEST_F(PortManagerTest, SetAllWhosePushFailsAnswersThePushesCodeAndStoresNothing)
{
    const LONG uid = AddPort(m_card, 2,
                             [](CJBNPort& p)
                             {
                                 p.m_notes = "old notes";
                                 p.m_maxInputPower = 9.0;
                             });
    // The driver fails with E_FAIL, yet the caller gets kPortConnectFailed, so the raw driver code
    // does not come through.
    FakeDrivers::Fail("IJBN1Cfg.PutPortState", E_FAIL); // the card does not take it
    B::GENERALPROP general = General("ann");
    EXPECT_HR(kPortConnectFailed,
              m_manager.SetAll(kEditor, uid, general, {1.5, 2.5}, {"new notes"}, Enabled()));
    EXPECT_EQ("old notes", Get(uid, [](CJBNPort& p) { return p.m_notes.str(); }));
    EXPECT_DOUBLE_EQ(9.0, Get(uid, [](CJBNPort& p) { return p.m_maxInputPower; }));
    // The edit counter is still at its fresh value of 1, so a client holding the version it read
    // before can still make its change.
    EXPECT_EQ(1, Get(uid, [](CJBNPort& p) { return p.m_editVersion; }));
}

TEST_F(PortManagerTest, ReportDataCountsPortsFromOneAndThePortIdFromZero)
{
    const LONG uid = AddPort(m_card, 0, [](CJBNPort& p) { p.m_general.m_location = "Shelf"; });
    std::string unitLabel, unitLocation, portLocation;
    SHORT slot = 0, port = 0;
    double testPointComp = -1, maxInputPower = -1;
    ASSERT_HR(S_OK, m_manager.GetReportData(kEditor, uid, unitLabel, unitLocation, slot, port, portLocation,
                                            testPointComp, maxInputPower));
    // The port stored with number 0 is reported as 1, while GetJBNPortID below answers 0 for the
    // same port. The slot is 3 in both.
    EXPECT_EQ(1, port);
    EXPECT_EQ(3, slot);
    EXPECT_EQ("Unit", unitLabel);
    EXPECT_EQ("Shelf", portLocation);

    // Zero is a valid port id, so the outputs start at -1 to tell an answer from an untouched
    // variable.
    LONG cardId = -1, portId = -1;
    std::string server, unit;
    // Taken after GetReportData, so the comparison at the end covers GetJBNPortID alone, which is
    // given no user to check.
    const std::size_t asked = m_rights.Calls();
    ASSERT_HR(S_OK, m_manager.GetJBNPortID(uid, cardId, portId, server, unit));
    EXPECT_EQ(0, portId);
    EXPECT_EQ(3, cardId);
    EXPECT_EQ("127.0.0.1", server);
    EXPECT_EQ("10.1.2.3", unit);
    EXPECT_EQ(asked, m_rights.Calls()) << "no rights check";
}

TEST_F(PortManagerTest, PortIdOfAnUnknownUidOrACardIsNoSuchElementWithTheOutputsCleared)
{
    // Two ways to miss: a uid with no element behind it, and an element that exists but is a card
    // and not a port.
    for (const LONG uid : {LONG{987654}, m_card})
    {
        SCOPED_TRACE(uid);
        // The outputs start with values in them, so the zeros and empty strings below show that
        // the failing call clears them.
        LONG cardId = 5, portId = 6;
        std::string server = "s", unit = "u";
        EXPECT_HR(kPortNoSuchElement, m_manager.GetJBNPortID(uid, cardId, portId, server, unit));
        EXPECT_EQ(0, cardId);
        EXPECT_EQ(0, portId);
        EXPECT_EQ("", server);
        EXPECT_EQ("", unit);
    }
}

// The backup lock is set through the object's own facet by the server's own thread (a collocated call):
// writes of a port under the locked unit are refused, those under another unit are not; any uid unlocks.
TEST_F(PortManagerTest, LockForBackupFromTheServersOwnThreadRefusesWritesUnderThatUnitOnly)
{
    const LONG locked = AddPort(m_card, 0);
    const LONG free = AddPort(m_otherCard, 0);
    zp::remote::CObjectFacets made;
    // This object gets a state of its own, apart from the one behind m_manager. That m_manager
    // still refuses the write shows that the lock is shared by the managers of the process and
    // does not belong to one object.
    add_port_manager_facets(made, std::make_shared<CPortManagerState>());
    const auto object = zp::remote::ExportObject(std::move(made));
    const auto management =
        Ice::uncheckedCast<B::IJBNPortManagementPrx>(object->ice_facet("IJBNPortManagement"));

    ASSERT_HR(S_OK, zp::remote::Modal([&] { return management->LockForBackup(m_unit); }));
    B::GENERALPROP general = General("ann");
    EXPECT_HR(kPortLocked, m_manager.SetAll(kEditor, locked, general, {1, 2}, {"n"}, Enabled()));
    EXPECT_HR(S_OK, m_manager.SetAll(kEditor, free, general, {1, 2}, {"n"}, Enabled()));
    std::string lastUser;
    // A fresh port answers version 2, so version 1 would be stale by itself. Getting the lock's
    // code shows that the lock is checked ahead of the version.
    EXPECT_HR(kPortLocked,
              m_manager.VerifyAndSetAll(kEditor, locked, 1, general, {1, 2}, {"n"}, Enabled(), lastUser));
    EXPECT_HR(S_OK, zp::remote::Modal([&] { return management->UnlockForBackup(7); }));
    EXPECT_FALSE(backup_lock(BackupLockKind::Ports).locked);
    EXPECT_HR(S_OK, m_manager.SetAll(kEditor, locked, general, {1, 2}, {"n"}, Enabled()));
    zp::remote::UnexportObject(object);
}

// --- adding ports ---

TEST_F(PortManagerTest, AddJBNPortUndoesAnAttemptWhosePlanStepFailed)
{
    std::vector<LONG> planned;
    m_state->planStep = [&](LONG uid)
    {
        planned.push_back(uid);
        // The first attempt fails and later ones succeed, so the call has to retry to answer S_OK.
        return planned.size() == 1 ? kPlanFailed : S_OK;
    };
    ASSERT_HR(S_OK, m_manager.AddJBNPort(kEditor, 4, m_card));
    ASSERT_EQ(2u, planned.size());
    const std::vector<LONG> ports = PortsAt(m_card, 4);
    // The one port left is that of the second attempt; the first attempt's element is gone from
    // the store.
    EXPECT_EQ(std::vector<LONG>{planned[1]}, ports);
    EXPECT_EQ(std::vector<LONG>{planned[1]}, m_hierarchy->Children(m_card)) << "no orphan in the hierarchy";
    // The failed attempt had already been announced to the hierarchy, so exactly one delete must
    // take it back.
    EXPECT_EQ(1u, m_update->CountOf("Delete " + std::to_string(planned[0])));
    // Each right is asked for once for the whole call, although two attempts were made.
    EXPECT_EQ((std::vector<std::pair<LONG, DWORD>>{{kEditor, 2}, {kEditor, 0x400}}), m_rights.Asked());
}

TEST_F(PortManagerTest, AddJBNPortWithEveryAttemptFailingStoresNothingAndAnswersTheLastCode)
{
    struct Row
    {
        const char* what;
        HRESULT hierarchyAdd;
        HRESULT plan;
        HRESULT expected;
        std::size_t planSteps;
    };
    // A failing plan step is tried three times and its own code is answered. A failing
    // registration never reaches the plan step, hence 0 steps, and the E_FAIL of the hierarchy
    // becomes kNotRegistered.
    for (const Row& row : {Row{"plan step", S_OK, kPlanFailed, kPlanFailed, 3},
                           Row{"registration", E_FAIL, S_OK, kNotRegistered, 0}})
    {
        SCOPED_TRACE(row.what);
        m_update->addResult = row.hierarchyAdd;
        std::size_t steps = 0;
        m_state->planStep = [&](LONG)
        {
            ++steps;
            return row.plan;
        };
        EXPECT_HR(row.expected, m_manager.AddJBNPort(kEditor, 6, m_card));
        EXPECT_EQ(row.planSteps, steps);
        // The element store and the hierarchy are checked apart, since an undo that forgot one of
        // them would leave an orphan in the other.
        EXPECT_TRUE(PortsAt(m_card, 6).empty());
        EXPECT_TRUE(m_hierarchy->Children(m_card).empty());
    }
}

TEST_F(PortManagerTest, AddJBNPortWithAHardwareIdPastTheCardsPortsIsInvalidBeforeAnyWork)
{
    bool planned = false;
    m_state->planStep = [&](LONG)
    {
        planned = true;
        return S_OK;
    };
    // Valid ids run from 0 to 7, so 8 is the first one past the end. 0xFFFFFFFF would turn into -1
    // if it were made signed, and would then slip under a plain upper limit.
    for (const ULONG id : {8u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(id);
        EXPECT_HR(E_INVALIDARG, m_manager.AddJBNPort(kEditor, id, m_card));
    }
    EXPECT_FALSE(planned);
    // The id is refused even before the rights check, and so before any hierarchy or driver call.
    EXPECT_EQ(0u, m_rights.Calls());
    EXPECT_TRUE(m_update->calls.empty());
    EXPECT_TRUE(FakeDrivers::Calls().empty());
    ASSERT_HR(S_OK, m_manager.AddJBNPort(kEditor, 7, m_card)); // the last port of the card is fine
    EXPECT_EQ(1u, PortsAt(m_card, 7).size());
}

// A manager object as the class makes it: its plan step is the plan utilities', so the new port runs the
// new-port template on its card.
TEST_F(PortManagerTest, AddJBNPortOfAManagerObjectGivesTheNewPortTheTemplatePlan)
{
    ::setenv("ZP_SECRETS", (m_scratch / "secrets").c_str(), 1);
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CSecretStore().Set("ZPServerAccount", "zpservice"));
    // The state comes from the factory and not from the fixture, whose state has no plan step
    // unless a test sets one.
    CPortManager manager(make_port_manager_state());
    // The result is kept and asserted later, because a failing ASSERT returns at once and would
    // leave the environment variable set for the tests that follow.
    const HRESULT hr = manager.AddJBNPort(kEditor, 5, m_card);
    ::unsetenv("ZP_SECRETS");
    ASSERT_HR(S_OK, hr);
    EXPECT_EQ(1u, PortsAt(m_card, 5).size());
    const auto put = FakeDrivers::ArgsOf("IJBN1MonCfg.PutMeasConfig");
    ASSERT_EQ(1u, put.size());
    // Searching backwards from position 0 can match just at the start, so this tests that the
    // recorded arguments begin with the given text.
    EXPECT_EQ(0u, put[0].rfind("1,0,241,", 0)) << put[0].substr(0, 20);
}

// --- the final release ---

TEST_F(PortManagerTest, FreshStateRemembersNothingAndItsReleaseClosesNothing)
{
    RecordCloses();
    CPortManagerState state;
    EXPECT_FALSE(state.is_connected());
    // "Nothing remembered" has a value of its own and is not 0, because 0 is a usable connection
    // number, as the last test shows.
    EXPECT_EQ(kNoRememberedValue, state.remembered_uid());
    EXPECT_EQ(kNoRememberedValue, state.remembered_connection());
    EXPECT_EQ(PortFamily::None, state.last_family());
    state.final_release();
    EXPECT_TRUE(closed.empty());
}

// An object that opened an analyzer and then a live connection closes only the live one, the one it opened
// last, although both used flags stay set.
TEST_F(PortManagerTest, ReleaseClosesOnlyTheConnectionOpenedLastThroughItsFamily)
{
    RecordCloses();
    CPortManagerState state;
    // A connection is announced with begin_connect and confirmed with connected. The second pair
    // replaces the remembered uid and connection of the first, while the used flags add up.
    state.begin_connect(PortFamily::Analyzer);
    state.connected(PortFamily::Analyzer, 41, 3);
    state.begin_connect(PortFamily::Live);
    state.connected(PortFamily::Live, 42, 7);
    EXPECT_TRUE(state.used(PortFamily::Analyzer));
    EXPECT_TRUE(state.used(PortFamily::Live));
    EXPECT_FALSE(state.used(PortFamily::Demodulator));
    auto utilities = std::make_shared<ServerMonitoringPlanUtilities>();
    state.planUtilities = utilities;
    state.final_release();
    state.final_release(); // once only
    // The analyzer connection 3 of uid 41 is not in the list, and the second release added
    // nothing.
    EXPECT_EQ((std::vector<Closed>{{PortFamily::Live, 7, 42}}), closed);
    // The count of 1 is the local pointer, so the state no longer holds its own.
    EXPECT_EQ(1, utilities.use_count()) << "the plan utilities are dropped";
}

TEST_F(PortManagerTest, ConnectionClosedByItsFamilyIsNotClosedAgain)
{
    RecordCloses();
    CPortManagerState state;
    state.begin_connect(PortFamily::Demodulator);
    state.connected(PortFamily::Demodulator, 43, 9);
    state.disconnected(PortFamily::Live); // another family's disconnect leaves it open
    EXPECT_TRUE(state.is_connected());
    state.disconnected(PortFamily::Demodulator);
    EXPECT_FALSE(state.is_connected());
    state.final_release();
    // The family has closed its connection itself, so the release must not close it a second time.
    EXPECT_TRUE(closed.empty());
}

// The object's destroyed hook is the final release: the object let go (here by the server itself) closes
// its connection.
TEST_F(PortManagerTest, ObjectLetGoRunsTheFinalRelease)
{
    RecordCloses();
    auto state = std::make_shared<CPortManagerState>();
    state->begin_connect(PortFamily::Performance);
    // Connection number 0 counts as open and must be closed like any other.
    state->connected(PortFamily::Performance, 44, 0);
    zp::remote::CObjectFacets made;
    add_port_manager_facets(made, state);
    EXPECT_EQ(1u, made.facets.count("IJBNPortProperties"));
    EXPECT_EQ(1u, made.facets.count("IJBNPortManagement"));
    // The counter belongs to the process and may have been raised by earlier tests, so the test
    // compares against this starting value.
    const long before = port_manager_releases();
    const auto object = zp::remote::ExportObject(std::move(made));
    zp::remote::UnexportObject(object);
    // The test still holds the state, so it can look at it after the object is gone. The checks
    // follow at once, so the release must have run by the time UnexportObject returns.
    EXPECT_TRUE(state->released());
    EXPECT_EQ(before + 1, port_manager_releases());
    EXPECT_EQ((std::vector<Closed>{{PortFamily::Performance, 0, 44}}), closed);
}
} // namespace
} // namespace zp::server::testing
