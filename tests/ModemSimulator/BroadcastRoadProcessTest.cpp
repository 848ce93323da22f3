// Broadcast lists on the real road with two control units. Two headless Brackwater processes play the units
// on addresses of their own and one port-mapper port: the first unit has a headend modem ("modem detected
// 1" before "boot") and a JBN1 card in slot 2, the second no modem and a JBN1 card in slot 3. A unit lends
// its modem to another only between units of model "QNB2", so the test writes both documents itself with
// the simulator's model library (unit model "QNB2", the card slot configured) and starts each with
// --document. This process is the central server: its element manager, the control-unit manager that takes
// both units up and attaches the second unit's virtual modem, the real card, port and modem managers, and
// the real unit and card driver classes and the outside modem driver. The first simulator's route table is
// read back through bare clients of the generated stubs. Each test has its own addresses: 127.120.N.1 (the
// server), 127.120.N.2 (the unit with the modem) and 127.120.N.3 (the unit that borrows it).
#include "SimulatedUnitSite.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/CardManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBManager.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/ZDAROUTESVR.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Outside/ZDADriver/VirtualModemStore.h"
#include "Registry/RegistryKey.h"
#include "Simulator/CBrackwaterDoc.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibUnits.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;

constexpr USHORT kMasterCardSlot = 2;
constexpr USHORT kBorrowerCardSlot = 3; // another card number: the master's table knows no unit
constexpr USHORT kJbn1Type = 2;
constexpr SHORT kListSize = 40;

// A route of the modem's table: card slot and port.
struct RoutedPort
{
    USHORT card;
    USHORT port;
    friend bool operator==(const RoutedPort&, const RoutedPort&) = default;
};

// One unit of the road: its simulator, its addresses and what the take-up stored.
struct RoadUnit
{
    std::string address;
    std::unique_ptr<zp::testing::CChildProcess> sim;
    LONG uid = 0;
    LONG modem = 0;          // its modem: the real one, or the virtual one it borrows
    std::vector<LONG> ports; // the ports of its card, by port number
};

class BroadcastRoadProcessTest : public SimulatedUnitTest
{
protected:
    // `block`: the first two parts of the test's addresses.
    explicit BroadcastRoadProcessTest(std::string block = "127.120")
        : SimulatedUnitTest(block), m_block(std::move(block))
    {
    }
    void SetUp() override
    {
        SimulatedUnitTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_ZDA_MODULE)) << zp::com::ActivationErrorText();
        zp::remote::CObjectFacets cards, modems;
        ASSERT_HR(S_OK, make_jbn_manager(cards));
        ASSERT_HR(S_OK, make_zda_manager(modems));
        auto cardManagement = std::dynamic_pointer_cast<B::IJBNManagement>(cards.facets["IJBNManagement"]);
        auto modemManagement = std::dynamic_pointer_cast<B::IZDAManagement>(modems.facets["IZDAManagement"]);
        m_modemProperties = std::dynamic_pointer_cast<B::IZDAProperties>(modems.facets["IZDAProperties"]);
        ASSERT_NE(nullptr, cardManagement) << "the card manager serves no IJBNManagement";
        ASSERT_NE(nullptr, modemManagement) << "the modem manager serves no IZDAManagement";
        ASSERT_NE(nullptr, m_modemProperties) << "the modem manager serves no IZDAProperties";
        set_card_port_adder(
            [ports = CPortManager(make_port_manager_state())](LONG token, LONG index, LONG card) mutable
            { return ports.AddJBNPort(token, static_cast<ULONG>(index), card); });
        // The units ask this process's managers for the cards and modems they find, and for the virtual
        // modem the control-unit manager attaches.
        set_child_managers(
            [cardManagement, modemManagement]
            {
                ChildManagers managers;
                managers.add_jbn =
                    [cardManagement](LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid)
                {
                    int made = 0;
                    const int hr =
                        cardManagement->AddJBN(token, parent, slot, viaWizard, made, Ice::Current{});
                    uid = made;
                    return static_cast<HRESULT>(hr);
                };
                managers.add_zda =
                    [modemManagement](LONG token, LONG parent, SHORT deviceId, LONG viaWizard, LONG& uid)
                {
                    // The modem's take-up calls the modem and the unit outside any update transaction.
                    const long before = zp::com::BlockingCallsInUpdateTransactions();
                    int made = 0;
                    const int hr =
                        modemManagement->AddZDA(token, parent, deviceId, viaWizard, made, Ice::Current{});
                    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
                        << "a call of the modem's take-up ran inside an update transaction";
                    uid = made;
                    return static_cast<HRESULT>(hr);
                };
                managers.add_virtual_zda = [](LONG token, LONG master, LONG slave, LONG& uid)
                { return CZDAManager().AddVirtualZDA(token, master, slave, uid); };
                return managers;
            });
    }
    void TearDown() override
    {
        // The element manager and the site go first (the base), then the simulators it talked to.
        SimulatedUnitTest::TearDown();
        for (RoadUnit* unit : {&m_master, &m_borrower})
            if (unit->sim)
            {
                (void)unit->sim->Command("quit");
                (void)unit->sim->Wait(5000);
                unit->sim.reset();
            }
        set_card_port_adder(nullptr);
    }

    // Runs `op`, the operation under test, and expects that none of its unit calls ran inside an update
    // transaction (set-up and other operations are not counted).
    template <class Op> auto OutsideTransactions(const char* what, Op op)
    {
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        auto result = op();
        EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
            << what << ": a unit call ran inside an update transaction";
        return result;
    }

    // A document of a "QNB2" unit on `address` whose system controller is this server, with its card slot
    // configured (device id = slot number) and a JBN1 card detected there.
    fs::path WriteDocument(const std::string& address, USHORT cardSlot)
    {
        const fs::path path = m_dir / (address + ".qnb");
        CBrackwaterDoc doc(address, m_serverAddress, m_dir / ("firmware-" + address));
        {
            std::lock_guard guard(doc.m_lock);
            doc.m_qnb.m_strModel = "QNB2";
            QnbSlot slot;
            EXPECT_HR(S_OK, doc.m_qnb.GetSlotInfo(cardSlot, slot));
            slot.usDefaultVMECfg = 1;
            slot.usDevTypeAssigned = 0;
            EXPECT_HR(S_OK, doc.m_qnb.PutSlotInfo(slot));
            EXPECT_HR(S_OK, doc.m_qnb.SetSlotTypes(cardSlot, kJbn1Type, 0));
            doc.AlignCardModels();
        }
        std::string error;
        EXPECT_HR(S_OK, doc.Save(path, error)) << error;
        return path;
    }

    // One simulator started from its document on the site's port-mapper port, given `beforeBoot` and booted.
    void StartSimulator(RoadUnit& unit, USHORT cardSlot, const std::vector<std::string>& beforeBoot)
    {
        const fs::path document = WriteDocument(unit.address, cardSlot);
        ASSERT_FALSE(HasFailure()) << "the document of " << unit.address << " was not written";
        unit.sim = std::make_unique<zp::testing::CChildProcess>(
            ZP_BRACKWATER,
            std::vector<std::string>{"--headless", "--address", unit.address, "--host", m_serverAddress,
                                     "--portmapper-port", std::to_string(PortMapperPort()), "--document",
                                     document.string(), "--firmware",
                                     (m_dir / ("firmware-" + unit.address)).string()},
            m_dir.path(), false);
        ASSERT_TRUE(unit.sim->Started()) << "Brackwater could not be started: " << ZP_BRACKWATER;
        for (const std::string& command : beforeBoot)
            ASSERT_EQ("ok", unit.sim->Command(command)) << command;
        const std::string booted = unit.sim->Command("boot");
        ASSERT_EQ(0u, booted.rfind("ok on line", 0)) << booted;
    }

    // Both units on the road, taken up by the control-unit manager, and the second given a virtual modem
    // that stands for the first unit's modem.
    void StartRoad(int n)
    {
        const std::string prefix = m_block + "." + std::to_string(n) + ".";
        m_serverAddress = prefix + "1";
        m_master.address = prefix + "2";
        m_borrower.address = prefix + "3";
        zp::reg::CRegistryKey server;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, server));
        ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kServerIPAddressValue, m_serverAddress));
        m_manager = std::make_unique<ElementManager>(m_token);
        ASSERT_HR(S_OK, m_manager->construction_result());
        ASSERT_NE(0, PortMapperPort());
        zp::device::SetDevicePortMapperPort(PortMapperPort());

        ASSERT_NO_FATAL_FAILURE(StartSimulator(m_master, kMasterCardSlot, {"modem detected 1"}));
        ASSERT_NO_FATAL_FAILURE(StartSimulator(m_borrower, kBorrowerCardSlot, {}));
        for (RoadUnit* unit : {&m_master, &m_borrower})
        {
            m_unitAddress = unit->address;
            ASSERT_NO_FATAL_FAILURE(TakeUp());
            unit->uid = m_unit;
            unit->ports = CardPorts(unit->uid);
            ASSERT_FALSE(unit->ports.empty()) << "the take-up of " << unit->address << " added no card ports";
        }
        m_unitAddress = m_master.address;
        m_master.modem = UnitModem(m_master.uid);
        ASSERT_NE(0, m_master.modem) << "the take-up added no modem";
        ASSERT_EQ(0, UnitModem(m_borrower.uid)) << "the second unit has a modem before the attach";

        int borrowed = 0;
        ASSERT_HR(S_OK, OutsideTransactions("AddVirtualZDA",
                                            [&]
                                            {
                                                return static_cast<HRESULT>(m_units->AddVirtualZDA(
                                                    m_token, m_borrower.uid, m_master.uid, borrowed,
                                                    Ice::Current{}));
                                            }));
        ASSERT_NE(0, borrowed);
        m_borrower.modem = borrowed;
        ASSERT_EQ(m_borrower.modem, UnitModem(m_borrower.uid));
        ASSERT_TRUE(RoutedPorts().empty()) << "the master's modem starts with routes";
    }

    // The modem uid a unit's ports broadcast through (0: none).
    LONG UnitModem(LONG unitUid)
    {
        LONG modem = 0;
        WithUnit(unitUid, [&](Transaction&, CQNB& unit) { modem = unit.m_masterZdaUid; });
        return modem;
    }
    // The ports of the unit's one card, by port number.
    std::vector<LONG> CardPorts(LONG unitUid)
    {
        std::vector<std::pair<LONG, LONG>> numbered;
        ReadElements(
            [&](Transaction& tx, CNetworkElement& e)
            {
                auto* port = dynamic_cast<CJBNPort*>(&e);
                CNetworkElement* card = port ? port->get_parent(tx) : nullptr;
                if (card && FiledUnder(card->get_uid(), unitUid))
                    numbered.emplace_back(port->m_portNumber, port->get_uid());
            });
        std::sort(numbered.begin(), numbered.end());
        std::vector<LONG> ports;
        for (const auto& [number, uid] : numbered)
            ports.push_back(uid);
        return ports;
    }
    // A flag of the element's status as stored (-1: no such element).
    LONG StoredFlag(LONG uid, LONG CStatus::*flag)
    {
        LONG value = -1;
        ReadElements(
            [&](Transaction&, CNetworkElement& e)
            {
                if (e.get_uid() == uid)
                    value = e.m_status.*flag;
            });
        return value;
    }
    // The port's broadcast flag as stored (-1: no such port).
    LONG Broadcasting(LONG portUid) { return StoredFlag(portUid, &CStatus::m_broadcast); }

    // The first simulator's route table, every card slot and port read with GetParams on one bare client:
    // the routed ports, and the parameters of each.
    std::vector<RoutedPort> RoutedPorts(std::vector<ZDARouteParmsStc>* parameters = nullptr)
    {
        std::vector<RoutedPort> routed;
        CLIENT* client = zp::device::CreateDeviceClient(m_master.address.c_str(), ZDAROUTESVR, 1);
        EXPECT_NE(nullptr, client) << "no route program on " << m_master.address;
        if (!client)
            return routed;
        for (USHORT card = 1; card <= 15; ++card)
            for (USHORT port = 0; port < 8; ++port)
            {
                ZDARoutePortStc arg{card, port};
                ZDARetRouteParmsStc result{};
                EXPECT_EQ(RPC_SUCCESS, zdaroutesvr_getparams_1(&arg, &result, client));
                // An unrouted port answers fields of no meaning; a routed one its own card and port.
                if (result.ulReturn != 0 || result.Parms.usJbnId != card || result.Parms.usPortId != port ||
                    result.Parms.ulDwell == 0)
                    continue;
                routed.push_back({card, port});
                if (parameters)
                    parameters->push_back(result.Parms);
            }
        clnt_destroy(client);
        return routed;
    }

    // The modem's own list (GetBroadcastList) and the lists of its virtual modems (GetVirtualBroadcast), as
    // the uids of their ports.
    std::vector<LONG> ListOf(LONG modem)
    {
        std::vector<B::BROADCASTLIST> list;
        SHORT actual = -1;
        EXPECT_HR(S_OK, m_modems.GetBroadcastList(m_token, modem, kListSize, list, actual));
        return Uids(list);
    }
    std::vector<LONG> VirtualListsOf(LONG modem)
    {
        std::vector<B::BROADCASTLIST> list;
        SHORT actual = -1;
        EXPECT_HR(S_OK, m_modems.GetVirtualBroadcast(m_token, modem, kListSize, list, actual));
        return Uids(list);
    }
    static std::vector<LONG> Uids(const std::vector<B::BROADCASTLIST>& list)
    {
        std::vector<LONG> uids;
        for (const B::BROADCASTLIST& entry : list)
            uids.push_back(entry.uid);
        return uids;
    }

    // What GetAll answers of a modem.
    struct ModemRecord
    {
        B::GENERALPROP general;
        B::ZDASTATUSPROP status;
        B::ZDAHARDWAREPROP hardware;
        B::NOTESPROP notes;
    };
    ModemRecord Modem(LONG modem)
    {
        ModemRecord r;
        int version = 0, telemetryVersion = 0;
        EXPECT_HR(S_OK, static_cast<HRESULT>(m_modemProperties->GetAll(m_token, modem, r.general, r.status,
                                                                       r.hardware, r.notes, version,
                                                                       telemetryVersion, Ice::Current{})));
        return r;
    }
    // SetAll of a modem as a client sends it, with its service state changed.
    HRESULT SetModemEnabled(LONG modem, int enabled)
    {
        ModemRecord r = Modem(modem);
        r.general.lastUser = "operator";
        r.status.ZDAEnable = enabled;
        B::GENERALPROP generalOut;
        return static_cast<HRESULT>(m_modemProperties->SetAll(m_token, modem, r.general, r.status, r.notes,
                                                              generalOut, Ice::Current{}));
    }

    // Whether the modem driver keeps a record of a virtual modem on the unit's address.
    static bool DriverRecordOf(const std::string& address)
    {
        zp::reg::CRegistryKey record;
        return zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE,
                                           std::string(zp::zda::kVirtualModemsKey) + "\\" + address, KEY_READ,
                                           record) == ERROR_SUCCESS;
    }

    // Port `ownNumber` of the first unit and port `borrowedNumber` of the second on the master's table:
    // their uids.
    std::pair<LONG, LONG> BroadcastBoth(std::size_t ownNumber, std::size_t borrowedNumber)
    {
        const LONG own = m_master.ports.at(ownNumber);
        const LONG borrowed = m_borrower.ports.at(borrowedNumber);
        EXPECT_HR(S_OK, m_ports.AddToBroadcast(m_token, own));
        EXPECT_HR(S_OK, m_ports.AddToBroadcast(m_token, borrowed));
        EXPECT_EQ((std::vector<RoutedPort>{{kMasterCardSlot, static_cast<USHORT>(ownNumber)},
                                           {kBorrowerCardSlot, static_cast<USHORT>(borrowedNumber)}}),
                  RoutedPorts());
        return {own, borrowed};
    }

    std::string m_block;
    RoadUnit m_master;
    RoadUnit m_borrower;
    CPortManager m_ports{make_port_manager_state()};
    CZDAManager m_modems;
    std::shared_ptr<B::IZDAProperties> m_modemProperties;
};

TEST_F(BroadcastRoadProcessTest, PortsOfBothUnitsAreRoutedOnTheMasterAndTheComprehensiveRemovalEmptiesAll)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(1));
    LONG masterUnit = 0, masterModem = 0;
    ASSERT_HR(S_OK, m_modems.GetMasterUIDs(m_token, m_borrower.modem, masterUnit, masterModem));
    EXPECT_EQ(m_master.uid, masterUnit);
    EXPECT_EQ(m_master.modem, masterModem);

    // New entries take the default object's values, and the modem receives them with the card and port.
    B::BROADCASTPROP defaults{};
    defaults.startFreq = 8;
    defaults.stopFreq = 40;
    defaults.dwellTime = 250;
    defaults.notes = "road defaults";
    ASSERT_HR(S_OK, m_ports.SetDefaultBroadcast(m_token, defaults));

    // A port of the first unit: its card and port in the first simulator's table.
    const LONG own = m_master.ports.at(1);
    ASSERT_HR(S_OK,
              OutsideTransactions("AddToBroadcast", [&] { return m_ports.AddToBroadcast(m_token, own); }));
    EXPECT_EQ((std::vector<RoutedPort>{{kMasterCardSlot, 1}}), RoutedPorts());
    // A port of the second unit goes through its virtual modem onto the same table.
    const LONG borrowed = m_borrower.ports.at(4);
    ASSERT_HR(S_OK, OutsideTransactions("AddToBroadcast through the virtual modem",
                                        [&] { return m_ports.AddToBroadcast(m_token, borrowed); }));
    std::vector<ZDARouteParmsStc> routes;
    EXPECT_EQ((std::vector<RoutedPort>{{kMasterCardSlot, 1}, {kBorrowerCardSlot, 4}}), RoutedPorts(&routes));
    for (const ZDARouteParmsStc& route : routes)
    {
        SCOPED_TRACE(route.usJbnId);
        EXPECT_EQ(250u, route.ulDwell);
        EXPECT_DOUBLE_EQ(8.0, route.dStartFreq);
        EXPECT_DOUBLE_EQ(40.0, route.dStopFreq);
    }
    // A change of the borrowed port's entry reaches the master's table through the virtual modem.
    B::BROADCASTPROP changed = defaults;
    changed.dwellTime = 500;
    changed.stopFreq = 42;
    ASSERT_HR(S_OK,
              OutsideTransactions("SetBroadcastProperties", [&]
                                  { return m_ports.SetBroadcastProperties(m_token, borrowed, changed); }));
    routes.clear();
    ASSERT_EQ(2u, RoutedPorts(&routes).size());
    EXPECT_EQ(250u, routes[0].ulDwell) << "the first unit's route changed too";
    EXPECT_EQ(500u, routes[1].ulDwell);
    EXPECT_DOUBLE_EQ(42.0, routes[1].dStopFreq);

    EXPECT_EQ(std::vector<LONG>{own}, ListOf(m_master.modem));
    EXPECT_EQ(std::vector<LONG>{borrowed}, ListOf(m_borrower.modem));
    EXPECT_EQ(std::vector<LONG>{borrowed}, VirtualListsOf(m_master.modem));
    EXPECT_EQ(1, Broadcasting(own));
    EXPECT_EQ(1, Broadcasting(borrowed));

    ASSERT_HR(S_OK, OutsideTransactions(
                        "RemoveAllBroadcastComprehensive",
                        [&] { return m_modems.RemoveAllBroadcastComprehensive(m_token, m_master.modem); }));
    EXPECT_TRUE(RoutedPorts().empty());
    EXPECT_TRUE(ListOf(m_master.modem).empty());
    EXPECT_TRUE(ListOf(m_borrower.modem).empty());
    EXPECT_TRUE(VirtualListsOf(m_master.modem).empty());
    EXPECT_EQ(0, Broadcasting(own));
    EXPECT_EQ(0, Broadcasting(borrowed));
}

TEST_F(BroadcastRoadProcessTest, DisablingTheMasterRemovesTheVirtualRoutesAndDisablesTheVirtualModem)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(2));
    const LONG borrowed = m_borrower.ports.at(6);
    ASSERT_HR(S_OK, OutsideTransactions("AddToBroadcast",
                                        [&] { return m_ports.AddToBroadcast(m_token, borrowed); }));
    ASSERT_EQ((std::vector<RoutedPort>{{kBorrowerCardSlot, 6}}), RoutedPorts());
    ASSERT_EQ(1, Modem(m_borrower.modem).status.ZDAEnable);

    ASSERT_HR(S_OK, OutsideTransactions("SetAll switching the master off",
                                        [&] { return SetModemEnabled(m_master.modem, 0); }));
    EXPECT_TRUE(RoutedPorts().empty());
    EXPECT_EQ(0, Modem(m_borrower.modem).status.ZDAEnable);
    EXPECT_TRUE(ListOf(m_borrower.modem).empty());
    EXPECT_EQ(0, Broadcasting(borrowed));
    // Out of service, the borrowed modem takes no new entry.
    EXPECT_HR(static_cast<HRESULT>(0x80044400u),
              OutsideTransactions("AddToBroadcast out of service",
                                  [&] { return m_ports.AddToBroadcast(m_token, m_borrower.ports.at(2)); }));
    EXPECT_TRUE(RoutedPorts().empty());
}

// A borrowed port leaves the master's table through its virtual modem; the master's own route stays. The
// entry goes only once the route is stopped, and a second removal finds the port on no list.
TEST_F(BroadcastRoadProcessTest, RemovingABorrowedPortStopsOnlyItsRouteOnTheMaster)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(4));
    const auto [own, borrowed] = BroadcastBoth(3, 5);
    ASSERT_FALSE(HasFailure());

    EXPECT_HR(S_OK, OutsideTransactions("RemoveFromBroadcast",
                                        [&] { return m_ports.RemoveFromBroadcast(m_token, borrowed); }));
    EXPECT_EQ((std::vector<RoutedPort>{{kMasterCardSlot, 3}}), RoutedPorts());
    EXPECT_TRUE(ListOf(m_borrower.modem).empty());
    EXPECT_EQ(std::vector<LONG>{own}, ListOf(m_master.modem));
    EXPECT_EQ(0, Broadcasting(borrowed));
    EXPECT_EQ(1, Broadcasting(own));
    EXPECT_HR(ZPS_E_NOT_BROADCASTING,
              OutsideTransactions("RemoveFromBroadcast again",
                                  [&] { return m_ports.RemoveFromBroadcast(m_token, borrowed); }));
}

TEST_F(BroadcastRoadProcessTest, DeletingTheMasterDeletesTheVirtualModemThroughItsUnit)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(3));
    const LONG borrowed = m_borrower.ports.at(0);
    ASSERT_HR(S_OK, m_ports.AddToBroadcast(m_token, borrowed));
    ASSERT_TRUE(DriverRecordOf(m_borrower.address)) << "the virtual modem left no record in its driver";

    ASSERT_HR(S_OK, OutsideTransactions("DeleteZDA",
                                        [&] {
                                            return static_cast<HRESULT>(m_units->DeleteZDA(
                                                m_token, m_master.uid, m_master.modem, Ice::Current{}));
                                        }));
    EXPECT_FALSE(Exists(m_master.modem));
    EXPECT_FALSE(Exists(m_borrower.modem)) << "the virtual modem outlived its master";
    EXPECT_EQ(0, UnitModem(m_master.uid));
    EXPECT_EQ(0, UnitModem(m_borrower.uid));
    // Detached: the driver forgot the master, and the port left broadcasting.
    EXPECT_FALSE(DriverRecordOf(m_borrower.address));
    EXPECT_EQ(0, Broadcasting(borrowed));
    EXPECT_TRUE(RoutedPorts().empty());
}
// The road on addresses of another block (127.141.N.x), for the port's own cases.
class PortOnBroadcastRoadTest : public BroadcastRoadProcessTest
{
protected:
    PortOnBroadcastRoadTest() : BroadcastRoadProcessTest("127.141") {}

    // SetAll of a port as a client sends it, with its service state changed; the port's state as stored.
    HRESULT SetPortEnabled(LONG port, int enabled)
    {
        B::GENERALPROP general{};
        B::PORTHARDWAREPROP hardware{};
        B::NOTESPROP notes{};
        B::JBNSTATUSPROP status{};
        LONG psvTime = 0, version = 0;
        EXPECT_HR(S_OK, m_ports.GetAll(m_token, port, general, hardware, notes, status, psvTime, version));
        general.lastUser = "operator";
        status.JBNEnable = enabled;
        return m_ports.SetAll(m_token, port, general, hardware, notes, status);
    }
    LONG PortEnabled(LONG port) { return StoredFlag(port, &CStatus::m_enabled); }

    // `body` on the stored element of class T (found by uid) in an update transaction of this process.
    template <class T> void WithStored(LONG uid, const std::function<void(Transaction&, T&)>& body)
    {
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(m_database, false, db));
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_with_element",
                                              [&](Transaction& tx)
                                              {
                                                  auto* element = dynamic_cast<T*>(find_element(tx, uid));
                                                  ASSERT_NE(nullptr, element) << uid;
                                                  body(tx, *element);
                                              }));
        close_database(db);
    }
    // The card a port of the road belongs to.
    LONG CardOf(LONG port)
    {
        LONG card = 0;
        ReadElements(
            [&](Transaction& tx, CNetworkElement& e)
            {
                if (e.get_uid() == port)
                    if (CNetworkElement* parent = e.get_parent(tx))
                        card = parent->get_uid();
            });
        return card;
    }
    // SetAll of a unit as a client sends it, with its service state changed, through this process's
    // control-unit manager.
    HRESULT SetUnitEnabled(LONG unit, int enabled)
    {
        zp::remote::CObjectFacets made;
        EXPECT_HR(S_OK, make_qnb_manager(made));
        const auto properties = std::dynamic_pointer_cast<B::IQNBProperties>(made.facets["IQNBProperties"]);
        EXPECT_NE(nullptr, properties) << "the control-unit manager serves no IQNBProperties";
        if (!properties)
            return E_UNEXPECTED;
        B::QNBADVANCEDPROP advanced;
        B::QNBCOMMPROP comm;
        B::GENERALPROP general;
        B::QNBHARDWAREPROP hardware;
        B::NOTESPROP notes;
        B::QNBSTATUSPROP status;
        int version = 0;
        EXPECT_HR(S_OK,
                  static_cast<HRESULT>(properties->GetAll(m_token, unit, advanced, comm, general, hardware,
                                                          notes, status, version, Ice::Current{})));
        general.lastUser = "operator";
        status.QNBEnable = enabled;
        B::GENERALPROP generalOut;
        return static_cast<HRESULT>(properties->SetAll(m_token, unit, advanced, comm, general, notes, status,
                                                       generalOut, Ice::Current{}));
    }
    // The simulated card in the master's slot switched on or off on the unit, as a card swapped in may be.
    void PutMasterCardState(SHORT state)
    {
        zp::com::ComPtr<IJBN1Cfg> config;
        ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_JBN1Cfg, nullptr, CLSCTX_ALL, IJBN1Cfg::kIID,
                                         reinterpret_cast<void**>(&config)));
        const zp::com::CBstr server(m_serverAddress), unit(m_master.address);
        ASSERT_HR(S_OK, config->Connect(server.Get(), unit.Get(), kMasterCardSlot));
        EXPECT_HR(S_OK, config->PutState(state));
        (void)config->Disconnect();
    }
};

// A broadcasting port switched off leaves its modem's list: the route on the master's table is stopped
// (a borrowed port's through its virtual modem) before the card is told, and the entry and the flag go with
// the port's stores.
TEST_F(PortOnBroadcastRoadTest, SetAllSwitchingABroadcastingPortOffStopsItsRouteAndEmptiesItsEntry)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(1));
    const auto [own, borrowed] = BroadcastBoth(2, 3);
    ASSERT_FALSE(HasFailure());

    struct Row
    {
        const char* what;
        LONG port;
        LONG modem;
        std::vector<RoutedPort> left;
    };
    for (const Row& row : {Row{"own port", own, m_master.modem, {{kBorrowerCardSlot, 3}}},
                           Row{"borrowed port", borrowed, m_borrower.modem, {}}})
    {
        SCOPED_TRACE(row.what);
        EXPECT_HR(S_OK, OutsideTransactions("SetAll switching the port off",
                                            [&] { return SetPortEnabled(row.port, 0); }));
        EXPECT_EQ(row.left, RoutedPorts());
        EXPECT_TRUE(ListOf(row.modem).empty());
        EXPECT_EQ(0, Broadcasting(row.port));
        EXPECT_EQ(0, PortEnabled(row.port));
    }
    EXPECT_TRUE(VirtualListsOf(m_master.modem).empty());
}

// The card switched off by its SetAll: its broadcasting port leaves its modem's list as the card passes its
// state down, the route stopped before the port's push and outside any transaction, the entry and the flag
// gone with the card's stores; the borrowed port of the other unit keeps its route.
TEST_F(PortOnBroadcastRoadTest, CardSetAllSwitchingTheCardOffStopsItsBroadcastingPortsRoute)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(1));
    const auto [own, borrowed] = BroadcastBoth(2, 3);
    ASSERT_FALSE(HasFailure());
    LONG card = 0;
    ReadElements(
        [&, own = own](Transaction& tx, CNetworkElement& e)
        {
            if (e.get_uid() == own)
                if (CNetworkElement* parent = e.get_parent(tx))
                    card = parent->get_uid();
        });
    ASSERT_NE(0, card);

    CCardManager cards;
    B::GENERALPROP general{};
    B::JBNHARDWAREPROP hardware{};
    B::NOTESPROP notes{};
    B::JBNSTATUSPROP status{};
    LONG version = 0;
    ASSERT_HR(S_OK, cards.GetAll(m_token, card, general, hardware, notes, status, version));
    general.lastUser = "operator";
    status.JBNEnable = 0;
    EXPECT_HR(S_OK,
              OutsideTransactions("the card's SetAll switching it off", [&]
                                  { return cards.SetAll(m_token, card, general, hardware, notes, status); }));
    EXPECT_EQ((std::vector<RoutedPort>{{kBorrowerCardSlot, 3}}), RoutedPorts());
    EXPECT_TRUE(ListOf(m_master.modem).empty());
    EXPECT_EQ(0, Broadcasting(own));
    EXPECT_EQ(1, StoredFlag(own, &CStatus::m_parentDisabled));
    EXPECT_EQ(1, Broadcasting(borrowed));
}

// The unit switched off by a caller that passes its state down: the card's push and the route of the card's
// broadcasting port (stopped before the port's push) are made between the frames that store the state,
// outside any update transaction, and the port's entry and flag go with the port's stores. The modem's own
// push follows. Each row switches the unit back on after it, also outside any update transaction.
TEST_F(PortOnBroadcastRoadTest,
       TheUnitSwitchedOffStopsTheRouteOfItsBroadcastingPortOutsideAnyUpdateTransaction)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(2));
    const LONG own = m_master.ports.at(4);
    const LONG card = CardOf(own);
    ASSERT_NE(0, card);
    const auto unit_off = [](Transaction&, CQNB& unit) { unit.m_status.m_enabled = 0; };
    struct Row
    {
        const char* what;
        std::function<HRESULT()> switchOff;
    };
    const Row rows[] = {
        {"the unit's SetAll", [&] { return SetUnitEnabled(m_master.uid, 0); }},
        {"the synchronisation to the unit of a unit out of service",
         [&]
         {
             WithStored<CQNB>(m_master.uid, unit_off);
             return CQNB::run_syncqnb_to_hardware(m_database, m_master.uid);
         }},
        {"the unit's push asked by a work record",
         [&]
         {
             WithStored<CQNB>(m_master.uid,
                              [](Transaction& tx, CQNB& unit)
                              {
                                  unit.m_status.m_enabled = 0;
                                  auto event = std::make_unique<CElementEvent>();
                                  event->m_element = &unit;
                                  event->m_lUID = unit.get_uid();
                                  event->m_eventClass = 3;
                                  event->m_eventCode = 2;
                                  event->m_text = unit.get_ip_address(tx);
                                  EXPECT_EQ(1,
                                            unit.handle_device_event(tx, kElementEventCode, event.release()));
                              });
             return S_OK;
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_HR(S_OK, m_ports.AddToBroadcast(m_token, own));
        ASSERT_EQ((std::vector<RoutedPort>{{kMasterCardSlot, 4}}), RoutedPorts());

        EXPECT_HR(S_OK, OutsideTransactions(row.what, row.switchOff));
        EXPECT_TRUE(RoutedPorts().empty());
        EXPECT_TRUE(ListOf(m_master.modem).empty());
        EXPECT_EQ(0, Broadcasting(own));
        EXPECT_EQ(1, StoredFlag(card, &CStatus::m_parentDisabled));
        EXPECT_EQ(1, StoredFlag(own, &CStatus::m_parentDisabled));
        EXPECT_EQ(1, StoredFlag(m_master.modem, &CStatus::m_parentDisabled));

        ASSERT_HR(S_OK, OutsideTransactions("SetAll switching the unit on again",
                                            [&] { return SetUnitEnabled(m_master.uid, 1); }));
        EXPECT_EQ(0, StoredFlag(own, &CStatus::m_parentDisabled));
        ASSERT_EQ(0, StoredFlag(m_master.modem, &CStatus::m_parentDisabled));
    }
}

// The slot check's fix of a swapped card: the card read finds it switched off, and the state it passes
// down to its ports stops the route of its broadcasting port between the frames, outside any update
// transaction; the entry and the flag go with the port's stores.
TEST_F(PortOnBroadcastRoadTest, TheSwappedCardsStatePassedDownStopsTheRouteOfItsBroadcastingPort)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(3));
    const LONG own = m_master.ports.at(1);
    const LONG card = CardOf(own);
    ASSERT_NE(0, card);
    ASSERT_HR(S_OK, m_ports.AddToBroadcast(m_token, own));
    ASSERT_EQ((std::vector<RoutedPort>{{kMasterCardSlot, 1}}), RoutedPorts());
    ASSERT_NO_FATAL_FAILURE(PutMasterCardState(0));

    // The unit detects a JBN1 in the slot that was assigned another card type.
    QNBSlotInfoStc swapped{};
    swapped.usDevId = kMasterCardSlot;
    swapped.usDevTypeDetected = kJbn1Type;
    swapped.usDevTypeAssigned = 6;
    EXPECT_HR(S_OK, OutsideTransactions(
                        "the swapped card's fix",
                        [&] { return CQNB::run_fix_swapped_jbn(m_database, m_master.uid, {swapped}); }));
    EXPECT_EQ(0, StoredFlag(card, &CStatus::m_enabled));
    EXPECT_EQ(1, StoredFlag(own, &CStatus::m_parentDisabled));
    EXPECT_TRUE(RoutedPorts().empty());
    EXPECT_TRUE(ListOf(m_master.modem).empty());
    EXPECT_EQ(0, Broadcasting(own));
}

// A card added to a unit with a modem takes the unit's state (here its limits off) with its push outside any
// update transaction, also when the modem takes a new state in the same frames: the modem's push, queued
// with its stores, runs once after them, so that its pending bits are pushed and cleared.
TEST_F(PortOnBroadcastRoadTest, ACardAddedToAUnitWithAModemTakesTheUnitsStateOutsideAnyUpdateTransaction)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad(4));
    WithStored<CQNB>(m_master.uid, [](Transaction&, CQNB& unit) { unit.m_status.m_limitsEnabled = 0; });
    struct Row
    {
        const char* what;
        bool modemParentStale; // the modem's stored parent state says "disabled"
    };
    for (const Row& row :
         {Row{"the unit's limits off", false}, Row{"the modem taking a new state too", true}})
    {
        SCOPED_TRACE(row.what);
        const LONG old = CardOf(m_master.ports.at(0));
        ASSERT_NE(0, old);
        ASSERT_HR(S_OK, static_cast<HRESULT>(m_units->DeleteJBN(m_token, m_master.uid, old, Ice::Current{})));
        if (row.modemParentStale)
            WithStored<CZDA>(m_master.modem,
                             [](Transaction&, CZDA& modem) { modem.m_status.m_parentDisabled = 1; });

        int card = 0;
        ASSERT_HR(S_OK, OutsideTransactions("AddJBN",
                                            [&]
                                            {
                                                return static_cast<HRESULT>(m_units->AddJBN(
                                                    m_token, m_master.uid, kMasterCardSlot,
                                                    "Return path west", card, Ice::Current{}));
                                            }));
        ASSERT_NE(0, card);
        EXPECT_EQ(1, StoredFlag(card, &CStatus::m_parentLimitsOff));
        EXPECT_EQ(0, StoredFlag(m_master.modem, &CStatus::m_parentDisabled));
        WithStored<CZDA>(m_master.modem,
                         [](Transaction&, CZDA& modem) { EXPECT_EQ(0, modem.m_pendingPush); });
        m_master.ports = CardPorts(m_master.uid);
        ASSERT_FALSE(m_master.ports.empty());
    }
}
} // namespace
} // namespace zp::server::test
