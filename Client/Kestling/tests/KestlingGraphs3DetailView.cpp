// The Time Window Detail view (graph type 2) filled from a fetch holder whose traces the tests set (under
// Xvfb): the ribbons with their gaps and holes, the time and frequency labels, the amplitude axis with its
// snapping, widening, bands and labels, the reference-level tests, orientation and zoom, the header, the
// status bar and the 200-level limit.
#include "KestlingViewer2Rig.h"
#include "KestlingViewer2Shot.h"

#include "Client/Kestling/History3DView.h"

#include "Chart/Chart3D.h"

#include <QTemporaryDir>

#include <map>

namespace
{
constexpr double kG3Hole = 1e308;
const long kG3Newest = static_cast<long>(KestlingUtc(2026, 6, 10, 23, 0));

// The detail view with its holder registered in the document, activated as the frame does.
struct CG3DetailRig
{
    explicit CG3DetailRig(int step = 10)
    {
        app.SetRefLevelStep(step);
        doc.SetFetchDialog(PSV_TIME_WINDOW_DETAIL, &holder);
        view.resize(640, 480);
        view.show();
        view.LoadChartStyle(PSV_TIME_WINDOW_DETAIL);
        view.OnActivateView(true);
    }
    ~CG3DetailRig() { doc.SetFetchDialog(PSV_TIME_WINDOW_DETAIL, nullptr); }
    void FillTraces(const std::vector<PSVMultTrace>& held, bool percentage = false)
    {
        holder.HoldTraces(Kv2Request(PSV_TIME_WINDOW_DETAIL, percentage ? 3 : 0), percentage, held);
        view.OnUpdate(PSV_TIME_WINDOW_DETAIL);
    }
    // One trace per value row, a quarter-hour apart, slot 0 the newest, frequencies 5, 10, 15, ...
    void Fill(const std::vector<std::vector<double>>& rows, bool percentage = false)
    {
        FillTraces(Kv2RowTraces(rows, kG3Newest, 900), percentage);
    }
    zp::chart::CChart3D& Chart() { return *view.Chart3D(); }
    const zp::chart::Axis3D& Axis(int axis)
    {
        return Chart().Model().axes[static_cast<std::size_t>(axis - 1)];
    }
    // The non-blank value labels of an axis.
    std::map<double, std::string> Labelled(int axis)
    {
        std::map<double, std::string> shown;
        for (const auto& [at, text] : Axis(axis).valueLabels)
            if (text != " ")
                shown[at] = text;
        return shown;
    }
    std::vector<std::string> ShownFrequencyLabels()
    {
        std::vector<std::string> shown;
        for (const auto& [column, text] : Chart().Model().group.columnLabels)
            if (text != " ")
                shown.push_back(text);
        return shown;
    }

    zp::ui::testing::CScratchHives hives;
    CFakePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CKv2ViewHost host{PSV_TIME_WINDOW_DETAIL, "10:30"};
    CGetDataDialog holder{app};
    CTimeWindowDetailView view{app, doc, host};
};

// n traces over the given frequencies, each its own value everywhere (trace k: base + k).
std::vector<PSVMultTrace> G3Traces(int n, const std::vector<double>& freqs, double base = 10.0)
{
    std::vector<PSVMultTrace> held;
    for (int k = 0; k < n; ++k)
    {
        const long start = kG3Newest - 900L * k;
        PSVMultTrace t = Kv2Trace(start, start + 900, std::vector<double>(freqs.size(), base + k));
        for (std::size_t i = 0; i < freqs.size(); ++i)
            t.freq[i] = freqs[i];
        t.traceNo = static_cast<short>(n - k);
        t.numTraces = static_cast<short>(n);
        held.push_back(t);
    }
    return held;
}

// 40 frequencies from 5 MHz with steps of 0.5, 1 and 1.5 MHz in turn (a plan's uneven measurements).
std::vector<double> G3PlanFrequencies()
{
    std::vector<double> freqs = {5.0};
    for (int i = 1; i < 40; ++i)
        freqs.push_back(freqs.back() + 0.5 * (1 + (i - 1) % 3));
    return freqs;
}
} // namespace

class KestlingGraphs3DetailView : public QObject
{
    Q_OBJECT

private slots:
    // 10 traces of 40 frequencies: 30 trace lines of 40 frequency points, every third line a gap, the
    // frequency points spaced as the plan's.
    void TheGridHoldsRibbonsGapsAndThePlanSpacing()
    {
        CG3DetailRig rig;
        const std::vector<double> freqs = G3PlanFrequencies();
        rig.FillTraces(G3Traces(10, freqs));
        const zp::chart::Group3D& grid = rig.Chart().Model().group;
        QCOMPARE(grid.rows, 30);
        QCOMPARE(grid.columns, 40);
        for (int line = 1; line <= 30; ++line)
            for (int point = 1; point <= 40; ++point)
            {
                const int trace = (line - 1) / 3;
                const double expected = line % 3 == 0 ? kG3Hole : 10.0 + trace;
                QCOMPARE(rig.Chart().Value(line, point), expected);
            }
        for (int point = 0; point < 40; ++point)
            QCOMPARE(grid.columnPos[static_cast<std::size_t>(point)],
                     freqs[static_cast<std::size_t>(point)] - 5.0);
        for (int line = 0; line < 30; ++line)
            QCOMPARE(grid.rowPos[static_cast<std::size_t>(line)], double(line));
        QCOMPARE(grid.hole, kG3Hole);
        QCOMPARE(rig.Axis(2).min, 0.0);
        QCOMPARE(rig.Axis(2).max, freqs.back() - 5.0);
        QVERIFY(rig.view.IsDataPresent());
    }

    // One time label per ribbon below 25 traces; from 25 on every third ribbon from the second.
    void TheTimeLabels_data()
    {
        QTest::addColumn<int>("traces");
        QTest::addColumn<QList<double>>("at");
        QTest::addColumn<QList<int>>("trace");
        QTest::newRow("3 traces") << 3 << QList<double>{1, 4, 7} << QList<int>{0, 1, 2};
        QTest::newRow("24 traces") << 24 << QList<double>{1, 4, 70} << QList<int>{0, 1, 23};
        QTest::newRow("30 traces") << 30 << QList<double>{4, 13, 22, 85} << QList<int>{1, 4, 7, 28};
    }
    void TheTimeLabels()
    {
        QFETCH(int, traces);
        QFETCH(QList<double>, at);
        QFETCH(QList<int>, trace);
        CG3DetailRig rig;
        rig.FillTraces(G3Traces(traces, {5, 10, 15}));
        const auto& labels = rig.Axis(1).valueLabels;
        QCOMPARE(static_cast<int>(labels.size()), traces < 25 ? traces : (traces + 1) / 3);
        for (int i = 0; i < at.size(); ++i)
        {
            QVERIFY2(labels.count(at[i]), qPrintable(QString::number(at[i])));
            QCOMPARE(labels.at(at[i]), rig.holder.FirstLabel(trace[i]));
            QVERIFY(!labels.at(at[i]).empty());
        }
        QCOMPARE(rig.Axis(1).min, 0.0);
        QCOMPARE(rig.Axis(1).max, 3.0 * traces - 2);
        QCOMPARE(rig.Axis(1).fontSize, 33);
    }

    // A missing value is a hole on the surface and never the data maximum, before or after a range change.
    void AMissingValueIsAHoleAndNeverTheMaximum()
    {
        CG3DetailRig rig;
        rig.Fill({{12, kG3Hole, 20, 7}, {3, 4, 5, 6}});
        QCOMPARE(rig.Chart().Value(1, 2), kG3Hole);
        QVERIFY(std::isnan(rig.Chart().SurfaceValue(1, 2)));
        QCOMPARE(rig.view.DataMaximum(), 20.0);
        rig.view.ApplyProperties(40, 5.0, 10.0, 10);
        QCOMPARE(rig.view.DataMaximum(), 12.0);
        QCOMPARE(rig.view.DataMinimum(), 3.0);
    }

    // The auto reference and the snapping of the axis to the step.
    void TheAmplitudeAxis_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<QList<int>>("levels");
        QTest::newRow("12 dB span, step 10")
            << 10 << false << 20.0 << 32.0 << 50 << 0 << QList<int>{10, 20, 30, 40, 50};
        QTest::newRow("top 37 and bottom -22 in steps of 5")
            << 5 << false << -18.0 << 33.0 << 35 << -20
            << QList<int>{-20, -15, -10, -5, 0, 5, 10, 15, 20, 25, 30, 35};
        QTest::newRow("percent 0 to 97")
            << 10 << true << 0.0 << 97.0 << 100 << 0 << QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    }
    void TheAmplitudeAxis()
    {
        QFETCH(int, step);
        QFETCH(bool, percent);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(QList<int>, levels);
        CG3DetailRig rig(step);
        rig.Fill({{low, high}}, percent);
        QCOMPARE(rig.view.AxisTop(), top);
        QCOMPARE(rig.view.AxisBottom(), bottom);
        QVERIFY(top - bottom >= 40);
        QCOMPARE(top % step, 0);
        QCOMPARE(bottom % step, 0);
        QCOMPARE(rig.Axis(3).max, double(top));
        QCOMPARE(rig.Axis(3).min, double(bottom));
        const std::vector<int> expected(levels.begin(), levels.end());
        QCOMPARE(rig.view.ContourLevels(), expected);
        QCOMPARE(rig.Chart().Model().group.levels, std::vector<double>(expected.begin(), expected.end()));
        // Top and bottom are labelled, and the unit is the statistic's.
        const std::map<double, std::string> labels = rig.Labelled(3);
        QCOMPARE(labels.at(top), std::to_string(top));
        QCOMPARE(labels.at(bottom), std::to_string(bottom));
        QCOMPARE(QString::fromStdString(rig.Axis(3).title), percent ? QString("%") : QString("dBmV"));
        QCOMPARE(rig.Axis(3).annotation, 3);
    }

    // Decrease is offered only while the axis maximum less a step stays at or above the data maximum.
    void TheReferenceLevelTests()
    {
        CG3DetailRig rig;
        rig.Fill({{23.4, -7.9}});
        QCOMPARE(rig.view.AxisTop(), 30);
        QVERIFY(!rig.view.CanDecreaseRefLevel()); // 30 - 10 < 23.4
        QVERIFY(!rig.view.CanIncreaseRefLevel()); // -10 + 10 is not below -7.9
        rig.view.IncreaseRefLevel();
        QCOMPARE(rig.view.AxisTop(), 40);
        QCOMPARE(rig.view.AxisBottom(), 0);
        QVERIFY(rig.view.CanDecreaseRefLevel());
        rig.view.DecreaseRefLevel();
        QCOMPARE(rig.view.AxisTop(), 30);
        rig.view.AutoReference();
        QCOMPARE(rig.view.AxisTop(), 30);
        QCOMPARE(rig.view.AxisBottom(), -10);
    }

    // The frequency labels: start and stop always, between them only what keeps its distance.
    void TheFrequencyLabels()
    {
        CG3DetailRig rig;
        std::vector<double> freqs;
        for (int i = 0; i < 40; ++i)
            freqs.push_back(5.0 + 5.0 * i);
        rig.FillTraces(G3Traces(2, freqs));
        const std::vector<std::string> whole = rig.ShownFrequencyLabels();
        QCOMPARE(whole.front(), std::string("5.00"));
        QCOMPARE(whole.back(), std::string("200.00"));
        QVERIFY(whole.size() > 2 && whole.size() < 12);
        QCOMPARE(rig.Chart().Model().group.columnLabels.size(), std::size_t{40});
        // A span of one row (two neighbouring frequencies): its start and stop only.
        rig.view.ApplyProperties(40, 50.0, 55.0, 10);
        QCOMPARE(rig.ShownFrequencyLabels(), (std::vector<std::string>{"50.00", "55.00"}));
        QCOMPARE(rig.doc.m_dStartFrequency, 50.0);
        QCOMPARE(rig.doc.m_dStopFrequency, 55.0);
        QCOMPARE(rig.Axis(2).min, 45.0);
        QCOMPARE(rig.Axis(2).max, 50.0);
    }

    // Reset Orientation writes 45, 3, 225; Increase Zoom is one drag that magnifies, Decrease one that
    // reduces; Reset Zoom puts back 1, 0, 0.
    void OrientationAndZoom()
    {
        CG3DetailRig rig;
        rig.Fill({{1, 2, 3}, {2, 3, 4}});
        rig.Chart().SetView(10, 1, 100);
        rig.view.ResetOrientation();
        QCOMPARE(rig.Chart().Model().tilt, 45.0);
        QCOMPARE(rig.Chart().Model().perspective, 3.0);
        QCOMPARE(rig.Chart().Model().turn, 225.0);
        const double start = rig.Chart().Model().magnification;
        rig.view.Zoom(7);
        QCOMPARE(rig.Chart().Model().magnification, start);
        rig.view.Zoom(0);
        const double in = rig.Chart().Model().magnification;
        QVERIFY(in > start);
        rig.view.Zoom(1);
        QVERIFY(rig.Chart().Model().magnification < in);
        rig.view.ResetZoom();
        QCOMPARE(rig.Chart().Model().magnification, 1.0);
        QCOMPARE(rig.Chart().Model().translateX, 0.0);
        QCOMPARE(rig.Chart().Model().translateY, 0.0);
    }

    // The header's dates and times with the statistic; the status bar's date, time and plan versions.
    void TheHeaderAndTheStatusBar_data()
    {
        QTest::addColumn<int>("startRev");
        QTest::addColumn<int>("stopRev");
        QTest::addColumn<QString>("version");
        QTest::newRow("3 and 3") << 3 << 3 << "3.X";
        QTest::newRow("3 and 4") << 3 << 4 << "3.X - 4.X";
    }
    void TheHeaderAndTheStatusBar()
    {
        QFETCH(int, startRev);
        QFETCH(int, stopRev);
        QFETCH(QString, version);
        CG3DetailRig rig;
        rig.host.statistic = "Maximum";
        rig.FillTraces({Kv2Trace(kG3Newest, kG3Newest + 900, {1, 2}, short(startRev), 9),
                        Kv2Trace(kG3Newest - 900, kG3Newest, {1, 2}, 1, short(stopRev))});
        QCOMPARE(rig.Chart().Model().header.text, rig.holder.GetStartDateText() + " 08:00 - " +
                                                      rig.holder.GetEndDateText() + " 10:30\nMaximum");
        QCOMPARE(rig.view.GetStartDateText(), rig.holder.GetStartDateText());
        QCOMPARE(rig.view.GetEndDateText(), rig.holder.GetEndDateText());
        QCOMPARE(QString::fromStdString(rig.view.GetMPVersionText()), version);
        QCOMPARE(QString::fromStdString(rig.host.panes[2]), "MP Ver:" + version);
        QVERIFY(!rig.host.panes[0].empty());
        QVERIFY(!rig.host.panes[1].empty());
    }

    // An extreme data span with step 2 asks for more than 200 bands: the list keeps 200, the log says so.
    void MoreThan200LevelsStopAt200WithALogLine()
    {
        CG3DetailRig rig(2);
        QTemporaryDir folder;
        QVERIFY(Kv2UseClientFolder(folder.path().toStdString()));
        rig.Fill({{-250, 250}});
        QCOMPARE(rig.view.ContourLevels().size(), std::size_t{200});
        QCOMPARE(rig.Chart().Model().group.levels.size(), std::size_t{200});
        const std::string log = Kv2ClientLog();
        QVERIFY2(log.find("more than 200 contour levels") != std::string::npos, log.c_str());
    }

    // The view in the main window as the frame shows it after a fetch of graph type 2.
    void TheFrameShowsTheDetailView()
    {
        CKv2Rig rig;
        rig.Deliver(Kv2Traces(8, {-12, -8, -5, -9, -14, -3, -7, -11}, kG3Newest, 900));
        QVERIFY(rig.Show(Kv2Request(PSV_TIME_WINDOW_DETAIL)));
        auto* view = dynamic_cast<CTimeWindowDetailView*>(rig.frame->ShownView());
        QVERIFY(view != nullptr);
        QCOMPARE(rig.frame->GetShown3DChart()->Model().group.rows, 24);
        rig.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.frame.get()));
        rig.Command(CPSVMainFrame::ID_RESET_ORIENTATION);
        QCOMPARE(rig.frame->GetShown3DChart()->Model().turn, 225.0);
        Kv2SaveWindowShot(*rig.frame, "KestlingGraphs3DetailView");
    }
};

ZP_QTEST_SUITE(KestlingGraphs3DetailView, KestlingGraphs3DetailView)
#include "KestlingGraphs3DetailView.moc"
