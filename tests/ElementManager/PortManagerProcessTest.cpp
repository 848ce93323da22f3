// The port manager across processes, in the test build of the central server: the backup lock refuses a
// remote caller, and a client killed with SIGKILL has its port manager object's final release run once its
// link is gone.
#include "ControllerSite.h"

#include "BrenmarshSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "ChildProcess.h"
#include "Remote/Activation.h"
#include "ZpTesting.h"

#include "BRENMARSHLib.h"
#include "ControllerProbe.h"

#include <Ice/Ice.h>

#include <csignal>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
namespace B = Zephrin::Brenmarsh;

class PortManagerProcessTest : public ControllerTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return ControllerTest::BrenmarshLine() + " " + StringFromGUID(CLSID_JBNPortManager);
    }
    std::pair<bool, int> PortLock()
    {
        bool locked = true;
        int unit = -1;
        Probe()->PortBackupLock(locked, unit);
        return {locked, unit};
    }
};

// LockForBackup and UnlockForBackup take no token: a caller on a link (any client) is refused and the lock
// stays as it was.
TEST_F(PortManagerProcessTest, BackupLockFromARemoteClientIsRefusedAndLocksNothing)
{
    ASSERT_NE(nullptr, Probe()) << "the probe class of BrenmarshTestBuild";
    const int unit = AddUnit("127.0.88.10");
    auto management = MakeAs<B::IJBNPortManagementPrx>(CLSID_JBNPortManager, "IJBNPortManagement");
    ASSERT_NE(nullptr, management) << "the port manager's IJBNPortManagement";
    EXPECT_HR(E_ACCESSDENIED, management->LockForBackup(unit));
    EXPECT_FALSE(PortLock().first);
    EXPECT_HR(E_ACCESSDENIED, management->UnlockForBackup(unit));
}

// A client that made a port manager is killed: the server sees its link go and runs the object's final
// release, well within the heartbeat time-out.
TEST_F(PortManagerProcessTest, KilledClientsPortManagerIsReleased)
{
    auto probe = Probe();
    ASSERT_NE(nullptr, probe) << "the probe class of BrenmarshTestBuild";
    const int before = probe->PortManagerReleases();
    const std::string site = m_site->Path().string();
    zp::testing::CChildProcess client(kBin + "/zp_portmanager_testclient",
                                      {"--Zephrin.SiteConfig=" + site + "/icegrid/client.cfg", "hold"}, site);
    ASSERT_TRUE(client.Started()) << "zp_portmanager_testclient of the build";
    ASSERT_EQ("00000000", client.ReadLine(20000)) << "the client made its port manager";
    EXPECT_EQ(before, probe->PortManagerReleases()) << "the client still holds it";
    ASSERT_EQ(0, ::kill(client.Pid(), SIGKILL));
    EXPECT_EQ(128 + SIGKILL, client.Wait(10000));
    EXPECT_TRUE(zp::testing::Eventually([&] { return probe->PortManagerReleases() == before + 1; }, 10s))
        << "the killed client's object was never released";
}
} // namespace
} // namespace zp::server::test
