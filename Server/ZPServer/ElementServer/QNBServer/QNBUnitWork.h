// The control unit's calls as plain values, so that no update transaction is open while the unit is asked:
// what the calls need is read from the database in one transaction, the calls are made outside any, and
// what they found is stored in a new transaction that finds the unit again by its UID. The records here are
// the calls' side: no element, no transaction. The element's sides (the reads before and the stores after)
// are members of CQNB; the runners that put the three steps together are CQNB's static run_* operations.
#pragma once

#include "Interfaces/Drivers/QNBLib.h"

#include "Com/Types.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zp::server
{
// The server's clock in whole UTC seconds, as the unit's clock is set.
LONG unit_utc_seconds();
// A text read from the unit through `get`: kept in `out` only when the read succeeded.
HRESULT read_unit_text(IQNBConfig& config, HRESULT (IQNBConfig::*get)(BSTR*),
                       std::optional<std::string>& out);

// Where the calls go and the connection table's entry of the unit.
struct UnitLink
{
    LONG uid = 0;
    LONG eventSink = 0;
    std::string storedAddress; // the unit's stored address (the connection table's entry)
    std::string unitAddress;   // the address the calls go to (a work record's text)
};

// The connection table's side of a lost or failed connection and of a connection request; no database work.
LONG unit_connection_lost(const UnitLink& link);
// State 0, "Connection failed trying to reach %s." to the event log, CONNECT_REQ.
void unit_connection_failed(const UnitLink& link, const std::string& what);
// 1 when the connection table has the unit connected; 0 wakes the keeper (CONNECT_REQ).
LONG unit_request_connection(const UnitLink& link);

// The stored settings pushed to the unit, then the cards' limit events (push_properties).
struct UnitPush
{
    UnitLink link;
    std::string label;
    std::string location;
    std::string notes;
    ULONG watchdogTime = 0;
    bool snmpSupported = false;
    LONG snmpEnabled = 0;
    bool limitsOn = false;
    // S_OK, E_FAIL (the configuration part stopped), ZPS_E_NO_CONNECTION (the limit-event part did).
    HRESULT result = S_OK;
};
void push_to_unit(UnitPush& push);

// The unit's description read back (get_properties_from_hardware); the new-unit form first gives the unit
// the server's address, the time and the UID. The first failing call ends the reading: what was read
// before it is set here and stored.
struct UnitDescription
{
    UnitLink link;
    bool newUnit = false;
    HRESULT result = S_OK;
    std::optional<std::string> modelNumber, serialNumber, sbcModelNumber, flashSize, ramSize,
        firmwareRevision, softwareRevision;
    std::optional<ULONG> watchdogTime;
    std::optional<USHORT> diskCount;
    std::vector<QNBHardDiskInfoStc> disks; // the disks read, in order from 0
    std::optional<std::string> label, location, notes;
    std::optional<USHORT> slotCount;
};
void read_from_unit(UnitDescription& read);

// A refresh: the read, and the unit's own flags before it.
struct UnitRefresh
{
    UnitDescription read;
    LONG enabled = 0;
    LONG limitsEnabled = 0;
    LONG alarmsEnabled = 0;
};

// The unit's clock set to the server's UTC seconds (put_time).
struct UnitClock
{
    UnitLink link;
    HRESULT result = S_OK;
};
void set_unit_clock(UnitClock& clock);

// The unit's slot table walked (slots 1 to slotCount - 1) on a configuration object of the cache's:
// `assignAll` writes every entry with each detected card type as the assigned one (the synchronisation
// to the unit); otherwise only assigned slots whose detected type is a card type are written so, and
// `table` holds the entries as read (the slot check).
struct UnitSlotWalk
{
    UnitLink link;
    USHORT slotCount = 0;
    bool assignAll = false;
    std::vector<QNBSlotInfoStc> table;
    HRESULT result = S_OK;
};
void walk_unit_slots(UnitSlotWalk& walk);

// The slot table as clients read it: the cards filed under the unit by their slot (UID and label).
struct UnitSlotTable
{
    UnitLink link;
    std::map<LONG, std::pair<LONG, std::string>> cards;
};

// The disk figures of a connected unit (the property records): disks 0 to count - 1 until one fails (the
// connection is then lost).
struct UnitDisks
{
    UnitLink link;
    LONG count = 0;
    std::vector<QNBHardDiskInfoStc> disks;
};
void read_unit_disks(UnitDisks& disks);

// Only the connection test of a configuration object of the cache's: connected, then disconnected.
HRESULT test_unit_connection(const UnitLink& link);

// The unit reset through its communication object (an enabled unit at the end of a synchronisation).
void reset_unit(const UnitLink& link);
} // namespace zp::server
