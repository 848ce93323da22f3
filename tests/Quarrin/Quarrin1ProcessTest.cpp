// The 3D view against the real servers: the live road's site (ZPSecurity, Brenmarsh and the side servers'
// stand-ins under IceGrid) with the forwarding front, a headless Brackwater on 127.196.N.2 with a card in
// slot 2 and a push log, the unit taken up and monitoring on, and a real login. The view reads through the
// front's port manager: its classes in this process (the window and its 3D chart: under Xvfb), or the
// program started by its command line or its automation document. Every row shown must be a record the
// unit pushed, with the levels kept as the reads keep them.
#include "ViewerFrontSite.h"
#include "WendleLogs.h"

#include "Client/Quarrin/MainFrame.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/RawData.h"
#include "Client/Quarrin/RemoteQuarrinServer.h"
#include "Client/Quarrin/Wendle3DView.h"

#include "Chart/Chart3D.h"
#include "Com/Variant.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "TestSite.h"
#include "Ui/RecordingUiService.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <Ice/Ice.h>

#include "Wendle3D.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef ZP_QUARRIN_SHOTS
#define ZP_QUARRIN_SHOTS "."
#endif

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

QApplication& QuarrinQtApp()
{
    static int argc = 1;
    static char name[] = "Quarrin1Process";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // never destroyed, as the Wendle tests do
    return *app;
}

// The real columns of one record of the store: frequencies and levels of the measured points.
struct Q1PRow
{
    std::vector<double> x;
    std::vector<double> y;
};

Q1PRow RealColumns(const RawTraceRecord& rec, int row)
{
    Q1PRow out;
    for (int p = 0; p < rec.PointCount(); ++p)
        if (rec.real[p])
        {
            out.x.push_back(rec.value[0][p]);
            out.y.push_back(rec.value[row][p]);
        }
    return out;
}

// A pushed record as the reads keep it: three decimals, holes as holes; interpolated as a FAP ribbon row.
Q1PRow AsStored(const WendlePoints& pushed, bool interpolate)
{
    RawTraceRecord rec;
    const int n = static_cast<int>(std::min<std::size_t>(pushed.x.size(), kQuarrinMaxPoints));
    for (int p = 0; p < n; ++p)
    {
        rec.value[0][p] = pushed.x[p] >= kQuarrinMissingValue ? pushed.x[p] : QuarrinRoundLevel(pushed.x[p]);
        rec.value[1][p] = pushed.y[p] >= kQuarrinMissingValue ? pushed.y[p] : QuarrinRoundLevel(pushed.y[p]);
    }
    if (interpolate)
        QuarrinInterpolateHoles(rec, 2, n, kQuarrinMissingValue, true);
    Q1PRow out;
    out.x.assign(rec.value[0].begin(), rec.value[0].begin() + n);
    out.y.assign(rec.value[1].begin(), rec.value[1].begin() + n);
    return out;
}

// The index of the pushed record the row is, searched back from before `below`; -1 when none.
int PushedIndexOf(const Q1PRow& row, const std::vector<WendlePoints>& pushed, int below, bool interpolate)
{
    for (int k = std::min(below, static_cast<int>(pushed.size())) - 1; k >= 0; --k)
    {
        const Q1PRow stored = AsStored(pushed[k], interpolate);
        if (stored.x == row.x && stored.y == row.y)
            return k;
    }
    return -1;
}

// One line of the program's trace log: the rows handed to the chart.
struct Q1PUpdate
{
    int rows = 0;
    int columns = 0;
    std::vector<double> values;
    std::vector<double> Row(int r) const
    {
        return {values.begin() + static_cast<std::ptrdiff_t>(r) * columns,
                values.begin() + static_cast<std::ptrdiff_t>(r + 1) * columns};
    }
};

std::vector<Q1PUpdate> TraceLog(const std::string& path)
{
    std::vector<Q1PUpdate> updates;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        double seconds = 0;
        Q1PUpdate u;
        if (!(words >> seconds >> u.rows >> u.columns))
            continue;
        for (double v = 0; words >> v;)
            u.values.push_back(v);
        if (u.values.size() == static_cast<std::size_t>(u.rows) * static_cast<std::size_t>(u.columns))
            updates.push_back(std::move(u));
    }
    return updates;
}

// Whether a handed row is the pushed record's levels (holes drawn as 1000.0).
bool RowIsPushed(const std::vector<double>& row, const std::vector<WendlePoints>& pushed, bool interpolate)
{
    for (const WendlePoints& record : pushed)
    {
        const Q1PRow stored = AsStored(record, interpolate);
        if (stored.y.size() != row.size())
            continue;
        bool same = true;
        for (std::size_t p = 0; p < row.size() && same; ++p)
            same = (stored.y[p] >= kQuarrinHoleLevel ? kQuarrinHoleLevel : stored.y[p]) == row[p];
        if (same)
            return true;
    }
    return false;
}

void SaveChartPicture(CMainFrame& frame, const std::string& name)
{
    std::filesystem::create_directories(ZP_QUARRIN_SHOTS);
    (void)frame.View().Chart().RenderImage(640, 420).save(
        QString::fromStdString(std::string(ZP_QUARRIN_SHOTS) + "/" + name));
}

// The view's classes in this process over the remote server: the window shown with its startup style, the
// updates it draws counted.
struct Q1PClasses
{
    Q1PClasses()
    {
        frame.View().ApplyStartupStyle();
        frame.AttachApp();
        app.SetUpdateDrawnHook([this](const std::vector<double>&, int, int) { ++updates; });
        frame.show();
    }
    // Idles the view until it has drawn that many updates or has ended (a minute at the most).
    bool DrawsUpdates(int count)
    {
        return QTest::qWaitFor(
            [&]
            {
                app.OnIdle();
                return updates >= count || frame.IsClosed();
            },
            60000);
    }
    // The text of the last message box, empty when none was shown.
    std::string LastMessage() const
    {
        return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes.back().text;
    }

    zp::ui::CRecordingUiService ui;
    CRemoteQuarrinServer server;
    CWendle3DApp app{server};
    CMainFrame frame{app};
    int updates = 0;
};
} // namespace

class Quarrin1Process : public ViewerFrontProcessTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_FAIL() << "the 3D view needs a display: run under xvfb-run (as CTest does)";
        (void)QuarrinQtApp();
        ASSERT_NO_FATAL_FAILURE(SetUpViewerSite(ZP_BIN_DIR_Q));
        m_pushLog = (m_dir.path() / "push.log").string();
    }
    void TakeUp(const std::string& address, const std::vector<int>& ports)
    {
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(address, {}, {}, {"--push-log", m_pushLog}));
        ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn(ports));
    }
    HRESULT LaunchClasses(CWendle3DApp& app, int ports)
    {
        std::vector<std::string> names;
        std::vector<long> cards;
        std::vector<long> uids;
        for (int i = 0; i < ports; ++i)
        {
            names.push_back("Port " + std::to_string(i));
            cards.push_back(m_card);
            uids.push_back(m_ports[i]);
        }
        return app.LaunchWendle3D(m_ports[0], kQuarrinFrontPortManagerClass, "", m_token, names, cards, uids,
                                  static_cast<short>(ports), 0);
    }
    std::string m_pushLog;
};

TEST_F(Quarrin1Process, TheClassesShowOnePortsNewestPushedRecordsOverTime)
{
    ASSERT_NO_FATAL_FAILURE(TakeUp("127.196.1.2", {0}));
    Q1PClasses classes;
    ASSERT_EQ(0, LaunchClasses(classes.app, 1)) << classes.LastMessage();
    EXPECT_EQ(QString("3D Monitoring View - Port 0"), classes.frame.windowTitle());
    ASSERT_TRUE(classes.DrawsUpdates(4)) << classes.updates << " updates";
    ASSERT_FALSE(classes.frame.IsClosed()) << classes.LastMessage();
    classes.app.SetMonitoring(false);
    const std::vector<WendlePoints> pushed = PushedRecords(m_pushLog, 0);
    {
        std::lock_guard lock(classes.app.RawData().Lock());
        // The newest entry is a pushed record, each older one a record pushed before it.
        int below = static_cast<int>(pushed.size());
        for (int e = 0; e < 3; ++e)
        {
            const int k =
                PushedIndexOf(RealColumns(classes.app.RawData().History(e), 1), pushed, below, false);
            ASSERT_GE(k, 0) << "history entry " << e << " is no pushed record before record " << below;
            below = k;
        }
        // The newest grid row holds the newest entry's levels.
        const RawTraceRecord& newest = classes.app.RawData().History(0);
        for (int p = 0; p < classes.app.PointCount(); ++p)
        {
            const double v = newest.value[1][p] >= kQuarrinHoleLevel ? kQuarrinHoleLevel : newest.value[1][p];
            EXPECT_EQ(v, classes.app.GridValue(0, p)) << p;
        }
    }
    EXPECT_EQ(0u, classes.frame.GetPaneText(3).rfind("MP Ver.: ", 0)) << classes.frame.GetPaneText(3);
    EXPECT_EQ("dBmV", classes.frame.GetPaneText(2));
    SaveChartPicture(classes.frame, "Quarrin-process-FAT-ribbons.png");
    classes.frame.close();
    EXPECT_TRUE(classes.ui.messageBoxes.empty()) << classes.ui.messageBoxes.front().text;
}

TEST_F(Quarrin1Process, TheClassesShowEachOfThreePortsNewestRecordAcrossThePorts)
{
    ASSERT_NO_FATAL_FAILURE(TakeUp("127.196.2.2", {0, 1, 2}));
    Q1PClasses classes;
    ASSERT_EQ(0, LaunchClasses(classes.app, 3)) << classes.LastMessage();
    EXPECT_EQ(QString("3D Monitoring View - Multiports"), classes.frame.windowTitle());
    ASSERT_TRUE(classes.DrawsUpdates(3)) << classes.updates << " updates";
    ASSERT_FALSE(classes.frame.IsClosed()) << classes.LastMessage();
    classes.app.SetMonitoring(false);
    {
        std::lock_guard lock(classes.app.RawData().Lock());
        for (int port = 0; port < 3; ++port)
        {
            const std::vector<WendlePoints> pushed = PushedRecords(m_pushLog, port);
            const Q1PRow row = RealColumns(classes.app.RawData().FAPRecord(), port + 1);
            EXPECT_GE(PushedIndexOf(row, pushed, static_cast<int>(pushed.size()), true), 0)
                << "port " << port << ": " << row.y.size() << " points, no pushed record (" << pushed.size()
                << " pushed)";
        }
    }
    EXPECT_EQ(9, classes.frame.View().Chart().Model().group.rows);
    EXPECT_EQ("*", classes.frame.GetPaneText(3));
    SaveChartPicture(classes.frame, "Quarrin-process-FAP-ribbons.png");
    // The same data as a surface: prepared again without the ribbon copies and laid out anew.
    classes.app.SetRibbon(false);
    classes.app.RawData().CopyFAPFromLatest();
    classes.app.RawData().PrepareFAP();
    classes.app.SetRebuild();
    classes.app.OnNewData();
    EXPECT_EQ(3, classes.frame.View().Chart().Model().group.rows);
    SaveChartPicture(classes.frame, "Quarrin-process-FAP-surface.png");
    classes.frame.close();
    EXPECT_TRUE(classes.ui.messageBoxes.empty()) << classes.ui.messageBoxes.front().text;
}

TEST_F(Quarrin1Process, TheProgramStartedByItsCommandLineShowsThePushedRecordsAndFreesItsConnection)
{
    ASSERT_NO_FATAL_FAILURE(TakeUp("127.196.3.2", {0}));
    const std::string traceLog = (m_dir.path() / "trace.log").string();
    qputenv("ZP_QUARRIN_TRACE_LOG", traceLog.c_str());
    zp::testing::CChildProcess quarrin(ZP_BIN_DIR_Q + std::string("/Quarrin"),
                                       {"--port", std::to_string(m_ports[0]), "--card",
                                        std::to_string(m_card), "--label", "Port 0", "--user", "admin"},
                                       m_dir.path());
    qunsetenv("ZP_QUARRIN_TRACE_LOG");
    ASSERT_TRUE(quarrin.Started()) << "the program of the build: " << ZP_BIN_DIR_Q << "/Quarrin";
    (void)quarrin.Command("adminpass", 1);
    ASSERT_TRUE(zp::testing::Eventually([&] { return TraceLog(traceLog).size() >= 3; }, 60s))
        << TraceLog(traceLog).size() << " updates; the program said: " << ChildSaid(quarrin);
    const std::vector<WendlePoints> pushed = PushedRecords(m_pushLog, 0);
    for (const Q1PUpdate& u : TraceLog(traceLog))
        EXPECT_TRUE(RowIsPushed(u.Row(0), pushed, false))
            << "the newest row of an update is no pushed record";
    ASSERT_EQ(0, ::kill(quarrin.Pid(), SIGTERM));
    EXPECT_EQ(0, quarrin.Wait(30000)) << "ends as Exit does";
    ASSERT_NO_FATAL_FAILURE(ExpectConnectionsFree());
}

TEST_F(Quarrin1Process, TheProgramLaunchedThroughItsDocumentWithThreePortsShowsThePushedRecords)
{
    ASSERT_NO_FATAL_FAILURE(TakeUp("127.196.4.2", {0, 1, 2}));
    const std::string exe = std::filesystem::canonical(ZP_BIN_DIR_Q + std::string("/Quarrin")).string();
    const auto registered = zp::remote::test::RunCommand("'" + exe + "' -Regserver </dev/null");
    ASSERT_EQ(0, registered.status) << registered.output;
    const std::string traceLog = (m_dir.path() / "automation-trace.log").string();
    qputenv("ZP_QUARRIN_TRACE_LOG", traceLog.c_str());
    std::shared_ptr<zp::remote::CRemoteObject> document;
    std::shared_ptr<Ice::ObjectPrx> itf;
    const HRESULT created =
        zp::remote::CreateAutomationDocument("Wendle3D.Document", "IWendle3D", &document, &itf);
    qunsetenv("ZP_QUARRIN_TRACE_LOG");
    ASSERT_HR(S_OK, created);
    const auto view = Ice::uncheckedCast<Zephrin::Wendle3D::IWendle3DPrx>(itf)->ice_invocationTimeout(150000);
    auto names = std::make_shared<Zephrin::Types::Variant>();
    names->vt = VT_ARRAY | VT_BSTR;
    names->bounds = {{3, 0}};
    names->texts = {"Port 0", "Port 1", "Port 2"};
    auto cards = std::make_shared<Zephrin::Types::Variant>();
    cards->vt = VT_ARRAY | VT_I4;
    cards->bounds = {{3, 0}};
    cards->integers = {m_card, m_card, m_card};
    auto ports = std::make_shared<Zephrin::Types::Variant>();
    ports->vt = VT_ARRAY | VT_I4;
    ports->bounds = {{3, 0}};
    ports->integers = {m_ports[0], m_ports[1], m_ports[2]};
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&]
                        {
                            view->LaunchWendle3D(m_ports[0], kQuarrinFrontPortManagerClass, "", m_token,
                                                 names, cards, ports, 3, 0);
                            return S_OK;
                        }));
    document->Detach();
    const pid_t pid = ProgramWithEnvironment(exe, traceLog);
    ASSERT_NE(0, pid) << "the started program";
    const bool shown = zp::testing::Eventually([&] { return TraceLog(traceLog).size() >= 2; }, 60s);
    if (shown)
    {
        const Q1PUpdate last = TraceLog(traceLog).back();
        EXPECT_EQ(9, last.rows);
        // Grid rows 3r hold port r (the chart reverses them).
        for (int port = 0; port < 3; ++port)
            EXPECT_TRUE(RowIsPushed(last.Row(3 * port), PushedRecords(m_pushLog, port), true))
                << "port " << port;
    }
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_TRUE(zp::testing::Eventually([&] { return ::kill(pid, 0) != 0; }, 30s)) << "ends as Exit does";
    EXPECT_TRUE(shown) << TraceLog(traceLog).size() << " updates";
}

TEST_F(Quarrin1Process, AServerKilledWhileTracesFlowIsReportedAndTheViewEnds)
{
    ASSERT_NO_FATAL_FAILURE(TakeUp("127.196.5.2", {0}));
    Q1PClasses classes;
    ASSERT_EQ(0, LaunchClasses(classes.app, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return classes.updates >= 2; }, 60000));
    const int pid = m_site->ServerPid();
    ASSERT_NE(0, pid);
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGKILL));
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            classes.app.OnIdle();
            return classes.frame.IsClosed();
        },
        60000))
        << "the view did not end";
    bool reported = false;
    for (const auto& box : classes.ui.messageBoxes)
        reported = reported || box.text == quarrin_text::kServerGone;
    EXPECT_TRUE(reported) << (classes.ui.messageBoxes.empty() ? std::string("no message")
                                                              : classes.ui.messageBoxes.back().text);
    EXPECT_FALSE(classes.app.IsConnected()) << "exit calls the lost server no more";
}
} // namespace zp::server::test
