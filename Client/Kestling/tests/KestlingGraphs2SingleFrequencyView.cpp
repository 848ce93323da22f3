// The One Freq. Time Window view on the real 2D chart: series, holes and lone points, the time labels,
// header, units and axes, the reference level rules, zoom, the read-out labels by width, the empty trace
// (offscreen; TZ and a day-first locale pinned).
#include "KestlingFakes.h"
#include "KestlingGraphs2Zoom.h"
#include "KestlingTestTime.h"

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/SingleFrequencyView.h"

#include "Chart/Chart2D.h"
#include "Time/LocaleFormat.h"
#include "UiTesting.h"

#include <QLabel>
#include <QTest>

namespace
{
using zp::chart::Axis;
// Marks a hole. The tests put it into a trace and expect the chart's line series to hand the same
// number back, so it is both input and expected value.
constexpr double kSfH = 1e308;

// The frame as the view sees it, with real markers over the view's chart.
class CSfHost final : public IPSVViewHost, public IChartMarkersHost
{
public:
    std::string GetStatisticText() const override { return "Average"; }
    std::string GetStartTimeText() const override { return "09:00"; }
    std::string GetEndTimeText() const override { return "17:00"; }
    void SetStatusPane(int pane, const std::string& text) override
    {
        // The pane number is used directly as an index, so it has to be 0 to 2.
        panes[static_cast<std::size_t>(pane)] = text;
    }
    int GetRequestGraphType() const override { return PSV_ONE_FREQ_TIME_WINDOW; }
    CChartMarkers* GetChartMarkers() override { return &markers; }
    zp::chart::CChart2D* GetShown2DChart() override { return chart; }
    bool IsSummaryViewActive() const override { return false; }
    // Dereferences the pointer unchecked: set must point at a trace set before a view or marker
    // call reaches this.
    const StatisticTraceSet& GetTraceSet() const override { return *set; }
    double GetUnitsOffset() const override { return 0; }
    std::string GetThresholdName(int t) const override { return "T" + std::to_string(t); }

    std::array<std::string, 3> panes;
    // Built with a reference to the host while chart and set, declared below, have no value yet.
    // The rig's constructor body points both at real objects afterwards.
    CChartMarkers markers{*this};
    zp::chart::CChart2D* chart = nullptr;
    const StatisticTraceSet* set = nullptr;
};

// One self-contained viewer per test. Members are built in the order they are declared: app takes
// the server, doc takes app, and view takes app, doc and host, so moving a line can hand a
// constructor an object that does not exist yet. Destruction runs the other way, the view first. A
// test calls Fill, then Load, then reads the chart.
struct CSfRig
{
    CSfRig()
    {
        app.SetFrame(&frame);
        doc.SetThresholdNames({"T1", "T2", "T3", "T4"});
        // The view needs the host in its constructor and the host needs the view's chart, so the
        // circle can only be closed here, once both exist.
        host.chart = view.Chart2D();
        // Points into the document. Fill assigns new contents to that same object, so the pointer
        // stays good across fills.
        host.set = &doc.GetStatisticTraceSet();
        view.LoadChartStyle(PSV_ONE_FREQ_TIME_WINDOW); // as the frame does when it first shows the view
        view.resize(640, 480);
    }
    // A record of traces 15 minutes apart from 14/12/2026 09:00 UTC.
    void Fill(std::vector<std::pair<int, std::vector<double>>> traces)
    {
        StatisticTraceSet& set = doc.GetStatisticTraceSet();
        // Starts from a blank set, so a second Fill keeps no trace, code or text of the one
        // before.
        set = StatisticTraceSet{};
        set.nCount = static_cast<int>(traces.size());
        // The first trace sets the point count for the whole record, and each trace below gets
        // that same count, so a test has to pass traces of equal length.
        set.nPoints = traces.empty() ? 0 : static_cast<int>(traces[0].second.size());
        set.strStartDate = "14/12/2026";
        set.strStopDate = "14/12/2026";
        set.dFrequency = 21.5;
        set.strRevision = "7.X";
        set.strMPVersion = "MP Ver:7.X";
        const long start = static_cast<long>(KestlingUtc(2026, 12, 14, 9, 0));
        for (std::size_t k = 0; k < traces.size(); ++k)
        {
            StatisticTrace& e = set.traces[k];
            // The first of the pair is the statistic's code. In these tests codes 0 and 1 are
            // levels, drawn in chart group 1, while 3 and 4 are the percentages exceeding T1 and
            // T2, drawn in group 2.
            e.nCode = traces[k].first;
            e.bValid = 1;
            e.nPoints = set.nPoints;
            for (std::size_t i = 0; i < traces[k].second.size(); ++i)
            {
                // 900 seconds is the quarter hour between points: index 2 is start + 1800, which
                // is 09:30.
                e.times[i] = start + 900 * static_cast<long>(i);
                e.y[i] = traces[k].second[i];
            }
        }
    }
    void Load()
    {
        // The view reads what the document holds at this moment, so Fill comes before Load, and a
        // changed record needs another Load.
        view.OnActivateView(true);
        view.OnUpdate(PSV_ONE_FREQ_TIME_WINDOW);
    }
    zp::chart::CChart2D& Chart() { return *view.Chart2D(); }

    zp::ui::testing::CScratchHives hives;
    CFakePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CSfHost host;
    CSingleFrequencyView view{app, doc, host};
};
} // namespace

class KestlingGraphs2SingleFrequencyView : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Set before each test, as Qt Test runs init ahead of every test function. With UTC the
        // start time built by KestlingUtc reads 09:00 on any machine.
        qputenv("TZ", "UTC");
        ::tzset();
        // Only the address is handed over, so the formats are static: they have to outlive this
        // function.
        static const LOCALE_TIME_FORMATS formats{"%d/%m/%Y", "%A %d %B %Y", "%H:%M:%S", "%H:%M"};
        SetLocaleTimeFormats(&formats);
    }

    // A line cannot show a value with holes on both sides, so group 1 carries a second series for
    // those. In 5, hole, 7, hole, 8, 9 the values 5 and 7 stand alone and appear in series 4; 8
    // and 9 are joined by the line and are holes there.
    void LonePointsAreDrawnByTheirOwnSeries()
    {
        CSfRig rig;
        rig.Fill({{0, {5, kSfH, 7, kSfH, 8, 9}}});
        rig.Load();
        zp::chart::CChart2D& c = rig.Chart();
        QCOMPARE(c.PointCount(1, 1), 6);
        QCOMPARE(c.Y(1, 1, 2), kSfH); // a hole in the line
        // first value followed by a hole; a value between two holes; values with a neighbour
        const double lone[] = {5, kSfH, 7, kSfH, kSfH, kSfH};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(c.Y(1, 4, i + 1), lone[i]);
        // The vector counts from 0 and the chart's calls from 1, so series[3] is the series 4 read
        // above.
        QCOMPARE(c.GroupOf(1).series[3].display, 1);
        QCOMPARE(c.GroupOf(1).series[1].display, 2);
    }

    void OnlyThresholdStatisticsHideTheLevelAxis()
    {
        CSfRig rig;
        rig.Fill({{3, {10, 20}}});
        rig.Load();
        QVERIFY(!rig.Chart().AxisOf(Axis::Y).shown);
        QVERIFY(rig.Chart().AxisOf(Axis::Y2).shown);
        // The level group is left with a single point although the record has two.
        QCOMPARE(rig.Chart().PointCount(1, 1), 1);
        // With no level trace the maximum stays at -200, which the reference rule lifts to its
        // lower limit of -140.
        QCOMPARE(rig.view.DataMaximum(), -200.0);
        QCOMPARE(rig.view.ReferenceLevel(), -140.0);
        QCOMPARE(rig.Chart().Y(2, 1, 1), 10.0);
    }

    // -10 with an offset of -48.75 becomes -58.75, while the 12.5 of code 4 is a percentage and
    // passes unchanged.
    void TheLevelOffsetMovesLevelsOnly()
    {
        CSfRig rig;
        rig.app.SetLevelOffset(-48.75);
        rig.Fill({{0, {-10}}, {4, {12.5}}});
        rig.Load();
        QCOMPARE(rig.Chart().Y(1, 1, 1), -58.75);
        QCOMPARE(rig.Chart().Y(2, 2, 1), 12.5);
        QCOMPARE(rig.Chart().AxisOf(Axis::Y).title, std::string("dBm"));
        QCOMPARE(rig.Chart().GroupOf(2).series[1].legend, std::string("% Exceeding T2"));
    }

    // The reference is the maximum rounded up to a multiple of 10: 37.2 gives 40, -12.5 gives -10,
    // and 0 stays 0. -200 is held at the lower limit of -140. The axis then spans the 80 below the
    // reference, so 40 shows -40 to 40.
    void AutoReferenceAndItsLimits()
    {
        struct Case
        {
            double maximum;
            double expected;
        };
        CSfRig rig;
        rig.Fill({{0, {1}}});
        rig.Load();
        for (const Case& c : {Case{37.2, 40}, Case{-12.5, -10}, Case{0, 0}, Case{-200, -140}})
        {
            // Replaces the maximum found by the load, so the record's single value of 1 plays no
            // part in the cases.
            rig.view.SetDataMaximum(c.maximum);
            rig.view.AutoReference();
            QCOMPARE(rig.view.ReferenceLevel(), c.expected);
            QCOMPARE(rig.Chart().AxisOf(Axis::Y).max, c.expected);
            QCOMPARE(rig.Chart().AxisOf(Axis::Y).min, c.expected - 80);
        }
        rig.view.SetReferenceLevel(230);
        // 230 is above the upper limit and comes back as 220. A step up from there changes
        // nothing, and a step down takes 10 off.
        rig.view.ApplyReferenceLevel();
        QCOMPARE(rig.view.ReferenceLevel(), 220.0);
        rig.view.IncreaseRefLevel();
        QCOMPARE(rig.view.ReferenceLevel(), 220.0);
        rig.view.DecreaseRefLevel();
        QCOMPARE(rig.view.ReferenceLevel(), 210.0);
    }

    // Each point keeps an entry, but thinned ones hold a single space. Text stands at the even
    // indexes 0 to 92 and at the last, 95: 48 of the 96. Index 94 is blank because its text would
    // sit right beside the last one.
    void TimeLabelsAreThinnedOver96Points()
    {
        CSfRig rig;
        rig.Fill({{0, std::vector<double>(96, 1.0)}});
        rig.Load();
        const auto& labels = rig.Chart().AxisOf(Axis::X).valueLabels;
        QCOMPARE(labels.size(), std::size_t{96});
        const double start = static_cast<double>(KestlingUtc(2026, 12, 14, 9, 0));
        for (int i = 0; i < 96; ++i)
        {
            const bool text = (i % 2 == 0 && i <= 92) || i == 95;
            // The keys are whole seconds, which a double holds exactly, so looking them up by a
            // computed value works.
            const std::string& label = labels.at(start + 900.0 * i);
            QVERIFY2((label != " ") == text, std::to_string(i).c_str());
        }
        QCOMPARE(labels.at(start), std::string("09:00"));
    }

    // The dates come from the record, the times from the host's start and end texts, and the
    // frequency is printed with three decimals, so 21.5 reads 21.500.
    void TheHeaderNamesWindowAndFrequency()
    {
        CSfRig rig;
        rig.Fill({{0, {1, 2}}});
        rig.Load();
        QCOMPARE(rig.Chart().Model().header.text,
                 std::string("14/12/2026 09:00 - 14/12/2026 17:00\n21.500 MHz"));
        QCOMPARE(rig.host.panes[2], std::string("MP Ver:7.X"));
        QCOMPARE(rig.view.GetMPVersionText(), std::string("7.X"));
    }

    // The trace is present and valid but has no points, which differs from a record without
    // traces.
    void AnEmptyTraceShowsTheHeaderAndAnEmptyChart()
    {
        CSfRig rig;
        rig.Fill({{0, {}}});
        rig.Load();
        QVERIFY(!rig.Chart().Model().header.text.empty());
        QVERIFY(rig.Chart().AxisOf(Axis::X).valueLabels.empty());
        QCOMPARE(rig.Chart().PointCount(1, 1), 0);
    }

    void TheReadoutsNeedMoreThan375Pixels()
    {
        CSfRig rig;
        rig.Fill({{0, {1, 2, 3}}});
        rig.Load();
        rig.host.markers.ShowMarker(0, CChartMarkers::kMain, true);
        // 375 is the last width without read-outs and 376 the first with them; label 2 then sits
        // at 188, half of 376.
        rig.view.LayoutChart(375, 300);
        for (int label : {1, 2, 3, 7})
            QVERIFY(!rig.Chart().LabelOf(label)->shown);
        rig.view.LayoutChart(376, 300);
        for (int label : {1, 2, 3, 7})
            QVERIFY2(rig.Chart().LabelOf(label)->shown, std::to_string(label).c_str());
        QCOMPARE(rig.Chart().LabelOf(2)->x, 188);
        QCOMPARE(rig.Chart().PlotMargins().right, 200);
    }

    // Laid out before the load (no header yet), then a day of points: the area moves under the two-line
    // header, the legend's top is the area's height less 100, and the screenshot shows the day's time labels
    // readable at 900 pixels (the chart draws those that fit; the model keeps the view's).
    void TheLayoutKeepsTheHeaderAndPlacesTheLegend()
    {
        CSfRig rig;
        rig.view.resize(900, 620);
        rig.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        rig.Fill({{0, std::vector<double>(96, 1.0)}, {1, std::vector<double>(96, 6.0)}});
        // Gives the second trace a repeating ramp from 6 to 12 in place of the flat 6.0.
        for (std::size_t i = 0; i < 96; ++i)
            rig.doc.GetStatisticTraceSet().traces[1].y[i] = 6.0 + static_cast<double>(i % 7);
        rig.Load();
        zp::chart::CChart2D& c = rig.Chart();
        const auto* header = c.findChild<QLabel*>();
        QVERIFY(header && header->isVisible());
        QCOMPARE(header->height(), header->sizeHint().height());
        QVERIFY2(c.ChartArea().top > header->geometry().bottom(), std::to_string(c.ChartArea().top).c_str());
        QVERIFY(c.Model().chartAreaSizeOnly);
        // The area is 8 pixels narrower than the view: 900 - 8 = 892. The height loses 8 as well,
        // which puts the legend at 620 - 8 - 100 = 512.
        QCOMPARE(c.ChartArea().width, 892);
        QCOMPARE(c.Model().legendTop, 620 - 8 - 100);
        QCOMPARE(c.AxisOf(Axis::X).valueLabels.size(), std::size_t{96});
        (void)zp::ui::testing::SaveScreenshot(&rig.view, "KestlingGraphs2SingleFrequencyDay");
        // No load follows, so the resize alone has to move the legend, to 392.
        rig.view.resize(700, 500);
        QCOMPARE(c.Model().legendTop, 500 - 8 - 100);
    }

    // The frame's loss of the activation ends a marker drag: the marker no longer follows the mouse.
    void TheFramesDeactivationEndsAMarkerDrag()
    {
        CSfRig rig;
        rig.Fill({{0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}});
        rig.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        rig.Load();
        CChartMarkers& markers = rig.host.markers;
        markers.ShowMarker(0, CChartMarkers::kMain, true);
        const int centre = markers.GetMarkerPoint(CChartMarkers::kMain);
        int x = 0;
        int y = 0;
        // The marker counts points from 0 and the chart from 1, so centre + 1 is the marker's own
        // point and x is where the mouse can grab it.
        QVERIFY(rig.Chart().PointToPixel(1, 1, centre + 1, x, y));
        int first = 0;
        int last = 0;
        QVERIFY(rig.Chart().PointToPixel(1, 1, 1, first, y));
        QVERIFY(rig.Chart().PointToPixel(1, 1, 9, last, y));
        // Nine points have eight gaps between them, so this is the pixel distance from one point
        // to the next, rounded down.
        const int step = (last - first) / 8;
        const int row = rig.Chart().PlotArea().top + 60;
        rig.view.OnMouseDown(1, 0, x, row); // picks the marker up
        rig.view.OnMouseMove(1, 0, x, row);
        rig.view.OnMouseMove(1, 0, x + step, row);
        QCOMPARE(markers.GetMarkerPoint(CChartMarkers::kMain), centre + 1);
        rig.view.OnFrameActivation(false);
        // Were the drag still on, this second step would carry the marker to centre + 2.
        rig.view.OnMouseMove(1, 0, x + 2 * step, row);
        QCOMPARE(markers.GetMarkerPoint(CChartMarkers::kMain), centre + 1);
        rig.view.OnFrameActivation(true); // the view's rules again; the marker stays
        QCOMPARE(markers.GetMarkerTrace(CChartMarkers::kMain), 0);
    }

    void ZoomNarrowsAndResetRestores()
    {
        CSfRig rig;
        rig.Fill({{0, std::vector<double>(9, 1.0)}});
        rig.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
        rig.Load();
        // Kept as the last call: a failed check inside the helper returns from the helper only,
        // and the test would run on.
        CheckZoomNarrowsAndResetRestores(rig.view, "KestlingGraphs2SingleFrequencyView");
    }
};

ZP_QTEST_SUITE(KestlingGraphs2SingleFrequencyView, KestlingGraphs2SingleFrequencyView)
#include "KestlingGraphs2SingleFrequencyView.moc"
