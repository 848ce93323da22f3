// The performance history viewer against the real servers: the client's test site (every server of the
// manifest, the forwarding front among them), a headless simulated unit on 127.0.98.2 taken up with port 0
// keeping history and monitoring on, and real logins. The viewer's classes run in this process and reach the
// port's history through the front's JBNPortManager; the program itself is launched through its automation
// document.
#include "KestlingFakes.h"
#include "TakenUnitSite.h"

#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Com/ClassRegistry.h"
#include "Com/Variant.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "TestSite.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <Ice/Ice.h>
#include <QtGlobal>

#include "Kestling.h"
#include "ZPSecurity.h"

#include <csignal>
#include <filesystem>
#include <thread>

using namespace zp::client::test;

namespace
{
constexpr const char* kKpFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKpUnitAddress = "127.0.98.2";
// The in-process tests compare the whole message, so the trailing line feed counts. The test that
// starts the program looks only for the first sentence in its log.
constexpr const char* kKpNoPermission =
    "You do not have permission to launch Performance History. Please contact "
    "your system administrator for more information.\n";
constexpr const char* kKpLoggedOff =
    "Security check failed. The administrator may have logged you off of the "
    "system, or your session may have timed out.\n";

// A client's session ("v2.7", as the main client logs in), which the administrator can end.
struct CKpSession
{
    // Holds a reference to the login object the token came from, for as long as the struct lives.
    std::shared_ptr<zp::remote::CRemoteObject> object;
    int token = 0;
    // Stays at -1 when no answer came from the login. The tests take 0 as success, so a server
    // that cannot be reached fails the same check as a refused login.
    int code = -1;
};

// Logs in through a new login object and returns what came of it without reporting an error
// itself. Callers must check code for 0 before they use the token, which is still 0 if the object
// could not be made.
CKpSession KpClientLogin(const std::string& user, const std::string& password)
{
    CKpSession session;
    zp::remote::RemoteQI qi{"ILoginEx", nullptr, E_NOINTERFACE};
    // Two results are checked: the creation as a whole and qi.hr for the one interface asked for.
    // Only when both succeed is qi.itf used below, which is why the cast there can do without a
    // remote type check.
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityLogin, "localhost", 1, &qi, &session.object)) ||
        FAILED(qi.hr))
        return session;
    const auto login = Ice::uncheckedCast<Zephrin::Security::ILoginExPrx>(qi.itf);
    std::string serverVersion;
    // The call fills serverVersion, token and code by reference. If it fails, code is set back to
    // -1, so a value written before the failure cannot pass for an answer.
    if (FAILED(zp::remote::Modal(
            [&] {
                return login->AuthenticateLoginEx(user, password, "v2.7", serverVersion, session.token,
                                                  session.code);
            })))
        session.code = -1;
    return session;
}

// The remote objects, counted: how many were made and what each keep-alive answered.
class CKpCountingServer final : public IPSVServerFactory
{
public:
    // Passes each call on to the real view unchanged and records only connection checks, pings and
    // the disconnect. It writes these into the factory through a reference, so the factory must
    // outlive the views it made.
    class CView final : public IPSVDataView
    {
    public:
        CView(std::unique_ptr<IPSVDataView> inner, CKpCountingServer& owner)
            : m_inner(std::move(inner)), m_owner(owner)
        {
        }
        HRESULT PSVConnect(long token, long uid) override { return m_inner->PSVConnect(token, uid); }
        HRESULT PSVCheckConnection() override
        {
            ++m_owner.checks;
            return m_inner->PSVCheckConnection();
        }
        // Stores the result and returns the same value, so the caller sees the real answer while
        // the test can read it later.
        HRESULT PSVDisconnect() override { return m_owner.disconnect = m_inner->PSVDisconnect(); }
        HRESULT Ping() override
        {
            const HRESULT hr = m_inner->Ping();
            m_owner.viewPings.push_back(hr);
            return hr;
        }
        HRESULT PSVReqMultTrace(long start, long stop, long interval, short statID, short& handle) override
        {
            return m_inner->PSVReqMultTrace(start, stop, interval, statID, handle);
        }
        HRESULT PSVReqMultDayTimeWindowTrace(long start, long stop, long open, long close, short statID,
                                             short& handle) override
        {
            return m_inner->PSVReqMultDayTimeWindowTrace(start, stop, open, close, statID, handle);
        }
        HRESULT PSVReqMultTraceNext(short& handle) override { return m_inner->PSVReqMultTraceNext(handle); }
        HRESULT PSVReadMultTrace(short handle, PSVMultTrace& trace) override
        {
            return m_inner->PSVReadMultTrace(handle, trace);
        }
        HRESULT PSVReadMultDayTimeWindow(short handle, PSVMultDTWTrace& trace) override
        {
            return m_inner->PSVReadMultDayTimeWindow(handle, trace);
        }
        HRESULT PSVAbortMultTrace() override { return m_inner->PSVAbortMultTrace(); }

    private:
        std::unique_ptr<IPSVDataView> m_inner;
        CKpCountingServer& m_owner;
    };
    // The same wrapping for the permission object. Only pings are recorded here; the permission
    // answers are judged by the messages they lead to.
    class CPermission final : public IPSVPermission
    {
    public:
        CPermission(std::unique_ptr<IPSVPermission> inner, CKpCountingServer& owner)
            : m_inner(std::move(inner)), m_owner(owner)
        {
        }
        HRESULT CheckPermission(long token, long bit, long& granted, long& code) override
        {
            return m_inner->CheckPermission(token, bit, granted, code);
        }
        HRESULT Ping() override
        {
            const HRESULT hr = m_inner->Ping();
            m_owner.permissionPings.push_back(hr);
            return hr;
        }

    private:
        std::unique_ptr<IPSVPermission> m_inner;
        CKpCountingServer& m_owner;
    };

    void SetServer(const std::string& machine, CViewerServerInfo* info) override
    {
        m_real.SetServer(machine, info);
    }
    HRESULT CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made) override
    {
        std::unique_ptr<IPSVDataView> inner;
        const HRESULT hr = m_real.CreateDataView(clsid, inner);
        // Only a successful creation is counted and wrapped. On failure made is left as it was and
        // the caller gets the real error code.
        if (SUCCEEDED(hr))
        {
            ++views;
            made = std::make_unique<CView>(std::move(inner), *this);
        }
        return hr;
    }
    HRESULT CreatePermission(std::unique_ptr<IPSVPermission>& made) override
    {
        std::unique_ptr<IPSVPermission> inner;
        const HRESULT hr = m_real.CreatePermission(inner);
        if (SUCCEEDED(hr))
        {
            ++permissions;
            made = std::make_unique<CPermission>(std::move(inner), *this);
        }
        return hr;
    }

    int views = 0;
    int permissions = 0;
    int checks = 0;
    // Starts as E_PENDING so that a disconnect that never happened cannot be mistaken for one that
    // returned S_OK.
    HRESULT disconnect = E_PENDING;
    // One entry per ping in order of arrival, so a single comparison checks both how many pings
    // there were and what each answered.
    std::vector<HRESULT> viewPings;
    std::vector<HRESULT> permissionPings;

private:
    CRemotePSVServer m_real;
};

// One viewer without its window. The order of the members matters: app is built from server and
// doc from app, and they are destroyed in reverse. The frame is attached in the constructor body,
// once all members exist.
struct CKpRig
{
    CKpRig()
    {
        app.SetFrame(&frame);
        doc.SetFreqRange(5.0, 65.0);
    }
    CKpCountingServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    // Neither app nor doc is handed this object, yet their message boxes are expected in its
    // messageBoxes list, so it has to exist before a test launches anything.
    zp::ui::CRecordingUiService ui;
};

// Builds the threshold names in wire form as an array of strings. The 4 in the bounds has to match
// the number of texts; index 3 is then "Interval", which the launch test reads back from the
// document.
std::shared_ptr<Zephrin::Types::Variant> KpNames()
{
    auto names = std::make_shared<Zephrin::Types::Variant>();
    names->vt = VT_ARRAY | VT_BSTR;
    names->bounds = {{4, 0}};
    names->texts = {"Minor", "Major", "Critical", "Interval"};
    return names;
}
} // namespace

// The first two tests run the viewer in this process on a CKpRig and read its fakes. The last two
// start the real program and can judge it only from outside, by its process ID and the log of its
// messages.
class KestlingGraphs1Process : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so all tests share one site. Each test logs in
    // for itself, as the first one ends the administrator's client sessions on purpose.
    void initTestCase() { m_road.Start(kKpUnitAddress, {"history 2 0 1"}, true); }

    void cleanupTestCase() { m_road.Stop(); }

    void TheLaunchConnectsThroughTheFrontPingsAndChecksThePermission()
    {
        const CKpSession session = KpClientLogin("admin", kAdminPassword);
        QCOMPARE(session.code, 0);
        CKpRig rig;
        const CKpSession oper = KpClientLogin("oper", kOperPassword);
        QCOMPARE(oper.code, 0);
        VARIANT names;
        VariantInit(&names);
        QCOMPARE(zp::remote::VariantFromWire(KpNames(), &names), S_OK);
        // The result is kept and checked only after the names are cleared, because a failing
        // QCOMPARE returns from the function at once and would skip the VariantClear.
        const HRESULT launched = rig.doc.LaunchPSVWithThreshNames(m_road.Port(), kKpFront, "localhost",
                                                                  session.token, "JBN 2 Port 1", 0, &names);
        (void)VariantClear(&names);
        QCOMPARE(launched, S_OK);
        QCOMPARE(rig.doc.GetThresholdNames()[3], std::string("Interval"));
        QCOMPARE(rig.frame.newGraphsPosted, 1);
        QCOMPARE(rig.frame.quits, 0);
        // The message argument is evaluated even when the check passes, so the first box may be
        // read only if there is one.
        QVERIFY2(rig.ui.messageBoxes.empty(),
                 rig.ui.messageBoxes.empty() ? "" : rig.ui.messageBoxes[0].text.c_str());
        QVERIFY(rig.server.checks >= 1);
        QCOMPARE(rig.frame.title, std::string("Performance History - JBN 2 Port 1"));

        // The keep-alive reaches the front's object and the permission object, and makes nothing new.
        rig.app.PingServer();
        rig.app.PingServer();
        // Two pings must give exactly two entries for each object, while the creation counts stay
        // at 1: the keep-alive uses the objects made by the launch.
        QCOMPARE(rig.server.viewPings, (std::vector<HRESULT>{S_OK, S_OK}));
        QCOMPARE(rig.server.permissionPings, (std::vector<HRESULT>{S_OK, S_OK}));
        QCOMPARE(rig.server.views, 1);
        QCOMPARE(rig.server.permissions, 1);

        // Granted: no fetch dialog of the type yet, so no graph and no message.
        QCOMPARE(rig.doc.RunGraph(CGraphRequest()), FALSE);
        // RunGraph returns FALSE in all three cases of this test, so its result alone does not
        // show whether permission was granted. The message boxes and the quit count tell the cases
        // apart.
        QVERIFY(rig.ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);

        // A user without the right to launch the history: the security server's answer through the object.
        rig.app.SetToken(oper.token);
        QCOMPARE(rig.doc.RunGraph(CGraphRequest()), FALSE);
        QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(rig.ui.messageBoxes[0].text, std::string(kKpNoPermission));
        QCOMPARE(rig.frame.quits, 1);

        // The session ended by the administrator: the security text, the quit.
        rig.app.SetToken(session.token);
        // The administrator's own token is back in place here, so the refusal below comes from the
        // ended session and not from the missing right of "oper". At least one session must have
        // been ended, or that refusal would prove nothing.
        QVERIFY(KickOffClientSessions(m_road.Admin().token, "admin", "v2.7") >= 1);
        QCOMPARE(rig.doc.RunGraph(CGraphRequest()), FALSE);
        // Boxes and quits add up over the whole test and are not cleared in between: one each from
        // the missing right, a second from the ended session.
        QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{2});
        QCOMPARE(rig.ui.messageBoxes[1].text, std::string(kKpLoggedOff));
        QCOMPARE(rig.frame.quits, 2);
        rig.app.ExitInstance();
        // Moves from E_PENDING to S_OK only if ExitInstance really disconnected the view, which
        // must work even though the session has been ended.
        QCOMPARE(rig.server.disconnect, S_OK);
    }

    void AUserWithoutTheRightIsRefusedAtTheConnection()
    {
        const CKpSession oper = KpClientLogin("oper", kOperPassword);
        QCOMPARE(oper.code, 0);
        CKpRig rig;
        // The launch's outcome is read from the frame and the message boxes. Unlike the first
        // test, the right is already missing while connecting, so no New Graph may be posted.
        rig.doc.LaunchPSV(m_road.Port(), kKpFront, "localhost", oper.token, "P", 0);
        QCOMPARE(rig.frame.newGraphsPosted, 0);
        QVERIFY(rig.frame.quits >= 1);
        QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(rig.ui.messageBoxes[0].text, std::string(kKpNoPermission));
    }

    void TheMainClientsLaunchStartsTheProgramWhichConnectsAndStaysOpen()
    {
        // canonical gives an absolute path and throws if the program does not exist, so a missing
        // build shows up here and not as a failed launch.
        const std::string exe = std::filesystem::canonical(ZP_KESTLING_EXE).string();
        const auto registered = zp::remote::test::RunCommand("'" + exe + "' -Regserver </dev/null");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        const CKpSession session = KpClientLogin("admin", kAdminPassword);
        QCOMPARE(session.code, 0);
        const QTemporaryDir dir;
        const std::string messages = dir.path().toStdString() + "/kestling-messages.log";
        // Must be set before the launch, since the started program inherits it. The path lies in a
        // fresh temporary directory, which makes the variable unique and lets ProgramWithMarker
        // find the right process by it.
        qputenv("ZP_UI_MESSAGE_LOG", messages.c_str());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The main client's order: the document, SetFreqRange, the dated launch with names, let go.
        AddPerformanceHistoryStrings();
        PerformanceHistoryLaunch launch;
        launch.lUID = m_road.Port();
        launch.strServerClassId = kKpFront;
        launch.strServer = "localhost";
        launch.lToken = session.token;
        launch.strLabel = "JBN 2 Port 1";
        launch.dStartFreq = 5.0;
        launch.dStopFreq = 65.0;
        launch.bWithDates = true;
        // Dates count in days: the window starts 12 hours ago (0.5) and lasts 2 hours 24 minutes
        // (0.1), so it lies wholly in the past.
        launch.dtStart = CZPDateTime::GetCurrentTime().m_dtValue.m_dt - 0.5;
        launch.dtStop = launch.dtStart + 0.1;
        launch.thresholdNames = {"Minor", "Major", "Critical", "Interval"};
        const bool launched = LaunchPerformanceHistory(launch);
        // Removed before the first check that could leave the function, so the variable does not
        // reach programs started by later tests.
        qunsetenv("ZP_UI_MESSAGE_LOG");
        QVERIFY2(launched, zp::com::ActivationErrorText().c_str());
        const pid_t pid = ProgramWithMarker("ZP_UI_MESSAGE_LOG=" + messages);
        QVERIFY2(pid != 0, "the started program");
        // Connected: the New Graph dialog is up, and no message came; the released document leaves it open.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Signal 0 delivers nothing and only asks whether the process exists; a result of 0 means
        // the program is still running.
        QCOMPARE(::kill(pid, 0), 0);
        QCOMPARE(FileText(messages), std::string());
        QCOMPARE(::kill(pid, SIGTERM), 0);
        // Polls until the process can no longer be found, for at most 30 seconds.
        QVERIFY2(EventuallyWithEvents([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30)),
                 "ends on SIGTERM");
    }

    void TheProgramWithARefusedTokenShowsTheMessageAndEnds()
    {
        const std::string exe = std::filesystem::canonical(ZP_KESTLING_EXE).string();
        const auto registered = zp::remote::test::RunCommand("'" + exe + "' -Regserver </dev/null");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        const QTemporaryDir dir;
        const std::string messages = dir.path().toStdString() + "/kestling-refused.log";
        qputenv("ZP_UI_MESSAGE_LOG", messages.c_str());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::shared_ptr<zp::remote::CRemoteObject> document;
        std::shared_ptr<Ice::ObjectPrx> itf;
        const HRESULT created = zp::remote::CreateAutomationDocument(
            Zephrin::Kestling::ProgIDPerformanceHistoryView, "IPerformanceStatisticsView", &document, &itf);
        qunsetenv("ZP_UI_MESSAGE_LOG");
        QCOMPARE(created, S_OK);
        const pid_t pid = ProgramWithMarker("ZP_UI_MESSAGE_LOG=" + messages);
        QVERIFY2(pid != 0, "the started program");
        // Returns a new proxy with a limit of 120000 ms, two minutes, for each call; itf itself
        // keeps its own setting.
        const auto view =
            Ice::uncheckedCast<Zephrin::Kestling::IPerformanceStatisticsViewPrx>(itf)->ice_invocationTimeout(
                120000);
        // A token no session holds: the central server refuses the connection.
        (void)zp::remote::Modal(
            [&]
            {
                // The lambda reports S_OK whatever the viewer made of the token. The refusal is
                // checked afterwards, by the end of the process and by its log.
                view->LaunchPSV(m_road.Port(), kKpFront, "localhost", 12345, "P", 0);
                return S_OK;
            });
        // Released before the wait, so this test no longer holds the document while the program is
        // expected to end. In the test above, a connected program stays open after the release.
        document.reset();
        QVERIFY2(EventuallyWithEvents([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30)),
                 "the program ends after its message");
        // Read only after the process has ended, when nothing more can be added to the log.
        const std::string logged = FileText(messages);
        // Either text counts as a refusal, so the test does not depend on which of the two checks
        // turns the unknown token down first.
        QVERIFY2(logged.find("Security check failed.") != std::string::npos ||
                     logged.find("You do not have permission to launch Performance History.") !=
                         std::string::npos,
                 logged.c_str());
    }

private:
    CTakenUnitSite m_road;
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// Q_OBJECT code to be compiled.
ZP_QTEST_MAIN(KestlingGraphs1Process)
#include "KestlingGraphs1ProcessTest.moc"
