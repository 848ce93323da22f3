// The 2D chart over QCustomPlot: gaps, state bytes, group files, hit tests, batches, built-in bindings,
// interaction steps and pictures, checked on charts that are never shown (offscreen).
#include "Chart/Chart2D.h"
#include "Chart/ChartState.h"
#include "ChartTestSupport.h"
#include "UiTesting.h"

#include <qcustomplot.h>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace zp::chart;
using namespace zp::chart::testing;
using zp::ui::testing::SaveScreenshot;

namespace
{
// A chart that lets the test look at the plot it draws on (as a derived chart of a viewer may).
class CProbeChart : public CChart2D
{
public:
    using CChart2D::Plot;
};

// A spectrum-like chart: 500 points of a live trace and a few overlays.
void FillSpectrum(CChart2D& c, int series = 3, int points = 500)
{
    // The batch holds back the replots of the many setters below until the matching
    // SetBatch(false). A setter added after that call would raise ReplotCount by itself.
    c.SetBatch(true);
    c.resize(600, 440);
    c.SetSeriesCount(1, series);
    c.SetAxisMin(Axis::X, 0);
    // Points lie at x = 1 to points, so this range leaves one unit free at both ends. Tests with
    // 100 points rely on the resulting range 0 to 101 when they check zooms and resets.
    c.SetAxisMax(Axis::X, points + 1);
    c.SetAxisMin(Axis::Y, -60);
    c.SetAxisMax(Axis::Y, 40);
    const Colorref colors[3] = {0x00FF00, 0xFF8C00, 0x00D8D8};
    for (int s = 1; s <= series; ++s)
    {
        std::vector<double> x(static_cast<size_t>(points)), y(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i)
        {
            x[size_t(i)] = i + 1;
            // The series lie 10 units apart and swing by 8: series 1 runs between -28 and -12,
            // series 3 between -8 and 8. With up to three series all of it stays inside the Y
            // range of -60 to 40.
            y[size_t(i)] = -30 + 10 * s + 8 * std::sin(i / 20.0);
        }
        c.SetXArray(1, s, x);
        c.SetYArray(1, s, y);
        c.SetLineStyle(1, s, {kPatternSolid, 1, colors[(s - 1) % 3]});
    }
    c.SetBatch(false);
}

// Works on group 1 only, and series and point count from 1. A failed PointToPixel goes unnoticed
// here: x and y start at 0, so a point that does not exist comes back as (0, 0), not as an error.
QPoint PixelOf(const CChart2D& c, int series, int point)
{
    int x = 0, y = 0;
    c.PointToPixel(1, series, point, x, y);
    return {x, y};
}

// Brightest green within two pixels up or down of p.
int GreenNear(const QImage& img, QPoint p)
{
    int best = 0;
    // The five rows allow for rounding between PointToPixel and the painted line. Only the row is
    // clamped to the picture, so the caller must pass an x inside it. The picture must also have
    // the size of the chart, or the pixels do not match.
    for (int dy = -2; dy <= 2; ++dy)
        best = std::max(best, qGreen(img.pixel(p.x(), std::clamp(p.y() + dy, 0, img.height() - 1))));
    return best;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own charts, so their order does not matter. Group,
// series and point numbers count from 1, while the vectors handed over count from 0.
class Chart2DTest : public QObject
{
    Q_OBJECT
private slots:
    void holeIsAGap_data()
    {
        QTest::addColumn<double>("hole");
        QTest::newRow("1e308") << 1e308;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    void holeIsAGap()
    {
        QFETCH(double, hole);
        CChart2D c;
        c.resize(600, 440);
        c.SetSeriesCount(1, 1);
        std::vector<double> y(500, 5.0);
        // Index 6 is point 7. The test looks halfway between points 6 and 8, where the line would
        // pass if the gap were bridged, and so needs no pixel position for the missing point
        // itself.
        y[6] = hole;
        c.SetYArray(1, 1, y);
        c.SetAxisMin(Axis::X, 0);
        c.SetAxisMax(Axis::X, 50);
        c.SetAxisMin(Axis::Y, 0);
        c.SetAxisMax(Axis::Y, 10);
        c.SetLineStyle(1, 1, {kPatternSolid, 1, 0x00FF00});
        QImage img = c.RenderImage(600, 440);
        QPoint p6 = PixelOf(c, 1, 6), p8 = PixelOf(c, 1, 8), p20 = PixelOf(c, 1, 20);
        QPoint mid((p6.x() + p8.x()) / 2, p6.y());
        // Point 20 lies on the unbroken part of the line. Checking it first shows that the line is
        // drawn at all; without this the zero at the gap would also pass on an empty picture.
        QVERIFY2(GreenNear(img, p20) > 100,
                 qPrintable(QString("line %1 at %2,%3").arg(GreenNear(img, p20)).arg(p20.x()).arg(p20.y())));
        // Exactly 0 works only while nothing else near this place, such as the background or a
        // grid line, has any green in its colour. A changed default colour can break this check
        // without any fault in the gap.
        QCOMPARE(GreenNear(img, mid), 0);
        // A hole of 1e308 or infinity must not stretch the axis: the limits set above have to
        // survive the data.
        QCOMPARE(c.AxisOf(Axis::Y).min, 0.0);
        QCOMPARE(c.AxisOf(Axis::Y).max, 10.0);
        SaveScreenshot(&c, "Chart2D-gap");
    }

    void unsortedLineIsDrawnInItsOrder()
    {
        // A path (the analyzer's decision lines): joined in the order given, not sorted by x.
        CChart2D c;
        c.resize(600, 440);
        c.SetSeriesCount(1, 1);
        c.SetAxisMin(Axis::X, -1);
        c.SetAxisMax(Axis::X, 11);
        c.SetAxisMin(Axis::Y, -1);
        c.SetAxisMax(Axis::Y, 11);
        // The path goes (0,2), (10,2), (10,8), (0,8). Sorted by x, points 1 and 4 would become
        // neighbours at x = 0 and a line would join them through (0,5). That is why the second
        // check looks there and expects no green.
        const std::vector<double> x = {0, 10, 10, 0}, y = {2, 2, 8, 8};
        c.SetXArray(1, 1, x);
        c.SetYArray(1, 1, y);
        c.SetLineStyle(1, 1, {kPatternSolid, 2, 0x00FF00});
        QImage img = c.RenderImage(600, 440);
        const QPoint p1 = PixelOf(c, 1, 1), p2 = PixelOf(c, 1, 2), p4 = PixelOf(c, 1, 4);
        QVERIFY(GreenNear(img, (p1 + p2) / 2) > 100); // (5, 2): first segment
        QCOMPARE(GreenNear(img, (p1 + p4) / 2), 0);   // (0, 5): no segment joins points 1 and 4
        // Display code 2 hides the series, so the first segment, found just above, must be gone
        // from a new picture. Code 1 below brings it back.
        c.SetDisplay(1, 1, 2);
        QCOMPARE(GreenNear(c.RenderImage(600, 440), (p1 + p2) / 2), 0);
        // Sorted again: a plain graph.
        c.SetDisplay(1, 1, 1);
        // Only x is replaced; y stays 2, 2, 8, 8. Point 2 therefore moves to (5,2), and the series
        // changes from a path back to sorted data, which must still be drawn.
        c.SetXArray(1, 1, std::vector<double>{0, 5, 10, 11});
        QVERIFY(GreenNear(c.RenderImage(600, 440), PixelOf(c, 1, 2)) > 100);
    }

    void stateRoundTrip()
    {
        CChart2D a;
        FillSpectrum(a);
        // From here on each setter moves a part of the model away from what FillSpectrum left: a
        // hole, display codes, texts with line breaks, a marker, a feature and a removed binding.
        // A new model field needs a value here too, since a field left at its default would
        // compare equal even if the state dropped it.
        a.SetY(1, 1, 9, 1e308);
        a.SetDisplay(1, 2, 2);
        a.SetDisplay(1, 3, 3);
        a.SetSymbolStyle(1, 1, {8, 5, 0x123456});
        a.SetLabelText(4, "Marker\n-12.5 dBmV");
        a.SetLabelPosition(4, 300, 30, 2);
        a.SetHeader("Port 3\nLive");
        a.SetAxisTitle(Axis::Y, "Level\n(dBm)");
        a.AddValueLabel(Axis::X, 100, "5 MHz");
        a.SetMarker(1, 1, 50);
        a.SetMarkerShown(true);
        a.SetFeature(12, true);
        a.RemoveBinding(kMsgKeyDown, 0, 0x52);
        QByteArray bytes = a.SaveState();

        CChart2D b;
        // FillSpectrum gave the first chart this size. The second gets the same, so that the
        // pictures compared below start from equal widgets.
        b.resize(600, 440);
        std::string error;
        QVERIFY2(b.LoadState(bytes, &error), error.c_str());
        QVERIFY(b.Model() == a.Model());
        QCOMPARE(b.Y(1, 1, 9), 1e308);
        QCOMPARE(b.GroupOf(1).series[2].display, 3);
        // Equal models prove only that the data came back. Equal pictures also prove that
        // LoadState passed it on to the plot, with the series, texts and ranges laid out as in the
        // first chart.
        QCOMPARE(b.RenderImage(600, 440), a.RenderImage(600, 440));
        SaveScreenshot(&b, "Chart2D-spectrum");
    }

    void badStateLeavesChartAlone()
    {
        CChart2D a;
        FillSpectrum(a, 2, 40);
        QByteArray good = a.SaveState();
        CChart2D c;
        FillSpectrum(c, 1, 10);
        const Chart2DModel before = c.Model();
        std::vector<QByteArray> bad{QByteArray()};
        // Every shortened form of a good state is tried, from one byte up to all but the last,
        // besides the empty one above. A reader that accepts a state cut off in any place fails
        // here.
        for (qsizetype n = 1; n < good.size(); ++n)
            bad.push_back(good.left(n));
        QByteArray version = good;
        // Byte 4 is the low byte of the version and byte 6 the chart kind. Each copy differs from
        // the good state in that one byte, so a refusal can only come from the check of that byte.
        version[4] = char(kStateVersion + 1);
        bad.push_back(version);
        QByteArray kind = good;
        kind[6] = 3;
        bad.push_back(kind);
        QByteArray huge = good; // compressed size header claims 4 GB
        // Bytes 7 to 10 are the length that qCompress puts before its data, high byte first. All
        // set to FF they announce 4294967295 bytes, which the loader must refuse and not try to
        // unpack.
        huge[7] = huge[8] = huge[9] = huge[10] = char(0xFF);
        bad.push_back(huge);
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < 50; ++i)
        {
            QByteArray r(qsizetype(rng->bounded(1, 400)), '\0');
            for (auto& ch : r)
                ch = char(rng->bounded(256));
            // Odd rounds begin with "ZPCH", so that the random bytes behind it are tried as
            // version, kind and data too. Purely random bytes would hardly ever begin that way. A
            // shorter array grows to these four bytes.
            if (i % 2)
                r.replace(0, 4, "ZPCH");
            bad.push_back(r);
        }
        for (const QByteArray& b : bad)
        {
            QVERIFY(!c.LoadState(b));
            // The same chart takes all the bad states one after another, and its model is compared
            // after each. A state that is refused only after part of it has been applied shows up
            // at once.
            QVERIFY(c.Model() == before);
        }
    }

    void groupFileReplacesOneGroup()
    {
        QTemporaryDir dir;
        CChart2D a;
        FillSpectrum(a, 3, 50);
        std::string path = dir.filePath("group1.dat").toStdString();
        QVERIFY(a.SaveGroupFile(1, path));
        CChart2D b;
        FillSpectrum(b, 1, 20);
        b.SetSeriesCount(2, 2);
        b.SetYArray(2, 1, std::vector<double>{1, 2, 3});
        // This is a copy, taken before the load, so it cannot change along with the chart. Group 1
        // goes from 1 series of 20 points to 3 series of 50, while group 2 must come out equal to
        // this copy.
        Group2D g2 = b.GroupOf(2);
        QVERIFY(b.LoadGroupFile(1, path));
        QVERIFY(b.GroupOf(1) == a.GroupOf(1));
        QVERIFY(b.GroupOf(2) == g2);
        QVERIFY(!b.LoadGroupFile(1, dir.filePath("missing").toStdString()));
    }

    void pickAndPixels()
    {
        CChart2D c;
        c.resize(600, 440);
        c.SetSeriesCount(1, 1);
        c.SetYArray(1, 1, std::vector<double>{1, 2, 1e308, 4, 5});
        c.SetAxisMin(Axis::X, 0);
        c.SetAxisMax(Axis::X, 6);
        c.SetAxisMin(Axis::Y, 0);
        c.SetAxisMax(Axis::Y, 6);
        // Aim at where point 3 would be (3, 3): point 3 is missing, point 2 or 4 answers.
        double vx = 3, vy = 3;
        int px = 0, py = 0;
        // The chart has one series, so asking for series 2 or 4 finds nothing. The zero checked
        // below shows that a failed call leaves the caller's variables as they were, which PixelOf
        // depends on as well.
        c.PointToPixel(1, 2, 2, px, py);
        int x3 = 0, y3 = 0;
        c.PointToPixel(1, 4, 4, x3, y3); // no series 4: nothing
        QCOMPARE(x3, 0);
        int series = 0, point = 0, distance = -1;
        // The aim ends up at (3,4): halfway between points 2 and 4 across, and at the height of
        // point 4. Both are one unit away sideways, but point 2 at (2,2) is also two units lower,
        // so point 4 at (4,4) must win. The distance is the straight line in pixels, rounded to a
        // whole number.
        QPoint aim = PixelOf(c, 1, 2) + (PixelOf(c, 1, 4) - PixelOf(c, 1, 2)) / 2;
        aim.setY(PixelOf(c, 1, 4).y());
        QVERIFY(c.PickNearest(1, aim.x(), aim.y(), series, point, distance));
        QCOMPARE(series, 1);
        QCOMPARE(point, 4);
        QPoint p4 = PixelOf(c, 1, 4);
        QCOMPARE(distance, int(std::lround(std::hypot(p4.x() - aim.x(), p4.y() - aim.y()))));
        Rect plot = c.PlotArea();
        // The last pixel inside the plot is left + width - 1, as in 100 + 400 - 1 = 499. Each
        // place is turned into values, point 1 is moved there, and its pixel is asked back. One
        // pixel of difference is allowed for rounding.
        for (QPoint p :
             {QPoint(plot.left, plot.top), QPoint(plot.left + plot.width - 1, plot.top + plot.height - 1),
              QPoint(plot.left + plot.width / 2, plot.top + plot.height / 2)})
        {
            QVERIFY(c.PixelToValues(1, p.x(), p.y(), vx, vy));
            c.SetX(1, 1, 1, vx);
            c.SetY(1, 1, 1, vy);
            QVERIFY(c.PointToPixel(1, 1, 1, px, py));
            QVERIFY(std::abs(px - p.x()) <= 1 && std::abs(py - p.y()) <= 1);
        }
    }

    void batchesNest()
    {
        CChart2D c;
        c.SetSeriesCount(1, 1);
        auto before = c.ReplotCount();
        c.SetBatch(true);
        c.SetBatch(true);
        c.SetYArray(1, 1, std::vector<double>{1, 2, 3});
        c.SetHeader("x");
        c.SetBatch(false);
        // Two SetBatch(true) calls need two SetBatch(false) calls. The first only lowers the
        // depth, so nothing is drawn yet. The second reaches 0 and makes one replot for both
        // changes, the values and the header.
        QCOMPARE(c.ReplotCount(), before);
        c.SetBatch(false);
        QCOMPARE(c.ReplotCount(), before + 1);
        c.SetBatch(false); // never below 0
        c.SetHeader("y");
        // The extra SetBatch(false) adds no replot and leaves no debt: the count is before + 1
        // after the batch, and the header alone brings it to before + 2.
        QCOMPARE(c.ReplotCount(), before + 2);
    }

    void zoomBox_data()
    {
        QTest::addColumn<int>("variant"); // 0 plain, 1 start vetoed, 2 zoom vetoed, 3 binding removed
        QTest::newRow("zooms") << 0;
        QTest::newRow("start vetoed") << 1;
        QTest::newRow("zoom vetoed") << 2;
        QTest::newRow("binding removed") << 3;
    }
    void zoomBox()
    {
        QFETCH(int, variant);
        CProbeChart c;
        FillSpectrum(c, 1, 100);
        CRecordingEvents events;
        events.vetoStart = variant == 1;
        events.vetoZoom = variant == 2;
        c.SetEventHandler(&events);
        if (variant == 3)
            c.RemoveBinding(kMsgLeftDown, kFlagShift, 0);
        QWidget* plot = c.Plot();
        QRect r = plot->rect();
        QPoint a = r.center() - QPoint(100, 60), b = r.center() + QPoint(80, 50);
        // Qt reports the changed button and the held buttons separately. A press names the left
        // button in both, a move has no changed button but still holds left, and a release names
        // left as changed and no longer held. Built-in drags need all three in this order.
        SendMouse(plot, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
        SendMouse(plot, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
        SendMouse(plot, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
        const Axis2D& x = c.AxisOf(Axis::X);
        if (variant == 0)
        {
            // One event each for start, zoom and end. The chart must then show exactly the limits
            // it reported to the program, with no rounding between the two.
            QCOMPARE(events.Count("start") + events.Count("zoom") + events.Count("end"), 3);
            QCOMPARE(x.shownMin, events.lastZoom.xMin);
            QCOMPARE(c.AxisOf(Axis::Y).shownMax, events.lastZoom.yMax);
            QVERIFY(events.lastZoom.xMin > 0 && events.lastZoom.xMax < 101);
            QVERIFY(events.lastZoom.y2Min < events.lastZoom.y2Max);
        }
        else
        {
            QCOMPARE(x.shownMin, 0.0);
            QCOMPARE(x.shownMax, 101.0);
            // A vetoed start ends the drag before any zoom is offered, giving 1 start and 0 zooms.
            // A vetoed zoom is offered but not applied, giving 1 and 1. Without the binding no
            // drag begins, giving 0 and 0. In all three the range stays 0 to 101.
            QCOMPARE(events.Count("start"), variant == 3 ? 0 : 1);
            QCOMPARE(events.Count("zoom"), variant == 2 ? 1 : 0);
        }
        // The program hears the press and the release in all four variants, whether a built-in
        // action used them, was vetoed or was removed.
        QCOMPARE(events.Count("down 1"), 1);
        QCOMPARE(events.Count("up 1"), 1);
    }

    void resetKeyAndRightClick()
    {
        CProbeChart c;
        FillSpectrum(c, 1, 100);
        CRecordingEvents events;
        c.SetEventHandler(&events);
        // The right click below opens the style pages. The scripted service answers in place of
        // the modal dialog, which would otherwise wait for a user and hang the test.
        CScriptedStyleService pages;
        CStyleServiceScope scope(&pages);
        c.SetShownRange(Axis::X, 10, 20);
        QTest::keyClick(c.Plot(), Qt::Key_R);
        // 82 is 0x52, the key code of R that the binding also uses. The key reaches the program
        // and resets the range as well; once the binding is removed, the key is still reported but
        // the range stays at 10.
        QCOMPARE(events.keys, std::vector<int>{82});
        QCOMPARE(c.AxisOf(Axis::X).shownMin, 0.0);
        c.RemoveBinding(kMsgKeyDown, 0, 0x52);
        c.SetShownRange(Axis::X, 10, 20);
        QTest::keyClick(c.Plot(), Qt::Key_R);
        QCOMPARE(events.keys.size(), size_t(2));
        QCOMPARE(c.AxisOf(Axis::X).shownMin, 10.0);

        QPoint p = c.Plot()->rect().center();
        SendMouse(c.Plot(), QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCOMPARE(pages.calls, 1);
        c.RemoveBinding(kMsgRightDown, 0, 0);
        SendMouse(c.Plot(), QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCOMPARE(pages.calls, 1);
        // The history viewer's removals leave no built-in drag either.
        for (Binding b : {Binding{0x207, 0x10, 0}, Binding{0x207, 4, 0}, Binding{0x207, 8, 0},
                          Binding{0x201, 8, 0}, Binding{0x201, 4, 0}, Binding{0x200, 0x14, 0}})
            c.RemoveBinding(b.message, b.modifiers, b.key);
        SendMouse(c.Plot(), QEvent::MouseButtonPress, p, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
        SendMouse(c.Plot(), QEvent::MouseMove, p + QPoint(50, 30), Qt::NoButton, Qt::MiddleButton,
                  Qt::NoModifier);
        SendMouse(c.Plot(), QEvent::MouseButtonRelease, p + QPoint(50, 30), Qt::MiddleButton, Qt::NoButton,
                  Qt::NoModifier);
        QCOMPARE(c.AxisOf(Axis::X).shownMin, 10.0);
    }

    void middleDragPans()
    {
        CProbeChart c;
        FillSpectrum(c, 1, 100);
        QPoint p = c.Plot()->rect().center();
        SendMouse(c.Plot(), QEvent::MouseButtonPress, p, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
        SendMouse(c.Plot(), QEvent::MouseMove, p + QPoint(50, 0), Qt::NoButton, Qt::MiddleButton,
                  Qt::NoModifier);
        SendMouse(c.Plot(), QEvent::MouseButtonRelease, p + QPoint(50, 0), Qt::MiddleButton, Qt::NoButton,
                  Qt::NoModifier);
        const Axis2D& x = c.AxisOf(Axis::X);
        // Dragging to the right pulls the curve along, so the axis now begins below 0. Panning
        // must shift both ends by the same amount, hence the span is still 101.
        QVERIFY(x.shownMin < 0);
        QVERIFY(std::abs((x.shownMax - x.shownMin) - 101.0) < 1e-9);
    }

    void zoomDragSteps()
    {
        CChart2D c;
        FillSpectrum(c, 1, 100);
        Rect area = c.ChartArea();
        Rect plot = c.PlotArea();
        // The press lies a third across and a quarter down, away from the centre. A zoom around
        // the middle of the plot would move the values under this place and fail the checks on vx
        // and vy below.
        QPoint press(plot.left + plot.width / 3, plot.top + plot.height / 4);
        double vx0 = 0, vy0 = 0;
        c.PixelToValues(1, press.x(), press.y(), vx0, vy0);
        double span = c.AxisOf(Axis::X).shownMax - c.AxisOf(Axis::X).shownMin;
        int dy = area.height / 8;
        // Step 1 begins the drag, 4 moves it and 2 ends it. Step 10 resets the ranges, and step 3
        // is refused.
        QVERIFY(c.InteractionStep(1, press.x(), press.y()));
        QVERIFY(c.InteractionStep(4, press.x(), press.y() + dy / 2));
        QVERIFY(c.InteractionStep(4, press.x(), press.y() + dy));
        QVERIFY(c.InteractionStep(2, press.x(), press.y() + dy));
        // The span shrinks by 1.25 for every eighth of the area's height. With a height of 440, dy
        // is 55, the exponent is 1 and a span of 101 becomes 80.8. The two moves must not add up:
        // the result depends on the whole way from the press, not on the number of steps.
        double expected = span / std::pow(1.25, 8.0 * dy / area.height);
        QVERIFY(std::abs((c.AxisOf(Axis::X).shownMax - c.AxisOf(Axis::X).shownMin) - expected) < 1e-9);
        double vx = 0, vy = 0;
        c.PixelToValues(1, press.x(), press.y(), vx, vy);
        // The values under the press should stay in place. The tolerance covers whole pixels only:
        // a span of 101 allows about 0.2.
        QVERIFY(std::abs(vx - vx0) < span / 500);
        QVERIFY(std::abs(vy - vy0) < 0.5);
        QVERIFY(c.InteractionStep(10, 0, 0));
        QCOMPARE(c.AxisOf(Axis::X).shownMin, 0.0);
        QVERIFY(!c.InteractionStep(3, 0, 0));
    }

    void pngOfAChartNeverShown_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("600x440") << 600 << 440;
        QTest::newRow("640x450") << 640 << 450;
        QTest::newRow("600x270") << 600 << 270;
    }
    void pngOfAChartNeverShown()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QTemporaryDir dir;
        CChart2D c;
        FillSpectrum(c);
        QString path = dir.filePath("chart.png");
        QVERIFY(c.SavePng(path.toStdString(), w, h));
        QImage img(path);
        // FillSpectrum makes the chart 600 by 440, so the other two rows ask for a size the widget
        // does not have. The file must follow the request, not the widget.
        QCOMPARE(img.size(), QSize(w, h));
        QVERIFY(!c.isVisible());
    }

    void sparseSymbolsAndPointMarks()
    {
        CProbeChart c;
        c.SetSeriesCount(1, 1);
        std::vector<double> y(65536, 32767.0);
        for (size_t i = 0; i < y.size(); i += 1000)
            y[i] = double(i % 7);
        c.SetHoleValue(1, 32767.0);
        c.SetLineStyle(1, 1, {kPatternNone, 1, 0x00FF00});
        c.SetSymbolStyle(1, 1, {3, 2, 0x00FF00});
        c.SetYArray(1, 1, y);
        // Only indexes 0, 1000, 2000 up to 65000 hold real values, which makes 66. The 65470 holes
        // must not reach the graph, so that a long, nearly empty series stays cheap to draw.
        QCOMPARE(c.Plot()->graph(0)->dataCount(), 66);
        c.SetPointMark(1, 1, 1001, 14, 0x0000FF);
        c.SetPointMark(1, 1, 2001, 9, 0x0000FF);
        c.SetPointMark(1, 1, 2, 9, 0x0000FF); // a hole: no mark
        // One graph for the series and one for each of the two marks on real points. Point 1001 is
        // index 1000 and has a value; point 2 is index 1 and a hole, so its mark adds nothing.
        QCOMPARE(c.Plot()->graphCount(), 3);
        c.ClearPointMarks(1);
        QCOMPARE(c.Plot()->graphCount(), 1);
        QVERIFY(c.GroupOf(1).pointMarks.empty());
    }

    void styleCodesReadBack()
    {
        CChart2D c;
        c.SetSeriesCount(1, 1);
        // 77 and 99 are not among the known codes. They are drawn with the fallback, but the model
        // must give back the written number, or saving a chart would change its style.
        c.SetLineStyle(1, 1, {77, 3, 0x112233});
        c.SetSymbolStyle(1, 1, {99, 4, 0x445566});
        QCOMPARE(c.GroupOf(1).series[0].line.pattern, 77);
        QCOMPARE(c.GroupOf(1).series[0].symbol.shape, 99);
        c.SetAxisSwitch(Axis::Y, true);
        QVERIFY(c.AxisOf(Axis::Y).axisSwitch);
        c.SetFeature(5, true);
        QVERIFY(c.Feature(5));
        QVERIFY(!c.Feature(6));
    }

    // Events reach the program in control pixels (the chart area moved off the corner), with the button that
    // changed and the modifiers plus held buttons; none of these inputs is built in.
    void mouseEventsToTheProgram_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("expected"); // %1 x, %2 y in control pixels
        const int none = Qt::NoButton, left = Qt::LeftButton, right = Qt::RightButton, mid = Qt::MiddleButton;
        // The expected text is the event, the changed button, the flags and then x and y, all in
        // decimal. Middle held with Shift is 16 + 4 = 20, and right with Ctrl is 2 + 8 = 10. A
        // release no longer counts its own button as held, so the middle one gives "up 16 0".
        QTest::newRow("move, Ctrl") << int(QEvent::MouseMove) << none << none << int(Qt::ControlModifier)
                                    << "move 0 8 %1 %2";
        QTest::newRow("move, left held")
            << int(QEvent::MouseMove) << none << left << int(Qt::NoModifier) << "move 0 1 %1 %2";
        QTest::newRow("move, Shift, middle held")
            << int(QEvent::MouseMove) << none << mid << int(Qt::ShiftModifier) << "move 0 20 %1 %2";
        QTest::newRow("left down") << int(QEvent::MouseButtonPress) << left << left << int(Qt::NoModifier)
                                   << "down 1 1 %1 %2";
        QTest::newRow("Ctrl right down") << int(QEvent::MouseButtonPress) << right << right
                                         << int(Qt::ControlModifier) << "down 2 10 %1 %2";
        QTest::newRow("middle up") << int(QEvent::MouseButtonRelease) << mid << none << int(Qt::NoModifier)
                                   << "up 16 0 %1 %2";
        QTest::newRow("double click")
            << int(QEvent::MouseButtonDblClick) << left << left << int(Qt::NoModifier) << "dbl";
    }
    void mouseEventsToTheProgram()
    {
        QFETCH(int, type);
        QFETCH(int, button);
        QFETCH(int, buttons);
        QFETCH(int, mods);
        QFETCH(QString, expected);
        CProbeChart c;
        FillSpectrum(c, 1, 100);
        c.SetChartArea({12, 21, 560, 400});
        CRecordingEvents events;
        c.SetEventHandler(&events);
        CScriptedStyleService pages;
        CStyleServiceScope scope(&pages);
        // A range other than the full one makes an unwanted reset, pan or zoom visible: the limits
        // checked at the end must still be 10 and 20.
        c.SetShownRange(Axis::X, 10, 20);
        QPoint p(200, 150); // in the plot's own pixels
        SendMouse(c.Plot(), QEvent::Type(type), p, Qt::MouseButton(button), Qt::MouseButtons(buttons),
                  Qt::KeyboardModifiers(mods));
        Rect area = c.ChartArea();
        QCOMPARE(events.detail.size(), size_t(1));
        // The area starts at (12, 21), so the plot's pixel (200, 150) is reported as (212, 171).
        // The double click row has no places to fill in and is compared as it stands.
        if (expected.contains("%1"))
            expected = expected.arg(p.x() + area.left).arg(p.y() + area.top);
        QCOMPARE(QString::fromStdString(events.detail[0]), expected);
        QCOMPARE(c.AxisOf(Axis::X).shownMin, 10.0);
        QCOMPARE(c.AxisOf(Axis::X).shownMax, 20.0);
        QCOMPARE(pages.calls, 0);
    }

    // Value labels replace the numbers; a label " " at v draws nothing there (the tick-label strip under the
    // plot stays background) while the other label shows.
    void blankValueLabelDrawsNothing()
    {
        CChart2D c;
        c.resize(600, 440);
        c.SetSeriesCount(1, 1);
        c.SetXArray(1, 1, std::vector<double>{20, 40});
        c.SetYArray(1, 1, std::vector<double>{5, 5});
        // The line is switched off because the two points serve only to find the pixels of x = 20
        // and x = 40. Nothing of the series may light up the picture.
        c.SetLineStyle(1, 1, {kPatternNone, 1, 0});
        c.SetAxisMin(Axis::X, 0);
        c.SetAxisMax(Axis::X, 100);
        c.SetAxisMin(Axis::Y, 0);
        c.SetAxisMax(Axis::Y, 10);
        c.SetChartAreaInterior(0x000000, 0xFFFFFF);
        c.SetPlotAreaInterior(0x000000, 0xFFFFFF);
        Rect plot = c.PlotArea();
        QPoint at20 = PixelOf(c, 1, 1), at40 = PixelOf(c, 1, 2);
        // Lit pixels in the strip under the plot between x0 and x1.
        auto lit = [&](const QImage& img, int x0, int x1)
        {
            int n = 0;
            // The strip begins 3 pixels below the plot to leave out its border and ends before 22,
            // where the tick labels stand.
            for (int y = plot.top + plot.height + 3; y < plot.top + plot.height + 22; ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x)
                    n += qGray(img.pixel(x, y)) > 60;
            return n;
        };
        QImage numbers = c.RenderImage(600, 440);
        // The plain number must be seen here first. Otherwise the zero for the blank label further
        // down would also pass if the strip missed the labels altogether.
        QVERIFY(lit(numbers, at40.x() - 15, at40.x() + 15) > 0); // "40" under 40
        c.ClearValueLabels(Axis::X);
        c.AddValueLabel(Axis::X, 20, "5 MHz");
        c.AddValueLabel(Axis::X, 40, " ");
        QImage labels = c.RenderImage(600, 440);
        SaveScreenshot(&c, "Chart2D-value-labels");
        QVERIFY(lit(labels, at20.x() - 25, at20.x() + 25) > 0);
        QCOMPARE(lit(labels, at40.x() - 25, at40.x() + 25), 0);
        QCOMPARE(lit(labels, at20.x() + 30, plot.left + plot.width), 0); // no number anywhere else
    }

    // A smaller point count, or 0, shows fewer points; the kept points keep their values.
    void pointCountShrinks()
    {
        CProbeChart c;
        c.SetSeriesCount(1, 1);
        c.SetYArray(1, 1, std::vector<double>{1, 2, 3, 4, 5});
        // The order matters: after 0 the count grows again to 1 and 5. The later checks on points
        // 1 and 5 find their old values only if shrinking hides points without erasing them.
        for (auto [count, drawn] : {std::pair{2, 2}, {0, 0}, {1, 1}, {5, 5}})
        {
            c.SetPointCount(1, 1, count);
            QCOMPARE(c.PointCount(1, 1), count);
            QCOMPARE(c.Plot()->graph(0)->dataCount(), drawn);
        }
        QCOMPARE(c.Y(1, 1, 1), 1.0);
        QCOMPARE(c.Y(1, 1, 5), 5.0);
    }

    void chartAreaAndMarginsInPixels()
    {
        CChart2D c;
        c.resize(700, 400);
        c.SetChartArea({10, 20, 600, 350});
        Rect a = c.ChartArea();
        QCOMPARE(a, (Rect{10, 20, 600, 350}));
        c.SetPlotMargins({75, 20, 75, 75});
        c.RenderImage(700, 400);
        Rect p = c.PlotArea();
        // The margins count from the chart area and the result is in control pixels: left is 85
        // and the width 600 - 75 - 75 = 450.
        QCOMPARE(p.left, 10 + 75);
        QCOMPARE(p.width, 600 - 150);
    }

    // A chart area given by its size keeps its place under the header: a header that grows to two lines
    // after the first layout pushes the area down (and shortens it to the control) instead of being covered.
    void sizedChartAreaStaysUnderTheHeader()
    {
        CProbeChart c;
        c.resize(640, 480);
        c.SetHeader("14/12/2026 09:00 - 14/12/2026 17:00");
        c.SetChartAreaSize(632, 472);
        c.RenderImage(640, 480);
        const Rect one = c.ChartArea();
        c.SetHeader("14/12/2026 09:00 - 14/12/2026 17:00\n21.500 MHz");
        c.RenderImage(640, 480);
        const Rect two = c.ChartArea();
        const auto* header = c.findChild<QLabel*>();
        QVERIFY(header && !header->isHidden());
        QCOMPARE(header->height(), header->sizeHint().height());
        // QRect::bottom() is the last row inside the label, so the first free row is one further.
        // The area may touch the header but not share a row with it.
        QVERIFY2(two.top > one.top && two.top >= header->geometry().bottom() + 1,
                 (std::to_string(one.top) + " " + std::to_string(two.top)).c_str());
        QCOMPARE(two.left, 0);
        QCOMPARE(two.width, 632);
        // The requested height of 472 fits only while the top is at most 8. Below a taller header
        // the area gives up height, as in top 40 and height 440, while its width of 632 stays.
        QCOMPARE(two.top + two.height, 480); // within the control
        QCOMPARE(c.Plot()->geometry().top(), two.top);
        SaveScreenshot(&c, "Chart2D-two-line-header");
        c.SetChartArea({0, 0, 600, 400}); // a place written again is kept
        QCOMPARE(c.ChartArea(), (Rect{0, 0, 600, 400}));
        QVERIFY(!c.Model().chartAreaSizeOnly);
    }

    // The legend's top (control pixels) puts the legend right of the plot at that height; a negative top
    // gives it back its own place in the plot's corner.
    void legendTopPlacesTheLegendBesideThePlot()
    {
        CProbeChart c;
        FillSpectrum(c, 2, 50);
        c.SetLegendShown(true);
        c.SetLegendText(1, 1, "Average");
        c.SetLegendText(1, 2, "Maximum");
        c.SetPlotMargins({75, 75, 200, 75});
        c.SetLegendTop(300);
        c.RenderImage(600, 440);
        const QRect legend = c.Plot()->legend->outerRect();
        const QRect plot = c.Plot()->axisRect()->rect();
        // The legend's rectangle counts from the plot widget, while the legend top was given in
        // control pixels. Adding the widget's own top makes the two comparable.
        QCOMPARE(legend.top() + c.Plot()->geometry().top(), 300);
        QVERIFY2(legend.left() > plot.right(), std::to_string(legend.left()).c_str());
        SaveScreenshot(&c, "Chart2D-legend-top");
        c.SetLegendTop(-7);
        // Any negative top means the legend's own place and is stored as -1, so that such models
        // compare equal whichever negative number was written.
        QCOMPARE(c.Model().legendTop, -1);
        c.RenderImage(600, 440);
        QVERIFY(plot.contains(c.Plot()->legend->outerRect()));
    }

    // Value labels too close for their text (a time label every half hour over a day on a narrow plot) are
    // drawn blank, first and last kept; a plot wide enough draws every one. The model keeps them all.
    void crowdedValueLabelsAreThinnedByTheirWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("all");
        QTest::newRow("900") << 900 << false;
        QTest::newRow("6000") << 6000 << true;
    }
    void crowdedValueLabelsAreThinnedByTheirWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, all);
        CProbeChart c;
        c.resize(width, 400);
        c.SetPlotMargins({75, 75, 200, 75});
        c.SetAxisMin(Axis::X, 0);
        c.SetAxisMax(Axis::X, 95 * 900);
        for (int i = 0; i < 96; ++i)
        {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", i / 4, i % 4 * 15);
            // Every second quarter hour gets a text, 48 in all, and the last one, 23:45, makes 49.
            // The others are blank. With margins of 75 and 200, a width of 900 leaves about 13
            // pixels for each half hour, too few for "00:00"; 6000 leaves about 120.
            c.AddValueLabel(Axis::X, i * 900.0, i % 2 == 0 || i == 95 ? text : " ");
        }
        c.RenderImage(width, 400);
        QCOMPARE(c.AxisOf(Axis::X).valueLabels.size(), size_t(96));
        auto ticker = qSharedPointerDynamicCast<QCPAxisTickerText>(c.Plot()->xAxis->ticker());
        QVERIFY(ticker);
        const QFontMetrics fm(c.Plot()->xAxis->tickLabelFont());
        std::vector<std::pair<double, QString>> drawn;
        // Thinned labels stay in the ticker with blank text, so only those with visible text
        // count. The map is sorted by value, which puts them in order from left to right for the
        // checks below.
        for (auto it = ticker->ticks().cbegin(); it != ticker->ticks().cend(); ++it)
            if (!it.value().trimmed().isEmpty())
                drawn.emplace_back(c.Plot()->xAxis->coordToPixel(it.key()), it.value());
        QCOMPARE(drawn.front().second, QString("00:00"));
        QCOMPARE(drawn.back().second, QString("23:45"));
        if (all)
            QCOMPARE(drawn.size(), size_t(49));
        else
            QVERIFY2(drawn.size() < 49 && drawn.size() >= 5, std::to_string(drawn.size()).c_str());
        for (size_t i = 1; i < drawn.size(); ++i)
        {
            // Each text is centred on its tick, so two neighbours need half of each width between
            // them: two texts of 36 pixels need ticks at least 36 pixels apart.
            const double room =
                (fm.horizontalAdvance(drawn[i - 1].second) + fm.horizontalAdvance(drawn[i].second)) / 2.0;
            QVERIFY2(drawn[i].first - drawn[i - 1].first >= room, drawn[i].second.toStdString().c_str());
        }
        SaveScreenshot(&c, ("Chart2D-time-labels-" + std::to_string(width)).c_str());
    }

    // State version 2 holds the legend's top and the sized chart area; a version 1 state (without them)
    // still reads, with both at their defaults.
    void olderStateStillReads()
    {
        CChart2D a;
        FillSpectrum(a, 1, 20);
        a.SetHeader("Port 3");
        // Both values differ from their defaults, so the test can tell a field that was read from
        // one that was left out.
        a.SetLegendTop(250);
        a.SetChartAreaSize(500, 400);
        const QByteArray now = a.SaveState();
        quint16 version = 0;
        std::memcpy(&version, now.constData() + 4, 2);
        QCOMPARE(version, kStateVersion);
        CChart2D b;
        QVERIFY(b.LoadState(now));
        QCOMPARE(b.Model().legendTop, 250);
        QVERIFY(b.Model().chartAreaSizeOnly);
        QVERIFY(b.Model() == a.Model());

        // The same state as version 1 wrote it: the payload without its last five bytes.
        QByteArray payload = qUncompress(reinterpret_cast<const uchar*>(now.constData() + 7), now.size() - 7);
        payload.chop(5);
        QByteArray old = now.left(7);
        old[4] = 1;
        old[5] = 0;
        old.append(qCompress(payload, 6));
        CChart2D c;
        std::string error;
        QVERIFY2(c.LoadState(old, &error), error.c_str());
        Chart2DModel expected = a.Model();
        // Everything else in the old state must still arrive, including the size of the chart
        // area; only the two newer fields fall back.
        expected.legendTop = -1;
        expected.chartAreaSizeOnly = false;
        QVERIFY(c.Model() == expected);
        QByteArray none = old;
        // These bytes were just accepted as version 1, so the version number alone is the reason
        // for refusing them.
        none[4] = 0; // there was never a version 0
        QVERIFY(!c.LoadState(none));
    }
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class, or the test does not link.
ZP_QTEST_MAIN(Chart2DTest)
#include "Chart2DTest.moc"
