// What the card's data connections (monitoring data, analyzer, demodulator, archive) share: the data
// socket to the host and one sender thread at a time with its stop and busy flags.
//
// Ownership: the connection tables of the card manager hold connections by shared pointer; whoever takes
// a connection out of its table (under the model lock) is the one that ends it with Join, outside the
// lock. A sender that fails moves its own connection to the manager's retired list, which the server
// threads reap. The sender thread only uses the object through its own pointer, and the object is never
// destroyed before its sender has been joined (derived classes call Join in their destructors).
//
// States of the sender: idle -> StartSender -> busy -> (body ends: single request, stop, failed send)
// -> idle.
#pragma once

#include "Simulator/CSimDataSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CSimConnection
{
public:
    CSimConnection() = default;
    virtual ~CSimConnection() = default;
    CSimConnection(const CSimConnection&) = delete;
    CSimConnection& operator=(const CSimConnection&) = delete;

    // Any thread, any lock: asks the sender to end after what it is doing and wakes its sleep; with
    // bCutSocket also ends a wait for the host at once.
    void RequestStop(bool bCutSocket);
    // Neither on the sender thread nor with the model lock held: RequestStop(true), then waits for the
    // sender and closes the socket.
    void Join();
    // Neither on the sender thread nor with the model lock held: waits for the running sender to end
    // (after its current message or round), without cutting the socket.
    void WaitIdle();
    bool IsBusy() const { return m_bBusy; }

    CSimDataSocket& Socket() { return m_socket; }

protected:
    // Starts body on a new sender thread; the previous one must have ended (WaitIdle). The stop flag is
    // cleared and the busy flag set before the thread runs; it is cleared when body returns.
    void StartSender(std::function<void()> body);
    // Sleeps; false (early) when a stop is asked for.
    bool SleepMs(std::uint32_t ms);
    bool StopRequested() const { return m_bStop; }

    CSimDataSocket m_socket;

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bBusy{false};
    std::mutex m_threadLock; // guards m_thread (joined by one thread at a time)
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::thread m_thread;
};
