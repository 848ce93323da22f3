// The keep-alive list: cookies and order, entries without the ping interface, reference counts over many
// passes, a server stopped with SIGSTOP (bounded by Zephrin.Client.PingTimeout while the window's timers
// run), and a session at the real security server kept alive by pings alone.
#include "ChildProcess.h"
#include "ClientTestSite.h"
#include "SideServerSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Common/PingList.h"
#include "Common/ZPRemoteServerClock.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "UiTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>

using zp::client::test::CClientRun;
using zp::server::test::CSideServerSite;

namespace
{
std::shared_ptr<zp::remote::CRemoteObject> Create(const CLSID& clsid, const char* iid)
{
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    // Null comes back when either the object or the asked interface fails; the two results are
    // separate, so both are tested.
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    return object;
}

int CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const auto& line : lines)
        n += line == text ? 1 : 0;
    return n;
}
} // namespace

class AldmoorPingTest : public QObject
{
    Q_OBJECT

private slots:
    void cookiesCountUpAndOrderIsKept()
    {
        CPingList list;
        const DWORD first = list.Register("IZephrinPingSS", nullptr);
        const DWORD a = list.Register("IZephrinPingSS", nullptr);
        const DWORD b = list.Register("IZephrinPingCM", nullptr);
        const DWORD c = list.Register("IZephrinPingES", nullptr);
        QCOMPARE(first, 0u);
        QCOMPARE(b, a + 1);
        QCOMPARE(c, a + 2);
        list.Unregister(b);
        list.Unregister(b); // harmless
        list.Unregister(999);
        QCOMPARE(list.Entries().size(), std::size_t(3));
        QCOMPARE(list.Entries()[1].dwCookie, a);
        QCOMPARE(list.Entries()[2].dwCookie, c);
        QCOMPARE(list.Entries()[2].strPingIid, std::string("IZephrinPingES"));
        // The cookies so far are 0 to 3, and 2 has been removed. The next is 4, not 2, so a cookie
        // kept after Unregister does not hit a later entry.
        QCOMPARE(list.Register("IZephrinPingSS", nullptr), c + 1);
    }

    void scriptedServer()
    {
        CSideServerSite site("", {"Zephrin.Client.PingTimeout=1500"});
        QVERIFY2(site.Started(), site.Path().c_str());
        // Declared after the site, so the client run time ends before the servers do. The inner
        // block lets go of the objects and the list earlier still.
        const CClientRun client;
        QCOMPARE(client.Result(), S_OK);
        {
            // SecurityLogin answers IZephrinPingSS; SecurityPermissionCheck has no ping interface here.
            auto login = Create(CLSID_SecurityLogin, "ILogin");
            auto check = Create(CLSID_SecurityPermissionCheck, "ICheckPermission");
            QVERIFY(login && check);
            CPingList list;
            // The entry that cannot be pinged stands first, so the pings counted below also show
            // that it does not stop the pass before the next entry.
            list.Register("IZephrinPingSS", check.get());
            list.Register("IZephrinPingSS", login.get());
            // Read after Register, so whatever the list itself holds is included; one reference
            // lost or kept per pass would shift the count by 1000.
            const long loginRefs = login.use_count();
            const long checkRefs = check.use_count();
            site.ClearSecurityCalls();
            for (int pass = 0; pass < 1000; ++pass)
                list.PingServers();
            QCOMPARE(list.Entries().size(), std::size_t(2));
            QCOMPARE(login.use_count(), loginRefs);
            QCOMPARE(check.use_count(), checkRefs);
            QCOMPARE(CountLines(site.SecurityCalls(), "Ping"), 1000);

            // A stopped server: the pass ends within the time-out, and the window's timers run meanwhile.
            const auto pids = site.ServerPids("zp_sideserver_security");
            QCOMPARE(pids.size(), std::size_t(1));
            // Every thread of it has stopped before the pass: a thread still running would answer.
            QVERIFY2(zp::testing::StopProcess(pids[0]), "the security server did not stop");
            int ticks = 0;
            QTimer timer;
            // The ticks can only be counted if the pass lets the event loop run; a blocking wait
            // would leave them at 0.
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start(100);
            QElapsedTimer clock;
            clock.start();
            list.PingServers();
            const qint64 elapsed = clock.elapsed();
            // The server is continued before the checks, because a failing check returns at once
            // and would leave the process stopped.
            timer.stop();
            ::kill(pids[0], SIGCONT);
            const std::string measured =
                "the pass took " + std::to_string(elapsed) + " ms, " + std::to_string(ticks) + " timer ticks";
            // Two entries may each use up the 1500 ms time-out, and 1000 ms are slack: the limit
            // is 4000 ms.
            QVERIFY2(elapsed < 1500 * 2 + 1000, measured.c_str());
            QVERIFY2(ticks > 0, measured.c_str());
            QCOMPARE(zp::remote::SynchronousCallsOnApartment(), 0L);
        }
    }

    void pingsAloneKeepTheSession()
    {
        CSideServerSite site("", {"Zephrin.Security.SessionTimeout=3"}, CSideServerSite::Security::Real);
        QVERIFY2(site.Started(), site.Path().c_str());
        const CClientRun client;
        QCOMPARE(client.Result(), S_OK);
        {
            CAldmoorApp app;
            const auto admin = zp::client::test::LoginAs("admin", CSideServerSite::kAdminPassword);
            QCOMPARE(admin.code, 0);
            auto login = std::static_pointer_cast<zp::remote::CRemoteObject>(admin.object);
            app.RegisterPingInterface("IZephrinPingSS", login.get());
            CLoginSession session(app);
            QVERIFY(session.SetupPermissionInterface("localhost"));
            session.SetToken(admin.token);
            // Ten passes a second apart span more than three time-outs of 3 seconds. No privilege
            // is asked in between, so the pings are what keeps the session until the check after
            // the loop.
            for (int second = 0; second < 10; ++second)
            {
                app.PingServers();
                QTest::qWait(1000);
            }
            QVERIFY(session.CheckPrivilegeNow(0));
            // 0 is the cookie of the first registration in this application's list, the login
            // object above. With its pings gone, the 5 seconds waited exceed the 3 second time-out
            // and the session has to be lost.
            app.UnregisterPingInterface(0);
            QTest::qWait(5000);
            QVERIFY(!session.CheckPrivilegeNow(0));

            // The server clock is in the list for as long as it lives.
            const std::size_t listed = app.GetPingList().Entries().size();
            {
                std::unique_ptr<IZPServerClock> clock;
                QCOMPARE(CZPRemoteServerClock::Create("localhost", &clock), S_OK);
                // The clock registers itself when created and is removed as the unique pointer
                // goes out of scope, so the count is compared with the one before and not with a
                // fixed number.
                QCOMPARE(app.GetPingList().Entries().size(), listed + 1);
                QCOMPARE(app.GetPingList().Entries().back().strPingIid, std::string("IZephrinPingSS"));
            }
            QCOMPARE(app.GetPingList().Entries().size(), listed);
        }
    }
};

ZP_QTEST_SUITE(AldmoorPing, AldmoorPingTest)
#include "AldmoorPingTest.moc"
