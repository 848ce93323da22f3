// The chart markers on a 2D chart of the frame (a stand-in view for the 2D graphs of a later part) over a
// trace set the test gives the document: the trace commands, centring, stepping over missing points, the
// read-outs ("Unavailable", units, percentages, times), a narrow chart, clicks and drags of two markers.
#include "KestlingViewer2Rig.h"

#include "Chart/Chart2D.h"

namespace
{
constexpr double kMkMissing = 1e308;
const long kMkStart = static_cast<long>(KestlingUtc(2026, 6, 10, 8, 0));

// A trace of ten points at 5, 10, ... 50 MHz and a quarter of an hour apart.
StatisticTrace MkTrace(int code, const std::vector<double>& y)
{
    StatisticTrace trace;
    trace.nCode = code;
    trace.nPoints = static_cast<int>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        trace.y[i] = y[i];
        trace.x[i] = 5.0 + 5.0 * static_cast<double>(i);
        trace.times[i] = kMkStart + 900 * static_cast<long>(i);
    }
    return trace;
}

// The frame showing a 2D graph of the type with Average (0), Minimum (2) and threshold 1 (3).
struct CMkRig : CKv2Rig
{
    explicit CMkRig(int type = PSV_TIME_WINDOW_SUMMARY, double offset = 0.0)
    {
        app.SetLevelOffset(offset);
        doc.SetThresholdNames({"Upper High", "Upper Low", "Lower High", "Lower Low"});
        StatisticTraceSet& set = doc.GetStatisticTraceSet();
        set.nCount = 3;
        set.traces[0] = MkTrace(0, {1, 2, 3, kMkMissing, 5, 7, 7, 8, 9, kMkMissing});
        set.traces[1] = MkTrace(2, {1, 2, 3, 4, 5, kMkMissing, 7, 8, 9, 10});
        set.traces[2] = MkTrace(3, {0, 12.5, 25, 50, 60, 70, 80, 90, 95, 100});
        CGraphRequest request = Kv2Request(type);
        request.m_bStatistic = {1, 0, 1, 1, 0, 0, 0};
        frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QVERIFY(Show(request));
        chart = Stub(type)->chart;
        // The traces drawn as the 2D views draw them: codes 0 to 2 on series 1 to 3 of group 1.
        for (int i = 0; i < 2; ++i)
        {
            const StatisticTrace& trace = set.traces[std::size_t(i)];
            std::vector<double> x(trace.x.begin(), trace.x.begin() + trace.nPoints);
            if (type != PSV_TIME_WINDOW_SUMMARY)
                x.assign(trace.times.begin(), trace.times.begin() + trace.nPoints);
            chart->SetXArray(1, trace.nCode + 1, std::span<const double>(x));
            chart->SetYArray(1, trace.nCode + 1,
                             std::span<const double>(trace.y.data(), std::size_t(trace.nPoints)));
        }
        QTest::qWait(0);
    }
    CChartMarkers& Markers() { return frame->Markers(); }
    int MainSeries() const { return Kind() == PSV_TIME_WINDOW_SUMMARY ? 4 : 7; }
    int DeltaSeries() const { return Kind() == PSV_TIME_WINDOW_SUMMARY ? 15 : 8; }
    int Kind() const { return frame->GetShownGraphType(); }
    double MarkerX(int series) const { return chart->X(1, series, 1); }
    std::string Label(int n) const { return chart->LabelOf(n) ? chart->LabelOf(n)->text : std::string(); }
    bool Shown(int n) const { return chart->LabelOf(n) && chart->LabelOf(n)->shown; }
    // The pixel of a marker line and of a trace point's x.
    int LineX(int series) const
    {
        int x = 0;
        int y = 0;
        (void)chart->PointToPixel(1, series, 1, x, y);
        return x;
    }

    zp::chart::CChart2D* chart = nullptr;
};
} // namespace

class KestlingViewer2Markers : public QObject
{
    Q_OBJECT

private slots:
    // A trace command shows the main marker, moves both to another trace, and on its own trace removes both.
    void TheTraceCommands()
    {
        CMkRig rig;
        rig.frame->ToggleMarkerTrace(0);
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kMain), 0);
        QCOMPARE(rig.Markers().GetSelectedMarker(), int(CChartMarkers::kMain));
        QCOMPARE(rig.Label(1), std::string("Marker: Average"));
        QCOMPARE(rig.chart->PointCount(1, rig.MainSeries()), 2);
        QCOMPARE(rig.chart->Y(1, rig.MainSeries(), 1), -220.0);
        QCOMPARE(rig.chart->Y(1, rig.MainSeries(), 2), 220.0);
        for (int label : {1, 2, 3, 7})
            QVERIFY(rig.Shown(label));
        // The marker takes its trace's colour (Average: series 1 of group 1), and so do its read-outs.
        QCOMPARE(rig.chart->GroupOf(1).series[3].line.color, rig.chart->GroupOf(1).series[0].line.color);
        QCOMPARE(rig.chart->LabelOf(2)->fg, rig.chart->GroupOf(1).series[0].line.color);
        rig.Command(CPSVMainFrame::ID_DELTA);
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kDelta), 0);
        QCOMPARE(rig.Markers().GetSelectedMarker(), int(CChartMarkers::kDelta));
        for (int label : {4, 5, 6, 8})
            QVERIFY(rig.Shown(label));
        QVERIFY(!rig.Shown(7));
        rig.frame->ToggleMarkerTrace(3);
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kMain), 3);
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kDelta), 3);
        QCOMPARE(rig.Label(1), std::string("Marker: Upper High"));
        rig.frame->ToggleMarkerTrace(3);
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kMain), kPSVNoTrace);
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kDelta), kPSVNoTrace);
        QCOMPARE(rig.Markers().GetSelectedMarker(), int(CChartMarkers::kNone));
        for (int series : {rig.MainSeries(), rig.DeltaSeries()})
        {
            QCOMPARE(rig.chart->PointCount(1, series), 0);
            QCOMPARE(rig.chart->GroupOf(1).series[std::size_t(series - 1)].display, 3);
        }
        for (int label = 1; label <= 6; ++label)
            QVERIFY(!rig.Shown(label));
        // Leaving the graph hides the marker too.
        rig.frame->ToggleMarkerTrace(0);
        (void)zp::ui::testing::SaveScreenshot(rig.frame.get(), "KestlingViewer2Markers");
        rig.Deliver(Kv2Traces(2, {1, 2}, kMkStart, 3600));
        QVERIFY(rig.Show(Kv2Request(PSV_24_HOUR)));
        QCOMPARE(rig.Markers().GetMarkerTrace(CChartMarkers::kMain), kPSVNoTrace);
        // ... and clears its chart: the header a blank, no series, the x axis hidden; its style stored.
        QCOMPARE(rig.chart->Model().header.text, std::string(" "));
        QCOMPARE(rig.chart->SeriesCount(1), 0);
        QCOMPARE(rig.chart->SeriesCount(2), 0);
        QVERIFY(!rig.chart->AxisOf(zp::chart::Axis::X).shown);
        QCOMPARE(rig.Stub(PSV_TIME_WINDOW_SUMMARY)->styleSaves, 1);
    }

    // Centring takes the middle of the shown x range; with no data there, point 0.
    void Centring()
    {
        CMkRig rig;
        rig.frame->ToggleMarkerTrace(0);
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), 5);
        QCOMPARE(rig.MarkerX(rig.MainSeries()), 30.0);
        rig.chart->SetShownRange(zp::chart::Axis::X, 100, 200);
        rig.Command(CPSVMainFrame::ID_CENTER_MARKER);
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), 0);
        QCOMPARE(rig.MarkerX(rig.MainSeries()), 5.0);
    }

    // Steps jump the points without data and stop at the first and last point with data.
    void SteppingOverMissingPoints()
    {
        CMkRig rig;
        rig.frame->ToggleMarkerTrace(0);
        const int left[] = {4, 2, 1, 0, 0};
        for (int expected : left)
        {
            rig.Markers().OnChartKeyDown(100);
            QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), expected);
        }
        const int right[] = {1, 2, 4, 5, 6, 7, 8, 8};
        for (int expected : right)
        {
            rig.Markers().OnChartKeyDown(102);
            QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), expected);
        }
        QCOMPARE(rig.MarkerX(rig.MainSeries()), 45.0);
        rig.Markers().OnChartKeyDown(101); // any other key does nothing
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), 8);
    }

    // The read-outs: MHz and the level with its units, percentages, "Unavailable", and times on the
    // one-frequency graph.
    void TheReadouts()
    {
        CMkRig rig(PSV_TIME_WINDOW_SUMMARY, 60.0);
        rig.frame->ToggleMarkerTrace(0);
        QCOMPARE(rig.Label(2), std::string("30.000 MHz"));
        QCOMPARE(rig.Label(3), std::string("67.000 dBuV"));
        QCOMPARE(rig.Label(6), std::string("0.000 dBuV"));
        rig.frame->ToggleMarkerTrace(2); // Minimum has no value at point 5
        QCOMPARE(rig.Label(3), std::string("Unavailable"));
        QCOMPARE(rig.Label(6), std::string("Unavailable"));
        QCOMPARE(rig.Label(1), std::string("Marker: Minimum"));
        rig.frame->ToggleMarkerTrace(3);
        QCOMPARE(rig.Label(3), std::string("70.000%"));

        CMkRig single(PSV_ONE_FREQ_TIME_WINDOW);
        single.chart->SetAxisMin(zp::chart::Axis::X, double(kMkStart));
        single.chart->SetAxisMax(zp::chart::Axis::X, double(kMkStart + 9 * 900));
        single.frame->ToggleMarkerTrace(0);
        const int point = single.Markers().GetMarkerPoint(CChartMarkers::kMain);
        QCOMPARE(single.MarkerX(7), double(kMkStart + 900 * point));
        QCOMPARE(single.Label(2), KestlingTime(kMkStart + 900 * point));
    }

    // Two markers on equal levels in dBm: the difference is 0.000 dBm.
    void TheDifferenceOfEqualLevelsInDbm()
    {
        CMkRig rig(PSV_TIME_WINDOW_SUMMARY, -48.75);
        rig.frame->ToggleMarkerTrace(0);
        rig.Command(CPSVMainFrame::ID_DELTA);
        rig.Markers().OnChartKeyDown(102); // the delta, selected, to point 6 (7.0, as point 5)
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kDelta), 6);
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), 5);
        QCOMPARE(rig.Label(6), std::string("0.000 dBm"));
        QCOMPARE(rig.Label(3), std::string("-41.750 dBm"));
        QCOMPARE(rig.Label(5), std::string("35.000 MHz"));
        rig.Markers().OnChartKeyDown(102);
        QCOMPARE(rig.Label(6), std::string("1.000 dBm"));
    }

    // A chart area 367 pixels wide keeps the read-outs hidden; the markers still move.
    void ANarrowChartHidesTheReadouts()
    {
        CMkRig rig;
        rig.chart->SetChartArea({0, 0, 367, 300});
        rig.frame->ToggleMarkerTrace(0);
        for (int label : {1, 2, 3, 7})
            QVERIFY(!rig.Shown(label));
        rig.Markers().OnChartKeyDown(102);
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kMain), 6);
        QCOMPARE(rig.MarkerX(rig.MainSeries()), 35.0);
    }

    // Two markers on one point: a drag that starts on their line moves the selected one.
    void ADragOfTwoMarkersOnOnePointMovesTheSelectedOne_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("delta selected") << int(CChartMarkers::kDelta);
        QTest::newRow("main selected") << int(CChartMarkers::kMain);
    }
    void ADragOfTwoMarkersOnOnePointMovesTheSelectedOne()
    {
        QFETCH(int, selected);
        CMkRig rig;
        rig.frame->ToggleMarkerTrace(0);
        rig.Command(CPSVMainFrame::ID_DELTA);
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kDelta), 5);
        rig.Markers().SelectMarker(selected, true);
        const int other = selected == CChartMarkers::kMain ? CChartMarkers::kDelta : CChartMarkers::kMain;
        const int x = rig.LineX(rig.MainSeries());
        QCOMPARE(rig.LineX(rig.DeltaSeries()), x);
        const int y = rig.chart->ChartArea().height / 2;
        rig.Markers().OnChartMouseDown(1, 0, x, y);
        rig.Markers().OnChartMouseMove(1, 1, x, y);
        // To the pixel of 40 MHz (point 7).
        double vx = 0;
        double vy = 0;
        int target = x;
        for (int px = x; px < x + 400; ++px)
            if (rig.chart->PixelToValues(1, px, y, vx, vy) && vx >= 40.0)
            {
                target = px;
                break;
            }
        rig.Markers().OnChartMouseMove(1, 1, target, y);
        QCOMPARE(rig.Markers().GetMarkerPoint(selected), 7);
        QCOMPARE(rig.Markers().GetMarkerPoint(other), 5);
        QCOMPARE(rig.Markers().GetSelectedMarker(), selected);
    }

    // A press on a read-out row selects its marker; a click in the plot moves the selected marker there.
    void ReadoutRowsAndClicks()
    {
        CMkRig rig;
        rig.frame->ToggleMarkerTrace(0);
        rig.Command(CPSVMainFrame::ID_DELTA);
        rig.Markers().OnChartMouseDown(1, 0, 50, 30); // the first row of the summary's read-outs
        QCOMPARE(rig.Markers().GetSelectedMarker(), int(CChartMarkers::kMain));
        rig.Markers().OnChartMouseDown(1, 8, 50, 45); // with Ctrl held: nothing
        QCOMPARE(rig.Markers().GetSelectedMarker(), int(CChartMarkers::kMain));
        rig.Markers().OnChartMouseDown(1, 0, 50, 45);
        QCOMPARE(rig.Markers().GetSelectedMarker(), int(CChartMarkers::kDelta));
        const zp::chart::Rect plot = rig.chart->PlotArea();
        double vx = 0;
        double vy = 0;
        int px = plot.left;
        for (; px < plot.left + plot.width; ++px)
            if (rig.chart->PixelToValues(1, px, plot.top + 10, vx, vy) && vx >= 10.0)
                break;
        rig.Markers().OnChartMouseMove(0, 0, px, plot.top + 10);
        rig.Markers().OnChartClick();
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kDelta), 1);
        rig.Markers().OnChartMouseMove(0, 0, 2, 2); // outside the plot
        rig.Markers().OnChartClick();
        QCOMPARE(rig.Markers().GetMarkerPoint(CChartMarkers::kDelta), 1);
    }
};

ZP_QTEST_SUITE(KestlingViewer2Markers, KestlingViewer2Markers)
#include "KestlingViewer2Markers.moc"
