// What the element base does with a device event: the fixed event table (event id to text, alarm-setup entry,
// alarm-id field, event-log type and alarm event type), the alarm notice that tells an element an alarm is
// gone, the token the element base passes to the side servers, and where it reads the threshold names.
// The operations themselves are CNetworkElement's (NetworkElement.h).
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zp::server
{
// Device-event ids that the table knows.
inline constexpr ULONG kEventOnline = 0x20001;
inline constexpr ULONG kEventOffline = 0x20002;
inline constexpr ULONG kEventQnbHardwareFailure = 0x20003;
inline constexpr ULONG kEventThresholdViolation = 0x30008;
inline constexpr ULONG kEventThresholdClear = 0x3000b;
inline constexpr ULONG kEventHealthStatus = 0xf0001;

// The threshold indexes of events 0x30008 and 0x3000b: 0 to 3 thresholds 1 to 4, 4 the interval threshold.
inline constexpr LONG kIntervalThresholdIndex = 4;

// One event of the table, resolved for its threshold index where it has one.
struct DeviceEventEntry
{
    ULONG eventId = 0;
    std::string text;         // the mail's "Event Type"
    bool systemSetup = false; // the entry is the system controller's (threshold clear), not the element's
    int setupIndex = 0;
    int alarmIdField = 0;    // index into CNetworkElement::m_alarmIds
    LONG logType = 0;        // _EVENT_TYPE of the event log
    LONG alarmEventType = 0; // _CEVENTTYPE of the alarm server
    bool hasThresholdIndex = false;
};

// The entry of the id; for 0x30008 and 0x3000b `thresholdIndex` chooses the threshold and its text comes
// from `thresholdText`. Empty for an id the table does not know and for a threshold index outside 0 to 4.
std::optional<DeviceEventEntry> find_device_event(ULONG eventId, LONG thresholdIndex,
                                                  const std::function<std::string(LONG)>& thresholdText);

// The alarm-type text of the acknowledgement log by _CEVENTTYPE; empty for a type without one.
std::string alarm_type_text(LONG eventType);

// The alarm-id field that an alarm notice of the event type clears (forget_alarm_id); -1 for none.
int alarm_id_field_of(LONG eventType);

// The record of notification code 5 of handle_device_event: an alarm is gone.
struct CAlarmNotice
{
    LONG m_alarmId = 0;
    LONG m_flag = 1;
    LONG m_reserved = 0;
    LONG m_eventType = 0; // _CEVENTTYPE
};

// The token the element base passes to the side servers: the server's own, set by the element manager that
// owns the process's globals. 0 before.
void set_element_token(LONG token);
LONG get_element_token();

// The four threshold names as the server's own system controller object gives them (GetThresholdNames).
// The reader answers a failure when the object cannot be made or does not answer; the element base then
// uses "Threshold %d Violation". Without a reader every lookup counts as failed.
using ThresholdNameReader = std::function<HRESULT(std::vector<std::string>& names)>;
void set_threshold_name_reader(ThresholdNameReader reader);

// The server's computer name as the mail names it: at most 15 characters of `host`.
std::string mail_computer_name(const std::string& host);
} // namespace zp::server
