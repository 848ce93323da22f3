// Several simulated units as processes of their own beside the host's program 0x2000000f: each unit on an
// address of its own with its own port mapper, all on one port-mapper port. The host calls each unit's
// QNBRCYSVR and each unit sends the host its online notice through the host's port mapper. Without root on
// a free port; as root also on the standard port 111 inside a fresh network namespace.
#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBONLINESVR.h"
#include "Interfaces/Device/QNBRCYSVR.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zp::device;

namespace
{
// One zp-device-testunit process. It lives while its standard input is open; the destructor closes it and
// reaps the process (killing it if it does not end within five seconds).
class UnitProcess
{
public:
    bool Start(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(ZP_TESTUNIT_PROGRAM));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        return m_pid > 0;
    }
    // The port-mapper port from the "ready" line, or 0 when none comes within ten seconds.
    std::uint16_t WaitReady()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos)
        {
            pollfd p{m_stdout, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
                return 0;
            char c[64];
            const ssize_t n = ::read(m_stdout, c, sizeof c);
            if (n <= 0)
                return 0;
            line.append(c, static_cast<std::size_t>(n));
        }
        unsigned port = 0;
        return std::sscanf(line.c_str(), "ready %u", &port) == 1 ? static_cast<std::uint16_t>(port) : 0;
    }
    ~UnitProcess()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_stdout >= 0)
            ::close(m_stdout);
        if (m_pid <= 0)
            return;
        for (int i = 0; i < 50; ++i)
        {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// The host: its port mapper and its QNBONLINESVR, which records every notice.
struct Host
{
    CPortMapperServer portMapper;
    CRpcTcpServer program;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QNBOnlineNotifyStc> notices;
    u_int ulAnswer = 0;

    HRESULT Start(std::uint16_t pmPort)
    {
        HRESULT hr = portMapper.Start("127.0.0.1", pmPort);
        if (FAILED(hr))
            return hr;
        hr = program.Start(
            "127.0.0.1", 0,
            [this](const RpcCall& call, RpcReply& reply)
            {
                if (call.ulProgram != QNBONLINESVR || call.ulProc > 1)
                    return RpcAction::NoProc;
                if (call.ulProc == 1)
                {
                    QNBOnlineNotifyStc notice{};
                    if (!DecodeBody(ZP_XDRPROC(xdr_QNBOnlineNotifyStc), call.pArgs, call.cbArgs, &notice))
                        return RpcAction::GarbageArgs;
                    std::lock_guard guard(lock);
                    notices.push_back(notice);
                    changed.notify_all();
                    reply = {ZP_XDRPROC(xdr_u_int), &ulAnswer};
                }
                return RpcAction::Reply;
            });
        if (SUCCEEDED(hr))
            portMapper.Set(QNBONLINESVR, 1, program.Port());
        return hr;
    }
    bool WaitNotices(std::size_t n)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return notices.size() >= n; });
    }
};

// The status a unit's QNBRCYSVR::Connect answers, or 0xFFFFFFFF when it cannot be reached.
std::uint32_t UnitConnectStatus(const char* address, std::uint16_t pmPort)
{
    CLIENT* client = CreateDeviceClient(address, QNBRCYSVR, 1, pmPort, 5);
    if (!client)
        return 0xFFFFFFFFu;
    u_int status = 0xFFFFFFFFu;
    if (qnbrcysvr_connect_1(nullptr, &status, client) != RPC_SUCCESS)
        status = 0xFFFFFFFFu;
    clnt_destroy(client);
    return status;
}

// The whole round on one port-mapper port: 0 when every check held, else the number of the failed one.
int RunRound(std::uint16_t pmPort, std::string* failure)
{
    Host host;
    if (FAILED(host.Start(pmPort)))
        return *failure = "host port mapper", 1;
    const std::uint16_t port = host.portMapper.Port();
    const std::string p = std::to_string(port);
    UnitProcess a, b;
    if (!a.Start(
            {"127.0.0.2", p, "--notify", "127.0.0.1", "4711", "QNBRCYSVR", "QNBCFGSVR", "QNBRCYSVR:1=17"}) ||
        a.WaitReady() != port)
        return *failure = "unit at 127.0.0.2", 2;
    if (!b.Start({"127.0.0.3", p, "--notify", "127.0.0.1", "4712", "QNBRCYSVR", "QNBRCYSVR:1=18"}) ||
        b.WaitReady() != port)
        return *failure = "unit at 127.0.0.3", 3;
    if (UnitConnectStatus("127.0.0.2", port) != 17)
        return *failure = "QNBRCYSVR of 127.0.0.2", 4;
    if (UnitConnectStatus("127.0.0.3", port) != 18)
        return *failure = "QNBRCYSVR of 127.0.0.3", 5;
    if (!host.WaitNotices(2))
        return *failure = "online notices", 6;
    std::lock_guard guard(host.lock);
    for (const auto& notice : host.notices)
    {
        const std::string from = notice.szIPAddr;
        if (!((from == "127.0.0.2" && notice.ulUID == 4711) || (from == "127.0.0.3" && notice.ulUID == 4712)))
            return *failure = "notice from " + from, 7;
    }
    // The host's own 0x2000000f is not a unit's QNBRCYSVR: asking it for procedure 2 finds no procedure.
    CLIENT* client = CreateDeviceClient("127.0.0.1", QNBONLINESVR, 1, port, 5);
    if (!client)
        return *failure = "host program", 8;
    u_int status = 0;
    const clnt_stat stat = qnbrcysvr_disconnect_1(nullptr, &status, client);
    clnt_destroy(client);
    if (stat != RPC_PROCUNAVAIL)
        return *failure = "host answered a unit procedure", 9;
    return 0;
}
} // namespace

// Without root: a port the system chooses, shared by the host and both units.
TEST(MultiUnit, UnitsAndHostShareAPortMapperPort)
{
    std::string failure;
    EXPECT_EQ(RunRound(0, &failure), 0) << failure;
}

// As root (CI): the standard port 111 in a fresh network namespace, where no other port mapper runs.
TEST(MultiUnit, StandardPortInNetworkNamespace)
{
    if (::geteuid() != 0)
        ZP_SKIP_MACHINE_CANNOT("network namespaces need root");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::alarm(60);
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(100);
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
            ::_exit(101);
        ifr.ifr_flags |= IFF_UP;
        if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
            ::_exit(102);
        ::close(s);
        std::string failure;
        const int result = RunRound(kDefaultPortMapperPort, &failure);
        if (result)
            std::fprintf(stderr, "failed: %s\n", failure.c_str());
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
