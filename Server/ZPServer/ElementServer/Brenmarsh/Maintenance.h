// The central server's database maintenance switches, which work on the central database instead of
// serving: DBINIT, ConvertTime, EvolveDB, CompactDB, RemoveMP, SendAckEvents, UpdateConfigAlarms and
// Update24ConfigAlarms. Each runs in the process started with its switch; a failure is the result (the
// switch's exit status is 1 then) and its message is on the console. A database that cannot be opened gives
// "Sorry-unable to open database" under the switch's caption ("/RemoveMP Error" and the like).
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

// The trace file of ConvertTime, in the working directory (written while "Logging" is set).
inline constexpr const char* kTimeConvertLogFile = "ZPServerTimeConvert.csv";
// ConvertTime: once per database (while the root "timeConverted" is missing), every element's stored dates
// from local time to UTC, in collection order, then the root; the trace file gets the title, each element's
// lines and the count. Its numbers are written in the C locale whatever the process's locale is.
[[nodiscard]] HRESULT convert_time(CMaintenanceConsole& console);
// RemoveMP: every port keeps its first (current) monitoring plan; the others are deleted.
[[nodiscard]] HRESULT remove_mp(CMaintenanceConsole& console);
// RemoveConReq: every control unit's pending connection requests removed (transaction
// "remove_connect_req").
[[nodiscard]] HRESULT remove_con_req(CMaintenanceConsole& console);
// UpdateConfigAlarms: setup 0 (configuration modified) of control units, cards and ports gets the level
// ALARMS_WARNING.
[[nodiscard]] HRESULT update_config_alarms(CMaintenanceConsole& console);
// Update24ConfigAlarms: setup 2 (configuration error) of control units and cards gets ALARMS_CRITICAL and the
// log flag; the cards' setup 0 gets the log flag, and ALARMS_WARNING where its level was ALARMS_NONE.
[[nodiscard]] HRESULT update_24config_alarms(CMaintenanceConsole& console);
// SendAckEvents: every port's outstanding threshold alarm acknowledged at the alarm server (and, while the
// system controller's setup 4 has its log flag, an acknowledgement event in the event log), its element-alarm
// id then 0. Runs the remoting run time itself and logs in with the service account for the token; nothing
// changes when the login or either side server fails.
[[nodiscard]] HRESULT send_ack_events(CMaintenanceConsole& console);
} // namespace zp::server
