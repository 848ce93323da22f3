// Callers that stall inside a record against each RPC server thread of the simulator: the thread goes on
// answering other connections at once, drops the stalled caller after its stall limit, and keeps callers
// that are quiet between records; a call that arrives in pieces is still answered.
#include "SimTestSupport.h"

#include "Interfaces/Device/CRpcConnectionSet.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1ARCHIVESVR.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Interfaces/Device/JBN1EVTSVR.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Interfaces/Device/JBN1SASVR.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Device/ZDAROUTESVR.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <ratio>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kAddress = "127.0.0.61";
// A hang guard: an answer that takes this long is no answer at all.
constexpr int kAnswerWaitMs = 2000;
// How long a stalled caller may stay connected before the test calls it kept.
constexpr int kDropWaitMs = 10 * zp::device::kRpcStallLimitMs;

using Bytes = RpcBytes;

// The body of a null call (procedure 0, no credentials), without its record mark.
Bytes NullCallBody(std::uint32_t xid, std::uint32_t program, std::uint32_t version = 1)
{
    Bytes body;
    for (std::uint32_t w : {xid, 0u /* CALL */, 2u, program, version, 0u, 0u, 0u, 0u, 0u})
        PutRpcWord(body, w);
    return body;
}

Bytes Record(const Bytes& body)
{
    Bytes out;
    PutRpcWord(out, 0x80000000u | static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

int Connect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, kAddress, &addr.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool SendAll(int fd, const Bytes& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Waits for one reply record; "" when it is an accepted, successful reply to xid, else what went wrong.
std::string AwaitSuccess(int fd, std::uint32_t xid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    unsigned char mark[4];
    if (!ReadExactly(fd, mark, 4, deadline))
        return "no answer within " + std::to_string(kAnswerWaitMs) + " ms";
    const std::uint32_t length =
        (std::uint32_t{mark[0]} << 24 | mark[1] << 16 | mark[2] << 8 | mark[3]) & 0x7FFFFFFFu;
    if (length < 24 || length > 4096)
        return "a reply of " + std::to_string(length) + " bytes";
    std::vector<unsigned char> body(length);
    if (!ReadExactly(fd, body.data(), length, deadline))
        return "a reply cut short";
    auto word = [&body](std::size_t i) {
        return std::uint32_t{body[4 * i]} << 24 | body[4 * i + 1] << 16 | body[4 * i + 2] << 8 |
               body[4 * i + 3];
    };
    // xid, REPLY, MSG_ACCEPTED, verifier (flavor, length 0), SUCCESS
    if (word(0) != xid || word(1) != 1 || word(2) != 0 || word(5) != 0)
        return "not a successful reply to the call";
    return "";
}

// Whether the peer has closed the connection within the wait.
bool ClosedByPeer(int fd, int nWaitMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, nWaitMs) != 1)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

constexpr std::uint32_t kPortMapper = 100000;

// The simulator's RPC server threads, each by one of its programs (for its port) and another program it
// serves (for the null call), so that a stall on one program is seen to hold none of its neighbours; and
// the unit's port mapper (version 2), which serves on a thread of its own the same way.
struct ServerThread
{
    const char* name;
    std::uint32_t stalledProgram;
    std::uint32_t calledProgram;
    std::uint32_t version = 1;
};
constexpr ServerThread kThreads[] = {
    {"unit", QNBCFGSVR, QNBCOMMSVR},
    {"card configuration", JBN1CFGSVR, JBN1EVTSVR},
    {"monitoring data", JBN1MONDATASVR, JBN1MONDATASVR},
    {"analyzer/demodulator", JBN1SASVR, JBN1SASVR},
    {"archive", JBN1ARCHIVESVR, JBN1ARCHIVESVR},
    {"modem", ZDACFGSVR, ZDAROUTESVR},
    {"port mapper", kPortMapper, kPortMapper, 2},
};

// What a stalled caller sends before it falls silent.
struct StallShape
{
    const char* name;
    Bytes bytes;
};
std::vector<StallShape> StallShapes()
{
    Bytes huge;
    PutRpcWord(huge, 0xFFFFFFFFu); // a last fragment of 2^31-1 bytes
    huge.insert(huge.end(), 8, 0x11);
    const Bytes halfMark{0x80, 0x00};
    Bytes partial;
    PutRpcWord(partial, 0x80000100u); // a record of 256 bytes, of which the first 24 come
    const Bytes call = NullCallBody(7, QNBCFGSVR);
    partial.insert(partial.end(), call.begin(), call.begin() + 24);
    return {{"2^31-1 announced, 8 sent", huge},
            {"2 bytes of a record mark", halfMark},
            {"24 of 256 bytes", partial}};
}

struct SimulatorRpcStallTest : ::testing::Test
{
    CSimUnderTest sim{kAddress};
    std::vector<int> sockets;

    void SetUp() override { ASSERT_EQ(sim.strBootError, ""); }
    void TearDown() override
    {
        for (int fd : sockets)
            ::close(fd);
    }
    std::uint16_t PortOf(std::uint32_t program)
    {
        if (program == kPortMapper)
            return sim.App().PortMapperPort();
        return zp::device::LookUpDeviceProgramPort(kAddress, program, 1, sim.App().PortMapperPort(), 5);
    }
    int Open(std::uint16_t port)
    {
        const int fd = Connect(port);
        if (fd >= 0)
            sockets.push_back(fd);
        return fd;
    }
};
} // namespace

// Every stall shape against every thread: a null call on a new connection answers at once while the
// stalled callers hold their connections; the stalled callers are dropped; a caller connected before
// them and quiet for longer than the stall limit is still served.
TEST_F(SimulatorRpcStallTest, StalledCallerHoldsNoOtherConnection)
{
    struct Stalled
    {
        std::string what;
        int fd;
    };
    std::vector<Stalled> stalled;
    std::vector<int> quiet(std::size(kThreads), -1);
    std::uint32_t xid = 100;
    for (std::size_t t = 0; t < std::size(kThreads); ++t)
    {
        const ServerThread& thread = kThreads[t];
        const std::uint16_t port = PortOf(thread.stalledProgram);
        ASSERT_NE(port, 0) << thread.name;
        ASSERT_EQ(PortOf(thread.calledProgram), port) << thread.name;
        quiet[t] = Open(port);
        ASSERT_GE(quiet[t], 0) << thread.name;
        ASSERT_TRUE(SendAll(quiet[t], Record(NullCallBody(++xid, thread.calledProgram, thread.version))));
        ASSERT_EQ(AwaitSuccess(quiet[t], xid), "") << thread.name << ", before any stall";
        for (const StallShape& shape : StallShapes())
        {
            const std::string what = std::string(thread.name) + ", " + shape.name;
            const int fd = Open(port);
            ASSERT_GE(fd, 0) << what;
            ASSERT_TRUE(SendAll(fd, shape.bytes)) << what;
            stalled.push_back({what, fd});
            // Give the thread the stalled bytes first, so that it is inside the record when the call comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));

            const int second = Open(port);
            ASSERT_GE(second, 0) << what;
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(SendAll(second, Record(NullCallBody(++xid, thread.calledProgram, thread.version))))
                << what;
            EXPECT_EQ(AwaitSuccess(second, xid), "") << what;
            const auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
            RecordProperty(what, std::to_string(ms.count()) + " ms");
        }
    }
    for (const Stalled& s : stalled)
        EXPECT_TRUE(ClosedByPeer(s.fd, kDropWaitMs)) << s.what << ": the stalled caller was kept";
    for (std::size_t t = 0; t < std::size(kThreads); ++t)
    {
        ASSERT_TRUE(
            SendAll(quiet[t], Record(NullCallBody(++xid, kThreads[t].calledProgram, kThreads[t].version))));
        EXPECT_EQ(AwaitSuccess(quiet[t], xid), "") << kThreads[t].name << ": a quiet caller after the stalls";
    }
}

// A call that comes in pieces, each within the stall limit though the whole takes longer, or in several
// fragments, or two calls in one write: each call is answered on its connection.
TEST_F(SimulatorRpcStallTest, CallsInPiecesAreAnswered)
{
    const std::uint16_t port = PortOf(QNBCFGSVR);
    ASSERT_NE(port, 0);
    const Bytes body = NullCallBody(1, QNBCFGSVR);
    Bytes fragments; // the same call in three fragments of 16, 16 and 8 bytes
    for (std::size_t at = 0; at < body.size(); at += 16)
    {
        const std::size_t n = std::min<std::size_t>(16, body.size() - at);
        PutRpcWord(fragments, (at + n == body.size() ? 0x80000000u : 0u) | static_cast<std::uint32_t>(n));
        fragments.insert(fragments.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                         body.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    Bytes twoCalls = Record(body);
    const Bytes second = Record(NullCallBody(2, QNBCFGSVR));
    twoCalls.insert(twoCalls.end(), second.begin(), second.end());

    struct Row
    {
        const char* name;
        Bytes bytes;
        std::size_t piece; // bytes per write
        int gapMs;         // between writes
        int calls;
    };
    const int gapMs = zp::device::kRpcStallLimitMs / 4;
    const Row rows[] = {
        {"one byte at a time", Record(body), 1, 0, 1},
        {"slow pieces, longer than the stall limit in all", Record(body), 8, gapMs, 1},
        {"three fragments", fragments, 5, 10, 1},
        {"two calls in one write", twoCalls, twoCalls.size(), 0, 2},
    };
    for (const Row& row : rows)
    {
        const int fd = Open(port);
        ASSERT_GE(fd, 0) << row.name;
        for (std::size_t at = 0; at < row.bytes.size(); at += row.piece)
        {
            const auto first = row.bytes.begin() + static_cast<std::ptrdiff_t>(at);
            const Bytes piece(
                first, first + static_cast<std::ptrdiff_t>(std::min(row.piece, row.bytes.size() - at)));
            ASSERT_TRUE(SendAll(fd, piece)) << row.name;
            std::this_thread::sleep_for(std::chrono::milliseconds(row.gapMs));
        }
        for (int i = 1; i <= row.calls; ++i)
            EXPECT_EQ(AwaitSuccess(fd, static_cast<std::uint32_t>(i)), "") << row.name << ", call " << i;
    }
}
