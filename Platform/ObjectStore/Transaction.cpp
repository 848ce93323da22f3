// The transaction frame (retry, savepoints, abort) and the root and query operations of a transaction.
#include "ObjectStore/Transaction.h"

#include "ObjectStore/DatabaseFile.h"
#include "ObjectStore/Session.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace zp::objectstore
{
namespace
{
// Thrown by Transaction::Abort; caught by the frame of the transaction that called it.
struct AbortSignal
{
    // The transaction whose Abort was called, told apart by its address. When a nested body aborts
    // an outer transaction, the frames in between compare this pointer with their own transaction,
    // roll back their level and pass the signal on.
    const Transaction* m_target;
};

std::string RetriedText(int limit)
{
    // The fixed text takes 44 characters and an int at most 11, so 96 bytes hold the text with its
    // terminator for every limit.
    char text[96];
    std::snprintf(text, sizeof text, "The transaction was retried more than %d times", limit);
    return text;
}

// While a nested body runs, errors name its level (Connection::label).
class LevelLabel
{
public:
    // SetLevelLabel hands back the label it replaces and the destructor puts that one back, so
    // labels of nested levels unwind like a stack, also when an exception leaves the body.
    LevelLabel(Connection& c, const TransactionLabel& label) : m_c(c), m_previous(c.SetLevelLabel(label)) {}
    ~LevelLabel() { m_c.SetLevelLabel(m_previous); }
    LevelLabel(const LevelLabel&) = delete;
    LevelLabel& operator=(const LevelLabel&) = delete;

private:
    Connection& m_c;
    TransactionLabel m_previous;
};

// Runs the body as one savepoint of the session already open. Nothing is retried at this level: an
// error undoes the level and goes on to the enclosing body, and only the outermost frame in
// RunTransaction starts again.
TransactionOutcome RunNested(Session& session, const TransactionLabel& label, TransactionKind kind,
                             TransactionBody body)
{
    // A doomed session begins no level: its error is the one the caller's frames must see.
    if (const DatabaseError* doomed = session.doomed())
        throw *doomed;
    // Checked before the savepoint begins, so a refusal leaves no level to undo.
    if (kind == TransactionKind::Update)
        session.RequireUpdate("an update transaction");
    // Declared outside the try block, so the label still holds while a handler below rolls the
    // level back.
    LevelLabel level(session.connection(), label);
    // Also outside the try block: if the savepoint can't begin, no handler runs RollbackSavepoint,
    // which would otherwise undo the enclosing level.
    session.BeginSavepoint(kind);
    Transaction tx(session, label, kind, session.depth());
    try
    {
        body(tx);
        // A body that caught the error of a doomed session and returned: its work is not stored.
        if (const DatabaseError* doomed = session.doomed())
            throw *doomed;
        // Inside the try block, so a release that fails ends in the last handler and is rolled
        // back like an error of the body.
        session.ReleaseSavepoint();
        return TransactionOutcome::Committed;
    }
    catch (const AbortSignal& signal)
    {
        session.RollbackSavepoint();
        // Say the body of B, nested in A, calls Abort on A: B's level is undone here, the target
        // is not B, and the signal travels on to A's frame, which returns Aborted.
        if (signal.m_target != &tx)
            throw;
        // Should the rollback have doomed the session, this still returns Aborted; the enclosing
        // frame finds the error when it asks doomed() after its own body.
        return TransactionOutcome::Aborted;
    }
    catch (...)
    {
        session.RollbackSavepoint();
        throw;
    }
}

// An update transaction must not commit into a file that another process replaced (DBINIT) or removed
// since the handle opened it: the work would vanish with the unlinked file.
void RequireSameFile(const Database& db, const Connection& c, const TransactionLabel& label)
{
    struct stat st
    {
    };
    // The path is looked up afresh and its device and inode are compared with both the handle and
    // this session's connection, since either could belong to a file that no longer has this name.
    const bool exists = ::stat(db.path().c_str(), &st) == 0;
    if (exists && db.SameFile(st.st_dev, st.st_ino) && db.SameFile(c.device(), c.inode()))
        return;
    throw DatabaseError(DatabaseErrorKind::Open, 0, db.path(), label.Text(),
                        exists ? "the database file was replaced after this handle opened it; open it again"
                               : "the database file was removed after this handle opened it");
}
} // namespace

Transaction::Transaction(Session& session, const TransactionLabel& label, TransactionKind kind, int depth)
    : m_session(session), m_label(label), m_kind(kind), m_depth(depth)
{
}

const std::string& Transaction::path() const
{
    return m_session.path();
}

void Transaction::Abort()
{
    // The signal has no base class, so a handler for std::exception lets it pass. A body that
    // catches everything must rethrow it, or its frame goes on to commit.
    throw AbortSignal{this};
}

// Runs the body in a session of its own, or as a nested level when the thread already has one on
// this file. The body may run several times, so it must not keep pointers to stored objects from
// an earlier run or rely on effects outside the database happening once.
TransactionOutcome RunTransaction(Database& db, const TransactionLabel& label, TransactionKind kind,
                                  TransactionBody body)
{
    if (!db.is_open())
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, db.path(), label.Text(),
                            "transaction on a closed database");
    if (kind == TransactionKind::Update && db.mode() == OpenMode::ReadOnly)
        throw DatabaseError(DatabaseErrorKind::ReadOnly, 0, db.path(), label.Text(),
                            "update transaction on a database opened read-only");
    if (Session* open = Session::Current(&db.file()))
        return RunNested(*open, label, kind, body);

    // Counts the retries, not the runs: with a limit of 3, attempts 0 to 3 may run, four in all.
    const int limit = db.options().m_retryLimit;
    // One deadline for the wait for the write lock, however many attempts it takes.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::max(0, db.options().m_busyWaitMilliseconds));
    for (int attempt = 0;; ++attempt)
    {
        // Each attempt has a new session and therefore an empty object cache; the failed one's
        // objects went with it. This stands before the try block, so an error in getting the
        // connection leaves at once without a retry.
        Session session(db.shared_file(), db.file().Acquire(db.mode() == OpenMode::ReadOnly, db.options()),
                        kind, db.options(), label);
        session.connection().SetDeadline(deadline);
        Transaction tx(session, label, kind, 0);
        // What ends an attempt: the body's own exception, or the first error of a doomed session, whatever
        // the body made of it (it may have caught it and gone on, or aborted).
        std::optional<DatabaseError> failure;
        try
        {
            session.Begin();
            // Follows Begin so that the check is made inside the transaction, and precedes the
            // body so that no work is done on a file that is gone. The error is not of kind Busy,
            // so it ends the call without a retry.
            if (kind == TransactionKind::Update)
                RequireSameFile(db, session.connection(), label);
            body(tx);
            if (const DatabaseError* doomed = session.doomed())
                throw *doomed;
            // Inside the try block, so a Busy error at commit is retried like one raised by the
            // body.
            session.Commit();
            return TransactionOutcome::Committed;
        }
        catch (const AbortSignal&)
        {
            // Copied before Rollback, because doomed() points to an error kept by the connection.
            if (const DatabaseError* doomed = session.doomed())
                failure = *doomed;
            session.Rollback();
            // Aborting a healthy session is a result, not an error. With a doomed session the
            // failure counts instead and may lead to a retry.
            if (!failure)
                return TransactionOutcome::Aborted;
        }
        catch (const DatabaseError& e)
        {
            // The session's first error goes before the one caught, which may only follow from it.
            // If Busy doomed the session and the body then failed with another kind, the attempt
            // still counts as Busy and is retried.
            failure = session.doomed() ? *session.doomed() : e;
            session.Rollback();
        }
        catch (...)
        {
            if (const DatabaseError* doomed = session.doomed())
                failure = *doomed;
            session.Rollback();
            // A foreign exception passes to the caller unchanged, unless the session was doomed;
            // then the session's error replaces it.
            if (!failure)
                throw;
        }
        // Every path that gets here has set the failure. Only Busy can go away by trying again.
        if (failure->kind() != DatabaseErrorKind::Busy)
            throw *failure;
        // Either bound ends the loop. With a wait of 0 milliseconds the deadline has passed by the
        // first failure, so the body runs once whatever the limit.
        if (attempt >= limit || std::chrono::steady_clock::now() >= deadline)
            throw DatabaseError(DatabaseErrorKind::TooManyRetries, failure->sqlite_code(), db.path(),
                                label.Text(), RetriedText(limit));
        // Begin again at once: the next BEGIN IMMEDIATE waits for the lock by itself, up to the deadline.
    }
}

void Transaction::Adopt(std::unique_ptr<Persistent> object, const PersistentClass& cls)
{
    m_session.Adopt(std::move(object), cls);
}

Persistent* Transaction::Load(ObjectId oid, const PersistentClass& expected)
{
    return m_session.Load(oid, expected);
}

Persistent* Transaction::PickObject(ObjectId dictionary, std::int32_t key, const PersistentClass& expected)
{
    return m_session.PickObject(dictionary, key, expected);
}

void Transaction::Delete(Persistent* object)
{
    m_session.Delete(object, *this);
}

std::int64_t Transaction::DeleteFirstOfList(Persistent& list, std::int64_t count, const PersistentClass& cls)
{
    return m_session.DeleteFirstOfList(list, count, cls, *this);
}

bool Transaction::IsDeleted(const Persistent* object) const
{
    return m_session.IsDeleted(object);
}

// Roots: zp_root (name, kind, value) with kind 'marker', 'integer', 'text' or 'object'.
bool Transaction::FindRoot(const std::string& name)
{
    // Asks the table directly, past the cache of roots, and finds a root of whatever kind, markers
    // included.
    auto st = m_session.connection().Prepare("SELECT 1 FROM zp_root WHERE name = ?1");
    st.Bind(1, name);
    return st.Step();
}

bool Transaction::CreateRoot(const std::string& name)
{
    m_session.RequireUpdate("creating a root");
    // An earlier read may have remembered that the name holds nothing, which the insert makes
    // untrue.
    m_session.roots().erase(name);
    auto st = m_session.connection().Prepare(
        "INSERT OR IGNORE INTO zp_root (name, kind, value) VALUES (?1, 'marker', NULL)");
    st.Bind(1, name);
    st.Step();
    // An existing root of any kind is left as it is and gives 0 changes, hence false. The count is
    // that of the latest statement, so nothing may run in between.
    return m_session.connection().Changes() == 1;
}

namespace
{
// Sets kind and value together, so a name has one kind at a time: after an integer is overwritten
// with a text, RootInteger finds nothing.
void WriteRoot(Session& session, const std::string& name, const char* kind, const Value& value)
{
    session.RequireUpdate("setting a root");
    // The entry is dropped, not replaced with the new value; the next ReadRoot fetches the row
    // again, so the cache holds only what was read from the table.
    session.roots().erase(name);
    auto st = session.connection().Prepare(
        "INSERT INTO zp_root (name, kind, value) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (name) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    st.Bind(1, name);
    st.Bind(2, std::string(kind));
    st.Bind(3, value);
    st.Step();
}

std::optional<Value> ReadRoot(Session& session, const std::string& name, const char* kind)
{
    auto& roots = session.roots();
    auto it = roots.find(name);
    if (it == roots.end())
    {
        // Reads the row whatever its kind, so that one cache entry answers for every kind, and a
        // missing name is remembered as well.
        auto st = session.connection().Prepare("SELECT kind, value FROM zp_root WHERE name = ?1");
        st.Bind(1, name);
        std::optional<Session::RootRow> row;
        if (st.Step())
            row = Session::RootRow{st.ColumnText(0), st.Column(1)};
        it = roots.emplace(name, std::move(row)).first;
    }
    // A root of another kind reads as if it were absent.
    if (!it->second || it->second->kind != kind)
        return std::nullopt;
    return it->second->value;
}
} // namespace

void Transaction::SetRoot(const std::string& name, std::int64_t value)
{
    WriteRoot(m_session, name, "integer", Value::Integer(value));
}

void Transaction::SetRoot(const std::string& name, const std::string& value)
{
    WriteRoot(m_session, name, "text", Value::Text(value));
}

void Transaction::SetRootObject(const std::string& name, ObjectId oid)
{
    // An id of 0 means no object and is stored as an empty value; the root itself remains and
    // FindRoot still reports it.
    WriteRoot(m_session, name, "object", oid ? Value::Integer(oid) : Value());
}

ObjectId Transaction::RootObject(const std::string& name)
{
    auto v = ReadRoot(m_session, name, "object");
    // Gives 0 alike for a missing root, one of another kind and one set to no object.
    return v && v->m_kind == Value::Kind::Integer ? v->m_integer : 0;
}

std::optional<std::int64_t> Transaction::RootInteger(const std::string& name)
{
    auto v = ReadRoot(m_session, name, "integer");
    if (!v)
        return std::nullopt;
    return v->AsInteger();
}

std::optional<std::string> Transaction::RootText(const std::string& name)
{
    auto v = ReadRoot(m_session, name, "text");
    if (!v)
        return std::nullopt;
    return v->m_text;
}

bool Transaction::DeleteRoot(const std::string& name)
{
    m_session.RequireUpdate("deleting a root");
    m_session.roots().erase(name);
    auto st = m_session.connection().Prepare("DELETE FROM zp_root WHERE name = ?1");
    st.Bind(1, name);
    st.Step();
    return m_session.connection().Changes() == 1;
}

std::vector<std::string> Transaction::RootNames(const std::string& prefix)
{
    std::vector<std::string> names;
    // Names with a common prefix lie together when sorted byte by byte, beginning at the prefix
    // itself. For "ab" among "aa", "ab", "abc" and "b", the scan starts at "ab", takes "abc" and
    // stops at "b".
    auto st = m_session.connection().Prepare("SELECT name FROM zp_root WHERE name >= ?1 ORDER BY name");
    st.Bind(1, prefix);
    while (st.Step())
    {
        std::string name = st.ColumnText(0);
        if (name.compare(0, prefix.size(), prefix) != 0)
            break;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<const PersistentClass*> Transaction::QueriedClasses(const PersistentClass& cls,
                                                                const QuerySpec& querySpec)
{
    if (!cls.has_table())
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_label.Text(),
                            "query over " + cls.name() + ", which has no table of its own");
    if (!cls.is_abstract())
        return {&cls};
    // Order and limit would apply to each table by itself: a limit of 5 over two tables could give
    // 10 objects. A negative limit means none, while 0 is a limit and is refused too.
    if (!querySpec.m_order.empty() || querySpec.m_limit >= 0 || querySpec.m_offset > 0)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_label.Text(),
                            "a query over the abstract class " + cls.name() +
                                " reads several tables: it has no order, limit or offset");
    return PersistentClass::ConcreteClassesOf(cls);
}

std::vector<Persistent*> Transaction::SelectObjects(const PersistentClass& cls, const QuerySpec& querySpec)
{
    // Comes before the flush, so a misused query throws without having written anything.
    const std::vector<const PersistentClass*> classes = QueriedClasses(cls, querySpec);
    // The query reads the database, so changes made in place must be there first.
    m_session.Flush();
    std::vector<Persistent*> found;
    for (const PersistentClass* table : classes)
    {
        if (!m_session.PrepareTable(*table))
            continue;
        std::vector<Value> params;
        const std::string sql = BuildQuerySql(*table, querySpec, false, params);
        auto st = m_session.connection().Prepare(sql);
        // SQLite numbers parameters from 1, so params[0] goes to ?1.
        for (std::size_t i = 0; i < params.size(); ++i)
            st.Bind(static_cast<int>(i) + 1, params[i]);
        // The pointers belong to the session and end with it; a row for which FromRow gives null
        // is left out.
        while (st.Step())
            if (Persistent* p = m_session.FromRow(*table, st))
                found.push_back(p);
    }
    return found;
}

void Transaction::SelectMemberValues(const PersistentClass& cls, const QuerySpec& querySpec,
                                     const std::vector<MemberKey>& members,
                                     const std::function<void(const std::vector<Value>&)>& row)
{
    const std::vector<const PersistentClass*> classes = QueriedClasses(cls, querySpec);
    // Values are taken from the rows and not from cached objects, so a change made in place would
    // be missed without this.
    m_session.Flush();
    // One vector serves all rows and is overwritten for each, so the callback must copy what it
    // wants to keep.
    std::vector<Value> values(members.size());
    for (const PersistentClass* table : classes)
    {
        if (!m_session.PrepareTable(*table))
            continue;
        std::vector<Value> params;
        const std::string sql = BuildMembersSql(*table, querySpec, members, params);
        auto st = m_session.connection().Prepare(sql);
        for (std::size_t i = 0; i < params.size(); ++i)
            st.Bind(static_cast<int>(i) + 1, params[i]);
        while (st.Step())
        {
            for (std::size_t i = 0; i < members.size(); ++i)
                values[i] = st.Column(static_cast<int>(i));
            row(values);
        }
    }
}

std::int64_t Transaction::CountObjects(const PersistentClass& cls, const QuerySpec& querySpec)
{
    const std::vector<const PersistentClass*> classes = QueriedClasses(cls, querySpec);
    m_session.Flush();
    std::int64_t count = 0;
    for (const PersistentClass* table : classes)
    {
        if (!m_session.PrepareTable(*table))
            continue;
        std::vector<Value> params;
        const std::string sql = BuildQuerySql(*table, querySpec, true, params);
        auto st = m_session.connection().Prepare(sql);
        for (std::size_t i = 0; i < params.size(); ++i)
            st.Bind(static_cast<int>(i) + 1, params[i]);
        st.Step();
        // Each concrete class adds its own count: tables with 3 and 4 matches give 7, and a class
        // without a table adds nothing.
        count += st.ColumnInteger(0);
    }
    return count;
}

std::int64_t Transaction::AppendObjects(Persistent& list, const PersistentClass& cls,
                                        const QuerySpec& querySpec)
{
    return m_session.AppendToList(list, cls, querySpec);
}

DatabaseSize Transaction::Size()
{
    auto st = m_session.connection().Prepare("SELECT page_size, page_count, freelist_count FROM "
                                             "pragma_page_size, pragma_page_count, pragma_freelist_count");
    DatabaseSize size;
    if (st.Step())
    {
        // With pages of 4096 bytes, 100 in all and 10 of them free, the total is 409600 and the
        // free part 40960, which is included in the total.
        size.m_totalBytes = st.ColumnInteger(0) * st.ColumnInteger(1);
        size.m_freeBytes = st.ColumnInteger(0) * st.ColumnInteger(2);
    }
    return size;
}

// Only adds what the class has and the table lacks. Columns the class no longer has stay, and the
// type of an existing column is not changed.
void Transaction::UpgradeTable(const PersistentClass& cls)
{
    m_session.RequireUpdate("upgrading a table");
    Connection& c = m_session.connection();
    c.Execute(cls.create_sql());
    std::set<std::string> existing;
    {
        // The inner block ends this statement before the table it describes is altered.
        auto st = c.Prepare("SELECT name FROM pragma_table_info(?1)");
        st.Bind(1, cls.name());
        while (st.Step())
            existing.insert(st.ColumnText(0));
    }
    for (const auto& leaf : cls.layout().m_leaves)
    {
        if (existing.count(leaf.m_column))
            continue;
        // The column is declared without a default, so rows already stored hold NULL in it.
        c.Execute("ALTER TABLE " + QuoteIdentifier(cls.name()) + " ADD COLUMN " +
                  QuoteIdentifier(leaf.m_column) + " " + SqlType(leaf.m_type));
    }
    // Indexes come last because they may cover columns added just above.
    for (const std::string& sql : cls.index_sql())
        c.Execute(sql);
}

void Transaction::RenameClass(const std::string& oldName, const std::string& newName)
{
    m_session.RequireUpdate("renaming a class");
    Connection& c = m_session.connection();
    // The table's name and the class names kept in the two tables below must change together,
    // since the name stored with an object leads to its class. The enclosing transaction makes it
    // all or nothing.
    c.Execute("ALTER TABLE " + QuoteIdentifier(oldName) + " RENAME TO " + QuoteIdentifier(newName));
    for (const char* sql : {"UPDATE zp_object SET class = ?1 WHERE class = ?2",
                            "UPDATE zp_dictionary_entry SET class = ?1 WHERE class = ?2"})
    {
        auto st = c.Prepare(sql);
        st.Bind(1, newName);
        st.Bind(2, oldName);
        st.Step();
    }
}
} // namespace zp::objectstore
