// Fault runs beside TransactionTest: the Nth write (or the commit) of a transaction that touches objects,
// roots, collections and a nested transaction fails, for N = 1, 2, ... until a run completes without a
// fault. Each run ends in success or a DatabaseError, and the database then holds all of the work or none.
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/FaultInjection.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zp::objectstore::testing
{
namespace
{
// Takes a snapshot of a small database, runs one unit of work with a fault armed at step n, and
// compares a second snapshot with the first. SetUp stores the three roots that AddElement relies
// on, so it must run first. Snapshots are read while no fault is armed, which keeps the step count
// to the work itself. The runs for one fault point share a database, so each run is judged against
// the state just before it.
struct State
{
    std::int64_t counters = 0;
    std::int64_t entries = 0;
    std::int64_t uid = 0;
    friend bool operator==(const State&, const State&) = default;
};

// The body assigns and never accumulates, so running it again gives the same result. A missing UID
// root reads as -1, distinct from the initial 0.
State ReadState(Database& db)
{
    State s;
    RunTransaction(db, ZP_TX_LABEL("state"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       s.counters = tx.Count(Query<CCounter>());
                       s.uid = tx.RootInteger("UID").value_or(-1);
                       if (auto* d = tx.Get(tx.RootRef<Dictionary<Ref<CCounter>>>("networkElements")))
                           s.entries = d->Cardinality();
                   });
    return s;
}

// One unit of work as the servers do it: mint a UID, make an element, file it, label it in a nested
// transaction.
void AddElement(Database& db)
{
    RunTransaction(db, ZP_TX_LABEL("add_element"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       // Needs the UID root to exist, since the value is dereferenced unchecked.
                       // From 0 the first success stores UID 1, key 1 and "element 1".
                       const std::int64_t uid = *tx.RootInteger("UID") + 1;
                       tx.SetRoot("UID", uid);
                       auto* c = tx.New<CCounter>();
                       c->m_lValue = static_cast<LONG>(uid);
                       tx.Get(tx.RootRef<Dictionary<Ref<CCounter>>>("networkElements"))
                           ->Insert(static_cast<std::int32_t>(uid), c);
                       RunTransaction(db, ZP_TX_LABEL("insert_element"), TransactionKind::Update,
                                      [&](Transaction& in)
                                      {
                                          in.Get(in.RootRef<List<std::string>>("labels"))
                                              ->InsertLast("element " + std::to_string(uid));
                                          // Changes an object that the outer body created, so both
                                          // levels have work on the same instance.
                                          c->m_text = "labelled";
                                      });
                   });
}

class TransactionFaultTest : public ::testing::TestWithParam<FaultPoint>
{
protected:
    void SetUp() override
    {
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_dir / "fault.db", 1, m_db, options));
        RunTransaction(*m_db, ZP_TX_LABEL("dbinit"), TransactionKind::Update,
                       [](Transaction& tx)
                       {
                           tx.SetRoot("UID", std::int64_t{0});
                           tx.SetRoot("networkElements",
                                      Ref<Dictionary<Ref<CCounter>>>(tx.New<Dictionary<Ref<CCounter>>>()));
                           tx.SetRoot("labels", Ref<List<std::string>>(tx.New<List<std::string>>()));
                       });
    }
    // An exception other than DatabaseError leaves the test body before its own Disarm; this keeps
    // the fault from reaching later tests.
    void TearDown() override { FaultInjection::Disarm(); }

    // Declared before m_db, so the database handle is released before the directory object is
    // destroyed.
    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
};

TEST_P(TransactionFaultTest, AllOrNothingAtEveryFailingStep)
{
    // The bound turns a fault that fires on every run into a test failure instead of an endless
    // loop.
    for (int n = 1; n < 200; ++n)
    {
        const State before = ReadState(*m_db);
        FaultInjection::Arm(GetParam(), n, SQLITE_IOERR_WRITE);
        bool failed = false;
        try
        {
            AddElement(*m_db);
        }
        catch (const DatabaseError& e)
        {
            failed = true;
            // The outer label must appear even when the fault hits inside the nested
            // "insert_element".
            EXPECT_NE(std::string::npos, std::string(e.what()).find("add_element")) << e.what();
        }
        const bool fired = FaultInjection::Fired() > 0;
        FaultInjection::Disarm();
        const State after = ReadState(*m_db);
        // Failed runs leave {0, 0, 0} in place; the first success must give {1, 1, 1}.
        if (failed)
            EXPECT_EQ(before, after) << "step " << n;
        else
            EXPECT_EQ((State{before.counters + 1, before.entries + 1, before.uid + 1}), after)
                << "step " << n;
        // Catches both a fault that was swallowed and an error that no fault caused.
        EXPECT_EQ(fired, failed) << "step " << n;
        // No fault fired, so n lies past the last step: with five writes, n = 6 ends the loop.
        if (!fired)
            return;
    }
    FAIL() << "the work never completed";
}

// Another fault point needs its own name here, because GoogleTest requires unique names and
// anything but Write becomes "Commit".
INSTANTIATE_TEST_SUITE_P(Points, TransactionFaultTest,
                         ::testing::Values(FaultPoint::Write, FaultPoint::Commit),
                         [](const ::testing::TestParamInfo<FaultPoint>& p)
                         { return p.param == FaultPoint::Write ? "Write" : "Commit"; });
} // namespace
} // namespace zp::objectstore::testing
