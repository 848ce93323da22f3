// What the card's source files share. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"

#include "Com/Types.h"

#include <string>

namespace zp::server
{
inline constexpr LONG kCardInternalEvent = 0x10000; // EVENT_INTERNAL_EVENT
inline constexpr const char* kHierarchyCardName = "JBN";
// The card's answers the push reads back or gives up on.
inline constexpr HRESULT kCardValueRefused = static_cast<HRESULT>(0x8004100Bu);
inline constexpr HRESULT kCardDoesNotAnswer = static_cast<HRESULT>(0x8004200Cu);

// An internal event of the card (event type 0x10000).
inline void log_card(const std::string& text, int severity, LONG uid)
{
    (void)log_internal_event(text, severity, kCardInternalEvent, uid);
}
} // namespace zp::server
