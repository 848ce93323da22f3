// Finding device programs through a port mapper: several simulated units and the host's own program
// 0x2000000f on one machine, each behind the port mapper of its own address, without root; and the
// standard port 111 inside a network namespace (root only).
#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBONLINESVR.h"
#include "Interfaces/Device/QNBRCYSVR.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace zp::device;

namespace
{
// One simulated host: a port mapper on address:pmPort and one program that answers procedure 1 with a
// fixed status, so the test can tell who answered.
struct FakeHost
{
    CPortMapperServer portMapper;
    CRpcTcpServer program;
    u_int ulAnswer = 0;

    HRESULT Start(const char* address, std::uint16_t pmPort, std::uint32_t prog, u_int answer)
    {
        ulAnswer = answer;
        HRESULT hr = portMapper.Start(address, pmPort);
        if (FAILED(hr))
            return hr;
        hr = program.Start(address, 0,
                           [this, prog](const RpcCall& call, RpcReply& reply)
                           {
                               if (call.ulProgram != prog)
                                   return RpcAction::ProgUnavail;
                               reply = {ZP_XDRPROC(xdr_u_int), &ulAnswer};
                               return RpcAction::Reply;
                           });
        if (SUCCEEDED(hr))
            portMapper.Set(prog, 1, program.Port());
        return hr;
    }
};
} // namespace

// Two units at addresses of this test's own and the host at 127.0.0.1 share one port-mapper port; each
// caller reaches the program 0x2000000f of the address it names, and an address without a port mapper gives
// none.
TEST(PortMapper, UnitsAndHostOnOneMachineDoNotCollide)
{
    constexpr const char* kUnitA = "127.0.0.75";
    constexpr const char* kUnitB = "127.0.0.76";
    // The port is chosen free on the first address; another process may hold it on the others, so a few
    // tries find one that is free on all three.
    std::unique_ptr<FakeHost> unitA, unitB, host;
    std::uint16_t pmPort = 0;
    for (int attempt = 0; attempt < 20 && pmPort == 0; ++attempt)
    {
        unitA = std::make_unique<FakeHost>();
        unitB = std::make_unique<FakeHost>();
        host = std::make_unique<FakeHost>();
        ASSERT_HR(S_OK, unitA->Start(kUnitA, 0, QNBRCYSVR, 0x11));
        const std::uint16_t port = unitA->portMapper.Port();
        if (SUCCEEDED(unitB->Start(kUnitB, port, QNBRCYSVR, 0x22)) &&
            SUCCEEDED(host->Start("127.0.0.1", port, QNBONLINESVR, 0x33)))
            pmPort = port;
    }
    ASSERT_NE(pmPort, 0) << "no port-mapper port was free on all three addresses in 20 tries";

    struct Row
    {
        const char* address;
        std::uint32_t program;
        u_int expected;
    };
    const Row rows[] = {
        {kUnitA, QNBRCYSVR, 0x11}, {kUnitB, QNBRCYSVR, 0x22}, {"127.0.0.1", QNBONLINESVR, 0x33}};
    for (const auto& row : rows)
    {
        CLIENT* client = CreateDeviceClient(row.address, row.program, 1, pmPort, 5);
        ASSERT_NE(client, nullptr) << row.address;
        u_int status = 0;
        EXPECT_EQ(qnbrcysvr_connect_1(nullptr, &status, client), RPC_SUCCESS) << row.address;
        EXPECT_EQ(status, row.expected) << row.address;
        clnt_destroy(client);
    }
    EXPECT_EQ(CreateDeviceClient("127.0.0.77", QNBRCYSVR, 1, pmPort, 5), nullptr);
    EXPECT_EQ(LookUpDeviceProgramPort(kUnitA, 0x20000001, 1, pmPort, 5), 0);
}

namespace
{
// A unit's program QNBRCYSVR that answers its connect procedure with a status of its own, on a port
// given or chosen by the system.
struct AnsweringProgram
{
    CRpcTcpServer server;
    u_int ulAnswer = 0;
    HRESULT Start(const char* address, u_int answer)
    {
        ulAnswer = answer;
        return server.Start(address, 0,
                            [this](const RpcCall& call, RpcReply& reply)
                            {
                                if (call.ulProgram != QNBRCYSVR)
                                    return RpcAction::ProgUnavail;
                                reply = {ZP_XDRPROC(xdr_u_int), &ulAnswer};
                                return RpcAction::Reply;
                            });
    }
};

// Keeps a port of an address closed (bound, not listening): a connect to it is refused, and no server
// started later can take it.
class CClosedPort
{
public:
    CClosedPort(const char* address, std::uint16_t usPort) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(usPort);
        inet_pton(AF_INET, address, &addr.sin_addr);
        m_bBound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~CClosedPort() { ::close(m_fd); }
    CClosedPort(const CClosedPort&) = delete;
    CClosedPort& operator=(const CClosedPort&) = delete;
    bool Bound() const { return m_bBound; }

private:
    int m_fd;
    bool m_bBound = false;
};

// The answer of the program a kept-port client reaches (0: no client), and whether the port was kept.
std::pair<u_int, bool> AskKeepingPort(const char* address)
{
    bool bKept = false;
    CLIENT* client = CreateDeviceClientKeepingPort(address, QNBRCYSVR, 1, &bKept);
    if (!client)
        return {0, bKept};
    u_int status = 0;
    if (qnbrcysvr_connect_1(nullptr, &status, client) != RPC_SUCCESS)
        status = 0xdead;
    clnt_destroy(client);
    return {status, bKept};
}
} // namespace

// A client that keeps the program's port asks the port mapper once and then connects straight to the
// port; when the unit comes back with the program elsewhere (the kept port refuses), it asks again; a
// failed look-up keeps nothing; a forgotten port is looked up again. Steps in order, each on the state
// the one before left.
TEST(PortMapper, KeptPortFollowsTheUnitsProgram)
{
    constexpr const char* kUnit = "127.99.0.1";
    CPortMapperServer pm;
    ASSERT_HR(S_OK, pm.Start(kUnit, 0));
    const std::uint16_t pmPort = pm.Port();
    SetDevicePortMapperPort(pmPort);
    struct Restore
    {
        ~Restore() { SetDevicePortMapperPort(0); }
    } restore;
    AnsweringProgram first, second, third;
    ASSERT_HR(S_OK, first.Start(kUnit, 0x11));
    pm.Set(QNBRCYSVR, 1, first.server.Port());
    std::unique_ptr<CClosedPort> firstClosed, secondClosed;

    struct Step
    {
        const char* name;
        std::function<void()> change;
        u_int expected; // the answering program's status; 0: no client
        bool bKept;
    };
    const Step steps[] = {
        {"first client: the port mapper's answer", [] {}, 0x11, false},
        {"port mapper gone: the kept port", [&] { pm.Stop(); }, 0x11, true},
        {"program back on another port: asked again",
         [&]
         {
             const std::uint16_t old = first.server.Port();
             first.server.Stop();
             firstClosed = std::make_unique<CClosedPort>(kUnit, old);
             ASSERT_TRUE(firstClosed->Bound());
             ASSERT_HR(S_OK, second.Start(kUnit, 0x22));
             ASSERT_HR(S_OK, pm.Start(kUnit, pmPort));
             pm.Set(QNBRCYSVR, 1, second.server.Port());
         },
         0x22, false},
        {"the new port kept", [] {}, 0x22, true},
        {"program gone, port mapper knows none: no client",
         [&]
         {
             const std::uint16_t old = second.server.Port();
             second.server.Stop();
             secondClosed = std::make_unique<CClosedPort>(kUnit, old);
             ASSERT_TRUE(secondClosed->Bound());
             pm.Unset(QNBRCYSVR, 1);
         },
         0, false},
        {"program back: asked again",
         [&]
         {
             ASSERT_HR(S_OK, third.Start(kUnit, 0x33));
             pm.Set(QNBRCYSVR, 1, third.server.Port());
         },
         0x33, false},
        {"forgotten, port mapper gone: no client",
         [&]
         {
             ForgetDeviceProgramPort(kUnit, QNBRCYSVR, 1);
             pm.Stop();
         },
         0, false},
    };
    for (const Step& step : steps)
    {
        step.change();
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << step.name;
        const auto [answer, bKept] = AskKeepingPort(kUnit);
        EXPECT_EQ(answer, step.expected) << step.name;
        EXPECT_EQ(bKept, step.bKept) << step.name;
    }
}

// Port mappers refuse registrations from the network.
TEST(PortMapper, RefusesSetFromTheNetwork)
{
    CPortMapperServer pm;
    ASSERT_HR(S_OK, pm.Start("127.0.0.1", 0));
    CLIENT* client = CreateDeviceClient("127.0.0.1", 100000, 2, pm.Port(), 5);
    ASSERT_EQ(client, nullptr); // the port mapper does not list itself
    pm.Set(100000, 2, pm.Port());
    client = CreateDeviceClient("127.0.0.1", 100000, 2, pm.Port(), 5);
    ASSERT_NE(client, nullptr);
    u_int args[4] = {0x20000001, 1, 6, 4000};
    bool_t answer = TRUE;
    const timeval limit{5, 0};
    auto encode = [](XDR* x, u_int* a) -> bool_t
    { return xdr_u_int(x, &a[0]) && xdr_u_int(x, &a[1]) && xdr_u_int(x, &a[2]) && xdr_u_int(x, &a[3]); };
    bool_t (*encodeArgs)(XDR*, u_int*) = encode;
    ASSERT_EQ(clnt_call(client, 1, ZP_XDRPROC(encodeArgs), reinterpret_cast<caddr_t>(args),
                        ZP_XDRPROC(xdr_bool), reinterpret_cast<caddr_t>(&answer), limit),
              RPC_SUCCESS);
    EXPECT_FALSE(answer);
    clnt_destroy(client);
    EXPECT_EQ(LookUpDeviceProgramPort("127.0.0.1", 0x20000001, 1, pm.Port(), 5), 0);
}

// Inside a fresh network namespace a unit's port mapper takes the standard port 111, as a real unit's
// does; needs root (CI runs as root), skipped otherwise.
TEST(PortMapper, StandardPortInNetworkNamespace)
{
    if (geteuid() != 0)
        ZP_SKIP_MACHINE_CANNOT("network namespaces need root");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        alarm(20);
        if (unshare(CLONE_NEWNET) != 0)
            _exit(2);
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
            _exit(3);
        ifr.ifr_flags |= IFF_UP;
        if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
            _exit(4);
        close(s);
        auto unit = std::make_unique<FakeHost>();
        if (FAILED(unit->Start("127.0.0.2", kDefaultPortMapperPort, QNBRCYSVR, 0x44)))
            _exit(5);
        CLIENT* client = CreateDeviceClient("127.0.0.2", QNBRCYSVR, 1, kDefaultPortMapperPort, 5);
        if (!client)
            _exit(6);
        u_int status = 0;
        const bool ok = qnbrcysvr_connect_1(nullptr, &status, client) == RPC_SUCCESS && status == 0x44;
        clnt_destroy(client);
        unit.reset();
        _exit(ok ? 0 : 7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The port-mapper port comes from a port set in the program, else from the registry value, else 111.
TEST(PortMapper, PortFromSettingRegistryOrDefault)
{
    zp::testing::ScratchDir site;
    ::setenv("ZP_REG_HKLM", (site / "HKLM.hive").c_str(), 1);
    ::setenv("ZP_REG_HKCU", (site / "HKCU.hive").c_str(), 1);
    SetDevicePortMapperPort(0);
    EXPECT_EQ(DevicePortMapperPort(), kDefaultPortMapperPort);
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kPortMapperKey, KEY_ALL_ACCESS, key),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.WriteDword(kPortMapperValue, 11111), ERROR_SUCCESS);
    }
    EXPECT_EQ(DevicePortMapperPort(), 11111);
    SetDevicePortMapperPort(2222);
    EXPECT_EQ(DevicePortMapperPort(), 2222);
    SetDevicePortMapperPort(0);
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kPortMapperKey, KEY_ALL_ACCESS, key),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.WriteDword(kPortMapperValue, 70000), ERROR_SUCCESS); // not a port: ignored
    }
    EXPECT_EQ(DevicePortMapperPort(), kDefaultPortMapperPort);
    ::unsetenv("ZP_REG_HKLM");
    ::unsetenv("ZP_REG_HKCU");
}
