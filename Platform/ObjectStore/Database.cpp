// Creating and opening databases, and their maintenance.
#include "ObjectStore/Database.h"
#include "ObjectStore/BackupWithoutSync.h"

#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/DatabaseFile.h"
#include "ObjectStore/Session.h"
#include "ObjectStore/Transaction.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace zp::objectstore
{
namespace
{
// The layer's own tables. A dictionary entry keeps the class of the object it names, so that a lookup by
// key finds the object's table in the same step; the table is ordered by (dict, key, seq) itself. Object ids
// come from AUTOINCREMENT so that an id is never handed out twice in a database: a reference to a deleted
// object stays dangling instead of finding a newer one.
const char* const kSchema = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE zp_object (oid INTEGER PRIMARY KEY AUTOINCREMENT, class TEXT NOT NULL);
CREATE TABLE zp_root (name TEXT PRIMARY KEY, kind TEXT NOT NULL, value);
CREATE TABLE zp_dictionary_entry (dict INTEGER NOT NULL, key INTEGER NOT NULL, seq INTEGER NOT NULL, value, class TEXT,
                                  PRIMARY KEY (dict, key, seq)) WITHOUT ROWID;
CREATE TABLE zp_list_entry (list INTEGER NOT NULL, pos INTEGER NOT NULL, value, PRIMARY KEY (list, pos)) WITHOUT ROWID;
CREATE INDEX zp_list_entry_value ON zp_list_entry (list, value);
)sql";

// A list's entries by value (removal and lookup of a value, queries joined through a list); files made
// before it get it when first opened for update.
const char* const kListValueIndex = "zp_list_entry_value";
const char* const kCreateListValueIndex =
    "CREATE INDEX IF NOT EXISTS zp_list_entry_value ON zp_list_entry (list, value)";

constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(2);

std::string Canonical(const std::filesystem::path& path)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return path.string();
    auto canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.string() : canonical.string();
}

// Making a path canonical reads every component's link: code that opens per call would pay it at every
// open. The canonical form of each absolute spelling that Open has resolved is kept with the file it named
// then, and used again only while the spelling and the canonical path both still name that file (the stat
// that Open makes anyway, and one more when the spelling is not canonical itself).
struct CanonicalPath
{
    std::string m_canonical;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
std::mutex g_canonicalMutex;
std::unordered_map<std::string, CanonicalPath>& CanonicalPaths()
{
    static auto* paths = new std::unordered_map<std::string, CanonicalPath>();
    return *paths;
}
// Bounds the map for a process that opens ever new paths; it is only a shortcut.
constexpr std::size_t kMaxCanonicalPaths = 256;

bool SameIdentity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The canonical form of `path` and the stat of that canonical path; errno is kept for a failed stat.
bool ResolveForOpen(const std::filesystem::path& path, std::string& canonical, struct stat& st)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    const std::string spelled = ec ? std::string() : absolute.string();
    if (!spelled.empty())
    {
        CanonicalPath known;
        bool found = false;
        {
            std::lock_guard lock(g_canonicalMutex);
            if (auto it = CanonicalPaths().find(spelled); it != CanonicalPaths().end())
            {
                known = it->second;
                found = true;
            }
        }
        if (found && ::stat(known.m_canonical.c_str(), &st) == 0 && st.st_dev == known.m_device &&
            st.st_ino == known.m_inode)
        {
            struct stat viaSpelling
            {
            };
            if (known.m_canonical == spelled ||
                (::stat(spelled.c_str(), &viaSpelling) == 0 && SameIdentity(viaSpelling, st)))
            {
                canonical = std::move(known.m_canonical);
                return true;
            }
        }
    }
    canonical = Canonical(path);
    if (::stat(canonical.c_str(), &st) != 0)
        return false;
    if (!spelled.empty())
    {
        std::lock_guard lock(g_canonicalMutex);
        auto& paths = CanonicalPaths();
        if (paths.size() >= kMaxCanonicalPaths && paths.find(spelled) == paths.end())
            paths.clear();
        paths[spelled] = CanonicalPath{canonical, st.st_dev, st.st_ino};
    }
    return true;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

HRESULT HResultOfErrno(int err)
{
    switch (err)
    {
    case ENOENT:
    case ENOTDIR:
        return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOSPC:
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

// Fails when the calling thread has a transaction open on the file: maintenance cannot run inside one.
void RequireNoSession(const Database& db, const char* what)
{
    if (Session::Current(&db.file()))
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, db.path(), "",
                            std::string(what) + " inside a transaction");
}

// A connection of its own for maintenance, outside the pool, removed again by its destructor.
struct MaintenanceConnection
{
    std::unique_ptr<Connection> m_c;
    MaintenanceConnection(const Database& db, bool readOnly)
    {
        std::string error;
        int code = 0;
        m_c = Connection::Open(db.path(), readOnly, db.options(), error, code);
        if (!m_c)
            throw DatabaseError(DatabaseErrorKind::Open, code, db.path(), "", "cannot open: " + error);
    }
};
} // namespace

Database::Database(std::shared_ptr<DatabaseFile> file, OpenMode mode, const DatabaseOptions& options,
                   dev_t device, ino_t inode)
    : m_file(std::move(file)), m_mode(mode), m_options(options), m_device(device), m_inode(inode)
{
}

Database::Database(std::shared_ptr<DatabaseFile> file, OpenMode mode, const DatabaseOptions& options)
    : m_file(std::move(file)), m_mode(mode), m_options(options)
{
    // The file as it is now: Create and Open make the handle right after making or checking it.
    struct stat st
    {
    };
    if (::stat(m_file->path().c_str(), &st) == 0)
    {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

Database::~Database() = default;

void Database::Close()
{
    m_open = false;
}

const std::string& Database::path() const
{
    return m_file->path();
}

HRESULT Database::Create(const std::filesystem::path& path, int schemaVersion, std::shared_ptr<Database>& out,
                         const DatabaseOptions& options, unsigned fileMode, std::string* error)
{
    out.reset();
    const std::string canonical = Canonical(path);
    auto file = DatabaseFile::ForPath(canonical);
    if (file->DropIdle() > 0 || Session::Current(file.get()))
    {
        SetError(error, canonical + ": the database is in use by a transaction of this process");
        return E_ACCESSDENIED;
    }
    // The new database is made complete beside the old one and then renamed over it, so that a process
    // ending at any moment leaves either the old file or a whole new one, never a file without its schema.
    const std::string fresh = canonical + ".creating";
    const auto removeFiles = [](const std::string& base, std::string* pError) -> HRESULT
    {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        {
            const std::string victim = base + suffix;
            if (::unlink(victim.c_str()) != 0 && errno != ENOENT)
            {
                const int err = errno;
                SetError(pError, victim + ": cannot remove: " + std::strerror(err));
                return HResultOfErrno(err);
            }
        }
        return S_OK;
    };
    if (const HRESULT hr = removeFiles(fresh, error); FAILED(hr))
        return hr;
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd < 0)
    {
        const int err = errno;
        SetError(error, canonical + ": cannot create: " + std::strerror(err));
        return HResultOfErrno(err);
    }
    // The mode is the database's, whatever the process's umask says.
    const bool modeSet = ::fchmod(fd, fileMode) == 0;
    const int modeErr = errno;
    ::close(fd);
    if (!modeSet)
    {
        SetError(error, canonical + ": cannot set the file mode: " + std::strerror(modeErr));
        (void)removeFiles(fresh, nullptr);
        return HResultOfErrno(modeErr);
    }
    {
        std::string openError;
        int code = 0;
        auto c = Connection::Open(fresh, false, options, openError, code);
        if (!c)
        {
            SetError(error, canonical + ": " + openError);
            (void)removeFiles(fresh, nullptr);
            return E_FAIL;
        }
        const std::string schema =
            std::string(kSchema) + "PRAGMA user_version=" + std::to_string(schemaVersion) + ";";
        char* message = nullptr;
        if (sqlite3_exec(c->handle(), schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        {
            SetError(error, canonical + ": cannot create the schema: " + (message ? message : "?"));
            sqlite3_free(message);
            c.reset();
            (void)removeFiles(fresh, nullptr);
            return E_FAIL;
        }
        // Closing the only connection writes the journal back into the file and removes it.
    }
    // The old file's journals go first: left beside the new file they would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
    {
        const std::string victim = canonical + suffix;
        if (::unlink(victim.c_str()) != 0 && errno != ENOENT)
        {
            const int err = errno;
            SetError(error, victim + ": cannot remove: " + std::strerror(err));
            (void)removeFiles(fresh, nullptr);
            return HResultOfErrno(err);
        }
    }
    if (::rename(fresh.c_str(), canonical.c_str()) != 0)
    {
        const int err = errno;
        SetError(error, canonical + ": cannot replace: " + std::strerror(err));
        (void)removeFiles(fresh, nullptr);
        return HResultOfErrno(err);
    }
    out = std::make_shared<Database>(file, OpenMode::Update, options);
    return S_OK;
}

HRESULT Database::Open(const std::filesystem::path& path, OpenMode mode, std::shared_ptr<Database>& out,
                       const DatabaseOptions& options, std::string* error)
{
    out.reset();
    std::string canonical;
    struct stat st
    {
    };
    if (!ResolveForOpen(path, canonical, st))
    {
        const int err = errno;
        SetError(error, canonical + ": " + std::strerror(err));
        return HResultOfErrno(err);
    }
    auto file = DatabaseFile::ForPath(canonical);
    file->Revalidate(&st);
    auto db = std::make_shared<Database>(file, mode, options, st.st_dev, st.st_ino);
    const bool forUpdate = mode == OpenMode::Update;
    // The checks below hold for the file until another file takes its place (Revalidate notices that), and
    // the process's own rewrites forget them: they run once per file.
    if (file->Checked(forUpdate))
    {
        out = std::move(db);
        return S_OK;
    }
    // One read proves that the file is a database of this layer (and warms the pool).
    try
    {
        struct Borrowed
        {
            DatabaseFile& m_file;
            std::unique_ptr<Connection> m_c;
            ~Borrowed()
            {
                if (m_c)
                    m_file.Release(std::move(m_c));
            }
        } borrowed{*file, file->Acquire(mode == OpenMode::ReadOnly, options)};
        Connection* c = borrowed.m_c.get();
        bool ours = false;
        {
            auto q = c->Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'zp_object'");
            ours = q.Step();
        }
        if (!ours)
        {
            SetError(error, canonical + ": not an object database");
            return E_FAIL;
        }
        // A file written in another journal mode (a backup image put in place) is a database in WAL mode
        // again, so that readers never block the writer.
        std::string journal;
        if (mode == OpenMode::Update)
        {
            {
                auto q = c->Prepare("PRAGMA journal_mode");
                if (q.Step())
                    journal = q.ColumnText(0);
            }
            if (journal != "wal")
            {
                auto q = c->Prepare("PRAGMA journal_mode=WAL");
                journal = q.Step() ? q.ColumnText(0) : std::string();
            }
        }
        if (mode == OpenMode::Update && journal != "wal")
        {
            SetError(error, canonical + ": cannot switch the database to write-ahead logging (journal mode " +
                                journal + ")");
            return E_FAIL;
        }
        if (mode == OpenMode::Update)
        {
            bool indexed = false;
            {
                auto q = c->Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
                q.Bind(1, std::string(kListValueIndex));
                indexed = q.Step();
            }
            if (!indexed)
                c->Execute(kCreateListValueIndex);
        }
        file->NoteChecked(forUpdate, c->generation());
    }
    catch (const DatabaseError& e)
    {
        SetError(error, e.what());
        if (e.kind() == DatabaseErrorKind::Corrupt)
            return E_FAIL;
        return ::access(canonical.c_str(), mode == OpenMode::ReadOnly ? R_OK : R_OK | W_OK) != 0
                   ? E_ACCESSDENIED
                   : E_FAIL;
    }
    out = std::move(db);
    return S_OK;
}

void Database::CheckOpen(const char* what) const
{
    if (!m_open)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), "",
                            std::string(what) + " on a closed database");
}

void Database::CheckUsable(const char* what) const
{
    CheckOpen(what);
    RequireNoSession(*this, what);
}

DatabaseSize Database::Size() const
{
    CheckOpen("size");
    auto c = m_file->Acquire(m_mode == OpenMode::ReadOnly, m_options);
    DatabaseSize size;
    std::int64_t pageSize = 0, pages = 0, freePages = 0;
    {
        auto st = c->Prepare("SELECT page_size, page_count, freelist_count FROM pragma_page_size, "
                             "pragma_page_count, pragma_freelist_count");
        if (st.Step())
        {
            pageSize = st.ColumnInteger(0);
            pages = st.ColumnInteger(1);
            freePages = st.ColumnInteger(2);
        }
    }
    m_file->Release(std::move(c));
    size.m_totalBytes = pageSize * pages;
    size.m_freeBytes = pageSize * freePages;
    return size;
}

int Database::SchemaVersion() const
{
    CheckOpen("schema version");
    auto c = m_file->Acquire(m_mode == OpenMode::ReadOnly, m_options);
    int version = 0;
    {
        auto st = c->Prepare("PRAGMA user_version");
        if (st.Step())
            version = static_cast<int>(st.ColumnInteger(0));
    }
    m_file->Release(std::move(c));
    return version;
}

void Database::Compact()
{
    CheckUsable("compaction");
    if (m_mode == OpenMode::ReadOnly)
        throw DatabaseError(DatabaseErrorKind::ReadOnly, 0, path(), "",
                            "compaction of a database opened read-only");
    // Pooled connections keep nothing that VACUUM invalidates, but a fresh one avoids their cached
    // statements.
    MaintenanceConnection m(*this, false);
    m.m_c->SetLabel(TransactionLabel{__FILE__, __LINE__, "compact"});
    m.m_c->Execute("VACUUM");
    // Give the pages back to the file system: without a checkpoint the old size stays until the next one.
    m.m_c->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

namespace
{
// The online backup of Backup and BackupWithoutSync.
void BackupImage(const Database& db, const std::filesystem::path& image, bool durable)
{
    if (!db.is_open())
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, db.path(), "", "backup on a closed database");
    MaintenanceConnection source(db, true);
    const std::string target = Canonical(image);
    const std::string temporary = target + ".partial";
    ::unlink(temporary.c_str());
    // The image carries the database's own mode (a private database gives private backups), set before the
    // first byte is copied so that no moment exists when others could read it.
    struct stat st
    {
    };
    const mode_t imageMode = ::stat(db.path().c_str(), &st) == 0 ? (st.st_mode & 0777) : 0664;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, imageMode);
    if (fd < 0 || ::fchmod(fd, imageMode) != 0)
    {
        const int err = errno;
        if (fd >= 0)
        {
            ::close(fd);
            ::unlink(temporary.c_str());
        }
        throw DatabaseError(DatabaseErrorKind::Other, 0, db.path(), "backup",
                            "cannot create " + temporary + ": " + std::strerror(err));
    }
    ::close(fd);
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(temporary.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](const std::string& what, int code)
    {
        const std::string text = what + ": " + (dest ? sqlite3_errmsg(dest) : sqlite3_errstr(code));
        sqlite3_close_v2(dest);
        ::unlink(temporary.c_str());
        throw DatabaseError(KindOfSqliteCode(code), code, db.path(), "backup", text);
    };
    if (rc != SQLITE_OK)
        fail("cannot create " + temporary, rc);
    if (!durable &&
        (rc = sqlite3_exec(dest, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr)) != SQLITE_OK)
        fail("cannot set up " + temporary, rc);
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.m_c->handle(), "main");
    if (!backup)
        fail("cannot start the backup to " + temporary, sqlite3_errcode(dest));
    // One step copies a consistent snapshot; in WAL mode writers carry on meanwhile.
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        fail("backup to " + temporary, rc);
    rc = sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(dest);
    dest = nullptr;
    if (rc != SQLITE_OK)
        fail("finishing " + temporary, rc);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        const int err = errno;
        ::unlink(temporary.c_str());
        throw DatabaseError(DatabaseErrorKind::Other, 0, db.path(), "backup",
                            "cannot rename " + temporary + " to " + target + ": " + std::strerror(err));
    }
}

} // namespace

void Database::Backup(const std::filesystem::path& image) const
{
    BackupImage(*this, image, true);
}

void BackupWithoutSync(const Database& db, const std::filesystem::path& image)
{
    BackupImage(db, image, false);
}

EvolveResult Database::Evolve(std::span<const Migration> migrations)
{
    CheckUsable("schema evolution");
    EvolveResult result;
    result.m_fromVersion = SchemaVersion();
    result.m_toVersion = result.m_fromVersion;
    int previous = 0;
    for (const Migration& m : migrations)
    {
        if (m.m_toVersion <= previous)
            throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m.m_name, "migrations out of order");
        previous = m.m_toVersion;
        if (m.m_toVersion <= result.m_toVersion)
            continue;
        const TransactionLabel label{__FILE__, __LINE__, m.m_name};
        RunTransaction(*this, label, TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           m.m_apply(tx);
                           tx.session().connection().Execute("PRAGMA user_version=" +
                                                             std::to_string(m.m_toVersion));
                       });
        result.m_toVersion = m.m_toVersion;
    }
    // Statements prepared before the evolution may name old columns.
    m_file->DropIdle();
    return result;
}
} // namespace zp::objectstore
