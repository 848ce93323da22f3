// The database steps of the alarm-changing calls, each one retried update transaction on a handle of the
// alarm database, and the read of the active list. Every step answers S_OK or kAlarmDatabaseFailure (the
// collection is missing or the transaction failed after its retries); an id that names no record is no
// failure and changes nothing.
#pragma once

#include "Com/HResult.h"
#include "ObjectStore/Database.h"

#include "SEDGEFALLLib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zp::sedgefall
{
namespace A = Zephrin::Sedgefall;

inline constexpr HRESULT kAlarmDatabaseFailure = static_cast<HRESULT>(0x80042200);
inline constexpr HRESULT kAlarmNoPermission = static_cast<HRESULT>(0x80042205);
inline constexpr HRESULT kAlarmUnknownIds = static_cast<HRESULT>(0x00042207);
inline constexpr HRESULT kAlarmNoDatabase = static_cast<HRESULT>(0x8000FFFF);

// The longest source name a rename stores; longer names are cut on a whole character.
inline constexpr std::size_t kMaxSourceNameCharacters = 99;
// The name cut to at most kMaxSourceNameCharacters UTF-8 characters.
std::string CutSourceName(const std::string& name);

// What a removal tells the clients.
struct RemovedAlarm
{
    std::int32_t id = 0;
    std::int32_t uid = 0;
    std::int32_t event = 0;
};

// Raise: a new record with the next id; display is the new alarm's record (ID 0 on failure).
HRESULT StoreNewAlarm(zp::objectstore::Database& db, const A::ALARMINFO& info, A::ALARMDISPLAYINFO& display);
// Several raises in one transaction (one durable commit): a record each, with consecutive ids in the order
// of infos; displays holds their records in that order, or nothing when the transaction failed (then none
// is stored).
HRESULT StoreNewAlarms(zp::objectstore::Database& db, const std::vector<A::ALARMINFO>& infos,
                       std::vector<A::ALARMDISPLAYINFO>& displays);

struct UpdateOutcome
{
    std::optional<A::ALARMDISPLAYINFO> changed;
    std::optional<RemovedAlarm> removed;
};
// Update by id (cases A, B, C) or, with id 0, the clear by source name of a port threshold event.
HRESULT StoreUpdateAlarm(zp::objectstore::Database& db, std::int32_t id, const A::ALARMINFO& info,
                         bool allowDeEscalation, UpdateOutcome& outcome);

// Acknowledge: with acknowledged, the record is removed.
HRESULT StoreUpdateAck(zp::objectstore::Database& db, std::int32_t id, bool acknowledged,
                       std::optional<RemovedAlarm>& removed);

// Rename every record of the element; renamed says whether there was one.
HRESULT StoreUpdateSource(zp::objectstore::Database& db, std::int32_t uid, const std::string& name,
                          bool& renamed);

// The stored alarms not hidden, in list order, in one read transaction; send answers false to stop.
HRESULT ReadActiveAlarms(zp::objectstore::Database& db,
                         const std::function<bool(const A::ALARMDISPLAYINFO&)>& send);

// What a reconciliation removes, collected in one transaction: records not acknowledgement-required are
// cleared, the others acknowledged away.
struct Reconciliation
{
    std::vector<RemovedAlarm> clear;
    std::vector<std::int32_t> acknowledge;
};
// CheckAlarms: found[i] is set for each listed id the element has.
HRESULT CollectCheckAlarms(zp::objectstore::Database& db, std::int32_t uid,
                           const std::vector<std::int32_t>& ids, std::vector<bool>& found,
                           Reconciliation& out);
// CheckElements: the records of elements not in uids.
HRESULT CollectCheckElements(zp::objectstore::Database& db, const std::vector<std::int32_t>& uids,
                             Reconciliation& out);

// The projection of a stored record.
class CAlarmElement;
A::ALARMDISPLAYINFO Project(const CAlarmElement& alarm);
} // namespace zp::sedgefall
