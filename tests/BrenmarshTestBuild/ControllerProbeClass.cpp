// The probe of the system controller and the element manager, and the test build's clock.
#include "ControllerProbeClass.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Com/ThreadWait.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibEvents.h"
#include "BRENMARSHLibPing.h"
#include "ControllerProbe.h"
#include "LATHMERELib.h"
#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
namespace B = Zephrin::Brenmarsh;
namespace P = Zephrin::ControllerProbe;

// The system clock, or a test clock started near the server's local midnight, counting the waits begun.
class CProbeClock final : public IServerClock
{
public:
    WallTime Wall() const override { return clock().Wall(); }
    MonotonicTime Monotonic() const override { return clock().Monotonic(); }
    // The count rises before the wait itself starts, so a higher count alone does not prove that a
    // thread is waiting already. AdvanceClock therefore checks the test clock's waiters too.
    bool Wait(CClockEvent& event, std::chrono::milliseconds timeout) override
    {
        if (test())
            ++m_waitsBegun;
        return clock().Wait(event, timeout);
    }

    // Null when the system clock is in use. Otherwise the pointer stays valid as long as this
    // clock, since the test clock is a member that is never replaced.
    CTestServerClock* test() const
    {
        decide();
        return m_test ? &*m_test : nullptr;
    }
    unsigned waits_begun() const { return m_waitsBegun; }

private:
    IServerClock& clock() const
    {
        decide();
        return m_test ? static_cast<IServerClock&>(*m_test) : m_system;
    }
    // The choice is made at the first use rather than at construction, because the setting can be
    // read only once the remote runtime is initialised. It is made once for the life of the
    // object: if the first use comes before the runtime is up, or the setting has another value,
    // the system clock stays.
    void decide() const
    {
        std::call_once(m_decided,
                       [this]
                       {
                           if (!zp::remote::CRemoteRuntime::IsInitialized())
                               return;
                           const std::string setting =
                               zp::remote::CRemoteRuntime::Setting("Zephrin.TestBuild.Clock");
                           // Seconds relative to midnight: midnight-30 starts the clock at
                           // 23:59:30 today, midnight+30 at 00:00:30 tomorrow.
                           int offset = 0;
                           if (setting == "midnight-30")
                               offset = -30;
                           else if (setting == "midnight+30")
                               offset = 30;
                           else
                               return;
                           // The next local midnight of this process's zone.
                           std::time_t now = std::time(nullptr);
                           std::tm local{};
                           ::localtime_r(&now, &local);
                           // mktime normalises a day past the month's end, so 31 January becomes
                           // day 32 and then 1 February.
                           local.tm_mday += 1;
                           local.tm_hour = local.tm_min = local.tm_sec = 0;
                           // A negative value lets mktime work out whether daylight saving time
                           // applies at that midnight, which may differ from now.
                           local.tm_isdst = -1;
                           const std::time_t midnight = std::mktime(&local);
                           m_test.emplace(std::chrono::system_clock::from_time_t(midnight + offset));
                       });
    }

    // These members are mutable because the const readers Wall and Monotonic may be the first to
    // trigger the decision.
    mutable std::once_flag m_decided;
    mutable std::optional<CTestServerClock> m_test;
    mutable CSystemServerClock m_system;
    // Atomic because server threads raise it while the thread of AdvanceClock reads it without a
    // lock.
    std::atomic<unsigned> m_waitsBegun{0};
};

// The static gives the clock an address that stays valid until the process exits, as the server
// keeps using it after install_probe_clock returns. Its construction on the first call is
// thread-safe.
CProbeClock& probe_clock()
{
    static CProbeClock clock;
    return clock;
}

template <class Predicate> bool poll_until(Predicate done, std::chrono::milliseconds limit)
{
    // The limit runs on the real steady clock. The test clock would not do here, since it moves
    // only when the polling thread itself advances it.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero.
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The state of one call made from a plain thread, shared by the servant and that thread and
// guarded by the mutex. bRunning refuses a second call while one is under way, and hr stays
// E_PENDING until the answer is in.
struct OwnCall
{
    std::mutex mutex;
    bool bRunning = false;
    bool bDone = false;
    HRESULT hr = E_PENDING;
};

// The steps of AdvanceClock, made by a thread of the probe.
struct ClockSteps
{
    std::mutex mutex;
    bool bRunning = false;
    bool bDone = false;
    bool bOk = false;
    // Number of waits already used up by a step. It is not reset between runs, so a later
    // AdvanceClock does not count an old wait as a new one.
    std::atomic<unsigned> waitsSeen{0};
};

// The payload always has five entries and only the first is set; payloadLength goes into the event
// as given and does not resize it. With length 3 and payload0 7 the event carries 7, 0, 0, 0, 0
// and states a length of 3.
B::my_QNBEventStc make_event(int eventId, int uid, short payloadLength, int payload0)
{
    B::my_QNBEventStc event;
    event.ulEventID = eventId;
    event.ulSrcUID = uid;
    event.nPriority = 0;
    event.time = static_cast<int>(std::time(nullptr));
    event.uPayloadLen = payloadLength;
    event.ulPayload.assign(5, 0);
    event.ulPayload[0] = payload0;
    return event;
}

// The benchmark's timing (StartTiming), made by a plain thread of the probe.
struct Timing
{
    std::mutex mutex;
    bool bRunning = false;
    bool bDone = false;
    std::int64_t nanoseconds = 0;
    int failed = 0;
};

// Bits that the caller adds up to choose the parts of a round: 5 runs Ping and LogEvent, 31 runs
// everything.
enum TimingPart
{
    kPing = 1,
    kUpdateTransaction = 2,
    kLogEvent = 4,
    kNewAlarm = 8,
    kProcessEvent = 16,
};

// log and alarms may be null when their interface could not be had; timing_round then counts those
// calls as failed instead of making them.
struct TimingTargets
{
    std::shared_ptr<B::IProcessEventPrx> events;
    std::shared_ptr<B::IZephrinPingZPPrx> ping;
    std::shared_ptr<Zephrin::Lathmere::ILogEventPrx> log;
    std::shared_ptr<Zephrin::Sedgefall::IAlarmManagerPrx> alarms;
};

// The parts of one timing round on the element `uid`: the number of calls that failed.
int timing_round(int parts, int eventId, int uid, const TimingTargets& to)
{
    namespace L = Zephrin::Lathmere;
    namespace A = Zephrin::Sedgefall;
    // Each chosen part adds at most one, so a round with all five parts returns 0 to 5.
    int failed = 0;
    const int token = get_element_token();
    const double when = 46000.5;
    if (parts & kPing)
        failed += FAILED(zp::remote::Modal([&] { return to.ping->Ping(); }));
    if (parts & kUpdateTransaction)
    {
        // Starts as a failure so that a missing database name is counted without a separate
        // branch.
        HRESULT hr = ZPS_E_DATABASE_OPEN;
        DatabasePtr db;
        if (const char* name = get_database_name())
            hr = open_database(name, false, db);
        if (SUCCEEDED(hr))
            hr = run_transaction(*db, ZP_TX_LABEL("bench_update"), zp::objectstore::TransactionKind::Update,
                                 [&](Transaction&)
                                 {
                                     // An element that is not found leaves the transaction without
                                     // a change but is not reported as an error from here.
                                     if (CNetworkElement* element = find_element(uid))
                                         element->m_editVersion += 1;
                                 });
        close_database(db);
        // Stricter than FAILED: a success code other than S_OK also counts as a failed call.
        failed += hr != S_OK;
    }
    if (parts & kLogEvent)
    {
        int result = 0;
        failed +=
            !to.log ||
            FAILED(zp::remote::Modal(
                [&]
                { return to.log->LogEvent(token, when, uid, "", L::EVENT_TYPE_HARDWARE_FAILURE, result); }));
    }
    if (parts & kNewAlarm)
    {
        const A::ALARMINFO info{
            uid, A::ALARMS_WARNING, "QNB " + std::to_string(uid), A::EVENT_QNB_HARDWARE_FAILURE, when, 1};
        int id = 0;
        failed +=
            !to.alarms || FAILED(zp::remote::Modal([&] { return to.alarms->NewAlarm(info, token, id); }));
    }
    if (parts & kProcessEvent)
    {
        const auto event = make_event(eventId, uid, 0, 0);
        failed += FAILED(zp::remote::Modal([&] { return to.events->ProcessEvent(event); }));
    }
    return failed;
}

class CControllerProbe final : public P::IControllerProbe
{
public:
    bool ProcessEventFromOwnThread(int eventId, int uid, short payloadLength, int payload0,
                                   const Ice::Current&) override
    {
        const auto event = make_event(eventId, uid, payloadLength, payload0);
        // The event is captured by value because the thread may still be using it after this
        // method has returned. The result only says whether the call was started; its answer comes
        // through OwnThreadResult.
        return from_own_thread([event](B::IProcessEventPrx& events) { return events.ProcessEvent(event); });
    }
    bool ProcessBootMessageFromOwnThread(int eventId, int uid, short payloadLength, int payload0,
                                         std::string address, const Ice::Current&) override
    {
        const auto event = make_event(eventId, uid, payloadLength, payload0);
        return from_own_thread([event, address](B::IProcessEventPrx& events)
                               { return events.ProcessBootMessage(event, address); });
    }
    void OwnThreadResult(bool& done, int& hr, const Ice::Current&) override
    {
        // Both values are read under one lock so that they belong together; hr is the call's
        // answer only once done is true.
        std::lock_guard lock(m_call->mutex);
        done = m_call->bDone;
        hr = m_call->hr;
    }

    bool SecondManagerStarts(const Ice::Current&) override
    {
        // The second manager lives only for this call and is destroyed on return, after its state
        // has been read.
        ElementManager second(0);
        return second.started();
    }

    bool Forward(int uid, int eventId, const Ice::Current&) override
    {
        ElementManager* manager = get_element_manager();
        if (!manager || !manager->started())
            return false;
        // True means that the forwarding was requested, not that the event has arrived.
        manager->start_forward_event_thread(uid, static_cast<ULONG>(eventId), 0);
        return true;
    }

    // Returns at once and leaves the steps to a thread; the caller polls ClockDone. It refuses
    // when the server runs on the system clock or an earlier run has not ended. For example,
    // stepMs 1000 with steps 3 moves the clock three seconds in three separate advances, so that
    // the waiting thread can react to each.
    bool AdvanceClock(int stepMs, int steps, const Ice::Current&) override
    {
        CProbeClock& clock = probe_clock();
        CTestServerClock* test = clock.test();
        if (!test)
            return false;
        // Held until the method returns. The new thread takes this mutex only to publish its
        // result, so the two cannot block each other for good.
        std::lock_guard lock(m_steps->mutex);
        if (m_steps->bRunning)
            return false;
        m_steps->bRunning = true;
        m_steps->bDone = false;
        // The thread shares ownership of the state, so it may outlive the probe; the clock is a
        // static and can be captured by reference. Inside the lambda, steps is the shared state
        // and count is the number of steps.
        std::thread(
            [steps = m_steps, test, &clock, stepMs, count = steps]
            {
                // Each step is made once the waiting thread has begun a wait the previous step did not end.
                auto waiting = [&] { return clock.waits_begun() > steps->waitsSeen && test->Waiters() >= 1; };
                bool ok = true;
                for (int i = 0; i < count && ok; ++i)
                {
                    // Ten seconds of real time for each step; when no new wait appears the run
                    // ends with ok false and the remaining steps are dropped.
                    ok = poll_until(waiting, 10s);
                    if (!ok)
                        break;
                    // The count must be taken before the advance. With 4 waits begun, waitsSeen
                    // becomes 4, the advance wakes the thread and its next wait makes 5, which
                    // allows the next step. Taken afterwards, the count could already include that
                    // fifth wait and the next step would time out.
                    steps->waitsSeen = clock.waits_begun();
                    test->Advance(std::chrono::milliseconds(stepMs));
                }
                // After the last step the run also waits for the woken thread to begin another
                // wait, so its work for that step has been done when ClockDone reports success.
                // waitsSeen is left alone here, so the next run can start on this very wait.
                ok = ok && poll_until(waiting, 10s);
                std::lock_guard done(steps->mutex);
                steps->bOk = ok;
                steps->bDone = true;
                steps->bRunning = false;
            })
            .detach();
        return true;
    }
    void ClockDone(bool& done, bool& ok, const Ice::Current&) override
    {
        std::lock_guard lock(m_steps->mutex);
        // ok belongs to the run only once done is true; until then it may still be the result of
        // the run before.
        done = m_steps->bDone;
        ok = m_steps->bOk;
    }
    int ClockWaiters(const Ice::Current&) override
    {
        CTestServerClock* test = probe_clock().test();
        // -1 tells the caller that there is no test clock, as opposed to 0 for a test clock on
        // which nobody waits.
        return test ? static_cast<int>(test->Waiters()) : -1;
    }

    // Runs count rounds on consecutive elements: firstUid 100 and count 3 use 100, 101 and 102. It
    // returns at once, and the figures come through TimingResult.
    bool StartTiming(int parts, int eventId, int firstUid, int count, const Ice::Current&) override
    {
        {
            std::lock_guard lock(m_timing->mutex);
            if (m_timing->bRunning)
                return false;
            m_timing->bRunning = true;
            m_timing->bDone = false;
        }
        std::thread(
            [state = m_timing, parts, eventId, firstUid, count]
            {
                // Both interfaces are requested in a single creation. The casts below go by
                // position, so the order here and there must agree.
                zp::remote::RemoteQI qi[] = {{"IProcessEvent", nullptr, E_NOINTERFACE},
                                             {"IZephrinPingZP", nullptr, E_NOINTERFACE}};
                std::shared_ptr<zp::remote::CRemoteObject> object;
                int failed = 0;
                std::int64_t nanoseconds = 0;
                // Without the controller no round can run, so one failure is counted for each
                // round and the time stays 0.
                if (FAILED(zp::remote::CreateInstanceEx(CLSID_SystemControllerManager, {}, 2, qi, &object)))
                    failed = count;
                else
                {
                    TimingTargets to;
                    to.events = Ice::uncheckedCast<B::IProcessEventPrx>(qi[0].itf);
                    to.ping = Ice::uncheckedCast<B::IZephrinPingZPPrx>(qi[1].itf);
                    std::shared_ptr<Ice::ObjectPrx> itf;
                    // A failure here does not stop the run: the proxy stays null, and each
                    // LogEvent that was asked for counts as failed.
                    if (SUCCEEDED(get_interface(SLOT_LOG_EVENT, itf)) && itf)
                        to.log = Ice::uncheckedCast<Zephrin::Lathmere::ILogEventPrx>(itf);
                    if (SUCCEEDED(get_interface(SLOT_ALARM_MANAGER, itf)) && itf)
                        to.alarms = Ice::uncheckedCast<Zephrin::Sedgefall::IAlarmManagerPrx>(itf);
                    // Started after the object and the proxies are ready, so the time covers the
                    // rounds alone, including each round's own opening and closing of the
                    // database.
                    const auto start = std::chrono::steady_clock::now();
                    for (int i = 0; i < count; ++i)
                        failed += timing_round(parts, eventId, firstUid + i, to);
                    nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                }
                // Released before done is published, so a test that sees done knows that this
                // thread no longer holds the object.
                object.reset();
                std::lock_guard lock(state->mutex);
                state->nanoseconds = nanoseconds;
                state->failed = failed;
                state->bDone = true;
                state->bRunning = false;
            })
            .detach();
        return true;
    }
    void TimingResult(bool& done, long long& nanoseconds, int& failed, const Ice::Current&) override
    {
        std::lock_guard lock(m_timing->mutex);
        done = m_timing->bDone;
        nanoseconds = m_timing->nanoseconds;
        failed = m_timing->failed;
    }

    int ConnectSink(std::string unitAddress, int uid, int& sink, const Ice::Current&) override
    {
        // The number is handed out even if the connection then fails, so the caller can still pass
        // it to DisconnectSink. A negative number means that no sink was created.
        sink = create_sink();
        if (sink < 0)
            return E_FAIL;
        return connect_sink(sink, unitAddress, get_element_token(), uid);
    }
    int DisconnectSink(int sink, const Ice::Current&) override
    {
        const HRESULT disconnected = disconnect_sink(sink);
        // Carried out even when the disconnect failed, so that the sink is not left advised; the
        // first failure is the one reported.
        const HRESULT unadvised = unadvise_sink(sink);
        return FAILED(disconnected) ? disconnected : unadvised;
    }

    int CheckedPortMethod(int securityToken, int uid, int& versionNumber, const Ice::Current&) override
    {
        return port_method("GetVersionNumber", securityToken, uid, versionNumber);
    }
    int UncheckedPortMethod(int uid, int& versionNumber, const Ice::Current&) override
    {
        // Passes token 0 in place of a caller's token, in contrast to CheckedPortMethod, so the
        // two results can be compared.
        return port_method("GetJBNPortID", 0, uid, versionNumber);
    }
    void PortBackupLock(bool& locked, int& unit, const Ice::Current&) override
    {
        // One copy of the state supplies both values, so the unit matches the lock flag it is
        // returned with.
        const BackupLockState lock = backup_lock(BackupLockKind::Ports);
        locked = lock.locked;
        unit = lock.unit;
    }
    int PortManagerReleases(const Ice::Current&) override
    {
        return static_cast<int>(port_manager_releases());
    }
    Ice::Long BlockingCallsInUpdateTransactions(const Ice::Current&) override
    {
        return zp::com::BlockingCallsInUpdateTransactions();
    }

private:
    // The body passed in does nothing but return S_OK, so a failure comes from what
    // run_element_method does around it. The version is written through options.version into a
    // local, which stays 0 if nothing is stored, and is handed back on failure too.
    static HRESULT port_method(std::string_view method, LONG token, LONG uid, int& versionNumber)
    {
        LONG version = 0;
        ElementMethodOptions options;
        options.version = &version;
        const HRESULT hr = run_element_method(
            ManagerClass::JBNPortManager, "IJBNPortProperties", method, token,
            ZP_TX_LABEL("bench_jbn_port_mgr"), uid, [](Transaction&, CNetworkElement&) { return S_OK; },
            options);
        versionNumber = version;
        return hr;
    }

    // A plain thread of this process makes the server's own object as a client does and calls it once; the
    // answer is kept. The thread owns what it uses.
    template <class Call> bool from_own_thread(Call call)
    {
        {
            // The inner block releases the lock before the thread starts. The flag is already set
            // by then, so a second caller is refused.
            std::lock_guard lock(m_call->mutex);
            if (m_call->bRunning)
                return false;
            m_call->bRunning = true;
            m_call->bDone = false;
            m_call->hr = E_PENDING;
        }
        std::thread(
            [state = m_call, call]
            {
                zp::remote::RemoteQI qi{"IProcessEvent", nullptr, E_NOINTERFACE};
                std::shared_ptr<zp::remote::CRemoteObject> object;
                HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SystemControllerManager, {}, 1, &qi, &object);
                if (SUCCEEDED(hr))
                {
                    auto events = Ice::uncheckedCast<B::IProcessEventPrx>(qi.itf);
                    // Reached only if the object was created; otherwise the creation error itself
                    // becomes the answer.
                    hr = zp::remote::Modal([&] { return call(*events); });
                }
                // The object is let go before the answer becomes visible, so nothing of this call
                // is left once done is true.
                object.reset();
                std::lock_guard lock(state->mutex);
                state->hr = hr;
                state->bDone = true;
                state->bRunning = false;
            })
            .detach();
        return true;
    }

    // Held jointly with the detached threads, so a probe may be released while one is running.
    // Each probe has its own three, so the running flags exclude overlapping runs on one probe
    // object, not across probes.
    std::shared_ptr<OwnCall> m_call = std::make_shared<OwnCall>();
    std::shared_ptr<ClockSteps> m_steps = std::make_shared<ClockSteps>();
    std::shared_ptr<Timing> m_timing = std::make_shared<Timing>();
};
} // namespace

BrenmarshClass controller_probe_class()
{
    BrenmarshClass entry;
    entry.registration.clsid = CLSID_ControllerProbe;
    entry.registration.description = "ControllerProbe Class";
    // Each call of the maker builds a fresh probe with its own state. The facet's key is the
    // interface name under which the probe is offered.
    entry.maker = [](zp::remote::CObjectFacets& made)
    {
        made.facets["IControllerProbe"] = std::make_shared<CControllerProbe>();
        return S_OK;
    };
    return entry;
}

void install_probe_clock()
{
    // This only stores the address and reads no setting, so main can call it before the remote
    // runtime is initialised. It has to come before brenmarsh_main so that the server runs on this
    // clock from the start.
    set_server_clock(&probe_clock());
}
} // namespace zp::server::test
