// Top-level transaction state: connection, savepoints and the object cache with write-back.
#include "ObjectStore/Session.h"

#include "ObjectStore/DatabaseFile.h"

#include "Com/ThreadWait.h"

#include "Log/Assert.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

namespace zp::objectstore
{
namespace
{
thread_local std::vector<Session*> t_sessions;

const std::string kSelectClass = "SELECT class FROM zp_object WHERE oid = ?1";
const std::string kInsertObject = "INSERT INTO zp_object (class) VALUES (?1)";
const std::string kDeleteObject = "DELETE FROM zp_object WHERE oid = ?1";
const std::string kObjectExists = "SELECT 1 FROM zp_object WHERE oid = ?1";

// A batch of new objects goes this many rows to a statement: a statement's own cost is shared by its rows.
constexpr std::size_t kBatchRows = 16;

// The ids of kBatchRows new objects of the class ?1.
const std::string& ObjectRowsSql()
{
    static const std::string sql = []
    {
        std::string text = "INSERT INTO zp_object (class) VALUES (?1)";
        for (std::size_t r = 1; r < kBatchRows; ++r)
            text += ", (?1)";
        return text + " RETURNING oid";
    }();
    return sql;
}

// kBatchRows whole rows of a class's table (the oid and the columns of each), or "" when so many parameters
// do not fit a statement (SQLite binds at most 32766). Classes live as long as the process, so each thread
// keeps its texts by the class's address, without a lock.
const std::string& ClassRowsSql(const PersistentClass& cls)
{
    thread_local std::unordered_map<const PersistentClass*, std::string> texts;
    auto [it, made] = texts.try_emplace(&cls);
    if (!made)
        return it->second;
    const std::size_t perRow = cls.layout().m_leaves.size() + 1;
    if (perRow * kBatchRows > 32766)
        return it->second;
    std::string names = "oid";
    for (const auto& leaf : cls.layout().m_leaves)
        names += ", " + QuoteIdentifier(leaf.m_column);
    std::string& sql = it->second;
    sql = "INSERT INTO " + QuoteIdentifier(cls.name()) + " (" + names + ") VALUES ";
    for (std::size_t r = 0; r < kBatchRows; ++r)
    {
        sql += r ? ", (" : "(";
        for (std::size_t k = 0; k < perRow; ++k)
            sql += (k ? ", ?" : "?") + std::to_string(r * perRow + k + 1);
        sql += ")";
    }
    return sql;
}

// UPDATE of the given columns (by leaf index) of one object, ?1 on, the oid last; texts kept per thread.
const std::string& UpdateColumnsSql(const PersistentClass& cls, const std::vector<std::size_t>& columns)
{
    thread_local std::map<std::pair<const PersistentClass*, std::vector<std::size_t>>, std::string> texts;
    auto [it, made] = texts.try_emplace({&cls, columns});
    if (!made)
        return it->second;
    std::string& sql = it->second;
    sql = "UPDATE " + QuoteIdentifier(cls.name()) + " SET ";
    for (std::size_t k = 0; k < columns.size(); ++k)
        sql += (k ? ", " : "") + QuoteIdentifier(cls.layout().m_leaves[columns[k]].m_column) + " = ?" +
               std::to_string(k + 1);
    sql += " WHERE oid = ?" + std::to_string(columns.size() + 1);
    return sql;
}

// Whether the member's bytes are the low bytes of a stored number (sizes known, so no call to memcmp).
bool SameLowBytes(const char* member, const void* stored, std::size_t size)
{
    switch (size)
    {
    case 1:
        return std::memcmp(member, stored, 1) == 0;
    case 2:
        return std::memcmp(member, stored, 2) == 0;
    case 4:
        return std::memcmp(member, stored, 4) == 0;
    case 8:
        return std::memcmp(member, stored, 8) == 0;
    default:
        return std::memcmp(member, stored, size) == 0;
    }
}

// RecordLayout::Writes, with plain integer and double members compared in place: the Value of such a member
// is made from its bytes alone (an integer widened, a double as it is), and every snapshot is made by the
// member's Get, so the member writes its snapshot exactly when its bytes are the snapshot's low bytes. Other
// members (text, blobs, floats, whose conversion to double is not one-to-one for NaNs) build their Value.
bool WritesSnapshot(const RecordLayout& layout, const void* object, const Row& row)
{
    const auto& leaves = layout.m_leaves;
    if (row.size() != leaves.size())
        return false;
    for (std::size_t i = 0; i < leaves.size(); ++i)
    {
        const FieldLeaf& leaf = leaves[i];
        const Value& stored = row[i];
        if (leaf.m_plain && leaf.m_offset >= 0)
        {
            const char* member = static_cast<const char*>(object) + leaf.m_offset;
            if (leaf.m_type == ColumnType::Integer && stored.m_kind == Value::Kind::Integer &&
                leaf.m_size <= sizeof stored.m_integer)
            {
                if (!SameLowBytes(member, &stored.m_integer, leaf.m_size))
                    return false;
                continue;
            }
            if (leaf.m_type == ColumnType::Real && stored.m_kind == Value::Kind::Real &&
                leaf.m_size == sizeof stored.m_real)
            {
                if (!SameLowBytes(member, &stored.m_real, sizeof stored.m_real))
                    return false;
                continue;
            }
        }
        if (!(leaf.Get(object) == stored))
            return false;
    }
    return true;
}

// What an ended session leaves for the next one on its thread: spare entries up to this many, each with a
// snapshot's room for up to kKeptSnapshotRoom values, and containers up to these sizes. A large transaction's
// buckets are not kept: clearing a map costs a write of every bucket, each session again.
constexpr std::size_t kSpareEntries = 64;
constexpr std::size_t kKeptSnapshotRoom = 64;
constexpr std::size_t kKeptEntriesRoom = 1024;
constexpr std::size_t kKeptBuckets = 64;
} // namespace

Session::Storage& Session::Spare()
{
    thread_local Storage spare;
    return spare;
}

Session::Session(std::shared_ptr<DatabaseFile> file, std::unique_ptr<Connection> connection,
                 TransactionKind kind, const DatabaseOptions& options, const TransactionLabel& label)
    : m_file(std::move(file)), m_connection(std::move(connection)), m_kind(kind), m_options(options)
{
    m_connection->SetLabel(label);
    // A session within another on this thread (another database) finds the spare containers taken and
    // starts with empty ones.
    Storage& spare = Spare();
    m_entries.swap(spare.m_entries);
    m_byOid.swap(spare.m_byOid);
    m_spareEntries.swap(spare.m_spare);
}

Session::~Session()
{
    Rollback();
    for (auto it = t_sessions.rbegin(); it != t_sessions.rend(); ++it)
        if (*it == this)
        {
            t_sessions.erase(std::next(it).base());
            break;
        }
    // Instances go before the connection: nothing in a destructor may reach the database any more.
    m_byOid.clear();
    for (auto& e : m_entries)
    {
        e->m_object.reset();
        if (m_spareEntries.size() >= kSpareEntries)
            continue;
        e->m_class = nullptr;
        if (e->m_snapshot.capacity() > kKeptSnapshotRoom)
            Row().swap(e->m_snapshot);
        else
            e->m_snapshot.clear();
        e->m_deleted = e->m_created = e->m_released = false;
        e->m_exact = true;
        m_spareEntries.push_back(std::move(e));
    }
    m_entries.clear();
    Storage& spare = Spare();
    if (spare.m_entries.capacity() == 0 && m_entries.capacity() <= kKeptEntriesRoom)
        spare.m_entries.swap(m_entries);
    if (spare.m_byOid.bucket_count() <= 1 && m_byOid.bucket_count() <= kKeptBuckets)
        spare.m_byOid.swap(m_byOid);
    if (spare.m_spare.empty())
        spare.m_spare.swap(m_spareEntries);
    m_connection->SetLabel(TransactionLabel{});
    m_connection->SetDeadline(std::nullopt);
    m_file->Release(std::move(m_connection));
}

Session* Session::Current(const DatabaseFile* file)
{
    const int depth = zp::com::BlockingWaitDepth();
    for (auto it = t_sessions.rbegin(); it != t_sessions.rend(); ++it)
    {
        if (&(*it)->file() != file)
            continue;
        // A read transaction that waits on a blocking call is not joined by what runs meanwhile, which may
        // write; an update transaction still is (its write lock would keep a transaction of their own out).
        if ((*it)->m_waitDepth != depth && (*it)->m_kind != TransactionKind::Update)
            continue;
        return *it;
    }
    return nullptr;
}

void Session::AssertOwnThread() const
{
    ZP_ASSERT(m_thread == std::this_thread::get_id(),
              "a transaction is used only on the thread that runs it");
}

void Session::AssertOpen() const
{
    AssertOwnThread();
    ZP_ASSERT(m_open, "objects are used only inside their open transaction");
}

const std::string& Session::path() const
{
    return m_file->path();
}

void Session::PopLevel()
{
    if (m_levelKinds.empty())
        return;
    if (m_levelKinds.back() == TransactionKind::ReadOnly)
        --m_readOnlyLevels;
    m_levelKinds.pop_back();
}

void Session::RequireUpdate(const char* what) const
{
    if (m_kind == TransactionKind::ReadOnly || m_readOnlyLevels > 0 || m_connection->read_only())
        throw DatabaseError(DatabaseErrorKind::ReadOnly, 0, path(), m_connection->label(),
                            std::string(what) + " in a read-only transaction");
}

void Session::Begin()
{
    AssertOwnThread();
    ZP_ASSERT(!m_open, "a session begins once");
    m_connection->Execute(m_kind == TransactionKind::Update ? "BEGIN IMMEDIATE" : "BEGIN", FaultPoint::Begin);
    m_open = true;
    m_connection->SetInTransaction(true);
    if (m_kind == TransactionKind::Update)
    {
        zp::com::NoteUpdateTransactionBegun();
        m_counted = true;
    }
    // Only a begun session is joined by the thread's nested transactions: while BEGIN waits for the lock,
    // an apartment thread may run incoming calls, and those begin transactions of their own.
    m_waitDepth = zp::com::BlockingWaitDepth();
    t_sessions.push_back(this);
}

void Session::Commit()
{
    AssertOpen();
    ZP_ASSERT(m_savepoints.empty(), "nested transactions end before the top-level one commits");
    Flush();
    m_connection->Execute("COMMIT", FaultPoint::Commit);
    m_roots.clear();
    m_open = false;
    m_connection->SetInTransaction(false);
    EndCount();
    if (!m_newTables.empty())
        m_file->AddTables(m_newTables);
}

void Session::EndCount() noexcept
{
    if (m_counted)
        zp::com::NoteUpdateTransactionEnded();
    m_counted = false;
}

void Session::Rollback() noexcept
{
    if (!m_connection)
        return;
    // After an error that ended the transaction there is nothing left to roll back.
    if (sqlite3_get_autocommit(m_connection->handle()) == 0)
        sqlite3_exec(m_connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    m_roots.clear();
    m_open = false;
    m_connection->SetInTransaction(false);
    m_connection->ClearDoom();
    EndCount();
    m_savepoints.clear();
    m_levelKinds.clear();
    m_readOnlyLevels = 0;
}

void Session::BeginSavepoint(TransactionKind kind)
{
    AssertOpen();
    // A rollback reloads the cache from the database, so an update session stores its changes made in place
    // first. A read-only session stores nothing: its rollback checks for such changes instead, and its
    // commit does as before (a flush at every level would make each nested lookup cost the whole cache).
    if (m_kind != TransactionKind::ReadOnly)
        Flush();
    m_connection->Execute("SAVEPOINT zp_sp" + std::to_string(m_savepoints.size()), FaultPoint::Step);
    m_savepoints.push_back(m_entries.size());
    m_levelKinds.push_back(kind);
    if (kind == TransactionKind::ReadOnly)
        ++m_readOnlyLevels;
}

void Session::ReleaseSavepoint()
{
    AssertOpen();
    ZP_ASSERT(!m_savepoints.empty(), "a nested transaction is open");
    const std::string name = "zp_sp" + std::to_string(m_savepoints.size() - 1);
    m_connection->Execute("RELEASE " + name, FaultPoint::Step);
    m_savepoints.pop_back();
    PopLevel();
}

void Session::RollbackSavepoint() noexcept
{
    if (m_savepoints.empty())
        return;
    const std::string name = "zp_sp" + std::to_string(m_savepoints.size() - 1);
    const std::size_t mark = m_savepoints.back();
    m_savepoints.pop_back();
    PopLevel();
    // A root changed inside may be back as it was.
    m_roots.clear();
    // A doomed transaction is gone in SQLite: there is no savepoint to undo, and the top-level frame fails.
    if (m_connection->doomed())
        return;
    sqlite3* db = m_connection->handle();
    const int rc =
        sqlite3_exec(db, ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK || sqlite3_get_autocommit(db) != 0)
    {
        // The level's work could not be undone: nothing of the transaction may be committed now.
        const int code = rc != SQLITE_OK ? sqlite3_extended_errcode(db) : SQLITE_ABORT;
        m_connection->Doom(DatabaseError(
            KindOfSqliteCode(code), code, path(), m_connection->label(),
            "rolling back the nested transaction: " +
                std::string(rc != SQLITE_OK ? sqlite3_errmsg(db) : "the transaction was ended")));
        return;
    }
    // Tables made inside may be gone again; the next use checks.
    m_sessionTables.clear();
    m_newTables.clear();
    // An object changed in place in a read-only session would be lost silently by the reload: the session
    // fails instead, as its commit would have.
    if (m_kind == TransactionKind::ReadOnly && HasChangesInPlace())
    {
        m_connection->Doom(DatabaseError(DatabaseErrorKind::ReadOnly, 0, path(), m_connection->label(),
                                         "changing a stored object in a read-only transaction"));
        return;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        Entry& e = *m_entries[i];
        if (e.m_released)
            continue;
        e.m_object->OnRolledBack();
        if (i >= mark && e.m_created)
        {
            if (!e.m_deleted)
                m_byOid.erase(e.m_object->oid());
            e.m_deleted = true;
            continue;
        }
        try
        {
            const bool wasDeleted = e.m_deleted;
            e.m_deleted = !Reload(e);
            if (wasDeleted && !e.m_deleted)
                m_byOid[e.m_object->oid()] = &e;
        }
        catch (...)
        {
            // A failed reload leaves the instance as it was; the outer transaction's own work decides.
        }
    }
}

Session::Entry& Session::AddEntry(std::unique_ptr<Persistent> object, const PersistentClass& cls,
                                  bool created)
{
    cls.PlaceMembers(object.get());
    std::unique_ptr<Entry> e;
    if (m_spareEntries.empty())
        e = std::make_unique<Entry>();
    else
    {
        e = std::move(m_spareEntries.back());
        m_spareEntries.pop_back();
    }
    e->m_object = std::move(object);
    e->m_class = &cls;
    e->m_created = created;
    e->m_object->m_session = this;
    Entry& ref = *e;
    m_byOid[ref.m_object->oid()] = &ref;
    m_entries.push_back(std::move(e));
    return ref;
}

ObjectId Session::NewObjectId(const std::string& className)
{
    AssertOpen();
    auto st = m_connection->Prepare(kInsertObject);
    st.Bind(1, className);
    st.Step();
    return m_connection->LastInsertRowId();
}

void Session::EnsureTable(const PersistentClass& cls)
{
    if (!cls.has_table() || TableKnown(cls.name()))
        return;
    if (m_kind == TransactionKind::ReadOnly || m_connection->read_only())
        return;
    m_connection->Execute(cls.create_sql());
    for (const std::string& sql : cls.index_sql())
        m_connection->Execute(sql);
    m_sessionTables.insert(cls.name());
    m_newTables.insert(cls.name());
}

bool Session::TableKnown(const std::string& name)
{
    if (m_connection->SawTable(name) || m_sessionTables.count(name))
        return true;
    if (!m_file->KnowsTable(name))
        return false;
    m_connection->NoteTable(name);
    return true;
}

bool Session::ClassTableKnown(const PersistentClass& cls)
{
    if (m_connection->SawTableOf(&cls))
        return true;
    if (!TableKnown(cls.name()))
        return false;
    if (m_connection->SawTable(cls.name()))
        m_connection->NoteTableOf(&cls);
    return true;
}

bool Session::PrepareTable(const PersistentClass& cls)
{
    EnsureTable(cls);
    if (TableKnown(cls.name()))
        return true;
    auto st = m_connection->Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    st.Bind(1, cls.name());
    if (!st.Step())
        return false;
    m_connection->NoteTable(cls.name());
    m_file->AddTables({cls.name()});
    return true;
}

void Session::EnsureRecordTable(const RecordLayout& layout)
{
    if (TableKnown(layout.m_name))
        return;
    if (m_kind == TransactionKind::ReadOnly || m_connection->read_only())
        return;
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(layout.m_name) +
                      " (array INTEGER NOT NULL, idx INTEGER NOT NULL";
    for (const auto& leaf : layout.m_leaves)
        sql += ", " + QuoteIdentifier(leaf.m_column) + " " + SqlType(leaf.m_type);
    sql += ", PRIMARY KEY (array, idx)) WITHOUT ROWID";
    m_connection->Execute(sql);
    m_sessionTables.insert(layout.m_name);
    m_newTables.insert(layout.m_name);
}

void Session::Adopt(std::unique_ptr<Persistent> object, const PersistentClass& cls)
{
    AssertOpen();
    RequireUpdate("creating an object");
    if (object->m_oid != 0)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                            "object is already stored");
    EnsureTable(cls);
    cls.PlaceMembers(object.get());
    const ObjectId oid = NewObjectId(cls.name());
    object->m_oid = oid;
    Row row;
    if (cls.has_table())
    {
        row = cls.layout().Write(object.get());
        auto st = m_connection->Prepare(cls.insert_sql());
        st.Bind(1, oid);
        for (std::size_t i = 0; i < row.size(); ++i)
            st.Bind(static_cast<int>(i) + 2, row[i]);
        st.Step();
    }
    Persistent* raw = object.get();
    Entry& e = AddEntry(std::move(object), cls, true);
    e.m_snapshot = std::move(row);
    raw->OnCreatedInDatabase();
}

void Session::AdoptEach(std::vector<std::unique_ptr<Persistent>> objects, const PersistentClass& cls)
{
    AssertOpen();
    if (objects.empty())
        return;
    RequireUpdate("creating an object");
    for (const auto& object : objects)
    {
        if (!object || &object->persistent_class() != &cls)
            throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                                "a batch of new objects holds objects of " + cls.name() + " alone");
        if (object->m_oid != 0)
            throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                                "object is already stored");
    }
    EnsureTable(cls);
    cls.PlaceMembers(objects.front().get());
    const std::size_t n = objects.size();
    // The ids: each statement's rows get rising ids; RETURNING hands them out in no promised order.
    std::vector<ObjectId> oids;
    oids.reserve(n);
    std::size_t done = 0;
    if (n >= kBatchRows)
    {
        auto st = m_connection->Prepare(ObjectRowsSql());
        st.Bind(1, cls.name());
        for (; done + kBatchRows <= n; done += kBatchRows)
        {
            const std::size_t first = oids.size();
            while (st.Step())
                oids.push_back(st.ColumnInteger(0));
            st.Reset(false);
            std::sort(oids.begin() + static_cast<std::ptrdiff_t>(first), oids.end());
        }
    }
    for (; done < n; ++done)
        oids.push_back(NewObjectId(cls.name()));
    if (oids.size() != n)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                            "the new objects' ids did not come back");
    std::vector<Row> rows(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        objects[i]->m_oid = oids[i];
        if (cls.has_table())
            rows[i] = cls.layout().Write(objects[i].get());
    }
    if (cls.has_table())
    {
        const std::string& batchSql = ClassRowsSql(cls);
        const std::size_t perRow = cls.layout().m_leaves.size() + 1;
        std::size_t i = 0;
        if (!batchSql.empty() && n >= kBatchRows)
        {
            auto st = m_connection->Prepare(batchSql);
            for (; i + kBatchRows <= n; i += kBatchRows)
            {
                for (std::size_t r = 0; r < kBatchRows; ++r)
                {
                    const int first = static_cast<int>(r * perRow) + 1;
                    st.Bind(first, oids[i + r]);
                    for (std::size_t k = 0; k < rows[i + r].size(); ++k)
                        st.Bind(first + static_cast<int>(k) + 1, rows[i + r][k]);
                }
                st.Step();
                st.Reset(false);
            }
        }
        if (i < n)
        {
            auto st = m_connection->Prepare(cls.insert_sql());
            for (; i < n; ++i)
            {
                st.Bind(1, oids[i]);
                for (std::size_t k = 0; k < rows[i].size(); ++k)
                    st.Bind(static_cast<int>(k) + 2, rows[i][k]);
                st.Step();
                st.Reset(false);
            }
        }
    }
    std::vector<Persistent*> made;
    made.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        made.push_back(objects[i].get());
        AddEntry(std::move(objects[i]), cls, true).m_snapshot = std::move(rows[i]);
    }
    for (Persistent* object : made)
        object->OnCreatedInDatabase();
}

std::vector<ObjectId> Session::NumberEach(const PersistentClass& cls, std::size_t leaf,
                                          const std::vector<ObjectId>& oids, std::int64_t first)
{
    AssertOpen();
    RequireUpdate("changing a stored object");
    std::vector<ObjectId> numbered;
    if (oids.empty() || !cls.has_table() || cls.is_abstract() || !PrepareTable(cls))
        return numbered;
    const auto json = [](const std::vector<ObjectId>& ids)
    {
        std::string text = "[";
        char digits[24];
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            if (i)
                text += ',';
            text.append(digits, std::to_chars(digits, digits + sizeof digits, ids[i]).ptr);
        }
        return text + "]";
    };
    const std::string table = QuoteIdentifier(cls.name());
    const std::string update = "UPDATE " + table + " SET " +
                               QuoteIdentifier(cls.layout().m_leaves[leaf].m_column) +
                               " = ?2 + j.key FROM json_each(?1) AS j WHERE " + table + ".oid = j.value";
    {
        // Usually every id names an object of the class, each once: then one statement numbers them all.
        auto st = m_connection->Prepare(update);
        st.Bind(1, json(oids)).Bind(2, first);
        st.Step();
        std::vector<ObjectId> sorted = oids;
        std::sort(sorted.begin(), sorted.end());
        if (m_connection->Changes() == static_cast<int>(oids.size()) &&
            std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            numbered = oids;
    }
    if (numbered.empty())
    {
        // Otherwise those that are (a gone one takes no number), in the order given, numbered again.
        {
            auto st = m_connection->Prepare("SELECT j.value FROM json_each(?1) AS j JOIN " + table +
                                            " AS t ON t.oid = j.value ORDER BY j.key");
            st.Bind(1, json(oids));
            while (st.Step())
                numbered.push_back(st.ColumnInteger(0));
        }
        if (numbered.empty())
            return numbered;
        auto st = m_connection->Prepare(update);
        st.Bind(1, json(numbered)).Bind(2, first);
        st.Step();
    }
    // Instances loaded in this transaction hold the numbers too, as read back (their snapshots as well).
    const FieldLeaf& column = cls.layout().m_leaves[leaf];
    for (std::size_t i = 0; i < numbered.size(); ++i)
    {
        auto it = m_byOid.find(numbered[i]);
        if (it == m_byOid.end() || it->second->m_deleted || it->second->m_released)
            continue;
        Entry& e = *it->second;
        column.Set(e.m_object.get(), Value::Integer(first + static_cast<std::int64_t>(i)));
        if (leaf < e.m_snapshot.size())
            e.m_snapshot[leaf] = column.Get(e.m_object.get());
    }
    return numbered;
}

void Session::ReadRow(Entry& e, const Connection::Statement& stmt, int firstColumn)
{
    const RecordLayout& layout = e.m_class->layout();
    const auto& leaves = layout.m_leaves;
    if (layout.m_indexColumns.empty())
    {
        // A plain number at a known place takes its column straight (the conversions of its Value).
        char* object = reinterpret_cast<char*>(e.m_object.get());
        for (std::size_t i = 0; i < leaves.size(); ++i)
        {
            const FieldLeaf& leaf = leaves[i];
            const int column = firstColumn + static_cast<int>(i);
            if (!leaf.m_plain || leaf.m_offset < 0 ||
                !stmt.ColumnInto(column, object + leaf.m_offset, leaf.m_size,
                                 leaf.m_type == ColumnType::Real))
                leaf.Set(object, stmt.Column(column));
        }
        // The snapshot is what the object writes, so that a stored NULL read as 0 does not count as a
        // change; written in place, into the room a reused entry has.
        e.m_snapshot.resize(leaves.size());
        for (std::size_t i = 0; i < leaves.size(); ++i)
        {
            Value& snapshot = e.m_snapshot[i];
            const FieldLeaf& leaf = leaves[i];
            if (leaf.m_plain && leaf.m_offset >= 0 && snapshot.m_text.empty())
            {
                // A number: its kind and value, without moving a text in.
                const Value number = leaf.Get(object);
                snapshot.m_kind = number.m_kind;
                snapshot.m_integer = number.m_integer;
                snapshot.m_real = number.m_real;
            }
            else
                snapshot = leaf.Get(object);
        }
        return;
    }
    // A class with member indexes writes only its changed columns (UpdateRow), which is right only where
    // the snapshot is what is stored. Each leaf is a member of its own, so its value written back right
    // after it was set is what Write would give.
    Row snapshot;
    snapshot.reserve(leaves.size());
    bool exact = true;
    for (std::size_t i = 0; i < leaves.size(); ++i)
    {
        const Value stored = stmt.Column(firstColumn + static_cast<int>(i));
        leaves[i].Set(e.m_object.get(), stored);
        snapshot.push_back(leaves[i].Get(e.m_object.get()));
        exact = exact && snapshot.back() == stored;
    }
    e.m_snapshot = std::move(snapshot);
    e.m_exact = exact;
}

bool Session::Reload(Entry& e)
{
    const ObjectId oid = e.m_object->oid();
    if (!e.m_class->has_table())
    {
        auto st = m_connection->Prepare(kObjectExists);
        st.Bind(1, oid);
        return st.Step();
    }
    auto st = m_connection->Prepare(e.m_class->select_sql());
    st.Bind(1, oid);
    if (!st.Step())
        return false;
    ReadRow(e, st, 1);
    return true;
}

Persistent* Session::FromRow(const PersistentClass& cls, const Connection::Statement& stmt)
{
    AssertOpen();
    const ObjectId oid = stmt.ColumnInteger(0);
    if (auto it = m_byOid.find(oid); it != m_byOid.end())
        return it->second->m_deleted ? nullptr : it->second->m_object.get();
    auto object = cls.Create();
    object->m_oid = oid;
    Entry& e = AddEntry(std::move(object), cls, false);
    ReadRow(e, stmt, 1);
    return e.m_object.get();
}

Persistent* Session::Cached(ObjectId oid, const PersistentClass& expected, bool& found)
{
    auto it = m_byOid.find(oid);
    found = it != m_byOid.end();
    if (!found)
        return nullptr;
    Entry& e = *it->second;
    if (e.m_deleted)
        return nullptr;
    if (!e.m_class->IsA(expected))
        throw DatabaseError(DatabaseErrorKind::TypeMismatch, 0, path(), m_connection->label(),
                            "object " + std::to_string(oid) + " is a " + e.m_class->name() + ", not a " +
                                expected.name());
    return e.m_object.get();
}

Persistent* Session::Load(ObjectId oid, const PersistentClass& expected)
{
    AssertOpen();
    if (oid == 0)
        return nullptr;
    bool found = false;
    if (Persistent* p = Cached(oid, expected, found); found)
        return p;
    // The usual case costs one statement: an object of exactly the expected class is in its table.
    if (expected.has_table() && !expected.is_abstract() && ClassTableKnown(expected))
    {
        auto st = m_connection->Prepare(expected.select_sql());
        st.Bind(1, oid);
        if (st.Step())
            return FromRow(expected, st);
    }
    std::string className;
    {
        auto st = m_connection->Prepare(kSelectClass);
        st.Bind(1, oid);
        if (!st.Step())
            return nullptr; // dangling: the object was deleted
        className = st.ColumnText(0);
    }
    return LoadAs(oid, className, expected);
}

Persistent* Session::PickObject(ObjectId dict, std::int32_t key, const PersistentClass& expected)
{
    AssertOpen();
    // The entry found before, while the file is unchanged: one statement, as for a kept reference. The
    // object's read begins the transaction's read, after which the check holds; an entry that is no longer
    // current is forgotten and looked up again.
    if (const Connection::PickedEntry* picked = m_connection->FindPickedEntry(dict, key))
    {
        const Connection::PickedEntry entry = *picked;
        Persistent* object = nullptr;
        if (!entry.m_class)
            object = Load(entry.m_oid, expected);
        else
        {
            bool found = false;
            object = Cached(entry.m_oid, expected, found);
            if (!found)
                object =
                    LoadClass(entry.m_oid, *static_cast<const PersistentClass*>(entry.m_class), expected);
        }
        if (m_connection->IsCurrent(entry))
            return object;
        m_connection->ForgetPickedEntry(dict, key);
    }
    if (expected.has_table() && !expected.is_abstract())
    {
        // A dictionary of a concrete class: the entry, then the object by its table (Load's fast path).
        ObjectId oid = 0;
        {
            auto st = m_connection->Prepare(
                "SELECT value FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2 ORDER BY seq LIMIT 1");
            st.Bind(1, dict).Bind(2, static_cast<std::int64_t>(key));
            if (!st.Step())
                return nullptr;
            oid = st.ColumnInteger(0);
        }
        m_connection->NotePickedEntry(dict, key, oid, nullptr);
        return Load(oid, expected);
    }
    ObjectId oid = 0;
    std::string className;
    {
        auto st = m_connection->Prepare(
            "SELECT value, class FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2 ORDER BY seq LIMIT 1");
        st.Bind(1, dict).Bind(2, static_cast<std::int64_t>(key));
        if (!st.Step())
            return nullptr;
        oid = st.ColumnInteger(0);
        if (st.ColumnIsNull(1))
        {
            m_connection->NotePickedEntry(dict, key, oid, nullptr);
            return Load(oid, expected); // an entry without its class: look it up
        }
        className = st.ColumnText(1);
    }
    bool found = false;
    if (Persistent* p = Cached(oid, expected, found); found)
        return p;
    Persistent* object = LoadAs(oid, className, expected);
    // The entry's class as LoadAs resolved it (a class this program does not know threw there).
    // A class without a table is made without a read, which the check of a remembered entry needs.
    const auto* cls = className == expected.name()
                          ? &expected
                          : static_cast<const PersistentClass*>(m_connection->CachedClass(className));
    if (cls && cls->has_table())
        m_connection->NotePickedEntry(dict, key, oid, cls);
    return object;
}

Persistent* Session::LoadAs(ObjectId oid, const std::string& className, const PersistentClass& expected)
{
    const PersistentClass* cls = &expected;
    if (className != expected.name())
    {
        cls = static_cast<const PersistentClass*>(m_connection->CachedClass(className));
        if (!cls)
        {
            cls = PersistentClass::Find(className);
            if (cls)
                m_connection->CacheClass(className, cls);
        }
    }
    if (!cls)
        throw DatabaseError(DatabaseErrorKind::TypeMismatch, 0, path(), m_connection->label(),
                            "object " + std::to_string(oid) + " is of class " + className +
                                ", which this program does not know");
    return LoadClass(oid, *cls, expected);
}

Persistent* Session::LoadClass(ObjectId oid, const PersistentClass& cls, const PersistentClass& expected)
{
    if (!cls.IsA(expected))
        throw DatabaseError(DatabaseErrorKind::TypeMismatch, 0, path(), m_connection->label(),
                            "object " + std::to_string(oid) + " is a " + cls.name() + ", not a " +
                                expected.name());
    if (cls.is_abstract())
        throw DatabaseError(DatabaseErrorKind::TypeMismatch, 0, path(), m_connection->label(),
                            "object " + std::to_string(oid) + " has the abstract class " + cls.name());
    if (!cls.has_table())
    {
        auto object = cls.Create();
        object->m_oid = oid;
        return AddEntry(std::move(object), cls, false).m_object.get();
    }
    auto st = m_connection->Prepare(cls.select_sql());
    st.Bind(1, oid);
    if (!st.Step())
        return nullptr;
    if (!m_connection->SawTableOf(&cls) && !m_newTables.count(cls.name()))
    {
        if (!m_connection->SawTable(cls.name()))
        {
            m_connection->NoteTable(cls.name());
            m_file->AddTables({cls.name()});
        }
        m_connection->NoteTableOf(&cls);
    }
    return FromRow(cls, st);
}

void Session::UpdateRow(Entry& e, const Row& row)
{
    const std::string& sql = e.m_class->update_sql();
    if (sql.empty())
        return;
    // An UPDATE that sets an indexed column rewrites that index's entry even when the value is the same:
    // for a class with member indexes only the columns that changed are written (the event log's storing
    // step gives each staged event its UID and nothing else).
    if (e.m_exact && !e.m_class->layout().m_indexColumns.empty() && e.m_snapshot.size() == row.size())
    {
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < row.size(); ++i)
            if (!(row[i] == e.m_snapshot[i]))
                changed.push_back(i);
        if (changed.size() < row.size())
        {
            auto st = m_connection->Prepare(UpdateColumnsSql(*e.m_class, changed));
            for (std::size_t k = 0; k < changed.size(); ++k)
                st.Bind(static_cast<int>(k) + 1, row[changed[k]]);
            st.Bind(static_cast<int>(changed.size()) + 1, e.m_object->oid());
            st.Step();
            return;
        }
    }
    auto st = m_connection->Prepare(sql);
    for (std::size_t i = 0; i < row.size(); ++i)
        st.Bind(static_cast<int>(i) + 1, row[i]);
    st.Bind(static_cast<int>(row.size()) + 1, e.m_object->oid());
    st.Step();
    e.m_exact = true;
}

bool Session::HasChangesInPlace() const noexcept
{
    try
    {
        for (const auto& p : m_entries)
        {
            const Entry& e = *p;
            if (e.m_deleted || e.m_released || !e.m_class->has_table() ||
                e.m_class->layout().m_leaves.empty())
                continue;
            if (!WritesSnapshot(e.m_class->layout(), e.m_object.get(), e.m_snapshot))
                return true;
        }
    }
    catch (...)
    {
        return true; // an object that cannot be written out is not as it was read
    }
    return false;
}

void Session::Flush()
{
    AssertOwnThread();
    for (auto& p : m_entries)
    {
        Entry& e = *p;
        if (e.m_deleted || e.m_released || !e.m_class->has_table() || e.m_class->layout().m_leaves.empty())
            continue;
        if (WritesSnapshot(e.m_class->layout(), e.m_object.get(), e.m_snapshot))
            continue;
        Row row = e.m_class->layout().Write(e.m_object.get());
        RequireUpdate("changing a stored object");
        UpdateRow(e, row);
        e.m_snapshot = std::move(row);
    }
}

void Session::Delete(Persistent* object, Transaction& tx)
{
    AssertOpen();
    if (!object || object->m_session != this)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                            "deleting an object that belongs to no open transaction on this database");
    auto it = m_byOid.find(object->oid());
    if (it == m_byOid.end() || it->second->m_deleted)
        return;
    RequireUpdate("deleting an object");
    Entry& e = *it->second;
    object->OnPersistentDelete(tx);
    if (e.m_deleted)
        return; // the removal code deleted it already
    if (e.m_class->has_table())
    {
        auto st = m_connection->Prepare(e.m_class->delete_sql());
        st.Bind(1, object->oid());
        st.Step();
    }
    auto st = m_connection->Prepare(kDeleteObject);
    st.Bind(1, object->oid());
    st.Step();
    e.m_deleted = true;
}

std::int64_t Session::DeleteFirstOfList(Persistent& list, std::int64_t count, const PersistentClass& cls,
                                        Transaction& tx)
{
    AssertOpen();
    if (list.m_session != this)
        throw DatabaseError(
            DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
            "a batched delete from a list that belongs to no open transaction on this database");
    if (!cls.has_table() || cls.is_abstract())
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                            "batched delete of " + cls.name() + ", which has no table of its own");
    RequireUpdate("deleting objects");
    // The statements read the stored rows: changes made in place go first.
    Flush();
    const ObjectId listId = list.oid();
    std::int64_t firstPos = 0, lastPos = 0;
    {
        auto st =
            m_connection->Prepare("SELECT count(*), min(pos), max(pos) FROM (SELECT pos FROM zp_list_entry "
                                  "WHERE list = ?1 ORDER BY pos LIMIT ?2)");
        st.Bind(1, listId).Bind(2, count < 0 ? std::int64_t{-1} : count);
        st.Step();
        if (st.ColumnInteger(0) == 0)
            return 0;
        firstPos = st.ColumnInteger(1);
        lastPos = st.ColumnInteger(2);
    }
    // Objects of other classes take the one-by-one way; all are loaded first, so that an entry naming an
    // object that is not a `cls` fails before anything changed.
    std::vector<ObjectId> otherIds;
    {
        auto st = m_connection->Prepare(
            "SELECT e.value FROM zp_list_entry e JOIN zp_object o ON o.oid = e.value WHERE e.list = ?1 AND "
            "e.pos BETWEEN ?2 AND ?3 AND o.class <> ?4");
        st.Bind(1, listId).Bind(2, firstPos).Bind(3, lastPos).Bind(4, cls.name());
        while (st.Step())
            otherIds.push_back(st.ColumnInteger(0));
    }
    std::vector<Persistent*> others;
    for (ObjectId oid : otherIds)
        if (Persistent* object = Load(oid, cls))
            others.push_back(object);
    for (Persistent* object : others)
        Delete(object, tx);

    std::vector<ObjectId> deleted;
    {
        auto st =
            m_connection->Prepare("DELETE FROM zp_object WHERE class = ?4 AND oid IN (SELECT value FROM "
                                  "zp_list_entry WHERE list = ?1 AND pos BETWEEN ?2 AND ?3) RETURNING oid");
        st.Bind(1, listId).Bind(2, firstPos).Bind(3, lastPos).Bind(4, cls.name());
        while (st.Step())
            deleted.push_back(st.ColumnInteger(0));
    }
    if (!deleted.empty())
    {
        auto st =
            m_connection->Prepare("DELETE FROM " + QuoteIdentifier(cls.name()) +
                                  " WHERE oid IN (SELECT value FROM zp_list_entry WHERE list = ?1 AND pos "
                                  "BETWEEN ?2 AND ?3)");
        st.Bind(1, listId).Bind(2, firstPos).Bind(3, lastPos);
        st.Step();
    }
    std::int64_t taken = 0;
    {
        auto st =
            m_connection->Prepare("DELETE FROM zp_list_entry WHERE list = ?1 AND pos BETWEEN ?2 AND ?3");
        st.Bind(1, listId).Bind(2, firstPos).Bind(3, lastPos);
        st.Step();
        taken = m_connection->Changes();
    }
    for (ObjectId oid : deleted)
        if (auto it = m_byOid.find(oid); it != m_byOid.end())
            it->second->m_deleted = true;
    return taken;
}

std::int64_t Session::AppendToList(Persistent& list, const PersistentClass& cls, const QuerySpec& querySpec)
{
    AssertOpen();
    if (list.m_session != this)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                            "appending to a list that belongs to no open transaction on this database");
    if (!cls.has_table() || cls.is_abstract())
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, path(), m_connection->label(),
                            "query over " + cls.name() + ", which has no table of its own");
    RequireUpdate("inserting into a list");
    // The statement reads the stored rows: changes made in place go first.
    Flush();
    if (!PrepareTable(cls))
        return 0;
    std::int64_t firstPos = 0;
    {
        auto st =
            m_connection->Prepare("SELECT coalesce(max(pos) + 1, 0) FROM zp_list_entry WHERE list = ?1");
        st.Bind(1, list.oid());
        st.Step();
        firstPos = st.ColumnInteger(0);
    }
    // The ids in the query's order, all read before the list changes (the query may read that table).
    std::vector<ObjectId> oids;
    {
        std::vector<Value> params;
        const std::string sql = BuildAppendSql(cls, querySpec, params);
        auto st = m_connection->Prepare(sql);
        for (std::size_t i = 0; i < params.size(); ++i)
            st.Bind(static_cast<int>(i) + 1, params[i]);
        while (st.Step())
            oids.push_back(st.ColumnInteger(0));
    }
    // Each numbered by its place, in batches bound as one JSON array each (json_each's key is the place in
    // the array): a window numbering the rows inside the INSERT cost more than the whole selection.
    constexpr std::size_t kBatch = 5000;
    auto insert = m_connection->Prepare(
        "INSERT INTO zp_list_entry (list, pos, value) SELECT ?1, ?2 + key, value FROM json_each(?3)");
    std::string json;
    for (std::size_t done = 0; done < oids.size(); done += kBatch)
    {
        const std::size_t end = std::min(oids.size(), done + kBatch);
        json.assign("[");
        char digits[24];
        for (std::size_t i = done; i < end; ++i)
        {
            if (i > done)
                json += ',';
            json.append(digits, std::to_chars(digits, digits + sizeof digits, oids[i]).ptr);
        }
        json += ']';
        insert.Bind(1, list.oid()).Bind(2, firstPos + static_cast<std::int64_t>(done)).Bind(3, json);
        insert.Step();
        insert.Reset();
    }
    return static_cast<std::int64_t>(oids.size());
}

bool Session::IsDeleted(const Persistent* object) const
{
    if (!object)
        return true;
    auto it = m_byOid.find(object->oid());
    return it == m_byOid.end() || it->second->m_deleted;
}

bool Session::ReserveRecordImage(std::size_t bytes)
{
    // Enough for the plans of a few hundred ports made in one transaction; a larger batch reads the rest
    // back from the database.
    constexpr std::size_t kRecordImageBudget = 32u << 20;
    if (bytes > kRecordImageBudget - m_recordImageBytes)
        return false;
    m_recordImageBytes += bytes;
    return true;
}

void Session::ReleaseCacheAfter(std::size_t mark)
{
    Flush();
    for (std::size_t i = mark; i < m_entries.size(); ++i)
    {
        Entry& e = *m_entries[i];
        if (e.m_released)
            continue;
        auto it = m_byOid.find(e.m_object->oid());
        if (it != m_byOid.end() && it->second == &e)
            m_byOid.erase(it);
        e.m_object.reset();
        e.m_released = true;
    }
}
} // namespace zp::objectstore
