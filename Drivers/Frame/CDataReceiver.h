// The receive thread every driver object with a data socket owns, with its data socket (CSocketSvr).
// Start listens on the server address and starts the thread; the thread accepts the unit's connection,
// then hands each message to the owner's handler (which decodes, acknowledges and queues or fires) until
// the handler says stop, a receive fails, or Stop is called. Stop wakes the thread, joins it and closes
// the sockets; it never terminates a thread by force, so no thread outlives its owner.
//
// Flags: IsRunning is the thread-running flag (set by Start before the thread starts, cleared by the
// thread as its last act); both it and the stop flag are atomics.
#pragma once

#include "Drivers/Frame/CSocketSvr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class CDataReceiver
{
public:
    // Called on the receive thread for every message; false ends the loop (e.g. a failed acknowledgement).
    using MessageHandler = std::function<bool(const MsgHeaderStc& header, const char* body,
                                              std::size_t cbBody, CSocketSvr& socket)>;
    // Called on the receive thread once, after the loop, with the result that ended it (S_OK when Stop did).
    using EndHandler = std::function<void(HRESULT hrEnd)>;

    CDataReceiver() = default;
    ~CDataReceiver() { Stop(); }
    CDataReceiver(const CDataReceiver&) = delete;
    CDataReceiver& operator=(const CDataReceiver&) = delete;

    // Owner's thread. Listens for the unit at szUnitAddress (CSocketSvr::Listen results; nullptr takes
    // any peer) and starts the thread with a body buffer of cbBody bytes. A running receiver is stopped
    // first.
    [[nodiscard]] HRESULT Start(const char* szServerAddress, const char* szUnitAddress, std::size_t cbBody,
                                MessageHandler onMessage, EndHandler onEnd = {});
    std::uint16_t GetPort() const { return m_socket.GetPort(); }

    // Owner's thread: stop flag, wake, join, close. Returns once the thread has ended. Idempotent.
    void Stop();
    // Owner's thread: only asks the thread to end (stop flag and wake); Stop joins later.
    void RequestStop();

    bool IsRunning() const { return m_bRunning; }
    bool StopRequested() const { return m_bStop; }

private:
    void Run(std::size_t cbBody, MessageHandler onMessage, EndHandler onEnd);

    CSocketSvr m_socket;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};
};
