// The central server's database services as its element code uses them: DBINIT's roots, an element whose
// constructor mints its UID in a nested transaction, the frame's result codes and error reports, a
// read-only reader of the label collection, and the maintenance switches' helpers.
#include "Server/ZPServer/ElementServer/ObjectDatabase/AfterOutermostScope.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "ObjectStore/Dictionary.h"
#include "ObjectStore/FaultInjection.h"
#include "ObjectStore/Session.h"
#include "ZpTesting.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace zp::server
{
namespace
{
using zp::objectstore::Builder;
using zp::objectstore::Dictionary;
using zp::objectstore::LoadTag;
using zp::objectstore::Persistent;
using zp::objectstore::Ref;

// An element as the element base builds one: the constructor opens the central database and mints the
// UID from root "UID" in its own transaction, inside the caller's.
class CSampleElement : public Persistent
{
    ZP_PERSISTENT(CSampleElement, Persistent)
public:
    explicit CSampleElement(LoadTag) {}
    explicit CSampleElement(const std::string& databaseName)
    {
        DatabasePtr db;
        if (FAILED(open_database(databaseName, false, db)))
            return;
        const HRESULT hr =
            ZP_UPDATE_TRANSACTION(*db, "get_uid",
                                  [&](Transaction& tx)
                                  {
                                      m_lUID = static_cast<LONG>(tx.RootInteger("UID").value_or(0) + 1);
                                      tx.SetRoot("UID", std::int64_t{m_lUID});
                                  });
        (void)hr; // as the servers' elements do: a failure leaves UID 0, which the tests' UID checks see
        close_database(db);
    }
    LONG m_lUID = 0;
    os_CString m_location;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_lUID", &CSampleElement::m_lUID);
        b.Field("m_location", &CSampleElement::m_location);
    }
};

using ElementDictionary = Dictionary<Ref<CSampleElement>>;
using LabelDictionary = Dictionary<os_CString>;

class ObjectDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set_database_error_sink([this](const std::string& line) { m_errors.push_back(line); });
        DatabasePtr db;
        ASSERT_HR(S_OK, create_database(Name(), 1, db));
        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *db, "tx1",
                            [](Transaction& tx)
                            {
                                tx.SetRoot("elementLabels",
                                           Ref<LabelDictionary>(tx.New<LabelDictionary>(500)));
                                tx.SetRoot("networkElements",
                                           Ref<ElementDictionary>(tx.New<ElementDictionary>(500)));
                                tx.SetRoot("UID", std::int64_t{0});
                                tx.CreateRoot("timeConverted");
                            }));
        close_database(db);
    }
    void TearDown() override
    {
        zp::objectstore::FaultInjection::Disarm();
        set_database_error_sink(nullptr);
    }
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }

    // add_element: a new element filed under its UID with its label; its UID.
    LONG AddElement(const std::string& label)
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Name(), false, db));
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *db, "add_element",
                            [&](Transaction& tx)
                            {
                                auto* e = tx.New<CSampleElement>(Name());
                                uid = e->m_lUID;
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                                auto* labels = tx.Get(tx.RootRef<LabelDictionary>("elementLabels"));
                                labels->RemoveAll(uid);
                                labels->Insert(uid, os_CString(label));
                            }));
        return uid;
    }

    zp::testing::ScratchDir m_dir;
    std::vector<std::string> m_errors;
};

// DBINIT's file has mode 0664 and the roots of a new central database.
TEST_F(ObjectDatabaseTest, DbinitMakesTheRoots)
{
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(Name().c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 0777);
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Name(), true, db));
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(
                        *db, "check",
                        [](Transaction& tx)
                        {
                            EXPECT_EQ(0, tx.RootInteger("UID"));
                            EXPECT_TRUE(tx.FindRoot("timeConverted"));
                            EXPECT_NE(nullptr, tx.Get(tx.RootRef<ElementDictionary>("networkElements")));
                        }));
}

// UIDs minted in the constructor's nested transaction: 1, 2; after deleting 2 the next is 3, never 2 again.
TEST_F(ObjectDatabaseTest, ElementUidsAreMintedOnceEach)
{
    EXPECT_EQ(1, AddElement("QNB one"));
    EXPECT_EQ(2, AddElement("QNB two"));
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Name(), false, db));
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "remove",
                                          [](Transaction& tx)
                                          {
                                              auto* elements =
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                              tx.Delete(*elements->Pick(2));
                                              elements->RemoveAll(2);
                                          }));
    EXPECT_EQ(3, AddElement("QNB three"));
    ASSERT_HR(S_OK, ZP_READ_TRANSACTION(*db, "get_element_ne_collection",
                                        [](Transaction& tx)
                                        {
                                            const auto elements =
                                                tx.RootRef<ElementDictionary>("networkElements");
                                            EXPECT_EQ(nullptr, tx.Pick(elements, 2));
                                            ASSERT_NE(nullptr, tx.Pick(elements, 3));
                                            EXPECT_EQ(3, tx.Pick(elements, 3)->m_lUID);
                                        }));
}

// An aborted frame answers S_FALSE and stores nothing; an error inside answers 0x80044000 and reports the
// path and the label; a database that stays busy reports the limit's exact text.
TEST_F(ObjectDatabaseTest, FrameResultsAndReports)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Name(), false, db));
    EXPECT_HR(S_FALSE, ZP_UPDATE_TRANSACTION(*db, "aborted",
                                             [](Transaction& tx)
                                             {
                                                 tx.SetRoot("UID", std::int64_t{50});
                                                 tx.Abort();
                                             }));
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION,
              ZP_READ_TRANSACTION(*db, "set_in_read",
                                  [](Transaction& tx) { tx.SetRoot("UID", std::int64_t{60}); }));
    ASSERT_EQ(1u, m_errors.size());
    EXPECT_NE(std::string::npos, m_errors[0].find("ZPdatabase.db"));
    EXPECT_NE(std::string::npos, m_errors[0].find("set_in_read"));

    zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Begin, 1, SQLITE_BUSY, true);
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION, ZP_UPDATE_TRANSACTION(*db, "get_uid", [](Transaction&) {}));
    zp::objectstore::FaultInjection::Disarm();
    ASSERT_EQ(2u, m_errors.size());
    EXPECT_NE(std::string::npos, m_errors[1].find("The transaction was retried more than 10 times"));

    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "check",
                                        [](Transaction& tx) { EXPECT_EQ(0, tx.RootInteger("UID")); }));
}

// A nested frame fills the disk (a real SQLITE_FULL: the file's page limit just above its size), which
// ends the whole transaction in SQLite. The nested frame answers ZPS_E_NO_MEMORY, the outer body goes on
// writing, and the outer frame answers the same error instead of storing that write in autocommit.
TEST_F(ObjectDatabaseTest, NestedFrameOnAFullDiskStoresNothingOfTheOuterBody)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Name(), false, db));
    HRESULT inner = S_OK;
    const HRESULT outer = ZP_UPDATE_TRANSACTION(
        *db, "add_element",
        [&](Transaction& tx)
        {
            tx.SetRoot("UID", std::int64_t{70});
            auto& c = tx.session().connection();
            std::int64_t pages = 0;
            {
                auto st = c.Prepare("PRAGMA page_count");
                if (st.Step())
                    pages = st.ColumnInteger(0);
            }
            c.Execute("PRAGMA max_page_count=" + std::to_string(pages + 4));
            inner = ZP_UPDATE_TRANSACTION(
                *db, "insert_label", [&](Transaction& in) { in.SetRoot("bulk", std::string(1 << 20, 'x')); });
            tx.SetRoot("UID", std::int64_t{71});
        });
    EXPECT_HR(ZPS_E_NO_MEMORY, inner);
    EXPECT_HR(ZPS_E_NO_MEMORY, outer);
    ASSERT_EQ(2u, m_errors.size());
    EXPECT_NE(std::string::npos, m_errors[0].find("insert_label")) << m_errors[0];
    EXPECT_NE(std::string::npos, m_errors[1].find("insert_label")) << m_errors[1];
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "check",
                                        [](Transaction& tx)
                                        {
                                            EXPECT_EQ(0, tx.RootInteger("UID"));
                                            EXPECT_FALSE(tx.FindRoot("bulk"));
                                        }));
}

// The work queued for the end of the outermost frame: what each kind of request leaves to run once the
// frames have ended, in the order queued. Work queued "if kept" goes with a frame that does not keep its
// work (aborted, failed, an attempt begun again after a busy commit), also when a frame around it does
// not; work queued "committed or not" runs whatever the frames did. One request per key runs.
TEST_F(ObjectDatabaseTest, WorkAfterTheOutermostFrameRunsAsTheFramesThatQueuedItEnded)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Name(), false, db));
    std::vector<std::string> ran;
    const auto kept = [&](const std::string& key, const std::string& what)
    { run_after_outermost_transaction_if_kept(key, [&ran, what] { ran.push_back(what); }); };
    const auto always = [&](const std::string& key, const std::string& what)
    { run_after_outermost_transaction(key, [&ran, what] { ran.push_back(what); }); };
    const auto frame = [&](const std::function<void(Transaction&)>& body)
    { return ZP_UPDATE_TRANSACTION(*db, "queue", body); };
    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a frame that commits", [&] { (void)frame([&](Transaction&) { kept("a", "kept"); }); }, {"kept"}},
        {"a frame that aborts",
         [&]
         {
             (void)frame(
                 [&](Transaction& tx)
                 {
                     kept("a", "kept");
                     always("b", "always");
                     tx.Abort();
                 });
         },
         {"always"}},
        {"a frame that fails",
         [&]
         {
             (void)frame(
                 [&](Transaction&)
                 {
                     kept("a", "kept");
                     throw std::runtime_error("the body failed");
                 });
         },
         {}},
        {"a savepoint undone, then the one that stays, in a frame that commits",
         [&]
         {
             (void)frame(
                 [&](Transaction&)
                 {
                     kept("outer", "outer");
                     (void)frame(
                         [&](Transaction& tx)
                         {
                             kept("push", "push of the undone savepoint");
                             tx.Abort();
                         });
                     (void)frame([&](Transaction&) { kept("push", "push of the savepoint that stays"); });
                 });
         },
         {"outer", "push of the savepoint that stays"}},
        {"a savepoint that commits in a frame that aborts",
         [&]
         {
             (void)frame(
                 [&](Transaction& tx)
                 {
                     (void)frame([&](Transaction&) { kept("a", "kept"); });
                     tx.Abort();
                 });
         },
         {}},
        {"a second request for the key in a savepoint that is undone",
         [&]
         {
             (void)frame(
                 [&](Transaction&)
                 {
                     kept("a", "first");
                     (void)frame(
                         [&](Transaction& tx)
                         {
                             kept("a", "second");
                             tx.Abort();
                         });
                 });
         },
         {"first"}},
        {"a request committed or not for a key queued if kept",
         [&]
         {
             (void)frame(
                 [&](Transaction& tx)
                 {
                     kept("a", "if kept");
                     always("a", "committed or not");
                     tx.Abort();
                 });
         },
         {"if kept"}},
        {"no frame open", [&] { kept("a", "at once"); }, {"at once"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ran.clear();
        c.run();
        EXPECT_EQ(c.expected, ran);
    }
    m_errors.clear();

    // A commit that finds the database busy: the body runs again, and only the attempt that committed
    // keeps its work.
    ran.clear();
    int attempt = 0;
    zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Commit, 1, SQLITE_BUSY);
    EXPECT_HR(S_OK, frame(
                        [&](Transaction&)
                        {
                            ++attempt;
                            kept("a", "attempt " + std::to_string(attempt));
                            always("b", "always, attempt " + std::to_string(attempt));
                        }));
    zp::objectstore::FaultInjection::Disarm();
    EXPECT_EQ(2, attempt);
    EXPECT_EQ((std::vector<std::string>{"always, attempt 1", "attempt 2"}), ran);
}

// A walk that commits in runs inside a CAfterOutermostScope: the work its frames queue waits for the scope's
// end, in the order queued, and each frame still drops its own "if kept" work when it does not keep it.
class CostPerCallAfterTheWalk : public ObjectDatabaseTest
{
};

TEST_F(CostPerCallAfterTheWalk, QueuedWorkWaitsForTheScopeAndGoesWithAFrameNotKept)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Name(), false, db));
    std::vector<std::string> ran;
    const auto kept = [&](const std::string& key, const std::string& what)
    { run_after_outermost_transaction_if_kept(key, [&ran, what] { ran.push_back(what); }); };
    const auto always = [&](const std::string& key, const std::string& what)
    { run_after_outermost_transaction(key, [&ran, what] { ran.push_back(what); }); };
    {
        const CAfterOutermostScope walk;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "run 1", [&](Transaction&) { kept("a", "run 1"); }));
        EXPECT_TRUE(ran.empty()) << "the first run's work ran before the walk ended";
        (void)ZP_UPDATE_TRANSACTION(*db, "run 2",
                                    [&](Transaction& tx)
                                    {
                                        kept("b", "run 2, undone");
                                        always("c", "run 2, committed or not");
                                        tx.Abort();
                                    });
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "run 3", [&](Transaction&) { kept("d", "run 3"); }));
        EXPECT_TRUE(ran.empty());
    }
    EXPECT_EQ((std::vector<std::string>{"run 1", "run 2, committed or not", "run 3"}), ran);

    // Nested in a frame, the scope leaves the queue to that frame's end.
    ran.clear();
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "outer",
                                          [&](Transaction&)
                                          {
                                              {
                                                  const CAfterOutermostScope walk;
                                                  kept("e", "inside");
                                              }
                                              EXPECT_TRUE(ran.empty());
                                          }));
    EXPECT_EQ((std::vector<std::string>{"inside"}), ran);
    m_errors.clear();
}

// The event server's and snapshot catalogue's view: the labels read-only while the central server
// writes; an unknown UID has no label.
TEST_F(ObjectDatabaseTest, LabelsReadOnlyWhileWritten)
{
    const LONG uid = AddElement("Headend North");
    DatabasePtr reader;
    ASSERT_HR(S_OK, open_database(Name(), true, reader));
    DatabasePtr writer;
    ASSERT_HR(S_OK, open_database(Name(), false, writer));
    std::string seen;
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *writer, "insert_element",
                        [&](Transaction& tx)
                        {
                            auto* labels = tx.Get(tx.RootRef<LabelDictionary>("elementLabels"));
                            labels->RemoveAll(uid);
                            labels->Insert(uid, os_CString("Headend South"));
                            // Another thread stands for the other server: it reads the committed label
                            // meanwhile.
                            std::thread other(
                                [&]
                                {
                                    EXPECT_HR(S_OK,
                                              ZP_READ_TRANSACTION(
                                                  *reader, "get_element",
                                                  [&](Transaction& rt)
                                                  {
                                                      seen =
                                                          rt.Get(rt.RootRef<LabelDictionary>("elementLabels"))
                                                              ->Pick(uid)
                                                              .value_or("")
                                                              .str();
                                                      EXPECT_FALSE(
                                                          rt.Get(rt.RootRef<LabelDictionary>("elementLabels"))
                                                              ->Pick(uid + 100)
                                                              .has_value());
                                                  }));
                                });
                            other.join();
                        }));
    EXPECT_EQ("Headend North", seen);
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION, ZP_UPDATE_TRANSACTION(*reader, "write", [](Transaction&) {}));
}

// Opening a missing database gives the open failure; the maintenance helpers answer the server's codes.
TEST_F(ObjectDatabaseTest, OpenFailureAndMaintenance)
{
    DatabasePtr db;
    EXPECT_HR(ZPS_E_DATABASE_OPEN, open_database((m_dir / "missing.db").string(), false, db));
    EXPECT_EQ(nullptr, db);
    EXPECT_HR(ZPS_E_DATABASE_OPEN, compact_database((m_dir / "missing.db").string()));
    EXPECT_FALSE(m_errors.empty());

    EXPECT_HR(S_OK, compact_database(Name()));
    const zp::objectstore::Migration migrations[] = {
        {2, "add_location_index", [](Transaction& tx) { tx.SetRoot("schemaNote", std::string("v2")); }}};
    EXPECT_HR(S_OK, evolve_database(Name(), migrations));
    EXPECT_HR(S_FALSE, evolve_database(Name(), migrations));
    EXPECT_HR(S_OK, backup_database(Name(), (m_dir / "SCBackupImage").string()));
    ASSERT_HR(S_OK, open_database((m_dir / "SCBackupImage").string(), true, db));
    EXPECT_EQ(2, db->SchemaVersion());
}

// The persistent string copies into a caller's buffer, always terminated.
TEST(OsCStringTest, CopyToTruncatesAndTerminates)
{
    const os_CString s("System Controller");
    char small[7];
    EXPECT_EQ(6u, s.copy_to(small, sizeof small));
    EXPECT_STREQ("System", small);
    char big[64];
    EXPECT_EQ(17u, s.copy_to(big, sizeof big));
    EXPECT_STREQ("System Controller", big);
    EXPECT_EQ(0u, s.copy_to(big, 0));
}
} // namespace
} // namespace zp::server
