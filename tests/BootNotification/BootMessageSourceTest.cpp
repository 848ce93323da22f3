// The boot-notification component as the central server loads it: registered into a hive of a scratch
// folder, created by class id, a recording sink advised on its connection point. Notices come from a test
// unit and a Brackwater simulator (processes of their own) and from a client on the generated stubs; each
// test has loopback addresses of its own (127.0.25.x) and a port-mapper port the system handed out.
#include "Outside/BootNotification/BootNotificationLib.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBONLINESVR.h"

#include "Com/UnknownImpl.h"
#include "Log/Log.h"

#include "ChildProcess.h"
#include "LibraryRegistrationTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZP_BOOT_MODULE
#error "the build names the boot-notification library"
#endif

using zp::com::ComPtr;
using namespace std::chrono_literals;

namespace
{
struct Received
{
    std::string strAddress;
    ULONG ulUID = 0;
    ULONG ulPayload = 0;
    bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << "{" << r.strAddress << ", " << r.ulUID << ", " << r.ulPayload << "}";
}

// Records every notice; while blocked, a call waits inside the sink until the test unblocks it.
class CRecordingSink final : public zp::com::CUnknownImpl<CRecordingSink, IBootMessageSink>
{
public:
    HRESULT OnBootMessage(BSTR bstrIPAddress, ULONG ulUID, ULONG ulPayload) override
    {
        std::unique_lock guard(m_lock);
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return !m_bBlocked; });
        m_received.push_back({bstrIPAddress ? bstrIPAddress : "(null)", ulUID, ulPayload});
        m_changed.notify_all();
        return S_OK;
    }
    void Block(bool bBlocked)
    {
        std::lock_guard guard(m_lock);
        m_bBlocked = bBlocked;
        m_changed.notify_all();
    }
    // Waits until `count` calls have begun (blocked or not).
    bool WaitCalls(std::size_t count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, 10s, [&] { return m_calls >= count; });
    }
    // Waits until `count` notices have been recorded; answers what was recorded by then.
    std::vector<Received> WaitReceived(std::size_t count)
    {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, 10s, [&] { return m_received.size() >= count; });
        return m_received;
    }
    std::vector<Received> Recorded()
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bBlocked = false;
    std::size_t m_calls = 0;
    std::vector<Received> m_received;
};

// A port that is free on every one of the addresses; 0 when none was found.
std::uint16_t FreeNoticePortOn(const std::vector<std::string>& addresses)
{
    auto bindOn = [](const std::string& address, std::uint16_t port) -> std::pair<int, std::uint16_t>
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        {
            ::close(fd);
            return {-1, 0};
        }
        return {fd, ntohs(addr.sin_port)};
    };
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto [first, port] = bindOn(addresses.front(), 0);
        if (first < 0)
            continue;
        std::vector<int> held{first};
        bool bFree = true;
        for (std::size_t i = 1; i < addresses.size() && bFree; ++i)
        {
            const auto [fd, same] = bindOn(addresses[i], port);
            bFree = fd >= 0;
            if (bFree)
                held.push_back(fd);
        }
        for (const int fd : held)
            ::close(fd);
        if (bFree)
            return port;
    }
    return 0;
}

// A notice whose address field holds `field` (its first 20 characters; a NUL follows only when shorter).
QNBOnlineNotifyStc Notice(std::string_view field, std::uint32_t ulUID, std::uint32_t ulReserved = 0)
{
    QNBOnlineNotifyStc notice{};
    notice.ulReserved = ulReserved;
    std::memcpy(notice.szIPAddr, field.data(), std::min(field.size(), sizeof notice.szIPAddr));
    notice.ulUID = ulUID;
    return notice;
}

// Sends one notice to the host's program through the host's port mapper, as a unit does.
clnt_stat Send(const std::string& host, std::uint16_t pmPort, QNBOnlineNotifyStc notice, u_int& answer)
{
    CLIENT* client = zp::device::CreateDeviceClient(host.c_str(), QNBONLINESVR, 1, pmPort, 5);
    if (!client)
        return RPC_CANTSEND;
    answer = 0xDEAD;
    const clnt_stat stat = qnbonlinesvr_onlinenotify_1(&notice, &answer, client);
    clnt_destroy(client);
    return stat;
}

class BootMessageSourceTest : public zp::testing::LibraryRegistrationTest
{
protected:
    BootMessageSourceTest() : LibraryRegistrationTest(ZP_BOOT_MODULE) {}

    void TearDown() override
    {
        if (m_source)
            m_source->StopListening();
        if (m_point && m_cookie)
            m_point->Unadvise(m_cookie);
        m_sink->Block(false);
        m_point = nullptr;
        m_source = nullptr;
        LibraryRegistrationTest::TearDown();
    }

    // The server's address setting and the device port-mapper port, in the test's hive.
    void Configure(const std::string& serverAddress, std::uint16_t pmPort)
    {
        zp::reg::CRegistryKey server, device;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server",
                                                KEY_ALL_ACCESS, server));
        ASSERT_EQ(ERROR_SUCCESS, server.WriteString("ServerIPAddress", serverAddress));
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                               KEY_ALL_ACCESS, device));
        ASSERT_EQ(ERROR_SUCCESS, device.WriteDword(zp::device::kPortMapperValue, pmPort));
    }

    // Creates the source by class id and advises the sink.
    void Create()
    {
        ASSERT_HR(S_OK, CoCreateInstance(zp::boot::CLSID_BootMessageSource, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&m_source)))
            << zp::com::ActivationErrorText();
        ComPtr<IConnectionPointContainer> container;
        ASSERT_HR(S_OK, m_source->QueryInterface(IID_PPV_ARGS(&container)));
        ASSERT_HR(S_OK, container->FindConnectionPoint(IBootMessageSink::kIID, &m_point));
        ASSERT_HR(S_OK, m_point->Advise(m_sink.Get(), &m_cookie));
    }

    // The source listening on `host` at a port-mapper port free on every one of `addresses` (host first).
    void Listen(const std::vector<std::string>& addresses)
    {
        m_host = addresses.front();
        m_pmPort = FreeNoticePortOn(addresses);
        ASSERT_NE(0, m_pmPort);
        ASSERT_NO_FATAL_FAILURE(Configure(m_host, m_pmPort));
        ASSERT_NO_FATAL_FAILURE(Create());
        ASSERT_HR(S_OK, m_source->StartListening());
    }

    ComPtr<IBootMessageSource> m_source;
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    ComPtr<CRecordingSink> m_sink{new CRecordingSink};
    std::string m_host;
    std::uint16_t m_pmPort = 0;
};

TEST_F(BootMessageSourceTest, ClassAnswersTheSourceAndItsConnectionPoint)
{
    ASSERT_NO_FATAL_FAILURE(Create());
    ComPtr<IBootMessageSink> notASink;
    EXPECT_HR(E_NOINTERFACE, m_source->QueryInterface(IID_PPV_ARGS(&notASink)));
    IID iid{};
    EXPECT_HR(S_OK, m_point->GetConnectionInterface(&iid));
    EXPECT_EQ(IBootMessageSink::kIID, iid);
    // A source that does not listen has nothing to stop.
    EXPECT_HR(S_FALSE, m_source->StopListening());
}

// The test unit and the simulator each announce themselves once; the simulator's first boot with a UID of 0
// (a unit the server does not know yet) is dropped, its boot with a UID is taken. A last notice from the
// test's client shows that nothing else came before it.
TEST_F(BootMessageSourceTest, NoticesOfATestUnitAndTheSimulatorArriveOnceEachInOrder)
{
    ASSERT_STRNE("", ZP_BRACKWATER) << "this build has no Brackwater simulator, which the test needs";
    const std::string unit = "127.0.25.12", simulator = "127.0.25.13";
    zp::log::CCapture log;
    ASSERT_NO_FATAL_FAILURE(Listen({"127.0.25.11", unit, simulator}));
    const std::string port = std::to_string(m_pmPort);
    zp::testing::ScratchDir dir;

    zp::testing::CChildProcess testUnit(ZP_TESTUNIT_PROGRAM,
                                        {unit, port, "--notify", m_host, "4711", "QNBRCYSVR"}, dir.path());
    ASSERT_EQ("ready " + port, testUnit.ReadLine());
    ASSERT_EQ(1u, m_sink->WaitReceived(1).size());

    zp::testing::CChildProcess sim(ZP_BRACKWATER,
                                   {"--headless", "--boot", "--address", simulator, "--host", m_host,
                                    "--portmapper-port", port, "--firmware", (dir / "Firmware").string()},
                                   dir.path());
    ASSERT_EQ(0u, sim.ReadLine().rfind("ok on line", 0));
    EXPECT_EQ(1u, log.Count({"dropped a notice from 127.", "UID is not positive", "\"127.0.25.13\""}));
    ASSERT_EQ("ok", sim.Command("uid 4712"));
    ASSERT_EQ("ok on line, host notified", sim.Command("boot"));

    u_int answer = 0;
    ASSERT_EQ(RPC_SUCCESS, Send(m_host, m_pmPort, Notice("127.0.25.14", 99), answer));
    EXPECT_EQ(0u, answer);
    const std::vector<Received> expected = {{unit, 4711, 0}, {simulator, 4712, 0}, {"127.0.25.14", 99, 0}};
    EXPECT_EQ(expected, m_sink->WaitReceived(3));
    EXPECT_HR(S_OK, m_source->StopListening());
    EXPECT_EQ(expected, m_sink->Recorded());
    // Each notice taken is logged with the caller's address.
    for (const char* taken :
         {"unit 4711 at 127.0.25.12", "unit 4712 at 127.0.25.13", "unit 99 at 127.0.25.14"})
        EXPECT_EQ(1u, log.Count({"notice from 127.", taken})) << taken;
}

// While the sink is busy with one notice the next ones are answered at once and wait their turn.
TEST_F(BootMessageSourceTest, ReplyComesAtOnceWhileTheSinkBlocks)
{
    ASSERT_NO_FATAL_FAILURE(Listen({"127.0.25.21"}));
    m_sink->Block(true);
    u_int answer = 0;
    ASSERT_EQ(RPC_SUCCESS, Send(m_host, m_pmPort, Notice("127.0.25.22", 5, 1), answer));
    EXPECT_EQ(0u, answer);
    ASSERT_TRUE(m_sink->WaitCalls(1)) << "the first notice reached the sink";
    // The client waits at most 5 s: a reply held up by the sink would time out.
    ASSERT_EQ(RPC_SUCCESS, Send(m_host, m_pmPort, Notice("127.0.25.23", 6), answer));
    EXPECT_EQ(0u, answer);
    EXPECT_TRUE(m_sink->Recorded().empty());

    m_sink->Block(false);
    const std::vector<Received> expected = {{"127.0.25.22", 5, 1}, {"127.0.25.23", 6, 0}};
    EXPECT_EQ(expected, m_sink->WaitReceived(2));
}

// After StopListening the port mapper no longer answers for the program; listening again serves it again.
TEST_F(BootMessageSourceTest, StopListeningTakesTheProgramOffThePortMapper)
{
    ASSERT_NO_FATAL_FAILURE(Listen({"127.0.25.31"}));
    EXPECT_HR(S_FALSE, m_source->StartListening());
    EXPECT_NE(0, zp::device::LookUpDeviceProgramPort(m_host.c_str(), QNBONLINESVR, 1, m_pmPort, 5));

    ASSERT_HR(S_OK, m_source->StopListening());
    EXPECT_EQ(0, zp::device::LookUpDeviceProgramPort(m_host.c_str(), QNBONLINESVR, 1, m_pmPort, 5));
    u_int answer = 0;
    EXPECT_NE(RPC_SUCCESS, Send(m_host, m_pmPort, Notice("127.0.25.32", 7), answer));
    EXPECT_HR(S_FALSE, m_source->StopListening());

    ASSERT_HR(S_OK, m_source->StartListening());
    ASSERT_EQ(RPC_SUCCESS, Send(m_host, m_pmPort, Notice("127.0.25.32", 8), answer));
    const std::vector<Received> expected = {{"127.0.25.32", 8, 0}};
    EXPECT_EQ(expected, m_sink->WaitReceived(1));
}

// Without an address to listen on, StartListening fails and nothing listens.
TEST_F(BootMessageSourceTest, StartFailsWhenTheServerAddressSettingIsNoAddress)
{
    const std::uint16_t pmPort = FreeNoticePortOn({"127.0.25.51"});
    ASSERT_NE(0, pmPort);
    ASSERT_NO_FATAL_FAILURE(Configure("server.example", pmPort));
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_HR(E_FAIL, m_source->StartListening());
    EXPECT_HR(S_FALSE, m_source->StopListening());
}

// Notices that are not sound are answered, dropped and logged with the caller's address; a sound one sent
// after them is the only one that reaches the sink.
TEST_F(BootMessageSourceTest, NoticesThatAreNotSoundAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(Listen({"127.0.25.41"}));
    zp::log::CCapture log;
    struct Case
    {
        const char* what;
        std::string field;
        std::uint32_t ulUID;
    };
    const Case cases[] = {
        {"20 characters without NUL", "127.0.25.42000000000", 7},
        {"no IPv4 address", "999.1.1.1", 7},
        {"a name", "unit7", 7},
        {"empty", "", 7},
        {"UID 0", "127.0.25.42", 0},
        {"UID -1", "127.0.25.42", 0xFFFFFFFFu},
        {"the most negative UID", "127.0.25.42", 0x80000000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        u_int answer = 0xDEAD;
        EXPECT_EQ(RPC_SUCCESS, Send(m_host, m_pmPort, Notice(c.field, c.ulUID), answer));
        EXPECT_EQ(0u, answer);
    }
    u_int answer = 0;
    ASSERT_EQ(RPC_SUCCESS, Send(m_host, m_pmPort, Notice("127.0.25.42", 8, 3), answer));
    const std::vector<Received> expected = {{"127.0.25.42", 8, 3}};
    EXPECT_EQ(expected, m_sink->WaitReceived(1));
    EXPECT_EQ(expected, m_sink->Recorded());
    EXPECT_EQ(std::size(cases), log.Count({"dropped a notice from 127."}));
    EXPECT_EQ(1u, log.Count({"no end within its 20 characters"}));
    EXPECT_EQ(3u, log.Count({"no dotted IPv4 address"}));
    EXPECT_EQ(3u, log.Count({"UID is not positive"}));
}
} // namespace
