// The two whole-unit synchronisations and the card list of the system controller: the headless simulator
// plays the unit for the normal paths (127.0.80.x), CTestUnit for the order of the driver's calls and odd
// answers (127.0.71.x); the stand-in card, ports and modem record what they are told.
#include "UnitDriverTest.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "ElementStandIns.h"
#include "ObjectStore/FaultInjection.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

namespace zp::server::test
{
namespace
{
using testing::StandInLog;

constexpr std::uint32_t kSyncPutLabel = 11, kSyncPutUID = 17;
constexpr std::uint32_t kResetQNB = 2;

class UnitSyncTest : public UnitDriverTest
{
protected:
    void SetUp() override
    {
        UnitDriverTest::SetUp();
        CountUnitCallsInTransactions();
    }
    void TearDown() override
    {
        ExpectNoUnitCallsInTransactions();
        UnitDriverTest::TearDown();
    }
    // The element events of the class that the element received.
    std::size_t EventsOf(int uid, USHORT eventClass)
    {
        return static_cast<std::size_t>(std::count_if(
            StandInLog::events.begin(), StandInLog::events.end(),
            [&](const CElementEvent& e) { return e.m_lUID == uid && e.m_eventClass == eventClass; }));
    }
};

TEST_F(UnitSyncTest, SyncToTheUnitAssignsDetectedTypesPushesReappliesAndResetsOnlyAnEnabledUnit)
{
    StartTestUnit("127.0.71.2", {"QNBCFGSVR", "JBN1EVTSVR", "QNBCOMMSVR"});
    AnswerSlots(3);
    AnswerSlotTypes(6);
    for (const LONG enabled : {1, 0})
    {
        SCOPED_TRACE(enabled);
        const int uid = AddUnit("127.0.71.2",
                                [&](CQNB& u)
                                {
                                    u.m_slotCount = 3;
                                    u.m_status.m_enabled = enabled;
                                });
        store_connection_state(uid, 1);
        const int card = AddCard(uid, 2);
        m_unit.ClearRequests();
        StandInLog::Reset();
        EXPECT_HR(S_OK, sync_to_qnb(uid));
        EXPECT_EQ((std::vector<USHORT>{6, 6}), AssignedTypesWritten()) << "every slot written";
        EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kSyncPutLabel)) << "the settings pushed";
        EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kSyncPutUID)) << "the new-unit data written";
        EXPECT_EQ(1u, EventsOf(card, 3)) << "the card re-applies its configuration";
        EXPECT_EQ(enabled ? 1u : 0u, m_unit.CountOf("QNBCOMMSVR", kResetQNB));
    }
}

TEST_F(UnitSyncTest, SyncFromTheUnitRefreshesTheUnitItsCardAndTheCardsPorts)
{
    StartTestUnit("127.0.71.3", {"QNBCFGSVR"});
    AnswerSlots(3);
    AnswerSlotTypes(2);
    const int uid = AddUnit("127.0.71.3", [](CQNB& u) { u.m_slotCount = 3; });
    store_connection_state(uid, 1);
    std::vector<int> ports;
    const int card = AddCard(uid, 1, &ports);
    StandInLog::Reset();
    EXPECT_HR(S_OK, sync_from_qnb(uid));
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kPutSlotInfo)) << "nothing written to the unit";
    EXPECT_EQ(1u, EventsOf(card, 7));
    for (const int port : ports)
        EXPECT_EQ(1u, EventsOf(port, 7)) << port;
}

// The normal paths against the simulator: what the server wrote is read back from the unit.
TEST_F(UnitSyncTest, SyncToTheSimulatorAssignsItsDetectedCardAndWritesTheSettingsAndTheNewUnitData)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator("127.0.80.2"));
    ASSERT_NO_FATAL_FAILURE(Simulator("slot 3 detected 6"));
    ASSERT_NO_FATAL_FAILURE(Simulator("slot 4 detected 8"));
    ASSERT_NO_FATAL_FAILURE(Simulator("slot 4 assigned 2"));
    const int uid = ConnectedUnit("127.0.80.2",
                                  [](CQNB& u)
                                  {
                                      u.m_slotCount = 16;
                                      u.m_general.m_location = "north cabinet";
                                      u.m_advanced.m_watchdogTime = 1200;
                                  });
    const int card = AddCard(uid, 3);
    StandInLog::Reset();
    EXPECT_HR(S_OK, sync_to_qnb(uid));

    for (const auto& [slot, assigned] : {std::pair<USHORT, USHORT>{3, 6}, {4, 8}, {5, 0}})
    {
        QNBSlotInfoStc entry{};
        ASSERT_HR(S_OK, Reader().GetSlotInfo(slot, &entry)) << slot;
        EXPECT_EQ(assigned, entry.usDevTypeAssigned) << slot;
    }
    EXPECT_EQ("north cabinet", SimulatorText(&IQNBConfig::GetLocation)) << "the settings pushed";
    ULONG interval = 0, unitUid = 0;
    EXPECT_HR(S_OK, Reader().GetWatchDogInterval(&interval));
    EXPECT_EQ(1200u, interval);
    EXPECT_HR(S_OK, Reader().GetUID(&unitUid));
    EXPECT_EQ(static_cast<ULONG>(uid), unitUid) << "the new-unit data written";
    EXPECT_EQ(kServerAddress, SimulatorText(&IQNBConfig::GetSCNetworkIPAddr));
    EXPECT_EQ(1u, EventsOf(card, 3)) << "the card re-applies its configuration";
    WithUnit(uid, [&](Transaction&, CQNB& unit) { EXPECT_EQ("QNB5", unit.get_model_number()); });
}

// The unit takes one configuration connection at a time: the connection that proves it answers ends before
// the refresh reads it.
TEST_F(UnitSyncTest, SyncFromTheSimulatorReadsItsDescriptionAndRefreshesTheCardsAndPorts)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator("127.0.80.3"));
    const zp::com::CBstr location("south cabinet");
    ASSERT_HR(S_OK, Reader().PutLocation(location.Get()));
    ASSERT_HR(S_OK, Reader().PutWatchDogInterval(2400));
    ReleaseReader();
    const int uid = ConnectedUnit("127.0.80.3", [](CQNB& u) { u.m_slotCount = 16; });
    std::vector<int> ports;
    const int card = AddCard(uid, 2, &ports);
    StandInLog::Reset();
    EXPECT_HR(S_OK, sync_from_qnb(uid));
    WithUnit(uid,
             [&](Transaction& tx, CQNB& unit)
             {
                 EXPECT_EQ("QNB5", unit.get_model_number());
                 EXPECT_EQ("south cabinet", unit.m_general.m_location.str());
                 EXPECT_EQ(2400u, unit.m_advanced.m_watchdogTime);
                 EXPECT_EQ(16, unit.m_slotCount);
                 EXPECT_EQ("Brackwater", unit.get_label(tx));
             });
    EXPECT_EQ(1u, EventsOf(card, 7));
    for (const int port : ports)
        EXPECT_EQ(1u, EventsOf(port, 7)) << port;
}

// Each synchronisation runs in its own labelled frame: a database error inside it undoes the frame's work
// and answers 0x80044101 (the system controller's own frame commits).
TEST_F(UnitSyncTest, ADatabaseErrorInsideASynchronisationNamesItsFrameAndAnswersItsCode)
{
    StartTestUnit("127.0.71.6", {"QNBCFGSVR", "JBN1EVTSVR", "QNBCOMMSVR"});
    AnswerSlots(2);
    struct Row
    {
        const char* label;
        HRESULT (*sync)(LONG);
        HRESULT expected;
    };
    for (const Row& row : {Row{"sync_to_hardware", &sync_from_qnb, static_cast<HRESULT>(0x80044101u)},
                           Row{"syncqnb_to_hardware", &sync_to_qnb, static_cast<HRESULT>(0x80044101u)}})
    {
        SCOPED_TRACE(row.label);
        const int uid = ConnectedUnit("127.0.71.6");
        std::vector<std::string> errors;
        set_database_error_sink([&](const std::string& line) { errors.push_back(line); });
        // The first write fails: the frame's first change (the unit's label as read). The system
        // controller's and the frame's database opens write nothing, since the file was checked when this
        // process first opened it.
        zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Write, 1, SQLITE_IOERR);
        EXPECT_HR(row.expected, row.sync(uid));
        zp::objectstore::FaultInjection::Disarm();
        set_database_error_sink(nullptr);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(std::string::npos, errors.front().find(std::string(":") + row.label)) << errors.front();
        WithUnit(uid, [&](Transaction&, CQNB& unit) { EXPECT_EQ(0, unit.m_slotCount) << "nothing stored"; });
    }
}

TEST_F(UnitSyncTest, UnreachableOrUnconnectedUnitsAreNotSynchronised)
{
    const int uid = AddUnit("127.0.71.4");
    EXPECT_HR(static_cast<HRESULT>(0x80044023u), sync_from_qnb(uid));
    EXPECT_HR(static_cast<HRESULT>(0x80044023u), sync_to_qnb(uid));
}

TEST_F(UnitSyncTest, TheSystemControllerAnswersItsCodesForWhatIsNotAControlUnit)
{
    const int uid = AddUnit("127.0.71.5");
    const int card = AddCard(uid, 1);
    for (const int other : {card, 987654})
    {
        SCOPED_TRACE(other);
        EXPECT_HR(static_cast<HRESULT>(0x80044110u), sync_from_qnb(other));
        EXPECT_HR(static_cast<HRESULT>(0x80044020u), sync_to_qnb(other));
    }
}
} // namespace
} // namespace zp::server::test
