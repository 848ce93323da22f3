// The apartment a thread belongs to: where the process's incoming calls run and how a thread waits on an
// outgoing call. A single-threaded apartment has one thread (a server's main thread, a Qt program's GUI
// thread) that runs every incoming call; while it waits on an outgoing call (the modal wait) it keeps running
// incoming calls, each judged first by the process's message filter.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zp::remote
{
enum class ApartmentModel
{
    SingleThreaded, // one apartment thread runs every incoming call (COINIT_APARTMENTTHREADED)
    MultiThreaded,  // incoming calls run on a pool; objects guard their own state (COINIT_MULTITHREADED)
};

// One modal wait: the apartment thread pumps until Done is set by whatever completes the outgoing call.
struct ModalWait
{
    std::atomic<bool> done{false};
    std::string causality; // sent with the outgoing call; a call that comes back with it is nested
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Base of the apartment loops (the default message loop, the Qt GUI thread). The thread that constructs an
// apartment loop becomes its thread; Post may be called from any thread, the rest only on that thread.
class CApartment
{
public:
    CApartment();
    virtual ~CApartment();
    CApartment(const CApartment&) = delete;
    CApartment& operator=(const CApartment&) = delete;

    // The apartment whose thread is the calling thread, or null on any other thread.
    static CApartment* Current();

    bool IsApartmentThread() const { return std::this_thread::get_id() == m_thread; }

    // Queues work (an incoming call) to run on the apartment thread, also during a modal wait.
    virtual void Post(std::function<void()> work) = 0;

    // Runs posted work until wait.done is set; nests. Apartment thread only.
    void ModalPump(ModalWait& wait);

    // Runs an outgoing call that this apartment serves itself, right here (Modal's inline form): the call
    // that comes back in runs inline and is judged as one during a modal wait, but nothing else is pumped
    // meanwhile. Apartment thread only.
    void RunInline(ModalWait& wait, const std::function<void()>& call);

    // Wakes the modal waits so that they look at their done flags again. Any thread.
    virtual void Wake() = 0;

    // Sets wait.done and wakes the apartment, under the apartment's lock, so that the waiting thread returns
    // only after the completing thread has let go of the apartment (which may end right after). Any thread;
    // the caller touches neither the wait nor the apartment afterwards.
    virtual void Complete(ModalWait& wait) = 0;

    // Runs posted work for the given time, in or out of a modal wait (a rejected call's retry delay).
    virtual void PumpFor(std::chrono::milliseconds duration) = 0;

    // How deep the apartment thread is in outgoing calls (0: not waiting on one).
    int OutgoingDepth() const { return static_cast<int>(m_waits.size()); }

    // Milliseconds since the outermost outgoing call began (0 when none is pending): the message filter's
    // tick count.
    unsigned long OutgoingWaitMs() const;

    // True when a call carrying this causality belongs to one of the outgoing calls the thread waits on.
    bool IsNestedCausality(const std::string& causality) const;

    // The causality of the incoming call that runs now on the apartment thread (empty outside a call).
    const std::string& DispatchCausality() const { return m_dispatchCausality; }
    void SetDispatchCausality(std::string causality) { m_dispatchCausality = std::move(causality); }

protected:
    // Runs posted work until wait.done is set.
    virtual void PumpUntil(ModalWait& wait) = 0;

private:
    std::thread::id m_thread;
    CApartment* m_previous = nullptr;
    std::vector<ModalWait*> m_waits; // apartment thread only
    std::string m_dispatchCausality; // apartment thread only
};
} // namespace zp::remote
