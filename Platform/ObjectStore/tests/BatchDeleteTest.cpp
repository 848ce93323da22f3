// The batched delete (Transaction::DeleteFirst): the first entries of a list of references leave it and the
// objects they name are deleted in set-based statements inside the caller's transaction, with the same
// outcome as one Delete per object: subclass objects run their removal code, gone objects only leave the
// list, loaded instances count as deleted, a nested abort restores everything.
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
// An entry of an indexed class without removal code, and a subclass that owns a counter.
class CBatchEntry : public Persistent
{
    ZP_PERSISTENT(CBatchEntry, Persistent)
public:
    LONG m_lUID = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_lUID", &CBatchEntry::m_lUID);
        b.Index(&CBatchEntry::m_lUID);
    }
};

class CBatchOwner : public CBatchEntry
{
    ZP_PERSISTENT(CBatchOwner, CBatchEntry)
public:
    Ref<CCounter> m_child;
    static inline int s_removals = 0;
    static void Describe(Builder<CBatchOwner>& b)
    {
        CBatchEntry::Describe(b);
        b.Field("m_child", &CBatchOwner::m_child);
    }

protected:
    void OnPersistentDelete(Transaction& tx) override
    {
        ++s_removals;
        tx.Delete(m_child);
    }
};

using EntryList = List<Ref<CBatchEntry>>;

static_assert(!detail::kHasRemovalCode<CBatchEntry>);
static_assert(!detail::kHasRemovalCode<CTestCard>);
static_assert(detail::kHasRemovalCode<CBatchOwner>);
static_assert(detail::kHasRemovalCode<CTestUnit>);

class BatchDeleteTest : public ::testing::Test
{
protected:
    void SetUp() override { Open("batch.db"); }
    void Open(const std::string& name)
    {
        m_path = m_dir / name;
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_path, 1, m_db, options));
    }
    void Update(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("update"), TransactionKind::Update, body);
    }
    // A list of `n` entries with UIDs 0 .. n-1, and a second list holding the same references.
    void MakeLists(int n)
    {
        Update(
            [&](Transaction& tx)
            {
                auto* list = tx.New<EntryList>();
                auto* other = tx.New<EntryList>();
                m_list = list;
                m_other = other;
                for (int i = 0; i < n; ++i)
                {
                    auto* e = tx.New<CBatchEntry>();
                    e->m_lUID = i;
                    list->InsertLast(Ref<CBatchEntry>(e));
                    other->InsertLast(Ref<CBatchEntry>(e));
                }
            });
    }
    std::vector<LONG> UidsOf(Transaction& tx, const Ref<EntryList>& ref)
    {
        std::vector<LONG> uids;
        for (const auto& entry : tx.Get(ref)->Values())
        {
            const CBatchEntry* e = tx.Get(entry);
            uids.push_back(e ? e->m_lUID : -1);
        }
        return uids;
    }
    // One number read with plain SQL.
    std::int64_t SqlNumber(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::int64_t n = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    std::string IntegrityCheck()
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    zp::testing::ScratchDir m_dir;
    std::filesystem::path m_path;
    std::shared_ptr<Database> m_db;
    Ref<EntryList> m_list, m_other;
};

// The first `count` entries go with their objects (class row, object row, index entries); the rest of the
// list stays in its order, and another list naming the same objects keeps its entries, now dangling.
TEST_F(BatchDeleteTest, TakesTheFirstEntriesAndDeletesTheirObjects)
{
    struct Case
    {
        std::int64_t count;
        std::int64_t taken;
        std::vector<LONG> left;
    };
    const std::vector<Case> cases{{3, 3, {3, 4, 5, 6, 7, 8, 9}},
                                  {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                  {10, 10, {}},
                                  {15, 10, {}},
                                  {0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                  {-1, 10, {}}};
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE("count " + std::to_string(c.count));
        Open("case" + std::to_string(i) + ".db");
        MakeLists(10);
        std::int64_t taken = -2;
        Update([&](Transaction& tx) { taken = tx.DeleteFirst(*tx.Get(m_list), c.count); });
        EXPECT_EQ(c.taken, taken);
        Update(
            [&](Transaction& tx)
            {
                EXPECT_EQ(c.left, UidsOf(tx, m_list));
                const std::vector<LONG> other = UidsOf(tx, m_other);
                ASSERT_EQ(10u, other.size());
                for (std::size_t k = 0; k < other.size(); ++k)
                    EXPECT_EQ(static_cast<std::int64_t>(k) < c.taken ? -1 : static_cast<LONG>(k), other[k]);
                EXPECT_EQ(static_cast<std::int64_t>(c.left.size()), tx.Count(Query<CBatchEntry>()));
            });
        const auto left = static_cast<std::int64_t>(c.left.size());
        EXPECT_EQ(left, SqlNumber("SELECT count(*) FROM zp_object WHERE class = 'CBatchEntry'"));
        EXPECT_EQ(left, SqlNumber("SELECT count(*) FROM CBatchEntry INDEXED BY \"CBatchEntry.m_lUID\" WHERE "
                                  "m_lUID >= 0"));
        EXPECT_EQ(left + 10, SqlNumber("SELECT count(*) FROM zp_list_entry"));
        EXPECT_EQ("ok", IntegrityCheck());
    }
}

// Instances loaded or made earlier in the transaction: those in the batch count as deleted and a change made
// to them is not written back; a changed instance outside the batch is stored.
TEST_F(BatchDeleteTest, LoadedInstancesOfTheBatchCountAsDeleted)
{
    MakeLists(5);
    Update(
        [&](Transaction& tx)
        {
            EntryList* list = tx.Get(m_list);
            auto* made = tx.New<CBatchEntry>();
            made->m_lUID = 100;
            list->InsertFirst(Ref<CBatchEntry>(made));
            std::vector<CBatchEntry*> loaded;
            for (const auto& entry : list->Values())
                loaded.push_back(tx.Get(entry));
            ASSERT_EQ(6u, loaded.size());
            loaded[1]->m_lUID = 200; // in the batch
            loaded[3]->m_lUID = 300; // outside it
            EXPECT_EQ(3, tx.DeleteFirst(*list, 3));
            for (std::size_t k = 0; k < loaded.size(); ++k)
            {
                EXPECT_EQ(k < 3, tx.IsDeleted(loaded[k])) << k;
                EXPECT_EQ(k < 3, tx.Get(Ref<CBatchEntry>(loaded[k])) == nullptr) << k;
            }
            EXPECT_EQ(3, tx.Count(Query<CBatchEntry>()));
        });
    Update([&](Transaction& tx) { EXPECT_EQ((std::vector<LONG>{300, 3, 4}), UidsOf(tx, m_list)); });
    EXPECT_EQ(3, SqlNumber("SELECT count(*) FROM CBatchEntry"));
    EXPECT_EQ(0, SqlNumber("SELECT count(*) FROM CBatchEntry WHERE m_lUID IN (100, 200)"));
}

// A subclass object goes through Delete and its removal code runs; an entry whose object was deleted before
// only leaves the list.
TEST_F(BatchDeleteTest, SubclassObjectsRunTheirRemovalCodeAndGoneObjectsOnlyLeaveTheList)
{
    Ref<CCounter> child;
    Ref<CBatchEntry> gone;
    Update(
        [&](Transaction& tx)
        {
            auto* list = tx.New<EntryList>();
            m_list = list;
            for (int i = 0; i < 4; ++i)
            {
                CBatchEntry* e = i == 1 ? tx.New<CBatchOwner>() : tx.New<CBatchEntry>();
                e->m_lUID = i;
                list->InsertLast(Ref<CBatchEntry>(e));
                if (i == 1)
                {
                    auto* counter = tx.New<CCounter>();
                    child = counter;
                    static_cast<CBatchOwner*>(e)->m_child = counter;
                }
                if (i == 2)
                    gone = e;
            }
        });
    Update([&](Transaction& tx) { EXPECT_TRUE(tx.Delete(gone)); });
    const int removals = CBatchOwner::s_removals;
    Update([&](Transaction& tx) { EXPECT_EQ(4, tx.DeleteFirst(*tx.Get(m_list), -1)); });
    EXPECT_EQ(removals + 1, CBatchOwner::s_removals);
    Update(
        [&](Transaction& tx)
        {
            EXPECT_TRUE(tx.Get(m_list)->Empty());
            EXPECT_EQ(nullptr, tx.Get(child));
            EXPECT_EQ(0, tx.Count(Query<CBatchEntry>()));
            EXPECT_EQ(0, tx.Count(Query<CBatchOwner>()));
        });
    EXPECT_EQ(0, SqlNumber("SELECT count(*) FROM zp_object WHERE class <> 'zp_list'"));
    EXPECT_EQ("ok", IntegrityCheck());
}

// An entry naming an object of an unrelated class fails with TypeMismatch before anything changed, removal
// code included.
TEST_F(BatchDeleteTest, AnEntryOfAnotherClassFailsBeforeAnythingChanged)
{
    Update(
        [&](Transaction& tx)
        {
            auto* list = tx.New<EntryList>();
            m_list = list;
            auto* owner = tx.New<CBatchOwner>();
            owner->m_child = tx.New<CCounter>();
            list->InsertLast(Ref<CBatchEntry>(owner));
            list->InsertLast(Ref<CBatchEntry>(tx.New<CBatchEntry>()));
            list->InsertLast(Ref<CBatchEntry>(tx.New<CCounter>()->oid()));
        });
    const int removals = CBatchOwner::s_removals;
    Update(
        [&](Transaction& tx)
        {
            EntryList* list = tx.Get(m_list);
            try
            {
                tx.DeleteFirst(*list, -1);
                ADD_FAILURE() << "no error";
            }
            catch (const DatabaseError& e)
            {
                EXPECT_EQ(DatabaseErrorKind::TypeMismatch, e.kind());
            }
            EXPECT_EQ(3, list->Cardinality());
            EXPECT_EQ(removals, CBatchOwner::s_removals);
            EXPECT_EQ(2, tx.Count(Query<CCounter>()));
            EXPECT_EQ(1, tx.Count(Query<CBatchEntry>()));
            EXPECT_EQ(1, tx.Count(Query<CBatchOwner>()));
        });
}

// In a nested transaction that aborts, the objects, the entries and the loaded instances come back.
TEST_F(BatchDeleteTest, ANestedAbortRestoresEverything)
{
    MakeLists(6);
    Update(
        [&](Transaction& tx)
        {
            EntryList* list = tx.Get(m_list);
            CBatchEntry* first = tx.Get(*list->Retrieve(0));
            RunTransaction(*m_db, ZP_TX_LABEL("nested"), TransactionKind::Update,
                           [&](Transaction& nested)
                           {
                               EXPECT_EQ(4, nested.DeleteFirst(*list, 4));
                               EXPECT_TRUE(nested.IsDeleted(first));
                               nested.Abort();
                           });
            EXPECT_FALSE(tx.IsDeleted(first));
            EXPECT_EQ(0, first->m_lUID);
            EXPECT_EQ(6, list->Cardinality());
        });
    Update([&](Transaction& tx) { EXPECT_EQ((std::vector<LONG>{0, 1, 2, 3, 4, 5}), UidsOf(tx, m_list)); });
}

TEST_F(BatchDeleteTest, AReadOnlyTransactionIsRefused)
{
    MakeLists(2);
    try
    {
        RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                       [&](Transaction& tx) { tx.DeleteFirst(*tx.Get(m_list), 1); });
        ADD_FAILURE() << "no error";
    }
    catch (const DatabaseError& e)
    {
        EXPECT_EQ(DatabaseErrorKind::ReadOnly, e.kind());
    }
    Update([&](Transaction& tx) { EXPECT_EQ(2, tx.Get(m_list)->Cardinality()); });
}
} // namespace
} // namespace zp::objectstore::testing
