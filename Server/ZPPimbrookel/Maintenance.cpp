/*
 * Runs the two maintenance jobs on the hierarchy database: making a fresh one and evolving an
 * existing one in place. Creation takes its path from the server settings and fills the collection
 * in a single labelled transaction. Evolution takes the path from the operands or, once the
 * console user agrees, from the assumed locations, then opens, evolves and closes the database,
 * showing failures on the console.
 */
#include "Server/ZPPimbrookel/Maintenance.h"

#include "Server/ZPPimbrookel/HierarchySchema.h"
#include "Server/ZPPimbrookel/Pimbrookel.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/SideTransaction.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/DatabaseError.h"

namespace zp::server::pimbrook
{
namespace
{
constexpr int kSchemaVersion = 1;
constexpr const char* kEvolveCaption = "Schema Evolution Error!";
constexpr const char* kEvolveQuestion =
    "Usage: /EvolveDB <db> <adb> <workdb> \nDo you want ZPPimbrookel to assume database locations";
constexpr const char* kServerDirValue = "ZephrinServerDir";
} // namespace

HRESULT CreateHierarchyDatabase()
{
    const std::string path = ReadServerValue(kDatabaseValue);
    if (path.empty())
        return HIER_E_NO_DATABASE;
    return CreateSideDatabase(
        path, kSchemaVersion, ZP_TX_LABEL("tx_create_hierarchy"),
        [](Transaction& tx) { CreateHierarchyCollection(tx); }, false);
}

std::vector<std::string> AssumedDatabaseLocations(const std::string& serverDir)
{
    std::string dir = serverDir;
    // Both slash styles are stripped, so "srv/" and "srv" give the same result,
    // "srv/Databases/ZPPimbrookelDatabase.db".
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    const std::string databases = dir + "/Databases/";
    return {databases + "ZPPimbrookelDatabase.db", databases + "ZPPimbrookelDatabase.adb",
            databases + "workcomm.db"};
}

HRESULT EvolveHierarchyDatabase(const std::vector<std::string>& operands, CMaintenanceConsole& console)
{
    std::vector<std::string> names = operands;
    // Two or four operands count the same as none: whatever was given is dropped and the question
    // is asked. Answering no is not an error, so S_OK comes back with nothing opened.
    if (names.size() != 3)
    {
        if (!console.AskYesNo(kEvolveCaption, kEvolveQuestion))
            return S_OK;
        names = AssumedDatabaseLocations(ReadServerValue(kServerDirValue));
    }
    std::shared_ptr<zp::objectstore::Database> db;
    std::string why;
    if (const HRESULT hr =
            zp::objectstore::Database::Open(names[0], zp::objectstore::OpenMode::Update, db, {}, &why);
        FAILED(hr))
    {
        console.Message(kEvolveCaption, "The database " + names[0] + " could not be opened: " + why);
        return hr;
    }
    // The store reports evolution failures by exception; they are turned into E_FAIL here so that
    // the caller sees only result codes.
    try
    {
        // No stored form has changed yet: the list of steps is empty and an up-to-date database stays silent.
        db->Evolve({});
    }
    catch (const zp::objectstore::DatabaseError& e)
    {
        console.Message(kEvolveCaption, std::string("The database could not be evolved: ") + e.what());
        return E_FAIL;
    }
    db->Close();
    return S_OK;
}
} // namespace zp::server::pimbrook
