// A database by path: create (a fresh file, replacing an existing one), open for update or read-only, close,
// and the maintenance work on it (size, compaction, backup image, schema versions). Handles are cheap: the
// connections behind them are pooled per file, so code that opens and closes per call pays little.
#pragma once

#include "Com/HResult.h"
#include "ObjectStore/DatabaseOptions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace zp::objectstore
{
class DatabaseFile;
class Transaction;

enum class OpenMode
{
    Update,
    // For another server's database while that server writes it: each read transaction sees the data
    // committed when it began and never blocks the writer.
    ReadOnly
};

struct DatabaseSize
{
    std::int64_t m_totalBytes = 0; // pages in use and free
    std::int64_t m_freeBytes = 0;  // pages the database can reuse without growing
};

// One step of schema evolution: brings a database from version m_toVersion - 1 to m_toVersion. Runs in its
// own update transaction, which also stores the new version; a failure leaves the database at the old one.
struct Migration
{
    int m_toVersion = 0;
    const char* m_name = "";
    std::function<void(Transaction&)> m_apply;
};

struct EvolveResult
{
    int m_fromVersion = 0;
    int m_toVersion = 0;
    bool evolved() const { return m_toVersion != m_fromVersion; }
};

class Database
{
public:
    // DBINIT: creates a new empty database with exactly `fileMode` (umask not applied) at `schemaVersion` as
    // `path`.creating, renames it over an existing file at `path` (whose journal files are removed first) and
    // opens it for update, so that a process ended meanwhile leaves the old file or a whole new one. Fails
    // with E_ACCESSDENIED when this process still has a transaction open on the old file.
    [[nodiscard]] static HRESULT Create(const std::filesystem::path& path, int schemaVersion,
                                        std::shared_ptr<Database>& out, const DatabaseOptions& options = {},
                                        unsigned fileMode = 0664, std::string* error = nullptr);
    // Opens an existing database; never creates one. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is
    // no file, E_ACCESSDENIED when it cannot be opened, E_FAIL when it is not an object database.
    [[nodiscard]] static HRESULT Open(const std::filesystem::path& path, OpenMode mode,
                                      std::shared_ptr<Database>& out, const DatabaseOptions& options = {},
                                      std::string* error = nullptr);

    // A handle on the file as it is now (Create makes it right after making the file) or, with device and
    // inode, as Open found it.
    Database(std::shared_ptr<DatabaseFile> file, OpenMode mode, const DatabaseOptions& options);
    Database(std::shared_ptr<DatabaseFile> file, OpenMode mode, const DatabaseOptions& options, dev_t device,
             ino_t inode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // After Close the handle refuses transactions (DatabaseError, Misuse). The pooled connections stay for
    // the next Open of the same file.
    void Close();
    bool is_open() const { return m_open; }

    const std::string& path() const;
    OpenMode mode() const { return m_mode; }
    const DatabaseOptions& options() const { return m_options; }
    DatabaseFile& file() const { return *m_file; }
    const std::shared_ptr<DatabaseFile>& shared_file() const { return m_file; }
    // True when device and inode are those of the file this handle was opened on. An update transaction
    // fails (DatabaseError, Open) on a file replaced or removed since: reopen the database to use the new
    // one.
    bool SameFile(dev_t device, ino_t inode) const { return device == m_device && inode == m_inode; }

    // Maintenance. Each throws DatabaseError on failure. Size, SchemaVersion and Backup see the committed
    // state and may be called anywhere (Transaction::Size sees the open transaction's own state); Compact and
    // Evolve must not be called inside a transaction on this database on the calling thread (Misuse).
    DatabaseSize Size() const;
    int SchemaVersion() const;
    // VACUUM (CompactDB): rewrites the file without its free pages; waits for other writers like a
    // transaction.
    void Compact();
    // An online backup image of the committed state, written to a temporary file beside `image` and renamed
    // over it when complete, so a failed backup never leaves a half image under the name.
    void Backup(const std::filesystem::path& image) const;
    // EvolveDB: applies, in order, every migration above the stored version.
    EvolveResult Evolve(std::span<const Migration> migrations);

private:
    void CheckOpen(const char* what) const;
    void CheckUsable(const char* what) const;

    std::shared_ptr<DatabaseFile> m_file;
    OpenMode m_mode;
    DatabaseOptions m_options;
    bool m_open = true;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
} // namespace zp::objectstore
