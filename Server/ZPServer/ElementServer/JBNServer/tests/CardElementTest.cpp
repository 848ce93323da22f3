// The card element against the recording fake drivers, in the element managers' fixture: a recording unit
// (connected) with a card below it, added through add_to_system or filed directly; the interface cache holds
// a port manager of this process (its AddJBNPort registers a real port in the caller's transaction) and the
// alarm server's recording stand-in; the drivers come from CoCreateInstance (the fakes); the hierarchy model
// is the fixture's stand-in with a recording update.
#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingAlarmServer.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardPortReport.h"
#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"

#include "Com/ClassRegistry.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibCards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeDrivers;

// Follows a card from its add, through read-back, pushes, parent state and device events, to its
// destruction, and judges it by the driver calls, port adds, model updates and log texts it
// causes. The fixture files a connected unit whose slot 3 reports a card; a test then adds a card
// with AddCard or files one with FileCard, and works on it through WithCard. The fake drivers and
// the unit's call list are shared by the whole process, so tests that loop over cases clear what
// they count before a case acts.
constexpr HRESULT kRefusedValue = static_cast<HRESULT>(0x8004100Bu);
// Of the failures used here this is the one a push takes for a lost link: the push stops and the
// unit hears "connection_lost". kUpgrading stops the push too but leaves the unit's link alone.
constexpr HRESULT kNoAnswer = static_cast<HRESULT>(0x8004200Cu);
constexpr HRESULT kUpgrading = static_cast<HRESULT>(0x8004101Du);
constexpr HRESULT kWaitingForParent = static_cast<HRESULT>(0x80044010u);
// The number also stands written out in expected texts, such as the slot write "3,1,1,2,2" and the
// log prefix "JBN in slot 3 reports"; a change here has to be made there too.
constexpr LONG kCardSlot = 3;
constexpr USHORT kDetectedCard = 2;

// The server's own port manager of the test: AddJBNPort is recorded ("hardwareId parent") and registers a
// real port in frames of its own, as the port manager does (without the first plan).
class CCardTestPortManager final : public B::IJBNPortManagement
{
public:
    CCardTestPortManager(DatabasePtr db, std::string databasePath)
        : m_db(std::move(db)), m_path(std::move(databasePath))
    {
    }
    // The call is noted before the port is registered, so `calls` keeps an add even when its
    // registration fails. Port index 1 of card 57 is noted as "1 57", which the port count test
    // splits again at the blank.
    int AddJBNPort(int, int hardwareId, int parent, const Ice::Current&) override
    {
        calls.push_back(std::to_string(hardwareId) + " " + std::to_string(parent));
        return RegisterNewPort(*m_db, m_path, hardwareId, parent).second;
    }
    // Neither lock call leaves an entry in `calls`, so the comparison of port adds sees nothing
    // but port adds.
    int UnlockForBackup(int, const Ice::Current&) override { return S_OK; }
    int LockForBackup(int, const Ice::Current&) override { return S_OK; }

    std::vector<std::string> calls;

private:
    DatabasePtr m_db;
    std::string m_path;
};

// The element tree of a model that answers where an element hangs but cannot be reached for a walk.
class CTreeWithoutWalk final : public IElementHierarchy
{
public:
    explicit CTreeWithoutWalk(std::shared_ptr<CStandInHierarchy> tree) : m_tree(std::move(tree)) {}
    HRESULT GetParent(LONG uid, LONG& parent) override { return m_tree->GetParent(uid, parent); }
    // Both walk steps fail, so a walk over the children breaks off at its first call, while
    // GetParent still answers from the fixture's tree. An element under destruction can thus find
    // its unit but not its children.
    HRESULT GetFirstChild(LONG, LONG&) override { return E_UNEXPECTED; }
    HRESULT GetNext(LONG, LONG&) override { return E_UNEXPECTED; }

private:
    std::shared_ptr<CStandInHierarchy> m_tree;
};

class CardElementTest : public PortTest
{
protected:
    void SetUp() override
    {
        PortTest::SetUp();
        // A fatal assertion in the base's set-up returns only from that function, so the state is
        // asked here; otherwise the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.96.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        // Scripts and recorded calls outlive a single test, so both the fakes and the unit's
        // static list start empty here. Whatever a test needs from the fakes has to be scripted
        // after this line.
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        m_update = std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy);
        set_element_hierarchy_update(m_update);
        // The recorder keeps `this`, so TearDown has to take it out before the fixture object is
        // gone; an event recorded later would write into a dead m_logs.
        set_internal_event_recorder(
            [this](const std::string& text, int, LONG, LONG uid) {
                m_logs.push_back({text, uid});
            });

        m_ports = std::make_shared<CCardTestPortManager>(m_db, DatabasePath());
        zp::remote::CObjectFacets manager;
        manager.facets["IJBNPortManagement"] = m_ports;
        m_portManagerObject = zp::remote::ExportObject(std::move(manager));
        ASSERT_NE(nullptr, m_portManagerObject);
        m_alarms = std::make_shared<CRecordingAlarms>();
        zp::remote::CObjectFacets alarms;
        alarms.facets["IAlarmManager"] = m_alarms;
        m_alarmObject = zp::remote::ExportObject(std::move(alarms));
        ASSERT_NE(nullptr, m_alarmObject);
        // The card reaches the port manager and the alarm server through this cache alone. The
        // global setter gets a bare pointer and m_cache stays the owner, which fixes the order in
        // TearDown: first the global pointer cleared, then the cache destroyed.
        m_cache = std::make_unique<CServerInterfaceCache>(
            std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
                {SLOT_JBN_PORT_MANAGER, m_portManagerObject->ice_facet("IJBNPortManagement")},
                {SLOT_ALARM_MANAGER, m_alarmObject->ice_facet("IAlarmManager")}});
        set_interface_cache(m_cache.get());

        // Parent 0 puts the unit at the top of the tree. It is marked connected because cards
        // reach their hardware through it.
        m_unit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
        ScriptCardSlot();
    }
    void TearDown() override
    {
        set_interface_cache(nullptr);
        m_cache.reset();
        // SetUp may have stopped before an object was exported, and TearDown runs all the same, so
        // empty pointers are skipped.
        for (auto* object : {&m_portManagerObject, &m_alarmObject})
            if (*object)
                zp::remote::UnexportObject(*object);
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        // A test may have put a tree of its own in place, so the fixture's tree is set again
        // before the base, which still holds it, is torn down.
        set_element_hierarchy(m_hierarchy);
        EndDriverTest();
        PortTest::TearDown();
    }

    // The unit's slot 3 as the unit reports it: a card detected there, assigned as given.
    static void ScriptCardSlot(USHORT assigned = 0)
    {
        // The structure starts zeroed, so the fields not named below are reported as 0 and not as
        // stack contents.
        QNBSlotInfoStc slot{};
        slot.usDevTypeDetected = kDetectedCard;
        slot.usDevTypeAssigned = assigned;
        slot.usDevId = kCardSlot;
        FakeDrivers::OutSlotInfo(kCardSlot, slot);
    }
    // A card that the card manager adds: constructed, then add_to_system below the unit. Its UID (also
    // after a failed add) and the add's result.
    std::pair<LONG, HRESULT> AddCard(LONG viaWizard = 1)
    {
        LONG uid = 0;
        // A failure to start with: if the transaction never reaches the add, the caller cannot
        // mistake the result for a success.
        HRESULT hr = E_UNEXPECTED;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "add_jbn",
                                              [&](Transaction& tx)
                                              {
                                                  CJBN* card = tx.New<CJBN>(DatabasePath(), 0);
                                                  // The uid is read before the add, because a failed
                                                  // add removes the card again and the pointer must
                                                  // not be used after it.
                                                  uid = card->get_uid();
                                                  // The add's failure stays in `hr` and is not handed
                                                  // to the transaction, which is still expected to end
                                                  // with S_OK. What a failed add has begun must
                                                  // therefore be undone by the add itself, not by an
                                                  // abort around it.
                                                  hr = card->add_to_system(tx, m_unit, kCardSlot, viaWizard);
                                              }));
        return {uid, hr};
    }
    // A card filed directly below the unit in slot 3, connected through it.
    LONG FileCard(const std::function<void(CJBN&)>& set = {})
    {
        return AddElement<CJBN>(
            m_unit,
            [&](CJBN& c)
            {
                // Set before the caller's own settings, so that `set` can still replace the model
                // number.
                c.m_hardware.set_model_number("JBN1");
                if (set)
                    set(c);
            },
            kCardSlot);
    }
    LONG FilePort(LONG card, LONG number)
    {
        // The number is the zero-based position on the card, 0 to 7, and decides where the card
        // lists the port, whatever the order of filing.
        return AddElement<CJBNPort>(card, [&](CJBNPort& p) { p.m_portNumber = number; });
    }
    HRESULT WithCard(LONG uid, const std::function<void(Transaction&, CJBN&)>& body)
    {
        return With(uid,
                    [&](Transaction& tx, CNetworkElement& e)
                    {
                        auto* card = dynamic_cast<CJBN*>(&e);
                        // With an element of another kind the assertion leaves the lambda and
                        // `body` does not run. Tests therefore start their result variables with a
                        // value that the later check rejects.
                        ASSERT_NE(nullptr, card);
                        body(tx, *card);
                    });
    }
    bool Filed(LONG uid)
    {
        // The lookup runs in a read transaction of its own, opened after the change under test has
        // ended, so it tells what was committed and not what an open transaction still holds.
        bool filed = false;
        EXPECT_HR(S_OK,
                  ZP_READ_TRANSACTION(*m_db, "filed",
                                      [&](Transaction& tx) { filed = find_element(tx, uid) != nullptr; }));
        return filed;
    }
    std::size_t LogCount(const std::string& prefix) const
    {
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for a prefix. "JBN in slot 3 reports" thus counts "JBN in slot 3 reports 9 ports"
        // whatever follows it.
        return static_cast<std::size_t>(std::count_if(
            m_logs.begin(), m_logs.end(), [&](const auto& l) { return l.first.rfind(prefix, 0) == 0; }));
    }
    bool UnitLostLink() const
    {
        // The list belongs to the class and not to one unit, so the answer covers every call since
        // it was last cleared; tests with several cases clear it before each push.
        const auto& calls = CPortTestUnit::s_calls;
        return std::find(calls.begin(), calls.end(), "connection_lost") != calls.end();
    }

    LONG m_unit = 0;
    std::shared_ptr<CRecordingHierarchyUpdate> m_update;
    std::shared_ptr<CCardTestPortManager> m_ports;
    std::shared_ptr<CRecordingAlarms> m_alarms;
    // Kept besides the servants because TearDown needs the exported objects to withdraw them
    // again.
    std::shared_ptr<Ice::ObjectPrx> m_portManagerObject;
    std::shared_ptr<Ice::ObjectPrx> m_alarmObject;
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::vector<std::pair<std::string, LONG>> m_logs;
    zp::testing::ScratchDir m_scratch;
};

// --- adding a card ---

struct PortCountCase
{
    const char* name;
    long reported;
    std::vector<std::string> portAdds; // AddJBNPort "hardwareId" in order
    std::size_t portCountEvents;
};

// Nine is the first count above the limit. It gives port adds for the indices 0 to 7 and one log
// event under the card's uid, while two reported ports give the adds "0" and "1" and no event.
TEST_F(CardElementTest, AddsAtMostEightPortsAndSaysWhenTheCardReportsMore)
{
    const std::vector<PortCountCase> cases = {
        {"no port", 0, {}, 0},
        {"two ports", 2, {"0", "1"}, 0},
        {"nine ports", 9, {"0", "1", "2", "3", "4", "5", "6", "7"}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        ScriptCardSlot();
        FakeDrivers::OutInteger("IJBN1Cfg.GetNumPorts", c.reported);
        m_ports->calls.clear();
        m_logs.clear();

        // Each case adds a further card below the same unit, and the cards of earlier cases stay
        // filed, so the checks below go by this uid.
        const auto [uid, hr] = AddCard();
        EXPECT_HR(S_OK, hr);
        std::vector<std::string> adds;
        for (const auto& call : m_ports->calls)
        {
            // From "1 57" the part after the blank, "57", is the parent and must be the new card;
            // the part before it, "1", is the port's index.
            EXPECT_EQ(std::to_string(uid), call.substr(call.find(' ') + 1));
            adds.push_back(call.substr(0, call.find(' ')));
        }
        EXPECT_EQ(c.portAdds, adds);
        EXPECT_EQ(c.portCountEvents, LogCount("JBN in slot 3 reports"));
        if (c.portCountEvents)
        {
            EXPECT_EQ(uid, std::find_if(m_logs.begin(), m_logs.end(),
                                        [](const auto& l)
                                        { return l.first.rfind("JBN in slot 3 reports 9 ports", 0) == 0; })
                               ->second);
        }
        // The card's setup: PutState(1), its uid written, the slot assigned with the detected type.
        EXPECT_EQ((std::vector<std::string>{"1"}), FakeDrivers::ArgsOf("IJBN1Cfg.PutState"));
        EXPECT_EQ((std::vector<std::string>{std::to_string(uid)}), FakeDrivers::ArgsOf("IJBN1Cfg.PutUID"));
        EXPECT_EQ((std::vector<std::string>{"3,1,1,2,2"}), FakeDrivers::ArgsOf("IQNBConfig.PutSlotInfo"));
        EXPECT_TRUE(
            m_update->CountOf("Add " + std::to_string(uid) + " " + std::to_string(m_unit) + " 2 JBN"));
        ASSERT_TRUE(Filed(uid));
        EXPECT_HR(S_OK, WithCard(uid,
                                 [&](Transaction& tx, CJBN& card)
                                 {
                                     // The card keeps the number of ports it added, not the number
                                     // it reported: with nine reported the count is 8, and eight
                                     // of the uids are set.
                                     EXPECT_EQ(c.portAdds.size(), card.m_numberOfPorts);
                                     EXPECT_EQ(ZPS_S_VIA_PARENT, card.get_status_word());
                                     LONG uids[8] = {};
                                     (void)card.get_port_uids(tx, uids);
                                     // A position without a port keeps the uid 0, so counting the
                                     // others gives the ports that were really registered.
                                     EXPECT_EQ(static_cast<long>(c.portAdds.size()),
                                               std::count_if(std::begin(uids), std::end(uids),
                                                             [](LONG u) { return u != 0; }));
                                 }));
    }
}

TEST_F(CardElementTest, AProcessPortAdderTakesThePlaceOfTheCachedPortManager)
{
    std::vector<std::string> added;
    // While an adder is set, the card asks it instead of the port manager from the cache, which is
    // why m_ports has to stay without calls.
    set_card_port_adder(
        [&](LONG, LONG index, LONG card)
        {
            added.push_back(std::to_string(index) + " " + std::to_string(card));
            // The card reports three ports, index 0 succeeds and index 1 fails, so index 2 is not
            // tried: the list holds two entries and the add answers 0x80044116.
            return index == 1 ? E_FAIL : S_OK;
        });
    FakeDrivers::OutInteger("IJBN1Cfg.GetNumPorts", 3);
    const auto [uid, hr] = AddCard();
    // The adder is set for the whole process and refers to the local `added`, so it is taken out
    // as soon as the add is over, before a check can end the test.
    set_card_port_adder(nullptr);
    // The first failure ends the setup: the add fails and is undone.
    EXPECT_HR(static_cast<HRESULT>(0x80044116u), hr);
    EXPECT_EQ((std::vector<std::string>{"0 " + std::to_string(uid), "1 " + std::to_string(uid)}), added);
    EXPECT_TRUE(m_ports->calls.empty());
    EXPECT_FALSE(Filed(uid));
}

TEST_F(CardElementTest, ACardAddedWithoutTheWizardWaitsForItsUnitsConnection)
{
    FakeDrivers::OutInteger("IJBN1Cfg.GetNumPorts", 1);
    struct Case
    {
        LONG viaWizard;
        HRESULT before;
    };
    // With viaWizard 0 the card answers 0x80044010 although the unit is already connected, until
    // set_parent_connected marks it. With 1 it answers S_OK from the start, and the mark changes
    // nothing.
    for (const Case c : {Case{0, kWaitingForParent}, Case{1, S_OK}})
    {
        SCOPED_TRACE(c.viaWizard);
        const auto [uid, hr] = AddCard(c.viaWizard);
        ASSERT_HR(S_OK, hr);
        EXPECT_HR(S_OK, WithCard(uid,
                                 [&](Transaction& tx, CJBN& card)
                                 {
                                     EXPECT_HR(c.before, card.get_connection_status());
                                     // The unit's connection keeper marks its children when it connects.
                                     card.set_parent_connected(tx, 1);
                                     EXPECT_HR(S_OK, card.get_connection_status());
                                 }));
    }
}

TEST_F(CardElementTest, AFailedAddLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        const char* failing;
        HRESULT driverResult;
        HRESULT hierarchyResult;
        HRESULT expected;
        std::size_t slotWrites;
    };
    // The cases fail at successive stages of the add: the model entry, the talk with the card, the
    // slot write. Only the last reaches PutSlotInfo, hence the counts 0, 0 and 1, and the refused
    // model entry and the failed slot write share the answer 0x80044210.
    const Case cases[] = {
        {"hierarchy refuses the card", nullptr, S_OK, E_FAIL, static_cast<HRESULT>(0x80044210u), 0},
        {"card does not answer", "IJBN1Cfg.GetModelNo", kNoAnswer, S_OK, static_cast<HRESULT>(0x80044116u),
         0},
        {"slot cannot be written", "IQNBConfig.PutSlotInfo", E_FAIL, S_OK, static_cast<HRESULT>(0x80044210u),
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        // Reset has dropped the slot script along with the recorded calls, so the slot is
        // described anew for each case.
        ScriptCardSlot();
        FakeDrivers::OutInteger("IJBN1Cfg.GetNumPorts", 0);
        if (c.failing)
            FakeDrivers::Fail(c.failing, c.driverResult);
        m_update->addResult = c.hierarchyResult;
        m_update->calls.clear();

        const auto [uid, hr] = AddCard();
        EXPECT_HR(c.expected, hr);
        EXPECT_FALSE(Filed(uid));
        EXPECT_TRUE(m_hierarchy->Children(m_unit).empty());
        EXPECT_EQ(c.slotWrites, FakeDrivers::Count("IQNBConfig.PutSlotInfo"));
        // Only an entry that the model accepted has to be taken out again; after a refused one
        // there is nothing to delete, so no call is demanded.
        if (SUCCEEDED(c.hierarchyResult))
        {
            EXPECT_EQ(1u, m_update->CountOf("Delete " + std::to_string(uid)));
        }
    }
    m_update->addResult = S_OK;
}

// --- reading the card back ---

TEST_F(CardElementTest, CalibrationSecondsBecomeDatesOfTheSameUtcInstantAndConvertTimeLogsBoth)
{
    // 2001-09-09 01:46:40 UTC and 1970-01-02 00:00:00 UTC.
    FakeDrivers::OutInteger("IJBN1Cfg.GetCalibTime", 1000000000);
    // One day in seconds, so the due date must come out as exactly one day after the epoch's own
    // day number.
    FakeDrivers::OutInteger("IJBN1Cfg.GetCalibDueTime", 86400);
    const LONG uid = FileCard();
    std::string logged;
    DATE oldDate = 0;
    DATE oldDue = 0;
    DATE newDate = 0;
    DATE newDue = 0;
    EXPECT_HR(S_OK, WithCard(uid,
                             [&](Transaction& tx, CJBN& card)
                             {
                                 B::JBNHARDWAREPROP hardware{};
                                 ASSERT_HR(S_OK, card.get_live_hardware(tx, &hardware));
                                 // A DATE counts days, and 1 January 1970 is day 25569. The
                                 // 1000000000 seconds are about 11574.07 days and give about
                                 // 37143.07; the 86400 seconds give 25570. A shift by the local
                                 // time zone would break both values.
                                 EXPECT_DOUBLE_EQ(25569.0 + 1000000000.0 / 86400.0, hardware.calibrationDate);
                                 EXPECT_DOUBLE_EQ(25570.0, hardware.calibrationDueDate);

                                 // The stored dates are copied before convert_time changes them in
                                 // place, because the expected log lines need the old and the new
                                 // value side by side.
                                 oldDate = card.m_hardware.m_calibrationDate;
                                 oldDue = card.m_hardware.m_calibrationDueDate;
                                 std::FILE* log = std::tmpfile();
                                 ASSERT_NE(nullptr, log);
                                 card.convert_time(log);
                                 // The stream was written last, and C requires a repositioning
                                 // between writing and reading the same stream; the rewind also
                                 // brings the reader to the first line.
                                 std::rewind(log);
                                 char buffer[4096] = {};
                                 // The count that fread returns sets the length of the text. At
                                 // most 4095 bytes are taken, so the whole log has to fit, as the
                                 // lines compared stand at its end.
                                 logged.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, log));
                                 std::fclose(log);
                                 newDate = card.m_hardware.m_calibrationDate;
                                 newDue = card.m_hardware.m_calibrationDueDate;
                             }));
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "CJBNHardware::m_calibrationDate,%lf,%lf\nCJBNHardware::m_calibrationDueDate,%lf,%lf\n",
                  oldDate, newDate, oldDue, newDue);
    // The hardware part's two lines close the card's conversion, after the base's.
    ASSERT_GE(logged.size(), std::string(expected).size());
    // Only the tail is compared, since the base's lines before it are not this test's matter. The
    // size check above keeps the subtraction from wrapping below zero.
    EXPECT_EQ(expected, logged.substr(logged.size() - std::string(expected).size()));
}

// --- pushing to the card ---

struct PushCase
{
    const char* name;
    // Null stands for a push in which no driver call fails.
    const char* failing;
    HRESULT failure;
    const char* readBack; // the read-back that answers the card's own value
    HRESULT expected;
    bool linkLost;
    std::string label; // the card's label after the push
    bool notesPut;
};

TEST_F(CardElementTest, PushTakesTheCardsRefusedValuesAndKnowsALostLinkFromAnUpgrade)
{
    // A refused label is replaced by the one read back from the card and the push goes on; a plain
    // E_FAIL is passed over and the user's label stays. An upgrade or a missing answer ends the
    // push with that result, so the notes, which come later, are not put, and only the missing
    // answer counts as a lost link.
    const std::vector<PushCase> cases = {
        {"all taken", nullptr, S_OK, nullptr, S_OK, false, "User label", true},
        {"label refused", "IJBN1Cfg.PutLabel", kRefusedValue, "IJBN1Cfg.GetLabel", S_OK, false, "Card label",
         true},
        {"firmware upgrade", "IJBN1Cfg.PutState", kUpgrading, nullptr, kUpgrading, false, "User label",
         false},
        {"no answer", "IJBN1Cfg.PutLabel", kNoAnswer, nullptr, kNoAnswer, true, "User label", false},
        {"other failure ignored", "IJBN1Cfg.PutLabel", E_FAIL, nullptr, S_OK, false, "User label", true},
    };
    // One card serves all cases. "Card label" from the refused case does not leak into the next
    // one, because every push begins by storing the user's label again.
    const LONG uid = FileCard();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        if (c.failing)
            FakeDrivers::Fail(c.failing, c.failure);
        if (c.readBack)
            FakeDrivers::OutText(c.readBack, "Card label");

        HRESULT hr = E_UNEXPECTED;
        std::string label;
        EXPECT_HR(S_OK, WithCard(uid,
                                 [&](Transaction& tx, CJBN& card)
                                 {
                                     B::GENERALPROP general{};
                                     general.label = "User label";
                                     general.lastUser = "operator";
                                     B::JBNSTATUSPROP status{};
                                     status.alarmEnable = 1;
                                     status.JBNEnable = 1;
                                     status.limitEnable = 1;
                                     hr = card.set_all(tx, &general, B::JBNHARDWAREPROP{},
                                                       B::NOTESPROP{"Notes"}, status);
                                     label = card.get_label(tx);
                                     EXPECT_EQ("operator", card.m_general.m_lastUser.str());
                                     // Last user and modify date are on the element even in the
                                     // cases where the push breaks off; undoing them is left to
                                     // the caller's abort.
                                     EXPECT_EQ(general.modifyDate, card.m_general.m_modifyDate);
                                 }));
        EXPECT_HR(c.expected, hr);
        EXPECT_EQ(c.linkLost, UnitLostLink());
        EXPECT_EQ(c.label, label);
        EXPECT_EQ(c.notesPut ? std::vector<std::string>{"Notes"} : std::vector<std::string>{},
                  FakeDrivers::ArgsOf("IJBN1Cfg.PutNotes"));
        // set_all writes no uid; the connection is closed again.
        EXPECT_EQ(0u, FakeDrivers::Count("IJBN1Cfg.PutUID"));
        EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Cfg.Disconnect"));
    }
}

TEST_F(CardElementTest, PushWithoutTheServerAddressAnswersAFailureAndReachesNothing)
{
    const LONG uid = FileCard();
    SetServerAddress("no address");
    // Starts as a success because a failure is expected here, so a body that did not run could not
    // pass the check.
    HRESULT hr = S_OK;
    EXPECT_HR(S_OK, WithCard(uid,
                             [&](Transaction& tx, CJBN& card)
                             {
                                 B::GENERALPROP general{};
                                 hr = card.set_all(tx, &general, B::JBNHARDWAREPROP{}, B::NOTESPROP{},
                                                   B::JBNSTATUSPROP{});
                             }));
    // The caller's abort then keeps the database equal to the card.
    EXPECT_HR(static_cast<HRESULT>(0x80044012u), hr);
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1Cfg.Connect"));
    EXPECT_FALSE(UnitLostLink());
}

TEST_F(CardElementTest, TakeParentStatePushesOnlyWhatTheCardsOwnFlagsLetThrough)
{
    struct Case
    {
        const char* name;
        LONG enabled;
        LONG alarmsEnabled;
        LONG parentDisabled;
        LONG parentLimitsOff;
        LONG parentAlarmsOff;
        std::vector<std::string> statePushed;
    };
    // A disabled unit switches off an enabled card with state 0, while a card that is off already
    // needs no call. The unit's alarm flag matters only to a card whose own alarms are on: that
    // card is pushed with state 1, the other only stores the flag.
    const Case cases[] = {
        {"alarm-disabled only, alarms off", 1, 0, 0, 0, 1, {}},
        {"nothing changed", 1, 1, 0, 0, 0, {}},
        {"unit disabled, card enabled", 1, 1, 1, 0, 0, {"0"}},
        {"unit disabled, card disabled", 0, 1, 1, 0, 0, {}},
        {"alarm-disabled, alarms on", 1, 1, 0, 0, 1, {"1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LONG uid = FileCard(
            [&](CJBN& card)
            {
                card.m_status.m_enabled = c.enabled;
                card.m_status.m_alarmsEnabled = c.alarmsEnabled;
            });
        // Cleared after the card is filed, so that the calls counted below come from
        // take_parent_state alone.
        FakeDrivers::Reset();
        HRESULT hr = E_UNEXPECTED;
        EXPECT_HR(S_OK, WithCard(uid,
                                 [&](Transaction& tx, CJBN& card)
                                 {
                                     hr = card.take_parent_state(tx, c.parentDisabled, c.parentLimitsOff,
                                                                 c.parentAlarmsOff);
                                     // The parent's flag is stored in every case, also where
                                     // nothing is sent to the card.
                                     EXPECT_EQ(c.parentAlarmsOff, card.m_status.m_parentAlarmsOff);
                                 }));
        EXPECT_HR(S_OK, hr);
        EXPECT_EQ(c.statePushed, FakeDrivers::ArgsOf("IJBN1Cfg.PutState"));
        if (c.statePushed.empty())
        {
            // Not even a connect is allowed here: a card that is not concerned must not be called
            // at all.
            EXPECT_EQ(0u, FakeDrivers::Calls().size());
        }
    }
}

TEST_F(CardElementTest, DeviceEventsAndTheReadBackRecordCallTheCardOnlyAfterTheCallersTransaction)
{
    struct Case
    {
        const char* name;
        ULONG eventId; // 0: a work record of class 7
        std::size_t pushes;
        std::size_t reads;
    };
    const LONG uid = FileCard();
    // PutState stands for a push and GetModelNo for a read-back. A configuration error makes the
    // server push its settings, a changed configuration makes it read the card, the class-7 record
    // also reads, and an event the card does not act on does neither.
    for (const Case c : {Case{"configuration error", kEventCardConfigError, 1, 0},
                         Case{"configuration changed", kEventCardConfigModified, 0, 1},
                         Case{"another event", 0x30009, 0, 0}, Case{"class-7 record", 0, 0, 1}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        std::size_t callsInside = 0;
        EXPECT_HR(S_OK, WithCard(uid,
                                 [&](Transaction& tx, CJBN& card)
                                 {
                                     if (c.eventId != 0)
                                     {
                                         QNBEventStc event{};
                                         event.ulEventID = c.eventId;
                                         event.ulSrcUID = static_cast<ULONG>(uid);
                                         (void)card.handle_device_event(tx, kDeviceEventCode, &event);
                                     }
                                     else
                                     {
                                         // The record travels as a bare pointer like a driver's
                                         // event, so release() gives it out of the test's hands
                                         // and the test does not free it.
                                         auto record = card.make_request(tx, kCardReadBackClass, 2);
                                         (void)card.handle_device_event(tx, kElementEventCode,
                                                                        record.release());
                                     }
                                     // Taken as the last step while the transaction is still open.
                                     // The pushes and reads are counted after WithCard has
                                     // returned, by which time the postponed work has run.
                                     callsInside = FakeDrivers::Count("IJBN1Cfg.Connect");
                                 }));
        EXPECT_EQ(0u, callsInside) << "the card was called inside the caller's transaction";
        EXPECT_EQ(c.pushes, FakeDrivers::Count("IJBN1Cfg.PutState"));
        EXPECT_EQ(c.reads, FakeDrivers::Count("IJBN1Cfg.GetModelNo"));
    }
}

// --- the ports of the card ---

TEST_F(CardElementTest, PortsLandAtTheirOwnPositionZeroToSeven)
{
    // The positions 0, 3 and 7 cover both ends and a gap between them. Ports do not close up: the
    // empty places keep uid 0, in the uid list as well as in the collected records.
    const LONG card = FileCard();
    const LONG first = FilePort(card, 0);
    const LONG fourth = FilePort(card, 3);
    const LONG last = FilePort(card, 7);
    EXPECT_HR(S_OK, WithCard(card,
                             [&](Transaction& tx, CJBN& c)
                             {
                                 LONG uids[8] = {};
                                 EXPECT_HR(S_OK, c.get_port_uids(tx, uids));
                                 EXPECT_EQ((std::vector<LONG>{first, 0, 0, fourth, 0, 0, 0, last}),
                                           std::vector<LONG>(std::begin(uids), std::end(uids)));
                                 CardPortRecords records{};
                                 EXPECT_HR(S_OK, c.collect_ports(tx, records));
                                 std::vector<LONG> reported;
                                 for (const auto& r : records)
                                     reported.push_back(r.uid);
                                 EXPECT_EQ((std::vector<LONG>{first, 0, 0, fourth, 0, 0, 0, last}), reported);
                             }));
}

TEST_F(CardElementTest, ResynchronisationNamesPositionsWithoutAPort)
{
    // The card reports two ports but only position 0 has an element. That port is still refreshed,
    // and the missing one at position 1 decides the result. The call takes the uid instead of a
    // card object and is made outside any transaction of the test.
    const LONG card = FileCard();
    const LONG port = FilePort(card, 0);
    FakeDrivers::OutInteger("IJBN1Cfg.GetNumPorts", 2);
    // Position 1 of the two has no port.
    EXPECT_HR(kCardNoPortElement, CJBN::run_push_and_resync_ports(card, kCardRestoreClass, nullptr));
    // The push writes the card's uid; port 0 was refreshed (its uid written on the card).
    EXPECT_EQ((std::vector<std::string>{std::to_string(card)}), FakeDrivers::ArgsOf("IJBN1Cfg.PutUID"));
    // The front element is read next, so the list must not be empty; how often the refresh writes
    // the uid is left open.
    EXPECT_LE(1u, FakeDrivers::ArgsOf("IJBN1Cfg.PutPortUID").size());
    EXPECT_EQ("0," + std::to_string(port), FakeDrivers::ArgsOf("IJBN1Cfg.PutPortUID").front());
}

// --- the destruction ---

TEST_F(CardElementTest, DestructionWithTheHierarchyModelOutOfReachStillFreesSlotAndAlarms)
{
    // The filed alarm number 41 must come back in the acknowledgement "UpdateAckState 41 1", which
    // shows that the card's open alarms are closed with it.
    const LONG card = FileCard([](CJBN& c) { c.m_alarmIds[ALARM_ID_CONFIG_MODIFIED] = 41; });
    (void)FilePort(card, 0);
    // Two things fail at once: the walk over the children, and the removal of the card's own
    // entry, for which no update object is left. Each must leave one log entry, and neither may
    // stop the slot or the alarms from being freed.
    set_element_hierarchy(std::make_shared<CTreeWithoutWalk>(m_hierarchy));
    set_element_hierarchy_update(nullptr);
    // The slot starts as assigned, since a zero afterwards would otherwise prove nothing.
    ScriptCardSlot(kDetectedCard);

    EXPECT_HR(S_OK, WithCard(card, [](Transaction& tx, CJBN& c) { tx.Delete(&c); }));
    EXPECT_EQ(0, FakeDrivers::SlotInfo(kCardSlot).usDevTypeAssigned);
    // The acknowledgement leaves through the event outbox once the removal has committed.
    EXPECT_HR(S_OK, CEventOutboxWorker(DatabasePath(), make_side_server_delivery()).SendNow());
    EXPECT_EQ((std::vector<std::string>{"UpdateAckState 41 1"}), m_alarms->Calls());
    EXPECT_FALSE(Filed(card));
    EXPECT_EQ(1u, LogCount("Unable to delete children"));
    EXPECT_EQ(1u, LogCount("Unable to delete from Comm Model"));
}

TEST_F(CardElementTest, TheUnitFreesTheSlotOnlyOnceTheRemovalHasCommitted)
{
    struct Case
    {
        const char* name;
        bool undone;
        std::size_t slotPuts;
        USHORT assigned; // the slot's assignment afterwards
        bool filed;
    };
    // After a commit the unit gets one slot write and the assignment drops from 2 to 0. After an
    // abort there is no write, the assignment stays 2 and the card is still filed, so unit and
    // database agree either way.
    for (const Case c : {Case{"committed", false, 1, 0, false}, Case{"undone", true, 0, kDetectedCard, true}})
    {
        SCOPED_TRACE(c.name);
        const LONG card = FileCard();
        FakeDrivers::Reset();
        ScriptCardSlot(kDetectedCard);
        std::size_t putsInside = 0;
        (void)WithCard(card,
                       [&](Transaction& tx, CJBN& element)
                       {
                           tx.Delete(&element);
                           // Counted after the delete but before a possible abort, so a write made
                           // during the delete itself would show here.
                           putsInside = FakeDrivers::Count("IQNBConfig.PutSlotInfo");
                           if (c.undone)
                               tx.Abort();
                       });
        EXPECT_EQ(0u, putsInside) << "the unit was told inside the removal's transaction";
        EXPECT_EQ(c.slotPuts, FakeDrivers::Count("IQNBConfig.PutSlotInfo"));
        EXPECT_EQ(c.assigned, FakeDrivers::SlotInfo(kCardSlot).usDevTypeAssigned);
        EXPECT_EQ(c.filed, Filed(card));
    }
}

TEST_F(CardElementTest, ChildWalkEndsAtAChildThatCanBeNeitherDestroyedNorRemoved)
{
    struct Case
    {
        const char* name;
        bool portRefused; // the model refuses the port's own removal too
        std::size_t orphanDeletes;
    };
    // The walk ends at the first child that stays: with the port's entry refused, the orphan is never
    // reached.
    for (const Case c : {Case{"orphan entry", false, 1}, Case{"orphan entry and port entry", true, 0}})
    {
        SCOPED_TRACE(c.name);
        const LONG card = FileCard();
        const LONG port = FilePort(card, 0);
        constexpr LONG kOrphan = 990001; // an entry of the model without an element
        // Added after the port, so the walk meets the port first and the orphan second. No element
        // stands behind the entry, which leaves removal from the model as the only way to be rid
        // of it.
        m_hierarchy->Add(kOrphan, card);
        m_update->calls.clear();
        // The refusal makes the orphan a child that stays. In the first case the port goes, the
        // orphan's one delete is refused and one log entry follows; in the second the port's
        // element goes but its entry stays, and the walk stops there.
        m_update->refuseDelete = {kOrphan};
        if (c.portRefused)
            m_update->refuseDelete.insert(port);
        m_logs.clear();

        EXPECT_HR(S_OK, WithCard(card, [](Transaction& tx, CJBN& cardElement) { tx.Delete(&cardElement); }));
        EXPECT_FALSE(Filed(card));
        EXPECT_FALSE(Filed(port));
        EXPECT_EQ(1u, LogCount("Unable to delete child"));
        // The destruction went on: the card's own entry left the model.
        EXPECT_EQ(1u, m_update->CountOf("Delete " + std::to_string(card)));
        // The model's recorder notes a delete also when it refuses it, so the count tells whether
        // the walk got as far as the orphan.
        EXPECT_EQ(c.orphanDeletes, m_update->CountOf("Delete " + std::to_string(kOrphan)));
        m_update->refuseDelete.clear();
        // Entries whose removal was refused are taken out of the tree by hand, so that the next
        // case starts without them.
        m_hierarchy->Remove(kOrphan);
        m_hierarchy->Remove(port);
    }
}
} // namespace
} // namespace zp::server::testing
