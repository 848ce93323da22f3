// A control unit's settings between the central database and the unit: the push, the description read
// back, the slot checks, the card list, the parent-state rule, the property records and the dispatcher's
// slot and configuration notices. The headless simulator plays the unit for the normal paths (127.0.81.x),
// CTestUnit for the order of the driver's calls and odd answers (127.0.70.x).
#include "UnitDriverTest.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "Common/ZPDateTime.h"
#include "ElementStandIns.h"
#include "ObjectStore/Dictionary.h"
#include "ObjectStore/FaultInjection.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using testing::StandInLog;

// QNBCFGSVR procedures.
constexpr std::uint32_t kGetModelNo = 1, kGetSBCModelNo = 4, kGetSoftwareRev = 8, kGetNumHardDisk = 9,
                        kGetHardDiskInfo = 10, kPutLabel = 11, kPutLocation = 13, kPutUID = 17,
                        kPutSCNetworkIPAddr = 28, kPutTime = 36, kConnect = 38, kPutSNMPEnabled = 45;
// JBN1EVTSVR procedures.
constexpr std::uint32_t kEnableLimitEvents = 4, kDisableLimitEvents = 5;
// A failure code (top bit set). Given as the answer to the label it makes the push return E_FAIL,
// not this value, and leaves the unit's connection state at 0.
constexpr std::uint32_t kNoAnswer = 0x8004200c;

// Adds one rule to every test of the suite: the count of blocking calls made inside update
// transactions must be the same after the test body as before it. So a push, read or slot check
// started from a WithUnit block has to reach the unit after that transaction has ended.
class UnitPropertiesTest : public UnitDriverTest
{
protected:
    void SetUp() override
    {
        UnitDriverTest::SetUp();
        // Taken after the base set-up, so calls made there are not counted. It also runs when the
        // base set-up failed fatally, since an ASSERT there returns from the base method alone;
        // TearDown then still has a start value to compare with.
        CountUnitCallsInTransactions();
    }
    void TearDown() override
    {
        // Compared before the base class disconnects the reader and takes the site down, so only
        // the test body is judged.
        ExpectNoUnitCallsInTransactions();
        UnitDriverTest::TearDown();
    }
    // Called with no transaction open in the test: run_push opens its own on the database and
    // talks to the unit between them.
    HRESULT Push(int uid) { return CQNB::run_push(m_database, uid, {}); }
};

// The two rows lie on either side of the 2.3 limit and have opposite limit flags, so one pass
// checks both decisions: 2.2 with limits on expects no SNMP call and an enable, 2.3 with limits
// off expects one SNMP call and a disable.
TEST_F(UnitPropertiesTest, PushSendsTheSnmpSwitchFromRevision23AndTheLimitEventsByTheEffectiveLimits)
{
    StartTestUnit("127.0.70.2", {"QNBCFGSVR", "JBN1EVTSVR"});
    struct Row
    {
        const char* revision;
        LONG limitsEnabled;
        bool snmp;
        std::uint32_t limitProc;
    };
    for (const Row& row :
         {Row{"2.2", 1, false, kEnableLimitEvents}, Row{"2.3", 0, true, kDisableLimitEvents}})
    {
        SCOPED_TRACE(row.revision);
        const int uid = ConnectedUnit("127.0.70.2",
                                      [&](CQNB& u)
                                      {
                                          // The revision is set in the stored hardware record and
                                          // the test unit is given no answer for it: the push
                                          // decides from what the database holds.
                                          u.m_hardware.set_software_revision(row.revision);
                                          u.m_status.m_limitsEnabled = row.limitsEnabled;
                                      });
        // Both rows share one test unit, whose request list keeps growing. Without this the second
        // row would count two label calls instead of one.
        m_unit.ClearRequests();
        EXPECT_HR(S_OK, Push(uid));
        EXPECT_EQ(row.snmp ? 1u : 0u, m_unit.CountOf("QNBCFGSVR", kPutSNMPEnabled));
        EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kPutLabel));
        const auto limits = Procs("JBN1EVTSVR");
        // Looks for the one procedure instead of comparing the whole list, so other calls to the
        // same program do not matter.
        EXPECT_NE(limits.end(), std::find(limits.begin(), limits.end(), row.limitProc));
        EXPECT_EQ(1, lookup_connection_state(uid));
    }
}

// The normal path against the simulator: the stored settings are read back from the unit.
TEST_F(UnitPropertiesTest, PushWritesTheStoredSettingsIntoTheSimulator)
{
    // StartSimulator asserts inside a helper, which ends only the helper; the macro is what stops
    // the test itself when the simulator is not ready.
    ASSERT_NO_FATAL_FAILURE(StartSimulator("127.0.81.2"));
    const int uid = ConnectedUnit("127.0.81.2",
                                  [](CQNB& u)
                                  {
                                      u.m_general.m_location = "north cabinet";
                                      u.m_notes = "spare fuse inside";
                                      u.m_advanced.m_watchdogTime = 1500;
                                  });
    // The label is not a member of the unit object. It lies in the root dictionary "elementLabels"
    // under the unit's uid, so it needs a transaction of its own here, before the push reads it.
    WithUnit(uid,
             [&](Transaction& tx, CQNB&)
             {
                 auto* labels = tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"));
                 ASSERT_NE(nullptr, labels);
                 labels->Insert(uid, os_CString("Headend North"));
             });
    EXPECT_HR(S_OK, Push(uid));
    // The first use of the reader opens its connection. It comes after the push has returned,
    // because the unit takes one configuration connection of a host at a time.
    EXPECT_EQ("Headend North", SimulatorText(&IQNBConfig::GetLabel));
    EXPECT_EQ("north cabinet", SimulatorText(&IQNBConfig::GetLocation));
    EXPECT_EQ("spare fuse inside", SimulatorText(&IQNBConfig::GetNotes));
    ULONG interval = 0;
    EXPECT_HR(S_OK, Reader().GetWatchDogInterval(&interval));
    EXPECT_EQ(1500u, interval);
    EXPECT_EQ(1, lookup_connection_state(uid));
}

// The new-unit read against the simulator: the server's address, the clock and the UID are in the unit,
// and the unit's description is stored.
TEST_F(UnitPropertiesTest, NewUnitReadGivesTheSimulatorTheServerTimeAndUidAndStoresItsDescription)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator("127.0.81.3"));
    // Filed but not marked connected: a new unit's read has to make the connection itself.
    const int uid = AddUnit("127.0.81.3");
    // Lower bound for the clock the read will write. The upper bound is taken after reading it
    // back, with 2 seconds of slack, so a slow run does not fail the test.
    const std::uint32_t before = WallSeconds();
    EXPECT_HR(S_OK, Read(uid, true));
    EXPECT_EQ(kServerAddress, SimulatorText(&IQNBConfig::GetSCNetworkIPAddr));
    ULONG unitUid = 0;
    EXPECT_HR(S_OK, Reader().GetUID(&unitUid));
    EXPECT_EQ(static_cast<ULONG>(uid), unitUid);
    LONG clock = 0;
    EXPECT_HR(S_OK, Reader().GetTime(&clock));
    EXPECT_GE(static_cast<std::uint32_t>(clock), before) << "the server's clock";
    EXPECT_LE(static_cast<std::uint32_t>(clock), WallSeconds() + 2);
    WithUnit(uid,
             [&](Transaction& tx, CQNB& unit)
             {
                 EXPECT_EQ("QNB5", unit.get_model_number());
                 EXPECT_EQ("0000001", unit.get_serial_number());
                 EXPECT_EQ("MVME2700", unit.get_sbc_model_number());
                 // Read as a decimal number, 2.10 is below 2.3, so SNMP counts as not supported on
                 // the next line. Compared part by part, 10 would beat 3 and the answer would be
                 // the opposite.
                 EXPECT_EQ("2.10", unit.m_hardware.get_software_revision());
                 EXPECT_FALSE(unit.is_snmp_supported());
                 EXPECT_EQ(1, unit.m_hardware.get_disk_count());
                 EXPECT_EQ(16, unit.m_slotCount);
                 EXPECT_EQ(900u, unit.m_advanced.m_watchdogTime);
                 EXPECT_EQ("Kestrow Saltmarsh", unit.m_general.m_location.str());
                 EXPECT_EQ("Brackwater", unit.get_label(tx));
             });
}

// A read-back that finds the unit as stored changes nothing in the database (every write of the
// transaction would fail), and a label the unit reports anew is stored.
TEST_F(UnitPropertiesTest, AReadOfAnUnchangedUnitWritesNothingAndANewLabelIsStored)
{
    using zp::objectstore::FaultInjection;
    using zp::objectstore::FaultPoint;
    ASSERT_NO_FATAL_FAILURE(StartSimulator("127.0.94.1"));
    const int uid = ConnectedUnit("127.0.94.1");
    // The first read stores the simulator's description; only after it do the unit and the
    // database agree, which the armed read below depends on.
    EXPECT_HR(S_OK, Read(uid, false));
    // Armed from the first write on and repeating, so a single needless write in the next read is
    // caught wherever it comes.
    FaultInjection::Arm(FaultPoint::Write, 1, SQLITE_IOERR, true);
    EXPECT_HR(S_OK, Read(uid, false));
    // The S_OK above could also come from a write error that was swallowed; a count of 0 shows
    // that no write was tried at all.
    EXPECT_EQ(0, FaultInjection::Fired());
    // Has to come before the last read, which must be able to store the new label.
    FaultInjection::Disarm();

    const zp::com::CBstr label{std::string_view("north cabinet unit")};
    // Changes the label in the simulator only. The database still holds the old one, so the next
    // read has exactly this difference to find.
    ASSERT_HR(S_OK, Reader().PutLabel(label.Get()));
    // Frees the unit's one configuration connection for the read that follows.
    ReleaseReader();
    EXPECT_HR(S_OK, Read(uid, false));
    WithUnit(uid, [&](Transaction& tx, CQNB& unit) { EXPECT_EQ("north cabinet unit", unit.get_label(tx)); });
}

TEST_F(UnitPropertiesTest, PushStopsWhenTheUnitDoesNotAnswerTheLabel)
{
    StartTestUnit("127.0.70.3", {"QNBCFGSVR", "JBN1EVTSVR"});
    m_unit.Answer("QNBCFGSVR", kPutLabel, kNoAnswer);
    // Revision 3.0 is above 2.3, so an unhindered push would send the SNMP switch. With a lower
    // revision its absence below would prove nothing.
    const int uid = ConnectedUnit("127.0.70.3", [](CQNB& u) { u.m_hardware.set_software_revision("3.0"); });
    EXPECT_HR(E_FAIL, Push(uid));
    // The label comes before the location, the SNMP switch and the limit events. Its failure ends
    // the push, so none of these may show up.
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kPutLocation));
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kPutSNMPEnabled));
    EXPECT_TRUE(Procs("JBN1EVTSVR").empty());
    EXPECT_EQ(0, lookup_connection_state(uid));
}

TEST_F(UnitPropertiesTest, PushToAUnitThatIsNotConnectedSendsNothingAndAsksTheKeeper)
{
    StartTestUnit("127.0.70.4", {"QNBCFGSVR", "JBN1EVTSVR"});
    const int uid = AddUnit("127.0.70.4");
    // The event's name contains the uid, so the unit has to be filed first; the event is opened
    // before the push so that the test holds it when the push signals it.
    const NamedEventPtr connect = create_named_event(unit_event_name(kConnectRequestEvent, uid));
    EXPECT_HR(static_cast<HRESULT>(0x80044022u), Push(uid));
    // Not even a connect request is sent: the push looks at the connection state first and leaves
    // connecting to the keeper.
    EXPECT_TRUE(m_unit.Requests().empty());
    EXPECT_TRUE(connect->IsSet());
}

TEST_F(UnitPropertiesTest, NewUnitReadGivesAddressTimeAndUidFirstAndStoresTwoOfThreeDisks)
{
    StartTestUnit("127.0.70.5", {"QNBCFGSVR"});
    AnswerText(kGetModelNo, "QNB-77");
    // The record type has to be the one the procedure returns, because AnswerText takes the copy
    // length from its szValue; the default 40-character record would be wrong for this shorter
    // one.
    AnswerText<QNBRetString10Stc>(kGetSoftwareRev, "2.30");
    AnswerRecord<QNBRetUShortStc>(kGetNumHardDisk, [](QNBRetUShortStc& r) { r.usValue = 3; });
    AnswerRecord<QNBRetHardDiskInfoStc>(kGetHardDiskInfo,
                                        [](QNBRetHardDiskInfoStc& r) { r.ulCapacity = 500; });
    AnswerSlots(16);
    const int uid = AddUnit("127.0.70.5");
    EXPECT_HR(S_OK, Read(uid, true));
    const auto procs = Procs("QNBCFGSVR");
    // Guards the range of five built from begin() below, which would run past the end of a shorter
    // list.
    ASSERT_GE(procs.size(), 5u);
    EXPECT_EQ((std::vector<std::uint32_t>{kConnect, kPutSCNetworkIPAddr, kPutTime, kPutUID, kGetModelNo}),
              std::vector<std::uint32_t>(procs.begin(), procs.begin() + 5));
    // Each of the three reported disks is asked for, and the stored count stays at the 3 the unit
    // gave.
    EXPECT_EQ(3u, m_unit.CountOf("QNBCFGSVR", kGetHardDiskInfo));
    WithUnit(uid,
             [&](Transaction&, CQNB& unit)
             {
                 EXPECT_EQ("QNB-77", unit.get_model_number());
                 EXPECT_EQ(3, unit.m_hardware.get_disk_count());
                 EXPECT_EQ(500u, unit.m_hardware.get_disk(1).ulCapacity);
                 EXPECT_EQ(16, unit.m_slotCount);
                 EXPECT_TRUE(unit.is_snmp_supported());
             });
}

TEST_F(UnitPropertiesTest, AFailingReadKeepsWhatWasStoredBeforeIt)
{
    StartTestUnit("127.0.70.6", {"QNBCFGSVR"});
    AnswerText(kGetModelNo, "QNB-NEW");
    // The model number is read before the board's model number, so the failure falls between the
    // two: the first is already taken, the second not.
    m_unit.Answer("QNBCFGSVR", kGetSBCModelNo, 0x80044001);
    const int uid =
        ConnectedUnit("127.0.70.6", [](CQNB& u) { u.m_hardware.set_sbc_model_number("SBC-OLD"); });
    EXPECT_FALSE(SUCCEEDED(Read(uid, false)));
    WithUnit(uid,
             [&](Transaction&, CQNB& unit)
             {
                 // What was read before the failure is stored although the read as a whole fails;
                 // the field that failed keeps its old value.
                 EXPECT_EQ("QNB-NEW", unit.get_model_number());
                 EXPECT_EQ("SBC-OLD", unit.get_sbc_model_number());
             });
    // The software revision comes later in the order and is not asked for after the failure.
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kGetSoftwareRev));
}

TEST_F(UnitPropertiesTest, SlotCountsZeroAndOneGiveAnEmptyTableWithoutSlotCalls)
{
    StartTestUnit("127.0.70.7", {"QNBCFGSVR"});
    // The table has one entry fewer than the slot count (a count of 3 gives 2). So 1 leaves
    // nothing to ask, and 0 must be caught before one is taken from it.
    for (const USHORT count : {USHORT(0), USHORT(1)})
    {
        SCOPED_TRACE(count);
        AnswerSlots(count);
        const int uid = ConnectedUnit("127.0.70.7", [&](CQNB& u) { u.m_slotCount = count; });
        m_unit.ClearRequests();
        // Starts with three entries so that the test sees the check empty the table, not merely
        // leave it alone.
        std::vector<QNBSlotInfoStc> table(3);
        EXPECT_HR(S_OK, CQNB::run_slot_check(m_database, uid, table));
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kGetSlotInfo));
    }
}

TEST_F(UnitPropertiesTest, ASwappedSlotIsAssignedItsDetectedTypeAndItsCardRefreshesWithEightPlans)
{
    StartTestUnit("127.0.70.8", {"QNBCFGSVR"});
    AnswerSlots(3);
    // Detected 6 against assigned 8 marks every slot as swapped. With a count of 3 the check asks
    // for two entries, hence the two writes of type 6 expected below.
    AnswerSlotTypes(6, 8);
    const int uid = ConnectedUnit("127.0.70.8", [](CQNB& u) { u.m_slotCount = 3; });
    std::vector<int> ports;
    const int card = AddCard(uid, 2, &ports);
    std::vector<QNBSlotInfoStc> table;
    EXPECT_HR(S_OK, CQNB::run_slot_check(m_database, uid, table));
    ASSERT_EQ(2u, table.size());
    // The corrected type goes to the unit, while the caller's table keeps 8. That lets
    // run_fix_swapped_jbn be given an entry in which the swap can still be seen.
    EXPECT_EQ(8, table[0].usDevTypeAssigned) << "the table holds the entries as read";
    EXPECT_EQ((std::vector<USHORT>{6, 6}), AssignedTypesWritten());
    // Drops what filing the card and the slot check may have logged, so the lists below hold only
    // the calls of the fix.
    StandInLog::calls.clear();
    EXPECT_HR(S_OK, CQNB::run_fix_swapped_jbn(m_database, uid, {table[0]}));
    EXPECT_EQ(std::vector<std::string>{"refresh_and_notify " + std::to_string(card)},
              StandInLog::CallsOf("refresh_and_notify"));
    // Built from the ports AddCard returned, so a missing port, an extra one or a changed order
    // all fail the comparison.
    std::vector<std::string> verified;
    for (const int port : ports)
        verified.push_back("verify_port_plan " + std::to_string(card) + " " + std::to_string(port));
    EXPECT_EQ(verified, StandInLog::CallsOf("verify_port_plan"));
}

TEST_F(UnitPropertiesTest, TheCardListHasAnEntryPerSlot)
{
    const int uid = AddUnit("127.0.70.9", [](CQNB& u) { u.m_slotCount = 16; });
    const int second = AddCard(uid, 2);
    const int fifth = AddCard(uid, 5);
    LONG count = 0;
    // Deliberately shorter than the 16 slots: get_jbn_list has to size the list itself.
    std::vector<B::JBNINFO> list(2);
    WithUnit(uid, [&](Transaction& tx, CQNB& unit) { EXPECT_HR(S_OK, unit.get_jbn_list(tx, count, list)); });
    EXPECT_EQ(16, count);
    ASSERT_EQ(16u, list.size());
    for (int slot = 0; slot < 16; ++slot)
    {
        SCOPED_TRACE(slot);
        // The list index is the slot number, slot 0 included. A slot with a card gives device type
        // 2 and the card's uid, an empty one type 4 and uid 0.
        const int expected = slot == 2 ? second : slot == 5 ? fifth : 0;
        EXPECT_EQ(expected == 0 ? 4 : 2, list[slot].devType);
        EXPECT_EQ(expected, list[slot].uid);
    }
}

TEST_F(UnitPropertiesTest, ParentStatePushesOnlyWhereAChangeMeetsAnOwnFlagThatIsOn)
{
    StartTestUnit("127.0.70.10", {"QNBCFGSVR", "JBN1EVTSVR"});
    struct Row
    {
        const char* name;
        LONG ownEnabled;
        LONG parentDisabled;
        bool push;
    };
    // Each of the first two rows leaves out one condition: the first has the own flag on but no
    // change from the parent, the second a change with the own flag off. Only the third has both
    // and pushes.
    const Row rows[] = {
        {"no change", 1, 0, false},
        {"changed, own flag off", 0, 1, false},
        {"changed, own flag on", 1, 1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int uid = ConnectedUnit("127.0.70.10", [&](CQNB& u) { u.m_status.m_enabled = row.ownEnabled; });
        m_unit.ClearRequests();
        // The state is taken inside the transaction. The label call is expected as soon as
        // WithUnit returns, yet TearDown fails if it was made while the transaction was open, so
        // the push belongs between the two.
        WithUnit(uid, [&](Transaction& tx, CQNB& unit)
                 { EXPECT_HR(S_OK, unit.take_parent_state(tx, row.parentDisabled, 0, 0)); });
        EXPECT_EQ(row.push ? 1u : 0u, m_unit.CountOf("QNBCFGSVR", kPutLabel));
    }
}

TEST_F(UnitPropertiesTest, GetAllChecksItsRecordsAndFillsTheDiskAndConnectionFields)
{
    StartTestUnit("127.0.70.11", {"QNBCFGSVR"});
    const int uid = AddUnit("127.0.70.11",
                            [](CQNB& u)
                            {
                                // Raising the count to 2, filling disk 1 and going back to 1
                                // leaves old data behind in an entry that no longer counts. GetAll
                                // must still return two entries, the second with capacity 0.
                                u.m_hardware.set_disk_count(2);
                                u.m_hardware.set_disk(1, {7, 8, 9});
                                u.m_hardware.set_disk_count(1);
                                u.m_status.m_lastConnected = 45000.5;
                                u.m_advanced.m_watchdogTime = 8640;
                            });
    B::QNBADVANCEDPROP advanced{};
    B::QNBCOMMPROP comm{};
    B::GENERALPROP general{};
    B::QNBHARDWAREPROP hardware{};
    B::NOTESPROP notes{};
    B::QNBSTATUSPROP status{};
    // One missing record refuses the whole call, and the check comes before any field is filled,
    // as the empty address shows.
    EXPECT_HR(E_INVALIDARG, GetAll(uid, &advanced, &comm, &general, &hardware, nullptr, &status));
    EXPECT_TRUE(comm.IPAddress.empty()) << "nothing written";
    EXPECT_HR(S_OK, GetAll(uid, &advanced, &comm, &general, &hardware, &notes, &status));
    EXPECT_EQ("127.0.70.11", comm.IPAddress);
    ASSERT_EQ(2u, hardware.hardDiskInfo.size());
    EXPECT_EQ(0, hardware.hardDiskInfo[1].capacity);
    EXPECT_EQ(45000.5, status.lastConnected);
    // Dates count in days and the watchdog time in seconds: 8640 / 86400 = 0.1 day, so 45000.5
    // becomes 45000.6.
    EXPECT_DOUBLE_EQ(45000.6, status.nextConnection);

    store_connection_state(uid, 1);
    EXPECT_HR(S_OK, GetAll(uid, &advanced, &comm, &general, &hardware, &notes, &status));
    // For a connected unit the last connection is given as 0 and the next is reckoned from now
    // instead of the stored date. The tolerance of 0.001 day is about 86 seconds.
    EXPECT_EQ(0, status.lastConnected);
    const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    EXPECT_NEAR(now + 0.1, status.nextConnection, 0.001);
}

TEST_F(UnitPropertiesTest, SnmpIsAllowedFromRevision23ReadAsADecimalNumber)
{
    struct Row
    {
        const char* revision;
        int allowed;
    };
    // 2.25 is refused since 2.25 < 2.3, though 25 > 3 as a version part; 10.0 is allowed, though
    // as text it would sort before 2.3; "beta" is no number and is refused.
    for (const Row& row : {Row{"2.25", 0}, Row{"2.30", 1}, Row{"10.0", 1}, Row{"2.2", 0}, Row{"beta", 0}})
    {
        SCOPED_TRACE(row.revision);
        const int uid = AddUnit("127.0.70.12",
                                [&](CQNB& u)
                                {
                                    u.m_hardware.set_software_revision(row.revision);
                                    u.m_snmpEnabled = 0;
                                });
        B::QNBADVANCEDPROP advanced{};
        B::QNBCOMMPROP comm{};
        B::GENERALPROP general{};
        B::QNBHARDWAREPROP hardware{};
        B::NOTESPROP notes{};
        B::QNBSTATUSPROP status{};
        ASSERT_HR(S_OK, GetAll(uid, &advanced, &comm, &general, &hardware, &notes, &status));
        // Asks for SNMP in every row, with the stored switch at 0. Only the allowed revisions may
        // take it over; for the others the switch stays 0 without an error.
        status.snmpEnabled = 1;
        WithUnit(uid,
                 [&](Transaction& tx, CQNB& unit)
                 {
                     // Only the database half of a set-all runs here. The collected push is
                     // dropped, so no unit has to listen on this address.
                     UnitPush push;
                     CQNB::SetAllBefore before;
                     EXPECT_HR(S_OK,
                               unit.set_all_begin(tx, advanced, comm, &general, notes, status, push, before));
                     EXPECT_EQ(row.allowed, status.snmpAllowed);
                     EXPECT_EQ(row.allowed, unit.m_snmpEnabled);
                 });
    }
}

TEST_F(UnitPropertiesTest, SetAllRoundTripsAndSignalsANewWatchdogTimeOnceAfterAGoodPush)
{
    StartTestUnit("127.0.70.13", {"QNBCFGSVR", "JBN1EVTSVR"});
    const int uid = ConnectedUnit("127.0.70.13", [](CQNB& u) { u.m_advanced = {17, 1200}; });
    const NamedEventPtr modified = create_named_event(unit_event_name(kWatchdogModifiedEvent, uid));
    B::QNBADVANCEDPROP advanced{};
    B::QNBCOMMPROP comm{};
    B::GENERALPROP general{};
    B::QNBHARDWAREPROP hardware{};
    B::NOTESPROP notes{};
    B::QNBSTATUSPROP status{};
    LONG version = 0;
    // Fills the records from the stored unit, so that the set-all below changes only what the test
    // edits.
    ASSERT_HR(S_OK, GetAll(uid, &advanced, &comm, &general, &hardware, &notes, &status));
    notes.notes = "north cabinet";
    EXPECT_HR(S_OK, SetAll(uid, advanced, comm, general, notes, status));
    WithUnit(uid,
             [&](Transaction&, CQNB& unit)
             {
                 EXPECT_EQ(17u, unit.m_advanced.m_notifyMark);
                 EXPECT_EQ(1200u, unit.m_advanced.m_watchdogTime);
                 // Noted after the first set-all. The second raises it by one and set_comm must
                 // not, hence version + 1 at the end.
                 version = unit.m_editVersion;
             });
    EXPECT_FALSE(modified->IsSet()) << "same watchdog time";
    EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kPutLabel));

    // 600 differs from the stored 1200, which is what makes this set-all signal the event; the
    // first one sent 1200 again and left it unset.
    advanced.watchdogTime = 600;
    EXPECT_HR(S_OK, SetAll(uid, advanced, comm, general, notes, status));
    EXPECT_TRUE(modified->IsSet());

    comm.IPAddress = "127.0.70.99";
    m_unit.ClearRequests();
    WithUnit(uid,
             [&](Transaction&, CQNB& unit)
             {
                 EXPECT_HR(S_OK, unit.set_comm(comm));
                 EXPECT_EQ("127.0.70.99", unit.m_comm.get_ip_address());
                 EXPECT_EQ(version + 1, unit.m_editVersion) << "only the second set_all counted";
                 EXPECT_EQ("north cabinet", unit.m_notes.str());
             });
    // Looked at after the transaction has ended, so a push put off until then would be seen too. A
    // new address alone sends nothing to the unit.
    EXPECT_TRUE(m_unit.Requests().empty());
}

TEST_F(UnitPropertiesTest, SetAllStartsAKeeperThatNeverStarted)
{
    const int uid = AddUnit("127.0.70.15", [](CQNB& u) { u.m_keeperStarted = 0; });
    // Taken after the unit is filed, so the one extra thread at the end can only come from the
    // set-all. That call's result is ignored: no unit answers here, and the keeper must start all
    // the same.
    const std::size_t before = running_keeper_threads();
    B::QNBADVANCEDPROP advanced{3600, 50};
    B::QNBCOMMPROP comm{0, "127.0.70.15", "", ""};
    B::GENERALPROP general{};
    (void)SetAll(uid, advanced, comm, general, B::NOTESPROP{}, B::QNBSTATUSPROP{});
    WithUnit(uid, [&](Transaction&, CQNB& unit) { EXPECT_EQ(1, unit.m_keeperStarted); });
    EXPECT_EQ(before + 1, running_keeper_threads());
}

TEST_F(UnitPropertiesTest, DispatcherSlotNoticePushesAndChecksSlotsAndConfigNoticeRefreshes)
{
    StartTestUnit("127.0.70.14", {"QNBCFGSVR", "JBN1EVTSVR"});
    // A count of 2 means one slot entry to ask for, which is the single kGetSlotInfo expected
    // after the slot notice.
    AnswerSlots(2);
    AnswerText(kGetModelNo, "QNB-REFRESHED");
    const int uid = ConnectedUnit("127.0.70.14", [](CQNB& u) { u.m_slotCount = 2; });
    QNBEventStc slotNotice{0x20004, static_cast<ULONG>(uid), 0, 1700006400, 0, {}};
    WithUnit(uid, [&](Transaction& tx, CQNB& unit)
             { EXPECT_EQ(1, unit.handle_device_event(tx, 3, &slotNotice)); });
    EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kPutLabel));
    EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kGetSlotInfo));

    m_unit.ClearRequests();
    QNBEventStc configNotice{0x20005, static_cast<ULONG>(uid), 0, 1700006400, 0, {}};
    WithUnit(uid, [&](Transaction& tx, CQNB& unit)
             { EXPECT_EQ(1, unit.handle_device_event(tx, 3, &configNotice)); });
    EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kGetModelNo));
    // The configuration notice only reads from the unit. A push here would write the stored
    // settings over what the unit has just reported as changed.
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kPutLabel));
    WithUnit(uid, [&](Transaction&, CQNB& unit) { EXPECT_EQ("QNB-REFRESHED", unit.get_model_number()); });
}
// While an operation waits on a unit that does not answer, a writer on another thread (as a connection
// keeper writes) commits at once: no update transaction stays open across the unit's call.
using SilentUnitUnitPushTest = UnitPropertiesTest;

TEST_F(SilentUnitUnitPushTest, AWriterElsewhereCommitsAtOnceWhileTheUnitIsSilent)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSilentSeconds = 3;
    // Set before any call to the unit, so the silent call fails after 3 seconds. It is a setting
    // of the loaded libraries, not of the fixture, and has to be put back at the end for the tests
    // that follow.
    SetDriverCallTimeout(kSilentSeconds);
    StartTestUnit("127.132.0.2", {"QNBCFGSVR", "JBN1EVTSVR"});
    // Three slots, so the synchronisation has slot entries to ask for and runs into the silent
    // procedure.
    AnswerSlots(3);
    // The writer changes this unit, not the one being operated on, so what could hold it up is the
    // database lock and not the object.
    const int other = AddUnit("127.132.0.3");
    struct Row
    {
        const char* name;
        std::uint32_t silentProc;
        std::function<HRESULT(int)> operation;
        bool connectionLost;
    };
    const Row rows[] = {
        {"push", kPutLabel, [this](int uid) { return Push(uid); }, true},
        {"synchronisation to the unit", kGetSlotInfo, [](int uid) { return sync_to_qnb(uid); }, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new unit for each row: the push leaves its unit marked as not connected, which would
        // stop the next operation before it reached the unit.
        const int uid = ConnectedUnit("127.132.0.2", [](CQNB& u) { u.m_slotCount = 3; });
        m_unit.ClearRequests();
        m_unit.Silent("QNBCFGSVR", row.silentProc);
        // Differs from row to row, so the text left by the first row cannot pass for the second
        // row's write.
        const std::string location = std::string("moved during the ") + row.name;
        HRESULT written = E_UNEXPECTED;
        double writeMs = -1;
        std::thread writer(
            [&]
            {
                // Waits until the test unit has recorded the silent request, for at most 10
                // seconds, so that an operation that does not get that far fails the checks
                // instead of hanging the test.
                for (const auto until = Clock::now() + std::chrono::seconds(10);
                     m_unit.CountOf("QNBCFGSVR", row.silentProc) == 0 && Clock::now() < until;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the call is in flight
                // The thread opens a database connection of its own. If that fails, written keeps
                // E_UNEXPECTED and the check after the join reports it.
                DatabasePtr db;
                if (FAILED(open_database(m_database, false, db)))
                    return;
                const auto t0 = Clock::now();
                written =
                    ZP_UPDATE_TRANSACTION(*db, "silent_unit_writer",
                                          [&](Transaction& tx)
                                          {
                                              if (auto* unit = dynamic_cast<CQNB*>(find_element(tx, other)))
                                                  unit->m_general.m_location = location;
                                          });
                // A writer held up by the call would need about 2.8 seconds, the 3 of the time-out
                // less the 0.2 slept above, well over the 1500 ms allowed.
                writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                close_database(db);
            });
        const auto t0 = Clock::now();
        const HRESULT hr = row.operation(uid);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // Joined before written and writeMs are read, since the thread sets both without a lock.
        writer.join();
        // Ends the silence, so it does not carry over into the next row, which uses the same test
        // unit.
        m_unit.Answer("QNBCFGSVR", row.silentProc, 0);

        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        // One second of slack below the 3. A quicker failure would mean the call was not waiting
        // while the writer ran, and the timing would prove nothing.
        EXPECT_GE(seconds, kSilentSeconds - 1.0) << "the operation did not wait for the unit";
        EXPECT_HR(S_OK, written);
        // A write lock held across the call would keep the writer for the unit's time-out (or fail it
        // after the busy wait).
        EXPECT_LT(writeMs, 1500.0);
        WithUnit(other,
                 [&](Transaction&, CQNB& unit) { EXPECT_EQ(location, unit.m_general.m_location.str()); });
        if (row.connectionLost)
        {
            EXPECT_EQ(0, lookup_connection_state(uid));
        }
    }
    SetDriverCallTimeout(0);
}
} // namespace
} // namespace zp::server::test
