// The control-unit manager across processes, in the test build of the central server: adding the simulator
// as a unit (with the take-up's status words) and the failures of AddQNB, removing units, the version test,
// the port hardware values of a whole unit, the slot table, the control units' alarm setups, a unit that
// falls silent, a modem search that finds none, the virtual modem's model test, the modem record of the
// configuration report, and the rights of every method.
#include "QNBManagerSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "ChildProcess.h"
#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibController.h"
#include "BRENMARSHLibUnits.h"
#include "PIMBROOKLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <future>
#include <sstream>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;

constexpr HRESULT kNoModem = static_cast<HRESULT>(0x80044003u);
constexpr HRESULT kNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kLoggedOff = static_cast<HRESULT>(0x80044009u);
constexpr HRESULT kWaitingOnParent = static_cast<HRESULT>(0x80044010u);
constexpr HRESULT kCommFailure = static_cast<HRESULT>(0x80044016u);
constexpr HRESULT kNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kStaleVersion = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kBadArgument = static_cast<HRESULT>(0x80044028u);
constexpr HRESULT kDuplicate = static_cast<HRESULT>(0x80044101u);
constexpr HRESULT kNotRemoved = static_cast<HRESULT>(0x80044104u);
constexpr HRESULT kNotAUnit = static_cast<HRESULT>(0x80044105u);
constexpr HRESULT kReadingProperties = static_cast<HRESULT>(0x44112);
constexpr HRESULT kReadingSlots = static_cast<HRESULT>(0x44113);
constexpr HRESULT kViaParent = static_cast<HRESULT>(0x44115);
constexpr int kUnknownToken = 123456;
constexpr int kHidden = 36;
constexpr int kNewDevice = 0x1000;

// The simulator's (or the test unit's) address: one per test, so that tests run side by side.
std::string Simulator()
{
    static const std::pair<const char*, const char*> kTests[] = {
        {"AddQNBTakesUpTheSimulatorWithItsModemAndCards", "127.0.74.10"},
        {"AddQNBRefusesADuplicateAndLeavesNothingOfAFailedTakeUp", "127.0.74.11"},
        {"AddQNBWhoseHierarchyEntryFails", "127.0.74.12"},
        {"GetSlotTableNamesTheCardsAtTheirDeviceIds", "127.0.74.13"},
        {"VerifyAndSetAllAndSetAll", "127.0.74.14"},
        {"AddQNBWithoutTheCardManager", "127.0.74.15"},
        {"GetLiveHWPropertiesOfASilentUnit", "127.0.93.10"},
        {"AddQNBPassesTheTakeUpStatusWords", "127.0.93.11"},
        {"AddZDAStopsAtTheFirstNoModemAnswer", "127.0.93.12"},
        {"RemoveQNBClosesTheEventChannelOfAConnectedUnitAfterItsTransaction", "127.139.0.20"}};
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const auto& [test, address] : kTests)
        if (name == test)
            return address;
    return "127.0.74.30";
}
constexpr const char* kNobody = "127.0.74.99"; // nothing answers there

B::QNBCOMMPROP Network(const std::string& address)
{
    return B::QNBCOMMPROP{3, address, "", ""};
}

// A unit as its take-up leaves it: reached through its parent, the parent connected.
void TakenUp(CQNB& unit)
{
    unit.m_statusWord = kViaParent;
    unit.m_parentConnected = 1;
}

class QNBManagerTest : public QNBManagerSiteTest
{
protected:
    // The properties with a time that outlasts the server's wait on a silent unit.
    std::shared_ptr<B::IQNBPropertiesPrx> Patient() { return Properties()->ice_invocationTimeout(180000); }
    // The unit's keeper has connected it: its connection status is S_OK (no device call).
    bool KeeperConnected(int uid)
    {
        return zp::testing::Eventually(
            [&]
            {
                int version = 0;
                return Properties()->GetVersionNumber(m_token, uid, version) == S_OK;
            },
            60s);
    }
    // One case runs with the card manager left out of the test build.
    std::vector<std::string> ExtraSettings() const override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test && std::string(test->name()) == "AddQNBWithoutTheCardManager")
            return {"Zephrin.ElementStandIns.LeaveOut=JBNManager"};
        return {};
    }
    // The simulator with a modem on I/O port 2 and cards of type 2 in slots 3 and 5.
    void StartDefaultSimulator()
    {
        StartSimulator(Simulator(), {"modem detected 1", "slot 3 detected 2", "slot 5 detected 2"});
    }
    // The UID, the server's address and the time the simulator holds, read with a configuration object of
    // this process.
    // The slot assigned to a card of type 2 with its own number as device id, as the card's addition does.
    void AssignSlot(USHORT slot)
    {
        WithSimulator(
            [&](IQNBConfig& config)
            {
                QNBSlotInfoStc info{};
                ASSERT_HR(S_OK, config.GetSlotInfo(slot, &info));
                info.usDevId = slot;
                info.usDevTypeAssigned = 2;
                ASSERT_HR(S_OK, config.PutSlotInfo(slot, info));
            });
    }
    void ReadSimulator(ULONG& uid, std::string& serverAddress, LONG& time)
    {
        WithSimulator(
            [&](IQNBConfig& config)
            {
                EXPECT_HR(S_OK, config.GetUID(&uid));
                BSTR text = nullptr;
                EXPECT_HR(S_OK, config.GetSCNetworkIPAddr(&text));
                serverAddress = std::string(zp::com::BstrView(text));
                SysFreeString(text);
                EXPECT_HR(S_OK, config.GetTime(&time));
            });
    }
    void WithSimulator(const std::function<void(IQNBConfig&)>& use) { WithUnitAt(Simulator(), use); }
    int CountUnits()
    {
        int count = 0;
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), true, db));
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_count",
                                            [&](Transaction& tx)
                                            {
                                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))
                                                    ->ForEach(
                                                        [&](std::int32_t, const auto& ref)
                                                        {
                                                            if (auto* e = tx.Get(ref);
                                                                e && e->get_type() == 1)
                                                                ++count;
                                                            return true;
                                                        });
                                            }));
        close_database(db);
        return count;
    }
    std::vector<int> Children(int uid)
    {
        std::vector<int> found;
        auto tree = MakeAs<Zephrin::Pimbrook::IHierarchyPrx>(CLSID_Pimbrookel, "IHierarchy");
        int child = 0;
        for (int hr = tree->GetFirstChild(m_token, uid, child); hr >= 0;
             hr = tree->GetNext(m_token, child, child))
            found.push_back(child);
        return found;
    }
};

// The simulator added as a unit: a root "QNB" in the hierarchy, the server's address, the time and the UID
// given to it, its modem asked for at I/O port 2 without the wizard, one card per detected card at the
// slot's device id (0 for a slot the simulator was given no card for), the success text in the event log, and
// the unit reached through its parent.
TEST_F(QNBManagerTest, AddQNBTakesUpTheSimulatorWithItsModemAndCards)
{
    ASSERT_NO_FATAL_FAILURE(StartDefaultSimulator());
    int uid = 0;
    ASSERT_HR(S_OK, Management()->AddQNB(m_token, Network(Simulator()), uid));
    ASSERT_NE(0, uid);

    const auto adds = CallsTo(CLSID_Pimbrookel, "Add");
    ASSERT_FALSE(adds.empty());
    EXPECT_NE(std::string::npos, adds.front().find("uid=" + std::to_string(uid) + " parent=0 type=1"))
        << adds.front();
    EXPECT_NE(std::string::npos, adds.front().find("name=QNB")) << adds.front();

    ULONG simulatorUid = 0;
    std::string serverAddress;
    LONG time = 0;
    ASSERT_NO_FATAL_FAILURE(ReadSimulator(simulatorUid, serverAddress, time));
    EXPECT_EQ(static_cast<ULONG>(uid), simulatorUid);
    EXPECT_EQ(kManagerServerAddress, serverAddress);
    EXPECT_LE(std::abs(static_cast<long>(std::time(nullptr)) - static_cast<long>(time)), 120L);

    const auto modems = CallsOf("IZDAManagement.AddZDA");
    ASSERT_EQ(1u, modems.size());
    EXPECT_NE(std::string::npos, modems[0].find(" " + std::to_string(uid) + " 2 0")) << modems[0];
    const auto cards = CallsOf("IJBNManagement.AddJBN");
    ASSERT_EQ(2u, cards.size());
    // The simulator's device id of a slot it has not been given a card for is 0.
    for (const auto& card : cards)
        EXPECT_NE(std::string::npos, card.find(" " + std::to_string(uid) + " 0 0")) << card;

    EXPECT_TRUE(Logged("LogEvent", "source=0 text=The QNB and all children were added successfully. type=" +
                                       std::to_string(kNewDevice)));
    EXPECT_HR(S_OK, Management()->IsInitialized(uid));
    int status = 0;
    Read(uid, [&](Transaction&, CNetworkElement& e) { status = e.get_status_word(); });
    EXPECT_HR(kViaParent, status);
}

// The duplicate test compares the address texts: the same text is refused with nothing created, the
// address with a leading zero is no duplicate. A unit whose three take-ups fail leaves no element, its
// message reaches the event log, and the next unit gets a UID of its own.
TEST_F(QNBManagerTest, AddQNBRefusesADuplicateAndLeavesNothingOfAFailedTakeUp)
{
    const int existing = FileUnit("127.0.74.20");
    int uid = -1;
    EXPECT_HR(kDuplicate, Management()->AddQNB(m_token, Network("127.0.74.20"), uid));
    EXPECT_EQ(0, uid);
    EXPECT_EQ(1, CountUnits());

    const HRESULT failed = Management()->AddQNB(m_token, Network("127.0.74.020"), uid);
    EXPECT_NE(kDuplicate, failed);
    EXPECT_TRUE(FAILED(failed)) << HResultText(failed);
    EXPECT_EQ(0, uid);
    EXPECT_EQ(1, CountUnits()) << "no element of the failed take-ups";
    EXPECT_EQ(std::vector<int>{existing}, Children(0)) << "no hierarchy entry left";
    EXPECT_TRUE(Logged("LogEvent", "text=QNB Device Add Failed."));

    ASSERT_NO_FATAL_FAILURE(StartDefaultSimulator());
    ASSERT_HR(S_OK, Management()->AddQNB(m_token, Network(Simulator()), uid));
    EXPECT_GT(uid, existing + 1) << "the failed take-ups' UIDs stay used";
}

// A hierarchy model that refuses the unit three times: the message with the result, the result, and no
// entry left in the hierarchy or the collection.
TEST_F(QNBManagerTest, AddQNBWhoseHierarchyEntryFails)
{
    ASSERT_NO_FATAL_FAILURE(StartDefaultSimulator());
    m_hierarchy->FailNext("Add", 3, E_FAIL);
    int uid = -1;
    EXPECT_HR(E_FAIL, Management()->AddQNB(m_token, Network(Simulator()), uid));
    EXPECT_EQ(0, uid);
    EXPECT_TRUE(
        Logged("LogEvent", "text=QNB Device Add Failed.  The QNB could not be added to the hierarchy - "
                           "0x80004005. type=" +
                               std::to_string(kNewDevice)));
    EXPECT_EQ(0, CountUnits());
    EXPECT_TRUE(Children(0).empty());
}

// A token without the right: the refusal's internal event, 0x80044005 and no UID; nothing is created.
TEST_F(QNBManagerTest, AddQNBWithoutTheRight)
{
    const int viewer = UserWith("vera", 1);
    ASSERT_NE(0, viewer);
    int uid = -1;
    EXPECT_HR(kNoPermission, Management()->AddQNB(viewer, Network(kNobody), uid));
    EXPECT_EQ(0, uid);
    EXPECT_TRUE(Logged("LogInternalEvent", "text=Security check failed"));
    EXPECT_TRUE(Logged("LogInternalEvent", "text=Adding QNB"));
    EXPECT_EQ(0, CountUnits());
}

// A unit removed with its children: gone from the database and the hierarchy, and no longer hidden from
// the group that hid it.
TEST_F(QNBManagerTest, RemoveQNBRemovesTheUnitAndReportsIt)
{
    const int unit = FileUnit(kNobody);
    std::vector<int> ports;
    const int card = FileCard(unit, 3, "JBN1", &ports);
    ASSERT_NE(0, UserWith("hugo", 1, {unit}));
    ASSERT_EQ(kHidden, HiddenCode("hugo", unit));

    EXPECT_HR(S_OK, Management()->RemoveQNB(m_token, unit));
    EXPECT_FALSE(Exists(unit));
    EXPECT_FALSE(Exists(card));
    EXPECT_FALSE(Exists(ports.front()));
    EXPECT_TRUE(Children(0).empty());
    EXPECT_TRUE(zp::testing::Eventually([&] { return HiddenCode("hugo", unit) == 0; }, 10s));
}

// A connected unit removed: its event channel is closed once the removal's transaction has ended, with no
// unit call made while it was open.
TEST_F(QNBManagerTest, RemoveQNBClosesTheEventChannelOfAConnectedUnitAfterItsTransaction)
{
    const int unit = FileUnit(Simulator(), TakenUp);
    ASSERT_NO_FATAL_FAILURE(StartTestUnit(Simulator()));
    ASSERT_TRUE(KeeperConnected(unit)) << "the unit connected by its keeper";
    ASSERT_TRUE(
        zp::testing::Eventually([&] { return m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect) > 0; }, 10s))
        << "the keeper opened no event channel";
    const std::size_t closed = m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect);

    const auto before = Probe()->BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, Management()->RemoveQNB(m_token, unit));
    EXPECT_EQ(before, Probe()->BlockingCallsInUpdateTransactions())
        << "the removal called the unit while its transaction was open";
    EXPECT_FALSE(Exists(unit));
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect) > closed; }, 10s))
        << "the unit's event channel was not closed";
}

// The cases where no unit goes: each answer, and the unit still hidden (no removal report).
TEST_F(QNBManagerTest, RemoveQNBReportsOnlyAUnitThatWasRemoved)
{
    // A UID that only the hierarchy model still shows, with a card and its ports.
    const int ghost = 900;
    ASSERT_HR(S_OK, m_hierarchy->HierarchyAdd(ghost, 0));
    std::vector<int> ports;
    const int card = FileCard(ghost, 4, "JBN1", &ports);
    // A unit that waits for its parent.
    const int waiting = FileUnit(kNobody,
                                 [](CQNB& unit)
                                 {
                                     unit.m_statusWord = kViaParent;
                                     unit.m_parentConnected = 0;
                                     unit.m_keeperStarted = 0;
                                 });
    const int otherCard = FileCard(waiting, 2);
    ASSERT_NE(0, UserWith("hilda", 1, {ghost, waiting, otherCard}));

    EXPECT_HR(S_OK, Management()->RemoveQNB(m_token, ghost));
    EXPECT_FALSE(Exists(card));
    EXPECT_FALSE(Exists(ports.back()));
    EXPECT_EQ(std::vector<int>{waiting}, Children(0));
    const auto deleted = CallsTo(CLSID_Pimbrookel, "Delete");
    EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(),
                            [&](const std::string& a)
                            { return a.find("uid=" + std::to_string(ghost)) != a.npos; }));

    EXPECT_HR(kNotRemoved, Management()->RemoveQNB(m_token, waiting));
    EXPECT_TRUE(Exists(waiting));
    EXPECT_HR(kNotAUnit, Management()->RemoveQNB(m_token, otherCard));
    EXPECT_TRUE(Exists(otherCard));

    for (const int uid : {ghost, waiting, otherCard})
        EXPECT_EQ(kHidden, HiddenCode("hilda", uid)) << uid;
}

// The version test: a stale version answers the last user, also for a unit that is not connected; SetAll
// against a unit that cannot be reached answers its failure and stores nothing. VerifyAndSetAll asks for
// permission 1, SetAll for 2.
TEST_F(QNBManagerTest, VerifyAndSetAllAndSetAll)
{
    // Not connected (its stored status word), and a connected one that then does not answer.
    const int unit = FileUnit(kNobody, [](CQNB& u) { u.m_general.m_lastUser = "erin"; });
    const int silent = FileUnit(Simulator(), [](CQNB& u) { TakenUp(u); });
    ASSERT_NO_FATAL_FAILURE(StartSimulator(Simulator()));
    B::QNBADVANCEDPROP advanced{60, 1};
    B::GENERALPROP general{0, "changed", "me", "there", 0}, out;
    B::NOTESPROP notes{"after"};
    B::QNBSTATUSPROP status{};
    std::string lastUser = "untouched";
    int version = 0;
    Read(unit, [&](Transaction&, CNetworkElement& e) { version = e.get_version_number(); });

    EXPECT_HR(kStaleVersion,
              Properties()->VerifyAndSetAll(m_token, unit, version + 1, advanced, Network(kNobody), general,
                                            notes, status, out, lastUser));
    EXPECT_EQ("erin", lastUser);

    ASSERT_TRUE(Connected(silent));
    std::string before;
    Read(silent, [&](Transaction&, CNetworkElement& e) { before = dynamic_cast<CQNB&>(e).m_notes.str(); });
    // It answers nothing from now on: every thread of it has stopped.
    ASSERT_TRUE(zp::testing::StopProcess(m_sim->Pid())) << "the simulator did not stop";
    const HRESULT unreachable =
        Patient()->SetAll(m_token, silent, advanced, Network(Simulator()), general, notes, status, out);
    ::kill(m_sim->Pid(), SIGCONT);
    EXPECT_TRUE(FAILED(unreachable)) << HResultText(unreachable);
    std::string stored;
    Read(silent, [&](Transaction&, CNetworkElement& e) { stored = dynamic_cast<CQNB&>(e).m_notes.str(); });
    EXPECT_EQ(before, stored);
    EXPECT_NE("after", stored);

    const int modifier = UserWith("mona", 1);
    ASSERT_NE(0, modifier);
    EXPECT_HR(kStaleVersion,
              Properties()->VerifyAndSetAll(modifier, unit, version + 1, advanced, Network(kNobody), general,
                                            notes, status, out, lastUser));
    EXPECT_HR(kNoPermission,
              Properties()->SetAll(modifier, unit, advanced, Network(kNobody), general, notes, status, out));
}

class SiteRightsLabelTest : public QNBManagerTest
{
};

// The labels that clients give a unit, a card or a port: more than the device's 40 bytes, or a CR, LF or
// NUL, are refused with the bad-argument code before anything is stored or checked; 40 bytes pass on to the
// methods' own checks (the unit's stale version, the card's and port's parent not connected: nothing is
// stored either).
TEST_F(SiteRightsLabelTest, LabelsAreBoundedAtTheCentralServer)
{
    const int unit = FileUnit(kNobody);
    std::vector<int> ports;
    const int card = FileCard(unit, 3, "JBN1", &ports);
    ASSERT_FALSE(ports.empty());
    const int port = ports.front();
    auto cards = MakeAs<B::IJBNPropertiesPrx>(CLSID_JBNManager, "IJBNProperties");
    auto portProps = MakeAs<B::IJBNPortPropertiesPrx>(CLSID_JBNPortManager, "IJBNPortProperties");
    ASSERT_TRUE(cards && portProps);
    const auto labelOf = [&](int uid)
    {
        std::string label;
        Read(uid, [&](Transaction& tx, CNetworkElement& e) { label = e.get_label(tx); });
        return label;
    };
    const auto versionOf = [&](int uid)
    {
        int version = 0;
        Read(uid, [&](Transaction&, CNetworkElement& e) { version = e.get_version_number(); });
        return version;
    };
    const std::string before[] = {labelOf(unit), labelOf(card), labelOf(port)};

    // Each call with the label, a stale version where it takes one; its answer.
    const auto calls = [&](const std::string& label)
    {
        B::GENERALPROP general{0, label, "me", "there", 0}, out;
        B::NOTESPROP notes{"n"};
        std::string lastUser;
        std::vector<std::pair<std::string, HRESULT>> answers;
        answers.emplace_back("unit SetAll",
                             Properties()->SetAll(m_token, unit, B::QNBADVANCEDPROP{60, 1}, Network(kNobody),
                                                  general, notes, B::QNBSTATUSPROP{}, out));
        answers.emplace_back("unit VerifyAndSetAll",
                             Properties()->VerifyAndSetAll(
                                 m_token, unit, versionOf(unit) + 1, B::QNBADVANCEDPROP{60, 1},
                                 Network(kNobody), general, notes, B::QNBSTATUSPROP{}, out, lastUser));
        int made = -1;
        answers.emplace_back("AddJBN", Management()->AddJBN(m_token, unit, 4, label, made));
        answers.emplace_back("made", made == 0 ? S_OK : E_FAIL);
        answers.emplace_back("card SetAll", cards->SetAll(m_token, card, general, B::JBNHARDWAREPROP{}, notes,
                                                          B::JBNSTATUSPROP{}, out));
        answers.emplace_back("card VerifyAndSetAll",
                             cards->VerifyAndSetAll(m_token, card, versionOf(card) + 1, general,
                                                    B::JBNHARDWAREPROP{}, notes, B::JBNSTATUSPROP{}, out,
                                                    lastUser));
        answers.emplace_back("port SetAll", portProps->SetAll(m_token, port, general, B::PORTHARDWAREPROP{},
                                                              notes, B::JBNSTATUSPROP{}, out));
        answers.emplace_back("port VerifyAndSetAll",
                             portProps->VerifyAndSetAll(m_token, port, versionOf(port) + 1, general,
                                                        B::PORTHARDWAREPROP{}, notes, B::JBNSTATUSPROP{}, out,
                                                        lastUser));
        return answers;
    };
    const struct
    {
        const char* what;
        std::string label;
    } refused[] = {
        {"41 bytes", std::string(41, 'x')},
        {"100,000 bytes", std::string(100000, 'x')},
        {"CR", "Hub\r7"},
        {"LF", "Hub\n7"},
        {"NUL", std::string("Hub\0"
                            "7",
                            5)},
    };
    for (const auto& r : refused)
        for (const auto& [call, hr] : calls(r.label))
            EXPECT_HR(call == "made" ? S_OK : kBadArgument, hr) << r.what << ": " << call;
    EXPECT_EQ(before[0], labelOf(unit));
    EXPECT_EQ(before[1], labelOf(card));
    EXPECT_EQ(before[2], labelOf(port));

    for (const auto& [call, hr] : calls(std::string(40, 'y')))
        if (call == "unit VerifyAndSetAll")
            EXPECT_HR(kStaleVersion, hr) << "40 bytes: " << call;
        else
            EXPECT_NE(kBadArgument, hr) << "40 bytes: " << call;
}

// The maximum input power rounded by the card's model and limited to 0 to 50 on every port of every card;
// a unit without children answers S_OK.
TEST_F(QNBManagerTest, SetHWPropertiesRoundsAndLimitsPerCardModel)
{
    const int unit = 700;
    ASSERT_HR(S_OK, m_hierarchy->HierarchyAdd(unit, 0));
    std::vector<int> plain, third;
    FileCard(unit, 1, "JBN1", &plain);
    FileCard(unit, 2, "JBN3", &third);
    struct Case
    {
        double asked, plain, third;
    };
    for (const Case c : {Case{14.0, 10.0, 14.0}, Case{57.0, 50.0, 50.0}, Case{-3.0, 0.0, 0.0}})
    {
        EXPECT_HR(S_OK, Properties()->SetHWProperties(m_token, unit, B::PORTHARDWAREPROP{1.5, c.asked}));
        for (const auto& [ports, expected] : {std::pair{plain, c.plain}, std::pair{third, c.third}})
            for (const int port : ports)
                Read(port,
                     [&](Transaction&, CNetworkElement& e)
                     {
                         auto& p = dynamic_cast<testing::CStandInPort&>(e);
                         EXPECT_DOUBLE_EQ(expected, p.m_maxInputPower) << c.asked;
                         EXPECT_DOUBLE_EQ(1.5, p.m_testPointComp);
                     });
    }
    const auto walks = CallsTo(CLSID_Pimbrookel, "GetFirstChild");
    EXPECT_TRUE(std::any_of(walks.begin(), walks.end(),
                            [&](const std::string& a)
                            { return a.find("token=" + std::to_string(m_token) + " uid=700") != a.npos; }))
        << "the caller's token walks the hierarchy";
    EXPECT_HR(S_OK, Properties()->SetHWProperties(m_token, 701, B::PORTHARDWAREPROP{0.0, 10.0}));
}

// The slot table of a connected unit: one entry per slot whatever room the caller passed, each naming the
// card filed at the slot's device id; a refused call answers size 0 and no entries.
TEST_F(QNBManagerTest, GetSlotTableNamesTheCardsAtTheirDeviceIds)
{
    const int unit = FileUnit(Simulator(), TakenUp);
    const int card = FileCard(unit, 3);
    ASSERT_NO_FATAL_FAILURE(
        StartSimulator(Simulator(), {"slot 3 detected 2", "uid " + std::to_string(unit)}));
    ASSERT_NO_FATAL_FAILURE(AssignSlot(3));

    short size = 7;
    B::SlotTableSeq table;
    EXPECT_HR(kNoPermission,
              Management()->GetSlotTable(kUnknownToken, unit, 2, B::SlotTableSeq(2), size, table));
    EXPECT_EQ(0, size);
    EXPECT_TRUE(table.empty());

    ASSERT_TRUE(zp::testing::Eventually(
        [&] { return Management()->GetSlotTable(m_token, unit, 2, B::SlotTableSeq(2), size, table) == S_OK; },
        60s))
        << "the unit connected by its keeper";
    EXPECT_EQ(16, size);
    ASSERT_EQ(16u, table.size());
    EXPECT_EQ(3, table[3].deviceID);
    EXPECT_EQ(2, table[3].detDevType);
    EXPECT_EQ(card, table[3].uid);
    EXPECT_EQ(0, table[4].uid);
    EXPECT_EQ("", table[4].label);
}

// Two clients that read the control units' alarm setups at one version: the first write succeeds, the
// second is stale. The read writes its internal event.
TEST_F(QNBManagerTest, AlarmSetupVersionsOfTwoClients)
{
    auto first = MakeAs<B::IAlarmSetupPrx>(CLSID_QNBManager, "IAlarmSetup");
    auto second = MakeAs<B::IAlarmSetupPrx>(CLSID_QNBManager, "IAlarmSetup");
    ASSERT_TRUE(first && second);
    int v1 = 0, v2 = 0, size = 0;
    B::AlarmSetupSeq out;
    ASSERT_HR(S_OK, first->GetAlarmSetup(m_token, 1, B::AlarmSetupSeq(1), v1, size, out));
    ASSERT_HR(S_OK, second->GetAlarmSetup(m_token, 1, B::AlarmSetupSeq(1), v2, size, out));
    EXPECT_EQ(v1, v2);
    const B::AlarmSetupSeq setup{B::ALARMSETUP{1, 2, 0, {}}};
    EXPECT_HR(S_OK, first->VerifyAndSetAlarmSetup(m_token, v1, 1, setup));
    EXPECT_HR(kStaleVersion, second->VerifyAndSetAlarmSetup(m_token, v2, 1, setup));
    ASSERT_HR(S_OK, second->GetAlarmSetup(m_token, 1, B::AlarmSetupSeq(1), v2, size, out));
    EXPECT_EQ(v1 + 1, v2);
    EXPECT_TRUE(Logged("LogInternalEvent", "text=Getting QNB Alarm Setups"));
}

// A connected unit that then stays silent on a read (the driver's 0x8004200c): the live hardware record
// answers 0x80044016.
TEST_F(QNBManagerTest, GetLiveHWPropertiesOfASilentUnit)
{
    const int unit = FileUnit(Simulator(), TakenUp);
    ASSERT_NO_FATAL_FAILURE(StartTestUnit(Simulator()));
    ASSERT_TRUE(KeeperConnected(unit)) << "the unit connected by its keeper";
    B::QNBHARDWAREPROP hardware;
    ASSERT_HR(S_OK, Properties()->GetLiveHWProperties(m_token, unit, hardware)) << "while the unit answers";
    m_unit.Silent("QNBCFGSVR", QNBCFGSVR_GetModelNo);
    EXPECT_HR(kCommFailure, Patient()->GetLiveHWProperties(m_token, unit, hardware));
}

// The take-up's status words as a client sees them while the unit is added (IsInitialized is answered
// while the server waits on the hierarchy model, which every new element enters): 0x44112 while the modem
// is added, then 0x44113 while the cards are; at the end S_OK, 0x44115 stored.
TEST_F(QNBManagerTest, AddQNBPassesTheTakeUpStatusWords)
{
    ASSERT_NO_FATAL_FAILURE(StartDefaultSimulator());
    m_hierarchy->Delay("Add", 300);
    const auto management = Management()->ice_invocationTimeout(120000);
    auto adding = management->AddQNBAsync(m_token, Network(Simulator()));
    int uid = 0;
    ASSERT_TRUE(zp::testing::Eventually(
        [&]
        {
            for (const auto& args : CallsTo(CLSID_Pimbrookel, "Add"))
                if (args.find(" parent=0 type=1") != args.npos)
                    uid = std::stoi(args.substr(args.find("uid=") + 4));
            return uid != 0;
        },
        30s))
        << "the unit's hierarchy entry";
    std::vector<HRESULT> seen;
    while (adding.wait_for(20ms) != std::future_status::ready)
    {
        const HRESULT hr = management->IsInitialized(uid);
        if (seen.empty() || seen.back() != hr)
            seen.push_back(hr);
    }
    m_hierarchy->Delay("Add", 0);
    const auto added = adding.get();
    ASSERT_HR(S_OK, added.returnValue);
    EXPECT_EQ(uid, added.uid);
    std::ostringstream trace;
    for (const HRESULT hr : seen)
        trace << HResultText(hr) << " ";
    const auto properties = std::find(seen.begin(), seen.end(), kReadingProperties);
    const auto slots = std::find(seen.begin(), seen.end(), kReadingSlots);
    EXPECT_NE(seen.end(), properties) << trace.str();
    EXPECT_NE(seen.end(), slots) << trace.str();
    EXPECT_LT(properties, slots) << trace.str();
    EXPECT_HR(S_OK, management->IsInitialized(uid));
    int status = 0;
    Read(uid, [&](Transaction&, CNetworkElement& e) { status = e.get_status_word(); });
    EXPECT_HR(kViaParent, status);
}

// A unit without a modem: AddZDA answers 0x80044003 after one search (no further tries), writes the text
// once and asks the modem manager for nothing.
TEST_F(QNBManagerTest, AddZDAStopsAtTheFirstNoModemAnswer)
{
    const int unit = FileUnit(Simulator(),
                              [](CQNB& u)
                              {
                                  TakenUp(u);
                                  u.m_hardware.set_software_revision("2.10");
                              });
    ASSERT_NO_FATAL_FAILURE(StartSimulator(Simulator()));
    ASSERT_TRUE(KeeperConnected(unit)) << "the unit connected by its keeper";
    int uid = -1;
    EXPECT_HR(kNoModem, Management()->AddZDA(m_token, unit, uid));
    EXPECT_EQ(0, uid);
    const auto logged = CallsTo(CLSID_LogEvent, "LogEvent");
    EXPECT_EQ(1, std::count_if(logged.begin(), logged.end(),
                               [&](const std::string& a) {
                                   return a.find("source=" + std::to_string(unit) +
                                                 " text=No ZDA was detected.") != a.npos;
                               }));
    EXPECT_TRUE(CallsOf("IZDAManagement.AddZDA").empty());
}

// A virtual modem between two units of which one is not a "QNB2": 0x80044020, no UID, nothing asked of
// the modem manager.
TEST_F(QNBManagerTest, AddVirtualZDAWantsTwoQNB2Units)
{
    const auto model = [](const char* number)
    {
        return [number](CQNB& u)
        {
            TakenUp(u);
            u.m_hardware.set_model_number(number);
        };
    };
    const int qnb2 = FileUnit("127.0.93.20", model("QNB2"));
    const int other = FileUnit("127.0.93.21", model("QNB1"));
    for (const auto& [slave, master] : {std::pair{qnb2, other}, std::pair{other, qnb2}})
    {
        int uid = -1;
        EXPECT_HR(kNoSuchElement, Management()->AddVirtualZDA(m_token, slave, master, uid));
        EXPECT_EQ(0, uid);
    }
    EXPECT_TRUE(CallsOf("IZDAManagement.AddVirtualZDA").empty());
}

// The configuration report's modem record of a card's UID: not a unit.
TEST_F(QNBManagerTest, GetZDAListOfACard)
{
    const int card = FileCard(0, 2);
    auto report = MakeAs<B::IConfigReportPrx>(CLSID_SystemControllerManager, "IConfigReport");
    ASSERT_NE(nullptr, report);
    B::ZDAINFO info;
    EXPECT_HR(kNoSuchElement, report->GetZDAList(m_token, card, info));
}

// A refusal of an unknown token: 0x80044005, or 0x80044009 once the run of unknown tokens from the test's
// address has spent its budget or repeats one (the server then answers as logged off without asking).
#define EXPECT_REFUSED(call)                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        const HRESULT refused_ = (call);                                                                     \
        EXPECT_TRUE(refused_ == kNoPermission || refused_ == kLoggedOff)                                     \
            << #call << " is " << HResultText(refused_);                                                     \
    } while (false)

// Every method with a token that lacks its right answers a refusal with its out values cleared; a
// kicked-off session is told 0x80044009 once.
TEST_F(QNBManagerTest, EveryMethodRefusesATokenWithoutItsRight)
{
    const int unit = FileUnit(kNobody);
    const int token = kUnknownToken;
    // A user with the monitoring right alone, known to the server as a session before the unknown tokens.
    const int viewer = ViewerSession(m_token);
    ASSERT_NE(0, viewer);
    auto props = Properties();
    auto mgmt = Management();
    auto ex = MakeAs<B::IQNBPropertiesExPrx>(CLSID_QNBManager, "IQNBPropertiesEx");
    auto alarms = MakeAs<B::IAlarmSetupPrx>(CLSID_QNBManager, "IAlarmSetup");
    ASSERT_TRUE(props && mgmt && ex && alarms);
    {
        int known = 0;
        ASSERT_TRUE(SUCCEEDED(props->GetVersionNumber(viewer, unit, known)));
    }
    B::QNBADVANCEDPROP advanced;
    B::QNBCOMMPROP comm;
    B::GENERALPROP general, generalOut;
    B::QNBHARDWAREPROP hardware;
    B::NOTESPROP notes;
    B::QNBSTATUSPROP status;
    int number = -1;
    std::string text = "untouched";
    short size = -1;
    B::SlotTableSeq table;
    B::AlarmSetupSeq setups;

    EXPECT_HR(kNoPermission,
              props->GetAll(token, unit, advanced, comm, general, hardware, notes, status, number));
    EXPECT_EQ(0, number);
    EXPECT_REFUSED(props->SetAll(token, unit, advanced, comm, general, notes, status, generalOut));
    EXPECT_REFUSED(props->SetComm(token, unit, comm));
    EXPECT_REFUSED(
        props->VerifyAndSetAll(token, unit, 2, advanced, comm, general, notes, status, generalOut, text));
    EXPECT_EQ("", text);
    text = "untouched";
    EXPECT_REFUSED(props->VerifyAndSetComm(token, unit, 2, comm, text));
    EXPECT_EQ("", text);
    number = -1;
    EXPECT_REFUSED(props->GetVersionNumber(token, unit, number));
    EXPECT_EQ(0, number);
    EXPECT_REFUSED(props->SetHWProperties(token, unit, B::PORTHARDWAREPROP{0, 10}));
    EXPECT_REFUSED(props->GetLiveHWProperties(token, unit, hardware));
    text = "untouched";
    EXPECT_REFUSED(ex->GetModelNumber(token, unit, text));
    EXPECT_EQ("", text);
    for (auto call :
         std::vector<std::function<int(int&)>>{
             [&](int& uid) { return mgmt->AddQNB(token, comm, uid); },
             [&](int& uid) { return mgmt->AddZDA(token, unit, uid); },
             [&](int& uid) { return mgmt->AddJBN(token, unit, 3, "card", uid); },
             [&](int& uid) { return mgmt->AddVirtualZDA(token, unit, unit, uid); }})
    {
        int uid = -1;
        EXPECT_REFUSED(call(uid));
        EXPECT_EQ(0, uid);
    }
    EXPECT_REFUSED(mgmt->DeleteZDA(token, unit, 5));
    EXPECT_REFUSED(mgmt->DeleteJBN(token, unit, 5));
    EXPECT_REFUSED(mgmt->RemoveQNB(token, unit));
    EXPECT_REFUSED(mgmt->SetTime(token, unit));
    EXPECT_REFUSED(mgmt->GetSlotTable(token, unit, 0, {}, size, table));
    EXPECT_EQ(0, size);
    EXPECT_REFUSED(mgmt->ResetQNB(token, unit));
    number = -1;
    int count = 0;
    EXPECT_REFUSED(alarms->GetAlarmSetup(token, 1, B::AlarmSetupSeq(1), number, count, setups));
    EXPECT_EQ(0, number);
    EXPECT_REFUSED(alarms->SetAlarmSetup(token, 1, B::AlarmSetupSeq(1)));
    int version = 0;
    ASSERT_HR(S_OK, alarms->GetAlarmSetup(m_token, 1, B::AlarmSetupSeq(1), version, count, setups));
    EXPECT_REFUSED(alarms->VerifyAndSetAlarmSetup(token, version, 1, B::AlarmSetupSeq(1)));
    EXPECT_TRUE(Exists(unit));

    const int victim = KickedOffSession(m_token);
    ASSERT_NE(0, victim);
    EXPECT_HR(kLoggedOff, props->GetVersionNumber(victim, unit, number));
    EXPECT_HR(kNoPermission, props->SetComm(viewer, unit, comm)) << "told once";
}

// The card manager left out of the test build: the unit is added all the same, without the success text.
TEST_F(QNBManagerTest, AddQNBWithoutTheCardManager)
{
    ASSERT_NO_FATAL_FAILURE(StartDefaultSimulator());
    int uid = 0;
    ASSERT_HR(S_OK, Management()->AddQNB(m_token, Network(Simulator()), uid));
    EXPECT_HR(S_OK, Management()->IsInitialized(uid));
    int status = 0;
    Read(uid, [&](Transaction&, CNetworkElement& e) { status = e.get_status_word(); });
    EXPECT_HR(kViaParent, status);
    for (const auto& args : CallsTo(CLSID_LogEvent, "LogEvent"))
        EXPECT_FALSE(args.find("source=0 ") != args.npos &&
                     args.find("type=" + std::to_string(kNewDevice)) != args.npos)
            << "no take-up text: " << args;
}
} // namespace
} // namespace zp::server::test
