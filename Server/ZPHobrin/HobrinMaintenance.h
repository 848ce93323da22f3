// The catalogue's maintenance switches: DBINIT, ConvertTime and EvolveDB (RegServer and UnregServer are the
// frame's registration, RegServer removing the old entries first).
#pragma once

#include "Server/ServerCommon/MaintenanceConsole.h"

#include "Com/HResult.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zp::objectstore
{
struct Migration;
}

namespace zp::hobrin
{
// A new database at the configured path with the roots SnapshotCollection and timeConverted.
HRESULT CreateHobrinDatabase();

// ConvertTime on the configured database, its log "ZPHobrinTimeConvert.csv" in the current folder. The
// _RETURN_CODE of the conversion.
std::int32_t ConvertHobrinTime();

// The schema steps of the catalogue's database (none yet: version 1 is the first).
std::span<const zp::objectstore::Migration> HobrinMigrations();

// The names EvolveDB assumes under the installation folder: <dir>/Databases/ZPHobrinDatabase.db,
// ZPHobrinDatabase.adb and scwork.db.
std::vector<std::string> AssumedLocations(const std::string& serverDir);

// EvolveDB. argumentCount is the count of the command line's entries, the program's path included;
// operands the switch's operands. With exactly five entries the first operand is evolved; otherwise the
// console asks whether to assume the locations (No does nothing). The other two names are taken and not
// used: each schema step is its own transaction and needs no schema or work database.
HRESULT EvolveHobrinDatabase(std::size_t argumentCount, const std::vector<std::string>& operands,
                             zp::server::CMaintenanceConsole& console);
} // namespace zp::hobrin
