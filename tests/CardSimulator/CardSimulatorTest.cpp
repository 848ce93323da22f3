// Monitor cards on the real road. A headless Brackwater plays a control unit with a JBN1 card in slot 2 and a
// JBN3 card in slot 3 ("slot 2 detected 2", "slot 3 detected 8" before "boot") on a loopback address and a
// port mapper of its own; this process is the central server: its element manager, the control-unit
// manager's AddQNB (the take-up of the unit), the real card manager (which the unit asks for each detected
// card), the real port manager the cards add their ports through, and the real unit and card driver classes.
// The simulated unit is read back through driver objects of this process and the simulator's own slot list.
// For the card firmware, a pyftpdlib server on the unit's address plays the unit's FTP service; the
// simulator's card firmware folder is the FTP service's "/DOS1/Firmware/JBN". Each test has its own
// addresses, 127.98.N.1 (the server) and 127.98.N.2 (the unit).
#include "SimulatedUnitSite.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibUnits.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;

constexpr HRESULT kCardViaParent = static_cast<HRESULT>(0x44115);
constexpr USHORT kJbn1Slot = 2;
constexpr USHORT kJbn3Slot = 3;
constexpr const char* kCardFtpUser = "cardftp";
constexpr const char* kCardFtpPassword = "card-Fw-Secret7";

// One row of the simulator's slot list (the headless "slots" answer): slot, device type, model, device id.
struct SlotRow
{
    std::string device;
    std::string model;
    std::string deviceId;
};

// What the database holds of one card after the take-up.
struct StoredCard
{
    LONG uid = 0;
    HRESULT status = 0;
    std::string model;
    std::string revisions[kJBNFirmwareRevisions];
    USHORT ports = 0;
};

// One port of a card: its uid, number and the revision of its stored plan.
struct StoredPort
{
    LONG uid = 0;
    LONG number = -1;
    MONITORING_PLAN_REV_TAG revision{};
};

class CardSimulatorTest : public SimulatedUnitTest
{
protected:
    explicit CardSimulatorTest(std::string block = "127.98") : SimulatedUnitTest(std::move(block)) {}
    void SetUp() override
    {
        SimulatedUnitTest::SetUp();
        if (HasFatalFailure())
            return;
        // The cards' driver classes (and, through the element manager's cache, their factories).
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();
        zp::remote::CObjectFacets cards;
        ASSERT_HR(S_OK, make_jbn_manager(cards));
        m_cardManagement = std::dynamic_pointer_cast<B::IJBNManagement>(cards.facets["IJBNManagement"]);
        m_cardProperties = std::dynamic_pointer_cast<B::IJBNProperties>(cards.facets["IJBNProperties"]);
        m_cardFirmware = std::dynamic_pointer_cast<B::IFirmwareUpdate>(cards.facets["IFirmwareUpdate"]);
        ASSERT_NE(nullptr, m_cardManagement) << "the card manager serves no IJBNManagement";
        ASSERT_NE(nullptr, m_cardProperties) << "the card manager serves no IJBNProperties";
        ASSERT_NE(nullptr, m_cardFirmware) << "the card manager serves no IFirmwareUpdate";
        // A new card adds its ports through this process's port manager, as the server's start sets it.
        set_card_port_adder(
            [ports = CPortManager(make_port_manager_state())](LONG token, LONG index, LONG card) mutable
            { return ports.AddJBNPort(token, static_cast<ULONG>(index), card); });
        // The unit asks this process's card manager for every card it finds in its slots.
        set_child_managers(
            [cards = m_cardManagement]
            {
                ChildManagers managers;
                managers.add_jbn = [cards](LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid)
                {
                    int made = 0;
                    const int hr = cards->AddJBN(token, parent, slot, viaWizard, made, Ice::Current{});
                    uid = made;
                    return static_cast<HRESULT>(hr);
                };
                return managers;
            });
    }
    void TearDown() override
    {
        SimulatedUnitTest::TearDown();
        set_card_port_adder(nullptr);
    }

    // The simulator lists and installs card firmware from its folder JBN1: the FTP service's folder.
    fs::path UnitCardFolder() const { return UnitFtpFolder("JBN"); }

    // The simulator with the two cards booted, the slots' device ids configured on the unit, and the unit
    // taken up through AddQNB.
    void TakeUpUnit(int n)
    {
        ASSERT_NO_FATAL_FAILURE(StartUnit(n, {"slot 2 detected 2", "slot 3 detected 8"}, {{"JBN1", "JBN"}}));

        // The simulator reports device id 0 for a slot until the slot is configured; the unit's installer
        // sets each card slot's VME configuration (device id = slot number, nothing assigned yet).
        WithUnitConfig(
            [&](IQNBConfig& config)
            {
                for (const USHORT slot : {kJbn1Slot, kJbn3Slot})
                {
                    QNBSlotInfoStc info{};
                    ASSERT_HR(S_OK, config.GetSlotInfo(slot, &info));
                    info.usDefaultVMECfg = 1;
                    info.usDevTypeAssigned = 0;
                    ASSERT_HR(S_OK, config.PutSlotInfo(slot, info));
                    ASSERT_HR(S_OK, config.GetSlotInfo(slot, &info));
                    ASSERT_EQ(slot, info.usDevId);
                }
            });
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(TakeUp());
        // The take-up ends well without its cards (the card manager logs each card it could not add).
        for (const USHORT slot : {kJbn1Slot, kJbn3Slot})
            ASSERT_NE(0, Card(slot).uid) << "the take-up added no card in slot " << slot;
    }

    // A card configuration object of this process connected to the simulated card in `slot`.
    void WithCardConfig(USHORT slot, const std::function<void(IJBN1Cfg&)>& use)
    {
        zp::com::ComPtr<IJBN1Cfg> config;
        ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_JBN1Cfg, nullptr, CLSCTX_ALL, IJBN1Cfg::kIID,
                                         reinterpret_cast<void**>(&config)));
        const zp::com::CBstr server(m_serverAddress), unit(m_unitAddress);
        ASSERT_HR(S_OK, config->Connect(server.Get(), unit.Get(), slot));
        use(*config);
        (void)config->Disconnect();
    }

    // The simulator's slot list, by slot number.
    std::map<std::string, SlotRow> Slots()
    {
        const std::string answer = m_sim->Command("slots");
        EXPECT_EQ(0u, answer.rfind("ok ", 0)) << answer;
        std::map<std::string, SlotRow> rows;
        std::string rest = answer.size() > 3 ? answer.substr(3) : std::string();
        for (std::size_t start = 0; start <= rest.size();)
        {
            std::size_t end = rest.find(" | ", start);
            if (end == std::string::npos)
                end = rest.size();
            std::vector<std::string> columns;
            std::istringstream row(rest.substr(start, end - start));
            for (std::string column; std::getline(row, column, ';');)
                columns.push_back(column);
            if (columns.size() >= 4)
                rows[columns[0]] = SlotRow{columns[1], columns[2], columns[3]};
            start = end + 3;
        }
        return rows;
    }

    // The card of the unit in `slot`, as stored.
    StoredCard Card(USHORT slot)
    {
        StoredCard found;
        ReadElements(
            [&](Transaction&, CNetworkElement& e)
            {
                auto* card = dynamic_cast<CJBN*>(&e);
                if (!card || card->m_slotNumber != slot || !FiledUnder(e.get_uid(), m_unit))
                    return;
                found.uid = card->get_uid();
                found.status = card->m_statusWord;
                found.model = card->m_hardware.get_model_number();
                for (int i = 0; i < kJBNFirmwareRevisions; ++i)
                    found.revisions[i] = card->m_hardware.m_firmwareRevisions[i].str();
                found.ports = card->m_numberOfPorts;
            });
        return found;
    }
    // The ports below `card` in the element tree, in port-number order.
    std::vector<StoredPort> Ports(LONG card)
    {
        std::vector<StoredPort> ports;
        ReadElements(
            [&](Transaction&, CNetworkElement& e)
            {
                auto* port = dynamic_cast<CJBNPort*>(&e);
                if (!port || !FiledUnder(e.get_uid(), card))
                    return;
                ports.push_back(StoredPort{port->get_uid(), port->m_portNumber, port->m_plan.get_version()});
            });
        std::sort(ports.begin(), ports.end(),
                  [](const StoredPort& a, const StoredPort& b) { return a.number < b.number; });
        return ports;
    }
    // SetAll of a card as a client sends it: the label and notes, alarms and limits on, in or out of service.
    HRESULT SetCard(LONG card, const std::string& label, const std::string& notes, int enabled)
    {
        B::GENERALPROP general{0, label, "operator", "Headend 7", 0};
        B::GENERALPROP generalOut;
        B::JBNHARDWAREPROP hardware;
        B::NOTESPROP notesProp{notes};
        B::JBNSTATUSPROP status{};
        status.alarmEnable = 1;
        status.JBNEnable = enabled;
        status.limitEnable = 1;
        const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
        const auto hr = static_cast<HRESULT>(m_cardProperties->SetAll(
            m_token, card, general, hardware, notesProp, status, generalOut, Ice::Current{}));
        EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit call of the card's SetAll ran inside an update transaction";
        return hr;
    }

    // The unit taken up (TakeUpUnit) and its card in `slot` as stored.
    void TakeUpCard(int n, USHORT slot, StoredCard& card)
    {
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(n));
        card = Card(slot);
        ASSERT_NE(0, card.uid);
    }
    // The card's label as stored.
    std::string StoredLabel(LONG card)
    {
        std::string label;
        ReadElements(
            [&](Transaction& tx, CNetworkElement& e)
            {
                if (e.get_uid() == card)
                    label = e.get_label(tx);
            });
        return label;
    }
    // The simulated card's own label; `put`, when given, is written there first.
    std::string CardLabel(USHORT slot, const std::string& put = {})
    {
        std::string label;
        WithCardConfig(slot,
                       [&](IJBN1Cfg& config)
                       {
                           if (!put.empty())
                           {
                               const zp::com::CBstr text(put);
                               EXPECT_HR(S_OK, config.PutLabel(text.Get()));
                           }
                           zp::com::CBstr text;
                           EXPECT_HR(S_OK, config.GetLabel(&text));
                           label = text.ToString();
                       });
        return label;
    }

    std::shared_ptr<B::IJBNManagement> m_cardManagement;
    std::shared_ptr<B::IJBNProperties> m_cardProperties;
    std::shared_ptr<B::IFirmwareUpdate> m_cardFirmware;
};

TEST_F(CardSimulatorTest, TakeUpAddsBothCardsWithTheirPortsAndAssignsTheirSlots)
{
    // The cards, their ports and the ports' first plans are pushed with no update transaction open.
    const long callsBefore = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(1));
    EXPECT_EQ(callsBefore, zp::com::BlockingCallsInUpdateTransactions())
        << "unit calls made while an update transaction was open (see the debug log)";

    // The simulator's slot list: both card slots assigned the type the unit detected.
    const auto rows = Slots();
    struct Row
    {
        const char* slot;
        const char* model;
    };
    for (const Row& row : {Row{"2", "JBN1"}, Row{"3", "JBN3"}})
    {
        SCOPED_TRACE(row.slot);
        ASSERT_EQ(1u, rows.count(row.slot));
        EXPECT_EQ("JBN", rows.at(row.slot).device);
        EXPECT_EQ(row.model, rows.at(row.slot).model);
        EXPECT_EQ(row.slot, rows.at(row.slot).deviceId);
    }

    // Each card as read from the simulated card: a JBN3 with five revisions, a JBN1 with the main one only.
    const StoredCard jbn1 = Card(kJbn1Slot);
    const StoredCard jbn3 = Card(kJbn3Slot);
    ASSERT_NE(0, jbn1.uid);
    ASSERT_NE(0, jbn3.uid);
    EXPECT_HR(kCardViaParent, jbn1.status);
    EXPECT_HR(kCardViaParent, jbn3.status);
    EXPECT_EQ("JBN1", jbn1.model);
    EXPECT_EQ("JBN3", jbn3.model);
    EXPECT_EQ("2.1", jbn1.revisions[0]);
    for (int i = 1; i < kJBNFirmwareRevisions; ++i)
        EXPECT_EQ("", jbn1.revisions[i]) << i;
    const char* const jbn3Revisions[kJBNFirmwareRevisions] = {"2.1", "2.2", "2.3", "2.4", "2.5"};
    for (int i = 0; i < kJBNFirmwareRevisions; ++i)
        EXPECT_EQ(jbn3Revisions[i], jbn3.revisions[i]) << i;

    // Every port is on its simulated card: its uid there and its first plan (the 241-measurement template)
    // under the revision the database holds.
    for (const StoredCard* card : {&jbn1, &jbn3})
    {
        const USHORT slot = card == &jbn1 ? kJbn1Slot : kJbn3Slot;
        SCOPED_TRACE(slot);
        EXPECT_EQ(8, card->ports);
        const std::vector<StoredPort> ports = Ports(card->uid);
        ASSERT_EQ(8u, ports.size());
        WithCardConfig(slot,
                       [&](IJBN1Cfg& config)
                       {
                           ULONG cardUid = 0;
                           EXPECT_HR(S_OK, config.GetUID(&cardUid));
                           EXPECT_EQ(static_cast<ULONG>(card->uid), cardUid);
                           for (const StoredPort& port : ports)
                           {
                               ULONG uid = 0;
                               EXPECT_HR(S_OK, config.GetPortUID(static_cast<USHORT>(port.number), &uid));
                               EXPECT_EQ(static_cast<ULONG>(port.uid), uid) << port.number;
                           }
                       });
        for (std::size_t i = 0; i < ports.size(); ++i)
        {
            const StoredPort& port = ports[i];
            SCOPED_TRACE(port.number);
            EXPECT_EQ(static_cast<LONG>(i), port.number);
            zp::com::ComPtr<IJBN1MonCfg> plan;
            ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_JBN1MonCfg, nullptr, CLSCTX_ALL,
                                             IJBN1MonCfg::kIID, reinterpret_cast<void**>(&plan)));
            const zp::com::CBstr server(m_serverAddress), unit(m_unitAddress);
            ASSERT_HR(S_OK, plan->Connect(server.Get(), unit.Get(), slot, static_cast<USHORT>(port.number)));
            JBN1MonPlanRevStc revision{};
            std::vector<JBN1MonMeasStc> measurements(kPortPlanSlots);
            USHORT count = 0;
            ASSERT_HR(S_OK, plan->GetMeasConfig(&revision, &count, measurements.data()));
            (void)plan->Disconnect();
            EXPECT_EQ(241, count);
            EXPECT_EQ(static_cast<USHORT>(port.revision.majorRevNumber), revision.uMajorRevNo);
            EXPECT_EQ(static_cast<USHORT>(port.revision.minorRevNumber), revision.uMinorRevNo);
            if (count == 241)
            {
                EXPECT_NEAR(5.0, measurements[0].dwFreq, 1e-9);
                EXPECT_NEAR(65.0, measurements[240].dwFreq, 1e-9);
            }
        }
    }
}

TEST_F(CardSimulatorTest, SetAllOfACardLabelReachesTheSimulatedCard)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(2));
    const StoredCard card = Card(kJbn3Slot);
    ASSERT_NE(0, card.uid);
    WithCardConfig(kJbn3Slot,
                   [](IJBN1Cfg& config)
                   {
                       zp::com::CBstr label;
                       EXPECT_HR(S_OK, config.GetLabel(&label));
                       EXPECT_EQ("JBN 3", label.ToString()) << "the simulator's own label before";
                   });

    ASSERT_HR(S_OK, SetCard(card.uid, "Return path north", "fed by node 12", 1));

    WithCardConfig(kJbn3Slot,
                   [](IJBN1Cfg& config)
                   {
                       zp::com::CBstr label, notes;
                       SHORT state = -1;
                       EXPECT_HR(S_OK, config.GetLabel(&label));
                       EXPECT_HR(S_OK, config.GetNotes(&notes));
                       EXPECT_HR(S_OK, config.GetState(&state));
                       EXPECT_EQ("Return path north", label.ToString());
                       EXPECT_EQ("fed by node 12", notes.ToString());
                       EXPECT_EQ(1, state);
                   });
}

// The whole unit's synchronisations on the addresses 127.139.N.x.
class UnitCardSyncTest : public CardSimulatorTest
{
protected:
    UnitCardSyncTest() : CardSimulatorTest("127.139") {}
};

// The synchronisation to the unit (the system controller's SyncToQNB) has each card re-apply its stored
// configuration, its calls made with no update transaction open.
TEST_F(UnitCardSyncTest, SyncToTheUnitReappliesEachCardOutsideAnyUpdateTransaction)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(1));
    std::map<USHORT, std::string> stored;
    ReadElements(
        [&](Transaction& tx, CNetworkElement& e)
        {
            if (auto* card = dynamic_cast<CJBN*>(&e); card && FiledUnder(e.get_uid(), m_unit))
                stored[static_cast<USHORT>(card->m_slotNumber)] = e.get_label(tx);
        });
    ASSERT_EQ(2u, stored.size());
    const std::string changed = "changed on site";
    for (const auto& [slot, label] : stored)
    {
        ASSERT_NE(changed, label);
        WithCardConfig(slot,
                       [&](IJBN1Cfg& config)
                       {
                           const zp::com::CBstr text(changed);
                           EXPECT_HR(S_OK, config.PutLabel(text.Get()));
                       });
    }

    const long before = zp::com::BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, sync_to_qnb(m_unit));
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call of the synchronisation ran inside an update transaction";

    for (const auto& [slot, label] : stored)
        WithCardConfig(slot,
                       [&](IJBN1Cfg& config)
                       {
                           zp::com::CBstr text;
                           EXPECT_HR(S_OK, config.GetLabel(&text));
                           EXPECT_EQ(label, text.ToString()) << "slot " << slot;
                       });
}

// A card added to a unit whose limits are off takes the unit's state: the card's push (its label among
// it) reaches the simulated card with no update transaction open.
TEST_F(UnitCardSyncTest, ACardAddedToAUnitWithItsLimitsOffTakesTheUnitsStateOutsideAnyUpdateTransaction)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(2));
    const StoredCard old = Card(kJbn1Slot);
    ASSERT_NE(0, old.uid);
    ASSERT_HR(S_OK, static_cast<HRESULT>(m_units->DeleteJBN(m_token, m_unit, old.uid, Ice::Current{})));
    WithUnit(m_unit, [](Transaction&, CQNB& unit) { unit.m_status.m_limitsEnabled = 0; });

    const long before = zp::com::BlockingCallsInUpdateTransactions();
    int card = 0;
    ASSERT_HR(S_OK, static_cast<HRESULT>(m_units->AddJBN(m_token, m_unit, kJbn1Slot, "Return path south",
                                                         card, Ice::Current{})));
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call of the card's addition ran inside an update transaction";

    ReadElements(
        [&](Transaction&, CNetworkElement& e)
        {
            if (e.get_uid() == card)
            {
                EXPECT_EQ(1, e.m_status.m_parentLimitsOff);
            }
        });
    WithCardConfig(kJbn1Slot,
                   [](IJBN1Cfg& config)
                   {
                       zp::com::CBstr label;
                       EXPECT_HR(S_OK, config.GetLabel(&label));
                       EXPECT_EQ("Return path south", label.ToString());
                   });
}

// The restore of a unit on the addresses 127.145.N.x.
class UnitRestoreTest : public CardSimulatorTest
{
protected:
    UnitRestoreTest() : CardSimulatorTest("127.145") {}
};

// The restore has each card reset its ports' plans and re-apply its stored configuration (the card's push
// and read-back, each port's push, plan and uid), every card and port call made with no update transaction
// open; what the cards hold afterwards is what the database has.
TEST_F(UnitRestoreTest, TheRestoreReappliesEachCardAndItsPortsOutsideAnyUpdateTransaction)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(1));
    std::map<USHORT, LONG> cards;
    std::map<USHORT, std::string> stored;
    ReadElements(
        [&](Transaction& tx, CNetworkElement& e)
        {
            if (auto* card = dynamic_cast<CJBN*>(&e); card && FiledUnder(e.get_uid(), m_unit))
            {
                cards[static_cast<USHORT>(card->m_slotNumber)] = e.get_uid();
                stored[static_cast<USHORT>(card->m_slotNumber)] = e.get_label(tx);
            }
        });
    ASSERT_EQ(2u, cards.size());
    // The replaced unit's cards know nothing of the database.
    const std::string changed = "changed on site";
    for (const auto& [slot, card] : cards)
        WithCardConfig(slot,
                       [&](IJBN1Cfg& config)
                       {
                           const zp::com::CBstr text(changed);
                           EXPECT_HR(S_OK, config.PutLabel(text.Get()));
                           EXPECT_HR(S_OK, config.PutUID(0));
                       });

    const long before = zp::com::BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, CQNB::run_restore(m_database, m_unit));
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a card or port call of the restore ran inside an update transaction";

    for (const auto& [slot, card] : cards)
    {
        const std::vector<StoredPort> ports = Ports(card);
        EXPECT_FALSE(ports.empty());
        const std::string label = stored[slot];
        const LONG cardUid = card;
        const USHORT cardSlot = slot;
        WithCardConfig(slot,
                       [&](IJBN1Cfg& config)
                       {
                           zp::com::CBstr text;
                           ULONG uid = 0;
                           EXPECT_HR(S_OK, config.GetLabel(&text));
                           EXPECT_HR(S_OK, config.GetUID(&uid));
                           EXPECT_EQ(label, text.ToString()) << "slot " << cardSlot;
                           EXPECT_EQ(static_cast<ULONG>(cardUid), uid) << "slot " << cardSlot;
                           for (const StoredPort& port : ports)
                           {
                               ULONG portUid = 0;
                               EXPECT_HR(S_OK, config.GetPortUID(static_cast<USHORT>(port.number), &portUid));
                               EXPECT_EQ(static_cast<ULONG>(port.uid), portUid) << "port " << port.number;
                           }
                       });
    }
}

// The slot notice of a unit whose wide card was replaced by a narrow one: the slot takes the detected type
// and the card of the slot is read again (its ports' plans verified after it), with no update transaction
// open while the unit or the card answers.
TEST_F(UnitRestoreTest, TheSlotNoticeRereadsASwappedCardOutsideAnyUpdateTransaction)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(2));
    const StoredCard wide = Card(kJbn3Slot);
    ASSERT_NE(0, wide.uid);
    ASSERT_EQ("ok", m_sim->Command("slot 3 detected 6"));

    const long before = zp::com::BlockingCallsInUpdateTransactions();
    CQNB::run_slot_notice(m_database, m_unit, m_unitAddress);
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit or card call of the slot notice ran inside an update transaction";

    WithUnitConfig(
        [](IQNBConfig& config)
        {
            QNBSlotInfoStc info{};
            ASSERT_HR(S_OK, config.GetSlotInfo(kJbn3Slot, &info));
            EXPECT_EQ(6, info.usDevTypeAssigned);
        });
    EXPECT_EQ(wide.uid, Card(kJbn3Slot).uid) << "the card element stays";
}

TEST_F(CardSimulatorTest, DeletingACardFreesItsSlotOnTheSimulator)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(3));
    const StoredCard card = Card(kJbn1Slot);
    ASSERT_NE(0, card.uid);
    const std::vector<StoredPort> ports = Ports(card.uid);
    ASSERT_EQ(8u, ports.size());

    // The slot is freed once the removal has committed.
    const long callsBefore = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_HR(S_OK, static_cast<HRESULT>(m_units->DeleteJBN(m_token, m_unit, card.uid, Ice::Current{})));
    EXPECT_EQ(callsBefore, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call of the card's removal ran inside an update transaction";

    // The slot keeps the card the unit detects, assigned to nothing; the other card keeps its slot.
    const auto rows = Slots();
    ASSERT_EQ(1u, rows.count("2"));
    ASSERT_EQ(1u, rows.count("3"));
    EXPECT_EQ("JBN Detected", rows.at("2").device);
    EXPECT_EQ("----", rows.at("2").model);
    EXPECT_EQ("JBN", rows.at("3").device);
    WithUnitConfig(
        [](IQNBConfig& config)
        {
            QNBSlotInfoStc info{};
            ASSERT_HR(S_OK, config.GetSlotInfo(kJbn1Slot, &info));
            EXPECT_EQ(0, info.usDevTypeAssigned);
            EXPECT_EQ(2, info.usDevTypeDetected);
        });
    // The card and its ports are gone from the database.
    EXPECT_FALSE(Exists(card.uid));
    for (const StoredPort& port : ports)
        EXPECT_FALSE(Exists(port.uid)) << port.number;
    EXPECT_NE(0, Card(kJbn3Slot).uid);
}

TEST_F(CardSimulatorTest, FirmwareGoesToTheUnitsCardFolderUnderItsOwnNameAndIsInstalled)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(4));
    // The unit's FTP service on its address: its port and account in the site's settings and secrets.
    ASSERT_NO_FATAL_FAILURE(StartUnitFtp(kCardFtpUser, kCardFtpPassword));

    const std::string image = "card image 3.1\n" + std::string(70000, '\x5a');
    std::ofstream(FirmwareDir() / "JBN3_3_10.ext", std::ios::binary) << image;
    const StoredCard card = Card(kJbn3Slot);
    ASSERT_NE(0, card.uid);
    // The card goes out of service first.
    ASSERT_HR(S_OK, SetCard(card.uid, "JBN 3", "JBN Notes", 0));

    const long callsBefore = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_HR(S_OK, static_cast<HRESULT>(
                        m_cardFirmware->SetFirmwareVersion(m_token, card.uid, 3.1, 1, Ice::Current{})));
    EXPECT_EQ(callsBefore, zp::com::BlockingCallsInUpdateTransactions())
        << "a card call of the installation ran inside an update transaction";

    const fs::path arrived = UnitCardFolder() / "JBN3_3_10.ext";
    ASSERT_TRUE(fs::exists(arrived)) << arrived;
    std::ifstream in(arrived, std::ios::binary);
    EXPECT_EQ(image, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The card listed the file and installed it: the simulated card now runs its new firmware.
    WithCardConfig(kJbn3Slot,
                   [](IJBN1Cfg& config)
                   {
                       zp::com::CBstr revision;
                       EXPECT_HR(S_OK, config.GetFirmware3000Rev(0, &revision));
                       EXPECT_EQ("1.2", revision.ToString());
                   });
}

TEST_F(CardSimulatorTest, LiveHardwareReadsAskTheCardWithNoUpdateTransactionOpenAndStoreWhatItGave)
{
    StoredCard card;
    ASSERT_NO_FATAL_FAILURE(TakeUpCard(5, kJbn3Slot, card));
    struct Case
    {
        const char* name;
        std::function<HRESULT(std::vector<std::string>&)> read; // the record's revisions, in order
        std::vector<std::string> revisions;
    };
    const Case cases[] = {
        {"GetLiveHWProperties",
         [&](std::vector<std::string>& revisions)
         {
             B::JBNHARDWAREPROP hardware;
             const auto hr = static_cast<HRESULT>(
                 m_cardProperties->GetLiveHWProperties(m_token, card.uid, hardware, Ice::Current{}));
             revisions = {hardware.modelNumber, hardware.firmwareRev};
             return hr;
         },
         {"JBN3", "2.1"}},
        {"GetLiveHWPropertiesEx",
         [&](std::vector<std::string>& revisions)
         {
             B::JBNHARDWAREEXTPROP hardware;
             const auto hr = static_cast<HRESULT>(
                 m_cardProperties->GetLiveHWPropertiesEx(m_token, card.uid, hardware, Ice::Current{}));
             revisions = {hardware.firmwareDSPRev, hardware.firmwareDEMODRev, hardware.firmwareFPGARev,
                          hardware.firmwareAuxRev};
             return hr;
         },
         {"2.2", "2.3", "2.4", "2.5"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A label given at the card: the read stores it with the rest of what the card gave.
        const std::string label = std::string("at the card for ") + c.name;
        ASSERT_EQ(label, CardLabel(kJbn3Slot, label));
        const long callsBefore = zp::com::BlockingCallsInUpdateTransactions();
        std::vector<std::string> revisions;
        EXPECT_HR(S_OK, c.read(revisions));
        EXPECT_EQ(callsBefore, zp::com::BlockingCallsInUpdateTransactions())
            << "a card call of the live read ran inside an update transaction";
        EXPECT_EQ(c.revisions, revisions);
        EXPECT_EQ(label, StoredLabel(card.uid));
    }
}

TEST_F(CardSimulatorTest, ConfigurationEventsOfACardPushOrReadItBackWithNoUpdateTransactionOpen)
{
    StoredCard card;
    ASSERT_NO_FATAL_FAILURE(TakeUpCard(6, kJbn1Slot, card));
    struct Case
    {
        const char* name;
        ULONG eventId;
        const char* label; // the card's and the stored label after the event
    };
    // A configuration error has the stored settings pushed again; a changed configuration is read back.
    for (const Case& c : {Case{"configuration error", kEventCardConfigError, "Stored north"},
                          Case{"configuration changed", kEventCardConfigModified, "Changed at the card"}})
    {
        SCOPED_TRACE(c.name);
        ASSERT_HR(S_OK, SetCard(card.uid, "Stored north", "stored notes", 1));
        ASSERT_EQ("Changed at the card", CardLabel(kJbn1Slot, "Changed at the card"));
        QNBEventStc event{};
        event.ulEventID = c.eventId;
        event.ulSrcUID = static_cast<ULONG>(card.uid);
        event.nPriority = 1;
        const long callsBefore = zp::com::BlockingCallsInUpdateTransactions();
        EXPECT_HR(S_OK, process_event(event));
        EXPECT_EQ(callsBefore, zp::com::BlockingCallsInUpdateTransactions())
            << "a card call of the event ran inside an update transaction";
        EXPECT_EQ(c.label, CardLabel(kJbn1Slot));
        EXPECT_EQ(c.label, StoredLabel(card.uid));
    }
}
} // namespace
} // namespace zp::server::test
