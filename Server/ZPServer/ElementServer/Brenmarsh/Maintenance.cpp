// EvolveDB and CompactDB.
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Registry/Registry.h"

namespace zp::server
{
namespace
{
constexpr const char* kEvolveCaption = "Schema Evolution Error!";
constexpr const char* kEvolveQuestion =
    "Usage: /EvolveDB <db> <adb> <workdb> \nDo you want ZPServer to assume database locations";
constexpr const char* kCompactCaption = "/CompactDB Error";
} // namespace

std::vector<std::string> assumed_database_locations(const std::string& serverDir)
{
    std::string dir = serverDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return {dir + "/databases/ZPdatabase.db", dir + "/databases/ZPDatabase.adb", dir + "/databases/work.db"};
}

HRESULT evolve_db(const std::vector<std::string>& operands, CMaintenanceConsole& console)
{
    std::vector<std::string> names = operands;
    if (names.size() != 3)
    {
        if (!console.AskYesNo(kEvolveCaption, kEvolveQuestion))
            return S_OK;
        std::string dir;
        if (const LONG error = read_server_text(kZephrinServerDirValue, dir); error != ERROR_SUCCESS)
        {
            console.Message(kEvolveCaption, "The server's folder (\"ZephrinServerDir\") is not set");
            return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
        }
        names = assumed_database_locations(dir);
    }
    const HRESULT hr = evolve_database(names[0], BrenmarshMigrations());
    if (FAILED(hr))
    {
        console.Message(kEvolveCaption, "The database " + names[0] + " could not be evolved");
        return hr;
    }
    // S_FALSE: no evolution was needed; that ends the operation quietly.
    return S_OK;
}

HRESULT compact_db(CMaintenanceConsole& console)
{
    if (const HRESULT hr = server_globals_init(); FAILED(hr) && hr != ZPS_E_ALREADY_INITIALIZED)
    {
        console.Message(kCompactCaption, "Sorry-unable to open database");
        return hr;
    }
    const char* name = get_database_name();
    const HRESULT hr = name ? compact_database(name) : ZPS_E_DATABASE_OPEN;
    if (FAILED(hr))
        console.Message(kCompactCaption, hr == ZPS_E_DATABASE_OPEN ? "Sorry-unable to open database"
                                                                   : "The database could not be compacted");
    (void)server_globals_cleanup();
    return hr;
}
HRESULT dbinit(CMaintenanceConsole& console)
{
    if (const HRESULT hr = server_globals_init(); FAILED(hr) && hr != ZPS_E_ALREADY_INITIALIZED)
    {
        console.Message("/DBINIT Error", "Sorry-unable to create database");
        return hr;
    }
    const char* name = get_database_name();
    const HRESULT hr =
        name ? initialize_central_database(name, kBrenmarshSchemaVersion) : ZPS_E_DATABASE_OPEN;
    if (FAILED(hr))
        console.Message("/DBINIT Error", "Sorry-unable to create database");
    (void)server_globals_cleanup();
    return hr;
}
} // namespace zp::server
