// Database files and maintenance: DBINIT's fresh file and mode, opening failures, schema evolution,
// compaction, backup images and the size figures of the event log's size rule.
#include "ObjectStore/BackupWithoutSync.h"
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/Session.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
// Version 2 of CCounter's class: a member added since version 1.
class CCounterV2 : public Persistent
{
    ZP_PERSISTENT(CCounterV2, Persistent)
public:
    LONG m_lValue = 0;
    std::string m_text;
    LONG m_lAdded = 0;
    static void Describe(Builder<CCounterV2>& b)
    {
        b.Field("m_lValue", &CCounterV2::m_lValue);
        b.Field("m_text", &CCounterV2::m_text);
        b.Field("m_lAdded", &CCounterV2::m_lAdded);
    }
};

DatabaseOptions FastOptions()
{
    DatabaseOptions options;
    options.m_durableCommits = false;
    return options;
}

class MaintenanceTest : public ::testing::Test
{
protected:
    std::filesystem::path Path() const { return m_dir / "maint.db"; }
    zp::testing::ScratchDir m_dir;
};

// DBINIT makes a file with mode 0664 whatever the umask, and replaces an existing database: the old roots
// are gone.
TEST_F(MaintenanceTest, CreateReplacesWithMode0664)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    RunTransaction(*db, ZP_TX_LABEL("tx1"), TransactionKind::Update,
                   [](Transaction& tx) { tx.CreateRoot("old"); });
    const mode_t old = ::umask(077);
    ASSERT_HR(S_OK, Database::Create(Path(), 3, db, FastOptions()));
    ::umask(old);
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(Path().c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 0777);
    EXPECT_EQ(3, db->SchemaVersion());
    RunTransaction(*db, ZP_TX_LABEL("tx1"), TransactionKind::ReadOnly,
                   [](Transaction& tx) { EXPECT_FALSE(tx.FindRoot("old")); });
}

// A creation that ended half-way (its new file left beside the database) stops nothing: the next one makes
// the database whole and leaves no file of its own behind.
TEST_F(MaintenanceTest, CreateOverALeftoverOfAnEndedCreation)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    RunTransaction(*db, ZP_TX_LABEL("tx1"), TransactionKind::Update,
                   [](Transaction& tx) { tx.CreateRoot("old"); });
    db.reset();
    const std::filesystem::path leftover = Path().string() + ".creating";
    std::ofstream(leftover) << "half a database";
    std::ofstream(leftover.string() + "-wal") << "half a journal";
    ASSERT_HR(S_OK, Database::Create(Path(), 2, db, FastOptions()));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_FALSE(std::filesystem::exists(leftover.string() + "-wal"));
    EXPECT_EQ(2, db->SchemaVersion());
    RunTransaction(*db, ZP_TX_LABEL("tx1"), TransactionKind::ReadOnly,
                   [](Transaction& tx) { EXPECT_FALSE(tx.FindRoot("old")); });
}

// Opening never creates: a missing file, a file that is no database and a database of another program are
// each refused with a code and a text naming the path.
TEST_F(MaintenanceTest, OpenFailures)
{
    std::shared_ptr<Database> db;
    std::string error;
    EXPECT_HR(HRESULT_FROM_WIN32(2), Database::Open(Path(), OpenMode::Update, db, FastOptions(), &error));
    EXPECT_EQ(nullptr, db);
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_NE(std::string::npos, error.find("maint.db"));

    std::ofstream(m_dir / "text.db")
        << "this is not a database, just text that is long enough to be a header....";
    EXPECT_HR(E_FAIL, Database::Open(m_dir / "text.db", OpenMode::ReadOnly, db, FastOptions(), &error));
    EXPECT_EQ(nullptr, db);

    EXPECT_HR(HRESULT_FROM_WIN32(2), Database::Open(m_dir / "missing" / "x.db", OpenMode::ReadOnly, db));
}

// Migration from version 1 to 2 adds a member and keeps every stored object and root; running it again
// finds nothing to do; a failing migration leaves the database at the old version.
TEST_F(MaintenanceTest, MigrationKeepsData)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    Ref<CCounter> ref;
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* c = tx.New<CCounter>();
                       c->m_lValue = 41;
                       c->m_text = "kept";
                       ref = c;
                       tx.SetRoot("counter", ref);
                   });
    const Migration failing[] = {{2, "v2_fails",
                                  [](Transaction& tx)
                                  {
                                      tx.SetRoot("half", std::int64_t{1});
                                      throw std::runtime_error("migration failed");
                                  }}};
    EXPECT_THROW(db->Evolve(failing), std::runtime_error);
    EXPECT_EQ(1, db->SchemaVersion());

    const Migration migrations[] = {{2, "v2_added_member",
                                     [](Transaction& tx)
                                     {
                                         tx.RenameClass("CCounter", "CCounterV2");
                                         tx.UpgradeTable(ClassOf<CCounterV2>());
                                     }}};
    EvolveResult result = db->Evolve(migrations);
    EXPECT_EQ(1, result.m_fromVersion);
    EXPECT_EQ(2, result.m_toVersion);
    EXPECT_FALSE(db->Evolve(migrations).evolved());
    RunTransaction(*db, ZP_TX_LABEL("check"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       EXPECT_FALSE(tx.FindRoot("half"));
                       auto* c = tx.Get(tx.RootRef<CCounterV2>("counter"));
                       ASSERT_NE(nullptr, c);
                       EXPECT_EQ(41, c->m_lValue);
                       EXPECT_EQ("kept", c->m_text);
                       EXPECT_EQ(0, c->m_lAdded);
                       c->m_lAdded = 1;
                   });
}

// VACUUM gives back the space of deleted objects.
TEST_F(MaintenanceTest, CompactShrinksAfterDeletes)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    std::vector<Ref<CCounter>> refs;
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       for (int i = 0; i < 2000; ++i)
                       {
                           auto* c = tx.New<CCounter>();
                           c->m_text = std::string(200, 'x');
                           refs.emplace_back(c);
                       }
                   });
    RunTransaction(*db, ZP_TX_LABEL("purge"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       for (const auto& r : refs)
                           tx.Delete(r);
                   });
    const DatabaseSize before = db->Size();
    EXPECT_GT(before.m_freeBytes, before.m_totalBytes / 2);
    db->Compact();
    const DatabaseSize after = db->Size();
    EXPECT_LT(after.m_totalBytes, before.m_totalBytes / 4);
    EXPECT_EQ(0, after.m_freeBytes);
    EXPECT_LT(std::filesystem::file_size(Path()), static_cast<std::uintmax_t>(before.m_totalBytes / 4));
}

// A backup image taken while the database is open is a database of its own with the committed data.
TEST_F(MaintenanceTest, BackupImageOpens)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 4, db, FastOptions()));
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot("scConfigRoot", std::string("config")); });
    db->Backup(m_dir / "SCBackupImage");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "SCBackupImage.partial"));
    std::shared_ptr<Database> image;
    ASSERT_HR(S_OK, Database::Open(m_dir / "SCBackupImage", OpenMode::ReadOnly, image, FastOptions()));
    EXPECT_EQ(4, image->SchemaVersion());
    RunTransaction(*image, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { EXPECT_EQ("config", tx.RootText("scConfigRoot")); });
}

// The unsynced image of the backup tool's work folder is the same database, with the source's mode, and a
// closed database is refused as by Backup.
TEST_F(MaintenanceTest, AnUnsyncedBackupImageOpensWithTheData)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 3, db, FastOptions(), 0600));
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot("content", std::string("work copy")); });
    BackupWithoutSync(*db, m_dir / "copy.db");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "copy.db.partial"));
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat((m_dir / "copy.db").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::shared_ptr<Database> copy;
    ASSERT_HR(S_OK, Database::Open(m_dir / "copy.db", OpenMode::ReadOnly, copy, FastOptions()));
    EXPECT_EQ(3, copy->SchemaVersion());
    RunTransaction(*copy, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { EXPECT_EQ("work copy", tx.RootText("content")); });
    db->Close();
    EXPECT_THROW(BackupWithoutSync(*db, m_dir / "again.db"), DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "again.db"));
}

// A backup image is written in rollback-journal mode; opened for update (a restored database) it is in
// WAL mode again, so that a reader never blocks the writer.
TEST_F(MaintenanceTest, OpenForUpdateTurnsWalBackOn)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot("scConfigRoot", std::string("config")); });
    db->Backup(m_dir / "restored.db");
    auto journalMode = [](Database& on)
    {
        std::string mode;
        RunTransaction(on, ZP_TX_LABEL("pragma"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       {
                           auto st = tx.session().connection().Prepare("PRAGMA journal_mode");
                           if (st.Step())
                               mode = st.ColumnText(0);
                       });
        return mode;
    };
    std::shared_ptr<Database> restored;
    ASSERT_HR(S_OK, Database::Open(m_dir / "restored.db", OpenMode::Update, restored, FastOptions()));
    EXPECT_EQ("wal", journalMode(*restored));
    RunTransaction(*restored, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { EXPECT_EQ("config", tx.RootText("scConfigRoot")); });
}

// Open checks a file once (an object database; for update in WAL mode, with the list's value index) and not
// again while the same file stays at the path; a file put in its place, under its own name or under a folder
// link that now leads elsewhere, is checked afresh.
TEST_F(MaintenanceTest, AFileReplacedAtTheSamePathIsCheckedAgain)
{
    const auto sql = [](const std::filesystem::path& file, const std::string& statement)
    {
        sqlite3* raw = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &raw));
        std::string answer;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(
                                 raw, statement.c_str(),
                                 [](void* out, int, char** values, char**)
                                 {
                                     *static_cast<std::string*>(out) = values[0] ? values[0] : "";
                                     return 0;
                                 },
                                 &answer, nullptr))
            << statement;
        sqlite3_close(raw);
        return answer;
    };
    const auto objectDatabase = [&](const std::filesystem::path& file, const std::string& content)
    {
        std::shared_ptr<Database> made;
        ASSERT_HR(S_OK, Database::Create(file, 1, made, FastOptions()));
        RunTransaction(*made, ZP_TX_LABEL("fill"), TransactionKind::Update,
                       [&](Transaction& tx) { tx.SetRoot("content", content); });
    };
    struct Row
    {
        const char* what;
        std::function<void(const std::filesystem::path&)> make; // the file that takes the checked one's place
        HRESULT update; // S_OK: it opens, then in WAL mode and with the list's value index
    };
    // A whole file, closed, as another process or a restore leaves it: an image of an object database.
    const auto image = [&](const std::filesystem::path& f)
    {
        const auto source = f.parent_path() / "source.db";
        objectDatabase(source, "replacement");
        std::shared_ptr<Database> opened;
        ASSERT_HR(S_OK, Database::Open(source, OpenMode::ReadOnly, opened, FastOptions()));
        opened->Backup(f);
    };
    const std::vector<Row> rows{
        {"text", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(200, 'x'); }, E_FAIL},
        {"another program's database", [&](const std::filesystem::path& f) { sql(f, "CREATE TABLE t (a)"); },
         E_FAIL},
        {"a backup image (rollback journal)", image, S_OK},
        {"a database made before the list's value index",
         [&](const std::filesystem::path& f)
         {
             image(f);
             sql(f, "DROP INDEX zp_list_entry_value");
         },
         S_OK},
    };
    for (const bool viaLink : {false, true})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.what) + (viaLink ? ", through a folder link" : ""));
            zp::testing::ScratchDir dir;
            std::filesystem::create_directories(dir / "a");
            std::filesystem::create_directories(dir / "b");
            objectDatabase(dir / "a" / "db", "checked");
            std::filesystem::create_directory_symlink(dir / "a", dir / "link");
            const auto opened = (viaLink ? dir / "link" : dir / "a") / "db";
            std::shared_ptr<Database> db;
            for (const OpenMode mode : {OpenMode::Update, OpenMode::ReadOnly, OpenMode::Update})
                ASSERT_HR(S_OK, Database::Open(opened, mode, db, FastOptions()));
            db.reset();
            if (viaLink)
            {
                // The link now leads to another folder, whose file has the same name.
                row.make(dir / "b" / "db");
                std::filesystem::create_directory_symlink(dir / "b", dir / "link.new");
                std::filesystem::rename(dir / "link.new", dir / "link");
            }
            else
            {
                // Put in place as a restore does: the old file's journals go first (they would be replayed
                // into it).
                row.make(dir / "a" / "db.new");
                for (const char* journal : {"-wal", "-shm"})
                    std::filesystem::remove(dir / "a" / (std::string("db") + journal));
                std::filesystem::rename(dir / "a" / "db.new", dir / "a" / "db");
            }
            const auto placed = (viaLink ? dir / "b" : dir / "a") / "db";
            std::string error;
            EXPECT_HR(row.update, Database::Open(opened, OpenMode::Update, db, FastOptions(), &error))
                << error;
            if (FAILED(row.update))
            {
                EXPECT_NE(std::string::npos, error.find("db")) << error;
                EXPECT_HR(E_FAIL, Database::Open(opened, OpenMode::ReadOnly, db, FastOptions()));
                continue;
            }
            RunTransaction(*db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                           [&](Transaction& tx) { EXPECT_EQ("replacement", tx.RootText("content")); });
            EXPECT_EQ("wal", sql(placed, "PRAGMA journal_mode"));
            EXPECT_EQ("1", sql(placed, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                       "name = 'zp_list_entry_value'"));
        }
}

// A database created private stays private whatever the umask: its write-ahead log, its shared-memory file
// and its backup images take its mode; a database of the default mode gives backups of that mode.
TEST_F(MaintenanceTest, JournalFilesAndBackupsTakeTheDatabaseMode)
{
    auto modeOf = [](const std::filesystem::path& p)
    {
        struct stat st
        {
        };
        return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 01000u;
    };
    const mode_t old = ::umask(0);
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions(), 0600));
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [](Transaction& tx) { tx.CreateRoot("r"); });
    db->Backup(m_dir / "private.bak");
    std::shared_ptr<Database> open;
    ASSERT_HR(S_OK, Database::Create(m_dir / "open.db", 1, open, FastOptions()));
    open->Backup(m_dir / "open.bak");
    ::umask(old);
    EXPECT_EQ(0600u, modeOf(Path()));
    EXPECT_EQ(0600u, modeOf(Path().string() + "-wal"));
    EXPECT_EQ(0600u, modeOf(Path().string() + "-shm"));
    EXPECT_EQ(0600u, modeOf(m_dir / "private.bak"));
    EXPECT_EQ(0664u, modeOf(m_dir / "open.bak"));
}

// Maintenance inside a transaction on the same database is refused instead of deadlocking.
TEST_F(MaintenanceTest, MaintenanceInsideATransactionIsRefused)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    RunTransaction(*db, ZP_TX_LABEL("tx"), TransactionKind::Update,
                   [&](Transaction&)
                   {
                       EXPECT_THROW(db->Compact(), DatabaseError);
                       std::shared_ptr<Database> again;
                       EXPECT_HR(E_ACCESSDENIED, Database::Create(Path(), 1, again));
                   });
}
} // namespace
} // namespace zp::objectstore::testing

namespace zp::objectstore::testing
{
namespace
{
// The event log's size rule inside one transaction: delete the oldest until the reusable space reaches the
// target; the transaction's own view of the size follows its deletes.
TEST_F(MaintenanceTest, SizeInsideATransactionFollowsItsDeletes)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db, FastOptions()));
    Ref<List<Ref<CCounter>>> log;
    RunTransaction(*db, ZP_TX_LABEL("fill"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* l = tx.New<List<Ref<CCounter>>>();
                       log = l;
                       for (int i = 0; i < 1000; ++i)
                       {
                           auto* c = tx.New<CCounter>();
                           c->m_text = std::string(400, 'e');
                           l->InsertLast(c);
                       }
                   });
    std::int64_t removed = 0;
    RunTransaction(*db, ZP_TX_LABEL("txPurgeEventsBySize"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* l = tx.Get(log);
                       const std::int64_t target = tx.Size().m_totalBytes / 10;
                       EXPECT_EQ(0, tx.Size().m_freeBytes);
                       while (tx.Size().m_freeBytes < target)
                       {
                           auto oldest = l->RemoveFirst();
                           if (!oldest)
                               break;
                           tx.Delete(*oldest);
                           ++removed;
                       }
                       // Measured from outside, the committed database has not changed yet.
                       EXPECT_EQ(0, db->Size().m_freeBytes);
                   });
    EXPECT_GT(removed, 0);
    EXPECT_LT(removed, 1000);
    EXPECT_GT(db->Size().m_freeBytes, 0);
}

// Handles on one file with different settings each get their own: a pooled connection is set up again.
TEST_F(MaintenanceTest, PooledConnectionsTakeEachHandlesSettings)
{
    std::shared_ptr<Database> fast, durable;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, fast, FastOptions()));
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, durable));
    auto synchronous = [](Database& db)
    {
        std::int64_t value = -1;
        RunTransaction(db, ZP_TX_LABEL("pragma"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       {
                           auto st = tx.session().connection().Prepare("PRAGMA synchronous");
                           if (st.Step())
                               value = st.ColumnInteger(0);
                       });
        return value;
    };
    EXPECT_EQ(1, synchronous(*fast));    // NORMAL
    EXPECT_EQ(2, synchronous(*durable)); // FULL
    EXPECT_EQ(1, synchronous(*fast));
}
} // namespace
} // namespace zp::objectstore::testing
