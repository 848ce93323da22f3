// The credential of a call against every RPC server of the simulator, over TCP (the threads' own transport
// and the unit's port mapper) and UDP (the library's): AUTH_NONE and a well-formed AUTH_SYS are served, an
// AUTH_SYS body that does not decode is refused with AUTH_BADCRED, and an unknown flavour with
// AUTH_REJECTEDCRED (MSG_DENIED, AUTH_ERROR), before the program is looked at.
#include "SimTestSupport.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1ARCHIVESVR.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Interfaces/Device/JBN1SASVR.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
constexpr const char* kCredAddress = "127.0.172.1";
constexpr int kCredAnswerWaitMs = 2000; // a hang guard
constexpr std::uint32_t kCredPortMapper = 100000;

using CredBytes = RpcBytes;

// A well-formed AUTH_SYS body: stamp, machine name "probe", uid, gid, no further groups.
CredBytes AuthSysBody()
{
    CredBytes body;
    PutRpcWord(body, 7);
    PutRpcWord(body, 5);
    for (unsigned char c : {'p', 'r', 'o', 'b', 'e', '\0', '\0', '\0'})
        body.push_back(c);
    for (std::uint32_t w : {1000u, 1000u, 0u})
        PutRpcWord(body, w);
    return body;
}

// The body of a null call with the given credential (and an AUTH_NONE verifier), without a record mark.
CredBytes CredCallBody(std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t flavor,
                       const CredBytes& credential)
{
    CredBytes body;
    for (std::uint32_t w : {xid, 0u /* CALL */, 2u, program, version, 0u, flavor,
                            static_cast<std::uint32_t>(credential.size())})
        PutRpcWord(body, w);
    body.insert(body.end(), credential.begin(), credential.end());
    PutRpcWord(body, 0); // verifier AUTH_NONE, empty
    PutRpcWord(body, 0);
    return body;
}

sockaddr_in CredPeer(std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, kCredAddress, &addr.sin_addr);
    return addr;
}

// The reply's body over TCP (one record) or UDP (one datagram); empty when none came.
CredBytes CredExchange(bool tcp, std::uint16_t port, const CredBytes& call)
{
    const int fd = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    const sockaddr_in peer = CredPeer(port);
    CredBytes reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCredAnswerWaitMs);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
    {
        CredBytes out;
        if (tcp)
            PutRpcWord(out, 0x80000000u | static_cast<std::uint32_t>(call.size()));
        out.insert(out.end(), call.begin(), call.end());
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size()))
        {
            if (tcp)
            {
                unsigned char mark[4];
                if (ReadExactly(fd, mark, 4, deadline))
                {
                    const std::uint32_t length =
                        (std::uint32_t{mark[0]} << 24 | mark[1] << 16 | mark[2] << 8 | mark[3]) & 0x7FFFFFFFu;
                    reply.resize(length < 4096 ? length : 0);
                    if (!ReadExactly(fd, reply.data(), reply.size(), deadline))
                        reply.clear();
                }
            }
            else
            {
                pollfd p{fd, POLLIN, 0};
                reply.resize(4096);
                const ssize_t n =
                    ::poll(&p, 1, kCredAnswerWaitMs) == 1 ? ::recv(fd, reply.data(), reply.size(), 0) : -1;
                reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            }
        }
    }
    ::close(fd);
    return reply;
}

// "accepted SUCCESS", "denied AUTH_ERROR n", or what else came.
std::string CredOutcome(const CredBytes& reply, std::uint32_t xid)
{
    auto word = [&reply](std::size_t i)
    {
        return std::uint32_t{reply[4 * i]} << 24 | reply[4 * i + 1] << 16 | reply[4 * i + 2] << 8 |
               reply[4 * i + 3];
    };
    if (reply.size() < 20)
        return "no reply (" + std::to_string(reply.size()) + " bytes)";
    if (word(0) != xid || word(1) != 1)
        return "not a reply to the call";
    if (word(2) == 1)
        return word(3) == 1 ? "denied AUTH_ERROR " + std::to_string(word(4))
                            : "denied " + std::to_string(word(3));
    if (word(2) != 0 || reply.size() < 24)
        return "a reply of state " + std::to_string(word(2));
    const std::size_t verifierWords = (word(4) + 3) / 4;
    if (reply.size() < 4 * (6 + verifierWords))
        return "an accepted reply cut short";
    const std::uint32_t stat = word(5 + verifierWords);
    return stat == 0 ? "accepted SUCCESS" : "accepted state " + std::to_string(stat);
}

struct CredServer
{
    const char* name;
    bool tcp;
    std::uint32_t program;
    std::uint32_t version = 1;
};
} // namespace

// Rows: AUTH_NONE, AUTH_SYS well-formed and cut short, AUTH_SHORT (no cache of them here), and flavour 99;
// each against every server thread's TCP transport, the unit's port mapper and the UDP transports.
TEST(OutsideFaultsRpcCredentialTest, UnknownFlavoursAreDeniedOnEveryServer)
{
    CSimUnderTest sim{kCredAddress};
    ASSERT_EQ(sim.strBootError, "");
    struct Row
    {
        const char* name;
        std::uint32_t flavor;
        CredBytes credential;
        std::string expected;
    };
    const CredBytes authSys = AuthSysBody();
    const Row rows[] = {
        {"AUTH_NONE (0)", 0, {}, "accepted SUCCESS"},
        {"AUTH_SYS (1)", 1, authSys, "accepted SUCCESS"},
        {"AUTH_SYS (1) cut short", 1, CredBytes(authSys.begin(), authSys.begin() + 8), "denied AUTH_ERROR 1"},
        {"AUTH_SHORT (2)", 2, CredBytes(8, 0), "denied AUTH_ERROR 2"},
        {"flavour 99", 99, {}, "denied AUTH_ERROR 2"},
    };
    const CredServer servers[] = {
        {"unit", true, QNBCFGSVR},
        {"card configuration", true, JBN1CFGSVR},
        {"monitoring data", true, JBN1MONDATASVR},
        {"analyzer/demodulator", true, JBN1SASVR},
        {"archive", true, JBN1ARCHIVESVR},
        {"modem", true, ZDACFGSVR},
        {"port mapper", true, kCredPortMapper, 2},
        {"unit (UDP)", false, QNBCFGSVR},
        {"card configuration (UDP)", false, JBN1CFGSVR},
        {"modem (UDP)", false, ZDACFGSVR},
    };
    std::uint32_t xid = 500;
    for (const CredServer& server : servers)
    {
        std::uint16_t port = 0;
        if (!server.tcp)
            port = server.program == QNBCFGSVR    ? sim.App().UnitUdpPort()
                   : server.program == JBN1CFGSVR ? sim.App().CardUdpPort()
                                                  : sim.App().ModemUdpPort();
        else if (server.program == kCredPortMapper)
            port = sim.App().PortMapperPort();
        else
            port = zp::device::LookUpDeviceProgramPort(kCredAddress, server.program, 1,
                                                       sim.App().PortMapperPort(), 5);
        ASSERT_NE(port, 0) << server.name;
        for (const Row& row : rows)
        {
            ++xid;
            const CredBytes reply =
                CredExchange(server.tcp, port,
                             CredCallBody(xid, server.program, server.version, row.flavor, row.credential));
            EXPECT_EQ(row.expected, CredOutcome(reply, xid)) << server.name << ", " << row.name;
        }
    }
}
