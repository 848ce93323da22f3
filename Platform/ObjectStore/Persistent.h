// The base of every persistent class. A persistent object lives in the database; its C++ instance lives only
// inside the transaction that created or loaded it, and is written back at commit when it changed. Letting
// the C++ instance go never deletes the stored object: Transaction::Delete does, and runs OnPersistentDelete
// first.
#pragma once

#include <cstdint>

namespace zp::objectstore
{
class PersistentClass;
class Transaction;
class Session;

using ObjectId = std::int64_t;

// Constructor tag for loading: a class whose ordinary constructor does database work (minting a UID, creating
// children) gives a constructor taking LoadTag that does none; the layer uses it to rebuild stored objects.
struct LoadTag
{
};

class Persistent
{
public:
    Persistent() = default;
    // A copy is a new transient object, not a second handle on the stored one.
    Persistent(const Persistent&) {}
    Persistent& operator=(const Persistent&) { return *this; }
    virtual ~Persistent() = default;

    virtual const PersistentClass& persistent_class() const = 0;

    // The object's id in its database; 0 while it is transient.
    ObjectId oid() const { return m_oid; }

protected:
    // The class's own removal code, run by Transaction::Delete inside the caller's transaction before the
    // object's rows are removed: deleting owned objects, telling other servers. The default does nothing.
    virtual void OnPersistentDelete(Transaction& tx);
    // Called once the new object has its id and its row (collections write their initial entries here).
    virtual void OnCreatedInDatabase() {}
    // Called when a nested transaction is rolled back, before the object's row is read again: whatever the
    // instance keeps beside its row (a record map's copy of its rows) may be stale now.
    virtual void OnRolledBack() {}

private:
    friend class Session;
    ObjectId m_oid = 0;
    Session* m_session = nullptr;

protected:
    // The session the object belongs to, for collections; null while transient.
    Session* session() const { return m_session; }
};
} // namespace zp::objectstore
