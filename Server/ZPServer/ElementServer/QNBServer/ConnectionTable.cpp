// The connection table and the keeper's forms of the connection operations.
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"

#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"

#include "LATHMERELib.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace zp::server
{
namespace
{
constexpr int kSinkFailureSeverity = 4;

std::mutex g_tableLock;
std::unordered_map<LONG, LONG>& table()
{
    static std::unordered_map<LONG, LONG> states;
    return states;
}

std::mutex g_backupSourceLock;
std::function<LONG()> g_backupSource;
std::atomic<LONG> g_backupLockedUid{0};

bool nothing_or_ok(HRESULT hr)
{
    return hr == S_OK || hr == ZPS_E_SINK_STATE;
}
} // namespace

std::string unit_event_name(const char* pattern, LONG uid)
{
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

LONG set_connection_state_of(LONG state, LONG uid, LONG sink, const std::string& address)
{
    LONG result = 0;
    if (lookup_connection_state(uid) == 0 && state == 1)
    {
        const HRESULT hr = reconnect_events_of(uid, sink, address);
        if (SUCCEEDED(hr))
            result = 1;
        else
            log_event_sink_failure(uid, hr);
    }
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

HRESULT reconnect_events_of(LONG uid, LONG sink, const std::string& address)
{
    HRESULT hr = disconnect_sink(sink);
    if (!nothing_or_ok(hr))
        return hr;
    hr = unadvise_sink(sink);
    if (!nothing_or_ok(hr))
        return hr;
    return connect_sink(sink, address, get_element_token(), uid);
}

LONG get_backup_locked_uid()
{
    std::function<LONG()> source;
    {
        std::lock_guard lock(g_backupSourceLock);
        source = g_backupSource;
    }
    return source ? source() : g_backupLockedUid.load();
}

void set_backup_locked_uid(LONG uid)
{
    g_backupLockedUid.store(uid);
}

void set_backup_locked_uid_source(std::function<LONG()> source)
{
    std::lock_guard lock(g_backupSourceLock);
    g_backupSource = std::move(source);
}
} // namespace zp::server
