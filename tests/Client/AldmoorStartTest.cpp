// The start-up and its ends: "Regserver" (the real program), the missing account, Exit at the login, the
// settings read with missing values.
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "SideServerSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "TestSite.h"
#include "UiTesting.h"

using zp::client::test::CAldmoorHarness;
using zp::client::test::StartClient;
using zp::client::test::StopClient;
using zp::server::test::CSideServerSite;

namespace
{
// Both settings trees of the copy test hang under this key: the older one is written below it
// under v2.4, the copied one read below it under All Versions.
const std::string kUserKey = "Software\\Kestrow\\Morvane Zephrin";

// Runs the real program as its own process through the shell, so args reach it unquoted and may
// hold several switches. The offscreen platform needs no display, and timeout ends a hung program
// after 60 seconds with a nonzero status, which the callers' check for 0 turns into a failure.
zp::remote::test::CommandResult RunAldmoor(const std::string& args)
{
    return zp::remote::test::RunCommand("QT_QPA_PLATFORM=offscreen timeout 60 '" ZP_ALDMOOR_EXE "' " + args +
                                        " </dev/null");
}
} // namespace

class AldmoorStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The site comes up before the client; a failed check here keeps Qt Test from running any
        // of the test functions.
        m_site = std::make_unique<CSideServerSite>("", std::vector<std::string>{});
        QVERIFY2(m_site->Started(), m_site->Path().c_str());
        QCOMPARE(StartClient(), S_OK);
    }
    void cleanupTestCase()
    {
        // Reverse of the start: the client ends while its servers still run.
        StopClient();
        m_site.reset();
    }

    void regserverCopiesOlderSettingsAndEnds()
    {
        {
            // The inner block closes this key before the program is started on the same settings.
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, kUserKey + "\\v2.4\\Settings",
                                                   KEY_ALL_ACCESS, key),
                     static_cast<LONG>(ERROR_SUCCESS));
            QCOMPARE(key.WriteDword("AlarmMode", 2), static_cast<LONG>(ERROR_SUCCESS));
        }
        const auto result = RunAldmoor("-REGSERVER");
        QCOMPARE(result.status, 0);
        zp::reg::CRegistryKey copied;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, kUserKey + "\\All Versions\\Settings",
                                             KEY_READ, copied),
                 static_cast<LONG>(ERROR_SUCCESS));
        // The copied value must be 2: a missing one reads as 0 through value_or and fails as well.
        QCOMPARE(copied.ReadDword("AlarmMode").value_or(0), 2u);
        // Unregistering has nothing to remove and ends at once.
        const auto removed = RunAldmoor("/unregserver");
        QCOMPARE(removed.status, 0);
        QVERIFY2(removed.output.find("nothing to unregister") != std::string::npos, removed.output.c_str());
    }

    void missingPasswordEndsBeforeTheLogin()
    {
        // The user name is there and only the password is empty, which is enough to count as
        // missing server information.
        QVERIFY(zp::client::test::WriteClientAccount("zpclient", ""));
        CAldmoorHarness harness;
        QVERIFY(!harness.Start());
        QCOMPARE(harness.Messages(),
                 std::vector<std::string>{
                     "Cannot initialize Zephrin Client. Server information is missing in the registry!"});
        QVERIFY(!harness.bSawLoginDialog);
        QCOMPARE(harness.Exit(), 1);
    }

    void exitAtTheLoginEndsWithoutAMessage()
    {
        QVERIFY(zp::client::test::WriteClientAccount("zpclient", "clientsecret"));
        CAldmoorHarness harness("AldmoorStart");
        // Queued before Start, because the login is already over when Start returns.
        harness.QueueLogin({"", "", "", true});
        QVERIFY(!harness.Start());
        QVERIFY(harness.bSawLoginDialog);
        QVERIFY(harness.bSawSplash);
        QVERIFY(harness.Messages().empty());
        // Leaving by choice gives exit code 0, while the missing password above gives 1.
        QCOMPARE(harness.Exit(), 0);
        QCOMPARE(zp::remote::SynchronousCallsOnApartment(), 0L);
    }

    void missingSettingsReadAsZero()
    {
        CAldmoorApp app;
        app.SetVersionRegistryKey(IDS_REGISTRY_KEY);
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(app.GetAppSectionKey("Settings", key), static_cast<LONG>(ERROR_SUCCESS));
            // The results are dropped because a value may not exist yet; either way it is absent
            // afterwards.
            for (const char* name : {"DeviceAlarmTags", "AlarmNotify", "UnitsType", "AlarmMode"})
                (void)key.DeleteValue(name);
        }
        // Nonzero beforehand, so a read that merely skipped missing values would leave TRUE and 5
        // and fail the comparisons below.
        app.m_bAlarmNotify = TRUE;
        app.m_nAlarmMode = 5;
        QVERIFY(app.ReadSettings());
        QCOMPARE(app.m_bDeviceAlarmTags, FALSE);
        QCOMPARE(app.m_bAlarmNotify, FALSE);
        QCOMPARE(app.m_units.GetUnits(), 0);
        QCOMPARE(app.m_nAlarmMode, 0);
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(app.GetAppSectionKey("Settings", key), static_cast<LONG>(ERROR_SUCCESS));
            (void)key.WriteDword("UnitsType", 2);
            (void)key.WriteDword("AlarmNotify", 1);
        }
        // The same object reads again: units go from 0 to 2 and the notify flag from FALSE to
        // TRUE, so the zeros above came from the absent values.
        QVERIFY(app.ReadSettings());
        QCOMPARE(app.m_units.GetUnits(), 2);
        QCOMPARE(app.m_bAlarmNotify, TRUE);
    }

private:
    std::unique_ptr<CSideServerSite> m_site;
};

ZP_QTEST_SUITE(AldmoorStart, AldmoorStartTest)
#include "AldmoorStartTest.moc"
