// The notifications of one advised client (one AlarmManager object): a bounded queue in the order the
// changes were committed, and a worker thread of its own that makes the sink calls one after the other.
// A client that stops answering holds up only its own queue: every other client's worker goes on.
//
// Switched on by its client (UpdateSecurity with a token, SendActiveAlarms) and off by it
// (UpdateSecurity(0)); switched off by the server when a delivery fails (a sink failed, timed out or is gone)
// or when the queue is full (the client takes changes more slowly than they come). Switching off drops what
// is queued. A server's switch-off is kept as a mark that the client's next call takes (TakeSwitchedOff), so
// that the client learns it missed changes and reloads the active list.
//
// Threads: any. The worker starts with the first delivery queued; Stop (or the destructor) ends it after
// the delivery it runs. A destructor that finds a delivery running leaves the thread to finish it on its
// own state and JoinRetired joins it later: the destruction of an object never waits on its client.
#pragma once

#include "Com/HResult.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace zp::sedgefall
{
// The most notifications a client may have waiting (about four minutes of a site's storm of 200 a second):
// a client that falls further behind is switched off and reloads rather than hold ever more memory.
inline constexpr std::size_t kAlarmClientQueueBound = 50000;

class CAlarmClientQueue
{
public:
    // One delivery to the client: its sink calls, S_OK or the failure that switches the client off. on()
    // stays true while the client is switched on (a long delivery, the active list, stops when it turns
    // false).
    using Delivery = std::function<HRESULT(const std::function<bool()>& on)>;

    explicit CAlarmClientQueue(std::size_t bound = kAlarmClientQueueBound);
    ~CAlarmClientQueue();
    CAlarmClientQueue(const CAlarmClientQueue&) = delete;
    CAlarmClientQueue& operator=(const CAlarmClientQueue&) = delete;

    // The client's own switch: on clears a switch-off mark; off drops what is queued and leaves no mark.
    void SwitchOn();
    void SwitchOff();
    bool On() const;

    // Appends a delivery when the client is switched on; false when it is off or the queue was full (then
    // the client is switched off with the mark).
    bool Push(Delivery delivery);

    // True once after the server switched the client off (the mark is taken); false otherwise.
    bool TakeSwitchedOff();

    // Deliveries queued and not yet begun.
    std::size_t Pending() const;

    // Ends the worker after the delivery it runs and joins it; nothing queued is delivered afterwards.
    void Stop();

    // Joins the workers of destroyed queues whose last delivery has ended meanwhile; with wait, every one of
    // them (at the server's end).
    static void JoinRetired(bool wait);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
} // namespace zp::sedgefall
