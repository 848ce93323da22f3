// The card, port and modem managers across processes, in the test build of the central server: each class
// made by class id and by ProgID with its facets (no ping on the card manager), a read and a verified write
// of alarm setups over the wire, and the edit versions back at 1 after the server restarts.
#include "ControllerSite.h"

#include "BrenmarshSite.h"
#include "ProbeClass.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/RemoteError.h"
#include "ZpTesting.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibPing.h"
#include "FilterProbe.h"

#include <Ice/Proxy.h>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
namespace B = Zephrin::Brenmarsh;

constexpr HRESULT kManagerStaleVersion = static_cast<HRESULT>(0x80044021u);

struct ManagerClassCase
{
    const char* name;
    CLSID clsid;
    const char* progId;
    bool ping;
};

const ManagerClassCase kClasses[] = {
    {"JBNManager", CLSID_JBNManager, "JBNManager.JBNManager", false},
    {"JBNPortManager", CLSID_JBNPortManager, "JBNPortManager.JBNPortManager", true},
    {"ZDAManager", CLSID_ZDAManager, "ZDAManager.ZDAManager", true},
};

class ManagerProcessTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        m_token = Login("admin", "adminpass");
        ASSERT_NE(0, m_token);
        // The login object keeps the session: the security server ends a login's sessions when the
        // object is released, and once no client holds any of its objects (this test's released, the
        // stopped server's gone) it ends too and its successor knows no token (0x80044005).
        m_login = m_objects.back();
    }
    // Lets go of the central server's objects, not of the login object.
    void ForgetBrenmarshObjects()
    {
        m_objects.clear();
        m_objects.push_back(m_login);
    }
    std::string BrenmarshLine() const override
    {
        return ControllerTest::BrenmarshLine() + " " + StringFromGUID(CLSID_JBNPortManager) + " " +
               StringFromGUID(CLSID_FilterProbe);
    }
    std::shared_ptr<B::IAlarmSetupPrx> Setups(REFCLSID clsid)
    {
        return MakeAs<B::IAlarmSetupPrx>(clsid, "IAlarmSetup");
    }
    int Version(REFCLSID clsid)
    {
        auto setups = Setups(clsid);
        EXPECT_NE(nullptr, setups);
        if (!setups)
            return 0;
        int version = 0;
        int size = 0;
        B::AlarmSetupSeq out;
        EXPECT_HR(S_OK, setups->GetAlarmSetup(m_token, 0, {}, version, size, out));
        return version;
    }

    int m_token = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_login;
};

TEST_F(ManagerProcessTest, EachClassByClassIdAndProgIdWithItsFacets)
{
    for (const ManagerClassCase& c : kClasses)
    {
        zp::remote::RemoteQI qi[2] = {{"IAlarmSetup", nullptr, E_NOINTERFACE},
                                      {"IZephrinPingZP", nullptr, E_NOINTERFACE}};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        const HRESULT made = zp::remote::CreateInstanceEx(c.clsid, {}, 2, qi, &object);
        EXPECT_HR(c.ping ? S_OK : CO_S_NOTALLINTERFACES, made) << c.name;
        EXPECT_HR(S_OK, qi[0].hr) << c.name;
        if (c.ping)
        {
            ASSERT_HR(S_OK, qi[1].hr) << c.name;
            EXPECT_HR(S_OK, Ice::uncheckedCast<B::IZephrinPingZPPrx>(qi[1].itf)->Ping()) << c.name;
        }
        else
            EXPECT_HR(E_NOINTERFACE, qi[1].hr) << c.name;
    }
    // The ProgIDs of the registration.
    const auto reg = RunBrenmarsh({"-RegServer"});
    ASSERT_EQ(0, reg.status) << reg.output;
    for (const ManagerClassCase& c : kClasses)
        for (const std::string& progId : {std::string(c.progId) + ".1", std::string(c.progId)})
        {
            CLSID clsid{};
            ASSERT_HR(S_OK, zp::remote::CLSIDFromText(progId, &clsid)) << progId;
            EXPECT_EQ(c.clsid, clsid) << progId;
            zp::remote::RemoteQI qi{"IAlarmSetup", nullptr, E_NOINTERFACE};
            EXPECT_HR(S_OK, zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, nullptr)) << progId;
        }
}

TEST_F(ManagerProcessTest, AlarmSetupsReadAndVerifiedWriteOverTheWire)
{
    auto ports = Setups(CLSID_JBNPortManager);
    ASSERT_NE(nullptr, ports);
    int version = 0;
    int size = 0;
    B::AlarmSetupSeq read;
    ASSERT_HR(S_OK, ports->GetAlarmSetup(m_token, 10, B::AlarmSetupSeq(10), version, size, read));
    EXPECT_EQ(1, version);
    EXPECT_EQ(10, size);
    ASSERT_EQ(10u, read.size());
    read[2] = {0, 3, 2, {{"ann"}, {"bob"}}};
    EXPECT_HR(S_OK, ports->VerifyAndSetAlarmSetup(m_token, version, 10, read));
    EXPECT_HR(kManagerStaleVersion, ports->VerifyAndSetAlarmSetup(m_token, version, 10, read));
    B::AlarmSetupSeq again;
    ASSERT_HR(S_OK, ports->GetAlarmSetup(m_token, 3, B::AlarmSetupSeq(3), version, size, again));
    EXPECT_EQ(2, version);
    ASSERT_EQ(3u, again.size());
    EXPECT_EQ(3, again[2].alarm);
    ASSERT_EQ(2, again[2].notifySize);
    EXPECT_EQ("bob", again[2].notify[1].bstrUserName);
    EXPECT_EQ(1, Version(CLSID_JBNManager));
    EXPECT_EQ(1, Version(CLSID_ZDAManager));

    // A restart brings the versions back to 1; the setups stay stored, and the session made before it
    // still counts.
    ForgetBrenmarshObjects();
    ASSERT_TRUE(Server("stop", "Brenmarsh"));
    EXPECT_EQ(1, Version(CLSID_JBNPortManager));
    ports = Setups(CLSID_JBNPortManager);
    ASSERT_NE(nullptr, ports);
    ASSERT_HR(S_OK, ports->GetAlarmSetup(m_token, 3, B::AlarmSetupSeq(3), version, size, again));
    EXPECT_EQ(3, again[2].alarm);
}
// While the main thread waits on a delayed outgoing call, an alarm-setup call is asked to retry later; once
// the wait is over it runs.
TEST_F(ManagerProcessTest, AlarmSetupCallRetriesLaterWhileTheMainThreadWaits)
{
    auto setups = Setups(CLSID_ZDAManager);
    ASSERT_NE(nullptr, setups);
    auto probe = MakeAs<Zephrin::FilterProbe::IFilterProbePrx>(CLSID_FilterProbe, "IFilterProbe");
    ASSERT_NE(nullptr, probe) << "the probe class of BrenmarshTestBuild";
    auto alarms = Control(CLSID_AlarmManager);
    ASSERT_NE(nullptr, alarms);
    alarms->Delay("NewAlarm", 4000);
    auto wait = probe->WaitOnAlarmServerAsync(false);
    ASSERT_TRUE(zp::testing::Eventually([&] { return probe->Waiting(); }, 10s))
        << "the probe's main thread never began its wait";
    int version = 0;
    int size = 0;
    B::AlarmSetupSeq out;
    bool retryLater = false;
    try
    {
        (void)setups->GetAlarmSetup(m_token, 0, {}, version, size, out);
    }
    catch (...)
    {
        retryLater = zp::remote::IsRetryLater(std::current_exception());
    }
    EXPECT_TRUE(retryLater);
    (void)wait.get();
    EXPECT_HR(S_OK, setups->GetAlarmSetup(m_token, 0, {}, version, size, out));
    EXPECT_EQ(1, version);
}
} // namespace
} // namespace zp::server::test
