#include "Simulator/CSimDataSocket.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceStatus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace
{
std::atomic<int> g_nConnectMs{5000};
std::atomic<int> g_nAckMs{10000};
constexpr std::size_t kMaxAckBody = 1024;

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool ReadFull(int fd, char* buffer, std::size_t n, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < n)
    {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteFull(int fd, const char* data, std::size_t n, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < n)
    {
        const ssize_t w = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0)
        {
            sent += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return false;
    }
    return true;
}
} // namespace

void CSimDataSocket::SetTimeouts(int nConnectMs, int nAckMs)
{
    g_nConnectMs = nConnectMs;
    g_nAckMs = nAckMs;
}

HRESULT CSimDataSocket::Connect(const std::string& strAddress, std::uint16_t usPort)
{
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    if (::inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr) != 1)
        return SOCKERR_CONNECT;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SOCKERR_SOCKET;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (errno != EINPROGRESS || ::poll(&p, 1, g_nConnectMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        {
            ::close(fd);
            return SOCKERR_CONNECT;
        }
    }
    const int one = 1; // small messages, each waiting for its answer
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    return S_OK;
}

bool CSimDataSocket::SendAndWaitAck(std::uint32_t ulMsgId, xdrproc_t proc, const void* record, std::size_t cbBuffer)
{
    const int fd = m_fd;
    if (fd < 0)
        return false;
    std::vector<char> buffer(cbBuffer);
    std::size_t written = 0;
    if (cbBuffer < zp::device::kMsgHeaderSize ||
        !zp::device::EncodeBody(proc, record, buffer.data() + zp::device::kMsgHeaderSize,
                                cbBuffer - zp::device::kMsgHeaderSize, written))
        return false;
    const MsgHeaderStc header{static_cast<u_int>(zp::device::kMsgHeaderSize + written), ulMsgId, 0, 0, 0};
    if (!zp::device::EncodeMsgHeader(header, buffer.data()))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_nAckMs.load());
    char ackHeader[zp::device::kMsgHeaderSize];
    MsgHeaderStc ack{};
    bool ok = WriteFull(fd, buffer.data(), header.ulMsgLen, deadline) &&
              ReadFull(fd, ackHeader, sizeof ackHeader, deadline) && zp::device::DecodeMsgHeader(ackHeader, ack) &&
              ack.ulMsgLen >= zp::device::kMsgHeaderSize + 4 && ack.ulMsgLen - zp::device::kMsgHeaderSize <= kMaxAckBody;
    if (ok)
    {
        char body[kMaxAckBody];
        ok = ReadFull(fd, body, ack.ulMsgLen - zp::device::kMsgHeaderSize, deadline);
    }
    if (!ok)
        Shutdown();
    return ok;
}

void CSimDataSocket::Shutdown()
{
    const int fd = m_fd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CSimDataSocket::Close()
{
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
