// The alarm change rules on a database of their own (no server): raise, escalation, de-escalation, clears,
// acknowledgements, renames, the reconciliations' collections, the display names and the name cut.
#include "AlarmDatabase.h"
#include "AlarmDisplayNames.h"
#include "AlarmRecords.h"
#include "AlarmStore.h"

#include "ObjectStore/FaultInjection.h"
#include "ObjectStore/Transaction.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace zp::sedgefall
{
namespace
{
using zp::objectstore::Database;

// Every test works on a database file of its own, calling the store functions directly. The
// helpers expect S_OK themselves, so a test that wants a failure calls the store function instead
// of the helper.
class SedgefallStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { Fresh("alarms.db"); }
    // A new alarm database of that name, with its root.
    void Fresh(const std::string& name)
    {
        // Lets go of the previous database first, so the fixture holds at most one at a time when
        // a test calls Fresh again.
        m_db.reset();
        ASSERT_HR(S_OK, Database::Create(m_dir.path() / name, 1, m_db));
        // The root has to be there before the first raise: without its collection the store
        // answers kAlarmDatabaseFailure, as MissingCollectionIsAFailure shows.
        zp::objectstore::RunTransaction(*m_db, ZP_TX_LABEL("roots"), zp::objectstore::TransactionKind::Update,
                                        [](zp::objectstore::Transaction& tx) { CreateAlarmRoot(tx); });
    }

    // Raises one alarm at the fixed time 100.0 and returns the id the store gave it. In a new
    // database the first id is 1, which the tests rely on when they write ids as plain numbers.
    int Raise(int uid, int type, const std::string& source, int event, int ackRequired = 0)
    {
        A::ALARMDISPLAYINFO display;
        EXPECT_HR(S_OK, StoreNewAlarm(*m_db, {uid, type, source, event, 100.0, ackRequired}, display));
        return display.ID;
    }
    // Sends a change for element 40 at the fixed time 200.0. The source is empty by default, which
    // leaves the stored name as it was; id 0 together with a source is the clear by name. An
    // unknown id is also S_OK, so callers must look at the outcome's changed and removed.
    UpdateOutcome Update(int id, int type, int event, bool deEscalate, int ackRequired = 0,
                         const std::string& source = "")
    {
        UpdateOutcome outcome;
        EXPECT_HR(S_OK, StoreUpdateAlarm(*m_db, id, {40, type, source, event, 200.0, ackRequired}, deEscalate,
                                         outcome));
        return outcome;
    }
    // Copies the active alarms in the order the store reads them. Tests index the result, counting
    // on records coming in the order they were raised.
    std::vector<A::ALARMDISPLAYINFO> Active()
    {
        std::vector<A::ALARMDISPLAYINFO> all;
        EXPECT_HR(S_OK, ReadActiveAlarms(*m_db,
                                         [&](const A::ALARMDISPLAYINFO& d)
                                         {
                                             all.push_back(d);
                                             // True asks for the next record; the tests that
                                             // expect several alarms depend on it.
                                             return true;
                                         }));
        return all;
    }

    // Declared before m_db, so that the database pointer is released before the directory object
    // is destroyed.
    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
};

// Zero and numbers past the names answer UNKNOWN: type 5 still has a name and 6 has none, event 29
// has one and 32 has none.
TEST_F(SedgefallStoreTest, DisplayNames)
{
    EXPECT_EQ("UNKNOWN", CAlarmDisplayNames::AlarmTypeName(0));
    EXPECT_EQ("UNKNOWN", CAlarmDisplayNames::AlarmTypeName(6));
    EXPECT_EQ("Critical", CAlarmDisplayNames::AlarmTypeName(5));
    EXPECT_EQ("UNKNOWN", CAlarmDisplayNames::EventTypeName(0));
    EXPECT_EQ("UNKNOWN", CAlarmDisplayNames::EventTypeName(32));
    EXPECT_EQ("Configuration Modified", CAlarmDisplayNames::EventTypeName(1));
    EXPECT_EQ("Threshold Interval Violation", CAlarmDisplayNames::EventTypeName(29));
}

// Alarm 1 is removed by its acknowledgement, which leaves the database empty, and still the next
// raise gets 2. The next id therefore cannot be worked out from the records that are left.
TEST_F(SedgefallStoreTest, IdsRiseAndAreNeverReused)
{
    const int first = Raise(40, A::ALARMS_MINOR, "Port 1", 24);
    EXPECT_EQ(1, first);
    std::optional<RemovedAlarm> removed;
    ASSERT_HR(S_OK, StoreUpdateAck(*m_db, first, true, removed));
    ASSERT_TRUE(removed);
    EXPECT_EQ(2, Raise(40, A::ALARMS_MINOR, "Port 1", 24));
    EXPECT_EQ(3, Raise(40, A::ALARMS_MINOR, "Port 1", 24)); // same element and event: a record of its own
    EXPECT_EQ(2u, Active().size());
}

// Raises stored together: consecutive ids in the order given, each record as its own raise would store it;
// a commit that was busy once is begun again without doubling a record; a failed one stores none and hands
// out no id.
TEST_F(SedgefallStoreTest, RaisesStoredInOneTransaction)
{
    using zp::objectstore::FaultInjection;
    using zp::objectstore::FaultPoint;
    struct Case
    {
        const char* name;
        int fault; // the first commit's SQLite code, 0 for none
        HRESULT hr;
        std::vector<int> ids;
    };
    // The expected ids start at 2 because each case first raises one alarm, which takes id 1.
    const Case cases[] = {
        {"plain", 0, S_OK, {2, 3, 4}},
        {"busy once", SQLITE_BUSY, S_OK, {2, 3, 4}},
        {"failed", SQLITE_IOERR, kAlarmDatabaseFailure, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new file for each case makes the ids start at 1 again and keeps the records of the
        // case before out of the counts.
        Fresh(std::string(c.name) + ".db");
        ASSERT_EQ(1, Raise(40, A::ALARMS_MINOR, "Port 1", 24));
        // Armed only now, after the root and the first alarm are committed, so that the fault
        // meets the commit of StoreNewAlarms and not one of the preparation.
        if (c.fault != 0)
            FaultInjection::Arm(FaultPoint::Commit, 1, c.fault);
        std::vector<A::ALARMDISPLAYINFO> displays;
        EXPECT_HR(c.hr, StoreNewAlarms(*m_db,
                                       {{41, A::ALARMS_MAJOR, "Port 2", 24, 101.0, 1},
                                        {42, A::ALARMS_MINOR, "Port 3", 25, 102.0, 0},
                                        {41, A::ALARMS_CRITICAL, "Port 2", 24, 103.0, 0}},
                                       displays));
        // Disarmed before anything else uses the database; the failed case still has to commit
        // another raise below.
        FaultInjection::Disarm();
        std::vector<int> ids;
        for (const auto& d : displays)
            ids.push_back(d.ID);
        EXPECT_EQ(c.ids, ids);
        const auto active = Active();
        // The first alarm plus the new ones: 4 records when the commit went through, 1 when it
        // failed. A busy commit that stored its rows twice would give 7.
        ASSERT_EQ(1 + c.ids.size(), active.size());
        if (c.ids.empty())
        {
            EXPECT_EQ(2, Raise(40, A::ALARMS_MINOR, "Port 1", 24)) << "a failed transaction hands out no id";
            continue;
        }
        // active[0] is the alarm raised before the call, so display i belongs to record i + 1.
        for (std::size_t i = 0; i < displays.size(); ++i)
        {
            EXPECT_EQ(displays[i].ID, active[i + 1].ID);
            EXPECT_EQ(displays[i].UID, active[i + 1].UID);
            EXPECT_EQ(displays[i].SOURCE, active[i + 1].SOURCE);
            EXPECT_EQ(displays[i].CURRENT_TYPE, active[i + 1].CURRENT_TYPE);
            EXPECT_EQ(displays[i].ACK_REQUIRED, active[i + 1].ACK_REQUIRED);
            EXPECT_EQ(displays[i].ALARMTIME, active[i + 1].ALARMTIME);
        }
        // The loop only compares the answers with the stored records; these fixed values also
        // catch both being wrong in the same way, or rows that were swapped.
        EXPECT_EQ(1, active[1].ACK_REQUIRED);
        EXPECT_EQ(A::ALARMS_CRITICAL, active[3].HIGHEST_TYPE);
        EXPECT_EQ("Port 3", active[2].SOURCE);
    }
}

// Takes one alarm through MINOR, MAJOR, WARNING and CLEARED without de-escalation. The current
// type follows each update, while the highest type stays at MAJOR once it was reached.
TEST_F(SedgefallStoreTest, EscalationDeEscalationAndClear)
{
    const int id = Raise(40, A::ALARMS_MINOR, "Port 1", 24);
    auto up = Update(id, A::ALARMS_MAJOR, 25, false);
    ASSERT_TRUE(up.changed);
    EXPECT_EQ(A::ALARMS_MAJOR, up.changed->CURRENT_TYPE);
    EXPECT_EQ(A::ALARMS_MAJOR, up.changed->HIGHEST_TYPE);
    EXPECT_EQ(0, up.changed->ACK);
    EXPECT_EQ("Port 1", up.changed->SOURCE);
    auto down = Update(id, A::ALARMS_WARNING, 26, false);
    ASSERT_TRUE(down.changed);
    EXPECT_EQ(A::ALARMS_WARNING, down.changed->CURRENT_TYPE);
    EXPECT_EQ(A::ALARMS_MAJOR, down.changed->HIGHEST_TYPE);
    EXPECT_EQ("Warning", down.changed->CURRENT_DISPLAY_TYPE);
    // Without de-escalation a CLEARED update deletes the record, so the outcome holds removed
    // rather than changed.
    auto cleared = Update(id, A::ALARMS_CLEARED, 27, false);
    ASSERT_TRUE(cleared.removed);
    EXPECT_EQ(id, cleared.removed->id);
    EXPECT_EQ(40, cleared.removed->uid);
    EXPECT_EQ(26, cleared.removed->event); // the stored event: the WARNING update's
    EXPECT_TRUE(Active().empty());
}

// With de-escalation a lower type does not become the current one: the record stays, its current
// type turns to CLEARED, and its highest type drops from CRITICAL to the MINOR that was sent.
// Without the flag the highest type would have kept its peak.
TEST_F(SedgefallStoreTest, KeptAsClearedWithDeEscalation)
{
    const int id = Raise(40, A::ALARMS_CRITICAL, "Port 1", 24);
    auto kept = Update(id, A::ALARMS_MINOR, 25, true);
    ASSERT_TRUE(kept.changed);
    EXPECT_EQ(A::ALARMS_CLEARED, kept.changed->CURRENT_TYPE);
    EXPECT_EQ(A::ALARMS_MINOR, kept.changed->HIGHEST_TYPE);
    EXPECT_EQ(1u, Active().size());
}

// The update carries a lower type but asks for an acknowledgement. That request is stored although
// nothing escalates, and the highest type stays MAJOR.
TEST_F(SedgefallStoreTest, AcknowledgementRequiredWithoutEscalation)
{
    const int id = Raise(40, A::ALARMS_MAJOR, "Port 1", 24);
    auto same = Update(id, A::ALARMS_MINOR, 25, false, 1);
    ASSERT_TRUE(same.changed);
    EXPECT_EQ(0, same.changed->ACK);
    EXPECT_EQ(1, same.changed->ACK_REQUIRED);
    EXPECT_EQ(A::ALARMS_MAJOR, same.changed->HIGHEST_TYPE);
}

// An id that does not exist is no error: update and acknowledgement both answer S_OK and report
// nothing changed or removed.
TEST_F(SedgefallStoreTest, UnknownIdsAndAcknowledgeStates)
{
    const int id = Raise(40, A::ALARMS_CRITICAL, "Port 1", 24);
    auto none = Update(99, A::ALARMS_MAJOR, 25, false);
    EXPECT_FALSE(none.changed || none.removed);
    std::optional<RemovedAlarm> removed;
    // Acknowledging with false must leave the record in place; the last call can remove it only
    // because it is still there.
    ASSERT_HR(S_OK, StoreUpdateAck(*m_db, id, false, removed));
    EXPECT_FALSE(removed);
    ASSERT_HR(S_OK, StoreUpdateAck(*m_db, 99, true, removed));
    EXPECT_FALSE(removed);
    ASSERT_HR(S_OK, StoreUpdateAck(*m_db, id, true, removed));
    ASSERT_TRUE(removed);
    EXPECT_EQ(id, removed->id);
}

// Id 0 with a source clears by name. The event sent with the clear decides: 9 removes nothing, 25
// removes a record, and the one removed was itself stored with event 9. Of two records with the
// same name the lower id goes, and one call takes only one.
TEST_F(SedgefallStoreTest, ClearBySourceNameTakesTheOlderRecordOfPortEventsOnly)
{
    const int older = Raise(40, A::ALARMS_MINOR, "Shared", 9);
    const int newer = Raise(41, A::ALARMS_MINOR, "Shared", 24);
    auto notPort = Update(0, A::ALARMS_CLEARED, 9, false, 0, "Shared");
    EXPECT_FALSE(notPort.removed);
    auto port = Update(0, A::ALARMS_CLEARED, 25, false, 0, "Shared");
    ASSERT_TRUE(port.removed);
    EXPECT_EQ(older, port.removed->id);
    const auto left = Active();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(newer, left[0].ID);
}

// The rename goes by element, not by alarm: both records of 40 change, whatever their type and
// event, and 41 keeps its name.
TEST_F(SedgefallStoreTest, RenameAllRecordsOfTheElement)
{
    Raise(40, A::ALARMS_MINOR, "Old", 24);
    Raise(40, A::ALARMS_MAJOR, "Old", 25);
    Raise(41, A::ALARMS_MAJOR, "Other", 25);
    bool renamed = false;
    ASSERT_HR(S_OK, StoreUpdateSource(*m_db, 40, "New", renamed));
    EXPECT_TRUE(renamed);
    // renamed is still true from the call before, so this also shows that the store writes false
    // itself when no record matches.
    ASSERT_HR(S_OK, StoreUpdateSource(*m_db, 77, "Nobody", renamed));
    EXPECT_FALSE(renamed);
    const auto all = Active();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("New", all[0].SOURCE);
    EXPECT_EQ("New", all[1].SOURCE);
    EXPECT_EQ("Other", all[2].SOURCE);
}

TEST_F(SedgefallStoreTest, ReconciliationsCollect)
{
    Raise(40, A::ALARMS_MINOR, "a", 24);    // 1
    Raise(40, A::ALARMS_MINOR, "a", 24, 1); // 2, acknowledgement required
    Raise(40, A::ALARMS_MINOR, "a", 24);    // 3
    Raise(41, A::ALARMS_MINOR, "b", 24);    // 4
    std::vector<bool> found;
    Reconciliation r;
    // The list names the alarms the element still has. found runs parallel to it: 3 exists, 9 does
    // not. Of the element's records missing from the list, 1 goes to clear and 2 to acknowledge
    // because it requires an acknowledgement. Alarm 4 belongs to element 41 and is left out.
    ASSERT_HR(S_OK, CollectCheckAlarms(*m_db, 40, {3, 9}, found, r));
    EXPECT_EQ((std::vector<bool>{true, false}), found);
    ASSERT_EQ(1u, r.clear.size());
    EXPECT_EQ(1, r.clear[0].id);
    EXPECT_EQ((std::vector<std::int32_t>{2}), r.acknowledge);
    // With no elements listed, all four records are collected: 1, 3 and 4 to clear, 2 to
    // acknowledge. The counts also show that r is filled anew, since appending to the earlier
    // result would give 4 and 2.
    ASSERT_HR(S_OK, CollectCheckElements(*m_db, {}, r));
    EXPECT_EQ(3u, r.clear.size());
    EXPECT_EQ(1u, r.acknowledge.size());
}

TEST_F(SedgefallStoreTest, MissingCollectionIsAFailure)
{
    zp::objectstore::RunTransaction(*m_db, ZP_TX_LABEL("drop"), zp::objectstore::TransactionKind::Update,
                                    [](zp::objectstore::Transaction& tx)
                                    { tx.DeleteRoot("AlarmRootCollection"); });
    A::ALARMDISPLAYINFO display;
    // A value other than 0, so that the check below proves the failed raise resets the id.
    display.ID = 5;
    EXPECT_HR(kAlarmDatabaseFailure, StoreNewAlarm(*m_db, {40, 3, "x", 24, 1.0, 0}, display));
    EXPECT_EQ(0, display.ID);
    UpdateOutcome outcome;
    // No alarm 1 exists either, but a missing collection is reported as a failure, unlike an
    // unknown id in a whole database.
    EXPECT_HR(kAlarmDatabaseFailure, StoreUpdateAlarm(*m_db, 1, {40, 3, "x", 24, 1.0, 0}, false, outcome));
}

// The limit is 99 characters, not bytes: 120 two-byte characters are 240 bytes and are cut to 99 *
// 2 = 198, so no character is split. A name of exactly 99 stays whole.
TEST(SedgefallNameCut, CutsOnWholeCharacters)
{
    EXPECT_EQ(std::string(99, 'a'), CutSourceName(std::string(120, 'a')));
    EXPECT_EQ(std::string(99, 'a'), CutSourceName(std::string(99, 'a')));
    std::string wide;
    for (int i = 0; i < 120; ++i)
        wide += "\xC3\xA9"; // é
    const std::string cut = CutSourceName(wide);
    EXPECT_EQ(198u, cut.size());
    EXPECT_EQ("short", CutSourceName("short"));
}

// Keyed changes (the central server's outbox sends a row again after its restart): a repeat is answered as
// the first (a raise with the first id) and changes nothing; a change without a key, or with another
// sender's key, is made as before; a sender's keys far below its newest are forgotten.
class EventRoadAlarmKeyTest : public SedgefallStoreTest
{
protected:
    // Sends a single change as a batch of one. If no outcome comes back, an empty one is returned,
    // so the caller's checks fail instead of reading the front of an empty vector.
    AlarmChangeOutcome Change(AlarmChange change)
    {
        std::vector<AlarmChangeOutcome> outcomes;
        EXPECT_HR(S_OK, StoreAlarmChanges(*m_db, {change}, outcomes));
        return outcomes.empty() ? AlarmChangeOutcome{} : outcomes.front();
    }
    // An AlarmChange points to its alarm data instead of holding it, so these records are members
    // that outlive the changes built in a test.
    const A::ALARMINFO m_raise{40, A::ALARMS_MINOR, "Port 1", 24, 100.0, 0};
    const A::ALARMINFO m_major{40, A::ALARMS_MAJOR, "Port 1", 24, 150.0, 0};
    const A::ALARMINFO m_minor{40, A::ALARMS_MINOR, "Port 1", 24, 160.0, 0};
};

TEST_F(EventRoadAlarmKeyTest, ARepeatedKeyIsAnsweredAsTheFirstAndChangesNothing)
{
    const AlarmChange raise{AlarmChangeKind::Raise, 0, &m_raise, false, "00aa", 1};
    const AlarmChangeOutcome first = Change(raise);
    ASSERT_TRUE(first.raised);
    const int id = first.raised->ID;
    const AlarmChangeOutcome again = Change(raise);
    EXPECT_TRUE(again.repeated);
    EXPECT_FALSE(again.raised);
    // The repeat brings no new display record, only the id of the first raise, from which the
    // sender can still learn its alarm's id.
    EXPECT_EQ(id, again.firstId);
    ASSERT_EQ(1u, Active().size());

    // An escalation taken, undone by a later change, and its repeat does not escalate again.
    const AlarmChange escalate{AlarmChangeKind::Update, id, &m_major, false, "00aa", 2};
    EXPECT_TRUE(Change(escalate).update.changed);
    // Puts the alarm back to MINOR so that a repeat applied by mistake would show; on an alarm
    // still at MAJOR it would leave the same type.
    EXPECT_TRUE(Update(id, A::ALARMS_MINOR, 24, false).changed); // no key: made
    const AlarmChangeOutcome escalateAgain = Change(escalate);
    EXPECT_TRUE(escalateAgain.repeated);
    EXPECT_FALSE(escalateAgain.update.changed);
    EXPECT_EQ(A::ALARMS_MINOR, Active().front().CURRENT_TYPE);

    // The same number from another sender is a change of its own.
    const AlarmChange otherSender{AlarmChangeKind::Raise, 0, &m_raise, false, "00bb", 1};
    // Number 1 was already used by 00aa. A key is the sender and the number together, so 00bb gets
    // a second alarm.
    const AlarmChangeOutcome other = Change(otherSender);
    ASSERT_TRUE(other.raised);
    EXPECT_NE(id, other.raised->ID);

    // An acknowledgement removes once; its repeat removes nothing (the other alarm stays).
    const AlarmChange ack{AlarmChangeKind::Acknowledge, id, nullptr, true, "00aa", 3};
    EXPECT_TRUE(Change(ack).update.removed);
    const AlarmChangeOutcome ackAgain = Change(ack);
    EXPECT_TRUE(ackAgain.repeated);
    EXPECT_FALSE(ackAgain.update.removed);
    EXPECT_EQ(1u, Active().size());

    // Without a key every raise is one.
    EXPECT_NE(Raise(40, A::ALARMS_MINOR, "Port 1", 24), Raise(40, A::ALARMS_MINOR, "Port 1", 24));
    // The alarm of 00bb and the two raises without a key.
    EXPECT_EQ(3u, Active().size());
}

TEST_F(EventRoadAlarmKeyTest, KeysFarBelowTheSendersNewestAreForgotten)
{
    ASSERT_TRUE(Change({AlarmChangeKind::Raise, 0, &m_raise, false, "00aa", 5}).raised);
    // The newest number is now 5 + kCallKeyWindow + 1. Subtracting the window gives 6, so key 5
    // lies just below it.
    ASSERT_TRUE(Change({AlarmChangeKind::Raise, 0, &m_raise, false, "00aa", 5 + kCallKeyWindow + 1}).raised);
    // Row 5 is below the window now: it counts as new. A key inside the window is still known.
    EXPECT_TRUE(Change({AlarmChangeKind::Raise, 0, &m_raise, false, "00aa", 5}).raised);
    // Taking the old key 5 again must not make the store forget the sender's newest one.
    EXPECT_TRUE(
        Change({AlarmChangeKind::Raise, 0, &m_raise, false, "00aa", 5 + kCallKeyWindow + 1}).repeated);
}
} // namespace
} // namespace zp::sedgefall
