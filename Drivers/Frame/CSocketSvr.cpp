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
#include <cstring>

using zp::device::DecodeMsgHeader;
using zp::device::EncodeMsgHeader;
using zp::device::kMsgAckSize;
using zp::device::kMsgHeaderSize;

namespace
{
constexpr int kMaxWouldBlock = 5000;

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

HRESULT CSocketSvr::Listen(const char* szServerAddress)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    if (!EnsureWakeFd(m_wakeFd))
        return SOCKERR_SOCKET;
    m_bWoken = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SOCKERR_SOCKET;
    HRESULT hr = S_OK;
    socklen_t len = sizeof addr;
    if (!szServerAddress || inet_pton(AF_INET, szServerAddress, &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        hr = SOCKERR_BIND;
    else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        hr = SOCKERR_SOCKET;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        hr = SOCKERR_IOCTL;
    else if (::listen(fd, 2) != 0)
        hr = SOCKERR_LISTEN;
    if (FAILED(hr))
    {
        ::close(fd);
        return hr;
    }
    CloseFd(m_listenFd);
    m_listenFd = fd;
    m_usPort = ntohs(addr.sin_port);
    return S_OK;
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
        if (WaitReadable(m_listenFd, -1) != Wait::Ready)
            return SOCKERR_ACCEPT;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
        {
            // Acknowledgements are small and the unit waits for each one: they must not sit in the send
            // queue until the peer's delayed ACK releases them (up to 40 ms a message).
            const int one = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            CloseFd(m_dataFd);
            ResetInbox();
            m_dataFd = fd;
            if (m_bWoken)  // a Wake between the wait and here would have missed this socket
                ::shutdown(fd, SHUT_RDWR);
            return S_OK;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            return SOCKERR_ACCEPT;
    }
}

HRESULT CSocketSvr::Attach(int fd)
{
    if (fd < 0 || !EnsureWakeFd(m_wakeFd))
        return SOCKERR_SOCKET;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        return SOCKERR_IOCTL;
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
            if (WaitReadable(m_dataFd, -1) != Wait::Ready)
                return SOCKERR_SELECT;
            m_bDrained = false;
        }
        // One read takes as much as the inbox holds: a unit that streams delivers several messages in it,
        // and a message's header and body come in one call.
        if (m_inbox.empty())
            m_inbox.resize(kInboxSize);
        const ssize_t n = ::recv(m_dataFd, m_inbox.data(), m_inbox.size(), MSG_DONTWAIT);
        if (n == 0)
            return SOCKERR_CLOSED;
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
            return SOCKERR_RECV;
        if (done == 0 && bWaitUntimedFirst)
        {
            m_bDrained = true;
            continue;
        }
        if (++wouldBlock > kMaxWouldBlock)
            return SOCKERR_RECV;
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
        return SOCKERR_RECV;
    // A length below the header's own, or a body that the caller's buffer cannot hold: the stream can
    // no longer be trusted to be in step, so the connection ends here.
    if (decoded.ulMsgLen < kMsgHeaderSize || decoded.ulMsgLen - kMsgHeaderSize > cbBody)
        return SOCKERR_RECV;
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
    std::size_t done = 0;
    int wouldBlock = 0;
    while (done < header.ulMsgLen)
    {
        const ssize_t n = ::send(m_dataFd, message + done, header.ulMsgLen - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++wouldBlock <= kMaxWouldBlock)
        {
            pollfd p[2] = {{m_dataFd.load(), POLLOUT, 0}, {m_wakeFd.load(), POLLIN, 0}};
            ::poll(p, 2, 1);
            if (p[1].revents)
                return SOCKERR_SEND;
            continue;
        }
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
