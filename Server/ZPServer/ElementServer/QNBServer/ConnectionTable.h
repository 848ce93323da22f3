// The process's connection table (Element UID to connection state: 1 the unit answered its last link test,
// 0 not) under one lock, the names of a unit's four keeper events, and the connection operations that work
// without the unit's element: the keeper's forms, which take the UID, the event-sink number and the address.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <string>

namespace zp::server
{
// The keeper's events, formatted with the unit's UID (wait order: CONNECT_REQ 0, WATCHDOG_CK 1,
// SHUTDOWN_CK 2, WATCHDOG_MODIFIED 3).
inline constexpr const char* kConnectRequestEvent = "CONNECT_REQ_%li";
inline constexpr const char* kWatchdogEvent = "WATCHDOG_CK_%li";
inline constexpr const char* kShutdownEvent = "SHUTDOWN_CK_%li";
inline constexpr const char* kWatchdogModifiedEvent = "WATCHDOG_MODIFIED_%li";
std::string unit_event_name(const char* pattern, LONG uid);
// Opens the unit's event by name and sets it: false when the keeper has not made it.
bool set_unit_event(const char* pattern, LONG uid);

// The state of the UID (an absent UID is inserted with 0).
LONG lookup_connection_state(LONG uid);
void store_connection_state(LONG uid, LONG state);

// The keeper's form of set_connection_state: a change from 0 to 1 reconnects the event channel first (1
// when that worked; on failure "Event Sink could not connect to the event interface (%x)" and 0); every
// other case 0. The new state is stored in every case.
LONG set_connection_state_of(LONG state, LONG uid, LONG sink, const std::string& address);
// The keeper's form of request_connection: the state, with CONNECT_REQ set when it is 0.
LONG get_connection_state_and_request(LONG uid);
// The unit's event channel disconnected, unadvised and connected again (each step only after the previous
// one answered 0 or "nothing connected"): the result of the last step taken.
HRESULT reconnect_events_of(LONG uid, LONG sink, const std::string& address);
// "Event Sink could not connect to the event interface (%x)" (severity 4) for the unit.
void log_event_sink_failure(LONG uid, HRESULT hr);

// The UID of the unit locked for backup, 0 when none. Any thread (the keepers read it). The control-unit
// manager's lock sets it (main thread); a test may give another source instead (empty: the lock's).
LONG get_backup_locked_uid();
void set_backup_locked_uid(LONG uid);
void set_backup_locked_uid_source(std::function<LONG()> source);
} // namespace zp::server
