// Transactions: nesting as savepoints, abort, retry of busy bodies, the retry limit's text, write-back of
// objects changed in place, and read-only transactions.
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/FaultInjection.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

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
        RunTransaction(*m_db, ZP_TX_LABEL("make_counter"), TransactionKind::Update, [&](Transaction& tx) {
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
    auto outer = RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update, [&](Transaction& tx) {
        tx.Get(ref)->m_lValue = 2;
        tx.SetRoot("outer", std::int64_t{1});
        inner = RunTransaction(*m_db, ZP_TX_LABEL("inner"), TransactionKind::Update, [&](Transaction& in) {
            EXPECT_TRUE(in.is_nested());
            in.Get(ref)->m_lValue = 3;
            in.SetRoot("inner", std::int64_t{1});
            in.New<CCounter>()->m_lValue = 99;
            in.Abort();
        });
        // The instance the outer body holds shows the state before the inner transaction again.
        EXPECT_EQ(2, tx.Get(ref)->m_lValue);
    });
    EXPECT_EQ(TransactionOutcome::Committed, outer);
    EXPECT_EQ(TransactionOutcome::Aborted, inner);
    EXPECT_EQ(2, ReadCounter(ref));
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly, [&](Transaction& tx) {
        EXPECT_TRUE(tx.FindRoot("outer"));
        EXPECT_FALSE(tx.FindRoot("inner"));
        EXPECT_EQ(1, tx.Count(Query<CCounter>()));
    });
}

// An outer abort drops the work of inner transactions that committed into it.
TEST_F(TransactionTest, OuterAbortDropsInnerWork)
{
    auto ref = MakeCounter(1);
    auto outcome = RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update, [&](Transaction& tx) {
        RunTransaction(*m_db, ZP_TX_LABEL("inner"), TransactionKind::Update, [&](Transaction& in) {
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
    RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update, [&](Transaction& tx) {
        tx.Get(ref)->m_lValue = 7;
        std::shared_ptr<Database> again;
        ASSERT_HR(S_OK, Database::Open(m_dir / "test.db", OpenMode::Update, again));
        RunTransaction(*again, ZP_TX_LABEL("reentrant"), TransactionKind::ReadOnly, [&](Transaction& in) {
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
    RunTransaction(*m_db, ZP_TX_LABEL("change_aborted"), TransactionKind::Update, [&](Transaction& tx) {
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
    RunTransaction(*m_db, ZP_TX_LABEL("busy_once"), TransactionKind::Update, [&](Transaction& tx) {
        ++runs;
        tx.Get(ref)->m_lValue += 1;
        auto* list = tx.New<List<std::int64_t>>();
        list->InsertLast(runs);
        tx.SetRoot("list", Ref<List<std::int64_t>>(list));
    });
    EXPECT_EQ(1, FaultInjection::Fired());
    EXPECT_EQ(2, runs);
    EXPECT_EQ(1, ReadCounter(ref));
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly, [&](Transaction& tx) {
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
        RunTransaction(*m_db, ZP_TX_LABEL("always_busy"), TransactionKind::Update, [&](Transaction&) { ++runs; });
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
    std::thread holder([&] {
        RunTransaction(*m_db, ZP_TX_LABEL("holder"), TransactionKind::Update, [&](Transaction& tx) {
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
        threads.emplace_back([&] {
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
    RunTransaction(*m_db, ZP_TX_LABEL("outer"), TransactionKind::Update, [&](Transaction& tx) {
        EXPECT_THROW(RunTransaction(*m_db, ZP_TX_LABEL("ro_nested"), TransactionKind::ReadOnly,
                                    [&](Transaction& in) { in.SetRoot("x", std::int64_t{1}); }),
                     DatabaseError);
        tx.SetRoot("y", std::int64_t{2});
    });
    RunTransaction(*m_db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly, [&](Transaction& tx) {
        EXPECT_FALSE(tx.FindRoot("x"));
        EXPECT_EQ(2, tx.RootInteger("y"));
    });
}
} // namespace
} // namespace zp::objectstore::testing
