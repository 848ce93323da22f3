// The central server's database maintenance switches that work without serving: "EvolveDB" and
// "CompactDB". Each runs in the process started with its switch; a failure is the result (the switch's
// exit status is 1 then) and its message is on the console.
#pragma once

#include "Com/HResult.h"

#include <string>
#include <vector>

namespace zp::server
{
class CMaintenanceConsole;

// The database locations assumed when EvolveDB is given no names: the database, the evolved schema
// database and the work database in the folder's "databases" folder.
std::vector<std::string> assumed_database_locations(const std::string& serverDir);

// EvolveDB with its operands (the database, the evolved schema database, the work database). With any other
// count the console asks whether to assume the locations (no answer, or no terminal: nothing is done). The
// database is evolved in place, each migration in its own transaction, so the other two names are taken and
// not used. S_OK also when no evolution was needed.
[[nodiscard]] HRESULT evolve_db(const std::vector<std::string>& operands, CMaintenanceConsole& console);
// DBINIT: a new central database (its registry name) with every root, replacing the file.
[[nodiscard]] HRESULT dbinit(CMaintenanceConsole& console);
// CompactDB: the central database (its registry name) rewritten without its free space.
[[nodiscard]] HRESULT compact_db(CMaintenanceConsole& console);
} // namespace zp::server
