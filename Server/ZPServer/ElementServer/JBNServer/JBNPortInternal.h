// What the port's source files share. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/Types.h"

#include <functional>
#include <string>

namespace zp::server
{
inline constexpr LONG kPortInternalEvent = 0x10000; // EVENT_INTERNAL_EVENT
// The card's answers the push reads back or gives up on.
inline constexpr HRESULT kCardRefusedValue = static_cast<HRESULT>(0x8004100Bu);
inline constexpr HRESULT kCardNoAnswer = static_cast<HRESULT>(0x8004200Cu);
inline constexpr HRESULT kPortFirstSetupFailed = static_cast<HRESULT>(0x80044116u);
inline constexpr HRESULT kPortNotRegistered = static_cast<HRESULT>(0x80044210u);
inline constexpr HRESULT kPortRequestFailed = static_cast<HRESULT>(0x80044313u);

inline constexpr const char* kUnableToCreateInterface = "Unable to create interface to hardware";

// An internal event of the port (event type 0x10000).
inline void log_port(const char* text, int severity, LONG uid)
{
    (void)log_internal_event(text, severity, kPortInternalEvent, uid);
}
// One entry of the port in the event log (the server's token, the current UTC time), written with plain
// values only (the call waits with the apartment pumping). The cache's or the event server's failure.
HRESULT log_port_event(LONG uid, const std::string& text, LONG eventType);

class CJBNPort;
// Runs `body` on the port of the UID in a frame of its own of the database at `path` (joining the thread's
// open frame, if any): the body's result, 0x80044020 when the port is gone, 0x80044000 when the frame
// failed.
HRESULT in_port_frame(const std::string& path, LONG uid, const TransactionLabel& label, TransactionKind kind,
                      const std::function<HRESULT(Transaction&, CJBNPort&)>& body);
} // namespace zp::server
