// The connection keeper of a control unit: a plain thread per unit that tests the unit's link with a link
// tester of its own (the driver's QNBService), keeps the connection table and the unit's event channel up
// to date, notices the unit's watchdog notices and forwards device event 0xF0001 when the unit stays
// silent. It reads the unit's element only in its own read transactions and talks to the rest of the
// server through the connection table, the unit's four named events, the event-sink table and the element
// manager's event forwarder. Wall time, monotonic time and its waits come from the server clock.
//
// The keeper's own messages go through log_internal_event with the severity level that the keeper reads
// on its own thread at its start (as the main thread does), each once per change of the unit's state; a
// test reads them through the reporter.
#pragma once

#include "Com/Types.h"

#include <chrono>
#include <functional>
#include <string>

namespace zp::server
{
inline constexpr std::chrono::milliseconds kKeeperWait{59000};

// Settings of the server key read at the keeper's start (REG_DWORD), for sites and tests that cannot wait
// for the defaults: the wait between two passes in milliseconds (kKeeperWait when absent or 0), and the
// watchdog time in seconds that every keeper takes in place of its unit's stored one (absent or 0: the
// unit's).
inline constexpr const char* kKeeperPassTimeValue = "KeeperPassTime";
inline constexpr const char* kKeeperWatchdogTimeValue = "KeeperWatchdogTime";

// Starts the keeper thread of the unit (through the keeper registry).
void start_connection_keeper(LONG uid);
// The thread's body.
void connection_keeper(LONG uid);

// Where the keeper's messages and its forwarded events go. By default the messages go to
// log_internal_event and the events to the element manager's start_forward_event_thread.
struct KeeperReporter
{
    std::function<void(const std::string& text, int severity, LONG uid)> message;
    std::function<void(LONG uid, ULONG eventId)> forward;
};
// For tests: replaces the reporter (an empty member keeps its default).
void set_keeper_reporter(KeeperReporter reporter);
} // namespace zp::server
