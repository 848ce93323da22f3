// A user's alarm requests (the system controller's IAlarmClear) in steps, so that the alarm server's and the
// event log's calls, whose answers are the request's answer, are made with no frame open (no write lock
// held): a read frame, the calls, an update frame. CNetworkElement::clear_alarm and update_ack_state are
// the same steps in the caller's one frame.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"
#include "ObjectStore/Transaction.h"

#include <string>
#include <vector>

namespace zp::server
{
class CNetworkElement;
using zp::objectstore::Transaction;

// clear_alarm: the label of its alarm record and the log flag of the system controller's clear setup.
struct AlarmClearRead
{
    std::string label;
    bool log = false;
};
AlarmClearRead read_alarm_clear(Transaction& tx, CNetworkElement& element);
// The calls: UpdateAlarm (unreachable or failed: ZPS_E_DEVICE_STATE, and the element is not told), then
// LogEvent when the flag is set. tellElement: the alarm was cleared, the element's notice is due. The
// answer is clear_alarm's.
HRESULT send_alarm_clear(LONG uid, LONG alarmId, const std::string* user, const AlarmClearRead& read,
                         bool& tellElement);
// The element's notice of the cleared alarm, in an update frame.
void tell_alarm_cleared(Transaction& tx, CNetworkElement& element, LONG alarmId);

// update_ack_state: the alarm server's UpdateAckState, whose answer is the request's (the interface
// cache's failure when the alarm server cannot be reached).
HRESULT send_ack_state(LONG alarmId, LONG ackState, const std::string* user);
// The element's part, in an update frame: the last threshold index, its notice (a negative answer is
// returned) and the log entry, a row of the event outbox.
LONG record_ack_state(Transaction& tx, CNetworkElement& element, LONG eventType, LONG alarmId,
                      const std::string* user, LONG latched);
// sync_alarms at the server's start: the ids of the twelve fields it passes, read in the caller's frame; the
// alarm server's CheckAlarms with no frame open; its answer applied in an update frame (a field that took
// another id meanwhile keeps it), which ends with notify_name_and_state without the name.
struct AlarmSyncQuery
{
    LONG uid = 0;
    std::vector<int> ids;
    std::vector<int> checked;
    HRESULT answer = E_UNEXPECTED; // none yet
};
AlarmSyncQuery read_alarm_sync(const CNetworkElement& element);
void send_alarm_sync(AlarmSyncQuery& query);
void apply_alarm_sync(Transaction& tx, CNetworkElement& element, const AlarmSyncQuery& query);
// The answers of every element in one update frame on the database at `path`.
HRESULT apply_alarm_syncs(const std::string& path, const std::vector<AlarmSyncQuery>& queries);
} // namespace zp::server
