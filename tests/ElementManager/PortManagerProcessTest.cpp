// The port manager across processes, in the test build of the central server: the backup lock refuses a
// remote caller, and a client killed with SIGKILL has its port manager object's final release run once its
// link is gone.
#include "ControllerSite.h"

#include "BrenmarshSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ChildProcess.h"
#include "Remote/Activation.h"
#include "ZpTesting.h"

#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"
#include "ControllerProbe.h"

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
    // A card element in `slot` and a port element `number` on it, filed in the database before the server
    // reads it: the port's UID. Both count as connected through their parent.
    int AddPortElement(int slot, int number)
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), false, db));
        if (!db)
            return 0;
        int uid = 0;
        EXPECT_HR(S_OK,
                  ZP_UPDATE_TRANSACTION(*db, "test_file_port",
                                        [&](Transaction& tx)
                                        {
                                            auto* elements =
                                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                            ASSERT_NE(nullptr, elements);
                                            auto* card = tx.New<CJBN>(Database(), slot);
                                            card->m_hardware.set_model_number("JBN1");
                                            auto* port = tx.New<CJBNPort>(Database());
                                            port->m_portNumber = number;
                                            for (CNetworkElement* e : {static_cast<CNetworkElement*>(card),
                                                                       static_cast<CNetworkElement*>(port)})
                                            {
                                                e->m_statusWord = ZPS_S_VIA_PARENT;
                                                e->m_parentConnected = 1;
                                                elements->Insert(e->get_uid(), e);
                                            }
                                            uid = port->get_uid();
                                        }));
        close_database(db);
        return uid;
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

// The plan editor's calls with a real token of the security server: the latest plan read, a stale edit
// version refused, and a store whose push cannot reach the port's card undone (the plan read again as it
// was).
TEST_F(PortManagerProcessTest, PlanReadAndVerifiedStoreOverTheWire)
{
    const int uid = AddPortElement(2, 1);
    const int token = Login("admin", "adminpass");
    ASSERT_NE(0, token);
    auto plans = MakeAs<B::IMonitoringPlanEditPrx>(CLSID_JBNPortManager, "IMonitoringPlanEdit");
    ASSERT_NE(nullptr, plans) << "the port manager's IMonitoringPlanEdit";
    struct Latest
    {
        HRESULT hr = E_UNEXPECTED;
        short size = -1;
        int version = 0;
        B::MONITORING_PLAN_HEADER_TAG header;
        B::PlanMeasSeq slots;
    };
    const auto latest = [&]
    {
        Latest l;
        l.hr = plans->GetLatest(uid, token, 250, l.size, l.version, l.header, l.slots);
        return l;
    };
    const Latest before = latest();
    ASSERT_HR(S_OK, before.hr);
    EXPECT_EQ(250, before.size);
    ASSERT_EQ(250u, before.slots.size());
    EXPECT_NE(0, before.version);

    B::MONITORING_PLAN_HEADER_TAG changed = before.header;
    changed.enabled = before.header.enabled ? 0 : 1;
    B::PlanMeasSeq one{before.slots[0]};
    one[0].present = 1;
    one[0].enabled = 1;
    one[0].freq = 10.0;
    EXPECT_HR(static_cast<HRESULT>(0x80044021u),
              plans->VerifyAndModify(uid, token, before.version + 1, changed, 1, one));
    EXPECT_HR(E_FAIL, plans->VerifyAndModify(uid, token, before.version, changed, 1, one))
        << "the change push of a port without its card";

    const Latest after = latest();
    ASSERT_HR(S_OK, after.hr);
    EXPECT_EQ(before.version, after.version);
    EXPECT_EQ(before.header.enabled, after.header.enabled);
    ASSERT_EQ(250u, after.slots.size());
    EXPECT_EQ(before.slots[0].present, after.slots[0].present);
    EXPECT_EQ(before.slots[0].freq, after.slots[0].freq);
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

// The broadcast editor's calls with a real token: the default values read and changed under their edit
// version (a stale one refused), and a port that is on no list told so.
TEST_F(PortManagerProcessTest, BroadcastDefaultsAndEntryOverTheWire)
{
    const int port = AddPortElement(3, 2);
    const int token = Login("admin", "adminpass");
    ASSERT_NE(0, token);
    auto edit = MakeAs<B::IBroadcastEditPrx>(CLSID_JBNPortManager, "IBroadcastEdit");
    ASSERT_NE(nullptr, edit) << "the port manager's IBroadcastEdit";
    int version = 0;
    B::BROADCASTPROP defaults;
    ASSERT_HR(S_OK, edit->GetDefaultBroadcast(token, version, defaults));
    EXPECT_EQ(100, defaults.dwellTime);
    EXPECT_EQ(5, defaults.startFreq);
    EXPECT_EQ(45, defaults.stopFreq);
    EXPECT_NE(0.0, defaults.startDate);

    const B::BROADCASTPROP wanted{8, 40, 250, "overnight", 0.0};
    EXPECT_HR(static_cast<HRESULT>(0x80044021u),
              edit->VerifyAndSetDefaultBroadcast(token, version + 1, wanted));
    ASSERT_HR(S_OK, edit->VerifyAndSetDefaultBroadcast(token, version, wanted));
    int now = 0;
    B::BROADCASTPROP stored;
    ASSERT_HR(S_OK, edit->GetDefaultBroadcast(token, now, stored));
    EXPECT_EQ(version + 1, now);
    EXPECT_EQ(250, stored.dwellTime);
    EXPECT_EQ("overnight", stored.notes);
    EXPECT_EQ(defaults.startDate, stored.startDate) << "the start date is never written";

    int entryVersion = -1;
    B::BROADCASTPROP entry;
    EXPECT_HR(static_cast<HRESULT>(0x80044319u),
              edit->GetBroadcastProperties(token, port, entryVersion, entry));
    EXPECT_EQ(0, entryVersion);
}
} // namespace
} // namespace zp::server::test
