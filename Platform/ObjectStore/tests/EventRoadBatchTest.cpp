// Objects and list entries made in batches (Batch.h), and the changed columns alone written back for a class
// with member indexes: the outcome is that of New, InsertLast and a whole-row write one by one.
#include "ObjectStore/Batch.h"
#include "ObjectStore/DatabaseError.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
class CRoadBatchEvent : public Persistent
{
    ZP_PERSISTENT(CRoadBatchEvent, Persistent)
public:
    double m_dDate = 0;
    LONG m_lSource = 0;
    LONG m_lUID = 99;
    std::string m_strText;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_dDate", &CRoadBatchEvent::m_dDate);
        b.Field("m_lSource", &CRoadBatchEvent::m_lSource);
        b.Field("m_lUID", &CRoadBatchEvent::m_lUID);
        b.Field("m_strText", &CRoadBatchEvent::m_strText);
        b.Index(&CRoadBatchEvent::m_dDate);
        b.Index(&CRoadBatchEvent::m_lSource);
    }
};

class CRoadBatchOther : public CRoadBatchEvent
{
    ZP_PERSISTENT(CRoadBatchOther, CRoadBatchEvent)
};

using RoadEventList = List<Ref<CRoadBatchEvent>>;

std::unique_ptr<CRoadBatchEvent> RoadEvent(int n)
{
    auto e = std::make_unique<CRoadBatchEvent>();
    e->m_dDate = 45000.0 + n / 100.0;
    e->m_lSource = 1000 + n % 3;
    e->m_strText = "event " + std::to_string(n);
    return e;
}

class EventRoadBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = m_dir / "road-batch.db";
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_path, 1, m_db, options));
    }
    void Update(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("update"), TransactionKind::Update, body);
    }
    // Runs SQL on a connection of its own; the first column of the first row as text ("<null>" for NULL).
    std::string Sql(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                out = sqlite3_column_type(st, 0) == SQLITE_NULL
                          ? "<null>"
                          : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            else if (rc == SQLITE_DONE)
                out = "";
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    zp::testing::ScratchDir m_dir;
    std::filesystem::path m_path;
    std::shared_ptr<Database> m_db;
};

// Batches below, at and across the 16 rows of a statement: every object stored with its values, ids rising in
// the order given, appended after what the list held, each position once.
TEST_F(EventRoadBatchTest, ABatchIsStoredAndAppendedInItsOrder)
{
    std::int64_t sourceThousand = 0;
    for (const int count : {0, 1, 15, 16, 17, 40})
    {
        SCOPED_TRACE(count);
        sourceThousand += (count + 2) / 3;
        Ref<RoadEventList> listRef;
        std::vector<ObjectId> made;
        Update(
            [&](Transaction& tx)
            {
                made.clear();
                auto* list = tx.New<RoadEventList>();
                listRef = Ref<RoadEventList>(list);
                auto* first = tx.New<CRoadBatchEvent>();
                first->m_strText = "before";
                list->InsertLast(Ref<CRoadBatchEvent>(first));
                std::vector<std::unique_ptr<CRoadBatchEvent>> batch;
                for (int n = 0; n < count; ++n)
                    batch.push_back(RoadEvent(n));
                std::vector<Ref<CRoadBatchEvent>> refs;
                for (CRoadBatchEvent* e : NewEach(tx, std::move(batch)))
                {
                    made.push_back(e->oid());
                    refs.emplace_back(e);
                }
                InsertLastEach(tx, *list, refs);
                // The batch's objects are the transaction's own, as New's are.
                if (!refs.empty())
                {
                    EXPECT_EQ(made.front(), tx.Get(refs.front())->oid());
                }
            });
        for (std::size_t i = 1; i < made.size(); ++i)
            EXPECT_LT(made[i - 1], made[i]);
        RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       {
                           const auto values = tx.Get(listRef)->Values();
                           ASSERT_EQ(static_cast<std::size_t>(count) + 1, values.size());
                           EXPECT_EQ("before", tx.Get(values[0])->m_strText);
                           for (int n = 0; n < count; ++n)
                           {
                               const CRoadBatchEvent* e = tx.Get(values[static_cast<std::size_t>(n) + 1]);
                               ASSERT_NE(nullptr, e);
                               EXPECT_EQ(made[static_cast<std::size_t>(n)], e->oid());
                               EXPECT_EQ("event " + std::to_string(n), e->m_strText);
                               EXPECT_EQ(45000.0 + n / 100.0, e->m_dDate);
                               EXPECT_EQ(1000 + n % 3, e->m_lSource);
                               EXPECT_EQ(99, e->m_lUID);
                           }
                           // The member index finds them (with those of the earlier batches).
                           EXPECT_EQ(sourceThousand, tx.Count(Query<CRoadBatchEvent>().Where(
                                                         Member(&CRoadBatchEvent::m_lSource) == 1000)));
                       });
    }
    EXPECT_EQ("ok", Sql("PRAGMA integrity_check"));
}

// An object of another class (a subclass too) or a null in the batch: nothing of it is stored.
TEST_F(EventRoadBatchTest, ABatchWithAnObjectOfAnotherClassStoresNothing)
{
    Update(
        [&](Transaction& tx)
        {
            std::vector<std::unique_ptr<CRoadBatchEvent>> batch;
            batch.push_back(RoadEvent(1));
            batch.push_back(std::make_unique<CRoadBatchOther>());
            try
            {
                NewEach(tx, std::move(batch));
                ADD_FAILURE() << "a mixed batch was stored";
            }
            catch (const DatabaseError& e)
            {
                EXPECT_EQ(DatabaseErrorKind::Misuse, e.kind());
            }
            std::vector<std::unique_ptr<CRoadBatchEvent>> withNull;
            withNull.push_back(RoadEvent(2));
            withNull.push_back(nullptr);
            EXPECT_THROW(NewEach(tx, std::move(withNull)), DatabaseError);
            EXPECT_EQ(0, tx.Count(Query<CRoadBatchEvent>()));
        });
    EXPECT_EQ("0", Sql("SELECT count(*) FROM zp_object WHERE class LIKE 'CRoadBatch%'"));
}

// A nested transaction that aborts takes its batch with it; the outer one's objects stay.
TEST_F(EventRoadBatchTest, ANestedAbortUndoesItsBatch)
{
    Ref<RoadEventList> listRef;
    Update(
        [&](Transaction& tx)
        {
            auto* list = tx.New<RoadEventList>();
            listRef = Ref<RoadEventList>(list);
            std::vector<std::unique_ptr<CRoadBatchEvent>> outer;
            outer.push_back(RoadEvent(0));
            InsertLastEach(tx, *list, std::vector<Ref<CRoadBatchEvent>>{NewEach(tx, std::move(outer))[0]});
            std::vector<CRoadBatchEvent*> inner;
            RunTransaction(*m_db, ZP_TX_LABEL("nested"), TransactionKind::Update,
                           [&](Transaction& nested)
                           {
                               std::vector<std::unique_ptr<CRoadBatchEvent>> batch;
                               for (int n = 1; n <= 20; ++n)
                                   batch.push_back(RoadEvent(n));
                               inner = NewEach(nested, std::move(batch));
                               std::vector<Ref<CRoadBatchEvent>> refs(inner.begin(), inner.end());
                               InsertLastEach(nested, *nested.Get(listRef), refs);
                               nested.Abort();
                           });
            for (CRoadBatchEvent* e : inner)
                EXPECT_TRUE(tx.IsDeleted(e));
            EXPECT_EQ(1, tx.Get(listRef)->Cardinality());
            EXPECT_EQ(1, tx.Count(Query<CRoadBatchEvent>()));
        });
    EXPECT_EQ("1", Sql("SELECT count(*) FROM \"CRoadBatchEvent\""));
}

// Numbers in the order given, skipping a reference to a gone object and one to an object of a subclass; an
// instance loaded before keeps its own change beside its number, and what is not numbered keeps its value.
TEST_F(EventRoadBatchTest, NumberEachNumbersTheObjectsOfItsClassInOrder)
{
    std::vector<Ref<CRoadBatchEvent>> refs;
    Update(
        [&](Transaction& tx)
        {
            std::vector<std::unique_ptr<CRoadBatchEvent>> batch;
            for (int n = 0; n < 5; ++n)
                batch.push_back(RoadEvent(n));
            for (CRoadBatchEvent* e : NewEach(tx, std::move(batch)))
                refs.emplace_back(e);
            refs.insert(refs.begin() + 2, Ref<CRoadBatchEvent>(tx.New<CRoadBatchOther>()));
            tx.Delete(refs[4]);
        });
    std::vector<Ref<CRoadBatchEvent>> numbered;
    Update(
        [&](Transaction& tx)
        {
            CRoadBatchEvent* first = tx.Get(refs[0]);
            first->m_strText = "changed";
            numbered = NumberEach(tx, refs, &CRoadBatchEvent::m_lUID, 10);
            EXPECT_EQ(10, first->m_lUID);
        });
    ASSERT_EQ(4u, numbered.size());
    const std::vector<std::size_t> expected = {0, 1, 3, 5};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(refs[expected[i]].oid(), numbered[i].oid());
    RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       for (std::size_t i = 0; i < expected.size(); ++i)
                           EXPECT_EQ(static_cast<LONG>(10 + i), tx.Get(refs[expected[i]])->m_lUID);
                       EXPECT_EQ("changed", tx.Get(refs[0])->m_strText);
                       EXPECT_EQ(99, tx.Get(refs[2])->m_lUID);
                   });
    EXPECT_EQ("ok", Sql("PRAGMA integrity_check"));
}

// A change of one member of an indexed class leaves the other columns as stored; a column stored as NULL (a
// column added to an older table) that reads as 0 is written whole on the next change, as before.
TEST_F(EventRoadBatchTest, AChangedIndexedObjectKeepsItsOtherColumnsAndNullsAreWrittenAsRead)
{
    Ref<CRoadBatchEvent> plain, withNull;
    Update(
        [&](Transaction& tx)
        {
            plain = Ref<CRoadBatchEvent>(tx.New<CRoadBatchEvent>());
            withNull = Ref<CRoadBatchEvent>(tx.New<CRoadBatchEvent>());
            tx.Get(plain)->m_lSource = 7;
            tx.Get(withNull)->m_lSource = 8;
        });
    ASSERT_EQ("", Sql("UPDATE \"CRoadBatchEvent\" SET \"m_strText\" = NULL WHERE oid = " +
                      std::to_string(withNull.oid())));
    Update(
        [&](Transaction& tx)
        {
            tx.Get(plain)->m_lUID = 5;
            CRoadBatchEvent* e = tx.Get(withNull);
            EXPECT_EQ("", e->m_strText);
            e->m_lUID = 6;
        });
    EXPECT_EQ("5",
              Sql("SELECT \"m_lUID\" FROM \"CRoadBatchEvent\" WHERE oid = " + std::to_string(plain.oid())));
    EXPECT_EQ(
        "7", Sql("SELECT \"m_lSource\" FROM \"CRoadBatchEvent\" WHERE oid = " + std::to_string(plain.oid())));
    EXPECT_EQ("", Sql("SELECT \"m_strText\" FROM \"CRoadBatchEvent\" WHERE oid = " +
                      std::to_string(withNull.oid())));
    EXPECT_EQ(
        "6", Sql("SELECT \"m_lUID\" FROM \"CRoadBatchEvent\" WHERE oid = " + std::to_string(withNull.oid())));
    // An indexed member changed alone moves the object in its index.
    Update([&](Transaction& tx) { tx.Get(plain)->m_lSource = 9; });
    RunTransaction(
        *m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
        [&](Transaction& tx)
        {
            EXPECT_EQ(0, tx.Count(Query<CRoadBatchEvent>().Where(Member(&CRoadBatchEvent::m_lSource) == 7)));
            const auto found =
                tx.Select(Query<CRoadBatchEvent>().Where(Member(&CRoadBatchEvent::m_lSource) == 9));
            ASSERT_EQ(1u, found.size());
            EXPECT_EQ(5, found[0]->m_lUID);
        });
    EXPECT_EQ("ok", Sql("PRAGMA integrity_check"));
}
} // namespace
} // namespace zp::objectstore::testing
