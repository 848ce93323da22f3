// Transactions: nesting as savepoints, abort, retry of busy bodies, the retry limit's text and the one
// deadline of the wait for the write lock, write-back of objects changed in place, read-only transactions,
// a transaction that SQLite ended on a real disk-full error, the write-ahead log's bound under a polling
// reader, and a kept handle on a file that another process replaced.
#include "Com/ThreadWait.h"
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/DatabaseFile.h"
#include "ObjectStore/FaultInjection.h"
#include "ObjectStore/Session.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
class TransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseOptions options;
        options.m_retryLimit = 3;
        options.m_busyWaitMilliseconds = 20;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_dir / "test.db", 1, m_db, options));
    }
    void TearDown() override { FaultInjection::Disarm(); }

    // A counter stored under root "counter" with the given value.
    Ref<CCounter> MakeCounter(LONG value)
    {
        Ref<CCounter> ref;
        RunTransaction(*m_db, ZP_TX_LABEL("make_counter"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           auto* c = tx.New<CCounter>();
                           c->m_lValue = value;
                           tx.SetRoot("counter", Ref<CCounter>(c));
                           ref = c;
                       });
        return ref;
    }
    LONG ReadCounter(const Ref<CCounter>& ref)
    {
        LONG value = -1;
        RunTransaction(*m_db, ZP_TX_LABEL("read_counter"), TransactionKind::ReadOnly,
                       [&](Transaction& tx) { value = tx.Get(ref)->m_lValue; });
        return value;
    }

    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
};

// An inner abort undoes only the inner work; the outer work commits.
TEST_F(TransactionTest, InnerAbortKeepsOuterWork)
{
    auto ref = MakeCounter(1);
    TransactionOutcome inner = TransactionOutcome::Committed;
    auto outer = RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update,
                                [&](Transaction& tx)
                                {
                                    tx.Get(ref)->m_lValue = 2;
                                    tx.SetRoot("outer", std::int64_t{1});
                                    inner =
                                        RunTransaction(*m_db, ZP_TX_LABEL("inner"), TransactionKind::Update,
                                                       [&](Transaction& in)
                                                       {
                                                           EXPECT_TRUE(in.is_nested());
                                                           in.Get(ref)->m_lValue = 3;
                                                           in.SetRoot("inner", std::int64_t{1});
                                                           in.New<CCounter>()->m_lValue = 99;
                                                           in.Abort();
                                                       });
                                    // The instance the outer body holds shows the state before the inner
                                    // transaction again.
                                    EXPECT_EQ(2, tx.Get(ref)->m_lValue);
                                });
    EXPECT_EQ(TransactionOutcome::Committed, outer);
    EXPECT_EQ(TransactionOutcome::Aborted, inner);
    EXPECT_EQ(2, ReadCounter(ref));
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       EXPECT_TRUE(tx.FindRoot("outer"));
                       EXPECT_FALSE(tx.FindRoot("inner"));
                       EXPECT_EQ(1, tx.Count(Query<CCounter>()));
                   });
}

// A transaction reads each root from the table once and then answers from what it read: a root set,
// deleted or made afresh in it, or changed in a nested transaction that is undone, still reads as the table
// holds it at that moment.
class CostPerCallRoots : public TransactionTest
{
};

TEST_F(CostPerCallRoots, ARootReadsAsTheTableHoldsItAfterEveryChange)
{
    auto first = MakeCounter(1);
    Ref<CCounter> second;
    auto outcome = RunTransaction(
        *m_db, ZP_TX_LABEL("roots"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            EXPECT_EQ(first.oid(), tx.RootRef<CCounter>("counter").oid());
            EXPECT_EQ(first.oid(), tx.RootRef<CCounter>("counter").oid());
            EXPECT_FALSE(tx.RootInteger("counter")); // another kind
            auto* c = tx.New<CCounter>();
            second = c;
            tx.SetRoot("counter", Ref<CCounter>(c));
            EXPECT_EQ(second.oid(), tx.RootRef<CCounter>("counter").oid());
            const auto nested = [&](const std::function<void(Transaction&)>& body)
            { return RunTransaction(*m_db, ZP_TX_LABEL("nested"), TransactionKind::Update, body); };
            EXPECT_EQ(TransactionOutcome::Aborted, nested(
                                                       [&](Transaction& in)
                                                       {
                                                           in.SetRoot("counter", std::int64_t{7});
                                                           EXPECT_EQ(7, in.RootInteger("counter"));
                                                           in.Abort();
                                                       }));
            EXPECT_EQ(second.oid(), tx.RootRef<CCounter>("counter").oid());
            EXPECT_EQ(TransactionOutcome::Aborted, nested(
                                                       [&](Transaction& in)
                                                       {
                                                           EXPECT_TRUE(in.DeleteRoot("counter"));
                                                           EXPECT_EQ(0,
                                                                     in.RootRef<CCounter>("counter").oid());
                                                           in.Abort();
                                                       }));
            EXPECT_EQ(second.oid(), tx.RootRef<CCounter>("counter").oid());
            EXPECT_FALSE(tx.RootText("name"));
            tx.SetRoot("name", std::string("north"));
            EXPECT_EQ("north", tx.RootText("name"));
            EXPECT_TRUE(tx.DeleteRoot("name"));
            EXPECT_FALSE(tx.RootText("name"));
            EXPECT_TRUE(tx.CreateRoot("name"));
            EXPECT_FALSE(tx.RootText("name")); // a marker
            EXPECT_TRUE(tx.FindRoot("name"));
        });
    EXPECT_EQ(TransactionOutcome::Committed, outcome);
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       EXPECT_EQ(second.oid(), tx.RootRef<CCounter>("counter").oid());
                       EXPECT_TRUE(tx.FindRoot("name"));
                       EXPECT_FALSE(tx.RootText("name"));
                   });
}

// An outer abort drops the work of inner transactions that committed into it.
TEST_F(TransactionTest, OuterAbortDropsInnerWork)
{
    auto ref = MakeCounter(1);
    auto outcome = RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update,
                                  [&](Transaction& tx)
                                  {
                                      RunTransaction(*m_db, ZP_TX_LABEL("inner"), TransactionKind::Update,
                                                     [&](Transaction& in)
                                                     {
                                                         in.Get(ref)->m_lValue = 5;
                                                         in.SetRoot("inner", std::int64_t{1});
                                                     });
                                      tx.Abort();
                                  });
    EXPECT_EQ(TransactionOutcome::Aborted, outcome);
    EXPECT_EQ(1, ReadCounter(ref));
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { EXPECT_FALSE(tx.FindRoot("inner")); });
}

// A transaction begun through another handle on the same file, on the same thread, joins the open one
// (a re-entrant call while the thread waits): it sees the uncommitted work and does not deadlock.
TEST_F(TransactionTest, SecondHandleOnSameThreadJoins)
{
    auto ref = MakeCounter(1);
    RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       tx.Get(ref)->m_lValue = 7;
                       std::shared_ptr<Database> again;
                       ASSERT_HR(S_OK, Database::Open(m_dir / "test.db", OpenMode::Update, again));
                       RunTransaction(*again, ZP_TX_LABEL("reentrant"), TransactionKind::ReadOnly,
                                      [&](Transaction& in)
                                      {
                                          EXPECT_TRUE(in.is_nested());
                                          EXPECT_EQ(7, in.Get(ref)->m_lValue);
                                      });
                   });
    EXPECT_EQ(7, ReadCounter(ref));
}

// An object changed in place is stored at commit without any save call; an aborted change is not.
TEST_F(TransactionTest, ChangedObjectsAreWrittenBackAtCommitOnly)
{
    auto ref = MakeCounter(1);
    RunTransaction(*m_db, ZP_TX_LABEL("change"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.Get(ref)->m_text = "changed"; });
    RunTransaction(*m_db, ZP_TX_LABEL("change_aborted"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       tx.Get(ref)->m_text = "aborted";
                       tx.Abort();
                   });
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { EXPECT_EQ("changed", tx.Get(ref)->m_text); });
}

// A forced busy database in the middle of the body rolls the attempt back and runs the body again from
// the start: its effects are stored exactly once.
TEST_F(TransactionTest, BusyBodyIsRunAgainFromTheStart)
{
    auto ref = MakeCounter(0);
    int runs = 0;
    // Write 1 makes the list entry's object row, 2 the entry: fail the second write of the first attempt.
    FaultInjection::Arm(FaultPoint::Write, 2, SQLITE_BUSY);
    RunTransaction(*m_db, ZP_TX_LABEL("busy_once"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       ++runs;
                       tx.Get(ref)->m_lValue += 1;
                       auto* list = tx.New<List<std::int64_t>>();
                       list->InsertLast(runs);
                       tx.SetRoot("list", Ref<List<std::int64_t>>(list));
                   });
    EXPECT_EQ(1, FaultInjection::Fired());
    EXPECT_EQ(2, runs);
    EXPECT_EQ(1, ReadCounter(ref));
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       auto* list = tx.Get(tx.RootRef<List<std::int64_t>>("list"));
                       ASSERT_NE(nullptr, list);
                       EXPECT_EQ(std::vector<std::int64_t>{2}, list->Values());
                       EXPECT_EQ(1, tx.Count(Query<CCounter>()));
                   });
}

// A database that stays busy ends the transaction after the limit with the system's exact text.
TEST_F(TransactionTest, StaysBusyGivesUpWithTheExactText)
{
    FaultInjection::Arm(FaultPoint::Begin, 1, SQLITE_BUSY, true);
    int runs = 0;
    try
    {
        RunTransaction(*m_db, ZP_TX_LABEL("always_busy"), TransactionKind::Update,
                       [&](Transaction&) { ++runs; });
        FAIL() << "no error";
    }
    catch (const DatabaseError& e)
    {
        EXPECT_EQ(DatabaseErrorKind::TooManyRetries, e.kind());
        EXPECT_EQ("The transaction was retried more than 3 times", e.text());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("always_busy"));
        EXPECT_NE(std::string::npos, std::string(e.what()).find("test.db"));
    }
    EXPECT_EQ(0, runs);
    EXPECT_EQ(4, FaultInjection::Fired());
}

// A real writer that holds the lock longer than all attempts together: the waiting writer gives up with
// the limit's text, and succeeds once the lock is free.
TEST_F(TransactionTest, WriterBlockedByAnotherThreadGivesUp)
{
    auto ref = MakeCounter(0);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            RunTransaction(*m_db, ZP_TX_LABEL("holder"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               tx.Get(ref)->m_lValue = 10;
                               tx.session(); // the write lock is held from BEGIN IMMEDIATE on
                               holding = true;
                               while (!release)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           });
        });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("waiter"), TransactionKind::Update,
                                [&](Transaction& tx) { tx.Get(ref)->m_lValue = 20; }),
                 DatabaseError);
    // Readers are not blocked by the writer meanwhile, and see the last committed value.
    EXPECT_EQ(0, ReadCounter(ref));
    release = true;
    holder.join();
    RunTransaction(*m_db, ZP_TX_LABEL("waiter"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.Get(ref)->m_lValue += 1; });
    EXPECT_EQ(11, ReadCounter(ref));
}

// Several threads, each with its own connection, change one object in place: because every writer takes
// the write lock at begin and the change is written back at commit, no increment is lost.
TEST_F(TransactionTest, ConcurrentWritersLoseNoUpdate)
{
    auto ref = MakeCounter(0);
    DatabaseOptions patient;
    patient.m_durableCommits = false;
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(m_dir / "test.db", OpenMode::Update, db, patient));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 50; ++i)
                    RunTransaction(*db, ZP_TX_LABEL("increment"), TransactionKind::Update,
                                   [&](Transaction& tx) { tx.Get(ref)->m_lValue += 1; });
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(200, ReadCounter(ref));
}

// Writes inside a read-only transaction fail instead of being lost silently.
TEST_F(TransactionTest, ReadOnlyTransactionRefusesWrites)
{
    auto ref = MakeCounter(1);
    EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("ro_root"), TransactionKind::ReadOnly,
                                [&](Transaction& tx) { tx.SetRoot("x", std::int64_t{1}); }),
                 DatabaseError);
    EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("ro_change"), TransactionKind::ReadOnly,
                                [&](Transaction& tx) { tx.Get(ref)->m_lValue = 2; }),
                 DatabaseError);
    EXPECT_EQ(1, ReadCounter(ref));
    // A read-only transaction nested in an update one refuses writes too; the outer one goes on.
    RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("ro_nested"), TransactionKind::ReadOnly,
                                                   [&](Transaction& in)
                                                   { in.SetRoot("x", std::int64_t{1}); }),
                                    DatabaseError);
                       tx.SetRoot("y", std::int64_t{2});
                   });
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       EXPECT_FALSE(tx.FindRoot("x"));
                       EXPECT_EQ(2, tx.RootInteger("y"));
                   });
}

// A nested transaction rolled back in a read-only one does not store first; a change made in place before it
// still fails the transaction instead of being undone silently by the rollback's reload.
TEST_F(TransactionTest, ReadOnlyChangeInPlaceFailsAfterANestedRollback)
{
    auto ref = MakeCounter(1);
    EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("ro_outer"), TransactionKind::ReadOnly,
                                [&](Transaction& tx)
                                {
                                    tx.Get(ref)->m_lValue = 2;
                                    EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("ro_inner"),
                                                                TransactionKind::ReadOnly,
                                                                [&](Transaction&) {
                                                                    throw std::runtime_error("inner failed");
                                                                }),
                                                 std::runtime_error);
                                }),
                 DatabaseError);
    EXPECT_EQ(1, ReadCounter(ref));
}

// Sets the file's page limit a few pages above its size on the transaction's connection, so that a large
// write fails with a real SQLITE_FULL.
void LimitPages(Transaction& tx, int headroom)
{
    Connection& c = tx.session().connection();
    std::int64_t pages = 0;
    {
        auto st = c.Prepare("PRAGMA page_count");
        if (st.Step())
            pages = st.ColumnInteger(0);
    }
    c.Execute("PRAGMA max_page_count=" + std::to_string(pages + headroom));
}

bool HasRoot(Database& db, const std::string& name)
{
    bool found = false;
    RunTransaction(db, ZP_TX_LABEL("has_root"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { found = tx.FindRoot(name); });
    return found;
}

// Disk full in a nested transaction makes SQLite end the whole transaction. The outer body catches the
// error and writes again: that write fails with the same error instead of landing in autocommit, the
// outer frame reports the inner level's error, and nothing of the body is stored.
TEST_F(TransactionTest, InnerDiskFullDoomsTheOuterBody)
{
    std::optional<DatabaseError> inner;
    std::optional<DatabaseError> again;
    std::optional<DatabaseError> outer;
    try
    {
        RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           tx.SetRoot("before", std::int64_t{1});
                           LimitPages(tx, 4);
                           try
                           {
                               RunTransaction(*m_db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                                              [&](Transaction& in)
                                              { in.SetRoot("big", std::string(1 << 20, 'x')); });
                           }
                           catch (const DatabaseError& e)
                           {
                               inner = e;
                           }
                           try
                           {
                               tx.SetRoot("after", std::int64_t{2});
                           }
                           catch (const DatabaseError& e)
                           {
                               again = e;
                           }
                       });
    }
    catch (const DatabaseError& e)
    {
        outer = e;
    }
    ASSERT_TRUE(inner.has_value()) << "the page limit did not fill the disk";
    EXPECT_EQ(DatabaseErrorKind::NoSpace, inner->kind()) << inner->what();
    EXPECT_EQ(SQLITE_FULL, inner->sqlite_code() & 0xFF) << inner->what();
    EXPECT_NE(std::string::npos, inner->label().find("fill")) << inner->what();
    EXPECT_NE(std::string::npos, inner->label().find("outer")) << inner->what();
    ASSERT_TRUE(again.has_value()) << "the outer body wrote on after the transaction had ended";
    EXPECT_EQ(std::string(inner->what()), again->what());
    ASSERT_TRUE(outer.has_value()) << "the outer transaction reported success";
    EXPECT_EQ(std::string(inner->what()), outer->what());
    EXPECT_FALSE(HasRoot(*m_db, "before"));
    EXPECT_FALSE(HasRoot(*m_db, "after"));
    EXPECT_FALSE(HasRoot(*m_db, "big"));
    // The connection is usable again afterwards.
    RunTransaction(*m_db, ZP_TX_LABEL("next"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot("next", std::int64_t{3}); });
    EXPECT_TRUE(HasRoot(*m_db, "next"));
}

// A writer holds the lock for longer than the setting: the waiting transaction gives up with the retry
// text once the setting's time has passed, not after the setting times the number of attempts.
TEST_F(TransactionTest, LockWaitHasOneDeadlineOverAllAttempts)
{
    DatabaseOptions options;
    options.m_retryLimit = 10;
    options.m_busyWaitMilliseconds = 500;
    options.m_durableCommits = false;
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(m_dir / "test.db", OpenMode::Update, db, options));
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            RunTransaction(*m_db, ZP_TX_LABEL("holder"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               tx.SetRoot("holder", std::int64_t{1});
                               holding = true;
                               const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                               while (!release && std::chrono::steady_clock::now() < limit)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           });
        });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    std::optional<DatabaseError> error;
    try
    {
        RunTransaction(*db, ZP_TX_LABEL("waiter"), TransactionKind::Update, [](Transaction&) {});
    }
    catch (const DatabaseError& e)
    {
        error = e;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    release = true;
    holder.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(DatabaseErrorKind::TooManyRetries, error->kind());
    EXPECT_EQ("The transaction was retried more than 10 times", error->text());
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    // Eleven attempts of the setting each would take 5.5 s.
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

// On a thread with a pump (an apartment thread) the wait for the write lock pumps in slices: an incoming
// call run by the pump reads the database on that thread as a transaction of its own, and the waiting
// transaction commits once the holder lets go.
TEST_F(TransactionTest, LockWaitOnAnApartmentThreadPumps)
{
    auto ref = MakeCounter(0);
    DatabaseOptions options;
    options.m_busyWaitMilliseconds = 10000;
    options.m_durableCommits = false;
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(m_dir / "test.db", OpenMode::Update, db, options));
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            RunTransaction(*m_db, ZP_TX_LABEL("holder"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               tx.Get(ref)->m_lValue = 10;
                               holding = true;
                               const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                               while (!release && std::chrono::steady_clock::now() < limit)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           });
        });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    struct Incoming
    {
        Database* db;
        Ref<CCounter> ref;
        std::atomic<bool>* release;
        int pumps = 0;
        LONG seen = -1;
        std::string failure;
    } incoming{db.get(), ref, &release, 0, -1, {}};
    const zp::com::ThreadPump pump{
        [](void* context, std::chrono::milliseconds slice)
        {
            auto* in = static_cast<Incoming*>(context);
            if (++in->pumps == 3)
            {
                try
                {
                    RunTransaction(*in->db, ZP_TX_LABEL("incoming"), TransactionKind::ReadOnly,
                                   [&](Transaction& tx) { in->seen = tx.Get(in->ref)->m_lValue; });
                }
                catch (const std::exception& e)
                {
                    in->failure = e.what();
                }
                *in->release = true;
            }
            std::this_thread::sleep_for(slice);
        },
        &incoming};
    const zp::com::ThreadPump previous = zp::com::SetThreadPump(pump);
    RunTransaction(*db, ZP_TX_LABEL("waiter"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.Get(ref)->m_lValue += 1; });
    zp::com::SetThreadPump(previous);
    release = true;
    holder.join();
    EXPECT_GE(incoming.pumps, 3);
    EXPECT_EQ("", incoming.failure);
    EXPECT_EQ(0, incoming.seen); // the holder had not committed yet
    EXPECT_EQ(11, ReadCounter(ref));
}

// The thread's count of open update transactions (what an outgoing call checks): one per top-level
// update transaction, none for read-only ones, none after any end.
TEST_F(TransactionTest, UpdateTransactionsAreCountedOnTheirThread)
{
    EXPECT_EQ(0, zp::com::OpenUpdateTransactions());
    RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update,
                   [&](Transaction&)
                   {
                       EXPECT_EQ(1, zp::com::OpenUpdateTransactions());
                       RunTransaction(*m_db, ZP_TX_LABEL("inner"), TransactionKind::Update,
                                      [&](Transaction&) { EXPECT_EQ(1, zp::com::OpenUpdateTransactions()); });
                       std::thread([] { EXPECT_EQ(0, zp::com::OpenUpdateTransactions()); }).join();
                   });
    EXPECT_EQ(0, zp::com::OpenUpdateTransactions());
    RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction&) { EXPECT_EQ(0, zp::com::OpenUpdateTransactions()); });
    EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("fails"), TransactionKind::Update,
                                [&](Transaction&) { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
    EXPECT_EQ(0, zp::com::OpenUpdateTransactions());
    RunTransaction(*m_db, ZP_TX_LABEL("aborts"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.Abort(); });
    EXPECT_EQ(0, zp::com::OpenUpdateTransactions());
}

// Readers that poll all the time keep SQLite's own checkpoint from ever emptying the log (it grew to
// 170-210 MB here); the writer's checkpoint waits for the readers briefly and restarts it, so 200 commits of
// 1 MB leave a small log.
TEST_F(TransactionTest, WalStaysBoundedWhileAReaderPolls)
{
    std::shared_ptr<Database> reader;
    ASSERT_HR(S_OK, Database::Open(m_dir / "test.db", OpenMode::ReadOnly, reader));
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // Two pollers whose short read transactions overlap: at any moment one of them uses the log.
    auto polling = [&]
    {
        while (!stop)
        {
            RunTransaction(*reader, ZP_TX_LABEL("poll"), TransactionKind::ReadOnly,
                           [&](Transaction& tx)
                           {
                               (void)tx.RootInteger("n"); // any read keeps the reader in the log
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           });
            ++reads;
        }
    };
    std::thread poll(polling);
    std::thread poll2(polling);
    std::uintmax_t largest = 0;
    for (int i = 0; i < 200; ++i)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("megabyte"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           tx.SetRoot("blob", std::string(1 << 20, static_cast<char>('a' + i % 26)));
                           tx.SetRoot("n", std::int64_t{i});
                       });
        std::error_code ec;
        largest = std::max(largest, std::filesystem::file_size(m_dir / "test.db-wal", ec));
    }
    stop = true;
    poll.join();
    poll2.join();
    EXPECT_GT(reads.load(), 20);
    const std::uintmax_t limit = 6 * static_cast<std::uintmax_t>(DatabaseOptions{}.m_walCheckpointBytes);
    RecordProperty("largest_wal_bytes", std::to_string(largest));
    EXPECT_LT(largest, limit) << "largest write-ahead log " << largest << " bytes";
    std::error_code ec;
    EXPECT_LT(std::filesystem::file_size(m_dir / "test.db-wal", ec), limit);
}

// Another process replaces the file (DBINIT) while this one keeps its handle and pooled connection: the
// next update transaction fails with the open error naming the path instead of committing into the
// unlinked file, and the new file keeps only what the other process wrote.
TEST_F(TransactionTest, KeptHandleRefusesAFileReplacedByAnotherProcess)
{
    RunTransaction(*m_db, ZP_TX_LABEL("first"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot("old", std::int64_t{1}); });
    const std::filesystem::path path = m_dir / "test.db";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        int rc = 1;
        try
        {
            std::shared_ptr<Database> fresh;
            if (SUCCEEDED(Database::Create(path, 1, fresh)))
            {
                RunTransaction(*fresh, ZP_TX_LABEL("dbinit"), TransactionKind::Update,
                               [&](Transaction& tx) { tx.SetRoot("new", std::int64_t{2}); });
                rc = 0;
            }
        }
        catch (...)
        {
            rc = 2;
        }
        _exit(rc);
    }
    int status = -1;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's DBINIT failed";

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            RunTransaction(*m_db, ZP_TX_LABEL("kept"), TransactionKind::Update,
                           [&](Transaction& tx) { tx.SetRoot("lost", std::int64_t{3}); });
            ADD_FAILURE() << "committed into the replaced file";
        }
        catch (const DatabaseError& e)
        {
            EXPECT_EQ(DatabaseErrorKind::Open, e.kind()) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(path.string())) << e.what();
        }
    }
    std::shared_ptr<Database> reopened;
    ASSERT_HR(S_OK, Database::Open(path, OpenMode::Update, reopened));
    EXPECT_TRUE(HasRoot(*reopened, "new"));
    EXPECT_FALSE(HasRoot(*reopened, "old"));
    EXPECT_FALSE(HasRoot(*reopened, "lost"));
    RunTransaction(*reopened, ZP_TX_LABEL("reopened"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot("kept", std::int64_t{4}); });
    EXPECT_TRUE(HasRoot(*reopened, "kept"));
}

// A transaction's connection belongs to the thread that runs the body: another thread that reaches it (a
// root, a collection) stops the program with the contract it broke, instead of racing on the connection.
TEST_F(TransactionTest, ATransactionUsedOnAnotherThreadStopsTheProgram)
{
    ASSERT_TRUE(ZP_ASSERTIONS) << "the tests build with the checks on";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void(Transaction&)> elsewhere;
    };
    const Case cases[] = {
        {"a root", [](Transaction& tx)
         { std::thread([&tx] { EXPECT_FALSE(tx.RootInteger("n").has_value()); }).join(); }},
        {"a collection",
         [](Transaction& tx)
         {
             auto* list = tx.New<List<std::int64_t>>();
             std::thread([list] { EXPECT_EQ(list->Cardinality(), 0); }).join();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(RunTransaction(*m_db, ZP_TX_LABEL("elsewhere"), TransactionKind::Update, c.elsewhere),
                     "a transaction is used only on the thread that runs it");
    }
    // On its own thread the same work goes through.
    RunTransaction(*m_db, ZP_TX_LABEL("here"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       EXPECT_FALSE(tx.RootInteger("n").has_value());
                       EXPECT_EQ(tx.New<List<std::int64_t>>()->Cardinality(), 0);
                   });
}

using SilentUnitTransactionTest = TransactionTest;

// What runs while the thread waits on a blocking call (a unit call on an apartment thread) has a transaction
// of its own when the code that waits holds a read transaction, so that it may write; inside an update
// transaction it joins that one, as before.
TEST_F(SilentUnitTransactionTest, WorkDuringABlockingCallJoinsOnlyAnUpdateTransaction)
{
    auto ref = MakeCounter(0);
    struct Nested
    {
        Database* db;
        Ref<CCounter> ref;
        int runs = 0;
        std::string failure;
    } nested{m_db.get(), ref, 0, {}};
    const zp::com::ThreadPump pump{
        [](void*, std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); }, &nested,
        [](void* context, const std::function<void()>& call)
        {
            auto* n = static_cast<Nested*>(context);
            try
            {
                RunTransaction(*n->db, ZP_TX_LABEL("during_the_call"), TransactionKind::Update,
                               [&](Transaction& tx) { tx.Get(n->ref)->m_lValue += 1; });
                ++n->runs;
            }
            catch (const std::exception& e)
            {
                n->failure = e.what();
            }
            call();
            return true;
        }};
    const zp::com::ThreadPump previous = zp::com::SetThreadPump(pump);
    bool called = false;
    LONG seenAfter = -1;
    RunTransaction(*m_db, ZP_TX_LABEL("reader_that_waits"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       (void)tx.Get(ref)->m_lValue;
                       zp::com::RunBlockingCall("test", [&] { called = true; });
                       seenAfter = tx.Get(ref)->m_lValue;
                   });
    EXPECT_TRUE(called);
    EXPECT_EQ("", nested.failure);
    EXPECT_EQ(1, nested.runs);
    EXPECT_EQ(0, seenAfter) << "the waiting reader keeps its snapshot";
    EXPECT_EQ(1, ReadCounter(ref));

    RunTransaction(*m_db, ZP_TX_LABEL("writer_that_waits"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       tx.Get(ref)->m_lValue += 10;
                       zp::com::RunBlockingCall("test", [] {});
                       EXPECT_EQ(12, tx.Get(ref)->m_lValue) << "the work joined the waiting transaction";
                   });
    zp::com::SetThreadPump(previous);
    EXPECT_EQ("", nested.failure);
    EXPECT_EQ(2, nested.runs);
    EXPECT_EQ(12, ReadCounter(ref));
}
} // namespace
} // namespace zp::objectstore::testing
