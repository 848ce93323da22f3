// What the control-unit element's source files share: the work records it makes for itself and its log
// line. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include <memory>
#include <string>
#include <vector>

namespace zp::server
{
class CQNB;

inline constexpr USHORT kPushEventClass = 3;
inline constexpr USHORT kRefreshEventClass = 7;
inline constexpr USHORT kTimeEventClass = 9;

// The card types whose detected value the unit's slot table takes over.
inline bool is_card_type(USHORT type)
{
    return type == 2 || type == 6 || type == 8;
}

// A work record of the unit: its UID, the class and code, the unit's IP address text.
std::unique_ptr<CElementEvent> unit_event(CQNB& unit, Transaction& tx, USHORT eventClass, USHORT eventCode);
// An internal event of the unit to the event log.
void log_unit(const char* text, int severity, LONG uid);
// An entry of the event log (ILogEvent::LogEvent with the server's token, now) of that type and source.
void log_unit_event(const std::string& text, LONG eventType, LONG uid);
// The unit's children that are cards, as the hierarchy files them (none without a hierarchy).
std::vector<CNetworkElement*> unit_cards(Transaction& tx, LONG uid);
} // namespace zp::server
