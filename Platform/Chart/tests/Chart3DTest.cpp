// The 3D chart over Q3DSurface, run under Xvfb: holes and ribbons, the column-major grid, level bands,
// value labels, zoom drags, view values, state bytes and pictures of charts never shown.
#include "Chart/Chart3D.h"
#include "ChartTestSupport.h"
#include "UiTesting.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <string>

#ifndef ZP_SHOTS
#define ZP_SHOTS "."
#endif

using namespace zp::chart;
using namespace zp::chart::testing;

namespace
{
// A chart that lets the test send input to its surface's window.
class CProbeChart3D : public CChart3D
{
public:
    using CChart3D::SurfaceWindow;
};

// A chart seen straight down with nothing but the surface on a white floor: rows run down the picture.
void PlainTopView(CChart3D& c)
{
    c.resize(600, 600);
    c.SetLegendShown(false);
    for (int k = 1; k <= 3; ++k)
        c.SetGridLine(k, {kPatternNone, 1, 0});
    c.SetInterior(0, 0xFFFFFF);
}

// Rows 3k+2 (counted from 0) hold the hole value: 15 ribbons of two rows each out of 45 rows.
void FillRibbons(CChart3D& c, int rows = 45, int columns = 500, double hole = 1000.0)
{
    c.SetBatch(true);
    c.SetHoleValue(hole);
    c.SetGridSize(rows, columns);
    c.SetAxisMin(1, 0);
    c.SetAxisMax(1, rows - 1);
    c.SetAxisMin(2, 0);
    c.SetAxisMax(2, columns - 1);
    c.SetAxisMin(3, -40);
    c.SetAxisMax(3, 40);
    std::vector<double> v(size_t(rows) * size_t(columns));
    for (int col = 0; col < columns; ++col)
        for (int r = 0; r < rows; ++r)
            v[size_t(r) + size_t(col) * size_t(rows)] = (r % 3 == 2) ? hole : 20 * std::sin(col / 30.0);
    c.SetValues(v);
    c.SetBatch(false);
}

// Runs of surface (non-background) pixels down a vertical line of the image.
int SurfaceRuns(const QImage& img, int x, int y0, int y1, QRgb background)
{
    int runs = 0;
    bool in = false;
    for (int y = y0; y < y1; ++y)
    {
        QRgb p = img.pixel(x, y);
        bool surface = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                           std::abs(qBlue(p) - qBlue(background)) >
                       30;
        if (surface && !in)
            ++runs;
        in = surface;
    }
    return runs;
}
// Runs of the surface's grey (a white surface, lit) down a vertical line, leaving out the coloured axis
// labels.
int GreyRuns(const QImage& img, int x, int y0, int y1)
{
    int runs = 0;
    bool in = false;
    for (int y = y0; y < y1; ++y)
    {
        QRgb p = img.pixel(x, y);
        bool grey =
            qGray(p) > 60 && std::abs(qRed(p) - qGreen(p)) < 24 && std::abs(qGreen(p) - qBlue(p)) < 24;
        if (grey && !in)
            ++runs;
        in = grey;
    }
    return runs;
}
} // namespace

class Chart3DTest : public QObject
{
    Q_OBJECT
private slots:
    void holeRowsCutRibbons()
    {
        CChart3D c;
        PlainTopView(c);
        FillRibbons(c);
        c.SetView(90, 3, 0); // straight down: rows run down the picture
        QVERIFY(std::isnan(c.SurfaceValue(3, 10)));
        QCOMPARE(float(c.SurfaceValue(1, 10)), float(20 * std::sin(9 / 30.0)));
        QImage img = c.RenderImage(600, 600);
        img.save(QString::fromStdString(std::string(ZP_SHOTS) + "/Chart3D-ribbons.png"));
        QRect plot = c.PlotRect();
        QRgb bg = img.pixel(plot.left() + 2, plot.top() + 2);
        // Down several lines across the floor: fifteen ribbons with the background between them.
        for (int x : {plot.center().x() - 100, plot.center().x(), plot.center().x() + 100})
            QCOMPARE(SurfaceRuns(img, x, plot.top(), plot.bottom(), bg), 15);
    }

    // A hole value of 1e308 and one more hole inside ribbon 8 (rows 22 and 23): that ribbon has a gap at
    // the hole's column only; every other cell and ribbon is drawn.
    void oneHoleInARibbon()
    {
        CChart3D c;
        PlainTopView(c);
        const int rows = 45, columns = 50;
        FillRibbons(c, rows, columns, 1e308);
        std::vector<double> v(size_t(rows) * size_t(columns));
        for (int col = 1; col <= columns; ++col)
            for (int r = 1; r <= rows; ++r)
                v[size_t(r - 1) + size_t(col - 1) * rows] = c.Value(r, col);
        v[size_t(22 - 1) + size_t(25 - 1) * rows] = 1e308;
        QVERIFY(c.SetValues(v));
        c.SetView(90, 3, 0);
        QVERIFY(std::isnan(c.SurfaceValue(22, 25)));
        QVERIFY(!std::isnan(c.SurfaceValue(23, 25)));
        QVERIFY(!std::isnan(c.SurfaceValue(22, 24)));
        QVERIFY(!std::isnan(c.SurfaceValue(22, 26)));
        QImage img = c.RenderImage(600, 600);
        img.save(QString::fromStdString(std::string(ZP_SHOTS) + "/Chart3D-ribbon-hole.png"));
        QRect plot = c.PlotRect();
        std::vector<int> gap;
        for (int x = plot.center().x() - 140; x <= plot.center().x() + 140; ++x)
        {
            int runs = GreyRuns(img, x, plot.top(), plot.bottom());
            if (runs == 14)
                gap.push_back(x);
            else
                QVERIFY2(runs == 15, qPrintable(QString("%1 ribbons at x %2").arg(runs).arg(x)));
        }
        // One narrow gap (the two quads beside the hole), in the middle where column 25 lies.
        QVERIFY(!gap.empty());
        QVERIFY2(gap.back() - gap.front() < plot.width() / 10,
                 qPrintable(QString("gap from %1 to %2").arg(gap.front()).arg(gap.back())));
        QVERIFY(std::abs((gap.front() + gap.back()) / 2 - plot.center().x()) < plot.width() / 10);
    }

    void columnMajorGrid()
    {
        CChart3D c;
        c.SetGridSize(3, 4);
        std::vector<double> v(12);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = double(i) * 1.5;
        QVERIFY(c.SetValues(v));
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 4; ++col)
                QCOMPARE(c.SurfaceValue(r, col), v[size_t(r - 1) + size_t(col - 1) * 3]);
        QVERIFY(!c.SetValues(std::vector<double>(11)));
    }

    // Spacings as the viewers give them (gap k from column k to k + 1, frequencies of a plan), in any order;
    // column 1 stays at 0 where the frequency axis starts.
    void rowAndColumnSpacing()
    {
        CChart3D c;
        c.SetGridSize(2, 4);
        QCOMPARE(c.Model().group.columnPos, (std::vector<double>{0, 1, 2, 3}));
        c.SetColumnSpacing(1, 0.5);
        c.SetColumnSpacing(3, 2.0);
        c.SetColumnSpacing(2, 1.5);
        QCOMPARE(c.Model().group.columnPos, (std::vector<double>{0, 0.5, 2, 4}));
        c.SetColumnSpacing(4, 9); // no column 5
        c.SetColumnSpacing(0, 9);
        c.SetRowSpacing(1, 1.0);
        QCOMPARE(c.Model().group.columnPos, (std::vector<double>{0, 0.5, 2, 4}));
        QCOMPARE(c.Model().group.rowPos, (std::vector<double>{0, 1}));
        c.SetGridSize(2, 5); // a new column continues one unit on
        QCOMPARE(c.Model().group.columnPos.back(), 5.0);
    }

    void levelsMakeBands()
    {
        CChart3D c;
        for (double l = -10; l <= 30; l += 10)
            QVERIFY(c.AddLevel(l));
        QCOMPARE(c.LegendBandCount(), 4);
        QVERIFY(!c.RemoveLevel(5));
        QCOMPARE(c.LegendBandCount(), 4);
        CChart3D full;
        for (int i = 0; i < kMaxLevels; ++i)
            QVERIFY(full.AddLevel(i));
        QVERIFY(!full.AddLevel(1000));
        QCOMPARE(int(full.Model().group.levels.size()), kMaxLevels);
    }

    void valueLabels()
    {
        CChart3D c;
        c.SetAxisAnnotation(3, 3);
        c.ClearValueLabels(3);
        c.AddValueLabel(3, 5.0, " ");
        c.AddValueLabel(3, 7.0, "Ref");
        QCOMPARE(c.Model().axes[2].valueLabels.size(), size_t(2));
        QCOMPARE(c.Model().axes[2].valueLabels.at(5.0), std::string(" "));
    }

    // On the picture: the labels replace the numbers, and " " at 5 draws exactly what no label at 5 draws.
    void blankValueLabelDrawsNothing()
    {
        auto picture = [](int annotation, bool blank)
        {
            CChart3D c;
            PlainTopView(c);
            c.SetView(20, 3, 30);
            c.SetAxisMin(3, 0);
            c.SetAxisMax(3, 10);
            c.SetAxisAnnotation(3, annotation);
            c.ClearValueLabels(3);
            if (blank)
                c.AddValueLabel(3, 5.0, " ");
            c.AddValueLabel(3, 7.0, "Ref");
            return c.RenderImage(500, 400);
        };
        QImage withBlank = picture(3, true), without = picture(3, false), numbers = picture(0, true);
        withBlank.save(QString::fromStdString(std::string(ZP_SHOTS) + "/Chart3D-value-labels.png"));
        QVERIFY(withBlank == without);
        QVERIFY(withBlank != numbers);
    }

    // Our input handler: a left drag turns and tilts, the wheel magnifies, both read back as view and zoom;
    // a right click opens the style pages through the installed service.
    void mouseTurnsZoomsAndOpensPages()
    {
        CProbeChart3D c;
        c.resize(640, 450);
        CScriptedStyleService pages;
        CStyleServiceScope scope(&pages);
        QWindow* w = c.SurfaceWindow();
        QVERIFY(w);
        const double tilt = c.Model().tilt, turn = c.Model().turn;
        auto mouse = [w](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held)
        {
            QMouseEvent e(type, QPointF(p), QPointF(p), b, held, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, {220, 210}, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, {240, 220}, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, {240, 220}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(c.Model().tilt, tilt + 10.0);
        QCOMPARE(c.Model().turn, turn - 20.0);
        mouse(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton); // released: no more turning
        QCOMPARE(c.Model().turn, turn - 20.0);

        QWheelEvent wheel(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        QVERIFY(std::abs(c.Model().magnification - 1.1) < 1e-12);
        QCOMPARE(pages.calls, 0);
        mouse(QEvent::MouseButtonPress, {200, 200}, Qt::RightButton, Qt::RightButton);
        QCOMPARE(pages.calls, 1);
        QCOMPARE(c.Model().tilt, tilt + 10.0); // a right click changes no view
    }

    void batchesNest()
    {
        CChart3D c;
        auto before = c.RedrawCount();
        c.SetBatch(true);
        c.SetBatch(true);
        c.SetGridSize(3, 4);
        c.SetHeader("x");
        c.SetBatch(false);
        QCOMPARE(c.RedrawCount(), before);
        c.SetBatch(false);
        QCOMPARE(c.RedrawCount(), before + 1);
        c.SetBatch(false); // never below 0
        c.SetHeader("y");
        QCOMPARE(c.RedrawCount(), before + 2);
    }

    void zoomDragsAndView()
    {
        CChart3D c;
        c.resize(640, 450);
        int h = c.PlotRect().height();
        for (int i = 0; i < 2; ++i)
        {
            QVERIFY(c.InteractionStep(1, 100, 100));
            QVERIFY(c.InteractionStep(5, 100, 100 + h / 16));
            QVERIFY(c.InteractionStep(2, 100, 100 + h / 8));
        }
        double expected = std::pow(1.25, 2 * 8.0 * (h / 8) / h);
        QVERIFY(std::abs(c.Model().magnification - expected) < 1e-12);
        c.ResetZoom();
        c.InteractionStep(1, 100, 300);
        c.InteractionStep(2, 100, 300 - h / 8);
        QVERIFY(std::abs(c.Model().magnification - 1.0 / std::pow(1.25, 8.0 * (h / 8) / h)) < 1e-12);
        if (h % 8 == 0)
            QCOMPARE(c.Model().magnification, 0.8);
        for (int i = 0; i < 40; ++i)
            c.SetView(c.Model().tilt - 5, c.Model().perspective, c.Model().turn);
        QCOMPARE(c.Model().tilt, 45.0 - 200.0);
    }

    void stateAndPicture()
    {
        CChart3D a;
        FillRibbons(a, 45, 50, 1e308);
        a.SetHeader("Port 1\n24 Hour");
        a.AddLevel(0);
        a.AddLevel(10);
        a.AddColumnLabel("5 MHz", 1);
        a.SetView(30, 3, 100);
        a.SetFeature(7, true);
        CChart3D b;
        std::string error;
        QVERIFY2(b.LoadState(a.SaveState(), &error), error.c_str());
        QVERIFY(b.Model() == a.Model());
        QVERIFY(!b.LoadState(a.SaveState().left(20)));
        QVERIFY(b.Model() == a.Model());
        QTemporaryDir dir;
        QString path = dir.filePath("surface.png");
        QVERIFY(b.SavePng(path.toStdString(), 600, 400));
        QCOMPARE(QImage(path).size(), QSize(600, 400));
        QVERIFY(!b.isVisible());
        b.RenderImage(640, 450).save(QString::fromStdString(std::string(ZP_SHOTS) + "/Chart3D-surface.png"));
    }
};

ZP_QTEST_MAIN(Chart3DTest)
#include "Chart3DTest.moc"
