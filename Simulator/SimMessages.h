// The notifications the model sends its windows (posted, never sent: no server thread waits for a window).
// Headless, nobody listens; the window of the simulator and the tests register a sink.
#pragma once

#include <functional>

using SimNotifySink = std::function<void(unsigned int)>;

inline constexpr unsigned int WM_SIM_REFILL_SLOTS = 1030;  // slot information or the modem's routes changed
inline constexpr unsigned int WM_SIM_DOC_MODIFIED = 1032;  // the host disconnected from a program
inline constexpr unsigned int WM_SIM_WATCHDOG_ON = 1033;   // watchdog state set to 1
inline constexpr unsigned int WM_SIM_WATCHDOG_OFF = 1034;  // watchdog state set to anything else
inline constexpr unsigned int WM_SIM_ZDA_CHANGED = 1035;   // to the open modem dialog
inline constexpr unsigned int WM_SIM_CARD_CHANGED = 0x405; // to the open card dialog
inline constexpr unsigned int WM_SIM_PORT_CHANGED = 0x407; // to the open card dialog
inline constexpr unsigned int WM_SIM_CLIENT_GONE = 0x408;  // to the slot view
