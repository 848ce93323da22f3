// The purge of the whole log and the three daily rules.
#include "LathmereTestSupport.h"

#include "Server/ZPLathmere/EventDatabase.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace zp::lathmere::test
{
namespace
{
using zp::objectstore::Database;
using zp::objectstore::OpenMode;

class LathmereMaintenanceTest : public ::testing::Test
{
protected:
    // Opened on first use and then kept. A test that creates the database anew has to reset m_db,
    // or it would go on with the handle to the old one.
    std::shared_ptr<Database> Db()
    {
        if (!m_db)
        {
            EXPECT_HR(S_OK, Database::Open(Path(), OpenMode::Update, m_db));
        }
        return m_db;
    }
    const std::string& Path() const { return m_fixture.Path(); }
    // A failed ASSERT leaves only this helper; the test that called it runs on with the failure
    // recorded.
    void Rule(LONG type, LONG days, LONG events, LONG size)
    {
        ASSERT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {type, days, events, size}));
    }
    // The dates lie one minute apart, a day having 1440 of them, and rise with the index, so the
    // order by date is also the order by UID.
    static std::vector<DATE> Dates(int n, DATE first = 45000.0)
    {
        std::vector<DATE> dates;
        for (int i = 0; i < n; ++i)
            dates.push_back(first + i / 1440.0);
        return dates;
    }

    CEventDatabaseFixture m_fixture;
    std::shared_ptr<Database> m_db;
};

TEST_F(LathmereMaintenanceTest, TheNumberRuleKeepsTheNewest)
{
    struct Case
    {
        LONG limit;
        std::vector<LONG> kept;
    };
    // With 25 events, UIDs 0 to 24, a limit of 10 keeps 15 to 24. Zero and a negative limit both
    // empty the log. For 30 the list of kept UIDs is not used, since nothing is removed.
    const std::vector<Case> cases = {
        {10, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24}}, {0, {}}, {-3, {}}, {30, {}}};
    for (const Case& c : cases)
    {
        // A fresh database for every case makes the UIDs start at 0 again, which the expected
        // lists rely on.
        ASSERT_HR(S_OK, CreateEventDatabase(Path()));
        m_db.reset();
        AddStoredEvents(Path(), Dates(25));
        Rule(MAINTENANCE_EVENTS, 0, c.limit, 0);
        RunDailyMaintenance(*Db(), 46000.0);
        std::vector<LONG> uids;
        for (const auto& e : StoredEvents(Path()))
            uids.push_back(e.uid);
        // A limit at or above the number of events is checked by count alone.
        if (c.limit >= 25)
            EXPECT_EQ(25u, uids.size());
        else
            EXPECT_EQ(c.kept, uids) << c.limit;
    }
}

TEST_F(LathmereMaintenanceTest, TheAgeRuleRoundsTheCutOffAsThreeDecimals)
{
    // now - 0 days = 45000.12345: "%.3f" gives 45000.123. Events a few seconds either side of the rounded
    // value, and one between the rounded and the exact cut-off.
    const DATE now = 45000.12345;
    const DATE cutOff = 45000.123;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", now);
    ASSERT_STREQ("45000.123", text);
    EXPECT_DOUBLE_EQ(cutOff, AgeCutOff(now, 0));
    // The exact cut-off lies about 39 seconds after the rounded one, so the event one second past
    // the rounded value tells the two apart: it stays only if the rounded value is used.
    const double second = 1.0 / 86400;
    AddStoredEvents(Path(), {cutOff - 3 * second, cutOff - second, cutOff, cutOff + second, now});
    Rule(MAINTENANCE_DAYS, 0, 0, 0);
    // The events three seconds and one second before the cut-off go. The one exactly on it stays
    // and, with UID 2, is the first left.
    EXPECT_EQ(2, RunDailyMaintenance(*Db(), now));
    const auto events = StoredEvents(Path());
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(2, events[0].uid);
    EXPECT_DOUBLE_EQ(45000.1, AgeCutOff(45010.1, 10));
}

TEST_F(LathmereMaintenanceTest, TheSizeRuleBelowItsLimitRemovesNothing)
{
    // Fifty short events are far from the limit, so the rule has no reason to remove one, however
    // old they are.
    AddStoredEvents(Path(), Dates(50));
    Rule(MAINTENANCE_SIZE, 0, 0, 1);
    EXPECT_EQ(0, RunDailyMaintenance(*Db(), 46000.0));
    EXPECT_EQ(50u, StoredEvents(Path()).size());
}

TEST_F(LathmereMaintenanceTest, TheSizeRuleAtItsLimitFreesFivePercent)
{
    // A few megabytes of events: texts of 1000 characters.
    {
        // This handle lives only inside the block, so the fill is complete and its handle gone
        // before Db() opens the database for the maintenance.
        std::shared_ptr<Database> db;
        ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, db));
        zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("fill"), zp::objectstore::TransactionKind::Update,
                                        [](zp::objectstore::Transaction& tx)
                                        {
                                            auto* c =
                                                tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                                            EventList* list = tx.Get(c->m_pEvents);
                                            for (int i = 0; i < 3000; ++i)
                                            {
                                                auto* e = tx.New<CEvent>();
                                                // The UID is taken from the collection's counter and
                                                // the counter moved on by hand, as the events are
                                                // added without the worker. The check on the oldest
                                                // event below depends on UIDs without gaps.
                                                e->m_lUID = c->m_lNextUID;
                                                c->m_lNextUID = c->m_lNextUID + 1;
                                                e->m_strDescription = std::string(1000, 'a' + i % 26);
                                                list->InsertLast(zp::objectstore::Ref<CEvent>(e));
                                            }
                                        });
    }
    Rule(MAINTENANCE_SIZE, 0, 0, 1);
    const std::int64_t removed = RunDailyMaintenance(*Db(), 46000.0);
    EXPECT_GT(removed, 0);
    const auto events = StoredEvents(Path());
    ASSERT_FALSE(events.empty());
    // UIDs start at 0 without gaps, so after the N oldest are removed the first one left has UID
    // N. Any other choice of events would break this equality.
    EXPECT_EQ(removed, events.front().uid) << "the oldest went first";
    zp::objectstore::DatabaseSize size;
    zp::objectstore::RunTransaction(*Db(), ZP_TX_LABEL("size"), zp::objectstore::TransactionKind::ReadOnly,
                                    [&](zp::objectstore::Transaction& tx) { size = tx.Size(); });
    // 50000 bytes is 5 % of a million. The share is not taken from the data, whose 3,000,000
    // characters of text would need 150000, well above the upper bound below.
    EXPECT_GE(size.m_freeBytes, 50000);
    // It stopped once 5 % was free: one event less would not have reached it.
    EXPECT_LT(size.m_freeBytes, 50000 + 20000);
}

TEST_F(LathmereMaintenanceTest, AnUnknownRuleDoesNothing)
{
    AddStoredEvents(Path(), Dates(5));
    // The number rule with limit 0 would empty the log. Setting type 9 over it shows that an
    // unknown type does not fall back on the rule set before: all five events stay.
    ASSERT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {MAINTENANCE_EVENTS, 0, 0, 0}));
    ASSERT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {9, 0, 0, 0}));
    EXPECT_EQ(0, RunDailyMaintenance(*Db(), 46000.0));
    EXPECT_EQ(5u, StoredEvents(Path()).size());
}

TEST_F(LathmereMaintenanceTest, ThePurgeWorksInTransactionsOfAHundred)
{
    struct Case
    {
        int events;
        std::vector<std::int64_t> batches;
    };
    // A full last batch is not followed by an empty one, so 100 events give one call. An empty log
    // still gives one call, with 0.
    for (const Case& c : std::vector<Case>{{250, {100, 100, 50}}, {100, {100}}, {0, {0}}})
    {
        ASSERT_HR(S_OK, CreateEventDatabase(Path()));
        // Drops the handle to the database of the case before, so that Db() opens the one just
        // created.
        m_db.reset();
        AddStoredEvents(Path(), Dates(c.events));
        std::vector<std::int64_t> batches;
        EXPECT_EQ(c.events, PurgeEvents(*Db(), [&](std::int64_t n) { batches.push_back(n); }));
        EXPECT_EQ(c.batches, batches) << c.events;
        EXPECT_TRUE(StoredEvents(Path()).empty());
    }
}
} // namespace
} // namespace zp::lathmere::test
