// SQLite connection, statement cache and the one place where SQLite result codes become DatabaseErrors.
#include "ObjectStore/Connection.h"

#include "Com/ThreadWait.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace zp::objectstore
{
namespace
{
using Clock = std::chrono::steady_clock;

// A busy wait sleeps (or pumps the apartment) in slices this long at most, so that it notices a freed lock
// soon and an apartment thread serves its calls meanwhile.
constexpr std::chrono::milliseconds kBusySlice{10};
// How long the checkpoint after a commit waits for readers to leave the log; past it the log is copied as
// far as the readers allow, and the next try comes once it has grown by another half checkpoint size.
constexpr std::chrono::milliseconds kCheckpointWait{200};
} // namespace

DatabaseErrorKind KindOfSqliteCode(int rc)
{
    switch (rc & 0xFF)
    {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseErrorKind::Busy;
    case SQLITE_READONLY:
        return DatabaseErrorKind::ReadOnly;
    case SQLITE_FULL:
    case SQLITE_NOMEM:
        return DatabaseErrorKind::NoSpace;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DatabaseErrorKind::Corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return DatabaseErrorKind::Open;
    case SQLITE_MISUSE:
        return DatabaseErrorKind::Misuse;
    default:
        return DatabaseErrorKind::Other;
    }
}

std::unique_ptr<Connection> Connection::Open(const std::string& path, bool readOnly,
                                             const DatabaseOptions& options, std::string& error,
                                             int& sqliteCode)
{
    sqlite3* db = nullptr;
    // NOMUTEX: a connection is only ever used by one thread at a time (the session that borrowed it).
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK)
    {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqliteCode = rc;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    std::unique_ptr<Connection> c(new Connection(db, path, readOnly));
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
    {
        c->m_device = st.st_dev;
        c->m_inode = st.st_ino;
    }
    sqlite3_busy_handler(db, &Connection::BusyHandler, c.get());
    c->m_busyWait = options.m_busyWaitMilliseconds;
    c->m_durable = options.m_durableCommits ? 1 : 0;
    c->m_walCheckpointBytes = options.m_walCheckpointBytes;
    // The log is checkpointed by the writer itself (WalHook), not by SQLite's automatic passive checkpoint,
    // which cannot empty a log that readers keep using.
    if (!readOnly)
        sqlite3_wal_hook(db, &Connection::WalHook, c.get());
    // Reading the schema here tells a file that is no database from one that is.
    const std::string pragmas =
        std::string(options.m_durableCommits ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;") +
        "PRAGMA foreign_keys=OFF; PRAGMA journal_size_limit=" + std::to_string(options.m_walCheckpointBytes) +
        "; SELECT count(*) FROM sqlite_master;";
    char* message = nullptr;
    rc = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
    {
        error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        sqliteCode = rc;
        return nullptr;
    }
    sqlite3_stmt* pageSize = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &pageSize, nullptr) == SQLITE_OK &&
        sqlite3_step(pageSize) == SQLITE_ROW)
        c->m_pageSize = std::max(512, sqlite3_column_int(pageSize, 0));
    sqlite3_finalize(pageSize);
    return c;
}

Connection::Connection(sqlite3* db, std::string path, bool readOnly)
    : m_db(db), m_path(std::move(path)), m_readOnly(readOnly)
{
}

int Connection::BusyHandler(void* self, int count)
{
    auto* c = static_cast<Connection*>(self);
    const auto now = Clock::now();
    if (count == 0)
        c->m_episodeEnd = now + std::chrono::milliseconds(std::max(0, c->m_busyWait));
    const auto end = c->m_checkpointing ? c->m_checkpointEnd
                     : c->m_deadline    ? *c->m_deadline
                                        : c->m_episodeEnd;
    if (now >= end)
        return 0;
    const auto slice = std::min<Clock::duration>(end - now, kBusySlice);
    if (zp::com::ThreadHasPump() && !c->m_checkpointing)
    {
        // An apartment thread serves its calls while it waits, or does not wait at all.
        if (c->m_inTransaction)
            return 0;
        zp::com::PumpThreadFor(std::max(std::chrono::milliseconds(1),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(slice)));
        return 1;
    }
    std::this_thread::sleep_for(slice);
    return 1;
}

int Connection::WalHook(void* self, sqlite3* db, const char* name, int frames)
{
    auto* c = static_cast<Connection*>(self);
    if (c->m_walCheckpointBytes <= 0)
        return SQLITE_OK;
    const int threshold =
        static_cast<int>(std::max<std::int64_t>(1, c->m_walCheckpointBytes / c->m_pageSize));
    if (frames < threshold)
    {
        c->m_nextCheckpointFrames = threshold;
        return SQLITE_OK;
    }
    if (frames < c->m_nextCheckpointFrames)
        return SQLITE_OK;
    // The commit has happened and its lock is released. A reader still in the log makes the checkpoint copy
    // what it can and answer busy: try again once the log has grown by another half threshold.
    c->m_checkpointing = true;
    c->m_checkpointEnd = Clock::now() + kCheckpointWait;
    const int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    c->m_checkpointing = false;
    c->m_nextCheckpointFrames = rc == SQLITE_OK ? threshold : frames + threshold / 2;
    // Never an error: the commit stands, and a failed checkpoint is tried again later.
    return SQLITE_OK;
}

Connection::~Connection()
{
    for (auto& [sql, cached] : m_cache)
        sqlite3_finalize(cached.m_stmt);
    sqlite3_close_v2(m_db);
}

std::string Connection::label() const
{
    if (!m_label.m_name[0])
        return std::string();
    if (m_label.m_name == m_topLabel.m_name && m_label.m_line == m_topLabel.m_line &&
        m_label.m_file == m_topLabel.m_file)
        return m_label.Text();
    return m_label.Text() + " in " + m_topLabel.Text();
}

void Connection::Throw(int rc, const std::string& what)
{
    std::string text = what + ": " + sqlite3_errmsg(m_db);
    if (sqlite3_errcode(m_db) != rc)
        text = what + ": " + sqlite3_errstr(rc);
    DatabaseError error(KindOfSqliteCode(rc), rc, m_path, label(), text);
    // SQLite rolls the whole transaction back on some errors; carrying on would write in autocommit.
    if (m_inTransaction && sqlite3_get_autocommit(m_db) != 0)
        Doom(error);
    throw error;
}

void Connection::Doom(const DatabaseError& error)
{
    if (!m_doomed)
        m_doomed = error;
}

void Connection::CheckDoomed() const
{
    if (m_doomed)
        throw *m_doomed;
}

Connection::Statement Connection::Prepare(std::string_view sql)
{
    CheckDoomed();
    // Two slots per address hash, the later text in the first: texts that meet in one slot both stay.
    const std::size_t first =
        static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(sql.data()) * 0x9E3779B97F4A7C15ULL) >>
                                 58) &
        (kRecent - 2);
    const auto matches = [&](const Recent& r)
    {
        return r.m_key && r.m_text == sql.data() && r.m_size == sql.size() &&
               std::memcmp(r.m_key->data(), sql.data(), sql.size()) == 0;
    };
    Cached* found = nullptr;
    if (matches(m_recent[first]))
        found = m_recent[first].m_slot;
    else if (matches(m_recent[first + 1]))
        found = m_recent[first + 1].m_slot;
    else if (auto it = m_cache.find(sql); it != m_cache.end())
    {
        found = &it->second;
        m_recent[first + 1] = m_recent[first];
        m_recent[first] = Recent{sql.data(), sql.size(), &it->first, found};
    }
    if (found && !found->m_inUse)
    {
        found->m_inUse = true;
        return Statement(*this, found->m_stmt, found, found->m_writes);
    }
    // Queries with In lists make many texts; past this many the rest are prepared for one use.
    constexpr std::size_t kMaxCached = 256;
    const bool cache = !found && m_cache.size() < kMaxCached;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                      cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK)
        Throw(rc, "preparing \"" + std::string(sql) + "\"");
    const bool writes = sqlite3_stmt_readonly(stmt) == 0;
    if (!cache)
        return Statement(*this, stmt, nullptr, writes);
    auto slot =
        m_cache.emplace(std::string(sql), Cached{stmt, true, writes, sqlite3_bind_parameter_count(stmt) > 0})
            .first;
    m_recent[first + 1] = m_recent[first];
    m_recent[first] = Recent{sql.data(), sql.size(), &slot->first, &slot->second};
    return Statement(*this, stmt, &slot->second, writes);
}

void Connection::Execute(std::string_view sql, FaultPoint point)
{
    CheckDoomed();
    if (const int fault = FaultInjection::Check(point))
        Throw(fault, "\"" + std::string(sql) + "\" (injected fault)");
    // One statement, prepared once per connection: BEGIN and COMMIT run for every transaction.
    Statement st = Prepare(sql);
    if (st.m_writes)
        ++m_writes;
    const int rc = sqlite3_step(st.m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        Throw(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc,
              "\"" + std::string(sql) + "\"");
}

void Connection::Configure(const DatabaseOptions& options)
{
    m_busyWait = options.m_busyWaitMilliseconds;
    if (m_walCheckpointBytes != options.m_walCheckpointBytes)
    {
        Execute("PRAGMA journal_size_limit=" + std::to_string(options.m_walCheckpointBytes),
                FaultPoint::Begin);
        m_walCheckpointBytes = options.m_walCheckpointBytes;
    }
    const int durable = options.m_durableCommits ? 1 : 0;
    if (m_durable != durable)
    {
        Execute(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", FaultPoint::Begin);
        m_durable = durable;
    }
}

unsigned Connection::DataVersion() const
{
    unsigned version = 0;
    // A null schema name is the main database, without a search of the names by text.
    if (sqlite3_file_control(m_db, nullptr, SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return 0;
    return version;
}

const Connection::PickedEntry* Connection::FindPickedEntry(std::int64_t dict, std::int32_t key) const
{
    auto it = m_picked.find({dict, key});
    return it == m_picked.end() ? nullptr : &it->second;
}

void Connection::NotePickedEntry(std::int64_t dict, std::int32_t key, std::int64_t oid, const void* cls)
{
    // Id 0 loads nothing (no read to check by); an open write transaction may hold uncommitted entries.
    if (oid == 0 || sqlite3_txn_state(m_db, "main") == SQLITE_TXN_WRITE)
        return;
    // Bounded: it is only a shortcut.
    constexpr std::size_t kMaxPickedEntries = 1 << 16;
    if (m_picked.size() >= kMaxPickedEntries)
        m_picked.clear();
    m_picked[{dict, key}] = PickedEntry{oid, cls, DataVersion(), m_writes};
}

bool Connection::IsCurrent(const PickedEntry& entry) const
{
    return entry.m_writes == m_writes && entry.m_dataVersion == DataVersion();
}

void Connection::ForgetPickedEntry(std::int64_t dict, std::int32_t key)
{
    m_picked.erase({dict, key});
}

int Connection::Changes() const
{
    return sqlite3_changes(m_db);
}

std::int64_t Connection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

Connection::Statement::Statement(Connection& c, sqlite3_stmt* stmt, Cached* entry, bool writes)
    : m_connection(&c), m_stmt(stmt), m_entry(entry), m_writes(writes)
{
}

Connection::Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_stmt(other.m_stmt), m_entry(other.m_entry), m_writes(other.m_writes)
{
    other.m_stmt = nullptr;
}

Connection::Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (!m_entry)
    {
        sqlite3_finalize(m_stmt);
        return;
    }
    sqlite3_reset(m_stmt);
    if (m_entry->m_hasParameters)
        sqlite3_clear_bindings(m_stmt);
    m_entry->m_inUse = false;
}

Connection::Statement& Connection::Statement::Bind(int index, const Value& v)
{
    int rc = SQLITE_OK;
    switch (v.m_kind)
    {
    case Value::Kind::Null:
        rc = sqlite3_bind_null(m_stmt, index);
        break;
    case Value::Kind::Integer:
        rc = sqlite3_bind_int64(m_stmt, index, v.m_integer);
        break;
    case Value::Kind::Real:
        rc = sqlite3_bind_double(m_stmt, index, v.m_real);
        break;
    case Value::Kind::Text:
        rc = sqlite3_bind_text(m_stmt, index, v.m_text.data(), static_cast<int>(v.m_text.size()),
                               SQLITE_TRANSIENT);
        break;
    case Value::Kind::Blob:
        rc = sqlite3_bind_blob(m_stmt, index, v.m_text.data(), static_cast<int>(v.m_text.size()),
                               SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK)
        m_connection->Throw(rc, "binding a parameter");
    return *this;
}

Connection::Statement& Connection::Statement::Bind(int index, std::int64_t v)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, v);
    if (rc != SQLITE_OK)
        m_connection->Throw(rc, "binding a parameter");
    return *this;
}

Connection::Statement& Connection::Statement::Bind(int index, const std::string& v)
{
    const int rc = sqlite3_bind_text(m_stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_connection->Throw(rc, "binding a parameter");
    return *this;
}

bool Connection::Statement::Step()
{
    m_connection->CheckDoomed();
    if (const int fault = FaultInjection::Check(m_writes ? FaultPoint::Write : FaultPoint::Step))
        m_connection->Throw(fault, std::string("\"") + sqlite3_sql(m_stmt) + "\" (injected fault)");
    if (m_writes)
        ++m_connection->m_writes;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection->Throw(
        sqlite3_extended_errcode(m_connection->m_db) ? sqlite3_extended_errcode(m_connection->m_db) : rc,
        std::string("\"") + sqlite3_sql(m_stmt) + "\"");
}

void Connection::Statement::Reset(bool clearBindings)
{
    sqlite3_reset(m_stmt);
    if (clearBindings)
        sqlite3_clear_bindings(m_stmt);
}

Value Connection::Statement::Column(int index) const
{
    switch (sqlite3_column_type(m_stmt, index))
    {
    case SQLITE_INTEGER:
        return Value::Integer(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return Value::Real(sqlite3_column_double(m_stmt, index));
    case SQLITE_TEXT:
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        return Value::Text(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index))));
    }
    case SQLITE_BLOB:
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, index));
        const int n = sqlite3_column_bytes(m_stmt, index);
        return Value::Blob(p ? std::string(p, static_cast<std::size_t>(n)) : std::string());
    }
    default:
        return Value();
    }
}

bool Connection::Statement::ColumnInto(int index, void* member, std::size_t size, bool real) const
{
    const int type = sqlite3_column_type(m_stmt, index);
    if ((type != SQLITE_INTEGER && type != SQLITE_FLOAT && type != SQLITE_NULL) ||
        (size != 2 && size != 4 && size != 8) || (real && size == 2))
        return false;
    if (real)
    {
        // Value::AsReal: an integer converted, NULL 0.0.
        const double d = type == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(m_stmt, index))
                         : type == SQLITE_FLOAT ? sqlite3_column_double(m_stmt, index)
                                                : 0.0;
        if (size == sizeof(double))
            std::memcpy(member, &d, sizeof d);
        else
        {
            const auto f = static_cast<float>(d);
            std::memcpy(member, &f, sizeof f);
        }
        return true;
    }
    // Value::AsInteger, then the conversion to the member's type, which keeps the low bytes.
    const std::int64_t v = type == SQLITE_FLOAT
                               ? static_cast<std::int64_t>(sqlite3_column_double(m_stmt, index))
                           : type == SQLITE_INTEGER ? sqlite3_column_int64(m_stmt, index)
                                                    : 0;
    static_assert(std::endian::native == std::endian::little, "the low bytes of an integer come first");
    std::memcpy(member, &v, size);
    return true;
}

std::int64_t Connection::Statement::ColumnInteger(int index) const
{
    return sqlite3_column_int64(m_stmt, index);
}

std::string Connection::Statement::ColumnText(int index) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index))) : std::string();
}

bool Connection::Statement::ColumnIsNull(int index) const
{
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}
} // namespace zp::objectstore
