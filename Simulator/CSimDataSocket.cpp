// Other threads only shut the socket down; its owner alone closes the descriptor, once the sender has ended,
// so a sender never writes to a descriptor number that was reused meanwhile.
#include "Simulator/CSimDataSocket.h"
#include "Simulator/SimSocketIo.h"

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
// Both limits are in milliseconds and atomic, because SetTimeouts may change them while sender
// threads are reading them. A wait that has already begun keeps the limit it read.
std::atomic<int> g_nConnectMs{5000};
std::atomic<int> g_nAckMs{10000};
constexpr std::size_t kMaxDataAckBody = 1024;

using sim_socket::Clock;
using sim_socket::ReadFull;
using sim_socket::WriteFull;
} // namespace

void CSimDataSocket::SetTimeouts(int nConnectMs, int nAckMs)
{
    g_nConnectMs = nConnectMs;
    g_nAckMs = nAckMs;
}

HRESULT CSimDataSocket::Connect(const std::string& strAddress, std::uint16_t usPort,
                                const std::string& strOwnAddress)
{
    // Dropping the old descriptor first leaves m_fd at -1 on each failure path below, so a later
    // send answers false at once.
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    // inet_pton takes only a numeric IPv4 address. A host name fails here, before there is a
    // descriptor to close.
    if (::inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr) != 1)
        return SOCKERR_CONNECT;
    // The socket is non-blocking so that connect returns at once and poll can bound the wait.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SOCKERR_SOCKET;
    if (!sim_socket::BindToOwnAddress(fd, strOwnAddress))
    {
        ::close(fd);
        return SOCKERR_SOCKET;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    {
        // errno has to be tested before poll can overwrite it. A refused connection also makes the
        // socket writable, so only SO_ERROR tells success from failure.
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
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // without it only slower
    // The descriptor is published only once connected; until then Shutdown finds -1 and does
    // nothing.
    m_fd = fd;
    return S_OK;
}

bool CSimDataSocket::SendAndWaitAck(std::uint32_t ulMsgId, xdrproc_t proc, const void* record,
                                    std::size_t cbBuffer)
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
    // The length is known only after the body has been encoded: a 12-byte body gives 20 + 12 = 32.
    const MsgHeaderStc header{static_cast<u_int>(zp::device::kMsgHeaderSize + written), ulMsgId, 0, 0, 0};
    if (!zp::device::EncodeMsgHeader(header, buffer.data()))
        return false;
    // One deadline covers the write and both reads, so a slowly trickling answer cannot extend the
    // wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_nAckMs.load());
    char ackHeader[zp::device::kMsgHeaderSize];
    MsgHeaderStc ack{};
    bool ok = WriteFull(fd, buffer.data(), header.ulMsgLen, deadline) &&
              ReadFull(fd, ackHeader, sizeof ackHeader, deadline) &&
              zp::device::DecodeMsgHeader(ackHeader, ack) && ack.ulMsgLen >= zp::device::kMsgHeaderSize + 4 &&
              ack.ulMsgLen - zp::device::kMsgHeaderSize <= kMaxDataAckBody;
    if (ok)
    {
        char body[kMaxDataAckBody];
        // The body's content is not used, but it must be read so that the next acknowledgement
        // starts at its header.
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
    // The exchange hands the descriptor to one caller only, so Join followed by the destructor
    // closes it once.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
