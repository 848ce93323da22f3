// The event sink of one control unit.
#include "Server/ZPServer/ElementServer/EventSink/QNBEventSink.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Common/ZPDateTime.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibEvents.h"
#include "LATHMERELib.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zp::server
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;

namespace
{
constexpr auto kRetryPause = 50ms;
constexpr auto kDisconnectPause = 100ms;
constexpr int kFailureSeverity = 1;

B::my_QNBEventStc to_wire(const my_QNBEventStc& event)
{
    B::my_QNBEventStc wire;
    wire.ulEventID = static_cast<int>(event.ulEventID);
    wire.ulSrcUID = static_cast<int>(event.ulSrcUID);
    wire.nPriority = event.nPriority;
    wire.time = event.Time;
    wire.uPayloadLen = static_cast<short>(event.uPayloadLen);
    wire.ulPayload.assign(std::begin(event.ulPayload), std::end(event.ulPayload));
    return wire;
}

// The server's own IProcessEvent through the run time.
class COwnEventProcessor final : public IEventProcessor
{
public:
    COwnEventProcessor(std::shared_ptr<zp::remote::CRemoteObject> object,
                       std::shared_ptr<B::IProcessEventPrx> itf)
        : m_object(std::move(object)), m_itf(std::move(itf))
    {
    }
    HRESULT ProcessEvent(const my_QNBEventStc& event) override { return ProcessJournalEvent(event, 0); }
    HRESULT ProcessJournalEvent(const my_QNBEventStc& event, std::int64_t entry) override
    {
        const B::my_QNBEventStc wire = to_wire(event);
        // The entry travels in the call's context: the record is the interface's, unchanged.
        Ice::Context context;
        if (entry != 0)
            context[kJournalEntryContext] = std::to_string(entry);
        return zp::remote::Modal([&] { return m_itf->ProcessEvent(wire, context); });
    }
    bool takes_batches() const override { return true; }
    HRESULT ProcessJournalEvents(const std::vector<my_QNBEventStc>& events,
                                 const std::vector<std::int64_t>& entries) override
    {
        B::JournalEventSeq wire(events.size());
        for (std::size_t i = 0; i < events.size() && i < entries.size(); ++i)
        {
            wire[i].entry = entries[i];
            wire[i].event = to_wire(events[i]);
        }
        return zp::remote::Modal([&] { return m_itf->ProcessJournalEvents(wire); });
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<B::IProcessEventPrx> m_itf;
};

std::mutex g_sourceLock;
EventProcessorSource g_source;

std::atomic<int> g_forwardingHolds{0};

HRESULT make_event_processor(std::unique_ptr<IEventProcessor>& processor)
{
    EventProcessorSource source;
    {
        std::lock_guard lock(g_sourceLock);
        source = g_source;
    }
    return source ? source(processor) : make_own_event_processor(processor);
}

std::string with_code(const char* format, HRESULT hr)
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
    return text;
}
} // namespace

void hold_event_forwarding()
{
    ++g_forwardingHolds;
}

void release_event_forwarding()
{
    --g_forwardingHolds;
}

bool event_forwarding_held()
{
    return g_forwardingHolds.load() > 0;
}

HRESULT make_own_event_processor(std::unique_ptr<IEventProcessor>& processor)
{
    zp::remote::RemoteQI qi{"IProcessEvent", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SystemControllerManager, {}, 1, &qi, &object);
    if (SUCCEEDED(hr) && FAILED(qi.hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    processor = std::make_unique<COwnEventProcessor>(std::move(object),
                                                     Ice::uncheckedCast<B::IProcessEventPrx>(qi.itf));
    return S_OK;
}

void set_event_processor_source(EventProcessorSource source)
{
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
}

CQNBEventSink::CQNBEventSink() = default;

CQNBEventSink::~CQNBEventSink()
{
    if (m_bActive)
    {
        (void)disconnect();
        (void)unadvise();
    }
    stop_forwarder();
}

HRESULT CQNBEventSink::fail(HRESULT hr, const std::string& text)
{
    // The keeper tries again at every pass: the same failure is written once, until a connect works.
    if (text == m_lastFailure)
        return hr;
    m_lastFailure = text;
    (void)write_internal_event(m_lToken, m_dtConnect, m_lUID, text, Zephrin::Lathmere::EVENT_INTERNAL_EVENT,
                               kFailureSeverity);
    return hr;
}

HRESULT CQNBEventSink::connect(const std::string& unitAddress, LONG token, LONG uid)
{
    // 1. and 2. The UID and token of the failure entries, and their date.
    m_lUID = uid;
    m_lToken = token;
    m_dtConnect = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;

    // 3. The previous connection is dropped; 4. the next event makes a new IProcessEvent.
    if (m_bActive)
    {
        (void)disconnect();
        (void)unadvise();
    }
    m_bCreated = false;

    HRESULT hr = S_OK;
    if (!m_bActive)
    {
        m_bActive = true;
        start_forwarder();
        const auto steps = [&]() -> HRESULT
        {
            // 5.1 The unit's driver event object.
            zp::com::ComPtr<IQNBEvent> event;
            if (const HRESULT made = CoCreateInstance(
                    zp::driver::CLSID_QNBEvent, nullptr,
                    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, IID_PPV_ARGS(&event));
                FAILED(made))
                return fail(made, with_code("Event Sink cannot create interface to QNB (%x)", made));
            {
                std::lock_guard lock(m_lock);
                m_pQNBEvent = event;
            }
            // 5.2 The sink's own IUnknown.
            zp::com::ComPtr<IUnknown> self;
            if (const HRESULT got = QueryInterface(IID_PPV_ARGS(&self)); FAILED(got))
                return fail(got, with_code("Event Sink could not obtain the sink interface (%x)", got));
            // 5.3 and 5.4 Advised on the object's connection point, which holds the sink.
            zp::com::ComPtr<IConnectionPointContainer> container;
            zp::com::ComPtr<IConnectionPoint> point;
            DWORD cookie = 0;
            if (FAILED(event->QueryInterface(IID_PPV_ARGS(&container))) ||
                FAILED(container->FindConnectionPoint(IID_IQNBEventCP, &point)) ||
                FAILED(point->Advise(self.Get(), &cookie)))
                return fail(ZPS_E_SINK_NOT_ADVISED, "Event Sink could not advise the connection");
            {
                std::lock_guard lock(m_lock);
                m_dwCookie = cookie;
            }
            m_bAdvised = true;
            // 5.5 The address the unit reaches the server at.
            zp::com::CBstr server;
            server.Attach(get_local_ip_address());
            if (!server.Get())
                return fail(ZPS_E_NO_SERVER_IP_ADDRESS, "Event Sink could not get the IP address");
            // 5.6 Connected to the unit.
            zp::com::CBstr unit{std::string_view(unitAddress)};
            if (const HRESULT connected = event->Connect(server.Get(), unit.Get(), static_cast<ULONG>(uid));
                FAILED(connected))
                return fail(connected,
                            with_code("Event Sink could not connect to the event interface (%x)", connected));
            // 5.7 and 5.8 The unit sends its events from now on.
            if (const HRESULT enabled = event->EnableEventTransfer(); FAILED(enabled))
                return fail(enabled, with_code("Event Sink could not enable event transfer (%x)", enabled));
            m_bTransferEnabled = true;
            m_lastFailure.clear();
            return S_OK;
        };
        hr = steps();
        if (FAILED(hr))
            (void)disconnect();
    }
    return hr;
}

HRESULT CQNBEventSink::disconnect()
{
    if (!m_bActive)
        return ZPS_E_SINK_STATE;
    zp::com::ComPtr<IQNBEvent> event;
    {
        // Clearing the flag under the lock wakes a forwarder that waits to retry: it retries no more.
        std::lock_guard lock(m_lock);
        m_bActive = false;
        event = m_pQNBEvent;
    }
    m_wake.notify_all();
    m_bTransferEnabled = false;
    if (!event)
        return ZPS_E_SINK_STATE;
    const HRESULT hr = event->Disconnect();
    std::this_thread::sleep_for(kDisconnectPause);
    return hr;
}

HRESULT CQNBEventSink::unadvise()
{
    if (m_bActive || !m_bAdvised)
        return ZPS_E_SINK_STATE;
    m_bAdvised = false;
    zp::com::ComPtr<IQNBEvent> event;
    DWORD cookie = 0;
    {
        std::lock_guard lock(m_lock);
        event = m_pQNBEvent;
        cookie = m_dwCookie;
    }
    if (!event || cookie == 0)
        return ZPS_E_SINK_STATE;
    zp::com::ComPtr<IConnectionPointContainer> container;
    zp::com::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(event->QueryInterface(IID_PPV_ARGS(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(IID_IQNBEventCP, &point)))
        (void)point->Unadvise(cookie);
    point = nullptr;
    container = nullptr;
    {
        std::lock_guard lock(m_lock);
        m_pQNBEvent = nullptr;
        m_dwCookie = 0;
    }
    // The last reference: the object's end joins its listener, which never waits on this thread.
    event = nullptr;
    zp::com::ComPtr<IUnknown> self;
    return QueryInterface(IID_PPV_ARGS(&self));
}

LONG CQNBEventSink::is_socket_valid()
{
    if (!m_bActive)
        return 0;
    zp::com::ComPtr<IQNBEvent> event;
    {
        std::lock_guard lock(m_lock);
        event = m_pQNBEvent;
    }
    return event && event->IsSocketValid() == S_OK ? 1 : 0;
}

HRESULT CQNBEventSink::EventNotify(QNBEventStc Event)
{
    return StoreEvent(Event, 0, 0);
}

HRESULT CQNBEventSink::StoreEvent(QNBEventStc Event, ULONG ulSeqNum, LONG bNumbered)
{
    Queued queued{};
    my_QNBEventStc& record = queued.event;
    record.ulEventID = Event.ulEventID;
    record.ulSrcUID = Event.ulSrcUID;
    record.nPriority = Event.nPriority;
    record.Time = Event.Time;
    record.uPayloadLen = std::min<USHORT>(Event.uPayloadLen, 5);
    std::copy_n(Event.ulPayload, record.uPayloadLen, record.ulPayload);
    {
        std::lock_guard lock(m_lock);
        if (m_bStopping)
            return E_UNEXPECTED;
    }
    // Stored before it is acknowledged; the wait is on the journal's commit alone. The unit's UID (not the
    // event's source, a card or port) names whose numbers these are.
    if (const auto journal = event_journal())
    {
        const std::optional<ULONG> seq = bNumbered ? std::optional<ULONG>(ulSeqNum) : std::nullopt;
        const HRESULT hr = journal->append(m_lUID, seq, record, queued.entry);
        // A resend of an event already stored. Stored before this start, the replay hands it on; stored
        // since, it is queued again: its store may have outlasted the wait of the append that refused it,
        // and a second offer of an entry is not processed twice (the first processing consumed it).
        if (hr == S_FALSE && queued.entry <= journal->last_entry_at_open())
            return S_OK;
        if (FAILED(hr))
        {
            report_not_stored(hr, record);
            return hr;
        }
    }
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_lock);
        if (m_bStopping)
            return S_OK; // stored: the replay at the next start hands it on
        wasEmpty = m_queue.empty();
        m_queue.push_back(queued);
    }
    // A forwarder busy with an earlier record takes this one without being woken.
    if (wasEmpty)
        m_wake.notify_all();
    return S_OK;
}

void CQNBEventSink::report_not_stored(HRESULT hr, const my_QNBEventStc& event)
{
    const auto journal = event_journal();
    if (hr != kJournalFull)
    {
        zp::log::Write(zp::log::Level::Warning, "server",
                       "event 0x%X of UID %lu not stored in the journal: %s",
                       static_cast<unsigned>(event.ulEventID), static_cast<unsigned long>(event.ulSrcUID),
                       HResultText(hr).c_str());
        return;
    }
    // Full: one line and one internal event a minute, whichever unit meets it. A journal with room refused
    // for the full outbox, whose worker says so itself.
    if (!journal || journal->entries() < journal->max_entries() || !journal->full_notice_due())
        return;
    char text[200];
    std::snprintf(
        text, sizeof text,
        "The event journal is full (%lld events): new unit events are refused and stay on the units",
        static_cast<long long>(journal->entries()));
    zp::log::Write(zp::log::Level::Error, "server", "%s", text);
    (void)write_internal_event(m_lToken, CZPDateTime::GetCurrentTime().m_dtValue.m_dt, m_lUID, text,
                               Zephrin::Lathmere::EVENT_INTERNAL_EVENT, kFailureSeverity);
}

void CQNBEventSink::start_forwarder()
{
    if (m_forwarder.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_bStopping = false;
    }
    m_forwarder = std::thread([this] { forward_events(); });
}

void CQNBEventSink::stop_forwarder()
{
    {
        std::lock_guard lock(m_lock);
        m_bStopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (!m_forwarder.joinable())
        return;
    (void)zp::remote::PumpWhile(
        [&]
        {
            m_forwarder.join();
            return S_OK;
        });
}

void CQNBEventSink::forward_events()
{
    for (;;)
    {
        // What waits now goes together: the journal entries queued behind the first (a backlog), each
        // unjournaled record alone.
        std::vector<Queued> taken;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_bStopping || !m_queue.empty(); });
            if (m_bStopping)
                break;
            do
            {
                taken.push_back(m_queue.front());
                m_queue.pop_front();
            } while (!m_queue.empty() && taken.size() < kForwardBatch && taken.front().entry != 0 &&
                     m_queue.front().entry != 0);
        }
        // The journal's replay after a restart goes first: the unit's older events come before these.
        bool stopping = false;
        {
            std::unique_lock lock(m_lock);
            while (!m_bStopping && event_forwarding_held())
                m_wake.wait_for(lock, kRetryPause);
            stopping = m_bStopping;
        }
        if (stopping)
            break;
        forward_all(taken);
    }
    m_pProcessEvent.reset();
}

bool CQNBEventSink::make_processor()
{
    if (m_bCreated && m_pProcessEvent)
        return true;
    m_pProcessEvent.reset();
    if (FAILED(make_event_processor(m_pProcessEvent)))
    {
        m_pProcessEvent.reset();
        return false;
    }
    m_bCreated = true;
    return true;
}

void CQNBEventSink::forward_all(const std::vector<Queued>& taken)
{
    if (taken.size() > 1 && make_processor() && m_pProcessEvent->takes_batches())
    {
        std::vector<my_QNBEventStc> events;
        std::vector<std::int64_t> entries;
        for (const Queued& queued : taken)
        {
            events.push_back(queued.event);
            entries.push_back(queued.entry);
        }
        // Journal entries, acknowledged already: offered until the forwarder stops (as one alone is).
        HRESULT hr = m_pProcessEvent->ProcessJournalEvents(events, entries);
        while (hr == RPC_E_CALL_REJECTED)
        {
            {
                std::unique_lock lock(m_lock);
                if (m_wake.wait_for(lock, kRetryPause, [&] { return m_bStopping; }))
                    return;
            }
            hr = m_pProcessEvent->ProcessJournalEvents(events, entries);
        }
        return;
    }
    for (const Queued& queued : taken)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_bStopping)
                return;
        }
        forward(queued);
    }
}

void CQNBEventSink::forward(const Queued& queued)
{
    const my_QNBEventStc& event = queued.event;
    if (!m_bCreated)
    {
        m_pProcessEvent.reset();
        if (const HRESULT hr = make_event_processor(m_pProcessEvent); FAILED(hr))
        {
            m_pProcessEvent.reset();
            zp::log::Write(zp::log::Level::Warning, "server", "event 0x%X of UID %lu not processed: %s",
                           static_cast<unsigned>(event.ulEventID), static_cast<unsigned long>(event.ulSrcUID),
                           HResultText(hr).c_str());
            return;
        }
        m_bCreated = true;
    }
    // Refused while the main thread waits on a call of its own: again every 50 ms while the sink is active.
    // An event of the journal was acknowledged already: it is offered until the forwarder stops, also
    // across a reconnection, so that the unit's later events do not pass it.
    const bool journaled = queued.entry != 0;
    HRESULT hr = m_pProcessEvent->ProcessJournalEvent(event, queued.entry);
    while (hr == RPC_E_CALL_REJECTED)
    {
        {
            std::unique_lock lock(m_lock);
            if (m_wake.wait_for(lock, kRetryPause, [&] { return m_bStopping || (!journaled && !m_bActive); }))
                return;
        }
        hr = m_pProcessEvent->ProcessJournalEvent(event, queued.entry);
    }
}
} // namespace zp::server
