// The hierarchy model's maintenance switches: dbinit (a fresh database with the system controller) and
// EvolveDB.
#pragma once

#include "Com/HResult.h"

#include <string>
#include <vector>

namespace zp::server
{
class CMaintenanceConsole;
}

namespace zp::server::pimbrook
{
// A fresh database at the path under "ZPPimbrookelDatabase": 0x80042102 when the path cannot be read.
HRESULT CreateHierarchyDatabase();

// The defaults EvolveDB assumes: the database, the evolved schema database and the work database under
// the server's folder.
std::vector<std::string> AssumedDatabaseLocations(const std::string& serverDir);

// EvolveDB <db> <adb> <workdb>: evolves <db> in place, each step in its own transaction, so <adb> and
// <workdb> are taken and not used. Without the three operands the console asks whether to assume the
// defaults. An up-to-date database is not an error.
HRESULT EvolveHierarchyDatabase(const std::vector<std::string>& operands, CMaintenanceConsole& console);
} // namespace zp::server::pimbrook
