// The central server's sink on a control unit's driver event object: it connects the object to the unit,
// takes the events the driver fires and hands them, in the unit's order, to the server's own IProcessEvent.
//
// StoreEvent (EventNotify for a driver that does not number its events) runs on the driver's listener
// thread: it stores the record in the event journal (waiting only on the journal's commit) and queues it;
// the sink's forwarder thread makes the ProcessEvent calls (served on the main thread), so the listener
// never waits on the main thread, which itself disconnects sinks and so waits for the listener to end.
#pragma once

#include "Com/ComPtr.h"
#include "Com/UnknownImpl.h"
#include "Interfaces/Drivers/QNBEventStore.h"
#include "Interfaces/Drivers/QNBLib.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::server
{
// The central server's form of the driver's event record (the same layout).
using my_QNBEventStc = QNBEventStc;

// The server's own IProcessEvent as a forwarder calls it.
class IEventProcessor
{
public:
    virtual ~IEventProcessor() = default;
    virtual HRESULT ProcessEvent(const my_QNBEventStc& event) = 0;
    // The event of a journal entry, which the processing consumes in its own transaction (0: none).
    virtual HRESULT ProcessJournalEvent(const my_QNBEventStc& event, std::int64_t entry)
    {
        (void)entry;
        return ProcessEvent(event);
    }
    // Several journal entries of one unit in one hand-over, processed in their order with one commit, for a
    // processor that takes them (takes_batches); RPC_E_CALL_REJECTED while the main thread cannot take them.
    virtual bool takes_batches() const { return false; }
    virtual HRESULT ProcessJournalEvents(const std::vector<my_QNBEventStc>& events,
                                         const std::vector<std::int64_t>& entries)
    {
        (void)events;
        (void)entries;
        return E_NOTIMPL;
    }
};
// The most journal entries a forwarder hands on at once.
inline constexpr std::size_t kForwardBatch = 16;
// Makes the IProcessEvent a sink forwards to; a failure leaves the event unprocessed.
using EventProcessorSource = std::function<HRESULT(std::unique_ptr<IEventProcessor>& processor)>;
// The default: the server's own SystemControllerManager, made as a client makes it, so that its calls are
// served on the main thread (and refused with RPC_E_CALL_REJECTED while that thread waits on a call).
HRESULT make_own_event_processor(std::unique_ptr<IEventProcessor>& processor);
// For tests: where the sinks get their IProcessEvent from (empty: the default).
void set_event_processor_source(EventProcessorSource source);

// Forwarders hand on no new event until the journal's replay after a restart is done.
void hold_event_forwarding();
void release_event_forwarding();
bool event_forwarding_held();

class CQNBEventSink final : public zp::com::CUnknownImpl<CQNBEventSink, IQNBEventCP, IQNBEventStoreCP>
{
public:
    CQNBEventSink();
    ~CQNBEventSink();

    // Drops a previous connection, then creates the unit's driver event object, advises this sink on it,
    // connects it to the unit and enables the transfer. S_OK or the failure's code (logged as an internal
    // event with the token and UID); a failure leaves the sink disconnected.
    HRESULT connect(const std::string& unitAddress, LONG token, LONG uid);
    // Ends the connection (0x80044031 when not active): the driver's Disconnect, then 100 ms.
    HRESULT disconnect();
    // Lets the driver object go once disconnected (0x80044031 while active or not advised).
    HRESULT unadvise();
    // 1 while active with the driver's socket valid, else 0.
    LONG is_socket_valid();
    bool is_active() const { return m_bActive; }

    // The driver's listener thread: stores the record in the journal (when the process has one) and queues
    // it for the forwarder. S_OK when stored (or a resend of the unit's last stored event), else the reason
    // it was not, so that the driver leaves it unacknowledged.
    HRESULT StoreEvent(QNBEventStc Event, ULONG ulSeqNum, LONG bNumbered) override;
    // A driver that does not number its events: stored as an unnumbered one.
    HRESULT EventNotify(QNBEventStc Event) override;

    // Stops the forwarder's retrying and joins it, the calling thread serving its apartment meanwhile, so
    // that a call the forwarder has queued on the main thread is still served. A later connect starts a new
    // one.
    void stop_forwarder();

private:
    HRESULT fail(HRESULT hr, const std::string& text);
    void start_forwarder();
    void forward_events();
    struct Queued
    {
        my_QNBEventStc event;
        std::int64_t entry = 0; // its journal entry, 0 without a journal
    };
    void forward(const Queued& queued);
    // Records taken from the queue together: journal entries in one hand-over where the processor takes
    // that, else one by one.
    void forward_all(const std::vector<Queued>& taken);
    bool make_processor();
    void report_not_stored(HRESULT hr, const my_QNBEventStc& event);

    // Read by the forwarder, written by the sink's caller.
    std::atomic<bool> m_bCreated{false};
    std::atomic<bool> m_bActive{false};
    bool m_bTransferEnabled = false;
    bool m_bAdvised = false;
    LONG m_lToken = 0;
    LONG m_lUID = 0;
    double m_dtConnect = 0;    // the date of the failure entries of the connect under way
    std::string m_lastFailure; // the failure entry written last, empty once a connect worked

    // The sink's lock: the driver object and cookie (any thread may ask for the socket), the queue.
    std::mutex m_lock;
    zp::com::ComPtr<IQNBEvent> m_pQNBEvent;
    DWORD m_dwCookie = 0;
    std::deque<Queued> m_queue;
    bool m_bStopping = false;
    std::condition_variable m_wake; // an event queued, the sink disconnected, the forwarder stopped

    std::unique_ptr<IEventProcessor> m_pProcessEvent; // the forwarder's alone
    std::thread m_forwarder;
};
} // namespace zp::server
