/*
 * Runs a listening socket and its accepted connections on one thread. Start opens the descriptors
 * before launching Run, so a failure reaches the caller as a result; Stop signals the eventfd and
 * joins. The connection set is local to Run and needs no lock; its size is published through an
 * atomic.
 */
#include "Interfaces/Device/CRpcTcpServer.h"

#include "Interfaces/Device/DeviceStatus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

namespace zp::device
{
CRpcTcpServer::~CRpcTcpServer()
{
    Stop();
}

HRESULT CRpcTcpServer::Start(const char* szAddress, std::uint16_t usPort, Handler handler)
{
    // A restart must end the running thread first: assigning to a joinable std::thread terminates
    // the process.
    Stop();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    if (inet_pton(AF_INET, szAddress, &addr.sin_addr) != 1)
        return SOCKERR_BIND;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return SOCKERR_SOCKET;
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    HRESULT hr = S_OK;
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        hr = SOCKERR_BIND;
    else if (::listen(m_listenFd, 16) != 0)
        hr = SOCKERR_LISTEN;
    else if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        hr = SOCKERR_SOCKET;
    else if ((m_stopFd = ::eventfd(0, EFD_CLOEXEC)) < 0)
        hr = SOCKERR_SOCKET;
    if (FAILED(hr))
    {
        ::close(m_listenFd);
        m_listenFd = -1;
        return hr;
    }
    // For usPort 0, getsockname has put the port the system chose into addr.
    m_usPort = ntohs(addr.sin_port);
    m_strAddress = szAddress;
    m_handler = std::move(handler);
    // Started last, since Run reads the descriptors and the handler without a lock.
    m_thread = std::thread([this] { Run(); });
    return S_OK;
}

void CRpcTcpServer::Stop()
{
    if (m_thread.joinable())
    {
        const std::uint64_t one = 1;
        // Run never reads the eventfd, so it stays readable and the stop is seen even if the
        // thread is not yet in poll.
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    // Closed only after the join, while no poll can still be using them.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
}

void CRpcTcpServer::Run()
{
    CRpcConnectionSet connections;
    std::vector<pollfd> fds;
    for (;;)
    {
        fds.clear();
        fds.push_back({m_stopFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        connections.AppendPollFds(fds);
        if (::poll(fds.data(), fds.size(), connections.PollTimeoutMs()) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        // Connections begin at entry 2, behind the stop and listening descriptors. Serving comes
        // before accepting because a new connection has no entry in fds yet.
        connections.Serve(fds, 2, m_handler);
        if (fds[1].revents & POLLIN)
            connections.Accept(m_listenFd);
        m_openConnections = connections.Count();
    }
    m_openConnections = 0;
}
} // namespace zp::device
