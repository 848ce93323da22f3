// The control unit's calls on plain values (QNBUnitWork.h): made outside any update transaction, with the
// connection table's side of their failures; nothing here touches the database.
#include "Server/ZPServer/ElementServer/QNBServer/QNBUnitWork.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"

#include "LATHMERELib.h"

#include <chrono>
#include <cstdio>

namespace zp::server
{
namespace unit_work
{
using zp::com::CBstr;
using zp::com::ComPtr;

// The %s takes the text of the driver interface that failed to connect (kIQNBConfigText,
// kIJBN1MonEvntText), not the unit's address.
constexpr const char* kConnectionFailed = "Connection failed trying to reach %s.";

// Attach takes over the string that get_local_ip_address returns, so the CBstr frees it. The
// result is null when there is no address, and callers test for that before they connect.
CBstr server_address()
{
    CBstr server;
    server.Attach(get_local_ip_address());
    return server;
}

// A configuration object of the cache's connected to the unit: ZPS_E_NO_CONNECTION without the server's
// address, ZPS_E_NOT_CONNECTED when the connection table has the unit unconnected (the keeper is asked), a
// failed connect's result after connection_failed.
HRESULT connect_config(const UnitLink& link, ComPtr<IQNBConfig>& config)
{
    HRESULT hr = make_qnb_config_from_cache(config);
    if (FAILED(hr))
        return hr;
    const CBstr server = server_address();
    const CBstr unit(link.storedAddress);
    if (server.IsNull())
        return ZPS_E_NO_CONNECTION;
    // Only state 1 goes on to Connect. The address is tested first, so the table is not asked for
    // a unit that could not be reached anyway.
    if (unit_request_connection(link) != 1)
        return ZPS_E_NOT_CONNECTED;
    hr = config->Connect(server.Get(), unit.Get());
    // After a failed connect, config still holds the unconnected object. Callers go by the result,
    // not by the pointer, and call Disconnect only after success.
    if (FAILED(hr))
        unit_connection_failed(link, kIQNBConfigText);
    return hr;
}
} // namespace unit_work

// Whole seconds of the server's wall clock since its epoch, the fraction dropped: 10.9 s gives 10.
// Both PutTime calls send this value.
LONG unit_utc_seconds()
{
    return static_cast<LONG>(
        std::chrono::duration_cast<std::chrono::seconds>(server_clock().Wall().time_since_epoch()).count());
}

// Runs one text getter, chosen by member pointer. A failed call leaves out as it was, so an
// optional that started empty stays empty and differs from a text the unit answered as empty.
HRESULT read_unit_text(IQNBConfig& config, HRESULT (IQNBConfig::*get)(BSTR*), std::optional<std::string>& out)
{
    zp::com::CBstr value;
    const HRESULT hr = (config.*get)(&value);
    if (SUCCEEDED(hr))
        out = value.ToString();
    return hr;
}

// Sets the unit's state in the connection table to 0, the value that unit_request_connection's
// callers take as unconnected.
LONG unit_connection_lost(const UnitLink& link)
{
    return set_connection_state_of(0, link.uid, link.eventSink, link.storedAddress);
}

// The whole bookkeeping of a failed Connect: state 0, the failure noted, a log entry, and last the
// connect-request event, raised once the table already shows the unit as unconnected.
void unit_connection_failed(const UnitLink& link, const std::string& what)
{
    (void)unit_connection_lost(link);
    note_failed_connect(link.uid);
    char text[256];
    // snprintf cuts a longer text to 255 characters and the terminator.
    std::snprintf(text, sizeof text, unit_work::kConnectionFailed, what.c_str());
    log_unit_event(text, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, link.uid);
    (void)set_unit_event(kConnectRequestEvent, link.uid);
}

LONG unit_request_connection(const UnitLink& link)
{
    return get_connection_state_and_request(link.uid);
}

// Works in two phases, each with a driver object and connection of its own: first texts, watchdog
// and SNMP through IQNBConfig, then the limit events through IJBN1MonEvnt. A unit silent in the
// first phase gives E_FAIL and the second is not tried; silence in the second gives
// ZPS_E_NO_CONNECTION. An object that cannot be made skips its phase and leaves the result alone.
void push_to_unit(UnitPush& push)
{
    const zp::com::CBstr unit(push.link.unitAddress);
    const zp::com::CBstr server = unit_work::server_address();
    bool noReply = false;
    push.result = S_OK;

    zp::com::ComPtr<IQNBConfig> config;
    if (SUCCEEDED(make_qnb_config(config)))
    {
        if (!server.IsNull() && unit_request_connection(push.link) == 1)
        {
            if (FAILED(config->Connect(server.Get(), unit.Get())))
            {
                noReply = true;
                unit_connection_failed(push.link, kIQNBConfigText);
            }
            else
            {
                // The three strings must outlive the chain of calls below, which passes their raw
                // pointers.
                const zp::com::CBstr label(push.label);
                const zp::com::CBstr location(push.location);
                const zp::com::CBstr notes(push.notes);
                // A unit that does not answer ends the sequence; any other failure is passed over.
                const auto sent = [&](HRESULT hr)
                {
                    // The return value drives the && chain: if PutLabel gives DEVERR_COMM_FAILURE,
                    // PutLocation is not called; if it gives E_FAIL, the chain goes on.
                    if (hr == DEVERR_COMM_FAILURE)
                        noReply = true;
                    return !noReply;
                };
                (void)(sent(config->PutLabel(label.Get())) && sent(config->PutLocation(location.Get())) &&
                       sent(config->PutNotes(notes.Get())) && sent(config->PutWatchDogState(1)) &&
                       sent(config->PutWatchDogInterval(push.watchdogTime)) &&
                       (!push.snmpSupported || sent(config->PutSNMPEnabled(push.snmpEnabled))));
                (void)config->Disconnect();
            }
        }
        // The first object is disconnected and released before the limits object connects to the
        // same unit.
        config = nullptr;
        if (noReply)
        {
            (void)unit_connection_lost(push.link);
            push.result = E_FAIL;
            return;
        }
    }

    zp::com::ComPtr<IJBN1MonEvnt> limits;
    if (SUCCEEDED(make_jbn1_mon_evnt(limits)))
    {
        if (!server.IsNull() && unit_request_connection(push.link) == 1)
        {
            if (FAILED(limits->Connect(server.Get(), unit.Get())))
            {
                noReply = true;
                unit_connection_failed(push.link, kIJBN1MonEvntText);
            }
            else
            {
                const HRESULT hr = push.limitsOn ? limits->EnableLimitEvents() : limits->DisableLimitEvents();
                // As in the first phase, a refusal other than a communication failure does not
                // change the result.
                if (hr == DEVERR_COMM_FAILURE)
                    noReply = true;
                (void)limits->Disconnect();
            }
        }
        else
        {
            // Unlike the first phase, a missing address or a state other than 1 counts as no reply
            // here. With state 0 throughout, the first phase is passed over and the result is
            // ZPS_E_NO_CONNECTION, not E_FAIL.
            noReply = true;
        }
        limits = nullptr;
    }
    if (noReply)
    {
        (void)unit_connection_lost(push.link);
        push.result = ZPS_E_NO_CONNECTION;
    }
}

// Fills read over one connection. Texts and disks are added to what read already holds and disks
// is not cleared here, so the caller passes a fresh description.
void read_from_unit(UnitDescription& read)
{
    zp::com::ComPtr<IQNBConfig> config;
    HRESULT hr = make_qnb_config(config);
    read.result = hr;
    if (FAILED(hr))
        return;
    const zp::com::CBstr unit(read.link.storedAddress);
    const zp::com::CBstr server = unit_work::server_address();
    // Without a server address the reading ends with S_OK and no field touched.
    read.result = S_OK;
    if (server.IsNull())
        return;
    // A new unit is connected to whatever state the table holds for it; a known one is turned away
    // at state 0.
    if (!read.newUnit && unit_request_connection(read.link) == 0)
    {
        read.result = ZPS_E_NOT_CONNECTED;
        return;
    }
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        unit_connection_failed(read.link, kIQNBConfigText);
        read.result = ZPS_E_NO_CONNECTION;
        return;
    }

    // The first failing call ends the reading; what was read before it is kept.
    IQNBConfig& c = *config;
    // hr enters as the success of make_qnb_config. Once a step fails, the later ones do nothing:
    // if GetSerialNo fails, modelNumber is kept and the label is never asked for. Disconnect still
    // runs.
    const auto step = [&](auto call)
    {
        if (SUCCEEDED(hr))
            hr = call();
    };
    // These writes come before the reads, so a new unit that refuses one of them yields no
    // description at all.
    if (read.newUnit)
    {
        step([&] { return c.PutSCNetworkIPAddr(server.Get()); });
        step([&] { return c.PutTime(unit_utc_seconds()); });
        step([&] { return c.PutUID(static_cast<ULONG>(read.link.uid)); });
    }
    step([&] { return read_unit_text(c, &IQNBConfig::GetModelNo, read.modelNumber); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetSerialNo, read.serialNumber); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetSBCModelNo, read.sbcModelNumber); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetSBCFlashSize, read.flashSize); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetSBCDRAMSize, read.ramSize); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetSBCFirmwareRev, read.firmwareRevision); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetSoftwareRev, read.softwareRevision); });
    step(
        [&]
        {
            ULONG interval = 0;
            const HRESULT r = c.GetWatchDogInterval(&interval);
            if (SUCCEEDED(r))
                read.watchdogTime = interval;
            return r;
        });
    step(
        [&]
        {
            USHORT disks = 0;
            HRESULT r = c.GetNumHardDisk(&disks);
            if (FAILED(r))
                return r;
            // The count is stored before the disks are read, so it can exceed the entries: with 3
            // disks and a failure on the second, diskCount is 3, disks gains one entry, and label,
            // location, notes and slot count are skipped.
            read.diskCount = disks;
            for (USHORT i = 0; i < disks && SUCCEEDED(r); ++i)
            {
                QNBHardDiskInfoStc disk{};
                r = c.GetHardDiskInfo(i, &disk);
                if (SUCCEEDED(r))
                    read.disks.push_back(disk);
            }
            return r;
        });
    step([&] { return read_unit_text(c, &IQNBConfig::GetLabel, read.label); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetLocation, read.location); });
    step([&] { return read_unit_text(c, &IQNBConfig::GetNotes, read.notes); });
    step(
        [&]
        {
            USHORT slots = 0;
            const HRESULT r = c.GetNumSlots(&slots);
            if (SUCCEEDED(r))
                read.slotCount = slots;
            return r;
        });
    (void)c.Disconnect();
    // Other success codes are reduced to S_OK.
    read.result = SUCCEEDED(hr) ? S_OK : hr;
}

void set_unit_clock(UnitClock& clock)
{
    zp::com::ComPtr<IQNBConfig> config;
    if (FAILED(make_qnb_config(config)))
    {
        (void)unit_connection_lost(clock.link);
        clock.result = ZPS_E_NO_CONNECTION;
        return;
    }
    const zp::com::CBstr server = unit_work::server_address();
    const zp::com::CBstr unit(clock.link.unitAddress);
    // Stands as the result on each path that does not reach PutTime.
    clock.result = ZPS_E_NO_CONNECTION;
    if (!server.Get())
        return;
    // When the state is not 1, Connect is not called, yet the else branch records a failed
    // connection all the same.
    if (unit_request_connection(clock.link) == 1 && SUCCEEDED(config->Connect(server.Get(), unit.Get())))
    {
        clock.result = config->PutTime(unit_utc_seconds());
        (void)config->Disconnect();
    }
    else
    {
        unit_connection_failed(clock.link, kIQNBConfigText);
    }
    config = nullptr;
    // Any failure of PutTime marks the unit unconnected, not only a communication failure.
    if (FAILED(clock.result))
        (void)unit_connection_lost(clock.link);
}

// With assignAll the table stays empty; otherwise it gets the entries passed to the callback. The
// callback returns true for an entry that is to be written back.
void walk_unit_slots(UnitSlotWalk& walk)
{
    walk.table.clear();
    zp::com::ComPtr<IQNBConfig> config;
    walk.result = unit_work::connect_config(walk.link, config);
    if (FAILED(walk.result))
        return;
    const bool assignAll = walk.assignAll;
    walk.result =
        rewrite_slots(*config, walk.slotCount,
                      [&](QNBSlotInfoStc& entry)
                      {
                          if (assignAll)
                          {
                              // Every slot is written.
                              if (is_card_type(entry.usDevTypeDetected))
                                  entry.usDevTypeAssigned = entry.usDevTypeDetected;
                              return true;
                          }
                          // The table holds the entries as read; a card type the unit detected
                          // in an assigned slot becomes the assigned one.
                          walk.table.push_back(entry);
                          // The entry was copied to the table before this change, so the table
                          // keeps the old assigned type. A slot with assigned type 0 is left alone
                          // here, while assignAll would fill it.
                          if (!is_card_type(entry.usDevTypeDetected) || entry.usDevTypeAssigned == 0)
                              return false;
                          entry.usDevTypeAssigned = entry.usDevTypeDetected;
                          return true;
                      });
    (void)config->Disconnect();
}

// Reports no result: a list shorter than count is the only sign of a failure.
void read_unit_disks(UnitDisks& disks)
{
    disks.disks.clear();
    zp::com::ComPtr<IQNBConfig> config;
    const zp::com::CBstr server = unit_work::server_address();
    if (FAILED(make_qnb_config(config)) || server.IsNull() || unit_request_connection(disks.link) != 1)
        return;
    const zp::com::CBstr unit(disks.link.storedAddress);
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        unit_connection_failed(disks.link, kIQNBConfigText);
        return;
    }
    // The count comes from the caller, not from the unit. With count 4 and a failure at index 2,
    // two disks are returned and the unit is marked unconnected.
    for (LONG i = 0; i < disks.count; ++i)
    {
        QNBHardDiskInfoStc disk{};
        if (FAILED(config->GetHardDiskInfo(static_cast<USHORT>(i), &disk)))
        {
            (void)unit_connection_lost(disks.link);
            break;
        }
        disks.disks.push_back(disk);
    }
    (void)config->Disconnect();
}

HRESULT test_unit_connection(const UnitLink& link)
{
    zp::com::ComPtr<IQNBConfig> config;
    const HRESULT hr = unit_work::connect_config(link, config);
    if (SUCCEEDED(hr))
        (void)config->Disconnect();
    return hr;
}

// Asks neither the connection table nor Connect: ResetQNB gets both addresses itself. Its result
// is dropped, so the caller does not learn whether the unit reset.
void reset_unit(const UnitLink& link)
{
    zp::com::ComPtr<IQNBComm> comm;
    if (FAILED(make_qnb_comm(comm)))
        return;
    const zp::com::CBstr server = unit_work::server_address();
    const zp::com::CBstr unit(link.storedAddress);
    (void)comm->ResetQNB(server.Get(), unit.Get(), 0);
}
} // namespace zp::server
