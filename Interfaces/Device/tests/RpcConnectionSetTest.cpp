// The serving side of device RPC connections (CRpcConnectionSet, through CRpcTcpServer): a caller that does
// not read its replies holds up no other caller and is dropped after the stall limit.
#include "Interfaces/Device/CRpcTcpServer.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

using namespace zp::device;

namespace
{
constexpr const char* kAddress = "127.0.0.62";
constexpr u_int kBlob = 256 * 1024; // one reply of procedure 1

bool_t XdrBlob(XDR* xdrs, void* p)
{
    return xdr_opaque(xdrs, static_cast<char*>(p), kBlob);
}

std::vector<char> CallRecord(std::uint32_t xid, std::uint32_t proc)
{
    std::vector<char> out;
    for (std::uint32_t w : {0x80000028u, xid, 0u, 2u, 0x20000099u, 1u, proc, 0u, 0u, 0u, 0u})
    {
        const std::uint32_t n = htonl(w);
        out.insert(out.end(), reinterpret_cast<const char*>(&n), reinterpret_cast<const char*>(&n) + 4);
    }
    return out;
}

int Connect(std::uint16_t port, int nReceiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nReceiveBuffer)
        // A buffer the kernel refuses to shrink only lets the server write more before it waits.
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof nReceiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, kAddress, &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

// Callers send calls whose replies far exceed the socket buffers and read none: a null call on another
// connection answers at once (were the thread to wait on each of them in turn, even for its stall limit
// only, the answer would take longer than the test waits), and each reader-less caller is cut off after the
// stall limit rather than served to the end.
TEST(RpcConnectionSet, CallersThatReadNoReplyAreDropped)
{
    std::vector<char> blob(kBlob, 'b');
    CRpcTcpServer server;
    ASSERT_HR(S_OK, server.Start(kAddress, 0,
                                 [&blob](const RpcCall& call, RpcReply& reply)
                                 {
                                     if (call.ulProc == 1)
                                         reply = {ZP_XDRPROC(XdrBlob), blob.data()};
                                     return RpcAction::Reply;
                                 }));
    constexpr int kCalls = 64; // 16 MiB of replies per caller
    std::vector<char> calls;
    for (int i = 0; i < kCalls; ++i)
    {
        const std::vector<char> one = CallRecord(static_cast<std::uint32_t>(i + 1), 1);
        calls.insert(calls.end(), one.begin(), one.end());
    }
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i)
    {
        const int fd = Connect(server.Port(), 4096);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        ASSERT_EQ(::send(fd, calls.data(), calls.size(), MSG_NOSIGNAL), static_cast<ssize_t>(calls.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the replies now fill the buffers

    const int other = Connect(server.Port());
    ASSERT_GE(other, 0);
    const std::vector<char> null = CallRecord(500, 0);
    ASSERT_EQ(::send(other, null.data(), null.size(), MSG_NOSIGNAL), static_cast<ssize_t>(null.size()));
    pollfd p{other, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "no answer within 2 s beside callers that read nothing";
    char reply[64];
    EXPECT_EQ(::recv(other, reply, sizeof reply, 0), 28); // mark and six words: xid, REPLY, accepted, SUCCESS
    ::close(other);

    // Well past the stall limit: the server has given up on the silent callers, so reading now finds the
    // end of each stream before its last reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kRpcStallLimitMs));
    std::vector<char> buffer(64 * 1024);
    for (const int fd : silent)
    {
        std::size_t received = 0;
        bool ended = false;
        for (;;)
        {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 5000) != 1)
                break;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
            {
                ended = true;
                break;
            }
            received += static_cast<std::size_t>(n);
        }
        ::close(fd);
        EXPECT_TRUE(ended) << "a silent caller's connection stayed open";
        EXPECT_LT(received, std::size_t{kCalls} * kBlob);
    }
}
