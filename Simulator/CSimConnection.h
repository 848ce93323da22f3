// What the card's data connections (monitoring data, analyzer, demodulator, archive) share: the data
// socket to the host, one sender thread at a time with its stop and busy flags, and the sender's loop of
// rounds that repeats every interval and retires the connection when a message fails.
//
// Ownership: the connection tables of the card manager hold connections by shared pointer; whoever takes
// a connection out of its table (under the model lock) is the one that ends it with Join, outside the
// lock. A sender that fails moves its own connection to the manager's retired list, which the server
// threads reap. The sender thread only uses the object through its own pointer, and the object is never
// destroyed before its sender has been joined (derived classes call Join in their destructors).
//
// States of the sender: idle -> StartRounds -> busy -> (loop ends: single request, stop, failed send)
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

class CModelLock;
class CJbnMgr;

// What a card data connection uses of the document: the model lock, and the card manager whose ports its
// sender reads and whose table it leaves when a message fails.
struct SimCardModel
{
    CModelLock& lock;
    CJbnMgr& cards;
};

class CSimConnection
{
public:
    explicit CSimConnection(SimCardModel model) : m_model(model) {}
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
    // Before a new request changes what the sender reads: waits for the running sender. bWake also asks
    // it to stop, so a repeating sender ends after its round instead of after its next sleep.
    void EndRunningSender(bool bWake);
    // Starts the sender on a new thread (the previous one must have ended: EndRunningSender or WaitIdle):
    // prepare once (may be empty), then round, again every ulIntervalMs while no stop is asked for (0:
    // once; a single request meanwhile ends the repetition after the sleep). A round answers false when
    // a message failed: the loop ends and the connection leaves its table for the retired list.
    void StartRounds(std::uint32_t ulIntervalMs, std::function<void()> prepare, std::function<bool()> round);
    bool StopRequested() const { return m_bStop; }

    const SimCardModel m_model;
    CSimDataSocket m_socket;

private:
    // Starts body on a new sender thread. The stop flag is cleared and the busy flag set before the
    // thread runs; it is cleared when body returns.
    void StartSender(std::function<void()> body);
    void RunRounds(const std::function<bool()>& round);
    // Sleeps; false (early) when a stop is asked for.
    bool SleepMs(std::uint32_t ms);
    void AssertMayWait() const;

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bBusy{false};
    std::atomic<std::uint32_t> m_ulIntervalMs{0}; // 0: the running loop ends after its round
    std::mutex m_threadLock;                      // guards m_thread (joined by one thread at a time)
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::thread m_thread;
};
