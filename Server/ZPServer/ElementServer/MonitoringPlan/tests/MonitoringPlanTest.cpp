// The monitoring-plan store: the revision rules and the measurements the card is told, the short list, the
// slot bounds, the compact slot storage inside the caller's transaction, the card conversion, and the
// default plan of a new database and of one made before it existed (the schema migration).
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "ObjectStore/List.h"
#include "ObjectStore/Transaction.h"
#include "ZpTesting.h"

#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
using zp::objectstore::Ref;

// What a port holds of its plan: the stored copies, newest first, and the embedded 250-slot working plan.
class CPlanHolder : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CPlanHolder, zp::objectstore::Persistent)
public:
    // Starts as a null reference. The tests hand it to add_plan_copy without making a list first,
    // and newest_plan_copy answers null while it holds no copy.
    Ref<MonitoringPlanList> m_planCopies;
    // Held by value, so it lives and dies with the holder and needs no reference of its own.
    CMonitoringPlan m_plan{kPortPlanSlots};

    template <class B> static void Describe(B& b)
    {
        b.Field("m_planCopies", &CPlanHolder::m_planCopies);
        b.Field("m_plan", &CPlanHolder::m_plan);
    }

protected:
    // The order matters: the copies are reached through the list, so they go first and the list
    // after them.
    void OnPersistentDelete(Transaction& tx) override
    {
        (void)delete_plan_copies(tx, m_planCopies);
        (void)tx.Delete(m_planCopies);
        // The working plan is a member, not an object that tx.Delete could take by reference, so
        // it removes what it stored itself.
        m_plan.destroy(tx);
    }
};
ZP_REGISTER_PERSISTENT(CPlanHolder)

MONITORING_PLAN_MEAS_TAG measurement(std::uint16_t slot, double freq)
{
    // Starting from a fresh slot leaves the fields not set below alike in any two results.
    // measurement(2, 65.0) and measurement(2, 65.0001) therefore differ in frequency alone, which
    // the revision cases depend on.
    MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
    m.present = 1;
    m.measID = slot;
    m.enabled = 1;
    m.freq = freq;
    // The first threshold is on with a level and the second has a level but stays off, so a test
    // can see that a level is carried whatever the state.
    m.measLimit[0].state = 1;
    m.measLimit[0].level = -10.0;
    m.measLimit[1].level = 12.5;
    return m;
}

class MonitoringPlanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can take an open
        // database for granted.
        ASSERT_HR(S_OK, create_database(Path(), 2, m_db));
        // Only the reference is kept. The pointer that New returns belongs to this transaction,
        // and later ones fetch the holder again.
        Update([&](Transaction& tx) { m_holder = Ref<CPlanHolder>(tx.New<CPlanHolder>()); });
    }
    // Runs before the fixture's members are destroyed, so the database is closed while its scratch
    // directory still exists.
    void TearDown() override { close_database(m_db); }

    std::string Path() const { return (m_dir / "plans.db").string(); }
    // S_FALSE: the body aborted.
    void Update(const std::function<void(Transaction&)>& body, HRESULT expected = S_OK)
    {
        // The result is compared exactly, so a body that calls Abort needs S_FALSE as the expected
        // value and fails the test with the default.
        ASSERT_HR(expected, ZP_UPDATE_TRANSACTION(*m_db, "test_update", body));
    }
    // The working plan and its newest copy in one transaction.
    void WithPort(const std::function<void(Transaction&, CMonitoringPlan&, CMonitoringPlan*)>& body,
                  HRESULT expected = S_OK)
    {
        Update(
            [&](Transaction& tx)
            {
                CPlanHolder* port = tx.Get(m_holder);
                // A failed ASSERT returns from this lambda alone: body is skipped, but the
                // enclosing test carries on.
                ASSERT_NE(nullptr, port);
                // The newest copy is looked up before body runs. A copy that body adds does not
                // show in this argument, so such tests fetch the holder again and use its list.
                body(tx, port->m_plan, newest_plan_copy(tx, port->m_planCopies));
            },
            expected);
    }
    // Slots 0 to 2 at 10, 20 and 65 MHz, revision 3.2, stored as the copy the card runs.
    void StoreCardPlan()
    {
        Update(
            [&](Transaction& tx)
            {
                CPlanHolder* port = tx.Get(m_holder);
                port->m_plan.set_measurement(tx, 0, measurement(0, 10.0));
                port->m_plan.set_measurement(tx, 1, measurement(1, 20.0));
                port->m_plan.set_measurement(tx, 2, measurement(2, 65.0));
                // Set before the copy is made, so that the copy carries 3.2 as well. The non-zero
                // minor number makes both kinds of step visible: a minor change gives 3.3, a major
                // one 4.0 with the minor back at 0.
                port->m_plan.set_version({3, 2});
                (void)add_plan_copy(tx, port->m_planCopies, port->m_plan);
            });
    }

    // Declared before the database pointer and so destroyed after it, since members go in reverse
    // order.
    zp::testing::ScratchDir m_dir;
    DatabasePtr m_db;
    Ref<CPlanHolder> m_holder;
};

// A change of the working plan against the copy the card runs: the revision it goes out with and the slots
// the card is told.
TEST_F(MonitoringPlanTest, RevisionAndCardMeasurementsFollowWhatChanged)
{
    // One row: an edit of the working plan, the revision it must lead to, and the slot ids the
    // card must be told, in the order they are returned.
    struct Case
    {
        const char* name;
        std::function<void(Transaction&, CMonitoringPlan&)> change;
        MONITORING_PLAN_REV_TAG expected;
        std::vector<std::uint16_t> told;
    };
    const std::vector<Case> cases{
        {"another header",
         [](Transaction&, CMonitoringPlan& plan)
         {
             // set_header replaces the revision too, so 3.2 is written back here. Otherwise the
             // plan would go into next_revision at the fresh header's 0.0.
             MONITORING_PLAN_HEADER_TAG h = fresh_header();
             h.version = {3, 2};
             h.enabled = 1;
             h.lastModifiedDate = 1234;
             h.lastModifiedUserID = SysAllocString("someone");
             h.ackRequired[2] = 0;
             plan.set_header(h);
             // Freed straight after set_header, so the plan has to hold its own copies of the
             // names by then.
             free_header_strings(h);
         },
         {3, 2},
         {}},
        {"frequency moved by 0.0001",
         [](Transaction& tx, CMonitoringPlan& plan) { plan.set_measurement(tx, 2, measurement(2, 65.0001)); },
         {3, 2},
         {}},
        {"frequency moved by 0.00011",
         [](Transaction& tx, CMonitoringPlan& plan)
         { plan.set_measurement(tx, 2, measurement(2, 65.00011)); },
         {4, 0},
         {2}},
        {"threshold levels of two slots",
         [](Transaction& tx, CMonitoringPlan& plan)
         {
             // Two slots change between two revisions, yet the minor number moves by one, from 2
             // to 3. Slot 1 lies between them untouched and must not be told.
             for (std::uint16_t slot : {0, 2})
             {
                 auto m = plan.get_measurement(tx, slot);
                 m.measLimit[3].level += 1.0;
                 plan.set_measurement(tx, slot, m);
             }
         },
         {3, 3},
         {0, 2}},
        {"a level moved by 0.0001 and a dwell time",
         [](Transaction& tx, CMonitoringPlan& plan)
         {
             // The level goes from -10.0 to -9.9999, which counts as no move. The dwell time, from
             // 20 to 500, is what makes the slot differ, and as it is not a major field the result
             // is 3.3.
             auto m = plan.get_measurement(tx, 1);
             m.measLimit[0].level += 0.0001;
             m.dwellTime = 500;
             plan.set_measurement(tx, 1, m);
         },
         {3, 3},
         {1}},
        {"a new slot",
         [](Transaction& tx, CMonitoringPlan& plan) { plan.set_measurement(tx, 9, measurement(9, 30.0)); },
         {4, 0},
         {9}},
    };
    // Stored once for all rows: each transaction below aborts, so every row finds revision 3.2 and
    // slots 0 to 2 again.
    StoreCardPlan();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithPort(
            [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan* copy)
            {
                // A null copy would mean a first push, which follows other rules, so the row stops
                // here without one.
                ASSERT_NE(nullptr, copy);
                c.change(tx, plan);
                // The revision is settled before the card's list is asked for, and both calls
                // compare with the same copy.
                plan.next_revision(tx, copy);
                EXPECT_EQ(c.expected.majorRevNumber, plan.get_version().majorRevNumber);
                EXPECT_EQ(c.expected.minorRevNumber, plan.get_version().minorRevNumber);
                std::vector<std::uint16_t> told;
                for (const JBN1MonMeasStc& m : plan.changed_card_measurements(tx, copy))
                    told.push_back(m.uMeasID);
                EXPECT_EQ(c.told, told);
                tx.Abort(); // every case starts from the stored plan
            },
            S_FALSE);
        // The push's combined step reads each plan once and comes to the same: a change push tells the
        // changed slots, a full push every present one.
        for (const bool full : {false, true})
            WithPort(
                [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan* copy)
                {
                    // The edit is applied again because the abort of the previous transaction took
                    // it back.
                    c.change(tx, plan);
                    std::vector<std::uint16_t> present;
                    // Collected from the working plan before the call under test. For the new-slot
                    // row this gives 0, 1, 2 and 9, where a change push tells only 9.
                    for (const auto& m : plan.measurements(tx))
                        if (m.present)
                            present.push_back(m.measID);
                    std::vector<std::uint16_t> told;
                    for (const JBN1MonMeasStc& m : plan.next_revision_and_card_measurements(tx, copy, full))
                        told.push_back(m.uMeasID);
                    // The revision does not depend on full. With the header row a full push tells
                    // slots 0, 1 and 2 and still leaves 3.2.
                    EXPECT_EQ(c.expected.majorRevNumber, plan.get_version().majorRevNumber);
                    EXPECT_EQ(c.expected.minorRevNumber, plan.get_version().minorRevNumber);
                    EXPECT_EQ(full ? present : c.told, told) << (full ? "full" : "change");
                    tx.Abort();
                },
                S_FALSE);
    }
}

// Records written in one pass leave the slots that set_measurement of each record in turn leaves.
TEST_F(MonitoringPlanTest, MeasurementsWrittenInOnePassMatchOneByOne)
{
    auto fresh = [](std::uint16_t slot)
    {
        // The id has to be set, because both ways of writing take the slot from the record. With
        // the helper's id 0 each of these records would land on slot 0.
        auto m = fresh_measurement();
        m.measID = slot;
        return m;
    };
    struct Case
    {
        const char* name;
        bool fromStoredPlan; // slots 0 to 2 stored already, else a plan without slots
        std::vector<MONITORING_PLAN_MEAS_TAG> records;
    };
    // The rows aim at order and bounds. In the second, slot 1 is written twice and must end at
    // 2.0. In the third, slot 2 is written and then freed within one batch, and slot 9 is freed
    // without having been stored. In the row about the count, the valid id 249 stands between 250
    // and 300, so a pass that stopped at the first bad id would lose it.
    const std::vector<Case> cases{
        {"new slots", false, {measurement(3, 30.0), measurement(7, 70.0), fresh(5)}},
        {"a later record for a slot wins",
         true,
         {measurement(1, 1.0), measurement(4, 4.0), measurement(1, 2.0)}},
        {"fresh records free stored slots", true, {fresh(1), measurement(2, 22.0), fresh(2), fresh(9)}},
        {"a fresh record before the first stored one", false, {fresh(6), measurement(6, 6.0), fresh(8)}},
        {"only fresh records on a plan without slots", false, {fresh(0), fresh(249)}},
        {"ids at or beyond the count",
         true,
         {measurement(250, 1.0), measurement(249, 2.0), measurement(300, 3.0)}},
        {"no records", true, {}},
    };
    StoreCardPlan();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WithPort(
            [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
            {
                if (!c.fromStoredPlan)
                    plan.reset(tx);
                // The second plan is copied before either is edited, so both start from the same
                // slots and any difference comes from the way of writing.
                CMonitoringPlan* batched = tx.New<CMonitoringPlan>(tx, plan);
                for (const auto& m : c.records)
                    plan.set_measurement(tx, m.measID, m);
                // With no records the size is 0 and data() may be null, so the call must not read
                // through the pointer then.
                batched->set_measurements(tx, c.records.data(), c.records.size());
                // Compared apart from the values, because a stored row with fresh values and a
                // slot without a row read the same.
                EXPECT_EQ(plan.stored_slot_count(tx), batched->stored_slot_count(tx));
                const auto expected = plan.measurements(tx);
                const auto got = batched->measurements(tx);
                // Fatal, since the loop indexes both lists by the size of the first.
                ASSERT_EQ(expected.size(), got.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_TRUE(measurements_equal(expected[i], got[i]) &&
                                expected[i].measID == got[i].measID && expected[i].present == got[i].present)
                        << "slot " << i;
                tx.Abort();
            },
            S_FALSE);
    }
}

// The first push: major + 1 from the working plan's own, minor 0, the last editor becomes the creator, both
// dates now; the card is told every present slot.
TEST_F(MonitoringPlanTest, FirstPushRaisesTheWorkingPlansOwnMajor)
{
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan* copy)
        {
            // This test stores no copy beforehand; a null copy is what marks a first push.
            ASSERT_EQ(nullptr, copy);
            MONITORING_PLAN_HEADER_TAG h = fresh_header();
            // The major number goes from 5 to 6 and the 7 is dropped. The differing names and
            // dates show which of them are replaced.
            h.version = {5, 7};
            h.createDate = 100;
            h.createUserID = SysAllocString("creator");
            h.lastModifiedDate = 200;
            h.lastModifiedUserID = SysAllocString("editor");
            plan.set_header(h);
            free_header_strings(h);
            // Written as 4, then 1, so the ascending order expected below cannot come from the
            // order of writing.
            plan.set_measurement(tx, 4, measurement(4, 12.0));
            plan.set_measurement(tx, 1, measurement(1, 11.0));
            // The clock is read on both sides of the call, so the date check holds even if the
            // second changes in between.
            const auto before = static_cast<std::int32_t>(std::time(nullptr));
            plan.next_revision(tx, nullptr);
            const auto after = static_cast<std::int32_t>(std::time(nullptr));

            EXPECT_EQ("6.0", plan.version_text());
            EXPECT_EQ("editor", plan.header().m_createUser.str());
            EXPECT_EQ("editor", plan.header().m_lastModifiedUser.str());
            EXPECT_GE(plan.header().m_createDate, before);
            EXPECT_LE(plan.header().m_createDate, after);
            // Exact equality, even across a change of second, needs one clock value for both
            // dates.
            EXPECT_EQ(plan.header().m_createDate, plan.header().m_lastModifiedDate);
            const auto told = plan.changed_card_measurements(tx, nullptr);
            ASSERT_EQ(2u, told.size());
            EXPECT_EQ(1, told[0].uMeasID);
            EXPECT_EQ(4, told[1].uMeasID);
        });
}

// A slot present in the copy and free now goes to the card with enabled 0, and the working plan keeps it 0.
TEST_F(MonitoringPlanTest, ARemovedSlotIsSentSwitchedOffAndStaysOff)
{
    StoreCardPlan();
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan* copy)
        {
            // Edited from the stored record rather than replaced by a fresh one, so the frequency
            // and enabled 1 are still there when the slot is removed.
            auto m = plan.get_measurement(tx, 1);
            m.present = 0;
            plan.set_measurement(tx, 1, m);
            plan.next_revision(tx, copy);
            // present is a major field, so 3.2 becomes 4.0.
            EXPECT_EQ("4.0", plan.version_text());
            const auto told = plan.changed_card_measurements(tx, copy);
            ASSERT_EQ(1u, told.size());
            EXPECT_EQ(1, told[0].uMeasID);
            EXPECT_EQ(0, told[0].nEnabled);
            // The record sent for the removed slot is not blank: it still carries the frequency,
            // with only the enabled word turned to 0.
            EXPECT_DOUBLE_EQ(20.0, told[0].dwFreq);
        });
    // A second transaction, so these values are the ones the first left in the database.
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan* copy)
        {
            EXPECT_EQ(0, plan.get_measurement(tx, 1).enabled);
            EXPECT_EQ(1, copy->get_measurement(tx, 1).enabled); // the copy is what the card ran
            // A slot that was not removed keeps its enabled word.
            EXPECT_EQ(1, plan.get_measurement(tx, 0).enabled);
        });
}

// A slot freed back to a fresh slot (id 0) goes to the card switched off under its own index, not as
// measurement 0.
TEST_F(MonitoringPlanTest, AFreedSlotIsSwitchedOffUnderItsOwnIndex)
{
    StoreCardPlan();
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan* copy)
        {
            // The fresh record has id 0 while the slot is 2, so an id copied straight from it
            // would address measurement 0 on the card.
            plan.set_measurement(tx, 2, fresh_measurement());
            // next_revision is not called here: the list comes from comparing plan and copy, and
            // does not need the revision to have been raised.
            const auto told = plan.changed_card_measurements(tx, copy);
            ASSERT_EQ(1u, told.size());
            EXPECT_EQ(2, told[0].uMeasID);
            EXPECT_EQ(0, told[0].nEnabled);
            // The corrected id appears in the card's record alone; the slot still reads 0.
            EXPECT_EQ(0u, plan.get_measurement(tx, 2).measID); // the working plan keeps what was stored
        });
}

// The short list of a copy holds its present slots in ascending order; a stored slot that is not present
// is left out.
TEST_F(MonitoringPlanTest, ShortListHoldsThePresentSlotsInOrder)
{
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            // The slots are written as 249, 7, 100 and 0, so an ascending list shows real ordering
            // and not the order of writing.
            plan.set_measurement(tx, 249, measurement(249, 60.0));
            plan.set_measurement(tx, 7, measurement(7, 17.0));
            auto absent = measurement(100, 33.0);
            // Frequency and thresholds stay filled in, so present alone can be the reason that
            // slot 100 is left out.
            absent.present = 0;
            plan.set_measurement(tx, 100, absent);
            plan.set_measurement(tx, 0, measurement(0, 5.0));
            CPlanHolder* port = tx.Get(m_holder);
            const CMonitoringPlan* copy = add_plan_copy(tx, port->m_planCopies, plan);

            const auto list = copy->short_list(tx);
            // Three of the four slots written; slot 100 would have come third, at 33.0.
            ASSERT_EQ(3u, list.size());
            EXPECT_DOUBLE_EQ(5.0, list[0].freq);
            EXPECT_DOUBLE_EQ(17.0, list[1].freq);
            EXPECT_DOUBLE_EQ(60.0, list[2].freq);
            EXPECT_EQ(1, list[2].enabled);
            EXPECT_EQ(1, list[2].measLimit[0].state);
            EXPECT_DOUBLE_EQ(-10.0, list[2].measLimit[0].level);
            // This threshold is off, yet its level is carried.
            EXPECT_DOUBLE_EQ(12.5, list[2].measLimit[1].level);
            // The card's full list skips the absent slot as well.
            EXPECT_EQ(3u, copy->all_card_measurements(tx).size());
        });
}

// Slot 250 of a 250-slot plan: a write changes nothing, a read gives a cleared record; the slots within the
// plan read fresh until written.
TEST_F(MonitoringPlanTest, SlotsBeyondTheCountAreIgnoredAndReadCleared)
{
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            plan.set_measurement(tx, 250, measurement(250, 40.0));
            EXPECT_EQ(0u, plan.stored_slot_count(tx));
            const auto beyond = plan.get_measurement(tx, 250);
            // A cleared record differs from a fresh one, whose dwell time would be 20 and whose
            // comparison would be 1, so the two answers can be told apart.
            EXPECT_EQ(0u, beyond.dwellTime);
            EXPECT_EQ(0, beyond.rbw);
            EXPECT_EQ(0, beyond.measLimit[0].relationalOp);
            // Slot 249 is the last one inside the plan and, unwritten, reads as fresh.
            EXPECT_TRUE(measurements_equal(fresh_measurement(), plan.get_measurement(tx, 249)));
            // The plan was made with 250 slots; a count of 251 is refused and a smaller one taken.
            EXPECT_FALSE(plan.set_count(251));
            EXPECT_TRUE(plan.set_count(10));
            // The bound follows the new count: slot 10, valid a moment ago, is now the first one
            // outside.
            plan.set_measurement(tx, 10, measurement(10, 40.0));
            EXPECT_EQ(0u, plan.stored_slot_count(tx));
            EXPECT_EQ(10u, plan.measurements(tx).size());
        });
}

// A plan with only fresh slots stores no slot row, copied or not; one slot set stores one row, set back to
// fresh none again; a copy deleted takes its rows with it; a rolled-back write leaves nothing.
TEST_F(MonitoringPlanTest, OnlySlotsThatDifferFromAFreshSlotAreStored)
{
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            EXPECT_EQ(kPortPlanSlots, plan.count());
            EXPECT_EQ(0u, plan.stored_slot_count(tx));
            // Fatal inside the loop, so a wrong default is reported once and not 250 times.
            for (const auto& m : plan.measurements(tx))
                ASSERT_TRUE(measurements_equal(fresh_measurement(), m));
            CPlanHolder* port = tx.Get(m_holder);
            EXPECT_EQ(0u, add_plan_copy(tx, port->m_planCopies, plan)->stored_slot_count(tx));
        });
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            auto m = fresh_measurement();
            // One field is moved by one while present stays 0: a difference from the fresh slot is
            // enough for a row, and the slot need not hold a measurement.
            m.dwellTime = 21;
            plan.set_measurement(tx, 3, m);
            EXPECT_EQ(1u, plan.stored_slot_count(tx));
            CPlanHolder* port = tx.Get(m_holder);
            // The copy made in the transaction before is replaced, which is why one copy, not two,
            // is counted below.
            CMonitoringPlan* copy = replace_plan_copies(tx, port->m_planCopies, plan);
            EXPECT_EQ(1u, copy->stored_slot_count(tx));
            EXPECT_EQ(21u, copy->get_measurement(tx, 3).dwellTime);
            EXPECT_EQ(1u, plan_copies(tx, port->m_planCopies).size());
        });
    ASSERT_HR(S_FALSE, ZP_UPDATE_TRANSACTION(*m_db, "rolled_back",
                                             [&](Transaction& tx)
                                             {
                                                 CPlanHolder* port = tx.Get(m_holder);
                                                 port->m_plan.set_measurement(tx, 8, measurement(8, 9.0));
                                                 // Inside the transaction the write is visible: slot
                                                 // 3 from before and slot 8 make two rows.
                                                 EXPECT_EQ(2u, port->m_plan.stored_slot_count(tx));
                                                 tx.Abort();
                                             }));
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            // Back to slot 3 alone, since the aborted transaction took slot 8 with it.
            EXPECT_EQ(1u, plan.stored_slot_count(tx));
            plan.set_measurement(tx, 3, fresh_measurement());
            EXPECT_EQ(0u, plan.stored_slot_count(tx));
            CPlanHolder* port = tx.Get(m_holder);
            // The result is the number of copies deleted.
            EXPECT_EQ(1, delete_plan_copies(tx, port->m_planCopies));
            EXPECT_EQ(nullptr, newest_plan_copy(tx, port->m_planCopies));
            // The query finds no plan even though the holder still has its working plan, because
            // an embedded plan does not count as an object of its own.
            EXPECT_EQ(0u, tx.Count(zp::objectstore::Query<CMonitoringPlan>()));
        });
}

// Copies go in front, newest first; a reset brings slots, header and edit counter back to the defaults; a
// copy starts its own edit counter at 1.
TEST_F(MonitoringPlanTest, CopiesAreNewestFirstAndResetRestoresTheDefaults)
{
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            CPlanHolder* port = tx.Get(m_holder);
            plan.set_version({1, 0});
            // The counter starts at 1, so this makes it 2, a value the copy must not take over.
            plan.increment_edit_counter();
            plan.set_measurement(tx, 0, measurement(0, 10.0));
            (void)add_plan_copy(tx, port->m_planCopies, plan);
            // Changed after the first copy was made; that copy must go on reading 1.0.
            plan.set_version({2, 0});
            const CMonitoringPlan* newest = add_plan_copy(tx, port->m_planCopies, plan);
            EXPECT_EQ(newest, newest_plan_copy(tx, port->m_planCopies));
            const auto copies = plan_copies(tx, port->m_planCopies);
            ASSERT_EQ(2u, copies.size());
            EXPECT_EQ("2.0", copies[0]->version_text());
            EXPECT_EQ("1.0", copies[1]->version_text());
            EXPECT_EQ(1u, copies[0]->edit_counter());
            EXPECT_EQ(2u, plan.edit_counter());

            // Done while two copies exist, so the last check of this test can show that a reset
            // does not reach into their slots.
            plan.reset(tx);
            EXPECT_EQ(0u, plan.stored_slot_count(tx));
            EXPECT_EQ(1u, plan.edit_counter());
            EXPECT_EQ(kPortPlanSlots, plan.count());
            MONITORING_PLAN_HEADER_TAG h{};
            // get_header allocates both names even for unset users, and this test has to free
            // them.
            plan.get_header(h);
            EXPECT_EQ(0, h.version.majorRevNumber);
            EXPECT_EQ(0, h.enabled);
            EXPECT_EQ("", zp::com::BstrView(h.createUserID));
            for (const auto flag : h.ackRequired)
                EXPECT_EQ(1, flag);
            free_header_strings(h);
            EXPECT_EQ(10.0, copies[1]->get_measurement(tx, 0).freq); // the copies keep their own slots
        });
}

// The header travels whole: all eleven words, the user names as new BSTRs.
TEST_F(MonitoringPlanTest, HeaderRoundTrip)
{
    WithPort(
        [&](Transaction&, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            // Filled by position: revision, enabled, creation date and user, change date and user,
            // then the five flags. The alternating flags would expose a shift by one.
            MONITORING_PLAN_HEADER_TAG in{
                {7, 9}, 1, 111, SysAllocString("ann"), 222, SysAllocString("bob"), {0, 1, 0, 1, 0}};
            plan.set_header(in);
            free_header_strings(in);
        });
    // Read in a new transaction, so the values have been through the database.
    WithPort(
        [&](Transaction&, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            MONITORING_PLAN_HEADER_TAG out{};
            plan.get_header(out);
            EXPECT_EQ(7, out.version.majorRevNumber);
            EXPECT_EQ(9, out.version.minorRevNumber);
            EXPECT_EQ(1, out.enabled);
            EXPECT_EQ(111, out.createDate);
            EXPECT_EQ("ann", zp::com::BstrView(out.createUserID));
            EXPECT_EQ(222, out.lastModifiedDate);
            EXPECT_EQ("bob", zp::com::BstrView(out.lastModifiedUserID));
            // The outer brackets are needed: a macro would otherwise split the braced list at its
            // commas.
            EXPECT_EQ((std::vector<std::int32_t>{0, 1, 0, 1, 0}),
                      std::vector<std::int32_t>(std::begin(out.ackRequired), std::end(out.ackRequired)));
            free_header_strings(out);
        });
}

// The card record carries every field but present; taken back from the card, present is the card's enabled.
TEST_F(MonitoringPlanTest, CardConversionMapsFieldByField)
{
    MONITORING_PLAN_MEAS_TAG m{};
    m.present = 1;
    m.measID = 17;
    // A value other than 1 shows on the way back that present comes from the card's enabled word
    // and not from the slot's own present.
    m.enabled = 2;
    m.percentile = 95;
    m.freq = 42.125;
    m.dwellTime = 777;
    m.rbw = 3;
    m.vbw = 5;
    m.detMode = 0;
    // Each threshold gets its own numbers, so a swapped index or field shows. The last one, with i
    // at 3, holds state 4, comparison 1, level -17.5 and the numbers 13, 23 and 33, which are
    // checked below.
    for (int i = 0; i < 4; ++i)
        m.measLimit[i] = {static_cast<std::int16_t>(i + 1),
                          static_cast<std::int16_t>(i % 2),
                          -20.5 + i,
                          static_cast<std::uint32_t>(10 + i),
                          static_cast<std::uint16_t>(20 + i),
                          static_cast<std::uint32_t>(30 + i)};
    m.archLimit[0] = {1, 2, 0, 7.25};

    const JBN1MonMeasStc c = to_card_measurement(m);
    EXPECT_EQ(17, c.uMeasID);
    EXPECT_EQ(2, c.nEnabled);
    EXPECT_EQ(95, c.nPercentile);
    EXPECT_DOUBLE_EQ(42.125, c.dwFreq);
    EXPECT_EQ(777u, c.ulDwellTime);
    EXPECT_EQ(3, c.nRBW);
    EXPECT_EQ(5, c.nVBW);
    EXPECT_EQ(0, c.nDetMode);
    EXPECT_EQ(4, c.MeasLimit[3].nState);
    EXPECT_EQ(1, c.MeasLimit[3].nRelationalOp);
    EXPECT_DOUBLE_EQ(-17.5, c.MeasLimit[3].dwLevel);
    EXPECT_EQ(13u, c.MeasLimit[3].ulTime);
    EXPECT_EQ(23, c.MeasLimit[3].uNumViolations);
    EXPECT_EQ(33u, c.MeasLimit[3].ulResetTime);
    EXPECT_EQ(1, c.ArchLimit[0].nState);
    EXPECT_EQ(2, c.ArchLimit[0].uStatID);
    EXPECT_EQ(0, c.ArchLimit[0].nRelationalOp);
    EXPECT_DOUBLE_EQ(7.25, c.ArchLimit[0].dwLevel);

    const MONITORING_PLAN_MEAS_TAG back = from_card_measurement(c);
    EXPECT_EQ(2, back.present);
    // present is the one field that does not survive the round trip, so it is the one adjusted
    // before the comparison.
    MONITORING_PLAN_MEAS_TAG expected = m;
    expected.present = 2;
    EXPECT_TRUE(measurements_equal(expected, back));
}

// DBINIT makes the default plan: one fresh slot, a fresh header.
TEST_F(MonitoringPlanTest, DbinitMakesTheDefaultPlan)
{
    // A file of its own, apart from the database that SetUp made.
    const std::string path = (m_dir / "central.db").string();
    ASSERT_HR(S_OK, initialize_central_database(path, kBrenmarshSchemaVersion));
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(path, false, db));
    // Not fatal, so the database is closed even when a check fails.
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "read_default",
                                          [&](Transaction& tx)
                                          {
                                              const CMonitoringPlan* plan = default_plan(tx);
                                              ASSERT_NE(nullptr, plan);
                                              EXPECT_EQ(1u, plan->count());
                                              // The plan's single slot is fresh and therefore has
                                              // no row.
                                              EXPECT_EQ(0u, plan->stored_slot_count(tx));
                                              EXPECT_EQ(1u, plan->edit_counter());
                                              EXPECT_EQ(1, plan->header().m_ackRequired[4]);
                                              // A default plan exists already, so a second attempt
                                              // reports false.
                                              EXPECT_FALSE(create_default_plan(tx));
                                          }));
    close_database(db);
}

// A database of the first schema (the roots DBINIT made before the default plan) gets the plan from EvolveDB
// and keeps the rest; a second run has nothing to do.
TEST_F(MonitoringPlanTest, EvolveAddsTheDefaultPlanToAnOlderDatabase)
{
    const std::string path = (m_dir / "old.db").string();
    DatabasePtr db;
    // Made at schema 1 instead of the current version, so that the migration has work to do.
    ASSERT_HR(S_OK, create_database(path, 1, db));
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "old_roots",
                                          [](Transaction& tx)
                                          {
                                              // An arbitrary value that has to survive the
                                              // migration. The -1 used when it is read tells a
                                              // lost root from a changed one.
                                              tx.SetRoot("UID", std::int64_t{41});
                                              tx.CreateRoot("timeConverted");
                                          }));
    // evolve_database is given the path and not this open database, so the file is closed first.
    close_database(db);

    EXPECT_HR(S_OK, evolve_database(path, BrenmarshMigrations()));
    ASSERT_HR(S_OK, open_database(path, false, db));
    EXPECT_EQ(kBrenmarshSchemaVersion, db->SchemaVersion());
    // Declared outside the lambda so that the reference lives on to the check after the second
    // run.
    Ref<CMonitoringPlan> first;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "read_evolved",
                                          [&](Transaction& tx)
                                          {
                                              EXPECT_EQ(41, tx.RootInteger("UID").value_or(-1));
                                              EXPECT_TRUE(tx.FindRoot("timeConverted"));
                                              const CMonitoringPlan* plan = default_plan(tx);
                                              ASSERT_NE(nullptr, plan);
                                              EXPECT_EQ(1u, plan->count());
                                              first = Ref<CMonitoringPlan>(plan);
                                          }));
    close_database(db);

    // S_FALSE reports that nothing had to be migrated.
    EXPECT_HR(S_FALSE, evolve_database(path, BrenmarshMigrations()));
    ASSERT_HR(S_OK, open_database(path, false, db));
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "read_again",
                                          [&](Transaction& tx) {
                                              // Compares references, not contents: a second run
                                              // that made a new but equal plan would fail here.
                                              EXPECT_EQ(first, tx.RootRef<CMonitoringPlan>(kDefaultPlanRoot));
                                          }));
    close_database(db);
}
// A fresh slot and a fresh header pinned to the values written down for them, not to the helpers that make
// them: every place a fresh slot comes from (the helper itself, a new port's working plan at both ends, a
// plan made in the database, a reset plan) reads the same literal fields.
class OutsideFaultsMonitoringPlanTest : public MonitoringPlanTest
{
protected:
    // Each field of the slot as "name value", in record order.
    static std::vector<std::string> Fields(const MONITORING_PLAN_MEAS_TAG& m)
    {
        std::vector<std::string> out;
        // Everything goes through double so that one helper serves all the field types. Each
        // integer in the record has at most 32 bits and converts exactly, and whole defaults print
        // without a decimal point, such as "dwellTime 20".
        auto put = [&out](const std::string& name, double value)
        {
            std::ostringstream text;
            text << name << " " << value;
            out.push_back(text.str());
        };
        put("present", m.present);
        put("measID", m.measID);
        put("enabled", m.enabled);
        put("percentile", m.percentile);
        put("freq", m.freq);
        put("dwellTime", m.dwellTime);
        put("rbw", m.rbw);
        put("vbw", m.vbw);
        put("detMode", m.detMode);
        for (int i = 0; i < 4; ++i)
        {
            // Numbered from 1, as in WrittenDefaults: index 0 becomes "threshold1.".
            const std::string t = "threshold" + std::to_string(i + 1) + ".";
            put(t + "state", m.measLimit[i].state);
            put(t + "relationalOp", m.measLimit[i].relationalOp);
            put(t + "level", m.measLimit[i].level);
            put(t + "time", m.measLimit[i].time);
            put(t + "numViolations", m.measLimit[i].numViolations);
            put(t + "resetTime", m.measLimit[i].resetTime);
        }
        put("interval.state", m.archLimit[0].state);
        put("interval.statID", m.archLimit[0].statID);
        put("interval.relationalOp", m.archLimit[0].relationalOp);
        put("interval.level", m.archLimit[0].level);
        return out;
    }
    static std::vector<std::string> WrittenDefaults()
    {
        // The order must be that of Fields, because the two lists are compared element by element:
        // 9 slot fields, 4 times 6 threshold fields and 4 interval fields, 37 in all.
        std::vector<std::string> out = {"present 0",    "measID 0", "enabled 0", "percentile 0", "freq 0",
                                        "dwellTime 20", "rbw 2",    "vbw 3",     "detMode 1"};
        for (int i = 1; i <= 4; ++i)
        {
            const std::string t = "threshold" + std::to_string(i) + ".";
            for (const char* field :
                 {"state 0", "relationalOp 1", "level 0", "time 1", "numViolations 0", "resetTime 0"})
                out.push_back(t + field);
        }
        for (const char* field :
             {"interval.state 0", "interval.statID 0", "interval.relationalOp 1", "interval.level 0"})
            out.push_back(field);
        return out;
    }
    static void ExpectWrittenHeader(const CMonitoringPlan& plan)
    {
        MONITORING_PLAN_HEADER_TAG h{};
        // The user names come back as new strings, which are freed once they have been compared.
        plan.get_header(h);
        EXPECT_EQ(0, h.version.majorRevNumber);
        EXPECT_EQ(0, h.version.minorRevNumber);
        EXPECT_EQ(0, h.enabled);
        EXPECT_EQ(0, h.createDate);
        EXPECT_EQ(0, h.lastModifiedDate);
        EXPECT_EQ("", zp::com::BstrView(h.createUserID));
        EXPECT_EQ("", zp::com::BstrView(h.lastModifiedUserID));
        EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, 1, 1}),
                  std::vector<std::int32_t>(std::begin(h.ackRequired), std::end(h.ackRequired)));
        free_header_strings(h);
        // Not part of the header record, but new and reset plans alike start counting at 1.
        EXPECT_EQ(1u, plan.edit_counter());
    }
};

// Rows: the helper, a new port's slots 0 and 249, a three-slot plan made in the database, and slot 7 of the
// port's plan after a reset; each header where the row has a plan.
TEST_F(OutsideFaultsMonitoringPlanTest, FreshSlotsAndHeadersHoldTheWrittenDefaults)
{
    const std::vector<std::string> expected = WrittenDefaults();
    EXPECT_EQ(expected, Fields(fresh_measurement())) << "the helper";
    WithPort(
        [&](Transaction& tx, CMonitoringPlan& plan, CMonitoringPlan*)
        {
            EXPECT_EQ(expected, Fields(plan.get_measurement(tx, 0))) << "a new port, slot 0";
            // The last slot is read as well as the first, so a default that reached only part of
            // the plan would show.
            EXPECT_EQ(expected, Fields(plan.get_measurement(tx, kPortPlanSlots - 1)))
                << "a new port, slot 249";
            ExpectWrittenHeader(plan);
            // Made with three slots, so index 2 is its last.
            CMonitoringPlan* made = tx.New<CMonitoringPlan>(3u);
            EXPECT_EQ(expected, Fields(made->get_measurement(tx, 2))) << "made in the database";
            ExpectWrittenHeader(*made);

            // Gives reset something to undo in the revision, the edit counter and a slot; on an
            // untouched plan the checks below would pass even if it did nothing.
            plan.set_version({4, 1});
            plan.increment_edit_counter();
            plan.set_measurement(tx, 7, measurement(7, 30.0));
            plan.reset(tx);
            EXPECT_EQ(expected, Fields(plan.get_measurement(tx, 7))) << "reset";
            ExpectWrittenHeader(plan);
        });
}
} // namespace
} // namespace zp::server
