// The process-wide state of one database file: its pool of idle connections, the tables known to exist and
// whether Database::Open has checked the file. One per canonical path, shared by every Database handle on it.
// Internal to the layer.
//
// Locking: m_mutex guards the pools, the identity fields and m_tables; it is never held while SQLite works.
#pragma once

#include "ObjectStore/Connection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace zp::objectstore
{
class DatabaseFile
{
public:
    // The shared state of `canonicalPath`, made on first use.
    static std::shared_ptr<DatabaseFile> ForPath(const std::string& canonicalPath);

    explicit DatabaseFile(std::string path);
    ~DatabaseFile();

    const std::string& path() const { return m_path; }

    // A connection for one top-level transaction: an idle one when the file on disk is still the one it was
    // opened on, else a new one. Throws DatabaseError (Open or Corrupt) when the file cannot be opened.
    std::unique_ptr<Connection> Acquire(bool readOnly, const DatabaseOptions& options);
    void Release(std::unique_ptr<Connection> connection);
    // Closes every idle connection (before the file is replaced or rewritten). Returns how many connections
    // are still borrowed.
    int DropIdle();
    int borrowed() const;

    bool KnowsTable(const std::string& table) const;
    void AddTables(const std::set<std::string>& tables);
    void ForgetTables();

    // Compares the file on disk with the one the pool was opened on; a replaced or deleted file (DBINIT, a
    // restored backup) drops the idle connections and the checks made on it. Database::Open calls it with
    // the path's stat (null: the path is gone), so code that opens per call never works on a file that was
    // replaced meanwhile.
    void Revalidate(const struct stat* now);

    // Whether Database::Open's checks of the file (an object database; for update also in WAL mode with the
    // layer's indexes) passed on the file as it is now: they run once per file identity. A new identity
    // (another file at the path) and DropIdle (the process's own rewrites: DBINIT, EvolveDB) forget them.
    bool Checked(bool forUpdate) const;
    // The checks passed on a connection of `generation`; forgotten at once when the file changed since.
    void NoteChecked(bool forUpdate, std::uint64_t generation);

private:
    // A forked child must not use the parent's connections. Called with m_mutex held.
    void CheckProcessLocked();
    void CheckIdentityLocked();

    std::string m_path;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idleUpdate;
    std::vector<std::unique_ptr<Connection>> m_idleReadOnly;
    int m_borrowed = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    unsigned m_pid = 0; // the fork count when the pool was filled
    std::uint64_t m_generation = 1;
    std::uint64_t m_checkedRead = 0;   // the generation whose file passed the read checks (0: none)
    std::uint64_t m_checkedUpdate = 0; // the same for the update checks, which include the read ones
    std::set<std::string> m_tables;
};
} // namespace zp::objectstore
