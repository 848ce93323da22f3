// A site whose node is on an address of its own (the site's host file, as ZP_SITE_HOST writes it;
// 127.173.1.1 here): the servers the node starts listen and take administration on that address, their
// link to the site's registry leaves from it, and they are told it for their connections to units.
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::remote::test;

constexpr const char* kNodeAddress = "127.173.1.1";

// A port that is free on the address now.
int FreePortOn(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &at.sin_addr);
    socklen_t length = sizeof at;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
        port = ntohs(at.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Every TCP socket of the process (listening and connected): its state, local and peer addresses, and the
// line of ss.
struct Socket
{
    std::string state, local, peer, line;
};
std::vector<Socket> SocketsOf(int pid)
{
    const auto listed = RunCommand("ss -Htanp");
    std::vector<Socket> sockets;
    std::istringstream lines(listed.output);
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find(owner) == std::string::npos)
            continue;
        std::istringstream words(line);
        Socket socket;
        std::string received, sent;
        words >> socket.state >> received >> sent >> socket.local >> socket.peer;
        socket.line = line;
        sockets.push_back(socket);
    }
    return sockets;
}

TEST(OutsideFaultsNodeAddress, AServerOfANodeOnItsOwnAddressListensAndCallsFromIt)
{
    zp::testing::ScratchDir dir;
    const std::string site = dir.path().string();
    {
        std::ofstream(dir.path() / "servers.manifest")
            << "TestA zp_remote_testserver sta " << StringFromGUID(CLSID_TestA) << "\n"
            << "TestB zp_remote_testserver sta " << StringFromGUID(CLSID_TestB) << "\n";
    }
    std::filesystem::create_directories(dir.path() / "icegrid");
    {
        std::ofstream(dir.path() / "icegrid" / "host") << kNodeAddress << "\n";
    }
    const int port = FreePortOn(kNodeAddress);
    ASSERT_NE(0, port);
    ASSERT_TRUE(RunSiteScript({"certs", site}));
    ASSERT_TRUE(RunSiteScript({"config", site, std::to_string(port), "ssl"}));
    ASSERT_TRUE(RunSiteScript({"admin", site, ZP_BIN_DIR}));
    {
        std::ofstream(dir.path() / "icegrid" / "client.cfg", std::ios::app) << "Zephrin.IdleExit=30\n";
        std::ofstream(dir.path() / "icegrid" / "site.cfg", std::ios::app) << "Zephrin.IdleExit=30\n";
    }
    ASSERT_TRUE(RunSiteScript({"app", site, (dir.path() / "servers.manifest").string(), ZP_BIN_DIR}));
    ASSERT_TRUE(RunSiteScript({"start", site}));
    struct Stop
    {
        std::string site;
        ~Stop() { (void)RunSiteScript({"stop", site}); }
    } stop{site};

    ::setenv("ZP_SITE", site.c_str(), 1);
    static char arg0[] = "OutsideFaultsNodeAddressTests";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                               ProcessRole::Client));
    struct End
    {
        ~End() { CRemoteRuntime::Uninitialize(); }
    } end;

    RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    ASSERT_HR(S_OK, CreateInstanceEx(CLSID_TestA, {}, 1, &qi, &object));
    const auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
    // The server creates its peer through the site's registry and calls it.
    EXPECT_HR(S_OK, Modal([&] { return calls->CallPeer(StringFromGUID(CLSID_TestB), 0); }));
    bool onApartment = false;
    int pid = 0;
    ASSERT_HR(S_OK, Modal([&] { return calls->WhereAmI(onApartment, pid); }));
    ASSERT_GT(pid, 0);

    // Its object adapter and its administrative adapter listen on the node's address, and its link to the
    // site's registry leaves from it.
    int listening = 0;
    int toRegistry = 0;
    const std::string registry = std::string(kNodeAddress) + ":" + std::to_string(port);
    for (const auto& [state, local, peer, line] : SocketsOf(pid))
    {
        if (state == "LISTEN")
        {
            ++listening;
            EXPECT_EQ(0u, local.rfind(std::string(kNodeAddress) + ":", 0)) << line;
        }
        else if (peer == registry)
        {
            ++toRegistry;
            EXPECT_EQ(0u, local.rfind(std::string(kNodeAddress) + ":", 0)) << line;
        }
    }
    EXPECT_EQ(2, listening) << "the object adapter and the administrative adapter";
    EXPECT_LE(1, toRegistry);

    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    const std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, variables.find(std::string("ZP_NODE_ADDRESS=") + kNodeAddress))
        << "the address its connections to units leave from";
}
} // namespace
