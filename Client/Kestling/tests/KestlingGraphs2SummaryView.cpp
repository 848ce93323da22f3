// The Time Window Summary view on the real 2D chart: series over frequency with holes, the frequency labels,
// the reference level from a maximum of 0 up, the frequency span's extremes, the Thresholds menu with the
// plan's limit lines (offscreen).
#include "KestlingFakes.h"
#include "KestlingGraphs2Zoom.h"
#include "KestlingTestTime.h"

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/TimeWindowSummaryView.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Chart/Chart2D.h"
#include "Client/ViewerCommon/LimitLines.h"
#include "Ui/CmdTarget.h"
#include "UiTesting.h"

#include <QAction>
#include <QTest>

namespace
{
using zp::chart::Axis;
// Marks a hole in a trace; the chart is expected to return it unchanged, without the level offset.
constexpr double kTwH = 1e308;

// Stands in for the frame with fixed texts. It has no chart markers, unlike the host of the single
// frequency tests.
class CTwHost final : public IPSVViewHost
{
public:
    std::string GetStatisticText() const override { return "Average"; }
    std::string GetStartTimeText() const override { return "09:00"; }
    std::string GetEndTimeText() const override { return "17:00"; }
    void SetStatusPane(int pane, const std::string& text) override
    {
        panes[static_cast<std::size_t>(pane)] = text;
    }
    int GetRequestGraphType() const override { return PSV_TIME_WINDOW_SUMMARY; }
    std::array<std::string, 3> panes;
};

// One viewer per test, built in the order of declaration: app needs the server, doc needs app, the
// fetch dialog needs both, and the view comes last. Tests call Fill and then Load; those using
// limit lines set the plan on the fetch dialog before the load.
struct CTwRig
{
    CTwRig()
    {
        app.SetFrame(&frame);
        doc.SetThresholdNames({"T1", "T2", "T3", "T4"});
        doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, &fetch);
        view.LoadChartStyle(PSV_TIME_WINDOW_SUMMARY); // as the frame does when it first shows the view
        view.resize(640, 480);
    }
    // The dialog is declared after the document and so is destroyed before it. Taking it out here,
    // ahead of any member's destruction, keeps the document from holding a pointer to a dead
    // dialog.
    ~CTwRig() { doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, nullptr); }
    // Traces over n frequencies 5 MHz upwards, 0.5 MHz apart.
    void Fill(std::vector<std::pair<int, std::vector<double>>> traces)
    {
        StatisticTraceSet& set = doc.GetStatisticTraceSet();
        // Clears the former record first, so a later Fill with fewer traces leaves none of the old
        // ones behind.
        set = StatisticTraceSet{};
        set.nCount = static_cast<int>(traces.size());
        set.nPoints = traces.empty() ? 0 : static_cast<int>(traces[0].second.size());
        set.strStartDate = "14/12/2026";
        set.strStopDate = "14/12/2026";
        set.strRevision = "3.X";
        set.strMPVersion = "MP Ver:3.X";
        for (std::size_t k = 0; k < traces.size(); ++k)
        {
            StatisticTrace& e = set.traces[k];
            e.nCode = traces[k].first;
            e.bValid = 1;
            e.nPoints = static_cast<int>(traces[k].second.size());
            for (std::size_t i = 0; i < traces[k].second.size(); ++i)
            {
                // Index 2 lies at 5.0 + 0.5 * 2 = 6.0 MHz.
                e.x[i] = 5.0 + 0.5 * static_cast<double>(i);
                e.y[i] = traces[k].second[i];
            }
        }
    }
    void Load()
    {
        view.OnActivateView(true);
        view.OnUpdate(PSV_TIME_WINDOW_SUMMARY);
    }
    zp::chart::CChart2D& Chart() { return *view.Chart2D(); }
    // The command's item after the update pass: enabled, checked.
    std::pair<bool, bool> Item(UINT id)
    {
        // A new action is enabled and unchecked. A false first value therefore means that the
        // view's update pass disabled the command, and a true second value that it checked it.
        QAction action;
        zp::ui::CCmdUI ui(&action);
        ui.m_nID = id;
        ui.DoUpdate(view);
        return {action.isEnabled(), action.isChecked()};
    }
    // True when the view handled the command.
    bool Run(UINT id) { return view.RouteCommand(id) != FALSE; }

    zp::ui::testing::CScratchHives hives;
    CFakePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CTWSGetDataDialog fetch{app, doc};
    CTwHost host;
    CTimeWindowSummaryView view{app, doc, host};
};
} // namespace

class KestlingGraphs2SummaryView : public QObject
{
    Q_OBJECT

private slots:
    // The offset applies to levels only: -10 becomes -58.75, the hole stays a hole, and the
    // percentage 7 is unchanged. The maximum is 2 - 48.75 = -46.75, so neither the hole's huge
    // value nor the percentages count towards it. The load must also leave the chart out of batch
    // mode.
    void SeriesOverFrequencyWithHoles()
    {
        CTwRig rig;
        rig.app.SetLevelOffset(-48.75);
        rig.Fill({{0, {-10, kTwH, 2}}, {3, {5, 6, 7}}});
        rig.Load();
        zp::chart::CChart2D& c = rig.Chart();
        QCOMPARE(c.Y(1, 1, 1), -58.75);
        QCOMPARE(c.Y(1, 1, 2), kTwH);
        QCOMPARE(c.Y(2, 1, 3), 7.0);
        QCOMPARE(c.X(1, 1, 3), 6.0);
        QCOMPARE(rig.view.DataMaximum(), 2 - 48.75);
        QCOMPARE(c.AxisOf(Axis::Y).title, std::string("dBm"));
        QCOMPARE(c.Model().header.text, std::string("14/12/2026 09:00 - 14/12/2026 17:00"));
        QCOMPARE(c.GroupOf(2).series[0].legend, std::string("% Exceeding T1"));
        QCOMPARE(rig.host.panes[2], std::string("MP Ver:3.X"));
        QVERIFY(!c.IsBatched());
    }

    // 14 points each keep a label, while 300 are cut down to 15. That is one label per 20 points,
    // so index 20 has one, at 5 + 0.5 * 20 = 15 MHz, printed with two decimals.
    void FrequencyLabelsAreThinnedFrom15On()
    {
        struct Case
        {
            int points;
            std::size_t labels;
        };
        for (const Case& c : {Case{14, 14}, Case{300, 15}})
        {
            CTwRig rig;
            rig.Fill({{0, std::vector<double>(static_cast<std::size_t>(c.points), 1.0)}});
            rig.Load();
            const auto& labels = rig.Chart().AxisOf(Axis::X).valueLabels;
            QCOMPARE(labels.size(), c.labels);
            if (c.points == 300)
                QCOMPARE(labels.at(15.0), std::string("15.00")); // point 20
        }
    }

    // Rounds up to tens as the single frequency view does, with one difference: a maximum of
    // exactly 0 gives 10 here and 0 there. The lower limit of -140, the upper limit of 220 and the
    // span of 80 are the same.
    void AutoReferenceRoundsUpFromZero()
    {
        struct Case
        {
            double maximum;
            double expected;
        };
        CTwRig rig;
        rig.Fill({{0, {1}}});
        rig.Load();
        for (const Case& c : {Case{37.2, 40}, Case{-12.5, -10}, Case{0, 10}, Case{-200, -140}})
        {
            rig.view.SetDataMaximum(c.maximum);
            rig.view.AutoReference();
            rig.Chart().SetBatch(false); // as the frame does after the call
            QCOMPARE(rig.view.ReferenceLevel(), c.expected);
            QCOMPARE(rig.Chart().AxisOf(Axis::Y).min, c.expected - 80);
        }
        rig.view.SetReferenceLevel(230);
        rig.view.ApplyReferenceLevel();
        // Ends the batch as the caller has to after this call; the check below shows that one call
        // is enough.
        rig.Chart().SetBatch(false);
        QCOMPARE(rig.view.ReferenceLevel(), 220.0);
        QVERIFY(!rig.Chart().IsBatched());
    }

    // Code 4 is a percentage, so there is no level for a limit line to be compared with: the level
    // axis is hidden, its group is left with one point, and the seven menu commands 32800 to 32806
    // are all disabled.
    void OnlyPercentagesDisableTheThresholds()
    {
        CTwRig rig;
        rig.Fill({{4, {1, 2}}});
        rig.Load();
        QVERIFY(!rig.Chart().AxisOf(Axis::Y).shown);
        QCOMPARE(rig.Chart().PointCount(1, 1), 1);
        for (UINT id = 32800; id <= 32806; ++id)
            QVERIFY2(!rig.Item(id).first, std::to_string(id).c_str());
    }

    // 32800 switches the display of the lines, 32801 turns all lines on, and 32802 switches
    // threshold 1. Display and the single lines are separate states: a line can be on while
    // nothing is displayed.
    void TheThresholdsMenuDrivesTheLimitLines()
    {
        CTwRig rig;
        LimitPlanPoint point;
        point.enabled = 1;
        point.state = {1, 1, 1, 1, 1};
        point.level = {10, 5, -5, -10, 0};
        // Copied before any frequency is set, so the two points share states and levels and differ
        // only in their 6.0 and 5.0 MHz.
        LimitPlanPoint second = point;
        second.freq = 6.0;
        point.freq = 5.0;
        // The plan has to be in the dialog before the load, which is when the view gets its limit
        // lines.
        rig.fetch.SetPlan({point, second});
        rig.Fill({{0, {1, 2, 3}}});
        rig.Load();
        // A plan alone shows nothing; the display starts off.
        QVERIFY(!rig.view.LimitLines().IsDisplayed());
        QCOMPARE(rig.Item(32800), std::make_pair(true, false));
        QVERIFY(!rig.Item(32801).first); // display off
        QVERIFY(rig.Run(32800));
        QVERIFY(rig.view.LimitLines().IsDisplayed());
        QVERIFY(rig.view.LimitLines().AnySeriesShown());
        QVERIFY(!rig.Chart().IsBatched());
        QVERIFY(!rig.Item(32801).first); // every line on: All has nothing to do
        QVERIFY(rig.Run(32802));         // threshold 1 off
        QVERIFY(!rig.view.LimitLines().IsLineOn(1));
        QCOMPARE(rig.Item(32802), std::make_pair(true, false));
        // With one line off, All has work to do again and is enabled.
        QVERIFY(rig.Item(32801).first);
        QVERIFY(rig.Run(32801));
        QVERIFY(rig.view.LimitLines().AllLinesOn());
        // The second run of the same command switches the display off, which hides the series
        // although the lines are still on.
        QVERIFY(rig.Run(32800));
        QVERIFY(!rig.view.LimitLines().AnySeriesShown());
    }

    // The points lie at 5, 5.5, 6 and 6.5 MHz, so the span holds 20 and 3 of the first trace and
    // 40 and 50 of the second. The extremes are 50 and 3, each with the offset: 1.25 and -45.75.
    void TheFrequencySpanTakesItsExtremesFromTheLevelSeries()
    {
        CTwRig rig;
        rig.app.SetLevelOffset(-48.75);
        rig.Fill({{0, {1, 20, 3, 4}}, {1, {30, 40, 50, 60}}});
        rig.Load();
        rig.view.SetFrequencyRange(5.5, 6.5); // indexes 1 and 2 (6.5 MHz is the first not below the stop)
        QCOMPARE(rig.view.DataMaximum(), 50 - 48.75);
        QCOMPARE(rig.view.DataMinimum(), 3 - 48.75);
        // The chosen start is also written to the document, not just to the view.
        QCOMPARE(rig.doc.m_dStartFrequency, 5.5);
        // A fetch of fewer statistics: the span reads the new level series only.
        rig.Fill({{0, {1, 20, 3, 4}}});
        rig.Load();
        rig.view.SetFrequencyRange(5.5, 6.5);
        // Only 20 and 3 remain in the span, giving -28.75. A leftover second trace would show up
        // as 1.25.
        QCOMPARE(rig.view.DataMaximum(), 20 - 48.75);
    }

    // The layout: the area by its size with the summary's margins, the legend's top the area's height less
    // 100; 300 frequencies at 900 pixels (the screenshot shows their labels apart).
    void TheLayoutPlacesTheLegendAndTheFrequencyLabels()
    {
        CTwRig rig;
        rig.Fill({{0, std::vector<double>(300, 1.0)}, {3, std::vector<double>(300, 20.0)}});
        rig.view.resize(900, 620);
        rig.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        rig.Load();
        zp::chart::CChart2D& c = rig.Chart();
        QVERIFY(c.Model().chartAreaSizeOnly);
        // The area is the view less 8 pixels each way: 892 wide and 612 high, which puts the
        // legend at 512.
        QCOMPARE(c.ChartArea().width, 892);
        QCOMPARE(c.PlotMargins().left, 55);
        QCOMPARE(c.PlotMargins().right, 150);
        QCOMPARE(c.Model().legendTop, 620 - 8 - 100);
        (void)zp::ui::testing::SaveScreenshot(&rig.view, "KestlingGraphs2Summary300");
    }

    void ZoomNarrowsAroundTheMiddle()
    {
        CTwRig rig;
        // Nine points run from 5 to 9 MHz, which leaves the zoom room to narrow on both sides.
        rig.Fill({{0, std::vector<double>(9, 1.0)}});
        rig.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        rig.Load();
        CheckZoomNarrowsAndResetRestores(rig.view, "KestlingGraphs2SummaryView");
    }
};

ZP_QTEST_SUITE(KestlingGraphs2SummaryView, KestlingGraphs2SummaryView)
#include "KestlingGraphs2SummaryView.moc"
