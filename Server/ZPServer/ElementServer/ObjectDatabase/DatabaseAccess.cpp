// Database opening and maintenance for the central server.
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/DatabaseError.h"

#include <functional>

namespace zp::server
{
namespace
{
// Opens, creates and closes databases by path, and runs each maintenance job through one shared
// template. Maintain opens the path for update, hands the database to the job's lambda and returns
// the lambda's HRESULT; its local handle is released on the way out. A failed open was already
// reported by open_database, so it is just passed on. A DatabaseError from the job is reported
// under the job's name and becomes ZPS_E_DATABASE_EXCEPTION, while other exception types reach the
// caller.
template <class Work> HRESULT Maintain(const std::string& path, const char* what, Work&& work)
{
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return ZPS_E_DATABASE_OPEN;
    try
    {
        return work(*db);
    }
    catch (const zp::objectstore::DatabaseError& e)
    {
        report_database_error(std::string(what) + " failed: " + e.what());
        return ZPS_E_DATABASE_EXCEPTION;
    }
}
} // namespace

HRESULT open_database(const std::string& path, bool readOnly, DatabasePtr& db)
{
    std::string error;
    const HRESULT hr = zp::objectstore::Database::Open(
        path, readOnly ? zp::objectstore::OpenMode::ReadOnly : zp::objectstore::OpenMode::Update, db, {},
        &error);
    // Any success code is folded into S_OK, so callers see just two results.
    if (SUCCEEDED(hr))
        return S_OK;
    report_database_error("cannot open database " + path + ": " + error + " (" + HResultText(hr) + ")");
    return ZPS_E_DATABASE_OPEN;
}

HRESULT create_database(const std::string& path, int schemaVersion, DatabasePtr& db)
{
    std::string error;
    const HRESULT hr = zp::objectstore::Database::Create(path, schemaVersion, db, {}, 0664, &error);
    if (SUCCEEDED(hr))
        return S_OK;
    report_database_error("cannot create database " + path + ": " + error + " (" + HResultText(hr) + ")");
    return ZPS_E_DATABASE_OPEN;
}

void close_database(DatabasePtr& db)
{
    // Close reaches the object that other copies of the pointer share, whereas reset drops only
    // this reference.
    if (db)
        db->Close();
    db.reset();
}

HRESULT compact_database(const std::string& path)
{
    return Maintain(path, "compaction",
                    [](zp::objectstore::Database& db)
                    {
                        db.Compact();
                        return S_OK;
                    });
}

HRESULT evolve_database(const std::string& path, std::span<const zp::objectstore::Migration> migrations)
{
    // A second run with the same migrations finds nothing to do and gives S_FALSE, which still
    // passes SUCCEEDED.
    return Maintain(path, "schema evolution",
                    [&](zp::objectstore::Database& db)
                    { return db.Evolve(migrations).evolved() ? S_OK : S_FALSE; });
}

HRESULT backup_database(const std::string& path, const std::string& image)
{
    return Maintain(path, "backup",
                    [&](zp::objectstore::Database& db)
                    {
                        db.Backup(image);
                        return S_OK;
                    });
}
} // namespace zp::server
