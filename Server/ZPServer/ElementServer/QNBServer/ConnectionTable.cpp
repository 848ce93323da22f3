// The connection table and the keeper's forms of the connection operations.
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"

#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/PeerTimeouts.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Log/Log.h"

#include "LATHMERELib.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zp::server
{
namespace
{
// Holds the facts shared by the whole process about each control unit, keyed by UID: link state,
// failed-connect marks and addresses, plus the UID locked for backup. On top of them it builds the
// steps that open or reopen a unit's event channel. A state change from 0 to 1 goes through
// reconnect_events_of, which tries ever harder to get the channel. A timed-out device call arrives
// with only an address, is mapped back to UIDs and marks those units as lost. Each map has its own
// mutex, held just for the map access: none is held while another is taken or while a driver is
// called.
constexpr int kSinkFailureSeverity = 4;
constexpr int kChannelResetSeverity = 0; // logged on every site that logs anything (the shipped level is 0)
constexpr const char* kChannelReleased =
    "Event channel reset for the QNB at %s: the unit let go of the channel of an earlier connection.";
constexpr const char* kChannelReset =
    "Event channel reset for the QNB at %s: the unit's connections were reset.";

std::mutex g_failedLock;
// Built on first use; a caller must hold g_failedLock for as long as it uses the reference or an
// iterator into the map.
std::unordered_map<LONG, FailedConnect>& failed_connects()
{
    static std::unordered_map<LONG, FailedConnect> uids;
    return uids;
}

std::mutex g_tableLock;
std::unordered_map<LONG, LONG>& table()
{
    static std::unordered_map<LONG, LONG> states;
    return states;
}

std::mutex g_backupSourceLock;
std::function<LONG()> g_backupSource;
std::atomic<LONG> g_backupLockedUid{0};

// A sink with nothing connected answers ZPS_E_SINK_STATE; that counts as done, so a first connect
// is not stopped by the disconnect before it.
bool nothing_or_ok(HRESULT hr)
{
    return hr == S_OK || hr == ZPS_E_SINK_STATE;
}
} // namespace

std::string unit_event_name(const char* pattern, LONG uid)
{
    // The longest pattern, WATCHDOG_MODIFIED_ with a 32-bit UID, needs at most 18 + 11 characters
    // and the terminator. UID 17 with kShutdownEvent gives "SHUTDOWN_CK_17".
    char name[64];
    std::snprintf(name, sizeof name, pattern, static_cast<long>(uid));
    return name;
}

bool set_unit_event(const char* pattern, LONG uid)
{
    return set_named_event(unit_event_name(pattern, uid));
}

LONG lookup_connection_state(LONG uid)
{
    std::lock_guard lock(g_tableLock);
    // A UID that was never stored reads as 0, so its first store of 1 counts as a change from 0 to
    // 1 and opens the event channel.
    return table()[uid];
}

void store_connection_state(LONG uid, LONG state)
{
    std::lock_guard lock(g_tableLock);
    table()[uid] = state;
}

void log_event_sink_failure(LONG uid, HRESULT hr)
{
    char text[96];
    std::snprintf(text, sizeof text, "Event Sink could not connect to the event interface (%x)",
                  static_cast<unsigned>(hr));
    (void)log_internal_event(text, kSinkFailureSeverity, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, uid);
}

LONG set_connection_state_of(LONG state, LONG uid, LONG sink, const std::string& address, HRESULT* channel)
{
    LONG result = 0;
    if (channel)
        *channel = S_OK;
    if (lookup_connection_state(uid) == 0 && state == 1)
    {
        const HRESULT hr = reconnect_events_of(uid, sink, address);
        if (SUCCEEDED(hr))
            result = 1;
        else if (channel)
            *channel = hr;
        else
            log_event_sink_failure(uid, hr);
    }
    // Stored after the attempt and also when it failed: the state tells whether the unit answers,
    // not whether its channel is open. A second call with 1 then finds 1 and makes no new attempt.
    store_connection_state(uid, state);
    return result;
}

LONG get_connection_state_and_request(LONG uid)
{
    const LONG state = lookup_connection_state(uid);
    if (state == 0)
        (void)set_unit_event(kConnectRequestEvent, uid);
    return state;
}

namespace
{
// Disconnect, unadvise and connect, each after the previous answered 0 or "nothing connected".
HRESULT connect_events_once(LONG uid, LONG sink, const std::string& address)
{
    HRESULT hr = disconnect_sink(sink);
    if (!nothing_or_ok(hr))
        return hr;
    hr = unadvise_sink(sink);
    if (!nothing_or_ok(hr))
        return hr;
    return connect_sink(sink, address, get_element_token(), uid);
}

// The unit's communication reset, on an object of its own: its connections, the event channel's among them,
// are free afterwards.
HRESULT reset_unit_connections(const std::string& address)
{
    zp::com::ComPtr<IQNBComm> comm;
    if (const HRESULT hr =
            CoCreateInstance(zp::driver::CLSID_QNBComm, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&comm));
        FAILED(hr))
        return hr;
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    const zp::com::CBstr unit{std::string_view(address)};
    return comm->ResetConnections(server.Get(), unit.Get());
}

void log_channel_reset(LONG uid, const char* format, const std::string& address)
{
    char text[192];
    std::snprintf(text, sizeof text, format, address.c_str());
    (void)log_internal_event(text, kChannelResetSeverity, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, uid);
}
} // namespace

// Makes at most three Connects and goes on only after DEVERR_NOT_CONNECTED; another error ends it
// at once. Refused, then accepted: Released. Refused twice, reset done, accepted: Reset. With
// resetFirst a refusal is final, because `how` is already Reset and both retries are skipped.
HRESULT reconnect_events_of(LONG uid, LONG sink, const std::string& address, bool resetFirst,
                            ChannelClearing* clearing)
{
    ChannelClearing how = ChannelClearing::None;
    HRESULT hr = S_OK;
    if (resetFirst)
    {
        // Nothing of the channel is left to fire an offline event when the reset drops its socket.
        (void)disconnect_sink(sink);
        (void)unadvise_sink(sink);
        (void)reset_unit_connections(address);
        how = ChannelClearing::Reset;
    }
    hr = connect_events_once(uid, sink, address);
    // Refused (or unanswered): the failed connect's Disconnect has told the unit to let go of the channel
    // it still holds.
    if (hr == DEVERR_NOT_CONNECTED && how == ChannelClearing::None)
    {
        hr = connect_events_once(uid, sink, address);
        how = ChannelClearing::Released;
    }
    // Refused again: the reset frees it (a unit that does not answer the reset is not asked once more).
    if (hr == DEVERR_NOT_CONNECTED && how != ChannelClearing::Reset &&
        SUCCEEDED(reset_unit_connections(address)))
    {
        hr = connect_events_once(uid, sink, address);
        how = ChannelClearing::Reset;
    }
    // `how` names the last step tried, which cleared the channel only if the last Connect worked;
    // after a failure the caller gets None.
    if (clearing)
        *clearing = SUCCEEDED(hr) ? how : ChannelClearing::None;
    if (SUCCEEDED(hr) && how != ChannelClearing::None)
        log_channel_reset(uid, how == ChannelClearing::Released ? kChannelReleased : kChannelReset, address);
    return hr;
}

void note_failed_connect(LONG uid, FailedConnect why)
{
    std::lock_guard lock(g_failedLock);
    // A new entry starts as None. Refused then TimedOut ends as TimedOut, and TimedOut then
    // Refused stays TimedOut.
    auto& mark = failed_connects()[uid];
    if (mark != FailedConnect::TimedOut)
        mark = why;
}

FailedConnect take_failed_connect(LONG uid)
{
    // Find and erase share one lock, so a mark goes to one taker and a mark noted in between
    // cannot be erased unread.
    std::lock_guard lock(g_failedLock);
    const auto it = failed_connects().find(uid);
    if (it == failed_connects().end())
        return FailedConnect::None;
    const FailedConnect mark = it->second;
    failed_connects().erase(it);
    return mark;
}

namespace
{
std::mutex g_addressLock; // guards unit_addresses()
std::unordered_map<LONG, std::string>& unit_addresses()
{
    static std::unordered_map<LONG, std::string> addresses;
    return addresses;
}
} // namespace

void note_unit_address(LONG uid, const std::string& address)
{
    static std::once_flag listening;
    // Registered once per process, however many units are noted, and before g_addressLock is
    // taken. forget_unit_address does not undo it: a time-out on an unlisted address just finds no
    // units.
    std::call_once(listening, [] { zp::com::SetPeerTimeoutListener(unit_call_timed_out); });
    std::lock_guard lock(g_addressLock);
    unit_addresses()[uid] = address;
}

void forget_unit_address(LONG uid)
{
    std::lock_guard lock(g_addressLock);
    unit_addresses().erase(uid);
}

void unit_call_timed_out(const std::string& address)
{
    // The UIDs are collected first so that g_addressLock is free again before the table and mark
    // locks are taken. Several units may share an address; each of them is marked.
    std::vector<LONG> units;
    {
        std::lock_guard lock(g_addressLock);
        for (const auto& [uid, at] : unit_addresses())
            if (at == address)
                units.push_back(uid);
    }
    for (const LONG uid : units)
    {
        // Read before the store below, so that the warning comes on the change to 0 and not on
        // each further time-out.
        const bool wasConnected = lookup_connection_state(uid) != 0;
        // State and mark are in place before CONNECT_REQ is set; a keeper woken earlier could miss
        // the mark and skip the reset it asks for.
        store_connection_state(uid, 0);
        note_failed_connect(uid, FailedConnect::TimedOut);
        (void)set_unit_event(kConnectRequestEvent, uid);
        if (wasConnected)
            zp::log::Write(zp::log::Level::Warning, "keeper",
                           "the unit %ld at %s did not answer a call in time: its calls answer 0x80044023 at "
                           "once until its keeper reaches it again",
                           static_cast<long>(uid), address.c_str());
    }
}

LONG get_backup_locked_uid()
{
    std::function<LONG()> source;
    {
        // The source is copied and called without the lock, so it may take its time or even call
        // set_backup_locked_uid_source without a deadlock.
        std::lock_guard lock(g_backupSourceLock);
        source = g_backupSource;
    }
    return source ? source() : g_backupLockedUid.load();
}

void set_backup_locked_uid(LONG uid)
{
    // While another source is set, this value is kept but not answered.
    g_backupLockedUid.store(uid);
}

void set_backup_locked_uid_source(std::function<LONG()> source)
{
    std::lock_guard lock(g_backupSourceLock);
    g_backupSource = std::move(source);
}
} // namespace zp::server
