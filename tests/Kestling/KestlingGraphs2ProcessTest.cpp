// Both 2D graphs against the real servers: the client's test site, a headless simulated unit on 127.1.104.2
// taken up with port 0 keeping history. The window runs in this process, launched through the front, and is
// driven from its menu: a Time Window Summary of Average and % Exceeding threshold 1 with the plan's limit
// lines, exported and the export taken through the plan editor's history wizard into a plan; then a One Freq.
// Time Window of Average and Maximum, its reference level raised, the zoom commands off (a 2D graph), its
// export checked line for line.
#include "KestlingProcessViewer.h"
#include "KestlingTestTime.h"
#include "TakenUnitSite.h"

#include "RunWhenShown.h"

#include "Client/Aldmoor/PlanEditor/CMPFPHPropertySheet.h"
#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/History2DChart.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/RemotePSVServer.h"
#include "Client/Kestling/SingleFrequencyView.h"
#include "Client/Kestling/TimeWindowSummaryView.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Chart/Chart2D.h"
#include "Client/ViewerCommon/LimitLines.h"
#include "Common/ClientSession.h"
#include "Remote/Activation.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include "BRENMARSHLibPlans.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace zp::client::test;

namespace
{
constexpr const char* kKg2pFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKg2pUnitAddress = "127.1.104.2";

// The New Graph dialog answered once it is up: the graph type, the statistics (codes 0 to 6) checked and the
// others not, for One Freq. Time Window the frequency, OK.
void Kg2pAnswerNewGraph(int type, std::vector<int> statistics, double frequency = 0)
{
    KestlingWhenModalShows<CPSVPropertiesDlg>(
        [type, statistics, frequency](CPSVPropertiesDlg& dialog)
        {
            qobject_cast<QComboBox*>(dialog.GetDlgItem(1264))->setCurrentIndex(type);
            const int checks[] = {1262, 1263, 1118, 1131, 1136, 1140, 1143};
            for (int code = 0; code < 7; ++code)
                qobject_cast<QAbstractButton*>(dialog.GetDlgItem(checks[code]))
                    ->setChecked(std::find(statistics.begin(), statistics.end(), code) != statistics.end());
            if (type == PSV_ONE_FREQ_TIME_WINDOW)
                qobject_cast<QLineEdit*>(dialog.GetDlgItem(1002))
                    ->setText(QString::number(frequency, 'f', 3));
            qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDOK))->click();
        });
}

// The file's lines without their CR LF ends (and without the byte-order mark of the first).
std::vector<std::string> Kg2pLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    if (all.rfind("\xEF\xBB\xBF", 0) == 0)
        all.erase(0, 3);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < all.size();)
    {
        const std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos)
        {
            lines.push_back(all.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(all.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The client's session as the plan model reads it: the administrator's token (no login session, no
// keep-alive list).
class CKg2pSession final : public IClientSessionProvider
{
public:
    explicit CKg2pSession(long token) : m_token(token) { InstallClientSessionProvider(this); }
    ~CKg2pSession() override { InstallClientSessionProvider(nullptr); }
    long GetSecurityToken() const override { return m_token; }
    std::string GetServerName() const override { return "localhost"; }
    CLoginSession* GetLoginSession() const override { return nullptr; }
    COAUTHINFO* GetAuthInfo() override { return nullptr; }
    DWORD RegisterPingInterface(const std::string&, zp::remote::CRemoteObject*) override
    {
        return kNoPingCookie;
    }
    void UnregisterPingInterface(DWORD) override {}

private:
    long m_token;
};

// The viewer with the summary's and the one frequency graph's fetches, the summary's registered.
struct CKg2pViewer : CKestlingProcessViewer
{
    CKg2pViewer() { doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, &summary); }
    ~CKg2pViewer() { doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, nullptr); }

    CTWSGetDataDialog summary{app, doc};
    SFGetDataDialog single{app, doc};
};
} // namespace

class KestlingGraphs2Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_road.Start(kKg2pUnitAddress, {"history 2 0 1"}, false); }

    void cleanupTestCase() { m_road.Stop(); }

    void BothGraphsFromTheMenuOnThePortsArchive()
    {
        CKg2pViewer viewer;
        CPSVMainFrame::ResetFirstActivation();
        viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QTemporaryDir dir;
        // A summary of the Average, exported: the file the plan editor's history wizard takes (one level
        // trace).
        Kg2pAnswerNewGraph(PSV_TIME_WINDOW_SUMMARY, {0});
        viewer.doc.LaunchPSV(m_road.Port(), kKg2pFront, "localhost", m_road.Admin().token, "JBN 2 Port 1", 0);
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_TIME_WINDOW_SUMMARY,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        const StatisticTraceSet& set = viewer.doc.GetStatisticTraceSet();
        QCOMPARE(set.nCount, 1);
        QVERIFY2(set.nPoints > 0, std::to_string(set.nPoints).c_str());
        const auto points = static_cast<std::size_t>(set.nPoints);
        const std::vector<double> averageX(set.traces[0].x.begin(), set.traces[0].x.begin() + set.nPoints);
        const std::vector<double> averageY(set.traces[0].y.begin(), set.traces[0].y.begin() + set.nPoints);
        const std::string averagePath = dir.filePath("average.csv").toStdString();
        viewer.ui.QueueFileName(averagePath);
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
        const std::vector<std::string> averageLines = Kg2pLines(averagePath);
        QCOMPARE(averageLines.size(), std::size_t{5});
        QCOMPARE(averageLines[0], std::string("JBN 2 Port 1"));
        QCOMPARE(averageLines[2], std::string("Time Window Summary"));
        QVERIFY2(averageLines[3].rfind(" ," + PSVFormatG(averageX[0]) + ",", 0) == 0,
                 averageLines[3].c_str());
        QVERIFY2(averageLines[4].rfind("Average (dBmV),", 0) == 0, averageLines[4].c_str());

        // Average and % Exceeding threshold 1 over the same window.
        Kg2pAnswerNewGraph(PSV_TIME_WINDOW_SUMMARY, {0, 3});
        viewer.frame.PostNewGraph();
        QTRY_VERIFY2_WITH_TIMEOUT(set.nCount == 2, viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        QCOMPARE(viewer.frame.GetShownGraphType(), PSV_TIME_WINDOW_SUMMARY);
        QCOMPARE(set.traces[0].nCode, 0);
        QCOMPARE(set.traces[1].nCode, 3);
        QVERIFY2(set.nPoints > 0, std::to_string(set.nPoints).c_str());
        QVERIFY(viewer.summary.GetPlan() != nullptr);
        zp::chart::CChart2D& chart = *viewer.frame.GetShown2DChart();
        QCOMPARE(chart.PointCount(1, 1), set.traces[0].nPoints);
        QCOMPARE(chart.PointCount(2, 1), set.traces[1].nPoints); // % Exceeding threshold 1 on "y2"
        QVERIFY(chart.AxisOf(zp::chart::Axis::Y2).shown);
        QVERIFY(viewer.frame.GetPaneText(2).rfind("MP Ver:", 0) == 0);

        // Thresholds > Display from the menu: the plan's threshold 1 line (group 1 series 5) through the
        // plan's levels.
        viewer.frame.UpdateCommandStates();
        QAction* display = viewer.frame.FindCommand(CPSVMainFrame::ID_THRESHOLDS_DISPLAY);
        QVERIFY(display && display->isEnabled() && !display->isChecked());
        display->trigger();
        auto* summaryView = dynamic_cast<CTimeWindowSummaryView*>(viewer.frame.ShownView());
        QVERIFY(summaryView && summaryView->LimitLines().IsDisplayed());
        QVERIFY(summaryView->LimitLines().AnySeriesShown());
        QVERIFY(!chart.IsBatched());
        const std::vector<LimitPlanPoint>& plan = *viewer.summary.GetPlan();
        const auto onPlan =
            std::find_if(plan.begin(), plan.end(), [](const LimitPlanPoint& p) { return p.present == 1; });
        QVERIFY2(onPlan != plan.end(), std::to_string(plan.size()).c_str());
        // Threshold 1 where it is active on series 5, where it is not on series 6.
        const int limitSeries = (onPlan->enabled & onPlan->state[0]) != 0 ? 5 : 6;
        bool drawn = false;
        for (int i = 1; i <= chart.PointCount(1, limitSeries); ++i)
            drawn = drawn || (std::fabs(chart.X(1, limitSeries, i) - onPlan->freq) < 1e-6 &&
                              std::fabs(chart.Y(1, limitSeries, i) - onPlan->level[0]) < 1e-6);
        QVERIFY2(drawn, (std::to_string(onPlan->freq) + " " + std::to_string(onPlan->level[0])).c_str());
        QCOMPARE(chart.GroupOf(1).series[4].display, 1);
        QCOMPARE(chart.GroupOf(1).series[5].display, 1);
        viewer.frame.UpdateCommandStates();
        QVERIFY(display->isChecked());
        QTest::qWait(300);
        (void)zp::ui::testing::SaveScreenshot(&viewer.frame, "KestlingGraphs2ProcessSummary");

        // Exported; the plan editor's history wizard refuses that file (two traces) and takes the Average's
        // into a plan: threshold 1 6 dB above the Average, the others off.
        const std::string path = dir.filePath("summary.csv").toStdString();
        viewer.ui.QueueFileName(path);
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
        const std::vector<std::string> summaryLines = Kg2pLines(path);
        QCOMPARE(summaryLines.size(), std::size_t{6});
        QCOMPARE(summaryLines[2], std::string("Time Window Summary"));
        QVERIFY2(summaryLines[4].rfind("Average (dBmV),", 0) == 0, summaryLines[4].c_str());
        QVERIFY2(summaryLines[5].rfind("% Exceeding ", 0) == 0 &&
                     summaryLines[5].find(" (%),") != std::string::npos,
                 summaryLines[5].c_str());
        CCMPFPHPropertySheet sheet(nullptr, 0);
        sheet.SetFreqRange(0, 1000);
        int result = 0;
        QVERIFY(zp::client::test::RunWhenShown(
            sheet,
            [&]
            {
                const auto next = [&] { sheet.GetButton(zp::ui::ID_WIZNEXT)->click(); };
                QTest::keyClicks(sheet.m_filePage.GetPathEdit(), QString::fromStdString(path));
                next();
                QCOMPARE(sheet.GetActiveIndex(), 0);
                QVERIFY2(viewer.Message().find("only one Performance History trace") != std::string::npos,
                         viewer.Message().c_str());
                viewer.ui.messageBoxes.clear();
                viewer.ui.QueueFileName(averagePath);
                sheet.m_filePage.OnBrowse();
                QVERIFY(sheet.m_filePage.IsLoaded());
                next();
                QVERIFY2(sheet.GetActiveIndex() == 1, viewer.Message().c_str());
                static_cast<QAbstractButton*>(sheet.m_threshold1Page.GetDlgItem(1489))->click();
                static_cast<QLineEdit*>(sheet.m_threshold1Page.GetDlgItem(1504))->setText("6");
                static_cast<QLineEdit*>(sheet.m_threshold1Page.GetDlgItem(1519))->setText("2");
                static_cast<QLineEdit*>(sheet.m_threshold1Page.GetDlgItem(1520))->setText("3");
                next();
                QCOMPARE(sheet.GetActiveIndex(), 2);
                next();
                next();
                next();
                QCOMPARE(sheet.GetActiveIndex(), 5);
                sheet.GetButton(zp::ui::ID_WIZFINISH)->click();
            },
            &result));
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        QCOMPARE(result, zp::ui::ID_WIZFINISH);
        QCOMPARE(sheet.Parser().GetCount(), set.nPoints);
        QCOMPARE(set.nPoints, static_cast<int>(points)); // the same plan's frequencies
        // The port's plan from the front's port manager, replaced by the wizard's (not saved).
        CKg2pSession session(m_road.Admin().token);
        zp::remote::RemoteQI qi{"IMonitoringPlanEdit", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> planObject;
        QCOMPARE(zp::remote::CreateInstanceEx(MakeGuid(kKg2pFront), "localhost", 1, &qi, &planObject), S_OK);
        QCOMPARE(qi.hr, S_OK);
        CMonitoringPlan made;
        QVERIFY2(made.GetLatest(m_road.Port(),
                                Ice::uncheckedCast<Zephrin::Brenmarsh::IMonitoringPlanEditPrx>(qi.itf), TRUE),
                 viewer.Message().c_str());
        QVERIFY(CMonitoringPlanIter(made, CMonitoringPlanIter::MP_ITER_PRESENT).Count() > 0);
        sheet.GeneratePlan(made);
        QCOMPARE(viewer.ui.messageBoxes.size(), std::size_t{1}); // "Monitoring Plan successful generated."
        viewer.ui.messageBoxes.clear();
        QCOMPARE(CMonitoringPlanIter(made, CMonitoringPlanIter::MP_ITER_PRESENT).Count(), set.nPoints);
        for (int i = 0; i < set.nPoints; ++i)
        {
            const double f = averageX[static_cast<std::size_t>(i)];
            QVERIFY2(made.HasFrequency(sheet.Parser().GetFrequency(i)), std::to_string(f).c_str());
            QVERIFY(std::fabs(sheet.Parser().GetFrequency(i) - f) < 0.0051);
        }
        CMonitoringPlanIter present(made, CMonitoringPlanIter::MP_ITER_PRESENT);
        for (int slot = present.Next(); slot >= 0; slot = present.Next())
        {
            const CMPMeasurement& m = made.GetAt(slot);
            long en = 0, det = 0, rbw = 0, vbw = 0;
            double f = 0.0;
            unsigned long dwell = 0;
            m.GetParameters(en, f, dwell, det, rbw, vbw);
            int i = 0;
            while (i + 1 < set.nPoints && std::fabs(averageX[static_cast<std::size_t>(i)] - f) > 0.0051)
                ++i;
            long state = 0;
            short op = 0;
            double level = 0.0;
            unsigned long z = 0, x = 0, y = 0;
            m.GetLimit(0, state, op, level, z, x, y);
            QCOMPARE(state, 1L);
            QVERIFY2(std::fabs(level - (averageY[static_cast<std::size_t>(i)] + 6.0)) < 0.001,
                     (std::to_string(f) + " " + std::to_string(level)).c_str());
            QCOMPARE(x, 2UL);
            QCOMPARE(y, 3UL);
            m.GetLimit(1, state, op, level, z, x, y);
            QCOMPARE(state, 0L);
        }

        // One Freq. Time Window at a plan frequency, Average and Maximum, within the client's span.
        const double frequency = set.traces[0].x[0];
        viewer.doc.SetFreqRange(set.traces[0].x[0],
                                set.traces[0].x[static_cast<std::size_t>(set.nPoints - 1)]);
        viewer.doc.SetFetchDialog(PSV_ONE_FREQ_TIME_WINDOW, &viewer.single);
        Kg2pAnswerNewGraph(PSV_ONE_FREQ_TIME_WINDOW, {0, 1}, frequency);
        viewer.frame.PostNewGraph();
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_ONE_FREQ_TIME_WINDOW,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        QCOMPARE(set.nCount, 2);
        QCOMPARE(set.traces[0].nCode, 0);
        QCOMPARE(set.traces[1].nCode, 1);
        QVERIFY(set.nPoints > 0);
        QVERIFY(std::fabs(set.dFrequency - frequency) < 0.001);
        auto* singleView = dynamic_cast<CSingleFrequencyView*>(viewer.frame.ShownView());
        QVERIFY(singleView);
        zp::chart::CChart2D& single = *viewer.frame.GetShown2DChart();

        // Increase Ref Level from the menu: the level axis one step (10 dB) up.
        const double reference = singleView->ReferenceLevel();
        viewer.frame.UpdateCommandStates();
        QAction* increase = viewer.frame.FindCommand(CPSVMainFrame::ID_INCREASE_REF_LEVEL);
        QVERIFY(increase && increase->isEnabled());
        increase->trigger();
        QCOMPARE(singleView->ReferenceLevel(), std::min(reference + singleView->Step(), 220.0));
        QCOMPARE(single.AxisOf(zp::chart::Axis::Y).max, singleView->ReferenceLevel());
        QVERIFY(!single.IsBatched());
        // The zoom commands are the 3D graphs' (the frame's rule): off while a 2D graph is shown, and the
        // accelerator leaves the time axis as loaded.
        viewer.frame.UpdateCommandStates();
        for (UINT id : {CPSVMainFrame::ID_ZOOM_IN, CPSVMainFrame::ID_ZOOM_OUT, CPSVMainFrame::ID_RESET_ZOOM})
            QVERIFY2(!viewer.frame.FindCommand(id)->isEnabled(), std::to_string(id).c_str());
        const double shownMin = single.AxisOf(zp::chart::Axis::X).shownMin;
        const double shownMax = single.AxisOf(zp::chart::Axis::X).shownMax;
        QTest::keyClick(&viewer.frame, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(single.AxisOf(zp::chart::Axis::X).shownMin, shownMin);
        QCOMPARE(single.AxisOf(zp::chart::Axis::X).shownMax, shownMax);
        QTest::qWait(300);
        (void)zp::ui::testing::SaveScreenshot(&viewer.frame, "KestlingGraphs2ProcessSingleFrequency");

        // A marker picked up for a drag, then another window takes the activation: the drag ends there (the
        // frame hands its loss to the view, the view to the markers).
        CChartMarkers& markers = *viewer.frame.GetChartMarkers();
        markers.ShowMarker(0, CChartMarkers::kMain, true);
        const int picked = markers.GetMarkerPoint(CChartMarkers::kMain);
        int px = 0;
        int py = 0;
        QVERIFY(single.PointToPixel(1, 7, 1, px, py));
        const int row = single.PlotArea().top + 60;
        QVERIFY(picked + 2 < set.nPoints);
        int next = 0;
        QVERIFY(single.PointToPixel(1, 1, picked + 3, next, py));
        viewer.frame.activateWindow();
        QTRY_VERIFY(viewer.frame.isActiveWindow());
        singleView->OnMouseDown(1, 0, px, row);
        singleView->OnMouseMove(1, 0, px, row);
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!viewer.frame.isActiveWindow());
        singleView->OnMouseMove(1, 0, next, row);
        QCOMPARE(markers.GetMarkerPoint(CChartMarkers::kMain), picked);
        other.close();
        markers.ShowMarker(0, CChartMarkers::kMain, false);

        // Exported: each statistic's name, the column titles, a line per point (the time of day, the value in
        // the level unit or a blank), a blank line.
        const std::string singlePath = dir.filePath("single.csv").toStdString();
        viewer.ui.QueueFileName(singlePath);
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
        const std::vector<std::string> lines = Kg2pLines(singlePath);
        const auto n = static_cast<std::size_t>(set.nPoints);
        QCOMPARE(lines.size(), 2 + 2 * (2 + n + 1));
        QCOMPARE(lines[0], std::string("One Freq. Time Window"));
        QCOMPARE(lines[1], std::string());
        for (std::size_t k = 0; k < 2; ++k)
        {
            const std::size_t at = 2 + k * (n + 3);
            QCOMPARE(lines[at], std::string(k == 0 ? "Average" : "Maximum"));
            QCOMPARE(lines[at + 1], std::string("Date, Amplitude (dBmV)"));
            const StatisticTrace& e = set.traces[k];
            for (std::size_t i = 0; i < n; ++i)
            {
                const std::string& line = lines[at + 2 + i];
                const std::string value = e.y[i] >= 1e308 ? std::string(" ") : PSVFormatG(e.y[i]);
                const std::string tail = " " + history2d::TimeText(e.times[i]) + "," + value;
                QVERIFY2(line.size() > tail.size() &&
                             line.compare(line.size() - tail.size(), tail.size(), tail) == 0,
                         (line + " | " + tail).c_str());
            }
            QCOMPARE(lines[at + 2 + n], std::string());
        }
        viewer.doc.SetFetchDialog(PSV_ONE_FREQ_TIME_WINDOW, nullptr);
        viewer.frame.close();
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(KestlingGraphs2Process, KestlingGraphs2Process)
#include "KestlingGraphs2ProcessTest.moc"
