// SystemControllerManager: the central server's object for the system controller, the root of the element
// tree. Clients read the server's identity and version and read and rename the four thresholds; the server's
// own threads hand it device events and boot notices (IProcessEvent, refused to every other caller), which
// then run on the main thread.
#pragma once

#include "Interfaces/Drivers/QNBLib.h"
#include "Remote/ServerObjects.h"

#include "Com/Types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct QNBINFO;
struct JBNINFO;
struct ZDAINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::objectstore
{
class Transaction;
} // namespace zp::objectstore

namespace zp::server
{
using zp::objectstore::Transaction;
class CNetworkElement;

// The device event record of IProcessEvent: the driver's layout.
using my_QNBEventStc = QNBEventStc;

// Device event ids the server makes itself.
inline constexpr ULONG kBootEventId = 0x20001;           // a unit (re)started
inline constexpr ULONG kConfigModifiedEventId = 0x20005; // a unit's configuration changed
inline constexpr ULONG kIgnoredEventId = 0x20009;        // never processed

// The class's maker for the object map.
HRESULT make_system_controller_manager(zp::remote::CObjectFacets& made);

// The methods' work, on the calling thread (the main thread when served).
// S_OK always; an ignored event, a server without a database name and an unknown UID change nothing.
// With a journal entry (non-zero), the entry is consumed in the processing's transaction, and an entry that
// is gone (handled already) is not processed again.
HRESULT process_event(const my_QNBEventStc& event, std::int64_t journalEntry = 0);
// Journal entries of one hand-over (each nonzero), processed in that order in one update frame with one
// commit; each as process_event would, so that one whose processing fails is undone alone.
HRESULT process_journal_events(const std::vector<my_QNBEventStc>& events,
                               const std::vector<std::int64_t>& entries);
// S_OK when the unit of the event's UID has that address and took the event; E_UNEXPECTED when there is no
// such control unit (or its address differs); 0x80044000 on a database error.
HRESULT process_boot_message(const my_QNBEventStc& event, const std::string& ipAddress);
// The four names (creating them as needed); E_UNEXPECTED when the root had to be made.
HRESULT get_threshold_names(LONG token, std::array<std::string, 4>& names);
HRESULT put_threshold_names(LONG token, const std::array<std::string, 4>& names);
// The configuration report's control units (ControlUnitReports.cpp): at most maxSize records, 0x80044014
// when there are more units, 0x80044001 without the element dictionary; the server's address in
// *ipAddress when it is not null.
HRESULT get_qnb_list(LONG token, LONG maxSize, LONG& actualSize, std::string* ipAddress,
                     std::vector<Zephrin::Brenmarsh::QNBINFO>& info);
// The cards of a control unit, one entry per slot (UnitSync.cpp): 0x80044020 when the UID names no unit.
HRESULT get_jbn_list(LONG token, LONG uid, LONG& count, std::vector<Zephrin::Brenmarsh::JBNINFO>& list);
// The record of a control unit's master modem (UnitSync.cpp): 0x80044020 when the UID names no unit,
// 0x80044003 when the unit has no modem.
HRESULT get_zda_list(LONG token, LONG uid, Zephrin::Brenmarsh::ZDAINFO& info);
// The whole unit from (sync_from_qnb: 0x80044110 for no unit, 0x80044101 for a database error) and to
// (sync_to_qnb: 0x80044020, 0x80044000) the hardware. Served to the server's threads and the backup client.
HRESULT sync_from_qnb(LONG uid);
HRESULT sync_to_qnb(LONG uid);
// The serial number the unit at `address` reports; empty when no configuration object could be made or
// the unit could not be reached. Asked outside any transaction.
std::string serial_number_at(const std::string& address);
// A boot notice from a control unit at an address that is not the stored one: when the unit there reported
// the stored serial number (`serial`, serial_number_at before the transaction), the address is taken and
// the boot event and a configuration-modified event (0x20005) are handled; otherwise nothing changes.
void take_new_boot_address(Transaction& tx, CNetworkElement& unit, const my_QNBEventStc& event,
                           const std::string& ipAddress, const std::string& serial);
// The twelve-digit MAC address and the "Version" text of the server key.
HRESULT get_all(LONG token, std::string& serialNumber, std::string& serverVersion);
} // namespace zp::server
