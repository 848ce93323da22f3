// SQLite connection, statement cache and the one place where SQLite result codes become DatabaseErrors.
#include "ObjectStore/Connection.h"

#include <sqlite3.h>

namespace zp::objectstore
{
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

std::unique_ptr<Connection> Connection::Open(const std::string& path, bool readOnly, const DatabaseOptions& options,
                                             std::string& error, int& sqliteCode)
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
    sqlite3_busy_timeout(db, options.m_busyWaitMilliseconds);
    std::unique_ptr<Connection> c(new Connection(db, path, readOnly));
    c->m_busyWait = options.m_busyWaitMilliseconds;
    c->m_durable = options.m_durableCommits ? 1 : 0;
    // Reading the schema here tells a file that is no database from one that is.
    const std::string pragmas = std::string(options.m_durableCommits ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;") +
                                "PRAGMA foreign_keys=OFF; SELECT count(*) FROM sqlite_master;";
    char* message = nullptr;
    rc = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
    {
        error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        sqliteCode = rc;
        return nullptr;
    }
    return c;
}

Connection::Connection(sqlite3* db, std::string path, bool readOnly)
    : m_db(db), m_path(std::move(path)), m_readOnly(readOnly)
{
}

Connection::~Connection()
{
    for (auto& [sql, cached] : m_cache)
        sqlite3_finalize(cached.m_stmt);
    sqlite3_close_v2(m_db);
}

void Connection::Throw(int rc, const std::string& what) const
{
    std::string text = what + ": " + sqlite3_errmsg(m_db);
    if (sqlite3_errcode(m_db) != rc)
        text = what + ": " + sqlite3_errstr(rc);
    throw DatabaseError(KindOfSqliteCode(rc), rc, m_path, label(), text);
}

Connection::Statement Connection::Prepare(std::string_view sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && !it->second.m_inUse)
    {
        it->second.m_inUse = true;
        return Statement(*this, it->second.m_stmt, &it->second, it->second.m_writes);
    }
    // Queries with In lists make many texts; past this many the rest are prepared for one use.
    constexpr std::size_t kMaxCached = 256;
    const bool cache = it == m_cache.end() && m_cache.size() < kMaxCached;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                      cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK)
        Throw(rc, "preparing \"" + std::string(sql) + "\"");
    const bool writes = sqlite3_stmt_readonly(stmt) == 0;
    if (!cache)
        return Statement(*this, stmt, nullptr, writes);
    auto slot = m_cache.emplace(std::string(sql), Cached{stmt, true, writes}).first;
    return Statement(*this, stmt, &slot->second, writes);
}

void Connection::Execute(const std::string& sql, FaultPoint point)
{
    if (const int fault = FaultInjection::Check(point))
        Throw(fault, "\"" + sql + "\" (injected fault)");
    // One statement, prepared once per connection: BEGIN and COMMIT run for every transaction.
    Statement st = Prepare(sql);
    const int rc = sqlite3_step(st.m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        Throw(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc, "\"" + sql + "\"");
}

void Connection::Configure(const DatabaseOptions& options)
{
    if (m_busyWait != options.m_busyWaitMilliseconds)
    {
        sqlite3_busy_timeout(m_db, options.m_busyWaitMilliseconds);
        m_busyWait = options.m_busyWaitMilliseconds;
    }
    const int durable = options.m_durableCommits ? 1 : 0;
    if (m_durable != durable)
    {
        Execute(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", FaultPoint::Begin);
        m_durable = durable;
    }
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
        rc = sqlite3_bind_text(m_stmt, index, v.m_text.data(), static_cast<int>(v.m_text.size()), SQLITE_TRANSIENT);
        break;
    case Value::Kind::Blob:
        rc = sqlite3_bind_blob(m_stmt, index, v.m_text.data(), static_cast<int>(v.m_text.size()), SQLITE_TRANSIENT);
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
    if (const int fault = FaultInjection::Check(m_writes ? FaultPoint::Write : FaultPoint::Step))
        m_connection->Throw(fault, std::string("\"") + sqlite3_sql(m_stmt) + "\" (injected fault)");
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection->Throw(sqlite3_extended_errcode(m_connection->m_db) ? sqlite3_extended_errcode(m_connection->m_db) : rc,
                        std::string("\"") + sqlite3_sql(m_stmt) + "\"");
}

void Connection::Statement::Reset()
{
    sqlite3_reset(m_stmt);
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
