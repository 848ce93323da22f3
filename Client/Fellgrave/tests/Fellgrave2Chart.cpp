// The chart window: the axis rules, the reference-level steps, the marker with its labels and dragging, the
// CSV export and the copy (offscreen, on the real chart control).
#include "Client/Fellgrave/EAChart.h"

#include "Registry/Registry.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace
{
using zp::chart::Axis;

// A chart of one group's series over the given frequencies, as a graph mode sets it up.
struct Fg2ChartSetup
{
    // The hole value goes to both groups and the series count is set before any data arrives, so
    // Series can fill its series straight away. Axis 1 is the frequency axis and axis 2 the left
    // amplitude axis, the same numbers that SetAxisRange and SetAxisSpacing take later. The size
    // matters to the copy test, which expects a picture of exactly 700 by 400, and the axis titles
    // come back in the CSV header.
    explicit Fg2ChartSetup(int series = 1)
    {
        chart = std::make_unique<ZP_CEAChart>();
        chart->resize(700, 400);
        chart->Control().SetHoleValue(1, EA_CHART_HOLE);
        chart->Control().SetHoleValue(2, EA_CHART_HOLE);
        chart->SetSeriesCount(1, series);
        chart->SetAxisTitle(1, "Frequency (Mhz)");
        chart->SetAxisTitle(2, "Amplitude (dBmV)");
    }
    // The lengths of x and y are passed on separately, so callers give vectors of equal size. A
    // second call for the same series puts new data in place of the old, which the reload and
    // export tests rely on.
    void Series(int s, const std::vector<float>& x, const std::vector<float>& y, const char* name = "Average")
    {
        chart->SetXValues(1, s, x.data(), static_cast<int>(x.size()));
        chart->SetYValues(1, s, y.data(), static_cast<int>(y.size()));
        chart->SetSeriesLabel(1, s, name);
    }
    std::unique_ptr<ZP_CEAChart> chart;
};

// Each value is computed from its index instead of by adding up, so rounding errors do not pile
// up. The chart counts points from 1, so point p holds from + step * (p - 1): Fg2Ramp(11, 10, 1)
// gives point 5 the value 14.
std::vector<float> Fg2Ramp(int n, float from, float step)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + step * static_cast<float>(i));
    return v;
}
} // namespace

// Each test builds its own chart, so no range, marker or drag state passes from one to the next.
// Tests that need pixel positions or mouse events also show the window first.
class Fellgrave2Chart : public QObject
{
    Q_OBJECT

private slots:
    // The lowest value sets the range: 20 less 5 gives the lower end 15, and the upper end lies 70
    // above that at 85. The largest value, 44, does not shrink the range to fit.
    void PerformanceAxisFromAMinimumOfExactly20()
    {
        Fg2ChartSetup s;
        s.Series(1, {5, 6, 7}, {20, 31.5f, 44});
        s.chart->FitPerformanceAxis();
        const zp::chart::Axis2D& y = s.chart->Control().AxisOf(Axis::Y);
        QCOMPARE(y.min, 15.0);
        QCOMPARE(y.max, 85.0);
        QCOMPARE(y.tick, 5.0);
        QCOMPARE(y.minor, 1.0);
        QCOMPARE(y.decimals, 0);
    }

    // The decimals follow the width of the range, and a width exactly on a boundary gets the finer
    // format: 10 gives one decimal while 10.5 gives none, and 5 gives two. The ends are multiples
    // of one half, which a float holds exactly, so passing them through the float series does not
    // disturb the comparisons.
    void FrequencyAxisDecimalsAndEqualEnds_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("max");
        QTest::newRow("exactly 10 MHz") << 5.0 << 15.0 << 1 << 15.0;
        QTest::newRow("10.5 MHz") << 5.0 << 15.5 << 0 << 15.5;
        QTest::newRow("5 MHz") << 5.0 << 10.0 << 2 << 10.0;
        QTest::newRow("2.5 MHz") << 5.0 << 7.5 << 3 << 7.5;
        // Equal ends would leave an axis without width, so the upper end is moved out by 0.01,
        // from 8 to 8.01. The decimals then follow as for any narrow range.
        QTest::newRow("equal") << 8.0 << 8.0 << 3 << 8.01;
    }
    void FrequencyAxisDecimalsAndEqualEnds()
    {
        QFETCH(double, first);
        QFETCH(double, last);
        QFETCH(int, decimals);
        QFETCH(double, max);
        Fg2ChartSetup s;
        s.Series(1, {static_cast<float>(first), static_cast<float>(last)}, {1, 2});
        s.chart->FitFrequencyAxis();
        const zp::chart::Axis2D& x = s.chart->Control().AxisOf(Axis::X);
        QCOMPARE(x.decimals, decimals);
        QCOMPARE(x.min, first);
        QCOMPARE(x.max, max);
        // The range is cut into six divisions whatever its width: 5 to 15 gives a tick of about
        // 1.667. For equal ends the widened range is used, so the tick is 0.01 / 6 and not zero.
        QCOMPARE(x.tick, (max - first) / 6);
        // A chosen range follows the same rules.
        s.chart->SetFrequencyRange(first, first);
        QCOMPARE(s.chart->Control().AxisOf(Axis::X).max, first + 0.01);
    }

    // The value farthest from zero decides both ends: 30 with a margin of 5 % gives 31.5, mirrored
    // to -31.5 although the lowest value is just -12. The hole in the middle must not count as an
    // amplitude.
    void AnalysisAxisIsSymmetric()
    {
        Fg2ChartSetup s;
        s.Series(1, {5, 6, 7}, {-12, static_cast<float>(EA_CHART_HOLE), 30});
        s.chart->FitAnalysisAxis();
        const zp::chart::Axis2D& y = s.chart->Control().AxisOf(Axis::Y);
        QCOMPARE(y.min, -31.5);
        QCOMPARE(y.max, 31.5);
        QCOMPARE(y.tick, 6.0);
        QCOMPARE(y.decimals, 0);
    }

    // The axis starts at zero and ends 5 % above the given value, so 40 gives 42. A larger value
    // gets a wider tick, 20 at 150 against 10 at 40, which keeps the number of divisions low.
    void PercentAxisOverTheLargestValue()
    {
        Fg2ChartSetup s;
        s.chart->SetPercentAxis(40);
        const zp::chart::Axis2D& y2 = s.chart->Control().AxisOf(Axis::Y2);
        QCOMPARE(y2.min, 0.0);
        QCOMPARE(y2.max, 42.0);
        QCOMPARE(y2.tick, 10.0);
        s.chart->SetPercentAxis(150);
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y2).tick, 20.0);
    }

    // The limits are 220 and -220. CanStepUp and CanStepDown say whether the command is offered,
    // while StepUp and StepDown return whether an ordinary step was made, and the two can differ
    // at the edge. The order of the calls matters, because each step starts from the range the
    // previous one left.
    void ReferenceStepsStopAtTheLimits()
    {
        Fg2ChartSetup s;
        s.chart->SetRefLevelStep(5);
        s.chart->SetAxisSpacing(2, 5.0);
        s.chart->SetAxisRange(2, 145, 215);
        // From 215 a step of 5 would reach the limit of 220, so stepping up is already refused.
        // The call still moves the upper end to 220 but returns false and leaves the lower end at
        // 145, so the range grows to 75 instead of moving.
        QVERIFY(!s.chart->CanStepUp());
        QVERIFY(!s.chart->StepUp());
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).max, 220.0);
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).min, 145.0);
        QVERIFY(s.chart->CanStepDown());
        // An ordinary step keeps ten divisions of the spacing.
        QVERIFY(s.chart->StepDown());
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).min, 140.0);
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).max, 190.0);
        QVERIFY(s.chart->CanStepUp());
        s.chart->SetAxisRange(2, -215, -165);
        QVERIFY(!s.chart->CanStepDown());
        QVERIFY(s.chart->StepDown()); // exactly at the limit: an ordinary step, then greyed
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).min, -220.0);
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).max, -170.0);
        QVERIFY(!s.chart->CanStepDown());
        // At -220 nothing is left to step to, so the call returns false and the range stays where
        // it is.
        QVERIFY(!s.chart->StepDown());
        QCOMPARE(s.chart->Control().AxisOf(Axis::Y).min, -220.0);
        QVERIFY(s.chart->CanStepUp());
    }

    // The x values run from 1 to 11, so the middle is x 6 at point 6, which is made a hole. The
    // search has to move outwards to a point that has a value.
    void MarkerAtTheValidPointNearestTheMiddle()
    {
        Fg2ChartSetup s;
        std::vector<float> y = Fg2Ramp(11, 10, 1);
        y[5] = static_cast<float>(EA_CHART_HOLE); // the middle point (x 6)
        s.Series(1, Fg2Ramp(11, 1, 1), y);
        s.chart->FitFrequencyAxis();
        // The line style is set before the marker is shown, because the marker and its three
        // labels take their colour from the series line.
        s.chart->Control().SetLineStyle(1, 1, {2, 1, 0x00DCFF});
        s.chart->ShowMarker(1, 1, "%.3f dBmV", "%.3f Mhz");
        QCOMPARE(s.chart->MarkerPoint(), 5); // 5 and 7 are as near: the lower index
        const zp::chart::CChart2D& c = s.chart->Control();
        QVERIFY(c.Model().marker.shown);
        QCOMPARE(c.Model().marker.point, 5);
        QCOMPARE(c.Model().marker.line.color, 0x00DCFFu);
        QCOMPARE(c.LabelOf(s.chart->LabelTitle())->text, std::string("Marker : Average"));
        // Point 5 has x = 1 + 4 = 5 and y = 10 + 4 = 14, written with the formats passed to
        // ShowMarker, the amplitude format first and the frequency format second.
        QCOMPARE(c.LabelOf(s.chart->LabelX())->text, std::string("5.000 Mhz"));
        QCOMPARE(c.LabelOf(s.chart->LabelY())->text, std::string("14.000 dBmV"));
        for (int label : {s.chart->LabelY(), s.chart->LabelX(), s.chart->LabelTitle()})
        {
            QVERIFY(c.LabelOf(label)->shown);
            QCOMPARE(c.LabelOf(label)->fg, 0x00DCFFu);
        }
        // The labels are separate objects in the chart control, so hiding the marker has to hide
        // them as well or they would stay behind without a line.
        s.chart->HideMarker();
        QVERIFY(!c.Model().marker.shown);
        QVERIFY(!c.LabelOf(s.chart->LabelY())->shown);
    }

    void ReloadWithFewerPointsReplacesTheMarker()
    {
        Fg2ChartSetup s;
        s.Series(1, Fg2Ramp(11, 1, 1), Fg2Ramp(11, 10, 1));
        s.chart->FitFrequencyAxis();
        s.chart->ShowMarker(1, 1, "%.3f dBmV", "%.3f Mhz");
        // Point 9 lies beyond the five points loaded next, so the old marker position will no
        // longer exist.
        s.chart->MoveMarker(9);
        std::vector<float> fewer = Fg2Ramp(5, 30, 1);
        fewer[4] = static_cast<float>(EA_CHART_HOLE);
        s.Series(1, Fg2Ramp(5, 1, 1), fewer);
        // The call comes after both new arrays are in place, since the clamp and the search for a
        // valid point must see the new data. The labels are rewritten too: point 4 has y = 30 + 3
        // = 33 and x = 4.
        s.chart->ReplaceMarker();
        QCOMPARE(s.chart->MarkerPoint(), 4); // clamped to 5, a hole there: the nearest valid one
        QCOMPARE(s.chart->Control().LabelOf(s.chart->LabelY())->text, std::string("33.000 dBmV"));
        QCOMPARE(s.chart->Control().LabelOf(s.chart->LabelX())->text, std::string("4.000 Mhz"));
    }

    void DraggingFollowsValidPointsBetweenTwoPresses()
    {
        Fg2ChartSetup s;
        std::vector<float> y = Fg2Ramp(11, 10, 1);
        y[7] = static_cast<float>(EA_CHART_HOLE); // point 8
        s.Series(1, Fg2Ramp(11, 1, 1), y);
        s.chart->FitFrequencyAxis();
        s.chart->FitPerformanceAxis();
        // PointToPixel needs a laid out chart with fitted axes, so the window is shown and its
        // pending events are handled before pixels are asked for.
        s.chart->show();
        QApplication::processEvents();
        s.chart->ShowMarker(1, 1, "%.3f dBmV", "%.3f Mhz");
        QCOMPARE(s.chart->MarkerPoint(), 6);
        // Gives the horizontal pixel of a point. The calls below pass a fixed y of 100, so they
        // follow the points along the frequency axis without regard to their height.
        auto pixel = [&](int point)
        {
            int x = 0, py = 0;
            (void)s.chart->Control().PointToPixel(1, 1, point, x, py);
            return x;
        };
        // A press far from the marked point does not start a drag.
        s.chart->OnMouseDown(1, 0, pixel(2), 100);
        s.chart->OnMouseMove(0, 0, pixel(3), 100);
        QCOMPARE(s.chart->MarkerPoint(), 6);
        // One press at the marked point starts the drag and no release is sent. The moves that
        // follow carry no button and still move the marker, until the next press.
        s.chart->OnMouseDown(1, 0, pixel(6), 100);
        QVERIFY(s.chart->IsDragging());
        s.chart->OnMouseMove(0, 0, pixel(7), 100);
        QCOMPARE(s.chart->MarkerPoint(), 7);
        s.chart->OnMouseMove(0, 0, pixel(8), 100); // the hole: the marker stays
        QCOMPARE(s.chart->MarkerPoint(), 7);
        // The marker may jump over points: it goes from 7 to 10 in one move, past the hole at 8.
        // Its label follows, with y = 10 + 9 = 19.
        s.chart->OnMouseMove(0, 0, pixel(10), 100);
        QCOMPARE(s.chart->MarkerPoint(), 10);
        QCOMPARE(s.chart->Control().LabelOf(s.chart->LabelY())->text, std::string("19.000 dBmV"));
        // While a drag is on, a press ends it wherever it falls. This one is at point 3, far from
        // the marker at 10, and the marker neither jumps there nor follows the next move.
        s.chart->OnMouseDown(1, 0, pixel(3), 100);
        QVERIFY(!s.chart->IsDragging());
        s.chart->OnMouseMove(0, 0, pixel(3), 100);
        QCOMPARE(s.chart->MarkerPoint(), 10);
    }

    // The same drag, but with events delivered to the widget on screen instead of direct calls to
    // the handlers, so the way from the control to the chart window is covered too.
    void TheMouseDragsTheMarker()
    {
        Fg2ChartSetup s;
        s.Series(1, Fg2Ramp(11, 1, 1), Fg2Ramp(11, 10, 1));
        s.chart->FitFrequencyAxis();
        s.chart->FitPerformanceAxis();
        s.chart->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.chart.get()));
        s.chart->ShowMarker(1, 1, "%.3f dBmV", "%.3f Mhz");
        QCOMPARE(s.chart->MarkerPoint(), 6);
        zp::chart::CChart2D& control = s.chart->Control();
        auto at = [&](int point)
        {
            int x = 0, y = 0;
            (void)control.PointToPixel(1, 1, point, x, y);
            return QPoint(x, y);
        };
        // Mouse events have to go to the child widget under the pointer, not to the control around
        // it. The points are computed in the control's coordinates, so they are mapped into the
        // child's before use.
        QWidget* plot = control.childAt(at(6));
        QVERIFY(plot != nullptr);
        auto local = [&](int point) { return plot->mapFrom(&control, at(point)); };
        // A click is a press and a release, and the drag is still on afterwards, so releasing the
        // button does not end it. The second click, at point 9, does, and the move to point 2 then
        // has no effect.
        QTest::mouseClick(plot, Qt::LeftButton, {}, local(6));
        QVERIFY(s.chart->IsDragging());
        QTest::mouseMove(plot, local(9));
        QCOMPARE(s.chart->MarkerPoint(), 9);
        QTest::mouseClick(plot, Qt::LeftButton, {}, local(9));
        QTest::mouseMove(plot, local(2));
        QCOMPARE(s.chart->MarkerPoint(), 9);
    }

    void ExportWritesAlways250LinesAndKeepsHiddenColumns()
    {
        // The scratch hives are set up before the first registry call, since the test writes a
        // client folder under the machine key and later deletes it.
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        QTemporaryDir dir;
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\kestrow\\yd\\client", 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                 LONG(ERROR_SUCCESS));
        const std::string client = "/opt/site/Client/bin/";
        // A REG_SZ value includes its terminating zero in the size, hence the size + 1.
        QCOMPARE(RegSetValueEx(key, "ZephrinClientDir", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(client.c_str()),
                               static_cast<DWORD>(client.size() + 1)),
                 LONG(ERROR_SUCCESS));
        (void)RegCloseKey(key);

        Fg2ChartSetup s(4);
        const std::vector<float> x = Fg2Ramp(150, 5, 0.25f);
        const char* names[4] = {"Minimum", "Maximum", "Average", "Threshold"};
        for (int series = 1; series <= 4; ++series)
            s.Series(series, x, Fg2Ramp(150, static_cast<float>(series), 0.5f), names[series - 1]);
        std::vector<float> maxima = Fg2Ramp(150, 2, 0.5f);
        maxima[1] = static_cast<float>(EA_CHART_HOLE);
        s.Series(2, x, maxima, "Maximum");
        // The hidden threshold series keeps its header and its column, but its fields stay empty.
        // Every data row ends in a comma, so an empty last field shows as two commas at the end.
        s.chart->ShowSeries(1, 4, false);

        const std::string path = dir.filePath("out.csv").toStdString();
        // The dialog takes its answer from the queue, so the name has to be queued before the
        // export starts.
        ui.QueueFileName(path);
        s.chart->Export(nullptr);
        QCOMPARE(ui.fileDialogs.size(), std::size_t(1));
        const zp::ui::FileDialogRequest& request = ui.fileDialogs[0].request;
        // The proposed folder is Exports two levels above the client folder: bin and Client are
        // dropped from /opt/site/Client/bin/.
        QCOMPARE(request.fileName, std::string("/opt/site/Exports/*.csv"));
        QCOMPARE(request.defaultExt, std::string("csv"));
        QVERIFY(!request.bOpen);
        QVERIFY(request.bOverwritePrompt);

        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Splitting gives one piece more than there are line ends. The rows take pieces 3 to 252,
        // so those from 153 on are blank, and the last two pieces come from the extra line end.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // Two title lines, the header, 250 rows, the extra line end: 254 line ends.
        QCOMPARE(lines.size(), 255);
        QCOMPARE(lines[0], QString("Enhanced Alarm Data"));
        QCOMPARE(lines[1], QString());
        QCOMPARE(lines[2],
                 QString("Frequency (Mhz),Minimum Amplitude (dBmV),Maximum Amplitude (dBmV),Average "
                         "Amplitude (dBmV),Threshold Amplitude (dBmV),"));
        QCOMPARE(lines[3], QString("5.000000,1.000000,2.000000,3.000000,,"));
        QCOMPARE(lines[4], QString("5.250000,1.500000,,3.500000,,")); // a hole is an empty field
        QCOMPARE(lines[152], QString("42.250000,75.500000,76.500000,77.500000,,"));
        for (int i = 153; i < 253; ++i)
            QCOMPARE(lines[i], QString());
        QCOMPARE(lines[253], QString());
        QCOMPARE(lines[254], QString());

        // Without a client folder the name is relative; a file that cannot be made is told, nothing written.
        QCOMPARE(RegDeleteTree(HKEY_LOCAL_MACHINE, "software\\kestrow\\yd\\client"), LONG(ERROR_SUCCESS));
        // The folder "missing" was never made in the temporary directory, so the file cannot be
        // created there.
        const std::string bad = dir.filePath("missing/out.csv").toStdString();
        ui.QueueFileName(bad);
        s.chart->Export(nullptr);
        QCOMPARE(ui.fileDialogs.back().request.fileName, std::string("Exports/*.csv"));
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, bad + " was not found.");
        QVERIFY(!QFile::exists(QString::fromStdString(bad)));
        // Cancel writes nothing.
        s.chart->Export(nullptr);
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
    }

    void CopyPutsThePictureOnTheClipboard()
    {
        Fg2ChartSetup s;
        s.Series(1, Fg2Ramp(11, 1, 1), Fg2Ramp(11, 10, 1));
        s.chart->show();
        // The clipboard is emptied first, so that a picture left by something else cannot make the
        // test pass.
        QApplication::clipboard()->clear();
        QVERIFY(s.chart->Copy());
        const QImage image = QApplication::clipboard()->image();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(700, 400));
    }
};

ZP_QTEST_SUITE(Fellgrave2Chart, Fellgrave2Chart)

#include "Fellgrave2Chart.moc"
