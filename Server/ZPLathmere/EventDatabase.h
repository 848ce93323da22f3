// The event database's maintenance work outside the worker: DBINIT, the start-up sweep of retrieval results,
// ConvertTime, the purge settings; and the purge and the three daily rules that the worker runs.
#pragma once

#include "Server/ZPLathmere/EventRecords.h"

#include "ObjectStore/Database.h"
#include "Time/TimeTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zp::lathmere
{
inline constexpr int kEventSchemaVersion = 1;
inline constexpr const char* kDatabaseValue = "ZPEventDatabase";
inline constexpr const char* kTimeConvertLog = "ZPLathmereTimeConvert.csv";

// DBINIT: a fresh database with an empty event collection (next UID 0), the default settings and
// "timeConverted". S_OK or the failure's HRESULT.
HRESULT CreateEventDatabase(const std::string& path);

// Removes every root whose name begins with "EventList" and the list it holds. A database that cannot be
// opened, and errors of the store, are passed over (the server starts all the same). The roots removed.
int SweepEventLists(const std::string& path);

// ConvertTime over the stored events, the trace log at logPath. A _RETURN_CODE.
std::int32_t ConvertEventTimes(const std::string& path, const std::string& logPath);

struct MaintenanceSettings
{
    LONG changeType = MAINTENANCE_DAYS;
    LONG daysToLive = 0;
    LONG eventsToLive = 0;
    LONG sizeToLive = 0;
};

// Stores the type and only the value that belongs to it. A _RETURN_CODE.
std::int32_t SetMaintenanceSettings(const std::string& path, const MaintenanceSettings& settings);
// Fills `settings` only when they were found. A _RETURN_CODE.
std::int32_t GetMaintenanceSettings(const std::string& path, MaintenanceSettings& settings);

// The age rule's cut-off: now less `days` days, rounded to three decimals as "%.3f" writes it.
DATE AgeCutOff(DATE nowUtc, LONG days);

// The daily maintenance by the stored rule, on the worker's handle; nowUtc is the time of the run. The events
// removed (0 for an unknown rule); throws DatabaseError.
std::int64_t RunDailyMaintenance(zp::objectstore::Database& db, DATE nowUtc);

// Empties the log in transactions of at most `batch` events (oldest first); `onBatch` hears each
// transaction's count once it committed. The events removed; throws DatabaseError.
std::int64_t PurgeEvents(zp::objectstore::Database& db, const std::function<void(std::int64_t)>& onBatch,
                         std::int64_t batch = 100);
} // namespace zp::lathmere
