// What the control-unit element's source files share: the work records it makes for itself and its log
// line. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Interfaces/Drivers/QNBLib.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::server
{
class CQNB;

inline constexpr USHORT kPushEventClass = 3;
inline constexpr USHORT kRefreshEventClass = 7;
inline constexpr USHORT kTimeEventClass = 9;

// A database error during one of the whole-unit synchronisations.
inline constexpr HRESULT ZPS_E_SYNC_DATABASE = static_cast<HRESULT>(0x80044101u);

// The card types whose detected value the unit's slot table takes over.
inline bool is_card_type(USHORT type)
{
    return type == 2 || type == 6 || type == 8;
}

// Walks slots 1 to slotCount - 1 of a connected configuration object: reads each entry (a failing read ends
// the walk with its result) and hands it to `change`, which answers whether the entry, as it changed it, is
// written back (PutSlotInfo). Otherwise the result of the last write, S_OK when none was made.
HRESULT rewrite_slots(IQNBConfig& config, USHORT slotCount,
                      const std::function<bool(QNBSlotInfoStc&)>& change);

// Runs `work` in an update frame of its own with the label, which joins the caller's transaction `tx` (a
// savepoint: a database error undoes only the frame's own work, and what it stores commits with the
// caller's). The work's result, or `databaseError` when the frame failed.
HRESULT run_unit_frame(Transaction& tx, const TransactionLabel& label, HRESULT databaseError,
                       const std::function<HRESULT(Transaction&)>& work);

// Runs `body` on the unit of the UID in a transaction of its own (of that kind and label) of the database at
// `path`, the unit looked up again: ZPS_E_NO_SUCH_ELEMENT when it is gone. The body's result, or
// `databaseError` when the frame failed. Begun inside another frame of the thread it joins it.
HRESULT in_unit_frame(const std::string& path, LONG uid, const TransactionLabel& label, HRESULT databaseError,
                      TransactionKind kind, const std::function<HRESULT(Transaction&, CQNB&)>& body);

// A work record of the unit: its UID, the class and code, the unit's IP address text.
std::unique_ptr<CElementEvent> unit_event(CQNB& unit, Transaction& tx, USHORT eventClass, USHORT eventCode);
// An internal event of the unit to the event log.
void log_unit(const char* text, int severity, LONG uid);
// An entry of the event log (ILogEvent::LogEvent with the server's token, now) of that type and source.
void log_unit_event(const std::string& text, LONG eventType, LONG uid);
// The unit's children that are cards, as the hierarchy files them (none without a hierarchy).
std::vector<CNetworkElement*> unit_cards(Transaction& tx, LONG uid);
// The card manager's AddJBN (token, parent, slot, via wizard, out UID): the process's override, else
// IJBNManagement of interface-cache slot 9. Empty when the process has none.
std::function<HRESULT(LONG, LONG, LONG, LONG, LONG&)> card_manager();
} // namespace zp::server
