// The 3D graph views filled from fetch holders whose traces the tests set (under Xvfb): the grid of ribbons
// and gaps, the units, the amplitude axis with its snapping, widening, contour levels and labels, the
// reference-level tests, the frequency columns and labels of a narrowed range, zoom, the row labels of the
// multi-day kinds, the headers, the status bar and the 200-level limit.
#include "KestlingViewer2Rig.h"
#include "KestlingViewer2Shot.h"

#include "Client/Kestling/History3DView.h"

#include "Chart/Chart3D.h"

#include <QDir>
#include <QTemporaryDir>

#include <map>

namespace
{
constexpr double kV3Missing = 1e308;
constexpr long kV3Day = 86400;
const long kV3Newest = static_cast<long>(KestlingUtc(2026, 6, 10, 23, 0));

// One view of a graph type on its own, with its holder registered in the document.
struct CKv2ViewRig
{
    explicit CKv2ViewRig(int type, double offset = 0.0) : m_type(type)
    {
        app.SetLevelOffset(offset);
        switch (type)
        {
        case PSV_MULTI_DAY:
            view = std::make_unique<CMultiDayView>(app, doc, host);
            break;
        case PSV_MULTI_DAY_TIME_WINDOW:
            view = std::make_unique<CMultiDayTimeWindowView>(app, doc, host);
            break;
        default:
            view = std::make_unique<C24HourView>(app, doc, host);
            break;
        }
        doc.SetFetchDialog(type, &holder);
        view->resize(640, 480);
        view->show();
        view->OnActivateView(true);
    }
    ~CKv2ViewRig() { doc.SetFetchDialog(m_type, nullptr); }
    template <typename Record> void Fill(const std::vector<Record>& held, bool percentage = false)
    {
        holder.HoldTraces(Kv2Request(m_type), percentage, held);
        view->OnUpdate(m_type);
    }
    void Fill(const std::vector<std::vector<double>>& rows, bool percentage = false)
    {
        Fill(Kv2RowTraces(rows, kV3Newest, 3600), percentage);
    }
    zp::chart::CChart3D& Chart() { return *view->Chart3D(); }
    const zp::chart::Axis3D& Amplitude() { return Chart().Model().axes[2]; }
    std::map<double, std::string> AmplitudeLabels() { return Amplitude().valueLabels; }

    zp::ui::testing::CScratchHives hives;
    CFakePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CKv2ViewHost host{PSV_24_HOUR, "17:00"};
    CGetDataDialog holder{app};
    std::unique_ptr<CHistory3DView> view;

private:
    int m_type;
};

std::vector<PSVMultDTWTrace> Kv2Days(int n)
{
    return Kv2Traces<PSVMultDTWTrace>(n, {1, 2, 3}, kV3Newest - kV3Newest % kV3Day, kV3Day);
}
} // namespace

class KestlingViewer2Views3D : public QObject
{
    Q_OBJECT

private slots:
    // The revisions of the newest trace's start and the oldest trace's stop: one text, or a range.
    void ThePlanRevisionTextAndItsPane_data()
    {
        QTest::addColumn<int>("startRev");
        QTest::addColumn<int>("stopRev");
        QTest::addColumn<QString>("text");
        QTest::newRow("both 3") << 3 << 3 << "3.X";
        QTest::newRow("3 and 4") << 3 << 4 << "3.X - 4.X";
    }
    void ThePlanRevisionTextAndItsPane()
    {
        QFETCH(int, startRev);
        QFETCH(int, stopRev);
        QFETCH(QString, text);
        CKv2ViewRig rig(PSV_24_HOUR);
        std::vector<PSVMultTrace> held = {Kv2Trace(kV3Newest, kV3Newest + 3600, {1, 2}, short(startRev), 9),
                                          Kv2Trace(kV3Newest - 3600, kV3Newest, {1, 2}, 1, short(stopRev))};
        rig.Fill(held);
        QCOMPARE(QString::fromStdString(rig.view->GetMPVersionText()), text);
        QCOMPARE(QString::fromStdString(rig.host.panes[2]), "MP Ver:" + text);
        QVERIFY(!rig.host.panes[0].empty());
        QVERIFY(!rig.host.panes[1].empty());
    }

    // Three grid rows per trace, two of values and a gap; a leading run of missing values stays a gap and
    // never counts as the maximum.
    void TheGridHoldsRibbonsAndGapsAndMissingValuesStayGaps()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{kV3Missing, kV3Missing, 12.5, 20.0, 7.0}, {3, 4, 5, 6, 7}});
        const zp::chart::Group3D& grid = rig.Chart().Model().group;
        QCOMPARE(grid.rows, 6);
        QCOMPARE(grid.columns, 5);
        for (int row : {1, 2})
        {
            QCOMPARE(rig.Chart().Value(row, 1), kV3Missing);
            QCOMPARE(rig.Chart().Value(row, 2), kV3Missing);
            QCOMPARE(rig.Chart().Value(row, 4), 20.0);
            QCOMPARE(rig.Chart().Value(row + 3, 1), 3.0);
        }
        for (int column = 1; column <= 5; ++column)
        {
            QCOMPARE(rig.Chart().Value(3, column), kV3Missing);
            QCOMPARE(rig.Chart().Value(6, column), kV3Missing);
        }
        QVERIFY(std::isnan(rig.Chart().SurfaceValue(1, 1)));
        QCOMPARE(rig.view->DataMaximum(), 20.0);
        QCOMPARE(rig.view->DataMinimum(), 3.0);
        // The frequency columns sit at their MHz above the first.
        QCOMPARE(grid.columnPos[4], 20.0);
        QVERIFY(rig.view->IsDataPresent());
    }

    // Amplitudes take the units offset and title; percentages stay as held with "%".
    void TheUnitsOffsetAndTheAxisTitle_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("percentage");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("title");
        QTest::newRow("dBmV") << 0.0 << false << 10.0 << "dBmV";
        QTest::newRow("dBm") << -48.75 << false << 10.0 - 48.75 << "dBm";
        QTest::newRow("dBuV") << 60.0 << false << 70.0 << "dBuV";
        QTest::newRow("other offset") << 1.5 << false << 11.5 << "";
        QTest::newRow("percentage in dBm") << -48.75 << true << 10.0 << "%";
    }
    void TheUnitsOffsetAndTheAxisTitle()
    {
        QFETCH(double, offset);
        QFETCH(bool, percentage);
        QFETCH(double, shown);
        QFETCH(QString, title);
        CKv2ViewRig rig(PSV_24_HOUR, offset);
        rig.Fill({{10, 20, kV3Missing}}, percentage);
        QCOMPARE(rig.Chart().Value(1, 1), shown);
        QCOMPARE(rig.Chart().Value(1, 3), kV3Missing); // an offset never turns a missing value into one
        QCOMPARE(QString::fromStdString(rig.Amplitude().title), title);
        QCOMPARE(rig.Amplitude().annotation, 3);
    }

    // The worked example: 23.4 and -7.9 in steps of 10 with range 40.
    void TheAxisSnapsToTheStepWithALevelPerStep()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{23.4, -7.9}});
        QCOMPARE(rig.view->AxisTop(), 30);
        QCOMPARE(rig.view->AxisBottom(), -10);
        QCOMPARE(rig.Amplitude().max, 30.0);
        QCOMPARE(rig.Amplitude().min, -10.0);
        QCOMPARE(rig.view->ContourLevels(), (std::vector<int>{-10, 0, 10, 20, 30}));
        QCOMPARE(rig.Chart().Model().group.levels, (std::vector<double>{-10, 0, 10, 20, 30}));
        QCOMPARE(rig.view->AmplitudeRange(), 40);
        QCOMPARE(rig.view->AmplitudeSpan(), 31);
        // The top is always labelled, the bottom never.
        const std::map<double, std::string> labels{{0, "0"}, {10, "10"}, {20, "20"}, {30, "30"}};
        QCOMPARE(rig.AmplitudeLabels(), labels);
    }

    // A span under 40 dB: one step more at both ends, then alternately down and up to the range asked for.
    void ANarrowSpanIsWidenedToTheRange_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("top");
        QTest::newRow("range 40") << 40 << -20 << 20;
        QTest::newRow("range 70") << 70 << -40 << 30;
    }
    void ANarrowSpanIsWidenedToTheRange()
    {
        QFETCH(int, range);
        QFETCH(int, bottom);
        QFETCH(int, top);
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{0.5, 9.5}});
        rig.view->ApplyProperties(range, 5.0, 10.0, 10);
        QCOMPARE(rig.view->AxisBottom(), bottom);
        QCOMPARE(rig.view->AxisTop(), top);
        QCOMPARE(rig.view->AmplitudeRange(), range);
    }

    // Percentages: an axis that would pass 100 becomes 0 to 100, and no level 0 from a bottom of 0.
    void APercentageAxisStopsAt100WithoutALevelAtZero()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{5, 60}}, true);
        rig.view->ApplyProperties(120, 5.0, 10.0, 10);
        QCOMPARE(rig.view->AxisBottom(), 0);
        QCOMPARE(rig.view->AxisTop(), 100);
        QCOMPARE(rig.view->AmplitudeRange(), 100);
        QCOMPARE(rig.view->ContourLevels(), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    }

    // Percentages with the bottom one step below 0: Increase is offered without further tests.
    void IncreaseIsOfferedForAPercentageAxisOneStepBelowZero()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{5, 30}}, true);
        QCOMPARE(rig.view->AxisBottom(), -10);
        QVERIFY(rig.view->CanIncreaseRefLevel());
        // An amplitude axis whose bottom would pass the data is not.
        CKv2ViewRig level(PSV_24_HOUR);
        level.Fill({{23.4, -7.9}});
        QVERIFY(!level.view->CanIncreaseRefLevel());
        QVERIFY(level.view->CanDecreaseRefLevel() == FALSE);
        level.view->IncreaseRefLevel();
        QCOMPARE(level.view->AxisTop(), 40);
        QVERIFY(level.view->CanDecreaseRefLevel());
    }

    // The column of a frequency: the point at or below it (0.0001 MHz of tolerance), the first below the
    // data.
    void TheColumnOfAFrequency_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("column");
        QTest::newRow("on a point") << 10.0 << 1;
        QTest::newRow("0.00005 above it") << 10.00005 << 1;
        QTest::newRow("just below the next") << 14.9999 << 1;
        QTest::newRow("the first") << 5.0 << 0;
        QTest::newRow("below the data") << 4.0 << 0;
        QTest::newRow("the last") << 25.0 << 4;
        QTest::newRow("past the last") << 30.0 << 4;
    }
    void TheColumnOfAFrequency()
    {
        QFETCH(double, frequency);
        QFETCH(int, column);
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{1, 2, 3, 4, 5}});
        QCOMPARE(rig.view->FindFrequencyColumn(frequency), column);
    }

    // A narrowed range: extremes and the reference from the columns inside; outside labels blank.
    void ANarrowedRangeUsesTheColumnsInside()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{100, 1, 2, 3, -50}});
        QCOMPARE(rig.view->DataMaximum(), 100.0);
        rig.view->ApplyProperties(40, 10.0, 20.0, 10);
        QCOMPARE(rig.view->DataMaximum(), 3.0);
        QCOMPARE(rig.view->DataMinimum(), 1.0);
        QCOMPARE(rig.view->AxisTop(), 30);
        QCOMPARE(rig.view->AxisBottom(), -20);
        QCOMPARE(rig.doc.m_dStartFrequency, 10.0);
        QCOMPARE(rig.doc.m_dStopFrequency, 20.0);
        const auto& labels = rig.Chart().Model().group.columnLabels;
        QCOMPARE(labels.at(1), std::string(" "));
        QCOMPARE(labels.at(2), std::string("10.00"));
        QCOMPARE(labels.at(4), std::string("20.00"));
        QCOMPARE(labels.at(5), std::string(" "));
        QCOMPARE(rig.Chart().Model().axes[1].min, 5.0);
        QCOMPARE(rig.Chart().Model().axes[1].max, 15.0);
    }

    // Zoom is one drag of the chart: direction 0 magnifies, 1 reduces, any other does nothing.
    void ZoomIsOneDragOfTheChart()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{1, 2, 3}});
        const double start = rig.Chart().Model().magnification;
        rig.view->Zoom(2);
        QCOMPARE(rig.Chart().Model().magnification, start);
        rig.view->Zoom(0);
        const double in = rig.Chart().Model().magnification;
        QVERIFY(in > start);
        rig.view->Zoom(1);
        QVERIFY(rig.Chart().Model().magnification < in);
        rig.view->ResetZoom();
        QCOMPARE(rig.Chart().Model().magnification, 1.0);
    }

    // Multi-day row labels: every day under 25 days, then traces 1, 4, 7, ... at 4, 13, 22, ...
    void TheMultiDayRowLabels_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("labels");
        QTest::addColumn<double>("firstValue");
        QTest::addColumn<int>("firstTrace");
        QTest::addColumn<double>("lastValue");
        QTest::addColumn<int>("lastTrace");
        QTest::newRow("24 days") << 24 << 24 << 1.0 << 0 << 70.0 << 23;
        QTest::newRow("25 days") << 25 << 8 << 4.0 << 1 << 67.0 << 22;
        QTest::newRow("26 days") << 26 << 9 << 4.0 << 1 << 76.0 << 25;
    }
    void TheMultiDayRowLabels()
    {
        QFETCH(int, days);
        QFETCH(int, labels);
        QFETCH(double, firstValue);
        QFETCH(int, firstTrace);
        QFETCH(double, lastValue);
        QFETCH(int, lastTrace);
        for (int type : {PSV_MULTI_DAY, PSV_MULTI_DAY_TIME_WINDOW})
        {
            CKv2ViewRig rig(type);
            rig.Fill(Kv2Days(days));
            const auto& rows = rig.Chart().Model().axes[0].valueLabels;
            QCOMPARE(static_cast<int>(rows.size()), labels);
            QCOMPARE(rows.begin()->first, firstValue);
            QCOMPARE(rows.begin()->second, rig.holder.FirstLabel(firstTrace));
            QCOMPARE(rows.rbegin()->first, lastValue);
            QCOMPARE(rows.rbegin()->second, rig.holder.FirstLabel(lastTrace));
            QCOMPARE(rig.Chart().Model().axes[0].max, 3.0 * days - 2);
        }
    }

    // The first header line by kind, the statistic on the second.
    void TheHeaders()
    {
        CKv2ViewRig day(PSV_24_HOUR);
        day.host.start = "00:00";
        day.host.end = "23:00";
        day.Fill({{1, 2}});
        QCOMPARE(day.Chart().Model().header.text, day.holder.GetStartDateText() + " 00:00 - " +
                                                      day.holder.GetEndDateText() + " 23:00\nAverage");
        CKv2ViewRig days(PSV_MULTI_DAY);
        days.host.statistic = "% Exceeding Upper High";
        days.Fill(Kv2Days(3));
        QCOMPARE(days.Chart().Model().header.text, days.holder.GetStartDateText() + " - " +
                                                       days.holder.GetEndDateText() +
                                                       "\n% Exceeding Upper High");
        CKv2ViewRig window(PSV_MULTI_DAY_TIME_WINDOW);
        window.host.statistic = "Maximum";
        window.Fill(Kv2Days(3));
        QCOMPARE(window.Chart().Model().header.text, window.holder.GetStartDateText() + " - " +
                                                         window.holder.GetEndDateText() +
                                                         ", 08:00 - 17:00\nMaximum");
        QCOMPARE(window.view->GetStartDateText(), window.holder.GetStartDateText());
    }

    // A range and step that ask for more than 200 levels keep 200, and the client log says so.
    void TheContourLevelsStopAt200WithALogLine()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        QTemporaryDir folder;
        QVERIFY(Kv2UseClientFolder(folder.path().toStdString()));
        rig.Fill({{1, 2}});
        rig.view->ApplyProperties(1000, 5.0, 10.0, 2);
        QCOMPARE(rig.view->ContourLevels().size(), std::size_t{200});
        QCOMPARE(rig.Chart().Model().group.levels.size(), std::size_t{200});
        const std::string log = Kv2ClientLog();
        QVERIFY2(log.find("more than 200 contour levels") != std::string::npos, log.c_str());
        // The next axis removes every level it registered.
        rig.view->ApplyProperties(40, 5.0, 10.0, 10);
        QCOMPARE(rig.Chart().Model().group.levels.size(), rig.view->ContourLevels().size());
    }

    // Orientation and location reset; the first activation sets the chart's feature switches.
    void ResetOrientationAndTheFeatureSwitches()
    {
        CKv2ViewRig rig(PSV_24_HOUR);
        rig.Fill({{1, 2}});
        QVERIFY(rig.Chart().Feature(1));
        QVERIFY(!rig.Chart().Feature(41));
        rig.Chart().SetView(10, 3, 100);
        rig.view->ResetOrientation();
        QCOMPARE(rig.Chart().Model().tilt, 45.0);
        QCOMPARE(rig.Chart().Model().turn, 225.0);
        Kv2SaveShot(*rig.view, rig.view->Chart3D(), "KestlingViewer2View24Hour");
    }
};

ZP_QTEST_SUITE(KestlingViewer2Views3D, KestlingViewer2Views3D)
#include "KestlingViewer2Views3D.moc"
