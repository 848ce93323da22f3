// The marker and the delta marker offscreen: the Marker menu, the read-outs, the numeric pad's steps, double
// clicks and dragging a line with the mouse, on traces handed to the frame's application.
#include "Wendle2Rig.h"

#include "Client/Wendle/TraceMarkers.h"

#include <QApplication>

namespace
{
using F = CMainFrame;
using M = CTraceMarkers;

// 21 points from 50 to 70 MHz, the level of point p is p dBmV.
TraceRecord W2MarkRecord(WendlePlanRevision rev = {3, 1})
{
    return W2Record(
        21, [](int p) { return double(p); }, rev);
}

// Takes the first widget among the chart's children as the plot. Keys and mouse events are sent to
// it rather than to the chart, so their positions must be in its own coordinates, which
// W2PlotPoint works out.
QWidget* W2Plot(W2Rig& rig)
{
    return rig.Chart().findChild<QWidget*>();
}

// A control pixel of the chart as a point of its plot widget.
QPoint W2PlotPoint(W2Rig& rig, int x, int y)
{
    return QPoint(x, y) - W2Plot(rig)->geometry().topLeft();
}

// The keypad modifier is what makes a digit count as a step: 4 moves the selected marker one point
// down in frequency, 6 one point up.
void W2Keys(W2Rig& rig, Qt::Key key, int times)
{
    for (int i = 0; i < times; ++i)
        QTest::keyClick(W2Plot(rig), key, Qt::KeypadModifier);
}

// Gives the x pixel of a marker's line, read from its first point. The line is vertical, so one
// point is enough. A line that is not on the chart gives -1, which is no pixel to press on.
int W2LineX(W2Rig& rig, int series)
{
    int x = 0;
    int y = 0;
    if (!rig.Chart().PointToPixel(1, series, 1, x, y))
        return -1;
    return x;
}

// Points are counted from 0 here and from 1 by the chart, hence the added one: point 15, at 65
// MHz, is the chart's point 16 of series 1.
int W2PointX(W2Rig& rig, int point)
{
    int x = 0;
    int y = 0;
    (void)rig.Chart().PointToPixel(1, 1, point + 1, x, y);
    return x;
}

// Presses near x, moves along the line's height and on to toX, releases.
void W2Drag(W2Rig& rig, int x, int toX)
{
    // Half the chart area's height lies well inside the plot. The height matters, because a press
    // in the top margin starts no drag even when its x is on the line.
    const int y = rig.Chart().ChartArea().height / 2;
    QWidget* plot = W2Plot(rig);
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, W2PlotPoint(rig, x, y));
    QTest::mouseMove(plot, W2PlotPoint(rig, x, y + 2));
    QTest::mouseMove(plot, W2PlotPoint(rig, toX, y + 4));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, W2PlotPoint(rig, toX, y + 4));
}

// A rig with one trace already drawn. The tests need it before their first Marker command, since a
// marker is placed on a point of an existing trace and its read-outs come from there.
struct W2MarkerRig : W2Rig
{
    W2MarkerRig()
    {
        (void)Launch();
        Feed(W2MarkRecord());
    }
    M& Markers() { return *app.Markers(); }
};
} // namespace

class Wendle2Markers : public QObject
{
    Q_OBJECT

private slots:
    // Follows both markers through a fixed set of chart items. Series 4 is the marker's line and
    // series 15 the delta's. Labels 1 to 3 belong to the marker and 4 to 6 to the delta, while 7
    // and 8 show which of the two is selected.
    void theDeltaMarkerReadsTheDifferenceFromTheMarker()
    {
        W2MarkerRig rig;
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        QCOMPARE(rig.Markers().MarkerTrace(), int(CMVTrace::Normal));
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 10); // the centre point of 50 to 70 MHz
        QCOMPARE(rig.Label(1).text, std::string("Marker: Normal"));
        QCOMPARE(rig.Label(3).text, std::string("60.000  MHz"));
        QCOMPARE(rig.Label(2).text, std::string("10.000 dBmV"));
        for (int label : {1, 2, 3, 7})
            QVERIFY(rig.Label(label).shown);
        // Display 1 is a drawn line; the tests below find 3 on a line that is switched off.
        QCOMPARE(rig.Series(4).display, 1);
        QCOMPARE(rig.Series(4).x[0], 60.0);
        QCOMPARE(rig.Series(4).y[0], M::kLineLow);
        QCOMPARE(rig.Series(4).y[1], M::kLineHigh);
        // The line takes its colour from the trace that carries the marker: series 1 for Normal,
        // and series 3 once the marker moves to Average.
        QCOMPARE(rig.Series(4).line.color, rig.Series(1).line.color);
        // Five steps down from point 10 lead to point 5, so 50 + 5 = 55 MHz.
        W2Keys(rig, Qt::Key_4, 5);
        QCOMPARE(rig.Label(3).text, std::string("55.000  MHz"));
        QCOMPARE(rig.Series(4).x[1], 55.0);
        rig.Command(F::ID_DELTA)->trigger();
        QVERIFY(rig.Markers().IsDeltaOn());
        QVERIFY(rig.Command(F::ID_DELTA)->isChecked());
        // The delta starts on the centre point, not on the marker, which has moved to point 5. The
        // read-outs are delta minus marker: 60 - 55 = 5 MHz and 10 - 5 = 5 dB.
        QCOMPARE(rig.Markers().PointIndex(M::Delta), 10);
        QCOMPARE(rig.Series(15).x[0], 60.0);
        QCOMPARE(rig.Label(6).text, std::string("5.000  MHz"));
        QCOMPARE(rig.Label(5).text, std::string("5.000 dB"));
        for (int label : {4, 5, 6, 8})
            QVERIFY(rig.Label(label).shown);
        // Switching the delta on also selects it, so the selection passes from label 7 to label 8.
        QVERIFY(!rig.Label(7).shown);
        QCOMPARE(rig.Markers().Selected(), int(M::Delta));
        // A new trace keeps both points and reads its own levels there.
        rig.Feed(W2Record(21, [](int p) { return 2.0 * p; }));
        // With levels of 2p the marker at point 5 reads 10 dBmV. The delta at point 10 reads 20
        // dBmV, so the difference grows from 5 to 10 dB.
        QCOMPARE(rig.Label(2).text, std::string("10.000 dBmV"));
        QCOMPARE(rig.Label(5).text, std::string("10.000 dB"));
        zp::ui::testing::SaveScreenshot(&rig.frame, "Wendle2Markers");
    }

    void theNumericPadKeepsTheMarkerOnTheTrace()
    {
        W2MarkerRig rig;
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        // Ten steps from the centre reach the last point, 20. The single step after it must
        // neither leave the trace nor wrap round to its start; the same is then tried at point 0.
        W2Keys(rig, Qt::Key_6, 10);
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 20);
        W2Keys(rig, Qt::Key_6, 1);
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 20);
        QCOMPARE(rig.Label(3).text, std::string("70.000  MHz"));
        W2Keys(rig, Qt::Key_4, 20);
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 0);
        W2Keys(rig, Qt::Key_4, 1);
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 0);
        QCOMPARE(rig.Label(3).text, std::string("50.000  MHz"));
        // Digits off the pad are no steps.
        QTest::keyClick(W2Plot(rig), Qt::Key_6);
        // The marker stands on point 0 here, so the key has to be 6: a 4 would be stopped by the
        // end of the trace anyway and would prove nothing about the modifier.
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 0);
    }

    void aDoubleClickPlacesOnlyASelectedMarkerAndNarrowViewsShowNoReadouts()
    {
        W2MarkerRig rig;
        // Kept to show that a double click with no marker selected leaves the frequency range as
        // it was.
        const WendleRange shown = rig.frame.View().XShown();
        const int y = rig.Chart().ChartArea().height / 2;
        QTest::mouseMove(W2Plot(rig), W2PlotPoint(rig, W2PointX(rig, 3), y));
        QTest::mouseDClick(W2Plot(rig), Qt::LeftButton, Qt::NoModifier,
                           W2PlotPoint(rig, W2PointX(rig, 3), y));
        QCOMPARE(rig.Markers().MarkerTrace(), 0);
        // A marker never switched on has a line without points, besides being hidden.
        QCOMPARE(rig.Series(4).points, 0);
        QCOMPARE(rig.Series(4).display, 3);
        QCOMPARE(rig.frame.View().XShown().lo, shown.lo);
        QCOMPARE(rig.frame.View().XShown().hi, shown.hi);
        for (int label = 1; label <= 8; ++label)
            QVERIFY(!rig.Label(label).shown);
        // Selected: the double click puts it on the point there.
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        QTest::mouseMove(W2Plot(rig), W2PlotPoint(rig, W2PointX(rig, 3), y));
        QTest::mouseDClick(W2Plot(rig), Qt::LeftButton, Qt::NoModifier,
                           W2PlotPoint(rig, W2PointX(rig, 3), y));
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 3);
        rig.Command(F::ID_MARKER_NORMAL)->trigger(); // off
        rig.frame.resize(300, 400);
        QCoreApplication::processEvents();
        // Makes sure the view really took the narrow width; otherwise the hidden labels below
        // would be checked at some other size.
        QCOMPARE(rig.frame.View().width(), 300);
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        rig.Command(F::ID_DELTA)->trigger();
        // Only the read-outs depend on the width. Both lines keep their two points and stay drawn
        // in the narrow view.
        QCOMPARE(rig.Series(4).display, 1);
        QCOMPARE(rig.Series(4).points, 2);
        QCOMPARE(rig.Series(15).points, 2);
        for (int label = 1; label <= 8; ++label)
            QVERIFY2(!rig.Label(label).shown, std::to_string(label).c_str());
        rig.frame.resize(486, 400);
        QCoreApplication::processEvents();
        // Label 7 is left out because the delta is the selected one, so only label 8 marks the
        // selection.
        for (int label : {1, 2, 3, 4, 5, 6, 8})
            QVERIFY2(rig.Label(label).shown, std::to_string(label).c_str());
    }

    void theMarkerOffTakesTheDeltaAlongAndOnePointTracesKeepTheLines()
    {
        W2MarkerRig rig;
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        rig.Command(F::ID_DELTA)->trigger();
        // The same command a second time switches the marker off. A delta has nothing to be
        // measured from without its marker, so it goes too and its command is disabled.
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        QCOMPARE(rig.Markers().MarkerTrace(), 0);
        QVERIFY(!rig.Markers().IsDeltaOn());
        for (int label = 1; label <= 6; ++label)
            QVERIFY2(!rig.Label(label).shown, std::to_string(label).c_str());
        QCOMPARE(rig.Series(4).display, 3);
        QCOMPARE(rig.Series(15).display, 3);
        QVERIFY(!rig.Command(F::ID_DELTA)->isEnabled());
        // A trace of a single point at 50 MHz, under another plan revision than the rig's first
        // record. The centre point is then the only point, index 0.
        rig.Feed(W2Record(1, [](int) { return 12.5; }, {4, 0}));
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        rig.Command(F::ID_DELTA)->trigger();
        for (int series : {4, 15})
        {
            // A line has two points whatever the length of the trace: the same x twice, from
            // kLineLow to kLineHigh.
            QCOMPARE(rig.Series(series).points, 2);
            QCOMPARE(rig.Series(series).x[0], 50.0);
            QCOMPARE(rig.Series(series).x[1], 50.0);
            QCOMPARE(rig.Series(series).y[0], M::kLineLow);
            QCOMPARE(rig.Series(series).y[1], M::kLineHigh);
        }
        QCOMPARE(rig.Label(2).text, std::string("12.500 dBmV"));
    }

    void aLineFollowsTheMouseOnlyWhenPressedNearIt()
    {
        W2MarkerRig rig;
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        const int line = W2LineX(rig, 4);
        // Rules out the -1 of W2LineX, so the drag below starts from a real line.
        QVERIFY(line > 0);
        // Eight pixels beside the line still count as near it, while the forty of the next drag do
        // not. The marker ends on the point under the release, 15, which is 65 MHz.
        W2Drag(rig, line + 8, W2PointX(rig, 15));
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 15);
        QCOMPARE(rig.Label(3).text, std::string("65.000  MHz"));
        QVERIFY(!rig.Markers().IsDragging());
        // Pressed away from the line: nothing follows.
        W2Drag(rig, W2LineX(rig, 4) + 40, W2PointX(rig, 2));
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 15);
        // Near the line but in the top margin: no drag either.
        QWidget* plot = W2Plot(rig);
        // The x is read anew because the first drag moved the line. It is exactly on the line, so
        // only the height of the press can be what prevents the drag.
        const int x = W2LineX(rig, 4);
        QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, W2PlotPoint(rig, x, 30));
        QTest::mouseMove(plot, W2PlotPoint(rig, x, 32));
        QTest::mouseMove(plot, W2PlotPoint(rig, W2PointX(rig, 2), 32));
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, W2PlotPoint(rig, W2PointX(rig, 2), 32));
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 15);
    }

    void onOnePixelTheSelectedMarkerIsDragged()
    {
        W2MarkerRig rig;
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        rig.Command(F::ID_DELTA)->trigger(); // on the marker's point, and selected
        // Both lines share one pixel column, so the press position cannot tell them apart and the
        // selection has to decide.
        QCOMPARE(W2LineX(rig, 4), W2LineX(rig, 15));
        QCOMPARE(rig.Markers().Selected(), int(M::Delta));
        W2Drag(rig, W2LineX(rig, 15), W2PointX(rig, 4));
        QCOMPARE(rig.Markers().PointIndex(M::Delta), 4);
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 10);
        // Only the delta went to point 4, so the difference turns negative: 54 - 60 = -6 MHz.
        QCOMPARE(rig.Label(6).text, std::string("-6.000  MHz"));
        // A press on the marker's title selects the marker.
        QTest::mouseClick(W2Plot(rig), Qt::LeftButton, Qt::NoModifier, W2PlotPoint(rig, 40, 10));
        QCOMPARE(rig.Markers().Selected(), int(M::Marker));
        QVERIFY(rig.Label(7).shown);
        QVERIFY(!rig.Label(8).shown);
    }

    void theMarkerMenuShowsSwitchesOffAndMovesBothMarkers()
    {
        W2MarkerRig rig;
        rig.Command(F::ID_TRACE_AVERAGE)->trigger();
        rig.Feed(W2MarkRecord());
        // Brings the commands' states up to date with the traces now shown. Average has been
        // switched on and maximum hold has not, so only the former can carry a marker.
        rig.frame.UpdateCommands();
        QVERIFY(rig.Command(F::ID_MARKER_AVERAGE)->isEnabled());
        QVERIFY(!rig.Command(F::ID_MARKER_MAXHOLD)->isEnabled());
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        QVERIFY(rig.Command(F::ID_MARKER_NORMAL)->isChecked());
        QVERIFY(rig.Command(F::ID_CENTER_MARKER)->isEnabled());
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        QCOMPARE(rig.Markers().MarkerTrace(), 0);
        QVERIFY(!rig.Command(F::ID_MARKER_NORMAL)->isChecked());
        rig.Command(F::ID_MARKER_NORMAL)->trigger();
        // The keys move whichever marker is selected: first the marker, from 10 to 8, then the
        // delta, from 10 to 13. The different points show below that changing the trace moves both
        // markers without changing their places.
        W2Keys(rig, Qt::Key_4, 2);
        rig.Command(F::ID_DELTA)->trigger();
        W2Keys(rig, Qt::Key_6, 3);
        rig.Command(F::ID_MARKER_AVERAGE)->trigger();
        QCOMPARE(rig.Markers().MarkerTrace(), int(CMVTrace::Average));
        QCOMPARE(rig.Markers().DeltaTrace(), int(CMVTrace::Average));
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 8);
        QCOMPARE(rig.Markers().PointIndex(M::Delta), 13);
        QCOMPARE(rig.Label(1).text, std::string("Marker: Average"));
        QCOMPARE(rig.Series(4).line.color, rig.Series(3).line.color);
        QVERIFY(rig.Command(F::ID_MARKER_AVERAGE)->isChecked());
        // Center Marker: both back on the centre point.
        rig.Command(F::ID_CENTER_MARKER)->trigger();
        QCOMPARE(rig.Markers().PointIndex(M::Marker), 10);
        QCOMPARE(rig.Markers().PointIndex(M::Delta), 10);
        // Centering changes the points but not the selection.
        QCOMPARE(rig.Markers().Selected(), int(M::Delta));
        // Hiding the trace that carries them switches both off.
        rig.Command(F::ID_TRACE_AVERAGE)->trigger();
        // Average carried both markers, so neither may be left pointing at a hidden trace.
        QCOMPARE(rig.Markers().MarkerTrace(), 0);
        QVERIFY(!rig.Markers().IsDeltaOn());
        QCOMPARE(rig.Series(4).display, 3);
        QCOMPARE(rig.Series(15).display, 3);
    }
};

ZP_QTEST_MAIN(Wendle2Markers)
#include "Wendle2Markers.moc"
