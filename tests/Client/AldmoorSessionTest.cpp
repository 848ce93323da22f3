// The login session against the scripted security server: the privilege cache (one call per bit, a denial
// after a network failure kept, cleared on request), the logged-off flag, the choice of the login interface
// by what SecurityLogin serves, and the version answer 37 through the dialog.
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "SideServerSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "UiTesting.h"

#include <fstream>
#include <sstream>

using zp::client::test::CAldmoorHarness;
using zp::client::test::StartClient;
using zp::client::test::StopClient;
using zp::server::test::CSideServerSite;

namespace
{
int Count(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const auto& line : lines)
        n += line == text ? 1 : 0;
    return n;
}

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

class AldmoorSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_site = std::make_unique<CSideServerSite>("", std::vector<std::string>{});
        QVERIFY2(m_site->Started(), m_site->Path().c_str());
        QVERIFY(zp::client::test::WriteClientAccount("zpclient", "clientsecret"));
        // The client log in the site.
        zp::reg::CRegistryKey key;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "software\\Kestrow\\YD\\client",
                                               KEY_ALL_ACCESS, key),
                 static_cast<LONG>(ERROR_SUCCESS));
        QCOMPARE(key.WriteString("ZephrinClientDir", m_site->Path().string() + "/"),
                 static_cast<LONG>(ERROR_SUCCESS));
        QCOMPARE(StartClient(), S_OK);
    }
    void cleanupTestCase()
    {
        StopClient();
        m_site.reset();
    }

    void privilegeCache()
    {
        m_site->WriteSecurityScript("check 5 64 1 0\ncheck 5 128 1 0\n");
        CAldmoorApp app;
        CLoginSession session(app);
        QVERIFY(session.SetupPermissionInterface("localhost"));
        session.SetToken(5);
        m_site->ClearSecurityCalls();
        QVERIFY(session.HasPrivilege(64));
        QVERIFY(session.HasPrivilege(64));
        QCOMPARE(Count(m_site->SecurityCalls(), "CheckPermission 5 64"), 1);

        // A denial after a network failure stays a denial.
        zp::remote::CModalFaults::FailCall(1, static_cast<HRESULT>(0x800706BAu));
        QVERIFY(!session.HasPrivilege(128));
        zp::remote::CModalFaults::Stop();
        QVERIFY(!session.HasPrivilege(128));
        QCOMPARE(Count(m_site->SecurityCalls(), "CheckPermission 5 128"), 0);
        QVERIFY(!session.IsLoggedOff());

        session.ClearPrivilegeCache();
        QCOMPARE(session.CachedPrivileges(), std::size_t(0));
        QVERIFY(session.HasPrivilege(128));
        QCOMPARE(Count(m_site->SecurityCalls(), "CheckPermission 5 128"), 1);
    }

    void kickedOffForGood()
    {
        m_site->WriteSecurityScript("check 6 0 0 30\n");
        CAldmoorApp app;
        CLoginSession session(app);
        QVERIFY(session.SetupPermissionInterface("localhost"));
        session.SetToken(6);
        QVERIFY(!session.CheckPrivilegeNow(0));
        QVERIFY(session.IsLoggedOff());
        m_site->WriteSecurityScript("check 6 0 1 0\n");
        QVERIFY(session.CheckPrivilegeNow(0));
        QVERIFY(session.IsLoggedOff());
    }

    void loginInterfaceChosenBySecurityServer()
    {
        struct Case
        {
            const char* script;
            bool bEx;
            const char* line;
        };
        for (const Case& c : {Case{"", true, "CreateInstance on IID_ILoginEx returned 0x0"},
                              Case{"loginex 0\n", false, "CreateInstance on IID_ILogin returned 0x0"}})
        {
            m_site->WriteSecurityScript(c.script);
            CAldmoorApp app;
            CLoginSession session(app);
            QVERIFY(session.SetupLoginInterface("localhost"));
            QCOMPARE(static_cast<bool>(session.GetLoginEx()), c.bEx);
            QCOMPARE(static_cast<bool>(session.GetLogin()), !c.bEx);
            QCOMPARE(app.GetServerName(), std::string("localhost"));
            QCOMPARE(app.GetPingList().Entries().size(), std::size_t(1));
            const std::string log = ReadFile(m_site->Path() / "ClientLog.txt");
            QVERIFY2(log.find("Checking server version and creating login interface") != std::string::npos,
                     log.c_str());
            QVERIFY2(log.find(c.line) != std::string::npos, log.c_str());
        }
    }

    void versionRefused()
    {
        m_site->WriteSecurityScript("login admin 11 37 v9.9\n");
        m_site->ClearSecurityCalls();
        CAldmoorHarness harness("AldmoorSession");
        harness.QueueLogin({"localhost", "Admin", "whatever1"});
        QVERIFY(!harness.Start());
        QCOMPARE(harness.Messages(),
                 std::vector<std::string>{
                     "Client version v2.7 is not compatible with server version v9.9.  Please "
                     "upgrade your client in order to log in."});
        QCOMPARE(Count(m_site->SecurityCalls(), "AuthenticateLoginEx admin v2.7"), 1);
        QVERIFY(harness.states.at(0).bOpen);
        QCOMPARE(harness.states.at(0).password, std::string("whatever1"));
        QCOMPARE(harness.Exit(), 0); // left with Exit afterwards
        QCOMPARE(zp::remote::SynchronousCallsOnApartment(), 0L);
    }

    void missingThresholdNamesEndTheStart()
    {
        // The scripted site has no central server: the login passes, the threshold names cannot be read.
        m_site->WriteSecurityScript("login admin 11 0\ncheck 11 * 1 0\n");
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", "whatever1"});
        QVERIFY(!harness.Start());
        const auto messages = harness.Messages();
        // The command router comes first (step 19): each processor cannot create its objects of the central
        // server (the control units' QNBManager for properties and management, the cards' JBNManager and
        // QNBManager, the modems' ZDAManager and QNBManager, the ports' five objects and their plan copy's
        // one), each failure shown; the threshold names' message is the last.
        QVERIFY(messages.size() >= std::size_t(9));
        QCOMPARE(messages[0], messages[1]);
        for (size_t i = 0; i + 1 < messages.size(); ++i)
            QVERIFY(!messages[i].empty());
        const std::string prefix = "Could not get the Threshold names from the server.-8";
        QVERIFY2(messages.back().rfind(prefix, 0) == 0 && messages.back().back() == '\n',
                 messages.back().c_str());
        QCOMPARE(harness.Exit(), 1);
    }

private:
    std::unique_ptr<CSideServerSite> m_site;
};

ZP_QTEST_SUITE(AldmoorSession, AldmoorSessionTest)
#include "AldmoorSessionTest.moc"
