// The connection keeper thread.
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "BRENMARSHLibRecords.h"
#include "LATHMERELib.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace zp::server
{
namespace
{
constexpr int kPollingProblemSeverity = 0;
constexpr int kShutdownSeverity = 4;
constexpr const char* kPollingProblem =
    "A problem occurred with connection polling for the following QNB: %s.";
constexpr const char* kPollingShutdown =
    "Connection polling thread for the following QNB has been shutdown: %s.";
constexpr int kChannelSilenceSeverity = 0;
constexpr const char* kChannelSilent =
    "Event channel reset for the following QNB: no watchdog event for %lu seconds: %s.";

// The wait order of the four events.
enum Wake : int
{
    WAKE_CONNECT_REQ = 0,
    WAKE_WATCHDOG = 1,
    WAKE_SHUTDOWN = 2,
    WAKE_WATCHDOG_MODIFIED = 3,
    WAKE_TIMEOUT = kWaitTimedOut,
};

std::mutex g_reporterLock;
KeeperReporter g_reporter;

void report_text(const std::string& text, int severity, LONG uid)
{
    std::function<void(const std::string&, int, LONG)> message;
    {
        std::lock_guard lock(g_reporterLock);
        message = g_reporter.message;
    }
    if (message)
        message(text, severity, uid);
    else
        (void)log_internal_event(text, severity, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, uid);
}

void report(const char* format, const std::string& label, int severity, LONG uid)
{
    char text[512];
    std::snprintf(text, sizeof text, format, label.c_str());
    report_text(text, severity, uid);
}

// The keeper's settings (kKeeperPassTimeValue, kKeeperWatchdogTimeValue): 0 when absent.
DWORD keeper_setting(const char* name)
{
    return read_server_dword(name).value_or(0);
}

// The unit answers a configuration Connect with its refusal of a second connection although no object of
// this server holds one (a call that timed out while the unit stalled never told it to let go).
bool unit_refuses_connect(const std::string& address)
{
    zp::com::ComPtr<IQNBConfig> config;
    if (FAILED(CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&config))))
        return false;
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    const zp::com::CBstr unit(address.c_str());
    const HRESULT hr = config->Connect(server.Get(), unit.Get());
    if (SUCCEEDED(hr))
        (void)config->Disconnect();
    return hr == DEVERR_TOO_MANY_CONNECTIONS;
}

void forward_event(LONG uid, ULONG eventId)
{
    std::function<void(LONG, ULONG)> forward;
    {
        std::lock_guard lock(g_reporterLock);
        forward = g_reporter.forward;
    }
    if (forward)
        forward(uid, eventId);
    else if (ElementManager* manager = get_element_manager())
        manager->start_forward_event_thread(uid, eventId, 0);
}

// Wall-clock seconds since 1970, as 32 bits: the silence test subtracts them unsigned.
ULONG now_seconds()
{
    return static_cast<ULONG>(
        std::chrono::duration_cast<std::chrono::seconds>(server_clock().Wall().time_since_epoch()).count());
}

// What the keeper reads of its unit.
struct UnitView
{
    bool found = false;
    std::string address;
    ULONG watchdogTime = 0;
    std::string label;
    LONG sink = 0;
};

// Runs the body in a read transaction of the central database: false on a database error.
bool read_unit(const TransactionLabel& label, const std::function<void(Transaction&)>& body)
{
    const char* name = get_database_name();
    if (!name)
        return false;
    DatabasePtr db;
    if (FAILED(open_database(name, true, db)))
        return false;
    const HRESULT hr = run_transaction(*db, label, TransactionKind::ReadOnly, body);
    close_database(db);
    return hr == S_OK;
}

class CComThread
{
public:
    CComThread() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~CComThread()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};
} // namespace

void set_keeper_reporter(KeeperReporter reporter)
{
    std::lock_guard lock(g_reporterLock);
    g_reporter = std::move(reporter);
}

namespace
{
using KeeperEvents = std::array<NamedEventPtr, 4>;

// The four events, in their wait order.
KeeperEvents make_keeper_events(LONG uid)
{
    return {create_named_event(unit_event_name(kConnectRequestEvent, uid)),
            create_named_event(unit_event_name(kWatchdogEvent, uid)),
            create_named_event(unit_event_name(kShutdownEvent, uid)),
            create_named_event(unit_event_name(kWatchdogModifiedEvent, uid))};
}

void run_keeper(LONG uid, const KeeperEvents& events);
} // namespace

void start_connection_keeper(LONG uid)
{
    // The events exist before the thread runs, so that a shutdown set right after the start is not lost.
    start_keeper_thread([uid, events = make_keeper_events(uid)] { run_keeper(uid, events); });
}

void connection_keeper(LONG uid)
{
    run_keeper(uid, make_keeper_events(uid));
}

namespace
{
void run_keeper(LONG uid, const KeeperEvents& events)
{
    // 1. The thread's calls go direct (a plain thread of the multithreaded apartment). Its messages are
    // sent by the setting's level, as the main thread's are.
    CComThread com;
    read_severity_level_action(get_element_token());

    // 2. What the keeper needs of its unit, read without waiting for the server's writers.
    UnitView unit;
    const bool read = read_unit(ZP_TX_LABEL("connection_keeper_init"),
                                [&](Transaction& tx)
                                {
                                    auto* qnb = dynamic_cast<CQNB*>(find_element(tx, uid));
                                    if (!qnb)
                                        return;
                                    unit.found = true;
                                    unit.address = qnb->get_ip_address(tx);
                                    unit.watchdogTime = qnb->m_advanced.m_watchdogTime;
                                    Zephrin::Brenmarsh::QNBINFO info;
                                    qnb->get_info(tx, &info);
                                    unit.label = info.label;
                                    unit.sink = qnb->m_eventSink;
                                });
    if (!read || !unit.found)
    {
        report(kPollingProblem, unit.label, kPollingProblemSeverity, uid);
        return;
    }

    // A call that times out on the unit's address marks the unit from now on (note_unit_address).
    note_unit_address(uid, unit.address);

    // 3.
    const DWORD watchdogSetting = keeper_setting(kKeeperWatchdogTimeValue);
    const DWORD passSetting = keeper_setting(kKeeperPassTimeValue);
    const std::chrono::milliseconds pass = passSetting ? std::chrono::milliseconds(passSetting) : kKeeperWait;
    const ULONG passSeconds = static_cast<ULONG>(std::chrono::ceil<std::chrono::seconds>(pass).count());
    ULONG period = watchdogSetting ? watchdogSetting : unit.watchdogTime;
    ULONG lastContact = now_seconds();
    // The last watchdog notice, or the last time the channel was made: the unit sends a notice every
    // watchdog time while its channel works.
    ULONG lastWatchdog = lastContact;
    // The channel's last failure reported (S_OK: none since it last worked), so that each is told once.
    HRESULT reportedFailure = S_OK;
    const auto channel_result = [&](HRESULT hr)
    {
        if (SUCCEEDED(hr))
            reportedFailure = S_OK;
        else if (hr != reportedFailure)
        {
            reportedFailure = hr;
            log_event_sink_failure(uid, hr);
        }
    };
    bool failed = false;
    int lastWake = WAKE_TIMEOUT;
    ULONG limit = 2 * period;

    // 4. The four events were made when the thread was started.

    // 5. The link tester of its own.
    zp::com::ComPtr<IQNBCommTest> tester;
    if (FAILED(CoCreateInstance(zp::driver::CLSID_QNBService, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&tester))))
    {
        report(kPollingProblem, unit.label, kPollingProblemSeverity, uid);
    }
    else
    {
        const zp::com::CBstr address(unit.address.c_str());
        const auto test_connection = [&] { return SUCCEEDED(tester->TestConnection(address.Get())); };
        // 6.
        for (bool running = true; running;)
        {
            // 6.1 Watchdog and silence.
            if (lastWake == WAKE_WATCHDOG)
            {
                events[WAKE_WATCHDOG]->Reset();
                lastContact = now_seconds();
                lastWatchdog = lastContact;
                failed = false;
            }
            else if (now_seconds() - lastContact > limit)
            {
                const ULONG before = now_seconds();
                if (!test_connection())
                {
                    forward_event(uid, kEventLinkTestFailed);
                    lastContact = before;
                    failed = true;
                }
                else
                {
                    lastContact = now_seconds();
                }
            }

            // 6.2 Link work, left alone while the unit is locked for backup.
            if (get_backup_locked_uid() != uid)
            {
                const bool ok = test_connection();
                const auto reconnect = [&](bool resetFirst)
                {
                    const HRESULT hr = reconnect_events_of(uid, unit.sink, unit.address, resetFirst);
                    if (SUCCEEDED(hr))
                    {
                        failed = false;
                        lastContact = now_seconds();
                        lastWatchdog = lastContact;
                    }
                    channel_result(hr);
                    return SUCCEEDED(hr);
                };
                // A unit that refuses the connections its stall left taken gets them reset, its channel
                // with them; from then on it counts as connected. After a call that timed out the reset
                // comes without the look: the connection left taken may be a card program's.
                bool reset = false;
                const FailedConnect failedConnect = ok ? take_failed_connect(uid) : FailedConnect::None;
                if (failedConnect == FailedConnect::TimedOut ||
                    (failedConnect == FailedConnect::Refused && unit_refuses_connect(unit.address)))
                {
                    reset = reconnect(true);
                    if (reset)
                        store_connection_state(uid, 1);
                }
                const LONG wasConnected = get_connection_state_and_request(uid);
                HRESULT channel = S_OK;
                if (set_connection_state_of(ok ? 1 : 0, uid, unit.sink, unit.address, &channel) == 1)
                {
                    failed = false;
                    lastContact = now_seconds();
                    lastWatchdog = lastContact;
                    channel_result(S_OK);
                }
                else if (FAILED(channel))
                {
                    channel_result(channel);
                }
                const bool valid = is_sink_socket_valid(unit.sink) != 0;
                if (ok && wasConnected && !reset)
                {
                    bool made = false;
                    if (!valid)
                        made = reconnect(false);
                    if (failed || lastWake == WAKE_CONNECT_REQ)
                        made = reconnect(false);
                    // A channel that looks up but brings no watchdog notice for longer than the watchdog
                    // time (and a pass to deliver it) is made anew.
                    const ULONG silence = now_seconds() - lastWatchdog;
                    if (!made && period != 0 && silence > period + passSeconds)
                    {
                        char text[512];
                        std::snprintf(text, sizeof text, kChannelSilent, static_cast<unsigned long>(silence),
                                      unit.label.c_str());
                        if (reconnect(false))
                            report_text(text, kChannelSilenceSeverity, uid);
                    }
                }
                events[WAKE_CONNECT_REQ]->Reset();
            }

            // 6.3 The wait.
            lastWake = wait_for_any(events, pass);
            if (lastWake == WAKE_SHUTDOWN)
            {
                running = false;
                events[WAKE_SHUTDOWN]->Reset();
            }
            else if (lastWake == WAKE_WATCHDOG_MODIFIED)
            {
                ULONG stored = period;
                (void)read_unit(ZP_TX_LABEL("tx1"),
                                [&](Transaction& tx)
                                {
                                    if (auto* qnb = dynamic_cast<CQNB*>(find_element(tx, uid)))
                                        stored = qnb->m_advanced.m_watchdogTime;
                                });
                if (watchdogSetting)
                    stored = watchdogSetting;
                if (stored != period)
                {
                    period = stored;
                    lastContact = now_seconds();
                }
                events[WAKE_WATCHDOG_MODIFIED]->Reset();
            }

            // 6.4
            limit = failed ? period : 2 * period;
        }
    }

    // 8.
    forget_unit_address(uid);
    tester = nullptr;
    report(kPollingShutdown, unit.label, kShutdownSeverity, uid);
}
} // namespace
} // namespace zp::server
