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
// other case 0. The new state is stored in every case. With `channel` the reconnection's result goes there
// (S_OK when none was made) and the caller reports a failure itself.
LONG set_connection_state_of(LONG state, LONG uid, LONG sink, const std::string& address,
                             HRESULT* channel = nullptr);
// The keeper's form of request_connection: the state, with CONNECT_REQ set when it is 0.
LONG get_connection_state_and_request(LONG uid);
// How the unit was made to take the channel: it let go of an earlier one when told to (the Disconnect of
// the refused event object), or its connections were reset (QNBCOMMSVR::ResetConnections).
enum class ChannelClearing
{
    None,
    Released,
    Reset,
};
// The unit's event channel disconnected, unadvised and connected again (each step only after the previous
// one answered 0 or "nothing connected"): the result of the last step taken. A unit that still holds the
// channel of an earlier host (a crashed one) refuses the Connect: it is told to let that channel go and the
// Connect is made again; when it refuses once more, its connections are reset first. With `resetFirst` the
// reset comes before the first Connect. A channel taken back so is logged once ("Event channel reset ...",
// severity 0).
HRESULT reconnect_events_of(LONG uid, LONG sink, const std::string& address, bool resetFirst = false,
                            ChannelClearing* clearing = nullptr);
// "Event Sink could not connect to the event interface (%x)" (severity 4) for the unit.
void log_event_sink_failure(LONG uid, HRESULT hr);

// A driver object could not connect to the unit (connection_failed): the keeper's next pass looks whether
// the unit refuses connections that no object of this server holds (a call that timed out while the unit
// was stalled leaves its connection taken on the unit's side) and resets them. A call that timed out on the
// unit (unit_call_timed_out) marks it as well, for a reset without the look: the connection the call left
// taken may be any program's (a card's), which the keeper cannot ask for. take_ answers the mark (a time-out
// wins over a refused connect) and clears it.
enum class FailedConnect
{
    None,
    Refused,
    TimedOut,
};
void note_failed_connect(LONG uid, FailedConnect why = FailedConnect::Refused);
FailedConnect take_failed_connect(LONG uid);

// The address the unit's calls go to, kept while its keeper runs (from the keeper's start to its end). A
// device call that timed out on that address (Com/PeerTimeouts.h) marks the unit as connection_failed does,
// without its event-log line: state 0, the failed-connect mark and CONNECT_REQ. So every later call for the
// unit answers 0x80044023 at once (request_connection) instead of waiting out another time-out while the
// message filter holds every other client's commands, until the keeper's next pass reaches the unit again.
void note_unit_address(LONG uid, const std::string& address);
void forget_unit_address(LONG uid);
// What the process's listener of timed-out device calls does with the address (also for tests).
void unit_call_timed_out(const std::string& address);

// The UID of the unit locked for backup, 0 when none. Any thread (the keepers read it). The control-unit
// manager's lock sets it (main thread); a test may give another source instead (empty: the lock's).
LONG get_backup_locked_uid();
void set_backup_locked_uid(LONG uid);
void set_backup_locked_uid_source(std::function<LONG()> source);
} // namespace zp::server
