// The database steps of the enhanced alarms, each one retried transaction on a handle of the alarm database
// that the caller opened for its call. A fetch is split in two: PlanFetch decides in a short transaction
// what the card is to be asked for, the caller asks the central server and the card with no transaction
// open, and StoreFetched stores the answer in a second transaction that skips every threshold stored
// meanwhile (one record per alarm id and threshold index).
#pragma once

#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "Com/HResult.h"
#include "ObjectStore/Database.h"

#include "SEDGEFALLLib.h"

#include <array>
#include <cstddef>
#include <vector>

namespace zp::sedgefall
{
namespace A = Zephrin::Sedgefall;

inline constexpr HRESULT kEnhNoRecord = static_cast<HRESULT>(0x80042203);
inline constexpr HRESULT kEnhNoDatabase = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT kEnhCentralFailed = static_cast<HRESULT>(0x80043001);
inline constexpr HRESULT kEnhCardUnreachable = static_cast<HRESULT>(0x80043000);
inline constexpr HRESULT kEnhCardRefused = static_cast<HRESULT>(0x80043002);
inline constexpr HRESULT kEnhCardNotReady = static_cast<HRESULT>(0x80043003);

// The collection is cut back to its newest kEnhKeepRecords records when a successful fetch finds
// kEnhCutAtRecords or more stored.
inline constexpr std::int64_t kEnhCutAtRecords = 10000;
inline constexpr std::int64_t kEnhKeepRecords = 5000;

using PortAlarmIds = std::array<ULONG, kJBN1NumThresholds>;

// What a fetch asks the card for: requested[i] non-zero for threshold index i.
struct FetchPlan
{
    bool fetch = false;
    std::array<LONG, kJBN1NumThresholds> requested{};
};

// The card's successful answer to ReqThresholdStats.
struct CardStatistics
{
    JBN1MonPlanRevStc revision{};
    USHORT numThresh = 0;
    USHORT numPoints = 0;
    JBN1TSStc thresh[kJBN1NumThresholds]{};
    JBN1TSPointStc points[kJBN1NumThresholds][kJBN1MaxMeasurements]{};
};

// One stored record's data, as GetThresholdData answers it.
struct StoredThreshold
{
    JBN1MonPlanRevStc revision{};
    JBN1TSStc thresh{};
    USHORT numPoints = 0;
    std::vector<JBN1TSPointStc> points; // the first numPoints points (at most 250)
};

// Creates the root and its collection when missing, then decides what to fetch (nothing with existOnly).
// When nothing is to be fetched, list receives the port's records. S_OK or kEnhNoDatabase.
HRESULT PlanFetch(zp::objectstore::Database& db, bool existOnly, ULONG uid, const PortAlarmIds& ids,
                  FetchPlan& plan, std::vector<A::ThresholdList>& list);

// Stores the card's answer (none: nothing to store): the cut when the collection holds kEnhCutAtRecords
// or more, then one record per returned threshold whose index has a port alarm id and no stored record
// for that id and index yet. list receives the port's records afterwards. S_OK or kEnhNoDatabase.
HRESULT StoreFetched(zp::objectstore::Database& db, ULONG uid, const PortAlarmIds& ids,
                     const CardStatistics* statistics, std::vector<A::ThresholdList>& list);

// The record of that alarm id and threshold index: S_OK, kEnhNoRecord (none, or no root), kEnhNoDatabase.
HRESULT ReadThreshold(zp::objectstore::Database& db, ULONG alarmId, USHORT index, StoredThreshold& out);

// Removes the first record of that alarm id: S_OK, kEnhNoRecord, kEnhNoDatabase.
HRESULT DeleteThreshold(zp::objectstore::Database& db, ULONG alarmId);
} // namespace zp::sedgefall
