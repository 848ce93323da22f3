/*
 * Runs a caller's body as a retried transaction and turns whatever happens into one result code.
 * Both RunSideTransaction overloads and CreateSideDatabase go through Run, which holds the only
 * exception handlers. The overload with a path and CreateSideDatabase open their own handle and
 * close it after Run; the overload with a Database leaves the handle to its caller.
 */
#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Log/Log.h"
#include "ObjectStore/DatabaseError.h"

#include <exception>
#include <memory>
#include <new>

namespace zp::server
{
namespace
{
using zp::objectstore::Database;
using zp::objectstore::DatabaseError;

constexpr const char* kArea = "database";

std::int32_t Run(Database& db, const TransactionLabel& label, TransactionKind kind,
                 const SideTransactionBody& body)
{
    std::int32_t code = CALL_OK;
    try
    {
        // The store may call this lambda several times, so the body must bear being repeated from
        // its start. Its code leaves through the captured variable.
        zp::objectstore::RunTransaction(db, label, kind,
                                        [&](Transaction& tx)
                                        {
                                            // Each attempt starts from CALL_OK, so the code of an
                                            // attempt that was rolled back is not carried into the
                                            // next.
                                            code = CALL_OK;
                                            code = body(tx);
                                        });
        return code;
    }
    catch (const CMissingCollection&)
    {
        // This handler must stay before the one for std::exception, the base of
        // CMissingCollection; behind it a missing root would be logged and answered with
        // CALL_MISC_OSTORE_ERROR.
        return CALL_NO_COLLECTION_EXISTS;
    }
    catch (const DatabaseError& e)
    {
        zp::log::Write(zp::log::Level::Error, kArea, "%s", e.what());
    }
    catch (const std::bad_alloc&)
    {
        zp::log::Write(zp::log::Level::Error, kArea, "database %s, transaction %s: out of memory",
                       db.path().c_str(), label.Text().c_str());
    }
    catch (const std::exception& e)
    {
        // Not the database's own error, but nothing may leave a server method; the attempt was rolled back.
        zp::log::Write(zp::log::Level::Error, kArea, "database %s, transaction %s: %s", db.path().c_str(),
                       label.Text().c_str(), e.what());
    }
    // The three handlers that write a log line end here, so the caller sees one code and the log
    // tells them apart.
    return CALL_MISC_OSTORE_ERROR;
}
} // namespace

CMissingCollection::CMissingCollection(const std::string& root) : std::runtime_error("no root " + root) {}

std::int32_t RunSideTransaction(const std::string& path, const TransactionLabel& label, TransactionKind kind,
                                const SideTransactionBody& body,
                                const zp::objectstore::DatabaseOptions& options)
{
    // An empty path counts as no database and leaves no log line.
    if (path.empty())
        return CALL_NO_DATABASE_EXISTS;
    std::shared_ptr<Database> db;
    std::string why;
    const HRESULT hr = Database::Open(path, zp::objectstore::OpenMode::Update, db, options, &why);
    if (FAILED(hr))
    {
        // No file, or one this process may not open: there is no database. Anything else is the store's
        // error.
        if (hr == HRESULT_FROM_WIN32(2) /* ERROR_FILE_NOT_FOUND */ || hr == E_ACCESSDENIED)
            return CALL_NO_DATABASE_EXISTS;
        zp::log::Write(zp::log::Level::Error, kArea, "database %s, transaction %s: %s", path.c_str(),
                       label.Text().c_str(), why.c_str());
        return CALL_MISC_OSTORE_ERROR;
    }
    // Run answers with a code even when the body throws a standard exception, so Close is still
    // reached.
    const std::int32_t code = Run(*db, label, kind, body);
    db->Close();
    return code;
}

std::int32_t RunSideTransaction(Database& db, const TransactionLabel& label, TransactionKind kind,
                                const SideTransactionBody& body)
{
    return Run(db, label, kind, body);
}

HRESULT CreateSideDatabase(const std::string& path, int schemaVersion, const TransactionLabel& label,
                           const std::function<void(Transaction&)>& roots, bool withTimeConverted)
{
    if (path.empty())
    {
        zp::log::Write(zp::log::Level::Error, kArea, "DBINIT: the database path is not set (%s)",
                       label.Text().c_str());
        return E_INVALIDARG;
    }
    std::shared_ptr<Database> db;
    std::string why;
    if (const HRESULT hr = Database::Create(path, schemaVersion, db, {}, 0664, &why); FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, kArea, "DBINIT of %s: %s", path.c_str(), why.c_str());
        return hr;
    }
    // The roots and the timeConverted marker are made in one transaction, so they are committed
    // together or not at all. As the attempt may be repeated, the roots callback should work only
    // through tx.
    const std::int32_t code = Run(*db, label, TransactionKind::Update,
                                  [&](Transaction& tx)
                                  {
                                      roots(tx);
                                      if (withTimeConverted)
                                          tx.CreateRoot(kTimeConvertedRoot);
                                      return CALL_OK;
                                  });
    db->Close();
    // The callers of DBINIT need an HRESULT, so every code but CALL_OK becomes E_FAIL.
    return code == CALL_OK ? S_OK : E_FAIL;
}
} // namespace zp::server
