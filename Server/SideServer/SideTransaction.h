// The retried transaction every database access of a side server runs in, with the side servers' result
// codes:
//
//     const std::int32_t code = RunSideTransaction(g_path.Get(), ZP_TX_LABEL("txLog"),
//     TransactionKind::Update,
//         [&](Transaction& tx) {
//             auto events = RequireRoot<CEventCollection>(tx, "EventCollection");
//             ...
//             return CALL_OK;
//         });
//
// The object store begins a busy or conflicting body again from its start, up to the database's retry limit
// (DatabaseOptions::m_retryLimit), and then fails with "The transaction was retried more than %d times".
// Here every failure becomes one code: no database at the path CALL_NO_DATABASE_EXISTS (2); a root that is
// missing or holds nothing (RequireRoot) CALL_NO_COLLECTION_EXISTS (3), with the attempt rolled back; any
// error of the database CALL_MISC_OSTORE_ERROR (16), with one error line naming the database, the label and
// the error in the process's log (syslog for a server run by IceGrid). Otherwise the body's own code.
//
// No transaction stays open across an outgoing call: make the call (Modal) before or after the body, never
// in it (a call that re-enters the thread while it waits would join the open transaction).
#pragma once

#include "ObjectStore/Transaction.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace zp::server
{
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;
using zp::objectstore::TransactionLabel;

// The body answers its _RETURN_CODE; it commits unless it calls tx.Abort().
using SideTransactionBody = std::function<std::int32_t(Transaction&)>;

// Opens the database at path (for update), runs the body, closes the database.
std::int32_t RunSideTransaction(const std::string& path, const TransactionLabel& label, TransactionKind kind,
                                const SideTransactionBody& body,
                                const zp::objectstore::DatabaseOptions& options = {});
// The same on a handle the server keeps open.
std::int32_t RunSideTransaction(zp::objectstore::Database& db, const TransactionLabel& label,
                                TransactionKind kind, const SideTransactionBody& body);

// Thrown by RequireRoot: the transaction answers CALL_NO_COLLECTION_EXISTS.
class CMissingCollection : public std::runtime_error
{
public:
    explicit CMissingCollection(const std::string& root);
};

// The reference a root holds; throws CMissingCollection when the root is missing or holds nothing.
template <class T> zp::objectstore::Ref<T> RequireRoot(Transaction& tx, const std::string& name)
{
    auto ref = tx.RootRef<T>(name);
    if (!ref || !tx.Exists(ref))
        throw CMissingCollection(name);
    return ref;
}

// DBINIT: a fresh database at path (mode 0664; an old file and its WAL files are replaced), then the roots in
// one retried transaction labelled `label`, with the root "timeConverted" too when withTimeConverted (a
// server that knows ConvertTime). S_OK, or the failure's HRESULT (E_INVALIDARG for an empty path) with a line
// in the log.
HRESULT CreateSideDatabase(const std::string& path, int schemaVersion, const TransactionLabel& label,
                           const std::function<void(Transaction&)>& roots, bool withTimeConverted);

inline constexpr const char* kTimeConvertedRoot = "timeConverted";
} // namespace zp::server
