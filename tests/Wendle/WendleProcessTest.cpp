// The live viewer against the real servers: the site of the live road (ZPSecurity, Brenmarsh and the side
// servers' stand-ins under IceGrid) with the forwarding front, a headless Brackwater on 127.124.N.2 with a
// card in slot 2 and a push log, the unit taken up and monitoring on for port 0, and a real login. The
// viewer reads through the front's port manager: its classes in this process, or the program started by its
// command line. Every trace drawn must be one record the unit pushed, in push order.
#include "ViewerFrontSite.h"
#include "WendleLogs.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/RemoteWendleServer.h"
#include "Client/Wendle/TraceMarkers.h"
#include "Client/Wendle/WendleText.h"
#include "Client/Wendle/WendleView.h"

#include "Com/Variant.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"

#include "Chart/Chart2D.h"
#include "TestSite.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <Ice/Proxy.h>

#include "Wendle.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

// Makes the process's one QApplication at the first call and returns the same one afterwards. The
// arguments are static because QApplication refers to them for as long as it lives.
QApplication& WendleQtApp()
{
    static int argc = 1;
    static char name[] = "WendleProcessTests";
    static char* argv[] = {name, nullptr};
    // A platform chosen from outside is kept. The variable has to be set before the QApplication
    // is built, which is when Qt reads it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the widgets' platform goes with the process, after the remote run time.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Processes Qt events while it waits, so work posted to this thread can run between two checks of
// the condition. The result is false if the condition is still unmet after the bound.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    return QTest::qWaitFor(done, static_cast<int>(bound.count()));
}

// The viewer's classes in this process over the remote server, the frame attached to the app.
struct WendleWindow
{
    WendleWindow() { frame.AttachApp(); }

    // The order of the members matters: app is built on server and frame on app, and destruction
    // runs the other way, so what is used outlives its user.
    zp::ui::CRecordingUiService ui;
    CRemoteWendleServer server;
    CWendleApp app{server};
    CMainFrame frame{app};
};
} // namespace

class WendleProcess : public ViewerFrontProcessTest
{
protected:
    // The QApplication has to exist before a test builds a widget. The fatal-failure wrapper is
    // needed because a failed ASSERT in a helper leaves just that helper.
    void SetUp() override
    {
        (void)WendleQtApp();
        ASSERT_NO_FATAL_FAILURE(SetUpViewerSite(ZP_BIN_DIR_W));
        m_pushLog = (m_dir.path() / "push.log").string();
    }
    // The push log is named when the unit is taken up, before monitoring is switched on, so
    // logging is arranged before the monitored traces begin. Each test passes an address of its
    // own.
    void TakeUpPortZero(const std::string& address)
    {
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(address, {}, {}, {"--push-log", m_pushLog}));
        ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
    }
    // Lies in the test's own directory; the unit writes it and PushedRecords reads it.
    std::string m_pushLog;
};

TEST_F(WendleProcess, TheViewersClassesDrawEveryTraceAsTheUnitPushedIt)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpPortZero("127.124.1.2"));
    WendleWindow window;
    std::vector<WendlePoints> drawn;
    // Reads the trace back from the chart instead of taking the hook's argument, so the comparison
    // covers what is really displayed. Group 1, series 1 holds the trace, and its points count
    // from 1. The time stays 0, as the order check does not use it.
    window.app.SetTraceDrawnHook(
        [&](const CMVTrace&)
        {
            auto& chart = window.frame.View().Chart();
            WendlePoints trace;
            for (int p = 1; p <= chart.PointCount(1, 1); ++p)
            {
                trace.x.push_back(chart.X(1, 1, p));
                trace.y.push_back(chart.Y(1, 1, p));
            }
            drawn.push_back(std::move(trace));
        });
    window.frame.show();
    window.app.ApplyStartupChart();
    // 0 means launched. On any other answer the last message box goes into the failure text, since
    // that is where the viewer tells the user what went wrong.
    ASSERT_EQ(0, window.app.LaunchWendle(m_ports[0], kWendleFrontPortManagerClass, "", m_token,
                                         "Unit 1 Port 0", m_card, 0, 0))
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    EXPECT_EQ(QString("Monitoring View - Unit 1 Port 0"), window.frame.windowTitle());
    // OnIdle is called by hand at each check. The wait also ends when the frame closes, so that a
    // viewer that gave up is reported at once with its message and not after 40 seconds.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            window.app.OnIdle();
            return drawn.size() >= 8 || window.frame.IsClosed();
        },
        40s))
        << drawn.size() << " traces drawn";
    ASSERT_FALSE(window.frame.IsClosed())
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    EXPECT_EQ("", DrawnOutOfPushOrder(drawn, PushedRecords(m_pushLog, 0)));
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means that the
    // text begins with the prefix.
    EXPECT_EQ(0u, window.frame.GetPaneText(2).rfind("TPC: ", 0)) << window.frame.GetPaneText(2);
    EXPECT_EQ(" dB", window.frame.GetPaneText(2).substr(window.frame.GetPaneText(2).size() - 3));
    EXPECT_EQ("dBmV", window.frame.GetPaneText(3));
    EXPECT_EQ(0u, window.frame.GetPaneText(4).rfind("MP Ver.: ", 0)) << window.frame.GetPaneText(4);
    EXPECT_FALSE(window.frame.GetPaneText(0).empty());
    EXPECT_FALSE(window.frame.GetPaneText(1).empty());

    // The user's zoom box (Shift and the left button) zooms and shows the scroll bar; "R" resets.
    CWendleView& view = window.frame.View();
    QWidget* plot = view.Chart().findChild<QWidget*>();
    ASSERT_NE(nullptr, plot);
    // The box runs from a third to half of each side: on a plot 600 pixels wide, from 200 to 300.
    // It therefore lies well inside the plot and covers a part of the range.
    const QPoint from(plot->width() / 3, plot->height() / 3);
    const QPoint to(plot->width() / 2, plot->height() / 2);
    QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(plot, to);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier, to);
    // The zoom by mouse is given up to 5 seconds to show, while the reset by key below must have
    // taken effect when keyClick returns.
    EXPECT_TRUE(PumpUntil([&] { return view.IsScrollBarShown(); }, 5s));
    EXPECT_FALSE(window.app.Zoom().IsFullRange());
    zp::ui::testing::SaveScreenshot(&window.frame, "WendleProcessZoomed");
    QTest::keyClick(plot, Qt::Key_R);
    EXPECT_TRUE(window.app.Zoom().IsFullRange());
    EXPECT_FALSE(view.IsScrollBarShown());
    window.frame.close();
    EXPECT_TRUE(window.frame.IsClosed());
    // Looked at after closing, so a message shown at any time in the session, the closing
    // included, fails the test.
    EXPECT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
}

TEST_F(WendleProcess, TheProgramStartedByItsCommandLineDrawsThePushedRecordsAndFreesItsConnection)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpPortZero("127.124.2.2"));
    const std::string traceLog = (m_dir.path() / "trace.log").string();
    // A child takes its environment as it stands at the start, so the variable is set just before
    // and removed right after, ahead of the first assertion that could leave the test. Programs
    // started later then do not write to this log.
    qputenv("ZP_WENDLE_TRACE_LOG", traceLog.c_str());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    zp::testing::CChildProcess wendle(ZP_BIN_DIR_W + std::string("/Wendle"),
                                      {"--port", std::to_string(m_ports[0]), "--card", std::to_string(m_card),
                                       "--label", "Port 0", "--user", "admin"},
                                      m_dir.path());
    qunsetenv("ZP_WENDLE_TRACE_LOG");
    ASSERT_TRUE(wendle.Started()) << "the program of the build: " << ZP_BIN_DIR_W << "/Wendle";
    (void)wendle.Command("adminpass", 1); // the password on standard input; nothing answers
    // The program's traces are visible here through its log alone, which is read again in full at
    // each check. A last line with fewer points than it announces does not parse and is not
    // counted.
    ASSERT_TRUE(zp::testing::Eventually([&] { return DrawnTraces(traceLog).size() >= 8; }, 60s))
        << DrawnTraces(traceLog).size() << " traces drawn; the program said: " << ChildSaid(wendle);
    EXPECT_EQ("", DrawnOutOfPushOrder(DrawnTraces(traceLog), PushedRecords(m_pushLog, 0)));

    // kill just sends the signal. The wait for the exit has to come before the connections are
    // counted, because they are the ending program's to free.
    ASSERT_EQ(0, ::kill(wendle.Pid(), SIGTERM));
    EXPECT_EQ(0, wendle.Wait(30000)) << "ends as Exit does";
    // The unit's eight data connections are all free again.
    ASSERT_NO_FATAL_FAILURE(ExpectConnectionsFree());
}

TEST_F(WendleProcess, TheProgramLaunchedThroughItsAutomationDocumentDrawsThePushedRecords)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpPortZero("127.124.4.2"));
    // Resolves links and relative parts once; the same string then serves to register the program
    // and to find its process.
    const std::string exe = std::filesystem::canonical(ZP_BIN_DIR_W + std::string("/Wendle")).string();
    // Registration has to come first, because the document below is created by its ProgID. Input
    // from /dev/null keeps the program from waiting on the test's own input.
    const auto registered = zp::remote::test::RunCommand("'" + exe + "' -Regserver </dev/null");
    ASSERT_EQ(0, registered.status) << registered.output;
    const std::string traceLog = (m_dir.path() / "automation-trace.log").string();
    qputenv("ZP_WENDLE_TRACE_LOG", traceLog.c_str());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::shared_ptr<zp::remote::CRemoteObject> document;
    std::shared_ptr<Ice::ObjectPrx> itf;
    const HRESULT created =
        zp::remote::CreateAutomationDocument("Wendle.Document", "IWendle", &document, &itf);
    // Removed before the result is asserted, so a failed creation does not leave the variable set
    // for the tests that follow.
    qunsetenv("ZP_WENDLE_TRACE_LOG");
    ASSERT_HR(S_OK, created);
    // The cast makes no remote call, and the timeout of 120000 ms, two minutes, applies to the new
    // proxy while itf keeps its own.
    const auto wendle = Ice::uncheckedCast<Zephrin::Wendle::IWendlePrx>(itf)->ice_invocationTimeout(120000);
    auto names = std::make_shared<Zephrin::Types::Variant>();
    names->vt = VT_ARRAY | VT_BSTR;
    // One dimension of four elements from index 0. The count has to agree with the number of texts
    // in the next line.
    names->bounds = {{4, 0}};
    names->texts = {"Minor", "Major", "Critical", "Interval"};
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&]
                        {
                            wendle->LaunchMVWithThreshNames(m_ports[0], kWendleFrontPortManagerClass, "",
                                                            m_token, "Port 0", m_card, 0, 0, names);
                            return S_OK;
                        }));
    document->Detach();
    // The program was started by activation and not as a CChildProcess, so its process id has to
    // be looked up. The log path, which lies in this test's own directory, tells it from other
    // runs of the same program.
    const pid_t pid = ProgramWithEnvironment(exe, traceLog);
    ASSERT_NE(0, pid) << "the started program";
    // The outcome is kept and asserted at the very end. An ASSERT here would leave the test before
    // the signal is sent, and the program would go on running.
    const bool drew = zp::testing::Eventually([&] { return DrawnTraces(traceLog).size() >= 8; }, 60s);
    if (drew)
    {
        EXPECT_EQ("", DrawnOutOfPushOrder(DrawnTraces(traceLog), PushedRecords(m_pushLog, 0)));
    }
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    // Signal 0 sends nothing and asks just whether the process exists. Without a child object
    // there is no exit code to wait for, so its disappearance is the proof.
    EXPECT_TRUE(zp::testing::Eventually([&] { return ::kill(pid, 0) != 0; }, 30s)) << "ends as Exit does";
    EXPECT_TRUE(drew) << DrawnTraces(traceLog).size() << " traces drawn";
}

TEST_F(WendleProcess, AServerKilledWhileTracesFlowIsReportedAndTheViewerEndsWithoutCallingIt)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpPortZero("127.124.3.2"));
    WendleWindow window;
    int traces = 0;
    window.app.SetTraceDrawnHook([&](const CMVTrace&) { ++traces; });
    window.frame.show();
    window.app.ApplyStartupChart();
    ASSERT_EQ(
        0, window.app.LaunchWendle(m_ports[0], kWendleFrontPortManagerClass, "", m_token, "P", m_card, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return traces >= 3; }, 40s));
    const int pid = m_site->ServerPid();
    ASSERT_NE(0, pid);
    // SIGKILL gives the server no chance to say goodbye, so the viewer has to notice the loss by
    // itself while traces are flowing.
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGKILL));
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            window.app.OnIdle();
            return window.frame.IsClosed();
        },
        60s))
        << "the viewer did not end";
    ASSERT_FALSE(window.ui.messageBoxes.empty());
    // All boxes are searched, because the loss may bring up more than one message and the order is
    // not part of what is tested.
    bool reported = false;
    for (const auto& box : window.ui.messageBoxes)
        reported = reported || box.text == wendle_text::kServerGone;
    EXPECT_TRUE(reported) << window.ui.messageBoxes.back().text;
    EXPECT_FALSE(window.app.IsConnected()) << "exit calls the lost server no more";
}
TEST_F(WendleProcess, ASessionEndedAtTheSecurityServerEndsTheViewerAtItsNextCheck)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpPortZero("127.124.5.2"));
    // A session of the viewer's own, ended later by letting its login object go.
    const int token = Login("admin", "adminpass");
    ASSERT_NE(0, token);
    // Takes the login object that Login put last out of the fixture's list. This reference is then
    // the one the test holds, so resetting it below lets the session go.
    auto session = m_objects.back();
    m_objects.pop_back();
    // Stands in for real time so that the test can step it. The value is atomic, so it may be read
    // on another thread, and the clock is declared before the window and outlives it.
    struct CStepClock final : IWendleClock
    {
        std::int64_t NowSeconds() override { return seconds.load(); }
        std::atomic<std::int64_t> seconds{0};
    } clock;
    WendleWindow window;
    window.app.SetLiveClock(&clock);
    int traces = 0;
    window.app.SetTraceDrawnHook([&](const CMVTrace&) { ++traces; });
    window.frame.show();
    window.app.ApplyStartupChart();
    ASSERT_EQ(
        0, window.app.LaunchWendle(m_ports[0], kWendleFrontPortManagerClass, "", token, "P", m_card, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return traces >= 2; }, 40s));
    // Steps the clock once while the session still stands. Traces must go on from 2 to 4 with the
    // frame open, which shows that the closing below comes from the ended session and not from the
    // step itself.
    clock.seconds += 61;
    ASSERT_TRUE(PumpUntil([&] { return traces >= 4; }, 20s)) << "the session still stands: traces go on";
    EXPECT_FALSE(window.frame.IsClosed());
    session.reset();
    // Each check moves the clock on by another 61 seconds, so the viewer's session check falls due
    // again and again. Events are processed by hand here because this wait is not the Qt one.
    ASSERT_TRUE(zp::testing::Eventually(
        [&]
        {
            clock.seconds += 61;
            QCoreApplication::processEvents();
            return window.frame.IsClosed();
        },
        30s))
        << "the viewer did not end";
    ASSERT_FALSE(window.ui.messageBoxes.empty());
    EXPECT_EQ(wendle_text::kLoggedOff, window.ui.messageBoxes.back().text);
}
// The operator's work on the live trace: keys, the Marker and Thresholds menus, Pause and Run.
class Wendle2Process : public WendleProcess
{
};

// The steps build on each other in one session: the full range taken before zooming also gives the
// marker's expected place, and the limit lines are compared with a plan read separately.
TEST_F(Wendle2Process, TheOperatorZoomsMarksDrawsTheLimitsAndPausesTheLiveTrace)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpPortZero("127.124.6.2"));
    WendleWindow window;
    std::atomic<int> drawn{0};
    window.app.SetTraceDrawnHook([&](const CMVTrace&) { ++drawn; });
    window.frame.show();
    window.app.ApplyStartupChart();
    ASSERT_EQ(0, window.app.LaunchWendle(m_ports[0], kWendleFrontPortManagerClass, "", m_token, "Port 0",
                                         m_card, 0, 0))
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            window.app.OnIdle();
            return drawn >= 3 || window.frame.IsClosed();
        },
        40s))
        << drawn << " traces drawn";
    ASSERT_FALSE(window.frame.IsClosed())
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    // Brings the window to the front before keys are sent to it. The result of the wait is
    // dropped, as the key checks below decide.
    window.frame.activateWindow();
    (void)QTest::qWaitForWindowActive(&window.frame, 2000);
    CWendleView& view = window.frame.View();
    QWidget* plot = view.Chart().findChild<QWidget*>();
    ASSERT_NE(nullptr, plot);

    // Ctrl+I zooms in: the scroll bar shows and the axis narrows; "R" on the chart resets it.
    const WendleRange full = view.XShown();
    QTest::keyClick(&window.frame, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(view.IsScrollBarShown());
    // A full range from 5 to 45 is 40 wide and must become 20. The small tolerance allows for
    // rounding; after the reset both ends must come back exactly.
    EXPECT_NEAR((full.hi - full.lo) / 2, view.XShown().hi - view.XShown().lo, 1e-9);
    EXPECT_FALSE(window.app.Zoom().IsFullRange());
    QTest::keyClick(plot, Qt::Key_R);
    EXPECT_FALSE(view.IsScrollBarShown());
    EXPECT_EQ(full.lo, view.XShown().lo);
    EXPECT_EQ(full.hi, view.XShown().hi);

    // Marker > "&Normal Trace": the centre point's frequency and the level drawn there.
    window.frame.UpdateCommands();
    // The commands are updated first, as the enabled state read next depends on it.
    QAction* normalMarker = window.frame.FindCommand(CMainFrame::ID_MARKER_NORMAL);
    ASSERT_TRUE(normalMarker->isEnabled());
    normalMarker->trigger();
    CTraceMarkers& markers = *window.app.Markers();
    ASSERT_EQ(int(CMVTrace::Normal), markers.MarkerTrace());
    auto& chart = view.Chart();
    const double middle = (full.lo + full.hi) / 2;
    // Finds the first point at or above the middle, or the last point if there is none. With
    // points at 10, 20, 30 and 40 the middle is 25 and the result is 2: this index counts from 0,
    // the chart's from 1.
    int centre = chart.PointCount(1, 1) - 1;
    for (int p = 0; p < chart.PointCount(1, 1); ++p)
        if (chart.X(1, 1, p + 1) >= middle)
        {
            centre = p;
            break;
        }
    EXPECT_EQ(centre, markers.PointIndex(CTraceMarkers::Marker));
    char text[64];
    // The texts are compared character for character, so the two blanks before MHz and the single
    // one before dBmV count.
    std::snprintf(text, sizeof text, "%.3lf  MHz", chart.X(1, 1, centre + 1));
    EXPECT_EQ(text, chart.LabelOf(3)->text);
    std::snprintf(text, sizeof text, "%.3lf dBmV", chart.Y(1, 1, centre + 1));
    EXPECT_EQ(text, chart.LabelOf(2)->text);
    EXPECT_TRUE(chart.LabelOf(2)->shown);

    // T&hresholds > "&Display": the port's plan, fetched for the trace at hand, on series 5 to 14.
    const int before = drawn;
    ASSERT_TRUE(PumpUntil([&] { return drawn > before; }, 10s));
    window.frame.FindCommand(CMainFrame::ID_THRESHOLDS_DISPLAY)->trigger();
    ASSERT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
    // A message box ends the wait as well, so that the next line can report its text instead of a
    // bare timeout.
    ASSERT_TRUE(
        PumpUntil([&] { return chart.PointCount(1, 5) > 0 || !window.ui.messageBoxes.empty(); }, 10s));
    ASSERT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
    const LimitPlanRevision revision = window.app.Limits()->CachedRevision();
    // A port manager separate from the viewer's reads the plan again, asking with the revision the
    // viewer has cached, so the drawn lines are checked against the server's plan and not against
    // the viewer's copy.
    std::unique_ptr<IWendlePortManager> own;
    CLSID clsid{};
    ASSERT_HR(S_OK, GUIDFromString(kWendleFrontPortManagerClass, &clsid));
    ASSERT_HR(S_OK, window.server.CreatePortManager(clsid, own));
    std::vector<LimitPlanPoint> plan;
    ASSERT_HR(S_OK,
              own->MVGetMonitoringPlan(m_ports[0], m_token, {revision.major, revision.minor}, 250, plan));
    ASSERT_FALSE(plan.empty()) << "the simulator's plan of port 0";
    const double hole = chart.GroupOf(1).hole;
    // A plan of one point is drawn as two points. For such a plan the loop below checks the number
    // of points and the display flag, but no values.
    const int points = plan.size() == 1 ? 2 : static_cast<int>(plan.size());
    for (int k = 0; k < 5; ++k)
    {
        // Each of the five lines takes two neighbouring series: k = 0 uses 5 and 6, k = 2 uses 9
        // and 10, and k = 4 uses 13 and 14.
        const int s = 5 + 2 * k;
        ASSERT_EQ(points, chart.PointCount(1, s)) << "series " << s;
        EXPECT_EQ(1, chart.GroupOf(1).series[std::size_t(s - 1)].display);
        for (int j = 0; j < points && plan.size() > 1; ++j)
        {
            const LimitPlanPoint& m = plan[std::size_t(j)];
            // The bits shared by both fields decide. With enabled 5, a state of 1 gives 1 and the
            // level belongs in the first series; a state of 2 gives 0 and it belongs in the
            // second. The other series holds the hole value at that point.
            const bool active = (m.enabled & m.state[std::size_t(k)]) != 0;
            EXPECT_EQ(m.freq, chart.X(1, s, j + 1));
            EXPECT_EQ(active ? m.level[std::size_t(k)] : hole, chart.Y(1, s, j + 1)) << "line " << k + 1;
            EXPECT_EQ(active ? hole : m.level[std::size_t(k)], chart.Y(1, s + 1, j + 1)) << "line " << k + 1;
        }
    }
    zp::ui::testing::SaveScreenshot(&window.frame, "Wendle2Process");

    // Pause: no trace is drawn once MVHaltMultTrace has returned; Run: they come again.
    window.frame.FindCommand(CMainFrame::ID_PAUSE)->trigger();
    EXPECT_TRUE(window.app.IsHalted());
    EXPECT_FALSE(window.app.LiveThread().HasThread());
    // Taken once the command has returned. The wait that follows processes events, so a trace
    // still queued from before would be drawn and counted, and would fail the test.
    const int paused = drawn;
    QTest::qWait(1500);
    EXPECT_EQ(paused, drawn.load()) << "traces drawn while paused";
    window.frame.FindCommand(CMainFrame::ID_RUN)->trigger();
    EXPECT_FALSE(window.app.IsHalted());
    // Asks for at least three new traces, so a single late one does not pass for a running trace.
    EXPECT_TRUE(PumpUntil([&] { return drawn > paused + 2; }, 20s)) << "no trace after Run";
    window.frame.close();
    EXPECT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
}
} // namespace zp::server::test
