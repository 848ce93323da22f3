// The central server's process globals: the central database's path name, read once from the settings at
// start-up (on the main thread, before other threads start), and the initialised flag. Also the settings
// and the server's own address, which the same callers need.
#pragma once

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include <atomic>
#include <string>

namespace zp::server
{
class CServerGlobals
{
public:
    // ZPS_E_ALREADY_INITIALIZED, changing nothing, when initialised already. Otherwise reads "database"
    // (a failure to open the key or read the value is returned as HRESULT_FROM_WIN32 of its error, and the
    // globals stay uninitialised), sets the flag and returns S_OK.
    HRESULT Init();
    // ZPS_E_NOT_INITIALIZED before Init; otherwise S_OK. The flag and the name stay: nothing is started
    // that would need ending, and callers may still ask for the name afterwards.
    HRESULT Cleanup();
    // The database's path name once initialised, otherwise null.
    const char* DatabaseName() const;

private:
    std::atomic<bool> m_initialised{false};
    std::string m_databaseName;
};

// The process's globals.
CServerGlobals& server_globals();

// Called by run_server and by every maintenance operation but EvolveDB.
HRESULT server_globals_init();
HRESULT server_globals_cleanup();
// The central database's path name; null before server_globals_init. Every open of the central database
// uses it.
const char* get_database_name();
} // namespace zp::server
