// Connection pool per database file.
#include "ObjectStore/DatabaseFile.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zp::objectstore
{
namespace
{
// Idle connections kept per file and mode; more than this are closed on release.
constexpr std::size_t kMaxIdle = 8;

// Counts forks into child processes, so that checking "are these connections ours?" costs no system call.
std::atomic<unsigned> g_forks{0};
// Registers the handler during static initialisation; the flag itself is never read.
[[maybe_unused]] const bool g_forkHandler = []
{
    // Only the child handler is set: the count rises in a forked child and stays as it was in the
    // parent.
    pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); });
    return true;
}();

std::mutex g_filesMutex;
std::map<std::string, std::shared_ptr<DatabaseFile>>& Files()
{
    // Allocated once and never destroyed, so code running during static destruction can still look
    // up a path.
    static auto* files = new std::map<std::string, std::shared_ptr<DatabaseFile>>();
    return *files;
}
} // namespace

// The map keeps its own reference, so a pool outlives the handles on it. Keys are compared as
// plain text: two spellings of one path would get two pools.
std::shared_ptr<DatabaseFile> DatabaseFile::ForPath(const std::string& canonicalPath)
{
    std::lock_guard lock(g_filesMutex);
    auto& slot = Files()[canonicalPath];
    if (!slot)
        slot = std::make_shared<DatabaseFile>(canonicalPath);
    return slot;
}

DatabaseFile::DatabaseFile(std::string path) : m_path(std::move(path)), m_pid(g_forks.load()) {}

DatabaseFile::~DatabaseFile() = default;

// A match with the recorded identity costs no further system call. On a mismatch
// CheckIdentityLocked stats the path again under the lock, so a stale `now` alone drops nothing.
void DatabaseFile::Revalidate(const struct stat* now)
{
    std::lock_guard lock(m_mutex);
    CheckProcessLocked();
    if (!now || now->st_dev != m_device || now->st_ino != m_inode)
        CheckIdentityLocked();
}

bool DatabaseFile::Checked(bool forUpdate) const
{
    std::lock_guard lock(m_mutex);
    return (forUpdate ? m_checkedUpdate : m_checkedRead) == m_generation;
}

void DatabaseFile::NoteChecked(bool forUpdate, std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    // A result from an older file is discarded: checks made at generation 1 don't count once
    // DropIdle has moved on to 2.
    if (generation != m_generation)
        return;
    m_checkedRead = generation;
    if (forUpdate)
        m_checkedUpdate = generation;
}

void DatabaseFile::CheckProcessLocked()
{
    if (m_pid != g_forks.load())
    {
        // A forked child must not use (or close) the parent's SQLite connections: leave them be.
        for (auto& c : m_idleUpdate)
            (void)c.release(); // leaked on purpose: the parent's to close
        for (auto& c : m_idleReadOnly)
            (void)c.release(); // as above
        m_idleUpdate.clear();
        m_idleReadOnly.clear();
        m_tables.clear();
        m_borrowed = 0;
        m_pid = g_forks.load();
    }
}

void DatabaseFile::CheckIdentityLocked()
{
    struct stat st
    {
    };
    const bool exists = ::stat(m_path.c_str(), &st) == 0;
    // Raising the generation also invalidates what the clears can't reach: connections still
    // borrowed and the checks noted so far.
    if (!exists || st.st_dev != m_device || st.st_ino != m_inode)
    {
        m_idleUpdate.clear();
        m_idleReadOnly.clear();
        m_tables.clear();
        m_device = exists ? st.st_dev : 0;
        m_inode = exists ? st.st_ino : 0;
        ++m_generation;
    }
}

std::unique_ptr<Connection> DatabaseFile::Acquire(bool readOnly, const DatabaseOptions& options)
{
    std::unique_ptr<Connection> pooled;
    {
        std::lock_guard lock(m_mutex);
        CheckProcessLocked();
        // Zero means no identity is recorded yet, as on first use or after DropIdle; a later
        // replacement of the file is noticed through Revalidate.
        if (m_device == 0)
            CheckIdentityLocked();
        auto& idle = readOnly ? m_idleReadOnly : m_idleUpdate;
        if (!idle.empty())
        {
            pooled = std::move(idle.back());
            idle.pop_back();
            ++m_borrowed;
        }
    }
    if (pooled)
    {
        try
        {
            pooled->Configure(options);
        }
        catch (...)
        {
            // Gives back the borrow counted above, so a failed Configure leaves m_borrowed
            // balanced.
            Release(std::move(pooled));
            throw;
        }
        return pooled;
    }
    if (::access(m_path.c_str(), F_OK) != 0)
        throw DatabaseError(DatabaseErrorKind::Open, 0, m_path, "", "no such database file");
    std::string error;
    int code = 0;
    auto c = Connection::Open(m_path, readOnly, options, error, code);
    // Any failure but corruption is reported as Open, even a busy one; the SQLite code passed
    // along keeps the detail.
    if (!c)
        throw DatabaseError(KindOfSqliteCode(code) == DatabaseErrorKind::Corrupt ? DatabaseErrorKind::Corrupt
                                                                                 : DatabaseErrorKind::Open,
                            code, m_path, "", "cannot open: " + error);
    // Counted only after the open succeeded, so the throws above leave m_borrowed alone. The
    // generation stamp is what Release compares later.
    std::lock_guard lock(m_mutex);
    ++m_borrowed;
    c->set_generation(m_generation);
    return c;
}

void DatabaseFile::Release(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(m_mutex);
    if (m_pid != g_forks.load())
    {
        (void)connection.release(); // the parent's connection: leaked on purpose, as above
        return;
    }
    --m_borrowed;
    // A connection stamped 3 that returns at generation 4 belongs to a dropped pool: it is
    // destroyed with the parameter instead of being pooled.
    if (connection->generation() != m_generation)
        return;
    auto& idle = connection->read_only() ? m_idleReadOnly : m_idleUpdate;
    if (idle.size() < kMaxIdle)
        idle.push_back(std::move(connection));
}

// Borrowed connections can't be closed here; the new generation keeps them out of the pool when
// they return, and the count tells the caller how many remain. Clearing the identity makes the
// next Acquire stat the file.
int DatabaseFile::DropIdle()
{
    std::lock_guard lock(m_mutex);
    CheckProcessLocked();
    m_idleUpdate.clear();
    m_idleReadOnly.clear();
    m_tables.clear();
    m_device = 0;
    m_inode = 0;
    ++m_generation;
    return m_borrowed;
}

int DatabaseFile::borrowed() const
{
    std::lock_guard lock(m_mutex);
    return m_borrowed;
}

bool DatabaseFile::KnowsTable(const std::string& table) const
{
    std::lock_guard lock(m_mutex);
    // False means only that the table hasn't been recorded since the set was last cleared, not
    // that the database lacks it.
    return m_tables.count(table) != 0;
}

void DatabaseFile::AddTables(const std::set<std::string>& tables)
{
    std::lock_guard lock(m_mutex);
    m_tables.insert(tables.begin(), tables.end());
}

void DatabaseFile::ForgetTables()
{
    std::lock_guard lock(m_mutex);
    m_tables.clear();
}
} // namespace zp::objectstore
