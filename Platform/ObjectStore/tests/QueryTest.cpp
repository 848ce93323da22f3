// Queries: typed predicates over members (equality, ranges, In, AND/OR/NOT), ordering, newest-first paging,
// queries over the members of a list, queries over an abstract base, members read without their objects,
// and outside text that stays data.
#include "ObjectStore/DatabaseError.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
// An event-log entry as the event server stores it.
class CQueryEvent : public Persistent
{
    ZP_PERSISTENT(CQueryEvent, Persistent)
public:
    LONG m_lUID = 0;
    DATE m_dateLoggedDate = 0;
    LONG m_lSourceID = 0;
    std::string m_description;
    LONG m_bIsInternal = 0;
    static void Describe(Builder<CQueryEvent>& b)
    {
        b.Field("m_lUID", &CQueryEvent::m_lUID);
        b.Field("m_dateLoggedDate", &CQueryEvent::m_dateLoggedDate);
        b.Field("m_lSourceID", &CQueryEvent::m_lSourceID);
        b.Field("m_description", &CQueryEvent::m_description);
        b.Field("m_bIsInternal", &CQueryEvent::m_bIsInternal);
    }
};

// The same entry with its date and source indexed.
class CQueryIndexedEvent : public Persistent
{
    ZP_PERSISTENT(CQueryIndexedEvent, Persistent)
public:
    LONG m_lUID = 0;
    DATE m_dateLoggedDate = 0;
    LONG m_lSourceID = 0;
    std::string m_description;
    LONG m_bIsInternal = 0;
    static void Describe(Builder<CQueryIndexedEvent>& b)
    {
        b.Field("m_lUID", &CQueryIndexedEvent::m_lUID);
        b.Field("m_dateLoggedDate", &CQueryIndexedEvent::m_dateLoggedDate);
        b.Field("m_lSourceID", &CQueryIndexedEvent::m_lSourceID);
        b.Field("m_description", &CQueryIndexedEvent::m_description);
        b.Field("m_bIsInternal", &CQueryIndexedEvent::m_bIsInternal);
        b.Index(&CQueryIndexedEvent::m_dateLoggedDate);
        b.Index(&CQueryIndexedEvent::m_lSourceID);
    }
};

class QueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_dir / "events.db", 1, m_db, options));
        // 85 events, one per day from day 100, sources 1 to 5, every third internal; the second half in a
        // list.
        RunTransaction(*m_db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           auto* list = tx.New<List<Ref<CQueryEvent>>>(100);
                           m_list = list;
                           for (int i = 0; i < 85; ++i)
                           {
                               auto* e = tx.New<CQueryEvent>();
                               e->m_lUID = i;
                               e->m_dateLoggedDate = 100.0 + i;
                               e->m_lSourceID = 1 + i % 5;
                               e->m_description = "event " + std::to_string(i);
                               e->m_bIsInternal = i % 3 == 0;
                               if (i >= 40)
                                   list->InsertLast(e);
                           }
                       });
    }
    std::vector<LONG> Uids(const Query<CQueryEvent>& q)
    {
        std::vector<LONG> uids;
        RunTransaction(*m_db, ZP_TX_LABEL("query"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       {
                           for (auto* e : tx.Select(q))
                               uids.push_back(e->m_lUID);
                       });
        return uids;
    }
    std::int64_t Count(const Query<CQueryEvent>& q)
    {
        std::int64_t n = -1;
        RunTransaction(*m_db, ZP_TX_LABEL("count"), TransactionKind::ReadOnly,
                       [&](Transaction& tx) { n = tx.Count(q); });
        return n;
    }

    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
    Ref<List<Ref<CQueryEvent>>> m_list;
};

using E = CQueryEvent;

// Each row: a predicate and the number of events it selects. Boundaries: inclusive and exclusive ends of
// a date range, an empty In list, OR across members, NOT.
TEST_F(QueryTest, PredicatesSelectTheRightCount)
{
    struct Case
    {
        const char* name;
        Predicate where;
        std::int64_t expected;
    };
    // More values than SQLite binds in one statement: sources 1 and 2 among 40,000 others.
    std::vector<LONG> many(40000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<LONG>(1000 + i);
    many[12345] = 1;
    many[23456] = 2;
    const Case cases[] = {
        {"a long in list", Member(&E::m_lSourceID).In(many), 34},
        {"equality", Member(&E::m_lSourceID) == 3, 17},
        {"closed date range", Member(&E::m_dateLoggedDate) >= 110.0 && Member(&E::m_dateLoggedDate) <= 119.0,
         10},
        {"open date range", Member(&E::m_dateLoggedDate) > 110.0 && Member(&E::m_dateLoggedDate) < 119.0, 8},
        {"in sources", Member(&E::m_lSourceID).In(std::vector<LONG>{1, 2}), 34},
        {"empty in", Member(&E::m_lSourceID).In(std::vector<LONG>{}), 0},
        {"or across members", Member(&E::m_lSourceID) == 1 || Member(&E::m_bIsInternal) == 1, 17 + 29 - 6},
        {"not", !(Member(&E::m_bIsInternal) == 1), 85 - 29},
        {"not equal", Member(&E::m_lSourceID) != 5, 68},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Count(Query<E>().Where(c.where))) << c.name;
}

// A newest-first cursor in pages of 40: 85 events give 40, 40 and 5, each page newest first.
TEST_F(QueryTest, NewestFirstPages)
{
    auto page = [&](int n)
    { return Uids(Query<E>().OrderBy(&E::m_dateLoggedDate, Order::Descending).Limit(40).Offset(40 * n)); };
    auto first = page(0);
    ASSERT_EQ(40u, first.size());
    EXPECT_EQ(84, first.front());
    EXPECT_EQ(45, first.back());
    EXPECT_EQ(40u, page(1).size());
    auto last = page(2);
    EXPECT_EQ((std::vector<LONG>{4, 3, 2, 1, 0}), last);
    EXPECT_TRUE(page(3).empty());
}

// A query over the members of a list sees only the list's events.
TEST_F(QueryTest, QueryOverAList)
{
    EXPECT_EQ(45, Count(Query<E>().In(m_list)));
    auto uids = Uids(Query<E>().In(m_list).Where(Member(&E::m_dateLoggedDate) < 142.0).OrderBy(&E::m_lUID));
    EXPECT_EQ((std::vector<LONG>{40, 41}), uids);
}

// Text from outside (a source filter a user typed) is a bound value, never SQL.
TEST_F(QueryTest, OutsideTextStaysData)
{
    const std::string hostile = "x' OR 1=1 --";
    EXPECT_EQ(0, Count(Query<E>().Where(Member(&E::m_description) == hostile)));
    EXPECT_EQ(1, Count(Query<E>().Where(Member(&E::m_description) == std::string("event 7"))));
}

// Objects changed in place are seen by a later query in the same transaction.
TEST_F(QueryTest, QuerySeesChangesMadeInPlace)
{
    RunTransaction(*m_db, ZP_TX_LABEL("change"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto found = tx.Select(Query<E>().Where(Member(&E::m_lUID) == 0));
                       ASSERT_EQ(1u, found.size());
                       found[0]->m_lSourceID = 99;
                       EXPECT_EQ(1, tx.Count(Query<E>().Where(Member(&E::m_lSourceID) == 99)));
                       // The same stored object comes back as the same instance.
                       EXPECT_EQ(found[0], tx.Select(Query<E>().Where(Member(&E::m_lSourceID) == 99)).at(0));
                   });
}

// A list filled inside the database: the query's objects in its order, after what the list held, and only
// the members of the list queried; a segment taken off its front.
TEST_F(QueryTest, AppendSelectedFillsAListInTheQueryOrder)
{
    using R = Ref<E>;
    RunTransaction(
        *m_db, ZP_TX_LABEL("append"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            auto* result = tx.New<List<R>>();
            auto* marker = tx.Select(Query<E>().Where(Member(&E::m_lUID) == 0)).at(0);
            result->InsertLast(R(marker));
            // Sources 3 among the list's events (40 to 84), newest first.
            EXPECT_EQ(9, tx.AppendSelected(*result, Query<E>()
                                                        .In(m_list)
                                                        .Where(Member(&E::m_lSourceID) == 3)
                                                        .OrderBy(&E::m_dateLoggedDate, Order::Descending)));
            // Changed in place and not yet written: the statement sees it.
            marker->m_lSourceID = 77;
            EXPECT_EQ(1, tx.AppendSelected(*result, Query<E>().Where(Member(&E::m_lSourceID) == 77)));
            EXPECT_EQ(0, tx.AppendSelected(*result, Query<E>().Where(Member(&E::m_lSourceID) == 1000)));
            std::vector<LONG> uids;
            for (const R& r : result->Values())
                uids.push_back(tx.Get(r)->m_lUID);
            EXPECT_EQ((std::vector<LONG>{0, 82, 77, 72, 67, 62, 57, 52, 47, 42, 0}), uids);

            std::vector<LONG> first;
            for (const R& r : result->TakeFirst(4))
                first.push_back(tx.Get(r)->m_lUID);
            EXPECT_EQ((std::vector<LONG>{0, 82, 77, 72}), first);
            EXPECT_EQ(7, result->Cardinality());
            EXPECT_EQ(7u, result->TakeFirst(40).size());
            EXPECT_TRUE(result->TakeFirst(40).empty());
            EXPECT_TRUE(result->Empty());
        });
}

// An append of more objects than one batch of the insert takes (5,000): numbered on across the batches.
TEST_F(QueryTest, AppendSelectedNumbersOnAcrossBatches)
{
    using R = Ref<E>;
    constexpr int kMany = 10001;
    RunTransaction(
        *m_db, ZP_TX_LABEL("append_many"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            for (int i = 0; i < kMany; ++i)
            {
                auto* e = tx.New<E>();
                e->m_lUID = 1000 + i;
                e->m_lSourceID = 9;
            }
            auto* result = tx.New<List<R>>();
            EXPECT_EQ(
                kMany,
                tx.AppendSelected(
                    *result,
                    Query<E>().Where(Member(&E::m_lSourceID) == 9).OrderBy(&E::m_lUID, Order::Descending)));
            std::vector<LONG> inOrder;
            for (const R& r : result->TakeFirst(kMany))
                inOrder.push_back(tx.Get(r)->m_lUID);
            std::vector<LONG> expected(kMany);
            std::generate(expected.begin(), expected.end(), [n = 1000 + kMany - 1]() mutable { return n--; });
            EXPECT_EQ(expected, inOrder);
        });
}

// ObjectIds().In: the objects a batch of references names, in one statement. A dangling reference and a null
// one select nothing; it combines with member predicates; a long batch is bound as one parameter; the
// instances are those Get gives.
TEST_F(QueryTest, ObjectIdsSelectTheObjectsOfABatchOfReferences)
{
    using R = Ref<E>;
    RunTransaction(*m_db, ZP_TX_LABEL("by_id"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       std::vector<R> all;
                       for (const R& r : tx.Get(m_list)->Values())
                           all.push_back(r);
                       ASSERT_EQ(45u, all.size()); // events 40 to 84
                       const auto uidsOf = [&](const Predicate& where)
                       {
                           std::vector<LONG> uids;
                           for (const E* e : tx.Select(Query<E>().Where(where).OrderBy(&E::m_lUID)))
                               uids.push_back(e->m_lUID);
                           return uids;
                       };
                       tx.Delete(all[2]); // event 42: its reference dangles
                       const std::vector<R> batch{all[5], all[0], all[2], R(), all[1]};
                       EXPECT_EQ((std::vector<LONG>{40, 41, 45}), uidsOf(ObjectIds().In(batch)));
                       EXPECT_EQ((std::vector<LONG>{40, 45}),
                                 uidsOf(ObjectIds().In(batch) && Member(&E::m_lSourceID) == 1));
                       EXPECT_TRUE(uidsOf(ObjectIds().In(std::vector<R>{})).empty());
                       // More references than a statement binds one by one: every one in a single parameter.
                       std::vector<R> many(600, R());
                       std::copy(all.begin(), all.end(), many.begin() + 100);
                       EXPECT_EQ(44u, uidsOf(ObjectIds().In(many)).size());
                       E* got = tx.Get(all[0]);
                       EXPECT_EQ(got,
                                 tx.Select(Query<E>().Where(ObjectIds().In(std::vector<R>{all[0]}))).at(0));
                   });
    std::vector<Value> params;
    const std::string sql =
        BuildQuerySql(ClassOf<E>(), Query<E>().Where(ObjectIds().In(std::vector<ObjectId>{1, 2})).querySpec(),
                      false, params);
    EXPECT_NE(std::string::npos, sql.find("t.oid IN (?,?)")) << sql;
    EXPECT_EQ(2u, params.size());
}

TEST_F(QueryTest, AppendSelectedRefusesALimitAndAReadOnlyTransaction)
{
    Ref<List<Ref<E>>> made;
    RunTransaction(*m_db, ZP_TX_LABEL("append"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* result = tx.New<List<Ref<E>>>();
                       made = result;
                       EXPECT_THROW(tx.AppendSelected(*result, Query<E>().Limit(3)), DatabaseError);
                   });
    RunTransaction(*m_db, ZP_TX_LABEL("append_read_only"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   { EXPECT_THROW(tx.AppendSelected(*tx.Get(made), Query<E>()), DatabaseError); });
}

// The indexed copies of the fixture's events, in the same order, the second half in a list of their own.
Ref<List<Ref<CQueryIndexedEvent>>> FillIndexed(Database& db)
{
    Ref<List<Ref<CQueryIndexedEvent>>> listRef;
    RunTransaction(db, ZP_TX_LABEL("fill_indexed"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* list = tx.New<List<Ref<CQueryIndexedEvent>>>(100);
                       listRef = list;
                       for (int i = 0; i < 85; ++i)
                       {
                           auto* e = tx.New<CQueryIndexedEvent>();
                           e->m_lUID = i;
                           e->m_dateLoggedDate = 100.0 + i;
                           e->m_lSourceID = 1 + i % 5;
                           e->m_description = "event " + std::to_string(i);
                           e->m_bIsInternal = i % 3 == 0;
                           if (i >= 40)
                               list->InsertLast(e);
                       }
                   });
    return listRef;
}

// The plan SQLite chooses for a query over the indexed class, one detail line after another.
std::string PlanOf(const std::filesystem::path& file, const Query<CQueryIndexedEvent>& q)
{
    std::vector<Value> params;
    const std::string sql =
        "EXPLAIN QUERY PLAN " + BuildQuerySql(ClassOf<CQueryIndexedEvent>(), q.querySpec(), false, params);
    sqlite3* db = nullptr;
    std::string plan;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("\n");
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return plan;
}

// A class with indexes on two members: lookups by them and a list's removal by value search instead of
// scanning.
class CIndexedEvent : public Persistent
{
    ZP_PERSISTENT(CIndexedEvent, Persistent)
public:
    LONG m_lUID = 0;
    std::string m_source;
    LONG m_lCount = 0;
    static void Describe(Builder<CIndexedEvent>& b)
    {
        b.Field("m_lUID", &CIndexedEvent::m_lUID);
        b.Field("m_source", &CIndexedEvent::m_source);
        b.Field("m_lCount", &CIndexedEvent::m_lCount);
        b.Index(&CIndexedEvent::m_lUID).Index(&CIndexedEvent::m_source);
    }
};

// The query plan's lines of a statement, one string.
std::string PlanOf(const std::filesystem::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string plan;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
    else
        plan = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return plan;
}

TEST_F(QueryTest, AnIndexGivesTheSameRowsAsAScan)
{
    auto indexedList = FillIndexed(*m_db);
    using E = CQueryEvent;
    using I = CQueryIndexedEvent;
    const std::vector<std::pair<Query<E>, Query<I>>> cases = {
        {Query<E>().Where(Member(&E::m_dateLoggedDate) >= 110.0 && Member(&E::m_dateLoggedDate) <= 120.5),
         Query<I>().Where(Member(&I::m_dateLoggedDate) >= 110.0 && Member(&I::m_dateLoggedDate) <= 120.5)},
        {Query<E>().OrderBy(&E::m_dateLoggedDate, Order::Descending).Limit(40).Offset(40),
         Query<I>().OrderBy(&I::m_dateLoggedDate, Order::Descending).Limit(40).Offset(40)},
        {Query<E>().Where(Member(&E::m_lSourceID) == 3).OrderBy(&E::m_dateLoggedDate, Order::Descending),
         Query<I>().Where(Member(&I::m_lSourceID) == 3).OrderBy(&I::m_dateLoggedDate, Order::Descending)},
        {Query<E>().In(m_list).Where(Member(&E::m_dateLoggedDate) < 150.0),
         Query<I>().In(indexedList).Where(Member(&I::m_dateLoggedDate) < 150.0)},
    };
    for (const auto& [plain, indexed] : cases)
    {
        std::vector<LONG> withIndex;
        RunTransaction(*m_db, ZP_TX_LABEL("query"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       {
                           for (auto* e : tx.Select(indexed))
                               withIndex.push_back(e->m_lUID);
                       });
        const auto without = Uids(plain);
        EXPECT_FALSE(without.empty());
        EXPECT_EQ(without, withIndex);
    }
}

TEST_F(QueryTest, TheIndexIsUsedForADateRangeAndANewestFirstWalk)
{
    FillIndexed(*m_db);
    using I = CQueryIndexedEvent;
    const std::string range =
        PlanOf(m_dir / "events.db", Query<I>().Where(Member(&I::m_dateLoggedDate) >= 110.0 &&
                                                     Member(&I::m_dateLoggedDate) <= 120.0));
    EXPECT_NE(std::string::npos, range.find("USING INDEX CQueryIndexedEvent.m_dateLoggedDate")) << range;
    const std::string newest =
        PlanOf(m_dir / "events.db", Query<I>().OrderBy(&I::m_dateLoggedDate, Order::Descending).Limit(40));
    EXPECT_NE(std::string::npos, newest.find("CQueryIndexedEvent.m_dateLoggedDate")) << newest;
    EXPECT_EQ(std::string::npos, newest.find("TEMP B-TREE")) << "no sort: " << newest;
    const std::string source = PlanOf(m_dir / "events.db", Query<I>().Where(Member(&I::m_lSourceID) == 3));
    EXPECT_NE(std::string::npos, source.find("CQueryIndexedEvent.m_lSourceID")) << source;
}

// MembersFirst: the same rows as the list walk, found through the date index and the list's value index.
TEST_F(QueryTest, MembersFirstWalksTheMemberIndexAndProbesTheList)
{
    const auto list = FillIndexed(*m_db);
    using I = CQueryIndexedEvent;
    const auto range = Member(&I::m_dateLoggedDate) >= 130.0 && Member(&I::m_dateLoggedDate) <= 150.0;
    std::vector<LONG> walked, probed;
    RunTransaction(*m_db, ZP_TX_LABEL("query"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       for (auto* e : tx.Select(Query<I>().In(list).Where(range).OrderBy(&I::m_lUID)))
                           walked.push_back(e->m_lUID);
                       for (auto* e :
                            tx.Select(Query<I>().In(list).MembersFirst().Where(range).OrderBy(&I::m_lUID)))
                           probed.push_back(e->m_lUID);
                   });
    EXPECT_EQ(11u, walked.size()); // 40 to 50: the list holds the second half
    EXPECT_EQ(walked, probed);
    const std::string plan = PlanOf(m_dir / "events.db", Query<I>().In(list).MembersFirst().Where(range));
    EXPECT_NE(std::string::npos, plan.find("USING INDEX CQueryIndexedEvent.m_dateLoggedDate")) << plan;
    EXPECT_NE(std::string::npos, plan.find("zp_list_entry_value (list=? AND value=?)")) << plan;
    EXPECT_EQ(std::string::npos, plan.find("SCAN")) << plan;
}

// InList: the objects a list holds, or with ! those it does not hold; the list's entries read once per
// statement (not once per row), beside the date index. A dangling or null entry selects nothing and keeps
// nothing out.
TEST_F(QueryTest, ObjectIdsInListSelectWhatAListHoldsOrDoesNot)
{
    const auto list = FillIndexed(*m_db);
    using I = CQueryIndexedEvent;
    using R = Ref<I>;
    const auto range = Member(&I::m_dateLoggedDate) >= 130.0 && Member(&I::m_dateLoggedDate) <= 150.0;
    RunTransaction(*m_db, ZP_TX_LABEL("in_list"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       const auto uidsOf = [&](const Predicate& where)
                       {
                           std::vector<LONG> uids;
                           for (const I* e : tx.Select(Query<I>().Where(where).OrderBy(&I::m_lUID)))
                               uids.push_back(e->m_lUID);
                           return uids;
                       };
                       const std::vector<R> held = tx.Get(list)->Values(); // events 40 to 84
                       tx.Delete(held[5]);                                 // event 45: its entry dangles
                       tx.Get(list)->InsertLast(R());
                       const std::vector<LONG> in = uidsOf(range && ObjectIds().InList(list));
                       EXPECT_EQ((std::vector<LONG>{40, 41, 42, 43, 44, 46, 47, 48, 49, 50}), in);
                       const std::vector<LONG> out = uidsOf(range && !ObjectIds().InList(list));
                       EXPECT_EQ((std::vector<LONG>{30, 31, 32, 33, 34, 35, 36, 37, 38, 39}), out);
                       const auto empty = Ref<List<R>>(tx.New<List<R>>());
                       EXPECT_TRUE(uidsOf(ObjectIds().InList(empty)).empty());
                       EXPECT_EQ(84u, uidsOf(!ObjectIds().InList(empty)).size());
                   });
    const std::string plan =
        PlanOf(m_dir / "events.db", Query<I>().Where(range && !ObjectIds().InList(list)));
    EXPECT_NE(std::string::npos, plan.find("USING INDEX CQueryIndexedEvent.m_dateLoggedDate")) << plan;
    EXPECT_NE(std::string::npos, plan.find("LIST SUBQUERY")) << plan;
    EXPECT_EQ(std::string::npos, plan.find("CORRELATED")) << plan;
}

TEST_F(QueryTest, UpgradeTableMakesAMissingIndex)
{
    FillIndexed(*m_db);
    const auto dropIndex = [&]
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open((m_dir / "events.db").c_str(), &db));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "DROP INDEX \"CQueryIndexedEvent.m_dateLoggedDate\"", nullptr,
                                          nullptr, nullptr));
        sqlite3_close(db);
    };
    dropIndex();
    using I = CQueryIndexedEvent;
    const auto q = Query<I>().Where(Member(&I::m_dateLoggedDate) >= 110.0);
    EXPECT_EQ(std::string::npos,
              PlanOf(m_dir / "events.db", q).find("USING INDEX CQueryIndexedEvent.m_dateLoggedDate"));
    RunTransaction(*m_db, ZP_TX_LABEL("upgrade"), TransactionKind::Update,
                   [](Transaction& tx) { tx.UpgradeTable(ClassOf<CQueryIndexedEvent>()); });
    EXPECT_NE(std::string::npos,
              PlanOf(m_dir / "events.db", q).find("USING INDEX CQueryIndexedEvent.m_dateLoggedDate"));
}

TEST(QueryIndexTest, IndexedMembersAndListValuesAreSearchedNotScanned)
{
    using I = CIndexedEvent;
    zp::testing::ScratchDir dir;
    const auto path = dir / "indexed.db";
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(path, 1, db));
    Ref<List<Ref<I>>> list;
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* l = tx.New<List<Ref<I>>>(100);
                       list = l;
                       for (int i = 0; i < 200; ++i)
                       {
                           auto* e = tx.New<I>();
                           e->m_lUID = i;
                           e->m_source = "source " + std::to_string(i % 20);
                           l->InsertLast(e);
                       }
                   });
    std::vector<LONG> found;
    RunTransaction(*db, ZP_TX_LABEL("find"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       found.clear();
                       for (auto* e : tx.Select(Query<I>().In(list).Where(Member(&I::m_lUID) == 77)))
                           found.push_back(e->m_lUID);
                       for (auto* e : tx.Select(Query<I>()
                                                    .In(list)
                                                    .Where(Member(&I::m_source) == std::string("source 3"))
                                                    .OrderBy(&I::m_lUID)
                                                    .Limit(2)))
                           found.push_back(e->m_lUID);
                       EXPECT_EQ(1, tx.Get(list)->Remove(Ref<I>(
                                        tx.Select(Query<I>().Where(Member(&I::m_lUID) == 3)).at(0)->oid())));
                   });
    EXPECT_EQ((std::vector<LONG>{77, 3, 23}), found);

    std::vector<Value> params;
    // (A query joined through a list walks the list's entries first whatever the members' indexes: a
    // lookup that must not grow with the list queries the class itself.)
    for (const auto& query : {Query<I>().Where(Member(&I::m_lUID) == 77),
                              Query<I>().Where(Member(&I::m_source) == std::string("x")).OrderBy(&I::m_lUID)})
    {
        const std::string plan = PlanOf(path, BuildQuerySql(ClassOf<I>(), query.querySpec(), false, params));
        EXPECT_THAT(plan, ::testing::Not(::testing::HasSubstr("SCAN"))) << plan;
        EXPECT_THAT(plan, ::testing::HasSubstr("CIndexedEvent.m_")) << plan;
    }
    const std::string removal = PlanOf(path, "DELETE FROM zp_list_entry WHERE list = ?1 AND value = ?2");
    EXPECT_THAT(removal, ::testing::HasSubstr("zp_list_entry_value")) << removal;

    // A file made before the list's value index gets it when opened for update (here an image of this one
    // without it, put in its place).
    const auto older = dir / "older.db";
    db->Backup(older);
    db->Close();
    db.reset();
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(older.c_str(), &raw));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, "DROP INDEX zp_list_entry_value", nullptr, nullptr, nullptr));
    sqlite3_close(raw);
    // Put in place as a restore does: the old file's journals go first (they would be replayed into it).
    for (const char* journal : {"-wal", "-shm"})
        std::filesystem::remove(path.string() + journal);
    std::filesystem::rename(older, path);
    EXPECT_THAT(PlanOf(path, "DELETE FROM zp_list_entry WHERE list = ?1 AND value = ?2"),
                ::testing::Not(::testing::HasSubstr("zp_list_entry_value")));
    ASSERT_HR(S_OK, Database::Open(path, OpenMode::Update, db));
    EXPECT_THAT(PlanOf(path, "DELETE FROM zp_list_entry WHERE list = ?1 AND value = ?2"),
                ::testing::HasSubstr("zp_list_entry_value"));
}
// Members read from the rows, in the query's order and limit, without loading the objects.
TEST_F(QueryTest, SelectMembersReadsTheRowsInTheQuerysOrder)
{
    RunTransaction(
        *m_db, ZP_TX_LABEL("members"), TransactionKind::ReadOnly,
        [&](Transaction& tx)
        {
            const auto rows = tx.SelectMembers(Query<E>()
                                                   .Where(Member(&E::m_lSourceID) == 2)
                                                   .OrderBy(&E::m_lUID, Order::Descending)
                                                   .Limit(3),
                                               &E::m_lUID, &E::m_description, &E::m_dateLoggedDate);
            using R = std::tuple<LONG, std::string, DATE>;
            EXPECT_EQ(
                (std::vector<R>{{81, "event 81", 181.0}, {76, "event 76", 176.0}, {71, "event 71", 171.0}}),
                rows);
        });
}

// A query over an abstract base reads the table of every class derived from it: the units and cards of a
// dictionary by a member of their base, a class with no table yet skipped; an order is refused, as is a
// member only one of the classes has.
TEST_F(QueryTest, AQueryOverAnAbstractBaseReadsEveryDerivedTable)
{
    using Element = CTestElement;
    Ref<Dictionary<Ref<Element>>> dictionary;
    RunTransaction(*m_db, ZP_TX_LABEL("elements"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       // Only units so far: the cards' table does not exist yet.
                       auto* d = tx.New<Dictionary<Ref<Element>>>();
                       dictionary = d;
                       for (LONG uid : {1, 2})
                       {
                           auto* unit = tx.New<CTestUnit>(uid);
                           unit->m_creationDate = 10.0 * uid;
                           d->Insert(uid, Ref<Element>(unit));
                       }
                       EXPECT_EQ(2, tx.Count(Query<Element>().In(dictionary)));
                       for (LONG uid : {3, 4, 5})
                       {
                           auto* card = tx.New<CTestCard>(uid, static_cast<SHORT>(uid));
                           card->m_creationDate = 10.0 * uid;
                           d->Insert(uid, Ref<Element>(card));
                       }
                       tx.New<CTestCard>(6, SHORT{6})->m_creationDate = 60.0; // outside the dictionary
                   });
    RunTransaction(
        *m_db, ZP_TX_LABEL("select"), TransactionKind::ReadOnly,
        [&](Transaction& tx)
        {
            const auto query = Query<Element>()
                                   .In(dictionary)
                                   .Where(Member(&Element::m_creationDate) >= 20.0 &&
                                          Member(&Element::m_creationDate) <= 60.0);
            std::vector<std::pair<LONG, int>> found; // UID and type
            for (const Element* e : tx.Select(query))
                found.emplace_back(e->m_lUID, e->get_type());
            std::sort(found.begin(), found.end());
            EXPECT_EQ((std::vector<std::pair<LONG, int>>{{2, 1}, {3, 2}, {4, 2}, {5, 2}}), found);
            EXPECT_EQ(4, tx.Count(query));
            auto members = tx.SelectMembers(query, &Element::m_creationDate, &Element::m_lUID);
            std::sort(members.begin(), members.end());
            EXPECT_EQ((std::vector<std::tuple<DATE, LONG>>{{20.0, 2}, {30.0, 3}, {40.0, 4}, {50.0, 5}}),
                      members);
            EXPECT_EQ(6, tx.Count(Query<Element>()));
            EXPECT_THROW(tx.Select(Query<Element>().OrderBy(&Element::m_lUID)), DatabaseError);
            EXPECT_THROW(tx.Select(Query<Element>().Limit(2)), DatabaseError);
            EXPECT_THROW(tx.Select(Query<Element>().Where(Member(&CTestCard::m_nSlot) == 3)), DatabaseError);
        });
}
} // namespace
} // namespace zp::objectstore::testing
