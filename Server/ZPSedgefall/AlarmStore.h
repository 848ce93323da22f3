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
// The answer to a client's first call after the server switched its notifications off (its sinks did not
// answer, or it fell too far behind): the alarm server's own code, no transport failure, on which the client
// advises again and reloads the active alarms.
inline constexpr HRESULT kAlarmSwitchedOff = static_cast<HRESULT>(0x80042206);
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

// Raises, updates and acknowledgements that came together, stored in one transaction (one durable commit)
// in the order given, each by the rule of its single step above; the outcomes in that order, or nothing when
// the transaction failed (then none is stored).
enum class AlarmChangeKind
{
    Raise,      // info
    Update,     // id, info, flag: de-escalation allowed
    Acknowledge // id, flag: acknowledged (the record is removed)
};
struct AlarmChange
{
    AlarmChangeKind kind = AlarmChangeKind::Raise;
    std::int32_t id = 0;
    const A::ALARMINFO* info = nullptr; // a raise's or an update's, held by the caller
    bool flag = false;
    // The call's key (Interfaces/Slice/CallKey.h): a change whose key was taken before is not made again.
    std::string sender{};
    std::int64_t row = 0;
    bool keyed() const { return !sender.empty() && row > 0; }
};
struct AlarmChangeOutcome
{
    std::optional<A::ALARMDISPLAYINFO> raised; // the new record of a raise
    UpdateOutcome update;                      // an update's change or removal, an acknowledgement's removal
    bool repeated = false;                     // a keyed change taken before: nothing changed
    std::int32_t firstId = 0;                  // a repeated raise: the id the first one handed out
};
// A keyed change is looked up first (CAlarmCallTaken): taken before, it is only answered (repeated, and a
// raise's first id); otherwise it is made and its key stored with it.
HRESULT StoreAlarmChanges(zp::objectstore::Database& db, const std::vector<AlarmChange>& changes,
                          std::vector<AlarmChangeOutcome>& outcomes);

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
