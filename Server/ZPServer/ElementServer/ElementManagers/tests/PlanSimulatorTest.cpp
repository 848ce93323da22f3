// Monitoring plans on the real road: the real JBN1 classes in this process (registered in scratch hives)
// against a headless Brackwater on 127.0.90.2 with its own port mapper; a control unit with the
// simulator's address (connected), a card element for slot 3 (the simulator's "slot 3 detected 2"), the
// server's address 127.0.0.1. The simulated card's plan is read back with a JBN1MonCfg object of its own.
#include "ElementManagerFixture.h"
#include "PortTestSupport.h"
#include "SimulatedUnit.h"

#include "Server/ZPServer/ElementServer/ElementManagers/MonitoringPlanEdit.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include "BRENMARSHLibPlans.h"
#include "ChildProcess.h"
#include "FreePort.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>

#include <cstdint>
#include <cstdlib>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
// One address serves three purposes and has to stay the same in all of them: the simulator is
// started on it, the control unit element is created with it, and CardPlanObject connects to it
// when it reads the card directly.
constexpr const char* kPlanSimUnit = "127.0.90.2";
// The user ID that every edit and port call in these tests is made under. SetUp grants it all
// rights, so no test here exercises a refusal.
constexpr LONG kPlanSimEditor = 52;

// What GetLatest answered.
struct PlanRead
{
    // Starts as a failure code, so a result that was never filled in cannot pass the S_OK check of
    // a test.
    HRESULT hr = E_UNEXPECTED;
    short size = 0;
    // Handed back to VerifyAndModify together with the header of the same read, so that an edit
    // names the plan state it was based on.
    int version = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::PlanMeasSeq slots;
};

// The simulated card's plan of one port.
struct CardPlan
{
    // Stays a failure when no driver object could be created, because ReadCardPlan then returns
    // before asking the card.
    HRESULT hr = E_UNEXPECTED;
    JBN1MonPlanRevStc revision{};
    // Holds as many entries as the card reported, and is empty when the read failed.
    std::vector<JBN1MonMeasStc> measurements;
};

// Gives each test two independent views of one port's plan: m_edit reads and writes it through the
// server, while ReadCardPlan asks the simulated card through a separate driver object. Comparing
// the two shows whether a server change really reached the card, or a card change the server.
class PlanSimulatorTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper leaves only that helper, so SetUp has to look at
        // HasFatalFailure after each one before it builds on the result.
        ElementManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();

        StartSimulatedUnit(ZP_BRACKWATER, m_scratch, kPlanSimUnit, m_simulator, m_portMapper);
        if (HasFatalFailure())
            return;

        ::setenv("ZP_SECRETS", (m_scratch / "secrets").c_str(), 1);
        // The secret is stored after ZP_SECRETS has been pointed into the scratch directory.
        // TearDown unsets the variable, so later tests in the process do not inherit a path from
        // this one.
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CSecretStore().Set("ZPServerAccount", "zpsvc-sim"));
        set_element_hierarchy_update(std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy));
        m_rights.GrantAll(kPlanSimEditor);

        m_unit = AddUnit(kPlanSimUnit);
        ASSERT_HR(S_OK,
                  ZP_UPDATE_TRANSACTION(
                      *m_db, "add_card",
                      [&](Transaction& tx)
                      {
                          // Slot 3 must agree with the slot CardPlanObject connects to. The status
                          // and parent-connected fields are set by hand because the card is
                          // inserted directly, not discovered.
                          auto* card = tx.New<CJBN>(DatabasePath(), 3);
                          card->m_statusWord = ZPS_S_VIA_PARENT;
                          card->m_parentConnected = 1;
                          m_card = card->get_uid();
                          tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(m_card, card);
                      }));
        // Has to follow the transaction, since m_card receives its UID inside it.
        m_hierarchy->Add(m_card, m_unit);
        m_utilities = std::make_shared<ServerMonitoringPlanUtilities>();
        m_edit =
            std::dynamic_pointer_cast<B::IMonitoringPlanEdit>(make_monitoring_plan_edit_servant(m_utilities));
    }
    void TearDown() override
    {
        // Largely undoes SetUp backwards: the simulator goes first, while the driver environment
        // still exists, and the base fixture goes last. The process-wide hierarchy hook is reset
        // so that it does not outlive this fixture.
        StopSimulatedUnit(m_simulator);
        ::unsetenv("ZP_SECRETS");
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        ElementManagerTest::TearDown();
    }

    // A new port at `number`, added by a port manager object as the class makes it (AddJBNPort: registered,
    // then given the new-port plan, in one transaction). Its UID, or 0.
    LONG AddPlanPort(LONG number)
    {
        CPortManager manager(make_port_manager_state());
        EXPECT_HR(S_OK, manager.AddJBNPort(kPlanSimEditor, static_cast<ULONG>(number), m_card));
        std::vector<LONG> found;
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "find_port",
                                            [&](Transaction& tx)
                                            {
                                                // Emptied at the start of the body, so that a
                                                // repeated run of it would not count the same port
                                                // twice.
                                                found.clear();
                                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))
                                                    ->ForEach(
                                                        [&](std::int32_t uid, const auto& ref)
                                                        {
                                                            auto* p = dynamic_cast<CJBNPort*>(tx.Get(ref));
                                                            // Units and cards fail the cast and drop out here.
                                                            // Matching by number alone is enough because the
                                                            // fixture has a single card. The walk continues
                                                            // after a match, so a duplicate port would show up
                                                            // as a second entry and fail the count below.
                                                            if (p && p->m_portNumber == number)
                                                                found.push_back(uid);
                                                            return true;
                                                        });
                                            }));
        EXPECT_EQ(1u, found.size());
        if (found.size() != 1)
            return 0;
        // Connected through its card, as the card marks its ports once it is on line.
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "connect_port",
                            [&](Transaction& tx)
                            {
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))
                                    ->ForEach(
                                        [&](std::int32_t uid, const auto& ref)
                                        {
                                            // The cast needs no null check: this UID was recorded
                                            // above only after the same cast had succeeded.
                                            if (uid == found[0])
                                                dynamic_cast<CJBNPort*>(tx.Get(ref))->m_parentConnected = 1;
                                            return true;
                                        });
                            }));
        return found[0];
    }

    PlanRead GetLatest(LONG uid)
    {
        // The call asks for 250 slots. A new port's plan fills 241 of them, and the rest come back
        // with present unset.
        PlanRead r;
        r.hr =
            m_edit->GetLatest(uid, kPlanSimEditor, 250, r.size, r.version, r.header, r.slots, Ice::Current{});
        return r;
    }

    // The real driver's plan object connected to port `port` of the simulated card.
    zp::com::ComPtr<IJBN1MonCfg> CardPlanObject(USHORT port)
    {
        zp::com::ComPtr<IJBN1MonCfg> config;
        // The checks are non-fatal because gtest's fatal assertions cannot be used in a function
        // that returns a value. Null therefore means that creation failed, while a failed Connect
        // is reported but still returns the object.
        EXPECT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_JBN1MonCfg, nullptr, CLSCTX_ALL, IJBN1MonCfg::kIID,
                                         reinterpret_cast<void**>(&config)));
        if (!config)
            return nullptr;
        const zp::com::CBstr server("127.0.0.1"), unit(kPlanSimUnit);
        EXPECT_HR(S_OK, config->Connect(server.Get(), unit.Get(), 3, port));
        return config;
    }
    CardPlan ReadCardPlan(USHORT port)
    {
        CardPlan plan;
        auto config = CardPlanObject(port);
        if (!config)
            return plan;
        // The driver writes into memory supplied here, so the vector gets room for a full port
        // plan first and is then cut to the reported count, or to nothing on failure.
        plan.measurements.assign(kPortPlanSlots, JBN1MonMeasStc{});
        USHORT count = 0;
        plan.hr = config->GetMeasConfig(&plan.revision, &count, plan.measurements.data());
        plan.measurements.resize(SUCCEEDED(plan.hr) ? count : 0);
        (void)config->Disconnect();
        return plan;
    }

    // Shared by the driver setup, the simulator and the secret store.
    zp::testing::ScratchDir m_scratch;
    std::unique_ptr<zp::testing::CChildProcess> m_simulator;
    std::uint16_t m_portMapper = 0;
    std::shared_ptr<ServerMonitoringPlanUtilities> m_utilities;
    std::shared_ptr<B::IMonitoringPlanEdit> m_edit;
    LONG m_unit = 0;
    LONG m_card = 0;
};

// Adding the port is the only action taken; the plan must already be on the card when AddJBNPort
// has returned.
TEST_F(PlanSimulatorTest, ANewPortLeavesTheTemplateOnTheSimulatedCard)
{
    const LONG uid = AddPlanPort(2);
    ASSERT_NE(0, uid);
    int version = 0;
    B::MONITORING_PLAN_REV_TAG revision{};
    ASSERT_HR(S_OK, m_edit->MPGetVersionNumber(kPlanSimEditor, uid, version, revision, Ice::Current{}));

    const CardPlan card = ReadCardPlan(2);
    ASSERT_HR(S_OK, card.hr);
    EXPECT_EQ(static_cast<USHORT>(revision.majorRevNumber), card.revision.uMajorRevNo);
    EXPECT_EQ(static_cast<USHORT>(revision.minorRevNumber), card.revision.uMinorRevNo);
    EXPECT_EQ(0, revision.minorRevNumber);
    ASSERT_EQ(241u, card.measurements.size());
    for (std::size_t i = 0; i < card.measurements.size(); ++i)
    {
        EXPECT_NE(0, card.measurements[i].nEnabled) << i;
        EXPECT_EQ(i, card.measurements[i].uMeasID);
        // The template rises in steps of 0.25 from 5.0: entry 0 is 5.0, entry 10 is 7.5 and entry
        // 240 is 65.0, which makes 241 measurements.
        EXPECT_NEAR(5.0 + 0.25 * static_cast<double>(i), card.measurements[i].dwFreq, 1e-9) << i;
    }
}

TEST_F(PlanSimulatorTest, AChangedThresholdLevelReachesTheCardUnderMinorPlusOne)
{
    const LONG uid = AddPlanPort(2);
    ASSERT_NE(0, uid);
    PlanRead latest = GetLatest(uid);
    ASSERT_HR(S_OK, latest.hr);
    // Bound by reference, so the edits below change the plan held in latest.
    auto& [hr, size, version, header, slots] = latest;
    ASSERT_EQ(250u, slots.size());
    // A copy taken before the edit, giving the later revision check a fixed base.
    const B::MONITORING_PLAN_REV_TAG before = header.version;
    slots[10].measLimit[0].state = 1;
    slots[10].measLimit[0].level = 17.5;
    header.lastModifiedUserID = "tech";
    // The editor sends its measurements: the present slots.
    B::PlanMeasSeq measurements;
    // Filtering reduces 250 slots to 241. Entry 10 keeps its index, because the slots before it
    // are present too.
    for (const auto& slot : slots)
        if (slot.present)
            measurements.push_back(slot);
    ASSERT_EQ(241u, measurements.size());

    // Only the difference matters: blocking calls counted earlier, for instance during setup, do
    // not disturb the comparison.
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_HR(S_OK,
              m_edit->VerifyAndModify(uid, kPlanSimEditor, version, header,
                                      static_cast<short>(measurements.size()), measurements, Ice::Current{}));
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call of the plan's push ran inside an update transaction";

    const CardPlan card = ReadCardPlan(2);
    ASSERT_HR(S_OK, card.hr);
    EXPECT_EQ(static_cast<USHORT>(before.majorRevNumber), card.revision.uMajorRevNo);
    // A new port starts at minor 0, so this first edit is expected to give minor 1 under the same
    // major number.
    EXPECT_EQ(static_cast<USHORT>(before.minorRevNumber + 1), card.revision.uMinorRevNo);
    ASSERT_EQ(241u, card.measurements.size());
    EXPECT_DOUBLE_EQ(17.5, card.measurements[10].MeasLimit[0].dwLevel);
    EXPECT_EQ(1, card.measurements[10].MeasLimit[0].nState);
    // The neighbouring measurement must keep its level, which would expose a limit written one
    // place off.
    EXPECT_DOUBLE_EQ(0.0, card.measurements[11].MeasLimit[0].dwLevel);
}

// How the take-over of a port's plan is asked: the resynchronisation after the card's read-back (read-back,
// then take-over) in frames of its own, or the port's class-15 work record handed to it inside a frame (as
// its notification is); the card is read once that frame has ended.
enum class TakeOverEntry
{
    Resynchronisation,
    WorkRecordInsideAFrame,
};

// Runs the same test body once for each way of entry, so both must end in the same stored plan.
class PlanTakeOverSimulatorTest : public PlanSimulatorTest,
                                  public ::testing::WithParamInterface<TakeOverEntry>
{
protected:
    void TakeOver(LONG uid)
    {
        if (GetParam() == TakeOverEntry::Resynchronisation)
        {
            // Called with no transaction open here, unlike the other entry, which runs inside the
            // one that With supplies.
            EXPECT_HR(S_OK, CJBNPort::run_resync_after_card_read(DatabasePath(), uid));
            return;
        }
        EXPECT_HR(S_OK, With(uid,
                             [](Transaction& tx, CNetworkElement& e)
                             {
                                 // The reference cast throws if the UID is not a port, so a wrong
                                 // element cannot pass unnoticed. The request is released to the
                                 // handler as a raw pointer and is no longer freed here. The
                                 // handler's result is ignored because the test judges the outcome
                                 // by the plan read back afterwards.
                                 auto& port = dynamic_cast<CJBNPort&>(e);
                                 (void)port.handle_device_event(
                                     tx, kElementEventCode,
                                     port.make_request(tx, kPortPlanTakeOverClass, 1).release());
                             }));
    }
};

TEST_P(PlanTakeOverSimulatorTest, APlanSetOnTheCardUnderAnotherRevisionIsTakenOver)
{
    const LONG uid = AddPlanPort(2);
    ASSERT_NE(0, uid);
    {
        auto config = CardPlanObject(2);
        ASSERT_NE(nullptr, config);
        std::vector<JBN1MonMeasStc> plan;
        for (USHORT id : {0, 4, 7})
        {
            MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
            m.present = 1;
            m.measID = id;
            m.enabled = 1;
            // Gives 20.0, 24.0 and 27.0 for the three IDs, where the template has 5.0, 6.0 and
            // 6.75, so values left over from the old plan cannot be mistaken for the new ones.
            m.freq = 20.0 + id;
            plan.push_back(to_card_measurement(m));
        }
        // A plan of its own: the slots initialised, three measurements under revision 9.4.
        ASSERT_HR(S_OK, config->InitMeasConfig());
        ASSERT_HR(S_OK, config->PutMeasConfig({9, 4}, static_cast<USHORT>(plan.size()), plan.data()));
        (void)config->Disconnect();
    }

    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    TakeOver(uid);
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a card call of the take-over ran inside an update transaction";

    PlanRead latest = GetLatest(uid);
    ASSERT_HR(S_OK, latest.hr);
    auto& [hr, size, version, header, slots] = latest;
    EXPECT_EQ(9, header.version.majorRevNumber);
    EXPECT_EQ(4, header.version.minorRevNumber);
    // A plan taken over from the card is recorded under this fixed name instead of an editor's.
    EXPECT_EQ("Restore", header.lastModifiedUserID);
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        // The measurement ID decides the slot: the three entries were sent as a dense list but
        // must land in slots 0, 4 and 7. Every other slot must be empty, including those the
        // template had filled.
        const bool present = i == 0 || i == 4 || i == 7;
        EXPECT_EQ(present ? 1 : 0, slots[i].present) << i;
        if (present)
        {
            EXPECT_DOUBLE_EQ(20.0 + static_cast<double>(i), slots[i].freq);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, PlanTakeOverSimulatorTest,
                         ::testing::Values(TakeOverEntry::Resynchronisation,
                                           TakeOverEntry::WorkRecordInsideAFrame),
                         [](const auto& test)
                         {
                             // The returned text becomes part of the test name, so a failure shows
                             // which entry it came from.
                             return std::string(test.param == TakeOverEntry::Resynchronisation
                                                    ? "Resynchronisation"
                                                    : "WorkRecordInsideAFrame");
                         });
} // namespace
} // namespace zp::server::testing
