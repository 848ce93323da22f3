// The card manager against the recording fake drivers, in the element managers' fixture: a connected unit
// above real card elements; adding a card (three attempts, the failure's log entry), the card backup lock
// from the server's own thread and from a client over the wire, the walk of EnableAllPorts, the slot of any
// element, the stored reads that never reach the card, and the live reads' answer for a silent card.
#include "CardManagerFixture.h"

#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"

#include <gtest/gtest.h>
#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeDrivers;

constexpr HRESULT kCardNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kCardRefused = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kAddLocked = static_cast<HRESULT>(0x8004431Bu);
constexpr HRESULT kSilentCard = static_cast<HRESULT>(0x8004200Cu);
constexpr HRESULT kNoAnswer = static_cast<HRESULT>(0x80044016u);
constexpr HRESULT kCardNotConnected = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kCardStale = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kLabelRefused = static_cast<HRESULT>(0x8004100Bu);
constexpr LONG kSlot = 3;

class CardManagerTest : public CardManagerFixture
{
protected:
    void SetUp() override
    {
        CardManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_card = AddCardElement(kSlot, "JBN3");
    }

    // The uid the next new element takes.
    LONG NextUid()
    {
        const LONG uid = AddElement<CPortTestUnit>(0);
        return uid + 1;
    }

    LONG m_card = 0;
    long m_callsInTransactions = 0;
};

// No card method of these tests calls a unit inside an update transaction.
class CardManagerCountedTest : public CardManagerTest
{
protected:
    void SetUp() override
    {
        CardManagerTest::SetUp();
        m_callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit call ran inside an update transaction";
        CardManagerTest::TearDown();
    }
};

// --- adding a card ---

// A card that never answers: three attempts, each a new element with its own uid (used up though nothing
// stays), one log entry naming the slot, nothing stored, the uid output 0.
TEST_F(CardManagerTest, AddJBNOfACardThatDoesNotAnswerTriesThreeTimesLogsOnceAndStoresNothing)
{
    FakeDrivers::Fail("IJBN1Cfg.Connect", kSilentCard);
    const std::vector<LONG> before = Cards();
    const LONG first = NextUid();
    LONG uid = 77;
    EXPECT_TRUE(FAILED(m_manager.AddJBN(kEditor, m_unit, 4, 1, uid)));
    EXPECT_EQ(0, uid);
    EXPECT_EQ(before, Cards()) << "nothing of the attempts is stored";
    EXPECT_EQ(first + 4, NextUid()) << "three attempts used up three uids";
    EXPECT_EQ(3u, FakeDrivers::Count("IJBN1Cfg.Connect"));

    const auto events = m_log->Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("JBN Add Failed: Please check card slot 4", events[0].text);
    EXPECT_EQ(m_unit, events[0].source);
    EXPECT_EQ(0x1000, events[0].type);
}

// The backup lock of cards refuses a card below the locked unit before the rights check, for any caller
// and with the uid output left as it came; a card below another unit goes on to the rights check.
TEST_F(CardManagerTest, AddJBNBelowABackupLockedUnitIsRefusedBeforeTheRightsCheck)
{
    const LONG otherUnit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
    set_backup_lock(BackupLockKind::Cards, {true, m_unit});
    struct Case
    {
        const char* name;
        LONG token;
        LONG parent;
        HRESULT expected;
        LONG uidAfter;
        std::size_t rightsAsked;
    };
    const Case cases[] = {
        {"reader below the locked unit", kReader, m_unit, kAddLocked, 77, 0},
        {"editor below the locked unit", kEditor, m_unit, kAddLocked, 77, 0},
        {"reader below another unit", kReader, otherUnit, kCardRefused, 0, 1},
    };
    for (const Case& c : cases)
    {
        const std::size_t asked = m_rights.Calls();
        LONG uid = 77;
        EXPECT_HR(c.expected, m_manager.AddJBN(c.token, c.parent, 4, 1, uid)) << c.name;
        EXPECT_EQ(c.uidAfter, uid) << c.name;
        EXPECT_EQ(c.rightsAsked, m_rights.Calls() - asked) << c.name;
    }
    EXPECT_EQ(std::vector<LONG>{m_card}, Cards());
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

// --- the backup lock ---

// From the server's own thread (a collocated call) the lock is set and any uid lifts it; a client on a
// link is refused and the lock stays as it was, set or clear.
TEST_F(CardManagerTest, BackupLockServesOnlyTheServersOwnThreads)
{
    zp::remote::CObjectFacets made;
    add_card_manager_facets(made);
    const auto object = zp::remote::ExportObject(std::move(made));
    ASSERT_NE(nullptr, object);
    const auto own = Ice::uncheckedCast<B::IJBNManagementPrx>(object->ice_facet("IJBNManagement"));

    // A client: a communicator of its own, reaching the object through its endpoint.
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->setProperty("Ice.Default.Timeout", "10000");
    const auto client = Ice::initialize(init);
    const auto remote = Ice::uncheckedCast<B::IJBNManagementPrx>(
        client->stringToProxy(object->ice_toString())->ice_facet("IJBNManagement"));

    struct Case
    {
        const char* name;
        std::shared_ptr<B::IJBNManagementPrx> caller;
        BackupLockState before;
        bool lock;
        LONG uid;
        HRESULT expected;
        BackupLockState after;
    };
    const Case cases[] = {
        {"own thread locks", own, {false, 0}, true, 5, S_OK, {true, 5}},
        {"own thread unlocks with another uid", own, {true, 5}, false, 7, S_OK, {false, 0}},
        {"client locks", remote, {false, 0}, true, 5, E_ACCESSDENIED, {false, 0}},
        {"client unlocks", remote, {true, 5}, false, 7, E_ACCESSDENIED, {true, 5}},
    };
    for (const Case& c : cases)
    {
        set_backup_lock(BackupLockKind::Cards, c.before);
        EXPECT_HR(c.expected,
                  zp::remote::Modal(
                      [&]
                      { return c.lock ? c.caller->LockForBackup(c.uid) : c.caller->UnlockForBackup(c.uid); }))
            << c.name;
        const BackupLockState now = backup_lock(BackupLockKind::Cards);
        EXPECT_EQ(c.after.locked, now.locked) << c.name;
        EXPECT_EQ(c.after.unit, now.unit) << c.name;
        EXPECT_FALSE(backup_lock(BackupLockKind::Ports).locked) << c.name << ": the ports' lock is another";
    }
    client->destroy();
    zp::remote::UnexportObject(object);
}

// A set card lock refuses the card writes of cards below that unit only.
TEST_F(CardManagerTest, CardBackupLockRefusesTheWritesOfCardsBelowTheLockedUnit)
{
    const LONG otherUnit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
    const LONG otherCard = AddElement<CJBN>(otherUnit, {}, 5);
    set_backup_lock(BackupLockKind::Cards, {true, m_unit});
    B::GENERALPROP general{0, "Card", "ann", "Shelf", 0};
    std::string lastUser;
    EXPECT_HR(ZPS_E_CARD_BACKUP_LOCKED, m_manager.SetAll(kReader, m_card, general, {}, {}, {}));
    EXPECT_HR(ZPS_E_CARD_BACKUP_LOCKED,
              m_manager.VerifyAndSetAll(kReader, m_card, 1, general, {}, {}, {}, lastUser));
    EXPECT_HR(ZPS_E_CARD_BACKUP_LOCKED, m_manager.SetFirmwareVersion(kReader, m_card, 2.5, 0));
    EXPECT_HR(kCardRefused, m_manager.SetAll(kReader, otherCard, general, {}, {}, {}));
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

// --- properties ---

// The version that GetAll hands out stores once; the second writer learns who changed the card.
TEST_F(CardManagerTest, VerifyAndSetAllStoresOnceWithTheVersionGetAllGave)
{
    B::GENERALPROP general;
    B::JBNHARDWAREPROP hardware;
    B::NOTESPROP notes;
    B::JBNSTATUSPROP status;
    LONG version = 0;
    ASSERT_HR(S_OK, m_manager.GetAll(kEditor, m_card, general, hardware, notes, status, version));
    EXPECT_EQ("JBN3", hardware.modelNumber);
    B::JBNSTATUSPROP enabled{};
    enabled.alarmEnable = 1;
    enabled.JBNEnable = 1;
    enabled.limitEnable = 1;
    std::string lastUser = "x";
    B::GENERALPROP first{0, "Card", "ann", "Shelf", 0};
    EXPECT_HR(S_OK,
              m_manager.VerifyAndSetAll(kEditor, m_card, version, first, {}, {"n1"}, enabled, lastUser));
    EXPECT_EQ("", lastUser);
    B::GENERALPROP second{0, "Card", "bob", "Shelf", 0};
    EXPECT_HR(kCardStale,
              m_manager.VerifyAndSetAll(kEditor, m_card, version, second, {}, {"n2"}, enabled, lastUser));
    EXPECT_EQ("ann", lastUser);
    LONG now = 0;
    ASSERT_HR(S_OK, m_manager.GetVersionNumber(kEditor, m_card, now));
    EXPECT_EQ(version + 1, now);
}

// EnableAllPorts walks the card's children: without a child nothing was enabled; a disabled port is
// enabled; a card whose unit is not connected asks for the connection first.
TEST_F(CardManagerTest, EnableAllPortsAnswersTheLastEnableAndUnexpectedWithoutChildren)
{
    const LONG lonely = AddCardElement(6, "JBN1");
    const LONG withPort = AddCardElement(7, "JBN1");
    const LONG port = AddElement<CJBNPort>(withPort,
                                           [](CJBNPort& p)
                                           {
                                               p.m_portNumber = 0;
                                               p.m_status.m_enabled = 0;
                                           });
    const LONG offlineUnit = AddElement<CPortTestUnit>(0);
    const LONG offlineCard = AddElement<CJBN>(offlineUnit, {}, 2);
    struct Case
    {
        const char* name;
        LONG card;
        HRESULT expected; // S_OK: any success (the port's push answers its own success code)
    };
    const Case cases[] = {
        {"card without ports", lonely, E_UNEXPECTED},
        {"card with a disabled port", withPort, S_OK},
        {"card of a unit that is not connected", offlineCard, kCardNotConnected},
    };
    for (const Case& c : cases)
    {
        const HRESULT hr = m_manager.EnableAllPorts(kEditor, c.card);
        if (c.expected == S_OK)
            EXPECT_TRUE(SUCCEEDED(hr)) << c.name << ": " << HResultText(hr);
        else
            EXPECT_HR(c.expected, hr) << c.name;
    }
    LONG enabledFlag = 0;
    ASSERT_HR(S_OK,
              With(port, [&](Transaction&, CNetworkElement& e) { enabledFlag = e.m_status.m_enabled; }));
    EXPECT_EQ(1, enabledFlag);
}

// GetSlotNumber answers the slot of any element that has one, without a kind or status check.
TEST_F(CardManagerTest, SlotNumberOfACardItsPortAndAnUnknownUid)
{
    const LONG port = AddElement<CJBNPort>(m_card, [](CJBNPort& p) { p.m_portNumber = 2; });
    const LONG waiting = AddCardElement(9, "JBN1", [](CJBN& c) { c.m_parentConnected = 0; });
    struct Case
    {
        const char* name;
        LONG uid;
        HRESULT expected;
        SHORT slot;
    };
    const Case cases[] = {
        {"card", m_card, S_OK, kSlot},
        {"port of the card", port, S_OK, kSlot},
        {"card waiting for its unit", waiting, S_OK, 9},
        {"unknown uid", 99999, kCardNoSuchElement, -1},
    };
    for (const Case& c : cases)
    {
        SHORT slot = -1;
        EXPECT_HR(c.expected, m_manager.GetSlotNumber(kReader, c.uid, slot)) << c.name;
        EXPECT_EQ(c.slot, slot) << c.name;
    }
}

// The stored reads answer from the database with right 0 and never reach the card.
TEST_F(CardManagerTest, StoredReadsAnswerFromTheDatabaseWithoutADriverCall)
{
    const LONG card = AddCardElement(8, "JBN3",
                                     [](CJBN& c)
                                     {
                                         c.m_hardware.m_minFrequency = 5.0;
                                         c.m_hardware.m_maxFrequency = 200.0;
                                         for (int i = 1; i <= 4; ++i)
                                             c.m_hardware.set_firmware_revision(i, "r" + std::to_string(i));
                                     });
    double minimum = 0;
    double maximum = 0;
    EXPECT_HR(S_OK, m_manager.GetFreqRange(kReader, card, minimum, maximum));
    EXPECT_DOUBLE_EQ(5.0, minimum);
    EXPECT_DOUBLE_EQ(200.0, maximum);
    std::string model;
    EXPECT_HR(S_OK, m_manager.GetModelNumber(kReader, card, model));
    EXPECT_EQ("JBN3", model);
    B::JBNHARDWAREEXTPROP ex;
    EXPECT_HR(S_OK, m_manager.GetHardwareEx(kReader, card, ex));
    EXPECT_EQ("r1", ex.firmwareDSPRev);
    EXPECT_EQ("r2", ex.firmwareDEMODRev);
    EXPECT_EQ("r3", ex.firmwareFPGARev);
    EXPECT_EQ("r4", ex.firmwareAuxRev);
    EXPECT_TRUE(FakeDrivers::Calls().empty()) << FakeDrivers::Calls().front().method;
}

// The live read of the further revisions asks only a third-generation card for them; the main revision
// and the model read live are what is stored afterwards; no state or uid is written.
TEST_F(CardManagerTest, OnlyTheThirdGenerationReadsItsFurtherRevisions)
{
    struct Case
    {
        const char* model;
        std::vector<std::string> furtherReads;
        std::size_t mainReads;
        double main;
        std::string further;
    };
    const Case cases[] = {
        {"JBN3", {"0", "1", "2", "3", "4"}, 0, 3.1, "3.10"},
        {"JBN2", {}, 1, 2.5, "earlier"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        const LONG card = AddCardElement(6, "JBN1",
                                         [](CJBN& e)
                                         {
                                             for (int index = 1; index < kJBNFirmwareRevisions; ++index)
                                                 e.m_hardware.set_firmware_revision(index, "earlier");
                                         });
        FakeDrivers::Reset();
        FakeDrivers::OutText("IJBN1Cfg.GetModelNo", c.model);
        FakeDrivers::OutText("IJBN1Cfg.GetFirmware3000Rev", "3.10");
        FakeDrivers::OutText("IJBN1Cfg.GetFirmwareRev", "2.50");
        B::JBNHARDWAREEXTPROP further{};
        EXPECT_HR(S_OK, m_manager.GetLiveHWPropertiesEx(kEditor, card, further));
        EXPECT_EQ(c.furtherReads, FakeDrivers::ArgsOf("IJBN1Cfg.GetFirmware3000Rev"));
        EXPECT_EQ(c.mainReads, FakeDrivers::Count("IJBN1Cfg.GetFirmwareRev"));
        for (const std::string& revision : {further.firmwareDSPRev, further.firmwareDEMODRev,
                                            further.firmwareFPGARev, further.firmwareAuxRev})
            EXPECT_EQ(c.further, revision);
        // No setup: no state or uid written.
        EXPECT_EQ(0u, FakeDrivers::Count("IJBN1Cfg.PutState") + FakeDrivers::Count("IJBN1Cfg.PutUID"));
        double main = 0;
        EXPECT_HR(S_OK, m_manager.GetCurrentVersionNumber(kReader, card, main));
        EXPECT_DOUBLE_EQ(c.main, main);
        std::string model;
        EXPECT_HR(S_OK, m_manager.GetModelNumber(kReader, card, model));
        EXPECT_EQ(c.model, model);
    }
}

// A card that does not answer: only the two live reads answer 0x80044016; their other failures and the
// other methods' device results pass unchanged; a reader may not read live.
TEST_F(CardManagerTest, LiveReadsAnswerNoAnswerForASilentCardOnly)
{
    struct Case
    {
        const char* name;
        LONG token;
        HRESULT device;
        HRESULT expected;
    };
    const Case cases[] = {
        {"silent card", kEditor, kSilentCard, kNoAnswer},
        {"card refusing", kEditor, kLabelRefused, kLabelRefused},
        {"reader", kReader, kSilentCard, kCardRefused},
    };
    for (const Case& c : cases)
    {
        FakeDrivers::Reset();
        FakeDrivers::Fail("IJBN1Cfg.GetModelNo", c.device);
        B::JBNHARDWAREPROP hardware;
        EXPECT_HR(c.expected, m_manager.GetLiveHWProperties(c.token, m_card, hardware)) << c.name;
        B::JBNHARDWAREEXTPROP ex;
        EXPECT_HR(c.expected, m_manager.GetLiveHWPropertiesEx(c.token, m_card, ex)) << c.name;
    }
    FakeDrivers::Reset();
    FakeDrivers::Fail("IJBN1Cfg.PutLabel", kSilentCard);
    B::GENERALPROP general{0, "Card", "ann", "Shelf", 0};
    EXPECT_HR(kSilentCard, m_manager.SetAll(kEditor, m_card, general, {}, {}, {})) << "a push is not mapped";
}

// --- a card that does not answer ---

// The real card driver against the scriptable test unit on 127.134.0.x, as the card's unit.
class SilentUnitCardPushTest : public CardManagerCountedTest
{
protected:
    static constexpr int kSilentSeconds = 4;
    static constexpr const char* kUnitAddress = "127.134.0.10";

    void SetUp() override
    {
        CardManagerCountedTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();
        ASSERT_HR(S_OK, m_testUnit.Start(kUnitAddress, 0, {"JBN1CFGSVR"}));
        zp::device::SetDevicePortMapperPort(m_testUnit.PortMapperPort());
        zp::driver::SetCallTimeoutForTesting(kSilentSeconds);
        CPortTestUnit::s_ipAddress = kUnitAddress;
    }
    void TearDown() override
    {
        m_testUnit.Stop();
        zp::device::SetDevicePortMapperPort(0);
        zp::driver::SetCallTimeoutForTesting(0);
        CPortTestUnit::s_ipAddress = CPortTestUnit::kIpAddress;
        CardManagerCountedTest::TearDown();
    }
    std::string StoredLabel(LONG card)
    {
        B::GENERALPROP general;
        B::JBNHARDWAREPROP hardware;
        B::NOTESPROP notes;
        B::JBNSTATUSPROP status;
        LONG version = 0;
        EXPECT_HR(S_OK, m_manager.GetAll(kEditor, card, general, hardware, notes, status, version));
        return general.label;
    }

    CTestUnit m_testUnit;
};

// While SetAll waits on a card that does not take its label, another thread's writer (as a connection
// keeper) commits at once; the push answers the card's no-answer code and nothing of the call is stored.
// Once the card answers again, the same SetAll reaches it and stores.
TEST_F(SilentUnitCardPushTest, AWriterCommitsAtOnceWhileSetAllWaitsAndTheAnswerIsTheCardsNoAnswer)
{
    using Clock = std::chrono::steady_clock;
    const LONG other = AddCardElement(5, "JBN1");
    const std::string before = StoredLabel(m_card);
    m_testUnit.Silent("JBN1CFGSVR", JBN1CFGSVR_PutLabel);

    std::atomic<bool> ended{false};
    HRESULT written = E_UNEXPECTED;
    double writeMs = -1;
    std::thread writer(
        [&]
        {
            while (!ended && m_testUnit.CountOf("JBN1CFGSVR", JBN1CFGSVR_PutLabel) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (ended)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the put is in flight
            const auto t0 = Clock::now();
            written =
                With(other, [](Transaction&, CNetworkElement& e) { e.m_general.m_location = "Rack 2"; });
            writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        });
    B::GENERALPROP general{0, "Card above the river", "ann", "Shelf", 0};
    const auto t0 = Clock::now();
    EXPECT_HR(kSilentCard, m_manager.SetAll(kEditor, m_card, general, {}, {}, {}));
    const double pushSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ended = true;
    writer.join();

    EXPECT_GE(pushSeconds, kSilentSeconds - 1.0) << "the push did not wait for the card";
    EXPECT_HR(S_OK, written);
    // A held write lock would keep the writer for the rest of the card's time-out.
    EXPECT_LT(writeMs, 2000.0);
    std::printf("push waited %.1f s; writer %.1f ms\n", pushSeconds, writeMs);
    EXPECT_EQ(before, StoredLabel(m_card)) << "a failed push stores nothing";
    std::string location;
    ASSERT_HR(S_OK, With(other,
                         [&](Transaction&, CNetworkElement& e) { location = e.m_general.m_location.str(); }));
    EXPECT_EQ("Rack 2", location);

    m_testUnit.Answer("JBN1CFGSVR", JBN1CFGSVR_PutLabel, 0);
    EXPECT_HR(S_OK, m_manager.SetAll(kEditor, m_card, general, {}, {}, {}));
    EXPECT_EQ("Card above the river", StoredLabel(m_card));
    // The label put, in the card's slot, is the last one the card was sent.
    JBN1LabelStc sent{};
    for (const auto& request : m_testUnit.Requests())
        if (request.strProgram == "JBN1CFGSVR" && request.ulProc == JBN1CFGSVR_PutLabel)
        {
            ASSERT_TRUE(CTestUnit::DecodeArgs(request, &sent));
        }
    EXPECT_EQ(kSlot, sent.usJBNID);
    EXPECT_STREQ("Card above the river", sent.szLabel);
}
} // namespace
} // namespace zp::server::testing
