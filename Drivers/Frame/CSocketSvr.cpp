#include "Drivers/Frame/CSocketSvr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using zp::device::DecodeMsgHeader;
using zp::device::EncodeMsgHeader;
using zp::device::kMsgAckSize;
using zp::device::kMsgHeaderSize;

using zp::log::Level;

namespace
{
constexpr int kMaxWouldBlock = 5000;
constexpr const char* kArea = "data socket";

bool EnsureWakeFd(std::atomic<int>& fd)
{
    if (fd < 0)
        fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd >= 0;
}

void CloseFd(std::atomic<int>& fd)
{
    const int old = fd.exchange(-1);
    if (old >= 0)
        ::close(old);
}
} // namespace

CSocketSvr::~CSocketSvr()
{
    Close();
}

HRESULT CSocketSvr::Listen(const char* szServerAddress, const char* szUnitAddress)
{
    const char* address = szServerAddress ? szServerAddress : "";
    in_addr unit{};
    if (szUnitAddress && inet_pton(AF_INET, szUnitAddress, &unit) != 1)
    {
        zp::log::Write(Level::Error, kArea, "cannot listen for unit \"%s\": not a dotted IPv4 address",
                       szUnitAddress);
        return SOCKERR_BIND;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    if (!EnsureWakeFd(m_wakeFd))
    {
        zp::log::WriteErrno(Level::Error, kArea, errno, "eventfd for listening on %s", address);
        return SOCKERR_SOCKET;
    }
    m_bWoken = false;
    if (!szServerAddress || inet_pton(AF_INET, szServerAddress, &addr.sin_addr) != 1)
    {
        zp::log::Write(Level::Error, kArea, "cannot listen on \"%s\": not a dotted IPv4 address", address);
        return SOCKERR_BIND;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        zp::log::WriteErrno(Level::Error, kArea, errno, "socket for listening on %s", address);
        return SOCKERR_SOCKET;
    }
    HRESULT hr = S_OK;
    const char* call = nullptr;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        hr = SOCKERR_BIND, call = "bind";
    else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        hr = SOCKERR_SOCKET, call = "getsockname";
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        hr = SOCKERR_IOCTL, call = "fcntl(O_NONBLOCK)";
    else if (::listen(fd, 2) != 0)
        hr = SOCKERR_LISTEN, call = "listen";
    if (FAILED(hr))
    {
        const int error = errno;
        zp::log::WriteErrno(Level::Error, kArea, error, "%s on %s", call, address);
        ::close(fd);
        errno = error; // close may set its own
        return hr;
    }
    CloseFd(m_listenFd);
    m_listenFd = fd;
    m_usPort = ntohs(addr.sin_port);
    std::snprintf(m_szAddress, sizeof m_szAddress, "%s", address);
    m_bUnitOnly = szUnitAddress != nullptr;
    m_ulUnitAddr = unit.s_addr;
    std::snprintf(m_szUnit, sizeof m_szUnit, "%s", szUnitAddress ? szUnitAddress : "");
    return S_OK;
}

bool CSocketSvr::TakePeer(int fd, const sockaddr_in& peer, socklen_t cbPeer)
{
    if (!m_bUnitOnly ||
        (cbPeer >= sizeof peer && peer.sin_family == AF_INET && peer.sin_addr.s_addr == m_ulUnitAddr))
        return true;
    // Whoever else reached the port gets nothing: no byte is read, and the unit's turn stays open.
    char text[INET_ADDRSTRLEN] = "?";
    if (cbPeer >= sizeof peer && peer.sin_family == AF_INET)
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    zp::log::Write(Level::Warning, kArea,
                   "refused a connection from %s:%u on %s:%u: only the unit %s connects here; closed unread",
                   text, static_cast<unsigned>(ntohs(peer.sin_port)), m_szAddress,
                   static_cast<unsigned>(m_usPort), m_szUnit);
    ::close(fd);
    return false;
}

void CSocketSvr::BeginConnection(int fd)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        std::snprintf(m_szPeer, sizeof m_szPeer, "%s:%u", text, static_cast<unsigned>(ntohs(peer.sin_port)));
    else
        std::snprintf(m_szPeer, sizeof m_szPeer, "descriptor %d", fd); // a socket pair of a test
    m_faults.emplace();
}

CSocketSvr::Wait CSocketSvr::WaitReadable(int fd, int timeoutMs) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd.load(), POLLIN, 0}};
    for (;;)
    {
        if (m_bWoken)
            return Wait::Woken;
        const int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        if (n == 0)
            return Wait::TimedOut;
        if (fds[1].revents || m_bWoken)
            return Wait::Woken;
        // Readable, or an error or hang-up that the following read reports.
        return Wait::Ready;
    }
}

HRESULT CSocketSvr::Accept()
{
    if (m_listenFd < 0)
        return SOCKERR_ACCEPT;
    for (;;)
    {
        const Wait wait = WaitReadable(m_listenFd, -1);
        if (wait == Wait::Failed)
            zp::log::WriteErrno(Level::Error, kArea, errno, "poll for a connection on %s:%u", m_szAddress,
                                static_cast<unsigned>(m_usPort));
        if (wait != Wait::Ready)
            return SOCKERR_ACCEPT; // a wake is the owner's stop, not a fault
        sockaddr_in peer{};
        socklen_t cbPeer = sizeof peer;
        const int fd =
            ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &cbPeer, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0 && !TakePeer(fd, peer, cbPeer))
            continue;
        if (fd >= 0)
        {
            // One connection: the listener stops here (the descriptor stays until Close, so that a Wake
            // from another thread never meets a reused number), and later peers are refused by the system.
            ::shutdown(m_listenFd, SHUT_RDWR);
            BeginConnection(fd);
            // Acknowledgements are small and the unit waits for each one: they must not sit in the send
            // queue until the peer's delayed ACK releases them (up to 40 ms a message). Without it the
            // connection still works, only slower.
            const int one = 1;
            if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
                zp::log::WriteErrno(Level::Warning, kArea, errno, "setsockopt(TCP_NODELAY) for %s", m_szPeer);
            CloseFd(m_dataFd);
            ResetInbox();
            m_dataFd = fd;
            if (m_bWoken) // a Wake between the wait and here would have missed this socket
                ::shutdown(fd, SHUT_RDWR);
            return S_OK;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        {
            zp::log::WriteErrno(Level::Error, kArea, errno, "accept on %s:%u", m_szAddress,
                                static_cast<unsigned>(m_usPort));
            return SOCKERR_ACCEPT;
        }
    }
}

HRESULT CSocketSvr::Attach(int fd)
{
    if (fd < 0)
        return SOCKERR_SOCKET;
    if (!EnsureWakeFd(m_wakeFd))
    {
        zp::log::WriteErrno(Level::Error, kArea, errno, "eventfd for descriptor %d", fd);
        return SOCKERR_SOCKET;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
    {
        zp::log::WriteErrno(Level::Error, kArea, errno, "fcntl(O_NONBLOCK) on descriptor %d", fd);
        return SOCKERR_IOCTL;
    }
    BeginConnection(fd);
    CloseFd(m_dataFd);
    ResetInbox();
    m_dataFd = fd;
    m_bWoken = false;
    return S_OK;
}

std::size_t CSocketSvr::TakeBuffered(char* out, std::size_t length)
{
    const std::size_t take = std::min(length, m_cbInEnd - m_cbInBegin);
    if (take == 0)
        return 0; // the inbox may not be allocated yet
    std::memcpy(out, m_inbox.data() + m_cbInBegin, take);
    m_cbInBegin += take;
    if (m_cbInBegin == m_cbInEnd)
        m_cbInBegin = m_cbInEnd = 0;
    return take;
}

void CSocketSvr::ResetInbox()
{
    m_cbInBegin = m_cbInEnd = 0;
    m_bDrained = false;
}

HRESULT CSocketSvr::ReadFull(char* out, std::size_t length, bool bWaitUntimedFirst)
{
    // What an earlier read brought beyond the message it served comes first.
    std::size_t done = TakeBuffered(out, length);
    int wouldBlock = 0;
    while (done < length)
    {
        if (m_dataFd < 0 || m_bWoken)
            return SOCKERR_RECV;
        if (done == 0 && bWaitUntimedFirst && m_bDrained)
        {
            // Between messages the wait has no time limit. The last read emptied the socket, so the
            // next message is awaited before it is read (a unit that streams finds it queued at once).
            const Wait wait = WaitReadable(m_dataFd, -1);
            if (wait == Wait::Failed)
                zp::log::WriteErrno(Level::Error, kArea, errno, "poll for data from %s", m_szPeer);
            if (wait != Wait::Ready)
                return SOCKERR_SELECT;
            m_bDrained = false;
        }
        // One read takes as much as the inbox holds: a unit that streams delivers several messages in it,
        // and a message's header and body come in one call.
        if (m_inbox.empty())
            m_inbox.resize(kInboxSize);
        const ssize_t n = ::recv(m_dataFd, m_inbox.data(), m_inbox.size(), MSG_DONTWAIT);
        if (n == 0)
        {
            // Between messages a close is the unit's way to end; inside one it cuts a frame short.
            if (done > 0 || !bWaitUntimedFirst)
                zp::log::Write(Level::Warning, kArea,
                               "%s closed the connection inside a message (%zu of %zu bytes)", m_szPeer, done,
                               length);
            return SOCKERR_CLOSED;
        }
        if (n > 0)
        {
            m_cbInBegin = 0;
            m_cbInEnd = static_cast<std::size_t>(n);
            m_bDrained = m_cbInEnd < m_inbox.size();
            done += TakeBuffered(out + done, length - done);
            wouldBlock = 0;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
        {
            zp::log::WriteErrno(Level::Warning, kArea, errno, "recv from %s", m_szPeer);
            return SOCKERR_RECV;
        }
        if (done == 0 && bWaitUntimedFirst)
        {
            m_bDrained = true;
            continue;
        }
        if (++wouldBlock > kMaxWouldBlock)
        {
            zp::log::Write(Level::Warning, kArea,
                           "time-out: %s stopped sending inside a message (%zu of %zu bytes)", m_szPeer, done,
                           length);
            return SOCKERR_RECV;
        }
        // Wait at most 1 ms for the rest, and come back at once when it arrives or on a wake.
        if (WaitReadable(m_dataFd, 1) == Wait::Woken)
            return SOCKERR_RECV;
    }
    return S_OK;
}

HRESULT CSocketSvr::Receive(MsgHeaderStc& header, char* body, std::size_t cbBody, std::size_t& cbReceived)
{
    cbReceived = 0;
    if (m_dataFd < 0)
        return SOCKERR_RECV;
    if (m_bWoken)
        return SOCKERR_SELECT;
    char raw[kMsgHeaderSize];
    HRESULT hr = ReadFull(raw, sizeof raw, /*bWaitUntimedFirst*/ true);
    if (FAILED(hr))
        return hr;
    MsgHeaderStc decoded{};
    if (!DecodeMsgHeader(raw, decoded))
    {
        zp::log::Write(Level::Warning, kArea,
                       "refused a frame from %s: undecodable header; connection closed", m_szPeer);
        return SOCKERR_RECV;
    }
    // A length below the header's own, or a body that the caller's buffer cannot hold: the stream can
    // no longer be trusted to be in step, so the connection ends here.
    if (decoded.ulMsgLen < kMsgHeaderSize || decoded.ulMsgLen - kMsgHeaderSize > cbBody)
    {
        zp::log::Write(
            Level::Warning, kArea,
            "refused a frame from %s: header announces %u bytes (%zu to %zu taken), message id %u; "
            "connection closed",
            m_szPeer, static_cast<unsigned>(decoded.ulMsgLen), kMsgHeaderSize, kMsgHeaderSize + cbBody,
            static_cast<unsigned>(decoded.ulMsgId));
        return SOCKERR_RECV;
    }
    header = decoded;
    const std::size_t cbMsgBody = decoded.ulMsgLen - kMsgHeaderSize;
    if (cbMsgBody)
    {
        hr = ReadFull(body, cbMsgBody, false);
        if (FAILED(hr))
            return hr;
    }
    cbReceived = cbMsgBody;
    return S_OK;
}

HRESULT CSocketSvr::Send(const MsgHeaderStc& header, char* message)
{
    if (m_dataFd < 0 || m_bWoken || header.ulMsgLen < kMsgHeaderSize || !EncodeMsgHeader(header, message))
        return SOCKERR_SEND;
    const auto failed = [this](int error, std::size_t done, std::size_t length)
    {
        if (!m_faults || !m_faults->sendFailed.First())
            return;
        if (error != 0)
            zp::log::WriteErrno(Level::Warning, kArea, error, "send to %s (%zu of %zu bytes sent)", m_szPeer,
                                done, length);
        else
            zp::log::Write(Level::Warning, kArea, "time-out: send to %s (%zu of %zu bytes sent)", m_szPeer,
                           done, length);
    };
    std::size_t done = 0;
    int wouldBlock = 0;
    while (done < header.ulMsgLen)
    {
        const ssize_t n =
            ::send(m_dataFd, message + done, header.ulMsgLen - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (++wouldBlock > kMaxWouldBlock)
            {
                failed(0, done, header.ulMsgLen);
                return SOCKERR_SEND;
            }
            // A failed poll shows as the next send's error, a time-out as another would-block.
            pollfd p[2] = {{m_dataFd.load(), POLLOUT, 0}, {m_wakeFd.load(), POLLIN, 0}};
            if (::poll(p, 2, 1) > 0 && p[1].revents)
                return SOCKERR_SEND;
            continue;
        }
        if (!m_bWoken) // after a wake the owner's shutdown is the cause
            failed(n < 0 ? errno : EPIPE, done, header.ulMsgLen);
        return SOCKERR_SEND;
    }
    return S_OK;
}

HRESULT CSocketSvr::SendAck(const MsgHeaderStc& received, std::uint32_t ulSeqNum)
{
    char buffer[100] = {};
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    xdr_setpos(&xdrs, kMsgHeaderSize);
    u_int seq = ulSeqNum;
    const bool ok = xdr_u_int(&xdrs, &seq);
    const u_int end = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!ok || end != kMsgAckSize)
        return SOCKERR_SEND;
    MsgHeaderStc ack{end, 0, received.ulWord3, received.ulWord4, received.ulWord5};
    return Send(ack, buffer);
}

void CSocketSvr::NoteRefusedBody(const MsgHeaderStc& header, std::size_t cbBody, const char* why)
{
    if (m_faults && !m_faults->refusedBody.First())
        return;
    zp::log::Write(Level::Warning, kArea,
                   "refused a frame from %s: %s (message id %u, %zu body bytes); later refusals on this "
                   "connection are not logged",
                   m_szPeer, why, static_cast<unsigned>(header.ulMsgId), cbBody);
}

void CSocketSvr::Wake()
{
    m_bWoken = true;
    if (m_wakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_dataFd >= 0)
        ::shutdown(m_dataFd, SHUT_RDWR);
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
}

void CSocketSvr::Close()
{
    CloseFd(m_dataFd);
    CloseFd(m_listenFd);
    CloseFd(m_wakeFd);
    m_usPort = 0;
}
