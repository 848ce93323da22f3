// The analyzer's charts on the real chart widget, offscreen: the chart base (bindings, features, style record
// and its registry form, state bytes), the constellation graphs and the strip chart.
#include "Tolvane2Support.h"

#include "Client/Tolvane/ConstellationGraph.h"
#include "Client/Tolvane/StripChart.h"

#include "Registry/Registry.h"
#include "UiTesting.h"

#include <QKeyEvent>

#include <random>

namespace
{
using zp::chart::Axis;
using zp::chart::CChart2D;

// Builds a record whose slots can be told apart, so a value saved or loaded at the wrong index
// shows up in a comparison. Slots 0 and 1 describe the border, 4 to 9 the two axes (three each)
// and 10 to 63 nine series (six each). The plain fill survives where a colour belongs.
ChartStyleRecord Tolvane2DistinctStyle()
{
    ChartStyleRecord r{};
    // Neighbouring slots differ by 0x010203 and the remainder keeps the value within 24 bits: slot
    // 9 gets 10 * 0x010203 = 0x0A141E.
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::int32_t>(0x010203 * (i + 1) % 0x00FFFFFF);
    // Codes stay small: pattern, width, shape and size.
    r[0] = 1;
    r[1] = 3;
    for (int a = 0; a < 2; ++a)
    {
        // Axis a owns slots 4 + 3a to 6 + 3a. Only the first two are made small here; the third,
        // slot 6 or 9, is the line colour and keeps its fill value.
        r[4 + 3 * a] = 3 + a;
        r[5 + 3 * a] = 2 + a;
    }
    for (int n = 0; n < 9; ++n)
    {
        // Each series has six slots: line pattern, line width, line colour, then symbol shape,
        // symbol size, symbol colour. Offsets 2 and 5 are skipped below because they are colours.
        // For n = 8 the block is 58 to 63, with pattern 4, width 3, shape 10 and size 5.
        const int i = 10 + 6 * n;
        r[i] = 2 + n % 6;
        r[i + 1] = 1 + n % 3;
        r[i + 3] = 2 + n % 12;
        r[i + 4] = 2 + n % 5;
    }
    return r;
}

// Writes one value below the charts' settings path without going through SaveStyle, so a test can
// build a key that holds less than a full style.
void Tolvane2WriteDword(const std::string& key, const char* name, DWORD v)
{
    HKEY k = nullptr;
    // On failure QCOMPARE returns from this helper only, so the value is not written through an
    // unopened key, but the calling test runs on.
    QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, (C2DChartBase::SettingsPath() + "\\" + key).c_str(), 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k, nullptr),
             ERROR_SUCCESS);
    (void)RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(k);
}
} // namespace

// Tests what the chart base gives its derived charts, mostly through CStripChart. Qt Test calls
// init and cleanup around each test function, so registry hives are set up anew for each and no
// saved style is carried over by this object.
class Tolvane2ChartBase : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    // Sends a style through ApplyStyle, SaveStyle and LoadStyle into a second strip chart that
    // shares only the document with the first.
    void styleSavedAndLoadedIntoAFreshStripChart()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(700, 200);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        const ChartStyleRecord style = Tolvane2DistinctStyle();
        strip.ApplyStyle(style);
        QVERIFY(strip.CurrentStyle() == style);
        strip.SaveStyle("Chart Properties");

        auto fresh = Tolvane2Chart(700, 200);
        CStripChart again(rig.doc);
        again.Attach(fresh.get());
        // The new chart must differ first; otherwise the comparison after LoadStyle would pass
        // even if nothing had been loaded.
        QVERIFY(again.CurrentStyle() != style);
        again.LoadStyle("Chart Properties");
        QVERIFY(again.CurrentStyle() == style);
        // Looks past the record into the widget's model, since CurrentStyle alone does not show
        // where a value landed. Slot 28 + 30 + 5 = 63 is the symbol colour of the last series in
        // the second group, here 64 * 0x010203 = 0x4080C0. The casts give QCOMPARE two operands of
        // the same type.
        const zp::chart::Chart2DModel& m = fresh->Model();
        QCOMPARE(int(m.groups[1].series[5].symbol.color), style[28 + 30 + 5]);
        QCOMPARE(int(m.axes[1].line.color), style[9]);
        QCOMPARE(int(m.plotAreaFg), style[67]);
    }

    // A key may hold only part of a style: slots without a stored value keep what the chart has at
    // that moment.
    void keyWithOnlyTheBorderWidth()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(700, 200);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        strip.ApplyStyle(C2DChartBase::DefaultStyle());
        // Taken from the chart and not from DefaultStyle, so the expected record differs from the
        // real state in slot 1 alone.
        const ChartStyleRecord before = strip.CurrentStyle();
        Tolvane2WriteDword("Only Width", "CB_Width", 7);
        strip.LoadStyle("Only Width");
        ChartStyleRecord expected = before;
        expected[1] = 7;
        QVERIFY(strip.CurrentStyle() == expected);
        // A key that does not exist changes nothing.
        strip.LoadStyle("Missing");
        QVERIFY(strip.CurrentStyle() == expected);
    }

    // Pins single defaults by slot. The first group's three series start at 10, 16 and 22, the
    // second group's six at 28, 34 and so on up to 58. Colours keep red in the low byte, so
    // RGB(255,165,0) is written 0x00A5FF.
    void defaultStyleValues()
    {
        const ChartStyleRecord d = C2DChartBase::DefaultStyle();
        QCOMPARE(d[1], 2);
        QCOMPARE(d[6], 0x008000);           // axis 1 RGB(0,128,0)
        QCOMPARE(d[10 + 6 + 2], 0x00A5FF);  // trigger line RGB(255,165,0)
        QCOMPARE(d[10 + 12 + 1], 2);        // marker line width 2
        QCOMPARE(d[28 + 6 + 3], 3);         // latest symbols: box
        QCOMPARE(d[28 + 6 + 5], 0xFFFFFF);  // white
        QCOMPARE(d[28 + 30 + 2], 0x006000); // 64QAM lines RGB(0,96,0)
        QCOMPARE(d[65], 0xFFFFFF);
    }

    // Moves a chart's whole state as a byte block between two charts. The second graph is given no
    // mode and no update of its own, so its equal model and equal picture have to come from the
    // block.
    void dataBlockIntoAnotherChartOfTheSameKind()
    {
        Tolvane2Doc rig;
        // With the 16QAM divisor of 140 the first symbol steps through x = -30 to 30 at y = 10 and
        // the second climbs from y = 0 to 39 at x = -20, which gives the picture a varied set of
        // points.
        for (int n = 0; n < 40; ++n)
            rig.Add(Tolvane2Packet(DEMOD_16QAM, 2500 + 10 * n, 1000 + n,
                                   {{140 * (n % 7 - 3) * 10, 1400}, {-2800, 140 * n}}));
        auto a = Tolvane2Chart(300, 300);
        auto b = Tolvane2Chart(300, 300);
        CConstellationGraph first(rig.doc), second(rig.doc);
        first.Attach(a.get());
        second.Attach(b.get());
        first.SetMode(DEMOD_16QAM);
        first.CopyStyleFrom(*a); // nothing changes: a constellation copies its own values
        first.Update();
        const std::vector<std::uint8_t> block = first.SaveChartData();
        QVERIFY(block.size() > 8);
        QVERIFY(second.LoadChartData(block));
        QVERIFY(b->Model() == a->Model());
        QCOMPARE(b->RenderImage(300, 300), a->RenderImage(300, 300));
        QVERIFY(!zp::ui::testing::SaveScreenshot(b.get(), "tolvane2-chart-block-loaded").empty());

        // Bytes that are no state leave the chart as it was.
        const zp::chart::Chart2DModel kept = b->Model();
        // The fixed seed yields the same 300 bytes on each run, so a failure can be repeated.
        std::mt19937 random(102);
        std::vector<std::uint8_t> noise(300);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        // An empty block, one that ends after five bytes and one of noise. The model is compared
        // after each, because a refused load must not leave part of its input behind.
        for (const std::vector<std::uint8_t>& bad :
             {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'Z', 'P', 'C', 'H', 1}, noise})
        {
            QVERIFY(!second.LoadChartData(bad));
            QVERIFY(b->Model() == kept);
        }
    }

    // Checks the removal of built-in reactions twice: first by asking the chart for its bindings
    // and features, then by sending real input and comparing the model. The event handler is set
    // before Attach, so its counts also show that Attach leaves it in place.
    void attachTakesTheBuiltInReactionsAway()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(600, 300);
        chart->show();
        Tolvane2Events events;
        chart->SetEventHandler(&events);
        Tolvane2StyleService pages;
        Tolvane2StyleScope scope(&pages);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        for (auto [message, modifiers, key] : {std::tuple{0x207, 0x10, 0},
                                               {0x207, 0x04, 0},
                                               {0x207, 0x08, 0},
                                               {0x201, 0x08, 0},
                                               {0x201, 0x04, 0},
                                               {0x100, 0, 0x52},
                                               {0x200, 0x14, 0},
                                               {0x204, 0, 0}})
            QVERIFY(!chart->HasBinding(message, modifiers, key));
        for (auto [n, on] : {std::pair{1, true},
                             {3, false},
                             {13, true},
                             {66, true},
                             {103, true},
                             {264, true},
                             {282, true},
                             {445, false},
                             {244, false}})
            QCOMPARE(chart->Feature(n), on);

        QWidget* plot = Tolvane2Plot(*chart);
        QVERIFY(plot);
        // Narrows the X range from its usual -600 to 0 before the model is copied. With the full
        // range shown, a reset by the R key would change nothing and go unnoticed.
        chart->SetShownRange(Axis::X, -300, -100);
        const zp::chart::Chart2DModel before = chart->Model();
        const QPoint p = plot->rect().center();
        // Right button: no style pages.
        Tolvane2Mouse(plot, QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        Tolvane2Mouse(plot, QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
        // Middle drag and Ctrl+left drag: no pan.
        for (auto [button, mods] : {std::pair{Qt::MiddleButton, Qt::KeyboardModifiers(Qt::NoModifier)},
                                    {Qt::LeftButton, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                    {Qt::MiddleButton, Qt::KeyboardModifiers(Qt::ShiftModifier)}})
        {
            Tolvane2Mouse(plot, QEvent::MouseButtonPress, p, button, button, mods);
            // A move event names no button of its own; the one held down is passed as button
            // state, as Qt does for a real drag.
            Tolvane2Mouse(plot, QEvent::MouseMove, p + QPoint(60, 40), Qt::NoButton, button, mods);
            Tolvane2Mouse(plot, QEvent::MouseButtonRelease, p + QPoint(60, 40), button, Qt::NoButton, mods);
        }
        // R: no reset of the shown ranges.
        QTest::keyClick(plot, Qt::Key_R);
        QCOMPARE(pages.calls, 0);
        QVERIFY(chart->Model() == before);
        // The program's own handlers had every input.
        QCOMPARE(events.downs, 4);
        QCOMPARE(events.ups, 4);
        QCOMPARE(events.keys, 1);
        // The editor is the chart's own style pages.
        strip.OpenEditor();
        // The count goes from 0 to 1 here, so the style pages still open on request although the
        // mouse no longer reaches them.
        QCOMPARE(pages.calls, 1);
    }

private:
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

// Tests the constellation from the scaling of single symbols, through the accumulated and latest
// point series, to decision lines, placement, style and files. Series 1 holds the accumulated
// points, series 2 the latest packet, series 3 and 4 the decision lines; the arrays count from 0.
class Tolvane2Constellation : public QObject
{
    Q_OBJECT

private slots:
    // The scaled value drops its fraction towards zero: 1000 / 140 = 7.14 gives 7, and 1000 / 210
    // = 4.76 gives 4, not 5. Negative values mirror this, so the picture stays symmetric.
    void scaledByTheModesDivisor()
    {
        CActivePoints points;
        points.Set(Tolvane2Packet(DEMOD_16QAM, 0, 0, {{1000, -1000}}), DEMOD_16QAM);
        QCOMPARE(points.X(), std::vector<std::int16_t>{7});
        QCOMPARE(points.Y(), std::vector<std::int16_t>{-7});
        points.Set(Tolvane2Packet(DEMOD_QPSK, 0, 0, {{1000, -1000}}), DEMOD_QPSK);
        QCOMPARE(points.X(), std::vector<std::int16_t>{4});
        QCOMPARE(points.Y(), std::vector<std::int16_t>{-4});
    }

    // The first two symbols both scale to (10, 2), as 2100 / 210 = 10 and 2150 / 210 = 10.2, so
    // the set keeps one point.
    void accumulatedPointsOnePerCell()
    {
        CConstellationPoints set;
        const DemodPacket same = Tolvane2Packet(DEMOD_QPSK, 0, 0, {{2100, 420}, {2150, 430}});
        set.AddPacket(same.symbolCount, same.i.data(), same.q.data(), DEMOD_QPSK);
        QCOMPARE(set.Count(), 1u);
        // (-128, 5) and (128, 5) share a cell: only the first stays.
        const DemodPacket wrap =
            Tolvane2Packet(DEMOD_QPSK, 0, 0, {{-128 * 210, 5 * 210}, {128 * 210, 5 * 210}});
        set.AddPacket(wrap.symbolCount, wrap.i.data(), wrap.q.data(), DEMOD_QPSK);
        QCOMPARE(set.Count(), 2u);
        QCOMPARE(set.X()[1], std::int16_t(-128));
        // Unused places hold the hole value, which is how a refused point can be told from one
        // stored at the next index.
        QCOMPARE(set.X()[2], CConstellationPoints::kHole);
    }

    // Follows one graph through a chain of states. The steps build on each other: later checks
    // rely on the packets, mode and show-all setting left by earlier ones. Display 1 means shown;
    // 2 and 3 both mean hidden.
    void packetsModesAndShowAll()
    {
        Tolvane2Doc rig;
        rig.doc.State().collectionStopped = false;
        auto chart = Tolvane2Chart(300, 300);
        CConstellationGraph graph(rig.doc);
        graph.Attach(chart.get());
        QCOMPARE(graph.Mode(), -1);
        graph.SetMode(DEMOD_16QAM);
        rig.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000, {{1400, 1400}, {-1400, 4200}, {4200, -4200}}));
        graph.Update();
        // A reference into the live chart, so the later checks see each change without fetching
        // the group again.
        const auto& g = chart->GroupOf(1);
        QCOMPARE(g.series[0].display, 1);
        // The accumulated series spans its full capacity even with three points in it; the rest
        // are holes that the chart leaves out. The latest series instead counts only its own
        // symbols.
        QCOMPARE(g.series[0].points, CConstellationPoints::kPoints);
        QCOMPARE(g.series[0].x[2], 30.0);
        QCOMPARE(g.series[1].display, 1);
        QCOMPARE(g.series[1].points, 3);
        QCOMPARE(chart->GroupOf(1).hole, 32767.0);
        QVERIFY(!zp::ui::testing::SaveScreenshot(chart.get(), "tolvane2-constellation-16qam").empty());

        // A packet of another mode: series 2 hidden, series 1 as it was.
        const zp::chart::Series2D accumulated = g.series[0];
        rig.Add(Tolvane2Packet(DEMOD_QPSK, 3000, 1000, {{2100, 2100}}));
        graph.Update();
        QCOMPARE(g.series[1].display, 3);
        QVERIFY(g.series[0] == accumulated);

        // Show all false: a new packet redraws series 2 only.
        graph.SetShowAll(false);
        QCOMPARE(g.series[0].display, 2);
        rig.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000, {{-7000, -7000}}));
        graph.Update();
        QCOMPARE(g.series[0].display, 2);
        // The new point would have taken the fourth place, after the three from the first packet.
        // It stays a hole because the accumulated series is not redrawn while show all is off, and
        // -7000 / 140 = -50 appears only in series 2.
        QCOMPARE(g.series[0].x[3], CConstellationGraph::kHole);
        QCOMPARE(g.series[1].display, 1);
        QCOMPARE(g.series[1].x[0], -50.0);

        // A packet with no symbols: series 2 empty, shown.
        rig.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000, {}));
        graph.DrawLatest();
        QCOMPARE(g.series[1].display, 1);
        QCOMPARE(g.series[1].points, 0);

        // The packet under the marker while paused.
        rig.doc.State().collectionStopped = true;
        // Offset 0 is the newest packet, the one without symbols, and -1 the one before it, which
        // has a single symbol. One point therefore proves that the marker was followed.
        rig.doc.State().marker = -1;
        graph.DrawLatest();
        QCOMPARE(g.series[1].points, 1);

        // No mode: "QPSK" without decision lines.
        graph.SetMode(-1);
        QCOMPARE(QString::fromStdString(graph.Title()), QString("QPSK"));
        QCOMPARE(g.series[2].display, 2);
        QCOMPARE(g.series[3].display, 2);

        // Reset empties the mode's set and hides both point series.
        graph.SetMode(DEMOD_16QAM);
        // Reset acts on the current mode, so 16QAM has to be selected again first.
        graph.Reset();
        QCOMPARE(rig.doc.Store().Points(DEMOD_16QAM).Count(), 0u);
        QCOMPARE(g.series[0].display, 2);
        QCOMPARE(g.series[1].display, 2);
    }

    // Series 3 draws boundaries at -64 and 64, series 4 at -32, 32, -96 and 96. With 0 these split
    // each direction into eight bands for 64QAM, while 16QAM needs only series 3 for its four.
    void decisionLinesOfEachMode()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(300, 300);
        CConstellationGraph graph(rig.doc);
        graph.Attach(chart.get());
        // Takes the chart's series number, which starts at 1, and returns the points in drawing
        // order.
        const auto points = [&](int series)
        {
            std::vector<std::pair<double, double>> out;
            const auto& s = chart->GroupOf(1).series[static_cast<std::size_t>(series - 1)];
            for (int n = 0; n < s.points; ++n)
                out.emplace_back(s.x[static_cast<std::size_t>(n)], s.y[static_cast<std::size_t>(n)]);
            return out;
        };
        graph.SetMode(DEMOD_64QAM);
        QCOMPARE(QString::fromStdString(graph.Title()), QString("64QAM"));
        QVERIFY(chart->AxisOf(Axis::X).axisSwitch && chart->AxisOf(Axis::Y).axisSwitch);
        // Each set of lines is one continuous path, so the order matters as much as the values. It
        // runs along y = -64, changes to y = 64 at the outer edge x = 200, returns, and then does
        // the same for the upright lines.
        const std::vector<std::pair<double, double>> lines16 = {
            {-200, -64}, {200, -64}, {200, 64}, {-200, 64}, {-64, 200}, {-64, -200}, {64, -200}, {64, 200}};
        const std::vector<std::pair<double, double>> lines64 = {
            {-200, 96}, {200, 96},   {200, 32},   {-200, 32}, {-200, -32}, {200, -32},
            {200, -96}, {-200, -96}, {-96, -200}, {-96, 200}, {-32, 200},  {-32, -200},
            {32, -200}, {32, 200},   {96, 200},   {96, -200}};
        QCOMPARE(points(3), lines16);
        QCOMPARE(points(4), lines64);
        QCOMPARE(chart->GroupOf(1).series[2].display, 1);
        QCOMPARE(chart->GroupOf(1).series[3].display, 1);
        QVERIFY(!zp::ui::testing::SaveScreenshot(chart.get(), "tolvane2-constellation-64qam-lines").empty());

        struct Case
        {
            int mode;
            const char* title;
            bool axisSwitch;
            int display3, display4;
        };
        // Starts from 64QAM with both line series shown, so the cases also prove that lines are
        // switched off again. QPSK after 32QAM proves that the axis switch comes back on.
        for (const Case& c : {Case{DEMOD_16QAM, "16QAM", true, 1, 2}, Case{DEMOD_32QAM, "32QAM", false, 2, 2},
                              Case{DEMOD_QPSK, "QPSK", true, 2, 2}, Case{DEMOD_MIXED, "QPSK", true, 2, 2}})
        {
            graph.SetMode(c.mode);
            QCOMPARE(QString::fromStdString(graph.Title()), QString(c.title));
            QCOMPARE(chart->AxisOf(Axis::X).axisSwitch, c.axisSwitch);
            QCOMPARE(chart->GroupOf(1).series[2].display, c.display3);
            QCOMPARE(chart->GroupOf(1).series[3].display, c.display4);
        }
    }

    // In a control 400 wide and a chart area 200 wide, the left edge is 10, then (400 - 200) / 2 =
    // 100, then 400 - 200 - 10 = 190.
    void placedByTheAlignmentAndStyledFromTheStripChart()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(400, 300);
        CConstellationGraph graph(rig.doc);
        graph.Attach(chart.get());
        chart->SetChartArea({0, 0, 200, 300});
        for (auto [alignment, left] : {std::pair{0, 10}, {1, 100}, {2, 190}})
        {
            graph.SetAlignment(alignment);
            QCOMPARE(chart->ChartArea().left, left);
            QCOMPARE(chart->ChartArea().width, 200);
        }
        auto stripControl = Tolvane2Chart(700, 200);
        CStripChart strip(rig.doc);
        strip.Attach(stripControl.get());
        ChartStyleRecord style = C2DChartBase::DefaultStyle();
        // The strip chart's record also carries the constellation's look: the second group's
        // series from slot 34 on stand for latest symbols, accumulated symbols, grid, 16QAM lines
        // and 64QAM lines.
        style[28 + 6 + 5] = 0x0000FF;  // latest symbols red
        style[28 + 12 + 3] = 12;       // accumulated: discs
        style[28 + 18 + 2] = 0x00FF00; // grid
        style[28 + 24 + 1] = 3;        // 16QAM line width
        style[65] = 0x00FFFF;          // chart-area foreground: the title
        strip.ApplyStyle(style);
        // Reads from the strip chart's control, so the style must have been applied to that
        // control beforehand.
        graph.CopyStyleFrom(*stripControl);
        const auto& g = chart->GroupOf(1);
        QCOMPARE(g.series[1].symbol.color, 0x0000FFu);
        QCOMPARE(g.series[0].symbol.shape, 12);
        QCOMPARE(chart->AxisOf(Axis::X).grid.color, 0x00FF00u);
        QCOMPARE(chart->AxisOf(Axis::Y).grid.color, 0x00FF00u);
        QCOMPARE(g.series[2].line.width, 3);
        // Slot 28 + 30 + 2 was not changed above, so the default has to arrive as well; the same
        // holds for the border width of 2.
        QCOMPARE(g.series[3].line.color, 0x006000u);
        QCOMPARE(chart->LabelOf(CConstellationGraph::kTitleLabel)->fg, 0x00FFFFu);
        QCOMPARE(chart->Model().borderWidth, 2);
    }

    // Two files are written: the data of group 1 and the state of the whole chart. The models are
    // compared before the data file is loaded, so that match rests on the state file alone.
    void imageFilesForTheReport()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(300, 300);
        CConstellationGraph graph(rig.doc);
        graph.Attach(chart.get());
        graph.SetMode(DEMOD_QPSK);
        QTemporaryDir dir;
        const std::string data = dir.filePath("data").toStdString(),
                          state = dir.filePath("chart").toStdString();
        QVERIFY(graph.SaveImageFiles(data, state));
        auto other = Tolvane2Chart(300, 300);
        QVERIFY(other->LoadStateFile(state));
        QVERIFY(other->Model() == chart->Model());
        QVERIFY(other->LoadGroupFile(1, data));
    }
};

// Tests the strip chart's axes, trigger line, packet picking, label layout and full display.
// Packets are addressed by offset: 0 is the newest, -1 the one before it.
class Tolvane2StripChart : public QObject
{
    Q_OBJECT

private slots:
    void axesFromTheSettings()
    {
        struct Case
        {
            int level, scale, range;
            int low, high;
            const char* firstLabel;
            const char* lastLabel;
            int merLow, merHigh;
        };
        // The level is in hundredths and is brought to a multiple of the scale; the axis then runs
        // from two steps below it to four above. 35.25 with step 5 gives 35, so 25 to 55; -12.75
        // with step 2 gives -12, so -16 to -4. The MER axis starts at 5 times the range setting
        // and spans 30.
        for (const Case& c :
             {Case{3525, 5, 2, 25, 55, "25", "55", 10, 40}, Case{-1275, 2, 0, -16, -4, "-16", "-4", 0, 30},
              Case{0, 10, 3, -20, 40, "-20", "40", 15, 45}})
        {
            Tolvane2Doc rig;
            DemodQamValues qam = rig.doc.Qam();
            qam.carrierLevel = static_cast<std::int16_t>(c.level);
            rig.doc.ApplyQamProperties(qam);
            DemodStripValues values = rig.doc.Strip();
            values.levelScale = c.scale;
            values.merRange = c.range;
            // Settings are applied before the strip chart is attached, and a new document for each
            // case keeps the previous one from leaking in.
            rig.doc.ApplyStripChartProperties(values);
            auto chart = Tolvane2Chart(700, 200);
            CStripChart strip(rig.doc);
            strip.Attach(chart.get());
            QCOMPARE(chart->AxisOf(Axis::Y2).min, double(c.low));
            QCOMPARE(chart->AxisOf(Axis::Y2).max, double(c.high));
            QCOMPARE(QString::fromStdString(chart->LabelOf(27)->text), QString(c.firstLabel));
            QCOMPARE(QString::fromStdString(chart->LabelOf(33)->text), QString(c.lastLabel));
            QCOMPARE(chart->AxisOf(Axis::Y).min, double(c.merLow));
            QCOMPARE(chart->AxisOf(Axis::Y).max, double(c.merHigh));
            for (int k = 0; k <= 6; ++k)
                QCOMPARE(chart->LabelOf(20 + k)->text, std::to_string(c.merLow + 5 * k));
        }
        // The design: packets -600 to 0 in steps of 50, labels "0" to "-600".
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(700, 200);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        QCOMPARE(chart->AxisOf(Axis::X).min, -600.0);
        QCOMPARE(chart->AxisOf(Axis::X).max, 0.0);
        QCOMPARE(chart->AxisOf(Axis::X).tick, 50.0);
        // Labels 7 to 19 are 13 marks, 600 / 50 + 1, and label 7 + k belongs to packet -50k.
        QCOMPARE(QString::fromStdString(chart->LabelOf(7)->text), QString("0"));
        QCOMPARE(QString::fromStdString(chart->LabelOf(19)->text), QString("-600"));
        QCOMPARE(QString::fromStdString(chart->LabelOf(34)->text), QString("Overrange"));
        QCOMPARE(QString::fromStdString(chart->LabelOf(4)->text), QString("Level\n(dBmV)"));
        QCOMPARE(chart->SeriesCount(1), 3);
        // Only the first series of this group is drawn as strip data in these tests; the other
        // five are the places that hold the constellation's styles.
        QCOMPARE(chart->SeriesCount(2), 6);
    }

    // Changes the trigger fields of the shared state directly, so the chart follows only once
    // UpdateTrigger is called. The level is in hundredths: 3000 reads 30.00 dB and puts the line
    // at y = 30 across the full packet axis.
    void triggerLineAndStatus()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(700, 200);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        QVERIFY(!chart->LabelOf(1)->shown);
        QCOMPARE(chart->GroupOf(1).series[1].display, 2);
        CDemodCollectionState& s = rig.doc.State();
        s.triggerMode = MER_TRIGGER_STOP;
        s.triggerLevel = 3000;
        s.triggerState = MER_STATE_TRIGGERED;
        s.countdown = 120;
        strip.UpdateTrigger();
        QCOMPARE(QString::fromStdString(chart->LabelOf(1)->text),
                 QString("Stop Trigger:    30.00 dB      Stopping (120)"));
        QVERIFY(chart->LabelOf(1)->shown);
        const auto& line = chart->GroupOf(1).series[1];
        QCOMPARE(line.display, 1);
        QCOMPARE(line.points, 2);
        QCOMPARE(line.x[0], 0.0);
        QCOMPARE(line.x[1], -600.0);
        QCOMPARE(line.y[1], 30.0);
        // The countdown is still 120 but is shown only while a stop is pending.
        s.triggerState = MER_STATE_STOPPED;
        strip.UpdateTrigger();
        QCOMPARE(QString::fromStdString(chart->LabelOf(1)->text),
                 QString("Stop Trigger:    30.00 dB      STOPPED"));
        s.triggerMode = MER_TRIGGER_FILTER;
        s.triggerState = MER_STATE_TRIGGERED;
        strip.UpdateTrigger();
        // A filter trigger has no status text, even with the triggered state and a countdown set.
        QCOMPARE(QString::fromStdString(chart->LabelOf(1)->text),
                 QString("Filter Trigger:    30.00 dB      "));
        s.triggerMode = MER_TRIGGER_OFF;
        strip.UpdateTrigger();
        QVERIFY(!chart->LabelOf(1)->shown);
        QCOMPARE(line.display, 2);
    }

    // Uses a large control so that a pixel more than 600 away from every point exists.
    void pickedPackets()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(1400, 900);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        strip.LayoutLabels();
        // An empty store: both series and the marker hidden.
        rig.doc.State().collectionStopped = true;
        strip.Update();
        QCOMPARE(chart->GroupOf(1).series[0].display, 2);
        QCOMPARE(chart->GroupOf(2).series[0].display, 2);
        QCOMPARE(chart->GroupOf(1).series[2].display, 2);
        QVERIFY(!chart->LabelOf(2)->shown);

        rig.Add(Tolvane2Packet(DEMOD_16QAM, 3900, 1000));
        strip.Update();
        // With a single packet there is nothing else to pick, so the middle and both corners give
        // 0.
        for (QPoint p : {QPoint(5, 5), QPoint(700, 450), QPoint(1390, 890)})
            QCOMPARE(strip.PickPacket(p.x(), p.y()), 0);
        for (int n = 0; n < 9; ++n)
            rig.Add(Tolvane2Packet(DEMOD_16QAM, 3900, 1000));
        strip.Update();
        int ox = 0, oy = 0;
        // Chart points count from 1 with the newest first, so point 10 is packet -9 and point 5 is
        // packet -4.
        QVERIFY(chart->PointToPixel(1, 1, 10, ox, oy));
        QCOMPARE(strip.PickPacket(ox - 200, oy), -9); // left of the oldest
        int nx = 0, ny = 0;
        QVERIFY(chart->PointToPixel(1, 1, 5, nx, ny));
        QCOMPARE(strip.PickPacket(nx, ny + 3), -4);
        QCOMPARE(strip.PickPacket(ox + 2, 880), 0); // farther than 600 pixels from every point
        // The marker line: shown while paused, hit within 10 pixels.
        QCOMPARE(chart->GroupOf(1).series[2].display, 1);
        QVERIFY(chart->LabelOf(2)->shown);
        rig.doc.State().marker = -4;
        strip.RefreshMarker();
        QVERIFY(strip.HitsMarker(nx + 9, 100));
        // The limit is exclusive: 9 pixels away still hits, 10 does not. The check is made with
        // the mouse at y = 100, away from the point, since the marker is an upright line.
        QVERIFY(!strip.HitsMarker(nx + 10, 100));
        QVERIFY(QString::fromStdString(chart->LabelOf(2)->text).startsWith("Marker: -4   "));
        strip.DragMarker(ox, oy);
        QCOMPARE(chart->GroupOf(1).series[2].x[0], -9.0);
        // Collecting: no marker.
        rig.doc.State().collectionStopped = false;
        strip.Update();
        QCOMPARE(chart->GroupOf(1).series[2].display, 2);
        // Hiding also moves the line back to packet 0, so no old position is left in the series.
        QCOMPARE(chart->GroupOf(1).series[2].x[0], 0.0);
    }

    // The area grows to 700 - 60 = 640. With the margins the plot then spans x 40 to 620 and y 20
    // to 170, and the labels are placed from those edges.
    void labelsLaidOutForTheSize()
    {
        Tolvane2Doc rig;
        auto chart = Tolvane2Chart(700, 200);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        chart->SetChartArea({0, 0, 500, 200});
        chart->SetPlotMargins({40, 20, 20, 30});
        strip.LayoutLabels();
        QCOMPARE(chart->ChartArea().width, 640);
        const auto at = [&](int n) { return QPoint(chart->LabelOf(n)->x, chart->LabelOf(n)->y); };
        for (int k = 0; k <= 6; ++k)
        {
            // Seven labels divide the plot height of 150 into steps of 25, upwards from 170, and
            // stand 10 pixels outside the plot on either side.
            QCOMPARE(at(20 + k), QPoint(30, 170 - 25 * k));
            QCOMPARE(at(27 + k), QPoint(630, 170 - 25 * k));
        }
        for (int k = 0; k <= 12; ++k)
            QCOMPARE(at(7 + k), QPoint(620 - 48 * k, 180));
        QCOMPARE(at(34), QPoint(610, 30));
        QCOMPARE(at(1).x(), 40);
        QCOMPARE(at(2).x(), 620);
        QCOMPARE(at(3).y(), 90);
        QCOMPARE(at(5).y(), 105);
        QCOMPARE(at(4), QPoint(650, 90));
        QCOMPARE(at(6), QPoint(650, 105));
    }

    // Brings everything together at 600 packets. Since 37 and 600 share no factor, each packet
    // gets its own first value between 2800 and 3399, and the trigger level of 3100 cuts through
    // them.
    void fullStoreWithTriggerAndMarker()
    {
        Tolvane2Doc rig;
        for (int n = 0; n < 600; ++n)
            rig.Add(Tolvane2Packet(DEMOD_16QAM, 2800 + (n * 37) % 600, 1000 + (n * 53) % 900, {},
                                   1700000000 + n));
        CDemodCollectionState& s = rig.doc.State();
        s.triggerMode = MER_TRIGGER_FILTER;
        s.triggerLevel = 3100;
        s.collectionStopped = true;
        s.marker = -120;
        s.overrangeFlag = true;
        auto chart = Tolvane2Chart(900, 260);
        CStripChart strip(rig.doc);
        strip.Attach(chart.get());
        strip.ApplyStyle(C2DChartBase::DefaultStyle());
        // Label colours follow the style, so this comes after ApplyStyle. Label 1 takes the
        // trigger line's default colour, checked below as 0x00A5FF.
        strip.SyncLabelColors();
        strip.LayoutLabels();
        strip.Update();
        QCOMPARE(chart->PointCount(1, 1), 600);
        // The oldest of 600 packets lies at -599, one short of the axis end, because the newest is
        // at 0.
        QCOMPARE(chart->X(1, 1, 600), -599.0);
        QCOMPARE(chart->GroupOf(1).series[2].x[0], -120.0);
        QVERIFY(chart->LabelOf(34)->shown);
        QCOMPARE(chart->LabelOf(5)->fg, 0x00FF00u);
        QCOMPARE(chart->LabelOf(6)->fg, 0xFF8C00u);
        QCOMPARE(chart->LabelOf(1)->fg, 0x00A5FFu);
        QVERIFY(!zp::ui::testing::SaveScreenshot(chart.get(), "tolvane2-strip-chart-full").empty());
        // Clear: empty series and the marker at 0.
        strip.Clear();
        // A cleared series still reports one point, so a count of 1 is the expected result here
        // and not 0.
        QCOMPARE(chart->PointCount(1, 1), 1);
        QCOMPARE(chart->GroupOf(1).series[2].x[0], 0.0);
    }
};

// Each test class needs its own entry to be run. They declare Q_OBJECT in a source file, so the
// moc output has to be included after the class definitions; without it the program would not
// link.
ZP_QTEST_SUITE(Tolvane2ChartBase, Tolvane2ChartBase)
ZP_QTEST_SUITE(Tolvane2Constellation, Tolvane2Constellation)
ZP_QTEST_SUITE(Tolvane2StripChart, Tolvane2StripChart)

#include "Tolvane2ChartTest.moc"
