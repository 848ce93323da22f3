// One SQLite connection with its cache of prepared statements. Used by one thread at a time: a session takes
// it from the database's pool for one top-level transaction and gives it back. Internal to the layer.
#pragma once

#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/DatabaseOptions.h"
#include "ObjectStore/FaultInjection.h"
#include "ObjectStore/TransactionLabel.h"
#include "ObjectStore/Value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

namespace zp::objectstore
{
class Connection
{
    struct Cached
    {
        sqlite3_stmt* m_stmt = nullptr;
        bool m_inUse = false;
        bool m_writes = false;
        bool m_hasParameters = true; // BEGIN and COMMIT have none: nothing to unbind
    };

public:
    // Opens `path` (never creating it). On failure returns null and fills `error` with SQLite's text.
    static std::unique_ptr<Connection> Open(const std::string& path, bool readOnly,
                                            const DatabaseOptions& options, std::string& error,
                                            int& sqliteCode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A prepared statement borrowed from the cache; reset and unbound when it goes out of scope. A statement
    // still in use (a walk that calls back into the layer) gets a fresh uncached copy instead.
    class Statement
    {
    public:
        // `entry` is the cache slot the statement came from, null for an uncached copy.
        Statement(Connection& c, sqlite3_stmt* stmt, Cached* entry, bool writes);
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&&) = delete;
        ~Statement();

        Statement& Bind(int index, const Value& v);
        Statement& Bind(int index, std::int64_t v);
        Statement& Bind(int index, const std::string& v);
        // Steps once: true when a row is ready. Throws DatabaseError (kind Busy for SQLITE_BUSY/LOCKED).
        bool Step();
        // Ready to be bound and stepped again; without `clearBindings` the parameters keep their values (a
        // loop that binds every parameter for each step).
        void Reset(bool clearBindings = true);
        Value Column(int index) const;
        std::int64_t ColumnInteger(int index) const;
        std::string ColumnText(int index) const;
        bool ColumnIsNull(int index) const;
        // Column `index` written straight into an integer member (`real` false) or a floating-point one of
        // `size` bytes, as Column and the member's FieldTraits read would set it, with no Value between;
        // false, with nothing written, for a text or blob value or a size other than 2, 4 or 8.
        bool ColumnInto(int index, void* member, std::size_t size, bool real) const;

    private:
        friend class Connection;
        Connection* m_connection;
        sqlite3_stmt* m_stmt;
        Cached* m_entry;
        bool m_writes;
    };

    // Statements are looked up by their text without copying it: literals cost no allocation.
    Statement Prepare(std::string_view sql);
    // Tables this connection has seen committed, and class names it has resolved: per connection, so that
    // the hot path takes no process-wide lock. A table is never dropped while connections are pooled.
    bool SawTable(const std::string& name) const { return m_tablesSeen.count(name) != 0; }
    void NoteTable(const std::string& name) { m_tablesSeen.insert(name); }
    // The same by the class (a PersistentClass, which lives as long as the process) once its table was
    // seen: a lookup compares a few addresses instead of hashing the name.
    bool SawTableOf(const void* cls) const
    {
        for (const void* c : m_tableClasses)
            if (c == cls)
                return true;
        return false;
    }
    void NoteTableOf(const void* cls)
    {
        if (m_tableClasses.size() < 32 && !SawTableOf(cls))
            m_tableClasses.push_back(cls);
    }
    const void* CachedClass(const std::string& name) const
    {
        auto it = m_classes.find(name);
        return it == m_classes.end() ? nullptr : it->second;
    }
    void CacheClass(const std::string& name, const void* cls) { m_classes[name] = cls; }

    // Applies a handle's wait, commit and log settings when they differ from the connection's (pooled
    // connections are shared by handles on one file).
    void Configure(const DatabaseOptions& options);

    // The end of the current top-level transaction's wait for the write lock, over all its attempts; without
    // one each busy episode waits the handle's setting.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { m_deadline = deadline; }
    // The session tells the connection when its transaction is open. A statement that fails while it is
    // open and finds that SQLite ended the transaction (disk full, I/O error, out of memory) dooms the
    // connection: every later statement fails with that first error until the session rolls back.
    //
    // Busy waits: on a thread with a pump (an apartment thread) a wait outside an open transaction (the
    // BEGIN of a top-level one, maintenance) pumps in short slices, so the thread keeps serving; nothing of
    // a session is open then, so the work the pump runs may use the database freely. Inside an open
    // transaction such a thread fails at once with the busy code, and the top-level frame begins again.
    void SetInTransaction(bool open) { m_inTransaction = open; }
    const DatabaseError* doomed() const { return m_doomed ? &*m_doomed : nullptr; }
    // Dooms the connection with `error` unless it is doomed already (a savepoint that could not be undone).
    void Doom(const DatabaseError& error);
    void ClearDoom() { m_doomed.reset(); }

    // The file the connection was opened on (device and inode), to tell a file replaced since.
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

    // Runs SQL with no result rows (BEGIN, SAVEPOINT, DDL). `point` selects the fault-shim counter.
    void Execute(std::string_view sql, FaultPoint point = FaultPoint::Write);

    // The first entry of a dictionary's key as a lookup by UID found it: the object's id and the class the
    // entry names (null when it names none), valid while the file holds what it held then. The file's data
    // version (changed by every commit, this connection's or another's, seen once a read has begun) and
    // the count of this connection's writing statements tell; so a remembered entry is checked after the
    // lookup's first read of its transaction. Filled only outside a write transaction, so that no
    // uncommitted entry is remembered.
    struct PickedEntry
    {
        std::int64_t m_oid = 0;
        const void* m_class = nullptr;
        unsigned m_dataVersion = 0;
        std::uint64_t m_writes = 0;
    };
    const PickedEntry* FindPickedEntry(std::int64_t dict, std::int32_t key) const;
    // Remembers the entry when no write transaction is open (the data version read now).
    void NotePickedEntry(std::int64_t dict, std::int32_t key, std::int64_t oid, const void* cls);
    // True while the file and this connection's writes are as when the entry was remembered; the caller has
    // read in its transaction already.
    bool IsCurrent(const PickedEntry& entry) const;
    void ForgetPickedEntry(std::int64_t dict, std::int32_t key);

    // Rows changed by the last statement.
    int Changes() const;
    std::int64_t LastInsertRowId() const;
    bool read_only() const { return m_readOnly; }
    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }

    // The pool generation the connection was opened in; a connection of an older generation (the file was
    // replaced meanwhile) is closed instead of going back to the pool.
    std::uint64_t generation() const { return m_generation; }
    void set_generation(std::uint64_t g) { m_generation = g; }

    // The label that errors name; the session sets it for the duration of a transaction, and a nested
    // transaction sets its own level's label while its body runs (errors then name that level first, then
    // the top-level one: "inner in outer").
    void SetLabel(const TransactionLabel& label)
    {
        m_topLabel = label;
        m_label = label;
    }
    TransactionLabel SetLevelLabel(const TransactionLabel& label)
    {
        const TransactionLabel previous = m_label;
        m_label = label;
        return previous;
    }
    std::string label() const;

    // Throws the DatabaseError for an SQLite result code, with the connection's message, path and label.
    [[noreturn]] void Throw(int rc, const std::string& what);

private:
    Connection(sqlite3* db, std::string path, bool readOnly);
    // Throws the doomed error, if any, before a statement runs.
    void CheckDoomed() const;
    static int BusyHandler(void* self, int count);
    static int WalHook(void* self, sqlite3* db, const char* name, int frames);

    sqlite3* m_db;
    std::string m_path;
    bool m_readOnly;
    TransactionLabel m_label;
    TransactionLabel m_topLabel;
    std::uint64_t m_generation = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::chrono::steady_clock::time_point m_episodeEnd;
    std::chrono::steady_clock::time_point m_checkpointEnd;
    bool m_checkpointing = false;
    bool m_inTransaction = false;
    std::optional<DatabaseError> m_doomed;
    std::int64_t m_walCheckpointBytes = -1;
    int m_nextCheckpointFrames = 0;
    int m_pageSize = 4096;
    std::unordered_set<std::string> m_tablesSeen;
    std::vector<const void*> m_tableClasses;
    std::unordered_map<std::string, const void*> m_classes;
    int m_busyWait = -1;
    int m_durable = -1;
    struct SqlHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, Cached, SqlHash, std::equal_to<>> m_cache;
    // The cache entries last found for a text at a given address, two for each hash of the address: the hot
    // statements' texts (literals, a class's SQL) stay where they are, so a lookup compares the text with the
    // entry's key instead of hashing it. A text at a reused address (a temporary) differs from the key and is
    // looked up by hash. Entries of m_cache are never erased while the connection lives, so the pointers stay
    // valid.
    struct Recent
    {
        const char* m_text = nullptr;
        std::size_t m_size = 0;
        const std::string* m_key = nullptr;
        Cached* m_slot = nullptr;
    };
    static constexpr std::size_t kRecent = 32; // a power of two: 16 pairs
    Recent m_recent[kRecent];
    // Statements run that may write (the picked entries' check of this connection's own changes).
    std::uint64_t m_writes = 0;
    unsigned DataVersion() const;
    struct EntryKeyHash
    {
        std::size_t operator()(const std::pair<std::int64_t, std::int32_t>& k) const
        {
            return std::hash<std::int64_t>()(k.first * 0x9E3779B97F4A7C15LL ^ k.second);
        }
    };
    std::unordered_map<std::pair<std::int64_t, std::int32_t>, PickedEntry, EntryKeyHash> m_picked;
};

// The error kind of an SQLite result code.
DatabaseErrorKind KindOfSqliteCode(int rc);
} // namespace zp::objectstore
