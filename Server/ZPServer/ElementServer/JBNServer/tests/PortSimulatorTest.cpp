// The port element on the real road: the real JBN1 classes in this process (registered in scratch hives,
// the interface cache holding their factories) against a headless Brackwater on 127.0.76.2 with its own
// port mapper; a control-unit element with the simulator's address (connected), a card element for slot 3
// (the simulator's "slot 3 detected 2"), the server's address 127.0.0.1.
#include "ElementManagerFixture.h"
#include "PortTestSupport.h"
#include "SimulatedUnit.h"

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Registry/RegistryKey.h"

#include "BRENMARSHLibRecords.h"
#include "ChildProcess.h"
#include "FreePort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
constexpr const char* kSimulatedUnit = "127.0.76.2";

class PortSimulatorTest : public PortTest
{
protected:
    void SetUp() override
    {
        PortTest::SetUp();
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();

        StartSimulatedUnit(ZP_BRACKWATER, m_scratch, kSimulatedUnit, m_simulator, m_portMapper);
        if (HasFatalFailure())
            return;

        set_element_hierarchy_update(std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy));
        m_cache = std::make_unique<CServerInterfaceCache>();
        set_interface_cache(m_cache.get());

        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "add_unit_and_card",
                                              [&](Transaction& tx)
                                              {
                                                  auto* elements = tx.Get(
                                                      tx.RootRef<ElementDictionary>("networkElements"));
                                                  auto* unit = tx.New<CQNB>(DatabasePath());
                                                  unit->set_ip_address(kSimulatedUnit);
                                                  m_unit = unit->get_uid();
                                                  elements->Insert(m_unit, unit);
                                                  auto* card = tx.New<CJBN>(DatabasePath(), 3);
                                                  card->m_statusWord = ZPS_S_VIA_PARENT;
                                                  card->m_parentConnected = 1;
                                                  m_card = card->get_uid();
                                                  elements->Insert(m_card, card);
                                              }));
        m_hierarchy->Add(m_card, m_unit);
        store_connection_state(m_unit, 1);
    }
    void TearDown() override
    {
        StopSimulatedUnit(m_simulator);
        set_interface_cache(nullptr);
        m_cache.reset();
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        PortTest::TearDown();
    }

    // The port registered at `number` of the card: its UID (0 when the registration failed).
    LONG RegisterPort(LONG number)
    {
        const auto [uid, hr] = Register(number, m_card);
        EXPECT_HR(S_OK, hr);
        return SUCCEEDED(hr) ? uid : 0;
    }

    // Straight to the simulated card through the generated stubs.
    CLIENT* CardClient()
    {
        std::string why;
        CLIENT* client = zp::device::CreateDeviceClient(kSimulatedUnit, JBN1CFGSVR, JBN1CFGSVRVERS,
                                                        m_portMapper, 10, &why);
        EXPECT_NE(nullptr, client) << why;
        return client;
    }
    // One get of the simulated port through `get` (a generated stub), expected to succeed.
    template <class Answer, class Get> Answer AskSimulatedPort(USHORT port, Get get)
    {
        Answer answer{};
        CLIENT* client = CardClient();
        if (!client)
            return answer;
        JBN1PortIdStc id{3, port};
        EXPECT_EQ(RPC_SUCCESS, get(&id, &answer, client));
        clnt_destroy(client);
        EXPECT_EQ(0u, answer.ulReturn);
        return answer;
    }
    ULONG SimulatedPortUid(USHORT port)
    {
        return AskSimulatedPort<JBN1RetULongStc>(port, jbn1cfgsvr_getportuid_1).ulValue;
    }
    // The simulated port's test-point compensation and maximum input power.
    std::pair<double, double> SimulatedPortHardware(USHORT port)
    {
        CLIENT* client = CardClient();
        if (!client)
            return {};
        JBN1PortIdStc id{3, port};
        JBN1RetDoubleStc testPoint{}, power{};
        EXPECT_EQ(RPC_SUCCESS, jbn1cfgsvr_getporttestpntcomp_1(&id, &testPoint, client));
        EXPECT_EQ(RPC_SUCCESS, jbn1cfgsvr_getportmaxinputpower_1(&id, &power, client));
        clnt_destroy(client);
        EXPECT_EQ(0u, testPoint.ulReturn);
        EXPECT_EQ(0u, power.ulReturn);
        return {testPoint.dwValue, power.dwValue};
    }
    // Runs `op`, the operation under test, and expects that none of its unit calls ran inside an update
    // transaction.
    template <class Op> void OutsideTransactions(const char* what, Op op)
    {
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        op();
        EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
            << what << ": a unit call ran inside an update transaction";
    }
    // The simulated port's label and state set straight on the card, as a local change there leaves them.
    void ChangeOnTheCard(USHORT port, const std::string& label, short state)
    {
        CLIENT* client = CardClient();
        if (!client)
            return;
        JBN1PortLabelStc text{3, port, {}};
        std::strncpy(text.szLabel, label.c_str(), sizeof text.szLabel - 1);
        JBN1PortStateStc put{3, port, state};
        u_int answer = 1;
        EXPECT_EQ(RPC_SUCCESS, jbn1cfgsvr_putportlabel_1(&text, &answer, client));
        EXPECT_EQ(0u, answer);
        answer = 1;
        EXPECT_EQ(RPC_SUCCESS, jbn1cfgsvr_putportstate_1(&put, &answer, client));
        EXPECT_EQ(0u, answer);
        clnt_destroy(client);
    }
    short SimulatedPortState(USHORT port)
    {
        return AskSimulatedPort<JBN1RetShortStc>(port, jbn1cfgsvr_getportstate_1).nValue;
    }
    std::string SimulatedPortLabel(USHORT port)
    {
        CLIENT* client = CardClient();
        if (!client)
            return {};
        JBN1PortIdStc id{3, port};
        JBN1RetString40Stc answer{};
        EXPECT_EQ(RPC_SUCCESS, jbn1cfgsvr_getportlabel_1(&id, &answer, client));
        clnt_destroy(client);
        return std::string(answer.szValue, strnlen(answer.szValue, sizeof answer.szValue));
    }

    zp::testing::ScratchDir m_scratch;
    std::unique_ptr<zp::testing::CChildProcess> m_simulator;
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::uint16_t m_portMapper = 0;
    LONG m_unit = 0;
    LONG m_card = 0;
};

TEST_F(PortSimulatorTest, RegistrationReadsTheSimulatedPortAndLeavesItsUidThere)
{
    LONG uid = 0;
    OutsideTransactions("the registration", [&] { uid = RegisterPort(2); });
    ASSERT_NE(0, uid);
    EXPECT_HR(S_OK, WithPort(uid,
                             [&](Transaction& tx, CJBNPort& p)
                             {
                                 EXPECT_EQ("JBN 3 Port 3", p.get_label(tx));
                                 EXPECT_EQ("PORT 3 location", p.m_general.m_location.str());
                                 EXPECT_EQ("PORT 3 Notes", p.m_notes.str());
                                 EXPECT_DOUBLE_EQ(23.0, p.m_testPointComp);
                                 EXPECT_DOUBLE_EQ(50.0, p.m_maxInputPower);
                                 EXPECT_EQ(1, p.m_status.m_enabled);
                                 EXPECT_HR(ZPS_S_VIA_PARENT, p.get_status_word());
                             }));
    EXPECT_EQ(static_cast<ULONG>(uid), SimulatedPortUid(2));
}

// Through the port manager, as a client asks: the push reaches the simulated port, its values are stored,
// and no unit call ran inside an update transaction.
TEST_F(PortSimulatorTest, SetAllWithANewLabelReachesTheSimulatedPort)
{
    const LONG uid = RegisterPort(2);
    ASSERT_NE(0, uid);
    // Its card connected, as the unit's take-up leaves it.
    ASSERT_HR(S_OK, WithPort(uid, [](Transaction&, CJBNPort& p) { p.m_parentConnected = 1; }));
    constexpr LONG kEditor = 401;
    m_rights.GrantAll(kEditor);
    CServerInterfaceCache rights(std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
        {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")}});
    set_interface_cache(&rights);
    CPortManager manager(make_port_manager_state());
    B::GENERALPROP general{0, "Return 2", "operator", "Hub 4", 0};
    B::JBNSTATUSPROP status{};
    status.alarmEnable = 1;
    status.JBNEnable = 1;
    status.limitEnable = 1;
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    const HRESULT hr =
        manager.SetAll(kEditor, uid, general, {10.0, 20.0}, B::NOTESPROP{"after the split"}, status);
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call ran inside an update transaction";
    set_interface_cache(m_cache.get());
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ("Return 2", SimulatedPortLabel(2));
    EXPECT_HR(S_OK, WithPort(uid,
                             [&](Transaction& tx, CJBNPort& p)
                             {
                                 EXPECT_EQ("Return 2", p.get_label(tx));
                                 EXPECT_EQ("after the split", p.m_notes.str());
                                 EXPECT_DOUBLE_EQ(10.0, p.m_testPointComp);
                             }));
}

// The control-unit manager stores a unit's hardware values on each port in its one frame; each port's push
// to the card follows once that frame has ended.
TEST_F(PortSimulatorTest, HardwareValuesReachTheSimulatedPortAfterTheCallersFrame)
{
    const LONG uid = RegisterPort(2);
    ASSERT_NE(0, uid);
    OutsideTransactions(
        "the hardware push",
        [&]
        {
            EXPECT_HR(S_OK, WithPort(uid,
                                     [](Transaction& tx, CJBNPort& p)
                                     {
                                         auto& hardware = static_cast<IPortHardware&>(p);
                                         EXPECT_HR(S_OK, hardware.set_hw_properties(tx, 12.5, 30.0));
                                     }));
        });
    const auto [testPoint, power] = SimulatedPortHardware(2);
    EXPECT_DOUBLE_EQ(12.5, testPoint);
    EXPECT_DOUBLE_EQ(30.0, power);
    EXPECT_HR(S_OK, WithPort(uid,
                             [](Transaction&, CJBNPort& p)
                             {
                                 EXPECT_DOUBLE_EQ(12.5, p.m_testPointComp);
                                 EXPECT_DOUBLE_EQ(30.0, p.m_maxInputPower);
                             }));
    EXPECT_EQ(1, lookup_connection_state(m_unit)) << "the push marked the unit's link lost";
}

// A user acknowledges a threshold alarm of the port: the card is told once the caller's frame has ended,
// and the alarm is forgotten, as the card took the acknowledgement.
TEST_F(PortSimulatorTest, AcknowledgedThresholdAlarmReachesTheSimulatedCardAfterTheCallersFrame)
{
    const LONG uid = RegisterPort(2);
    ASSERT_NE(0, uid);
    constexpr LONG kAlarm = 61;
    ASSERT_HR(S_OK, WithPort(uid, [](Transaction&, CJBNPort& p)
                             { p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 1] = kAlarm; }));
    OutsideTransactions("the limit acknowledgement",
                        [&]
                        {
                            EXPECT_HR(S_OK, WithPort(uid,
                                                     [](Transaction& tx, CJBNPort& p)
                                                     {
                                                         p.m_lastThresholdIndex = 1;
                                                         CAlarmNotice notice{kAlarm, 1, 0, 26};
                                                         (void)p.handle_device_event(tx, kAlarmGoneCode,
                                                                                     &notice);
                                                     }));
                        });
    EXPECT_HR(S_OK, WithPort(uid, [](Transaction&, CJBNPort& p)
                             { EXPECT_EQ(0, p.m_alarmIds[ALARM_ID_THRESHOLD_1 + 1]); }));
    EXPECT_EQ(1, lookup_connection_state(m_unit)) << "the acknowledgement marked the unit's link lost";
}

// The card read (the configuration-changed event 0x30009, a class-7 work record) and the first setup (a
// class-1 work record) asked inside the dispatcher's frame: the port is read once that frame has ended, so
// the frame still holds what was stored before; the setup switches the card's port on again.
TEST_F(PortSimulatorTest, ReadAndSetupAskedInTheCallersFrameReachTheCardAfterIt)
{
    struct Row
    {
        const char* what;
        std::function<void(Transaction&, CJBNPort&)> ask;
        short cardState;    // the simulated port's state afterwards
        LONG storedEnabled; // the port's enable flag afterwards
    };
    const auto work = [](USHORT eventClass)
    {
        return [eventClass](Transaction& tx, CJBNPort& p)
        { (void)p.handle_device_event(tx, kElementEventCode, p.make_request(tx, eventClass, 2).release()); };
    };
    const Row rows[] = {
        {"event 0x30009",
         [](Transaction& tx, CJBNPort& p)
         {
             QNBEventStc event{};
             event.ulEventID = kEventPortConfigChanged;
             event.ulSrcUID = static_cast<ULONG>(p.get_uid());
             (void)p.handle_device_event(tx, kDeviceEventCode, &event);
         },
         0, 0},
        {"class 7", work(kPortRefreshClass), 0, 0},
        {"class 1", work(kPortSetupClass), 1, 1},
    };
    const LONG uid = RegisterPort(2);
    ASSERT_NE(0, uid);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string label = std::string("Changed on the card ") + row.what;
        ChangeOnTheCard(2, label, 0);
        OutsideTransactions(row.what,
                            [&]
                            {
                                EXPECT_HR(S_OK, WithPort(uid,
                                                         [&](Transaction& tx, CJBNPort& p)
                                                         {
                                                             const std::string before = p.get_label(tx);
                                                             row.ask(tx, p);
                                                             EXPECT_EQ(before, p.get_label(tx));
                                                         }));
                            });
        EXPECT_HR(S_OK, WithPort(uid,
                                 [&](Transaction& tx, CJBNPort& p)
                                 {
                                     EXPECT_EQ(label, p.get_label(tx));
                                     EXPECT_EQ(row.storedEnabled, p.m_status.m_enabled);
                                     EXPECT_HR(ZPS_S_VIA_PARENT, p.get_status_word());
                                     p.m_status.m_enabled = 1;
                                 }));
        EXPECT_EQ(row.cardState, SimulatedPortState(2));
        EXPECT_EQ(static_cast<ULONG>(uid), SimulatedPortUid(2));
        EXPECT_EQ(1, lookup_connection_state(m_unit)) << "the read marked the unit's link lost";
    }
}
} // namespace
} // namespace zp::server::testing
