// What the modem's source files share. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"

#include "Com/Bstr.h"
#include "Com/Types.h"

#include <string>

namespace zp::server
{
inline constexpr LONG kModemInternalEvent = 0x10000; // EVENT_INTERNAL_EVENT
inline constexpr const char* kHierarchyModemName = "ZDA";
inline constexpr const char* kHierarchyVirtualModemName = "Virtual ZDA";
// The device's answer when the modem does not answer.
inline constexpr HRESULT kModemDoesNotAnswer = static_cast<HRESULT>(0x8004200Cu);
// A telemetry frequency closer than this to the stored one is the same frequency.
inline constexpr double kTelemetryFrequencyStep = 0.0001;

// An internal event of the modem (event type 0x10000).
inline void log_modem(const std::string& text, int severity, LONG uid)
{
    (void)log_internal_event(text, severity, kModemInternalEvent, uid);
}

// The text of a BSTR read from the device.
inline std::string modem_text(const zp::com::CBstr& text)
{
    return text.IsNull() ? std::string() : text.ToString();
}

// The current time as an OLE date (UTC).
DATE modem_now_utc();
} // namespace zp::server
