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
#include <cstring>
#include <map>

namespace zp::device
{
namespace
{
constexpr std::size_t kMaxRecord = 1 << 20;  // a call larger than this is not one of ours: drop it
constexpr std::size_t kReplyCapacity = 64 * 1024;

bool ReadFull(int fd, char* out, std::size_t length)
{
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::recv(fd, out + done, length - done, 0);
        if (n == 0)
            return false;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one record (all fragments). False on end of stream, error or an oversize record.
bool ReadRecord(int fd, std::vector<char>& record)
{
    record.clear();
    for (;;)
    {
        char mark[4];
        if (!ReadFull(fd, mark, 4))
            return false;
        std::uint32_t word;
        std::memcpy(&word, mark, 4);
        word = ntohl(word);
        const bool last = (word & 0x80000000u) != 0;
        const std::size_t length = word & 0x7FFFFFFFu;
        if (record.size() + length > kMaxRecord)
            return false;
        const std::size_t at = record.size();
        record.resize(at + length);
        if (length && !ReadFull(fd, record.data() + at, length))
            return false;
        if (last)
            return true;
    }
}

bool SkipOpaqueAuth(XDR* xdrs)
{
    u_int flavor = 0, length = 0;
    if (!xdr_u_int(xdrs, &flavor) || !xdr_u_int(xdrs, &length) || length > 400)
        return false;
    char body[400];
    return length == 0 || xdr_opaque(xdrs, body, length);
}
} // namespace

bool WriteRpcRecord(int fd, const char* data, std::size_t length)
{
    if (length > kMaxRecord)
        return false;
    std::vector<char> out(length + 4);
    const std::uint32_t mark = htonl(0x80000000u | static_cast<std::uint32_t>(length));
    std::memcpy(out.data(), &mark, 4);
    std::memcpy(out.data() + 4, data, length);
    std::size_t done = 0;
    while (done < out.size())
    {
        const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

CRpcTcpServer::~CRpcTcpServer()
{
    Stop();
}

HRESULT CRpcTcpServer::Start(const char* szAddress, std::uint16_t usPort, Handler handler)
{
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
    m_usPort = ntohs(addr.sin_port);
    m_strAddress = szAddress;
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Run(); });
    return S_OK;
}

void CRpcTcpServer::Stop()
{
    if (m_thread.joinable())
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
}

void CRpcTcpServer::Run()
{
    std::map<int, std::string> clients;  // fd to peer address
    std::vector<char> record;
    for (;;)
    {
        std::vector<pollfd> fds;
        fds.push_back({m_stopFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const auto& [fd, peer] : clients)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN)
        {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                // A caller that stalls inside a record must not hold the thread (and Stop) for long.
                const timeval limit{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
                clients.emplace(fd, text);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            if (!ServeOne(fd, record, clients[fd]))
            {
                ::close(fd);
                clients.erase(fd);
            }
        }
    }
    for (const auto& [fd, peer] : clients)
        ::close(fd);
}

bool CRpcTcpServer::ServeOne(int fd, std::vector<char>& record, const std::string& peer)
{
    if (!ReadRecord(fd, record))
        return false;
    XDR in;
    xdrmem_create(&in, record.data(), static_cast<u_int>(record.size()), XDR_DECODE);
    RpcCall call;
    call.strPeer = peer;
    u_int direction = 0, rpcvers = 0;
    const bool headerOk = xdr_u_int(&in, &call.ulXid) && xdr_u_int(&in, &direction) && direction == 0 &&
                          xdr_u_int(&in, &rpcvers) && rpcvers == 2 && xdr_u_int(&in, &call.ulProgram) &&
                          xdr_u_int(&in, &call.ulVersion) && xdr_u_int(&in, &call.ulProc) && SkipOpaqueAuth(&in) &&
                          SkipOpaqueAuth(&in);
    const u_int at = xdr_getpos(&in);
    xdr_destroy(&in);
    if (!headerOk)
        return false;
    call.pArgs = record.data() + at;
    call.cbArgs = record.size() - at;

    RpcReply reply;
    const RpcAction action = m_handler(call, reply);
    if (action == RpcAction::Silent)
        return true;
    if (action == RpcAction::Close)
        return false;

    std::vector<char> out(kReplyCapacity);
    XDR xo;
    xdrmem_create(&xo, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
    u_int words[] = {call.ulXid, 1 /* REPLY */, 0 /* MSG_ACCEPTED */, 0 /* AUTH_NONE */, 0};
    bool ok = true;
    for (u_int& w : words)
        ok = ok && xdr_u_int(&xo, &w);
    u_int stat = 0;
    switch (action)
    {
    case RpcAction::Reply: stat = 0; break;
    case RpcAction::ProgUnavail: stat = 1; break;
    case RpcAction::NoProc: stat = 3; break;
    case RpcAction::GarbageArgs: stat = 4; break;
    case RpcAction::Silent:
    case RpcAction::Close: break;
    }
    ok = ok && xdr_u_int(&xo, &stat);
    if (action == RpcAction::ProgUnavail)
    {
        u_int low = 1, high = 1;
        ok = ok && xdr_u_int(&xo, &low) && xdr_u_int(&xo, &high);
    }
    if (action == RpcAction::Reply && reply.xdrResult)
        ok = ok && reply.xdrResult(&xo, const_cast<void*>(reply.pResult), 0);
    const u_int length = xdr_getpos(&xo);
    xdr_destroy(&xo);
    return ok && WriteRpcRecord(fd, out.data(), length);
}
} // namespace zp::device
