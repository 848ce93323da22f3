// What a short transaction no longer pays for, and what must hold all the same: a statement found by the
// address of its text (a text changed in place or made again at that address finds its own statement), the
// cache's containers and entries passed from one session to the next on a thread (after an abort, an error, a
// delete and with a session on another database inside), members read and compared in place (a change of any
// kind of member in a read-only transaction still fails it, and stored values of other types read as before)
// and a class's table remembered by the connection (not past a file made again at the path).
#include "TestClasses.h"
#include "ZpTesting.h"

#include "ObjectStore/Session.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
class CostPerCallSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HR(S_OK, Database::Create(Path(), 1, m_db, Options()));
        Update(
            [&](Transaction& tx)
            {
                auto* card = tx.New<CTestCard>(-2, SHORT{-3});
                card->m_location = "Headend 1";
                card->m_creationDate = 0.0;
                card->m_status.m_nCounts[2] = 65535;
                m_card = card;
                auto* counter = tx.New<CCounter>();
                counter->m_lValue = 7;
                counter->m_text = "seven";
                m_counter = counter;
            });
    }
    std::filesystem::path Path() const { return m_dir / "session.db"; }
    static DatabaseOptions Options()
    {
        DatabaseOptions options;
        options.m_durableCommits = false;
        return options;
    }
    TransactionOutcome Update(const std::function<void(Transaction&)>& body)
    {
        return RunTransaction(*m_db, ZP_TX_LABEL("update"), TransactionKind::Update, body);
    }
    TransactionOutcome Read(const std::function<void(Transaction&)>& body)
    {
        return RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly, body);
    }
    // Plain SQL on a connection of its own (another writer of the file).
    void ExecSql(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(SQLITE_OK, rc) << text;
    }

    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
    Ref<CTestCard> m_card;
    Ref<CCounter> m_counter;
};

TEST_F(CostPerCallSession, ATextChangedInPlaceOrMadeAgainFindsItsOwnStatement)
{
    Read(
        [&](Transaction& tx)
        {
            Connection& c = tx.session().connection();
            const auto value = [&](const std::string& sql)
            {
                auto st = c.Prepare(sql);
                EXPECT_TRUE(st.Step()) << sql;
                return st.ColumnInteger(0);
            };
            std::string sql = "SELECT 11";
            EXPECT_EQ(11, value(sql));
            sql[8] = '2'; // the same address and length, another text
            EXPECT_EQ(12, value(sql));
            sql[8] = '1'; // and back: the first statement again
            EXPECT_EQ(11, value(sql));
            sql = "SELECT 13 + 0"; // another length
            EXPECT_EQ(13, value(sql));
            // Texts made per call, each at whatever address the heap gives.
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(i, value("SELECT " + std::to_string(i) + " AS n"));
        });
}

TEST_F(CostPerCallSession, AChangeInPlaceOfAnyKindOfMemberFailsAReadOnlyTransaction)
{
    struct Case
    {
        const char* m_name;
        std::function<void(CTestCard&)> m_change;
        bool m_changes;
    };
    const std::vector<Case> cases = {
        {"nothing", [](CTestCard&) {}, false},
        {"the same values written",
         [](CTestCard& c) { c.m_lUID = -2, c.m_nSlot = -3, c.m_creationDate = 0.0; }, false},
        {"a negative LONG", [](CTestCard& c) { c.m_lUID = -1; }, true},
        {"a LONG to its negative", [](CTestCard& c) { c.m_lUID = 2; }, true},
        {"a SHORT", [](CTestCard& c) { c.m_nSlot = -4; }, true},
        {"an embedded USHORT", [](CTestCard& c) { c.m_status.m_nCounts[2] = 65534; }, true},
        {"an embedded LONG", [](CTestCard& c) { c.m_status.m_lConnected = 1; }, true},
        {"a DATE to minus zero", [](CTestCard& c) { c.m_creationDate = -0.0; }, true},
        {"a text", [](CTestCard& c) { c.m_location = "Headend 2"; }, true},
        {"a reference", [&](CTestCard& c) { c.m_unit = Ref<CTestUnit>(m_counter.oid()); }, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        const auto run = [&] { Read([&](Transaction& tx) { test.m_change(*tx.Get(m_card)); }); };
        if (!test.m_changes)
        {
            EXPECT_NO_THROW(run());
            continue;
        }
        try
        {
            run();
            ADD_FAILURE() << "the change was not seen";
        }
        catch (const DatabaseError& e)
        {
            EXPECT_EQ(DatabaseErrorKind::ReadOnly, e.kind());
        }
    }
    // An update stores such changes, and a read afterwards sees them and changes nothing.
    Update(
        [&](Transaction& tx)
        {
            auto* card = tx.Get(m_card);
            card->m_nSlot = -32768;
            card->m_status.m_nCounts[2] = 1;
            card->m_creationDate = -0.0;
        });
    Read(
        [&](Transaction& tx)
        {
            const auto* card = tx.Get(m_card);
            EXPECT_EQ(-32768, card->m_nSlot);
            EXPECT_EQ(1, card->m_status.m_nCounts[2]);
            EXPECT_EQ(0.0, card->m_creationDate); // a REAL column keeps no sign of zero
            EXPECT_FALSE(std::signbit(card->m_creationDate));
            EXPECT_EQ(-2, card->m_lUID);
        });
}

TEST_F(CostPerCallSession, StoredValuesOfAnotherTypeReadAsBeforeAndCountAsUnchanged)
{
    struct Case
    {
        const char* m_stored;
        LONG m_read;
    };
    // What Value::AsInteger and the cast to the member make of each: NULL and text 0 (a numeral takes the
    // column's integer affinity), a REAL truncated, an integer past the member's width cut to its low bytes.
    const std::vector<Case> cases = {
        {"NULL", 0}, {"2.7", 2}, {"-2.7", -2}, {"'12'", 12}, {"'x'", 0}, {"4294967297", 1}, {"-1", -1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_stored);
        ExecSql(std::string("UPDATE \"CCounter\" SET \"m_lValue\" = ") + test.m_stored);
        // Read-only: the member as read counts as the object's state, so the commit finds no change.
        EXPECT_NO_THROW(Read([&](Transaction& tx) { EXPECT_EQ(test.m_read, tx.Get(m_counter)->m_lValue); }));
        // A change of another member writes the whole row: the value as read is stored.
        Update([&](Transaction& tx) { tx.Get(m_counter)->m_text = test.m_stored; });
        Read(
            [&](Transaction& tx)
            {
                EXPECT_EQ(test.m_read, tx.Get(m_counter)->m_lValue);
                EXPECT_EQ(test.m_stored, tx.Get(m_counter)->m_text);
            });
    }
}

TEST_F(CostPerCallSession, TheNextSessionStartsAfreshAfterAnAbortAnErrorAndADelete)
{
    // A change in place, then an abort: the next transaction reads the stored object.
    EXPECT_EQ(TransactionOutcome::Aborted, Read(
                                               [&](Transaction& tx)
                                               {
                                                   tx.Get(m_counter)->m_lValue = 99;
                                                   tx.Abort();
                                               }));
    Read([&](Transaction& tx) { EXPECT_EQ(7, tx.Get(m_counter)->m_lValue); });
    // An update that made objects and failed: none of them is found, and the next session's entries are
    // neither created nor deleted ones.
    Ref<CCounter> made;
    EXPECT_THROW(Update(
                     [&](Transaction& tx)
                     {
                         auto* counter = tx.New<CCounter>();
                         counter->m_lValue = 5;
                         made = counter;
                         tx.Get(m_counter)->m_lValue = 8;
                         throw std::runtime_error("the body failed");
                     }),
                 std::runtime_error);
    Read(
        [&](Transaction& tx)
        {
            EXPECT_EQ(nullptr, tx.Get(made));
            EXPECT_EQ(7, tx.Get(m_counter)->m_lValue);
        });
    // A delete: the session after it changes and stores another object through a reused entry.
    Ref<CCounter> other;
    Update(
        [&](Transaction& tx)
        {
            auto* counter = tx.New<CCounter>();
            counter->m_lValue = 1;
            other = counter;
        });
    Update([&](Transaction& tx) { tx.Delete(tx.Get(other)); });
    Update(
        [&](Transaction& tx)
        {
            auto* counter = tx.Get(m_counter);
            EXPECT_FALSE(tx.IsDeleted(counter));
            counter->m_lValue = 9;
        });
    Read(
        [&](Transaction& tx)
        {
            EXPECT_EQ(nullptr, tx.Get(other));
            EXPECT_EQ(9, tx.Get(m_counter)->m_lValue);
        });
}

TEST_F(CostPerCallSession, ASessionOnAnotherDatabaseInsideOneAndOnOtherThreads)
{
    std::shared_ptr<Database> second;
    ASSERT_HR(S_OK, Database::Create(m_dir / "second.db", 1, second, Options()));
    Ref<CCounter> there;
    Read(
        [&](Transaction& tx)
        {
            const auto* counter = tx.Get(m_counter);
            RunTransaction(*second, ZP_TX_LABEL("inner"), TransactionKind::Update,
                           [&](Transaction& inner)
                           {
                               auto* made = inner.New<CCounter>();
                               made->m_lValue = 3;
                               there = made;
                           });
            RunTransaction(*second, ZP_TX_LABEL("inner_read"), TransactionKind::ReadOnly,
                           [&](Transaction& inner) { EXPECT_EQ(3, inner.Get(there)->m_lValue); });
            // The outer session's object and cache are as they were.
            EXPECT_EQ(counter, tx.Get(m_counter));
            EXPECT_EQ(7, counter->m_lValue);
        });
    Read([&](Transaction& tx) { EXPECT_EQ(7, tx.Get(m_counter)->m_lValue); });
    RunTransaction(*second, ZP_TX_LABEL("after"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { EXPECT_EQ(3, tx.Get(there)->m_lValue); });

    // Threads each with sessions of their own, reading and writing their own counters.
    std::vector<Ref<CCounter>> counters(3);
    Update(
        [&](Transaction& tx)
        {
            for (auto& c : counters)
                c = tx.New<CCounter>();
        });
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counters.size(); ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 1; i <= 50; ++i)
                {
                    Update([&](Transaction& tx) { tx.Get(counters[t])->m_lValue = i; });
                    Read(
                        [&](Transaction& tx)
                        {
                            EXPECT_EQ(i, tx.Get(counters[t])->m_lValue);
                            EXPECT_EQ(7, tx.Get(m_counter)->m_lValue);
                        });
                }
            });
    for (auto& thread : threads)
        thread.join();
}

TEST_F(CostPerCallSession, TheBodyIsTheCallersOwnCallableOfAnyKind)
{
    // A named std::function, a const lambda and a temporary one, each called in place.
    int calls = 0;
    const std::function<void(Transaction&)> named = [&](Transaction& tx)
    {
        ++calls;
        EXPECT_EQ(7, tx.Get(m_counter)->m_lValue);
    };
    const auto lambda = [&](Transaction& tx)
    {
        ++calls;
        tx.Get(m_counter)->m_lValue = 8;
    };
    EXPECT_EQ(TransactionOutcome::Committed, Read(named));
    EXPECT_EQ(TransactionOutcome::Committed,
              RunTransaction(*m_db, ZP_TX_LABEL("const_lambda"), TransactionKind::Update, lambda));
    EXPECT_EQ(TransactionOutcome::Aborted,
              RunTransaction(*m_db, ZP_TX_LABEL("temporary"), TransactionKind::ReadOnly,
                             [&](Transaction& tx)
                             {
                                 ++calls;
                                 EXPECT_EQ(8, tx.Get(m_counter)->m_lValue);
                                 tx.Abort();
                             }));
    EXPECT_EQ(3, calls);
    // An empty std::function fails as it did when it was copied in: nothing is stored.
    EXPECT_THROW(Update(std::function<void(Transaction&)>()), std::bad_function_call);
    Read([&](Transaction& tx) { EXPECT_EQ(8, tx.Get(m_counter)->m_lValue); });
}

TEST_F(CostPerCallSession, ATableRememberedByAConnectionIsNotTrustedPastAFileMadeAgain)
{
    Read([&](Transaction& tx) { EXPECT_EQ(7, tx.Get(m_counter)->m_lValue); });
    // A new empty file at the path: no table of the class, so the reference finds nothing (no SQL error).
    ASSERT_HR(S_OK, Database::Create(Path(), 1, m_db, Options()));
    Read([&](Transaction& tx) { EXPECT_EQ(nullptr, tx.Get(m_counter)); });
    Update(
        [&](Transaction& tx)
        {
            auto* counter = tx.New<CCounter>();
            counter->m_lValue = 4;
            m_counter = counter;
        });
    Read([&](Transaction& tx) { EXPECT_EQ(4, tx.Get(m_counter)->m_lValue); });
}
} // namespace
} // namespace zp::objectstore::testing
