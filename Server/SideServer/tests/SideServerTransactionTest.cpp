// The side servers' retried transaction: a busy database runs the body again from its start, past the retry
// limit the call answers CALL_MISC_OSTORE_ERROR with the store's text in the log, no database 2, no root 3;
// a second process holding the write lock.
#include "Server/SideServer/SideTransaction.h"

#include "SideServerTestRecords.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ChildProcess.h"
#include "Log/Log.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/FaultInjection.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace zp::server
{
namespace
{
using test::CSideTestRecord;
using zp::objectstore::DatabaseOptions;
using zp::objectstore::FaultInjection;
using zp::objectstore::FaultPoint;
using zp::objectstore::Query;

// Runs transactions against a small database that SetUp creates afresh for each test, with one
// record under the root "Records" and a root "Empty" that holds nothing. AddRow and
// AddRowOnOpenHandle run the same counting body, the first by path and the second on a handle
// opened beforehand, and Rows counts the records afterwards in a read-only transaction of its own.
// A test that has added nothing therefore sees one row, and one successful add makes two.
class SideServerTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HR(S_OK, CreateSideDatabase(
                            m_path, 1, ZP_TX_LABEL("tx_create"),
                            [](Transaction& tx)
                            {
                                auto* r = tx.New<CSideTestRecord>();
                                r->m_text = "root";
                                tx.SetRoot("Records", zp::objectstore::Ref<CSideTestRecord>(r));
                                // A root that exists but refers to no object, so that RequireRoot
                                // can be tested on this case as well as on a missing name.
                                tx.CreateRoot("Empty");
                            },
                            true));
    }
    // The armed fault is not tied to any object of the test. TearDown also runs after a fatal
    // assertion, so a fault cannot leak into the next test.
    void TearDown() override { FaultInjection::Disarm(); }

    static SideTransactionBody AddBody(int& attempts)
    {
        // The counter belongs to the caller and must outlive the body. It lies outside the
        // database, so rolling an attempt back does not take its count back.
        return [&attempts](Transaction& tx)
        {
            // Counted before the store is touched, so an attempt that fails later is counted too.
            ++attempts;
            RequireRoot<CSideTestRecord>(tx, "Records");
            // The record is not attached to the root. Rows still sees it, because it counts
            // records by class and does not follow roots.
            tx.New<CSideTestRecord>()->m_lId = 7;
            return static_cast<std::int32_t>(CALL_OK);
        };
    }
    // Adds one row; counts how often the body began.
    std::int32_t AddRow(int& attempts, const DatabaseOptions& options = {})
    {
        return RunSideTransaction(m_path, ZP_TX_LABEL("tx_add"), TransactionKind::Update, AddBody(attempts),
                                  options);
    }
    // The same on a handle kept open, so that a fault armed now meets the transaction and not the open.
    std::int32_t AddRowOnOpenHandle(int& attempts, const DatabaseOptions& options, FaultPoint point,
                                    bool sticky)
    {
        std::shared_ptr<zp::objectstore::Database> db;
        EXPECT_HR(S_OK,
                  zp::objectstore::Database::Open(m_path, zp::objectstore::OpenMode::Update, db, options));
        // Has to come after Open, or the open could use up the fault. With sticky false a retry
        // gets through; with sticky true the fault stays until Disarm.
        FaultInjection::Arm(point, 1, SQLITE_BUSY, sticky);
        const std::int32_t code =
            RunSideTransaction(*db, ZP_TX_LABEL("tx_add"), TransactionKind::Update, AddBody(attempts));
        FaultInjection::Disarm();
        return code;
    }

    std::int64_t Rows()
    {
        // No count can be -1, so this value shows that the body did not run.
        std::int64_t rows = -1;
        EXPECT_EQ(CALL_OK, RunSideTransaction(m_path, ZP_TX_LABEL("tx_count"), TransactionKind::ReadOnly,
                                              [&](Transaction& tx)
                                              {
                                                  rows = tx.Count(Query<CSideTestRecord>());
                                                  return static_cast<std::int32_t>(CALL_OK);
                                              }));
        return rows;
    }

    zp::testing::ScratchDir m_dir;
    std::string m_path = (m_dir.path() / "side.db").string();
};

TEST_F(SideServerTransactionTest, ABusyDatabaseRunsTheBodyAgainFromItsStart)
{
    int attempts = 0;
    EXPECT_EQ(CALL_OK, AddRowOnOpenHandle(attempts, {}, FaultPoint::Write, false));
    // The first attempt meets the busy answer and the second commits. Two rows are the one from
    // SetUp and one new one; a row left by the first attempt would make three.
    EXPECT_EQ(2, attempts);
    EXPECT_EQ(2, Rows()) << "the first attempt's row was rolled back";
}

TEST_F(SideServerTransactionTest, PastTheRetryLimitTheCallAnswersTheStoreError)
{
    zp::log::CCapture log;
    int attempts = 0;
    DatabaseOptions options;
    options.m_retryLimit = 3;
    EXPECT_EQ(CALL_MISC_OSTORE_ERROR, AddRowOnOpenHandle(attempts, options, FaultPoint::Write, true));
    // One first run and three retries make four attempts, so the limit counts the retries and not
    // the runs.
    EXPECT_EQ(4, attempts);
    EXPECT_EQ(1u, log.Count({"database", "The transaction was retried more than 3 times", ":tx_add", m_path}))
        << ::testing::PrintToString(log.Lines());
    // Just the row from SetUp: none of the four attempts left anything behind.
    EXPECT_EQ(1, Rows());
}

TEST_F(SideServerTransactionTest, NoDatabaseAndNoRootHaveTheirOwnCodes)
{
    int attempts = 0;
    const auto body = [&](Transaction&)
    {
        ++attempts;
        return static_cast<std::int32_t>(CALL_OK);
    };
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, RunSideTransaction((m_dir.path() / "none.db").string(),
                                                          ZP_TX_LABEL("tx"), TransactionKind::Update, body));
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS,
              RunSideTransaction("", ZP_TX_LABEL("tx"), TransactionKind::Update, body));
    // Neither call reached the body, so a missing file and an empty path are both answered before
    // any work is done.
    EXPECT_EQ(0, attempts);
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "none.db")) << "an open never creates a database";

    for (const char* root : {"Missing", "Empty"})
    {
        EXPECT_EQ(CALL_NO_COLLECTION_EXISTS,
                  RunSideTransaction(m_path, ZP_TX_LABEL("tx_root"), TransactionKind::Update,
                                     [&](Transaction& tx)
                                     {
                                         // Made before the root is asked for, so that the attempt
                                         // has a change to undo. In the other order the row count
                                         // at the end would prove nothing about the rollback.
                                         tx.New<CSideTestRecord>();
                                         RequireRoot<CSideTestRecord>(tx, root);
                                         return static_cast<std::int32_t>(CALL_OK);
                                     }))
            << root;
    }
    EXPECT_EQ(1, Rows()) << "a missing root rolls the attempt back";
}

TEST_F(SideServerTransactionTest, TheBodysOwnCodeComesBack)
{
    // Only the code is checked here, not what becomes of changes made by a body that returns such
    // a code.
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS,
              RunSideTransaction(m_path, ZP_TX_LABEL("tx"), TransactionKind::Update,
                                 [](Transaction&)
                                 { return static_cast<std::int32_t>(CALL_NO_SNAPSHOT_EXISTS); }));
}

TEST_F(SideServerTransactionTest, ASecondProcessHoldingTheWriteLock)
{
    zp::testing::CChildProcess holder(ZP_LOCKHOLDER, {m_path}, m_dir.path());
    // Waiting for this line makes sure that the other process holds the lock before the first
    // transaction starts.
    ASSERT_EQ("locked", holder.ReadLine());

    // Held past the whole wait: the store's error, and the text in the log.
    {
        zp::log::CCapture log;
        DatabaseOptions options;
        // The holder is told to let go only after this block, so a wait of 300 milliseconds must
        // run out.
        options.m_busyWaitMilliseconds = 300;
        int attempts = 0;
        EXPECT_EQ(CALL_MISC_OSTORE_ERROR, AddRow(attempts, options));
        EXPECT_EQ(1u, log.Count({"The transaction was retried more than", ":tx_add"}))
            << ::testing::PrintToString(log.Lines());
    }
    // Let go while a transaction waits: it goes through.
    std::thread release(
        [&]
        {
            // Gives the transaction below time to start and meet the lock before it is released.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ("released", holder.Command(""));
        });
    int attempts = 0;
    DatabaseOptions options;
    // Ten seconds against a release after about 0.3 leaves a wide margin on a slow machine.
    options.m_busyWaitMilliseconds = 10000;
    EXPECT_EQ(CALL_OK, AddRow(attempts, options));
    // Joined before the holder is waited for, since the thread uses it. Destroying a thread that
    // was not joined would end the process, so the checks before this line must not be ones that
    // leave the test.
    release.join();
    EXPECT_EQ(0, holder.Wait(5000));
    // The row from SetUp and the one just added; the add that timed out left none.
    EXPECT_EQ(2, Rows());
}

TEST_F(SideServerTransactionTest, DbinitReplacesTheFileWithMode0664)
{
    int attempts = 0;
    // Brings the count to two, so that the single row found after the second creation shows a
    // replaced file and not an added record.
    ASSERT_EQ(CALL_OK, AddRow(attempts));
    ASSERT_HR(S_OK, CreateSideDatabase(
                        m_path, 1, ZP_TX_LABEL("tx_create"),
                        [](Transaction& tx) {
                            tx.SetRoot("Records",
                                       zp::objectstore::Ref<CSideTestRecord>(tx.New<CSideTestRecord>()));
                        },
                        true));
    EXPECT_EQ(1, Rows());
    // The mask keeps the nine permission bits and drops the set-id and sticky bits. The comparison
    // is exact, so a umask such as 022 must not have removed the group's write permission.
    EXPECT_EQ(std::filesystem::perms(0664),
              std::filesystem::status(m_path).permissions() & std::filesystem::perms::all);
    EXPECT_EQ(CALL_OK, RunSideTransaction(m_path, ZP_TX_LABEL("tx"), TransactionKind::ReadOnly,
                                          [](Transaction& tx)
                                          {
                                              // The creation body above does not set this root, so
                                              // CreateSideDatabase must have added it itself.
                                              EXPECT_TRUE(tx.FindRoot(kTimeConvertedRoot));
                                              return static_cast<std::int32_t>(CALL_OK);
                                          }));
    EXPECT_HR(E_INVALIDARG, CreateSideDatabase(
                                "", 1, ZP_TX_LABEL("tx"), [](Transaction&) {}, false));
}
} // namespace
} // namespace zp::server
