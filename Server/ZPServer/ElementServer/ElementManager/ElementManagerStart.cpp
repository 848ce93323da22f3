// The element manager's start-up work: boot notices, start and stop notices, the start entry, the daily
// pruning and the event senders.
#include "Server/ZPServer/ElementServer/ElementManager/ElementManagerStart.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/AfterOutermostScope.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Com/ClassRegistry.h"
#include "Com/UnknownImpl.h"
#include "Common/ZPDateTime.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibEvents.h"
#include "BRENMARSHLibModems.h"
#include "LATHMERELib.h"

#include <Ice/Proxy.h>

#include <condition_variable>
#include <list>
#include <mutex>

namespace zp::server
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;

// What the senders (boot deliveries, forwarders) share with the manager: the stop of their retrying and the
// forwarders to join.
struct SenderState
{
    std::mutex mutex;
    std::condition_variable stopped;
    bool bStopping = false;
    struct Forwarder
    {
        std::thread thread;
        bool bDone = false;
    };
    std::list<Forwarder> forwarders;

    // Waits the retry interval; false when the senders are being stopped.
    bool pause()
    {
        std::unique_lock lock(mutex);
        return !stopped.wait_for(lock, 50ms, [&] { return bStopping; });
    }
    bool stopping()
    {
        std::lock_guard lock(mutex);
        return bStopping;
    }
};

namespace
{
constexpr LONG kStartCode = 4;
constexpr LONG kStopCode = 6;
constexpr std::chrono::milliseconds kFirstPruneCheck{60000};
constexpr std::chrono::milliseconds kHourlyPruneCheck{3600000};

B::my_QNBEventStc to_wire(ULONG eventId, ULONG uid, USHORT payloadLength, ULONG payload0)
{
    B::my_QNBEventStc event;
    event.ulEventID = static_cast<int>(eventId);
    event.ulSrcUID = static_cast<int>(uid);
    event.nPriority = 0;
    event.time = static_cast<int>(CZPDateTime::GetCurrentTimeT());
    event.uPayloadLen = static_cast<short>(payloadLength);
    event.ulPayload.assign(5, 0);
    event.ulPayload[0] = static_cast<int>(payload0);
    return event;
}

// The server's own IProcessEvent, made as a client makes it, so that the call is served on the main thread.
HRESULT own_process_event(std::shared_ptr<zp::remote::CRemoteObject>& object,
                          std::shared_ptr<B::IProcessEventPrx>& itf)
{
    zp::remote::RemoteQI qi{"IProcessEvent", nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SystemControllerManager, {}, 1, &qi, &object);
    if (SUCCEEDED(hr) && FAILED(qi.hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    itf = Ice::uncheckedCast<B::IProcessEventPrx>(qi.itf);
    return S_OK;
}

// Calls until the answer is other than "refused", pausing 50 ms between tries; the stop ends the retrying.
template <class Call> HRESULT retry_while_refused(SenderState& senders, Call call)
{
    for (;;)
    {
        const HRESULT hr = zp::remote::Modal(call);
        if (hr != RPC_E_CALL_REJECTED || !senders.pause())
            return hr;
    }
}

// The sink on the boot source: each notice becomes ProcessBootMessage on the server's own object. Runs on
// the source's delivery thread.
class CBootMessageSink final : public zp::com::CUnknownImpl<CBootMessageSink, IBootMessageSink>
{
public:
    explicit CBootMessageSink(std::shared_ptr<SenderState> senders) : m_senders(std::move(senders)) {}

    HRESULT OnBootMessage(BSTR bstrIPAddress, ULONG ulUID, ULONG ulPayload) override
    {
        std::shared_ptr<zp::remote::CRemoteObject> object;
        std::shared_ptr<B::IProcessEventPrx> events;
        if (const HRESULT hr = own_process_event(object, events); FAILED(hr))
        {
            zp::log::Write(zp::log::Level::Warning, "server", "boot notice of UID %lu: no IProcessEvent: %s",
                           static_cast<unsigned long>(ulUID), HResultText(hr).c_str());
            return hr;
        }
        const B::my_QNBEventStc event = to_wire(0x20001, ulUID, 1, ulPayload);
        const std::string address(zp::com::BstrView(bstrIPAddress));
        return retry_while_refused(*m_senders, [&] { return events->ProcessBootMessage(event, address); });
    }

private:
    std::shared_ptr<SenderState> m_senders;
};

void forward_event_thread(std::shared_ptr<SenderState> senders, B::my_QNBEventStc event)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<B::IProcessEventPrx> events;
    if (const HRESULT hr = own_process_event(object, events); FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Warning, "server", "event 0x%X of UID %d not forwarded: %s",
                       static_cast<unsigned>(event.ulEventID), event.ulSrcUID, HResultText(hr).c_str());
        return;
    }
    (void)retry_while_refused(*senders, [&] { return events->ProcessEvent(event); });
}

// Prunes the modems' broadcast lists after each local midnight: the first check a minute after the start,
// then every minute until the first prune, hourly from then on. A refused prune waits for the next day.
void daily_broadcast_prune_thread(CClockEvent& stop, LONG token)
{
    IServerClock& clock = server_clock();
    int day = local_day_of_month(clock.Wall());
    zp::remote::RemoteQI qi{"IZDAManagement", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_ZDAManager, {}, 1, &qi, &object);
    if (SUCCEEDED(hr) && FAILED(qi.hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Warning, "server", "daily pruning: no IZDAManagement: %s",
                       HResultText(hr).c_str());
        return;
    }
    auto modems = Ice::uncheckedCast<B::IZDAManagementPrx>(qi.itf);
    zp::log::Write(zp::log::Level::Info, "server", "daily pruning: started on day %d of the month", day);
    std::chrono::milliseconds timeout = kFirstPruneCheck;
    while (!clock.Wait(stop, timeout))
    {
        const int today = local_day_of_month(clock.Wall());
        if (today == day)
            continue;
        hr = zp::remote::Modal([&] { return modems->PruneBroadcastList(token); });
        zp::log::Write(zp::log::Level::Info, "server", "daily pruning on day %d: %s", today,
                       HResultText(hr).c_str());
        timeout = kHourlyPruneCheck;
        day = today;
    }
    zp::log::Write(zp::log::Level::Info, "server", "daily pruning: ended");
}
} // namespace

CElementManagerStart::CElementManagerStart() : m_senders(std::make_shared<SenderState>()) {}

CElementManagerStart::~CElementManagerStart() = default;

HRESULT CElementManagerStart::begin(ElementManager& manager, LONG token)
{
    // 2. The sink (the manager's own IUnknown for the source).
    zp::com::ComPtr<IBootMessageSink> sink;
    if (const HRESULT hr = CBootMessageSink::CreateInstance(nullptr, IID_PPV_ARGS(&sink), m_senders);
        FAILED(hr))
        return hr;

    // 3. The boot source.
    if (const HRESULT hr = CoCreateInstance(zp::boot::CLSID_BootMessageSource, nullptr,
                                            CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                            IID_PPV_ARGS(&m_source));
        FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, "server", "start: no boot notification source: %s (%s)",
                       HResultText(hr).c_str(), zp::com::ActivationErrorText().c_str());
        return hr;
    }

    // 4. and 5. Advised and listening; the source holds the sink.
    zp::com::ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(m_source->QueryInterface(IID_PPV_ARGS(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(IBootMessageSink::kIID, &m_point)) &&
        FAILED(m_point->Advise(sink.Get(), &m_cookie)))
        m_cookie = 0;
    if (const HRESULT hr = m_source->StartListening(); FAILED(hr))
        zp::log::Write(zp::log::Level::Warning, "server", "start: boot notices not taken: %s",
                       HResultText(hr).c_str());

    // 6. Every element hears of the start.
    notify_elements(manager, kStartCode, {});

    // 7. The start entry of the event log.
    log_start_entry(token);

    // 8. The daily pruning.
    m_pruneThread = std::thread([this, token] { daily_broadcast_prune_thread(m_pruneStop, token); });
    return S_OK;
}

void CElementManagerStart::end(ElementManager& manager, const std::function<void()>& stopPending)
{
    // 1. The pruning thread and the senders end first (a sender waiting on the main thread is served
    // meanwhile), then every element hears of the stop.
    m_pruneStop.Set();
    std::list<SenderState::Forwarder> forwarders;
    {
        std::lock_guard lock(m_senders->mutex);
        m_senders->bStopping = true;
        forwarders.swap(m_senders->forwarders);
    }
    m_senders->stopped.notify_all();
    (void)zp::remote::PumpWhile(
        [&]
        {
            if (m_pruneThread.joinable())
                m_pruneThread.join();
            for (auto& f : forwarders)
                f.thread.join();
            return S_OK;
        });
    notify_elements(manager, kStopCode, stopPending);
    // Every unit's keeper has been told to end by its stop notice: they end together (one in a device call
    // after that call's time-out at worst).
    (void)zp::remote::PumpWhile(
        []
        {
            join_all_keeper_threads();
            return S_OK;
        });

    // 2. The boot source stops (waiting for a delivery under way) and lets the sink go.
    if (stopPending)
        stopPending();
    if (m_source)
    {
        if (m_cookie != 0)
        {
            (void)zp::remote::PumpWhile([&] { return m_source->StopListening(); });
            (void)m_point->Unadvise(m_cookie);
            m_cookie = 0;
        }
        m_point = nullptr;
        m_source = nullptr;
    }
}

void CElementManagerStart::notify_elements(ElementManager& manager, LONG code,
                                           const std::function<void()>& afterEach)
{
    const char* name = get_database_name();
    if (!name)
        return;
    DatabasePtr db;
    if (FAILED(open_database(name, false, db)))
        return;
    // The UIDs in runs of kNoticeRun, each run's elements looked up in one transaction of its own: a nested
    // transaction per UID would store every loaded element again (the walk was quadratic), and one
    // transaction for all of them kept every element's row and the copy its commit compares against (about
    // 13 KB a port) until the end. What the notices ask of the units (a unit's event channel closed, its
    // keeper started) runs once every run has ended, before the function returns, as it did after the one
    // transaction.
    constexpr std::int64_t kNoticeRun = 256;
    std::int64_t last = -1;
    const CAfterOutermostScope afterTheWalk;
    for (std::int64_t first = 0;; first += kNoticeRun)
    {
        (void)run_transaction(
            *db, ZP_TX_LABEL("get_uid"), TransactionKind::Update,
            [&](Transaction& tx)
            {
                if (last < 0)
                    last = tx.RootInteger("UID").value_or(0);
                for (std::int64_t uid = first; uid <= last && uid < first + kNoticeRun; ++uid)
                {
                    if (CNetworkElement* element = manager.collection().pick(tx, static_cast<LONG>(uid)))
                        element->handle_device_event(tx, code, nullptr);
                    if (afterEach)
                        afterEach();
                }
            });
        // A first run that failed before it read the last UID has nothing to walk.
        if (last < 0 || first + kNoticeRun > last)
            break;
    }
    close_database(db);
}

void CElementManagerStart::log_start_entry(LONG token)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(SLOT_LOG_EVENT, itf)))
        return;
    auto log = Ice::uncheckedCast<Zephrin::Lathmere::ILogEventPrx>(itf);
    const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    int result = 0;
    (void)zp::remote::Modal(
        [&]
        { return log->LogEvent(token, now, 0, "", Zephrin::Lathmere::EVENT_TYPE_SERVER_REBOOT, result); });
}

void CElementManagerStart::start_forward_event_thread(LONG uid, ULONG eventId)
{
    B::my_QNBEventStc event = to_wire(eventId, static_cast<ULONG>(uid), 0, 0);
    std::lock_guard lock(m_senders->mutex);
    if (m_senders->bStopping)
        return;
    // The forwarders that have ended are joined here, so that the list holds only the running ones.
    for (auto it = m_senders->forwarders.begin(); it != m_senders->forwarders.end();)
    {
        if (!it->bDone)
        {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_senders->forwarders.erase(it);
    }
    auto& entry = m_senders->forwarders.emplace_back();
    entry.thread = std::thread(
        [senders = m_senders, event, &entry]
        {
            forward_event_thread(senders, event);
            std::lock_guard done(senders->mutex);
            entry.bDone = true;
        });
}
} // namespace zp::server
