/*
 * Drives one blocking TCP socket from the sending end. A test builds its bytes with the static
 * encoders, Body for the record and Frame to put the header before it, and hands them to Send once
 * Connect has succeeded; ReadAck and WaitPeerClosed then watch what the peer does. They share
 * m_fd, where -1 means no connection and makes sending and waiting report failure at once.
 */
#include "Drivers/TestUnit/CTestDataPusher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace zp::device;

bool CTestDataPusher::Connect(const char* szAddress, std::uint16_t usPort, const char* szFromAddress)
{
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    if (inet_pton(AF_INET, szAddress, &addr.sin_addr) != 1)
        return false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // Without this the kernel may gather the one-byte sends of a dribbled message into larger
    // segments, and the receiver would hardly see it in pieces.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (szFromAddress)
    {
        // The port stays 0, so the system picks a free one and only the address is fixed. The bind
        // must come before connect, which would otherwise choose the source address itself.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, szFromAddress, &from.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        {
            Close();
            return false;
        }
    }
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        Close();
        return false;
    }
    return true;
}

void CTestDataPusher::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::vector<char> CTestDataPusher::Frame(std::uint32_t ulMsgId, const std::vector<char>& body,
                                         std::uint32_t ulWord3, std::uint32_t ulWord4, std::uint32_t ulWord5)
{
    std::vector<char> out(kMsgHeaderSize + body.size());
    MsgHeaderStc header{static_cast<u_int>(out.size()), ulMsgId, ulWord3, ulWord4, ulWord5};
    EncodeMsgHeader(header, out.data());
    std::copy(body.begin(), body.end(), out.begin() + kMsgHeaderSize);
    return out;
}

std::vector<char> CTestDataPusher::Body(xdrproc_t proc, const void* record)
{
    // The room for an encoded record is fixed at 16384 bytes. A failed encoding gives an empty
    // vector, which Frame would still turn into a bare header.
    std::vector<char> out(16 * 1024);
    std::size_t written = 0;
    if (!EncodeBody(proc, record, out.data(), out.size(), written))
        return {};
    out.resize(written);
    return out;
}

bool CTestDataPusher::Send(const std::vector<char>& bytes, bool bDribble)
{
    if (m_fd < 0)
        return false;
    const std::size_t step = bDribble ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step)
    {
        const std::size_t n = std::min(step, bytes.size() - at);
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
        // which would end the test program. A short count is a failure too and is not resumed.
        if (::send(m_fd, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
            return false;
        if (bDribble)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool CTestDataPusher::SendPrefixAndClose(const std::vector<char>& bytes, std::size_t cbPrefix)
{
    const bool ok = Send(std::vector<char>(bytes.begin(), bytes.begin() + std::min(cbPrefix, bytes.size())));
    Close();
    return ok;
}

std::optional<std::vector<char>> CTestDataPusher::ReadAck(int nTimeoutMs)
{
    std::vector<char> ack(kMsgAckSize);
    std::size_t done = 0;
    // One deadline covers the whole acknowledgement: if its 24 bytes arrive as 10 and 14, the
    // second poll gets only the time the first left over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (done < ack.size())
    {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd < 0 || left <= 0 || ::poll(&p, 1, left) != 1)
            return std::nullopt;
        const ssize_t n = ::recv(m_fd, ack.data() + done, ack.size() - done, 0);
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return ack;
}

bool CTestDataPusher::WaitPeerClosed(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    char sink[256];
    while (m_fd >= 0)
    {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) != 1)
            return false;
        const ssize_t n = ::recv(m_fd, sink, sizeof sink, 0);
        // A peer that closes with unread data resets the connection instead of ending it with a 0
        // read, so both count as closed.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}
