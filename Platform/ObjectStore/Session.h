// The state of one top-level transaction on one database file and thread: the borrowed connection, the
// savepoints of nested transactions, and the cache of the objects created or loaded in it (one C++ instance
// per stored object, so that every holder sees the same changes). Internal to the layer.
//
// Cache rules: an entry's snapshot is the row as last stored; Flush writes every entry whose row now differs.
// Flush runs before a savepoint of an update session begins, before a query and at commit. Rolling back a
// savepoint reloads every cached object from the database in place (pointers stay valid) and marks objects
// created inside it as deleted; in a read-only session an object changed in place dooms the session
// there instead. Instances are destroyed only when the session ends.
//
// A session belongs to the thread that made it (its connection is SQLite's, used by one thread); the entry
// points check that they run there and, for object work, inside the open transaction (Log/Assert.h).
#pragma once

#include "ObjectStore/Connection.h"
#include "ObjectStore/Persistent.h"
#include "ObjectStore/Transaction.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zp::objectstore
{
class DatabaseFile;

class Session
{
public:
    Session(std::shared_ptr<DatabaseFile> file, std::unique_ptr<Connection> connection, TransactionKind kind,
            const DatabaseOptions& options, const TransactionLabel& label);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The open session of the calling thread on `file`, or null. A read session begun outside the thread's
    // present blocking call (zp::com::RunBlockingCall) is none: a call that the wait runs meanwhile has a
    // transaction of its own, in which it may write. An update session is joined as ever (it holds the write
    // lock; element code opens none across a unit call, Server/ZPServer/README.md).
    static Session* Current(const DatabaseFile* file);

    void Begin();
    void Commit();
    // Rolls back whatever is open; never throws.
    void Rollback() noexcept;
    // A nested transaction of `kind`: while a read-only one is open, writes are refused as in a read-only
    // top-level transaction.
    void BeginSavepoint(TransactionKind kind);
    void ReleaseSavepoint();
    // Undoes the innermost level's work. When that fails, or SQLite ended the transaction already, the
    // session is doomed instead (doomed()): the rest of the transaction fails and nothing of it is stored.
    void RollbackSavepoint() noexcept;
    int depth() const { return static_cast<int>(m_savepoints.size()); }
    // The first error of a transaction that SQLite ended (see Connection), or null.
    const DatabaseError* doomed() const { return m_connection->doomed(); }

    Connection& connection()
    {
        AssertOwnThread();
        return *m_connection;
    }
    TransactionKind kind() const { return m_kind; }
    DatabaseFile& file() { return *m_file; }
    const std::string& path() const;
    // Throws DatabaseError (ReadOnly) unless the session may write.
    void RequireUpdate(const char* what) const;

    // Objects.
    void Adopt(std::unique_ptr<Persistent> object, const PersistentClass& cls);
    // Batch.h's NewEach: every object of exactly `cls`, stored in the order given, 16 rows to a statement.
    void AdoptEach(std::vector<std::unique_ptr<Persistent>> objects, const PersistentClass& cls);
    // Batch.h's NumberEach: the integer column `leaf` of the objects `oids` of exactly `cls` set to first,
    // first + 1, ... in the order given, skipping ids that name no such object; the ids numbered.
    std::vector<ObjectId> NumberEach(const PersistentClass& cls, std::size_t leaf,
                                     const std::vector<ObjectId>& oids, std::int64_t first);
    // Whether `object` belongs to this session.
    bool Owns(const Persistent& object) const { return object.m_session == this; }
    Persistent* Load(ObjectId oid, const PersistentClass& expected);
    // The object a dictionary holds first under `key`, in one statement with its class; null when the key
    // (or the dictionary) holds nothing or the object is gone.
    Persistent* PickObject(ObjectId dict, std::int32_t key, const PersistentClass& expected);
    // The cached instance for a row just read (first column oid, then the class's columns), made if needed.
    Persistent* FromRow(const PersistentClass& cls, const Connection::Statement& stmt);
    void Delete(Persistent* object, Transaction& tx);
    // Transaction::DeleteFirst: the first `count` entries of `list` (all when negative) and the objects of
    // `cls` they name, set-based; objects of other classes through Delete. The entries taken out.
    std::int64_t DeleteFirstOfList(Persistent& list, std::int64_t count, const PersistentClass& cls,
                                   Transaction& tx);
    bool IsDeleted(const Persistent* object) const;
    // Transaction::AppendSelected: the ids of the query's objects appended to `list` in the query's order.
    std::int64_t AppendToList(Persistent& list, const PersistentClass& cls, const QuerySpec& querySpec);
    void Flush();
    // Whether an object of the cache differs from its row as last stored.
    bool HasChangesInPlace() const noexcept;
    void EnsureTable(const PersistentClass& cls);
    // Makes the table in an update session; in a read-only one tells whether it exists (a class of which
    // no object was ever stored has none, and a query over it finds nothing).
    bool PrepareTable(const PersistentClass& cls);
    void EnsureRecordTable(const RecordLayout& layout);
    // A new row in zp_object for an object of class `className`; its id.
    ObjectId NewObjectId(const std::string& className);

    // Record maps keep a copy of the rows they wrote (RecordMap.h) out of this budget, spent per session:
    // true when `bytes` more fit.
    bool ReserveRecordImage(std::size_t bytes);

    // The roots read in this transaction (Transaction.cpp): each name's kind and value as zp_root holds
    // them, or nullopt where it holds none. A frame looks its collection root up for every element it
    // finds; the table is read once per name. An entry goes when its root is changed, all of them when a
    // level is rolled back or the transaction ends.
    struct RootRow
    {
        std::string kind;
        Value value;
    };
    std::unordered_map<std::string, std::optional<RootRow>>& roots() { return m_roots; }

    // Address-space marker support: the cache position now, and dropping (after a flush) what came later.
    std::size_t CacheMark() const { return m_entries.size(); }
    void ReleaseCacheAfter(std::size_t mark);

private:
    struct Entry
    {
        std::unique_ptr<Persistent> m_object;
        const PersistentClass* m_class = nullptr;
        Row m_snapshot;
        bool m_deleted = false;
        bool m_created = false;
        bool m_released = false; // dropped by an address-space marker; the instance is gone
        // The snapshot is the stored row column for column (not so where a stored NULL reads as 0), so that
        // a change may write only the columns that changed.
        bool m_exact = true;
    };
    void AssertOwnThread() const;
    // On its own thread, between Begin and the end of the transaction.
    void AssertOpen() const;
    // The table exists and is committed (or was made in this session).
    bool TableKnown(const std::string& name);
    Persistent* Cached(ObjectId oid, const PersistentClass& expected, bool& found);
    Persistent* LoadAs(ObjectId oid, const std::string& className, const PersistentClass& expected);
    // LoadAs once the class is known (`cls` named by the stored object, resolved).
    Persistent* LoadClass(ObjectId oid, const PersistentClass& cls, const PersistentClass& expected);
    // TableKnown for a class's table, remembered by the class on the connection.
    bool ClassTableKnown(const PersistentClass& cls);
    void PopLevel();
    void EndCount() noexcept;
    Entry& AddEntry(std::unique_ptr<Persistent> object, const PersistentClass& cls, bool created);
    bool Reload(Entry& e);
    void ReadRow(Entry& e, const Connection::Statement& stmt, int firstColumn);
    void UpdateRow(Entry& e, const Row& row);

    std::shared_ptr<DatabaseFile> m_file;
    std::unique_ptr<Connection> m_connection;
    TransactionKind m_kind;
    DatabaseOptions m_options;
    bool m_open = false;
    const std::thread::id m_thread = std::this_thread::get_id();
    bool m_counted = false; // counted as an open update transaction of the thread (Com/ThreadWait.h)
    int m_waitDepth = 0;    // the thread's blocking-call depth at Begin (Com/ThreadWait.h)
    // The cache's containers and spare entries, kept per thread from one session to the next so that a
    // short transaction allocates no buckets, vectors or entries of its own (Session.cpp, Spare()).
    struct Storage
    {
        std::vector<std::unique_ptr<Entry>> m_entries;
        std::unordered_map<ObjectId, Entry*> m_byOid;
        std::vector<std::unique_ptr<Entry>> m_spare;
    };
    static Storage& Spare();
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::unordered_map<ObjectId, Entry*> m_byOid;
    std::vector<std::unique_ptr<Entry>> m_spareEntries;
    std::vector<std::size_t> m_savepoints; // cache size when each savepoint began
    int m_readOnlyLevels = 0;              // open nested read-only transactions
    std::vector<TransactionKind> m_levelKinds;
    std::set<std::string> m_newTables;
    std::set<std::string> m_sessionTables;
    std::size_t m_recordImageBytes = 0;
    std::unordered_map<std::string, std::optional<RootRow>> m_roots;
};
} // namespace zp::objectstore
