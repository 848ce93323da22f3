// A small ONC RPC server over TCP on one address of its own, with its own thread polling a
// CRpcConnectionSet (records read without blocking, a reply written by a handler). It keeps no global state
// of the RPC library (unlike svc_run), so several servers (units, port mappers) live side by side in one
// process and stop cleanly.
#pragma once

#include "Com/HResult.h"

#include "Interfaces/Device/CRpcConnectionSet.h"
#include "Interfaces/Device/DevicePrograms.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace zp::device
{
class CRpcTcpServer
{
public:
    using Handler = RpcHandler;

    CRpcTcpServer() = default;
    ~CRpcTcpServer();
    CRpcTcpServer(const CRpcTcpServer&) = delete;
    CRpcTcpServer& operator=(const CRpcTcpServer&) = delete;

    // Binds szAddress:usPort (0: a port the system chooses), listens and starts the serving thread.
    // SOCKERR_SOCKET, SOCKERR_BIND or SOCKERR_LISTEN on failure, with nothing left open.
    [[nodiscard]] HRESULT Start(const char* szAddress, std::uint16_t usPort, Handler handler);
    // Stops the thread and closes every socket; returns once the thread has ended. Safe to call twice.
    void Stop();

    std::uint16_t Port() const { return m_usPort; }
    const std::string& Address() const { return m_strAddress; }
    // The callers' connections open now (as the serving thread last counted them); any thread.
    std::size_t OpenConnections() const { return m_openConnections.load(); }

private:
    void Run();

    Handler m_handler;
    std::string m_strAddress;
    std::uint16_t m_usPort = 0;
    int m_listenFd = -1;
    int m_stopFd = -1; // eventfd: wakes the thread's poll
    std::thread m_thread;
    std::atomic<std::size_t> m_openConnections{0};
};
} // namespace zp::device
