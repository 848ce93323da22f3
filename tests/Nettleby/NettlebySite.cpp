/*
 * Runs the real Nettleby program on a site shared by a test suite and gives each test a new
 * database and objects to call. StartSite builds the site and then the client runtime, and
 * StopSite takes both down. Before a test, SetUp waits for the old server process to end, stores a
 * new database path and runs the program with -DBINIT. Objects made through Book, Messages and
 * Settings are held in the fixture until TearDown or ReleaseAll, since the server is expected to
 * end once they are gone.
 */
#include "NettlebySite.h"

#include "Server/ZPNettleby/NettlebyIds.h"

#include "Registry/RegistryKey.h"
#include "Remote/RemoteRuntime.h"
#include "ZpTesting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace zp::nettleby::test
{
using namespace std::chrono_literals;

zp::server::test::CSideServerSite* NettlebyTest::s_site = nullptr;
int NettlebyTest::s_counter = 0;

std::string NettlebyProgram()
{
    return std::string(ZP_NETTLEBY_BIN_DIR) + "/Nettleby";
}

std::string NettlebyManifest()
{
    return "Nettleby Nettleby sta " + StringFromGUID(CLSID_BroadcastMessage) + " " +
           StringFromGUID(CLSID_AddressListServer) + " " + StringFromGUID(CLSID_NettlebyMessageServer) + " " +
           StringFromGUID(CLSID_MailServerProperties) + "\n";
}

void NettlebyTest::StartSite(const std::string& securityLine)
{
    using Security = zp::server::test::CSideServerSite::Security;
    // A given security line has to bring its own line break, as the manifest follows directly. It
    // also takes the place of the scripted security server, which the site runs when the line is
    // empty.
    s_site = new zp::server::test::CSideServerSite(
        securityLine + NettlebyManifest(), {"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=1500"},
        securityLine.empty() ? Security::Scripted : Security::None);
    ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
    s_site->WriteSecurityScript("check 101 * 1 0\nuser 101 zpserver\n"
                                "check 102 * 0 30\n"
                                "check 103 0 1 0\n"
                                "check 103 * 0 0\n");
    ASSERT_EQ(S_OK, zp::server::test::CSideServerSite::StartClient("NettlebyTests"));
}

void NettlebyTest::StopSite()
{
    // An assertion in StartSite may have returned before the runtime was set up. The runtime is
    // closed while the site still stands.
    if (zp::remote::CRemoteRuntime::IsInitialized())
        zp::remote::CRemoteRuntime::Uninitialize();
    delete s_site;
    s_site = nullptr;
}

void NettlebyTest::SetUp()
{
    ASSERT_TRUE(s_site && s_site->Started());
    FreshDatabase();
}

void NettlebyTest::TearDown()
{
    m_objects.clear();
    m_sink.reset();
}

std::vector<pid_t> NettlebyTest::ServerPids()
{
    return s_site->ServerPids(NettlebyProgram());
}

void NettlebyTest::ReleaseAll()
{
    m_objects.clear();
    EXPECT_TRUE(s_site->WaitForServersGone(NettlebyProgram(), 20s)) << "Nettleby did not end";
}

void NettlebyTest::FreshDatabase()
{
    // No server may still use the old database when the path changes, and -DBINIT is given no
    // path, so the new value has to be stored before it runs.
    ReleaseAll();
    m_database =
        (s_site->Path() / "databases" / ("ZPNotification-" + std::to_string(++s_counter) + ".db")).string();
    ASSERT_EQ(ERROR_SUCCESS,
              zp::server::test::CSideServerSite::WriteServerValue(kNotificationDatabaseValue, m_database));
    const auto result = zp::remote::test::RunCommand("'" + NettlebyProgram() + "' -DBINIT");
    ASSERT_EQ(0, result.status) << result.output;
}

std::shared_ptr<N::IAddressListServerPrx> NettlebyTest::Book()
{
    return Make<N::IAddressListServerPrx>(CLSID_AddressListServer, "IAddressListServer");
}

std::shared_ptr<N::IMessageServerPrx> NettlebyTest::Messages()
{
    return Make<N::IMessageServerPrx>(CLSID_NettlebyMessageServer, "IMessageServer");
}

std::shared_ptr<N::IMailServerPropertiesPrx> NettlebyTest::Settings()
{
    return Make<N::IMailServerPropertiesPrx>(CLSID_MailServerProperties, "IMailServerProperties");
}

std::unique_ptr<zp::testing::CSmtpSinkProcess> NettlebyTest::NewSink(std::uint16_t port)
{
    EXPECT_TRUE(zp::testing::CSmtpSinkProcess::Available())
        << "python3-aiosmtpd is missing (deploy/debian-packages.txt; ./zp setup installs it)";
    auto sink = std::make_unique<zp::testing::CSmtpSinkProcess>(
        s_site->Path() / ("smtp-" + std::to_string(++s_counter)), port);
    EXPECT_NE(0, sink->Port()) << "the SMTP sink did not start";
    return sink;
}

void NettlebyTest::UseSink(const zp::testing::CSmtpSinkProcess& sink, const std::string& domain)
{
    int rc = -1;
    // The port goes through a signed 16-bit field: 40000 is stored as -25536, which the mailer
    // turns back into 40000.
    ASSERT_EQ(S_OK,
              Settings()->SetProperties(kAdmin, {"127.0.0.1", domain, static_cast<short>(sink.Port())}, rc));
    ASSERT_EQ(0, rc);
}

std::string NettlebyTest::Add(const std::string& label, const std::string& address)
{
    N::ADDRESS_INFO info;
    int rc = -1;
    EXPECT_EQ(S_OK, Book()->AddAddress(kAdmin, {label, address}, info, rc));
    EXPECT_EQ(0, rc);
    return info.bstrUserName;
}

// Binds to port 0, so the system picks a free port, and reads the number back. The socket is
// closed without ever listening, which leaves nothing there to answer.
std::uint16_t UnusedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    (void)::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    (void)::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}
} // namespace zp::nettleby::test
