// The viewers' 2D chart styles over the registry stand-in: built-in styling, the stored values, the
// single-point styles, group 2's effect on the axes, the history build's keys, and the style pages.
#include "Chart/Chart2D.h"
#include "ChartProperty.h"
#include "ChartTestSupport.h"
#include "Registry/Registry.h"
#include "UiTesting.h"

#include <QTest>

using namespace zp::chart;

namespace
{
const char* kApp = "Software\\Kestrow\\Wendle";

// Gives group 1 its 15 series with the same number of points each. The count matters to the tests:
// one point stands for a single-point trace, 10 or 500 for a normal one.
void Trace(CChart2D& c, int points)
{
    c.SetBatch(true);
    c.SetSeriesCount(1, 15);
    for (int s = 1; s <= 15; ++s)
        c.SetPointCount(1, s, points);
    c.SetBatch(false);
}

// (name, type) of every value of a key, in stored order.
std::vector<std::pair<std::string, DWORD>> Values(const std::string& path)
{
    std::vector<std::pair<std::string, DWORD>> out;
    HKEY key = nullptr;
    // A key that does not exist gives the same empty list as a key without values.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; ++i)
    {
        char name[256];
        // RegEnumValue replaces len with the name's length, so it must be set back to the buffer
        // size on every pass; otherwise a longer name after a short one would no longer fit.
        DWORD len = sizeof name, type = 0;
        if (RegEnumValue(key, i, name, &len, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.emplace_back(std::string(name, len), type);
    }
    RegCloseKey(key);
    return out;
}
} // namespace

class ChartStyleTest : public QObject
{
    Q_OBJECT
private slots:
    // Takes the built-in styling through the whole round: reset the chart, read it back, save,
    // then load it into a fresh object. The fixed positions below pin the order in which Save
    // writes the values.
    void noKeyGivesBuiltInStylingThenEveryValue()
    {
        zp::ui::testing::CScratchHives hives;
        CChart2D chart;
        Trace(chart, 500);
        CChartProperty p(EChartBuild::Spectrum, kApp);
        p.Load();
        QCOMPARE(p.m_bLoaded, 0);
        p.ResetChart(chart, 2);
        p.ReadFromChart(chart);
        p.Save();
        auto values = Values(p.KeyPath(0));
        // The sum follows the blocks in stored order, 116 values in all. The first two blocks put
        // AG_PatternX at index 4, the nine AG values put the first series at 13, and 90 is 15
        // series of six values.
        QCOMPARE(values.size(), size_t(2 + 2 + 9 + 90 + 9 + 4));
        for (const auto& [name, type] : values)
            QCOMPARE(type, REG_DWORD);
        QCOMPARE(values.front().first, std::string("CB_Type"));
        QCOMPARE(values[4].first, std::string("AG_PatternX"));
        QCOMPARE(values[5].first, std::string("AG_WidthX"));
        QCOMPARE(values[13].first, std::string("CSG1_S1_LSColor"));
        QCOMPARE(values.back().first, std::string("PAI_FGColor"));
        QCOMPARE(chart.GroupOf(1).series[5].line.pattern, 4);                // inactive limit line
        QCOMPARE(chart.GroupOf(1).series[3].line.color, Colorref(0x00FF00)); // marker on the normal trace
        QCOMPARE(chart.LabelOf(5)->fg, Colorref(0x00A5FF));
        CChartProperty q(EChartBuild::Spectrum, kApp);
        q.Load();
        QCOMPARE(q.m_bLoaded, 1);
        // Index 14 is the fifteenth and last series, so the load got through the whole series
        // block.
        QCOMPARE(q.m_series[0][14].lineColor, 0x00A5FF);
    }

    // With the single-point flag set, the first series takes its symbol from m_singlePoint and
    // keeps the line it had, so neither the line nor the symbol given in m_series[0][0] may reach
    // the chart.
    void singlePointStylesStay()
    {
        zp::ui::testing::CScratchHives hives;
        CChart2D chart;
        Trace(chart, 1);
        CChartProperty p(EChartBuild::Spectrum, kApp);
        p.m_bSinglePoint = 1;
        p.m_singlePoint[0] = {9, 6, 0x0000FF};
        p.m_series[0][0] = {3, 4, 0x112233, 8, 2, 0x445566};
        LineStyle before = chart.GroupOf(1).series[0].line;
        p.Apply(chart);
        QCOMPARE(chart.GroupOf(1).series[0].symbol, (SymbolStyle{9, 6, 0x0000FF}));
        QCOMPARE(chart.GroupOf(1).series[0].line, before);
        Trace(chart, 500);
        p.Apply(chart); // the flag is never cleared
        QCOMPARE(chart.GroupOf(1).series[0].line, before);
        // The fourth series still takes its line from m_series while the flag is set, so the flag
        // does not hold back every series.
        p.m_series[0][3] = {2, 2, 0x010203, 1, 3, 0};
        p.Apply(chart);
        QCOMPARE(chart.GroupOf(1).series[3].line, (LineStyle{2, 2, 0x010203}));
    }

    // While group 2 has a series, Apply leaves the axes alone. Once the group is empty the X axis
    // takes its style, but Y2 still keeps its old line.
    void groupTwoLeavesTheAxes()
    {
        zp::ui::testing::CScratchHives hives;
        CChart2D chart;
        Trace(chart, 10);
        chart.SetSeriesCount(2, 1);
        CChartProperty p(EChartBuild::Spectrum, kApp);
        p.m_axes[0] = {3, 2, 0x0000FF};
        p.m_axes[2] = {4, 3, 0x00FF00};
        LineStyle x = chart.AxisOf(Axis::X).line, y2 = chart.AxisOf(Axis::Y2).line;
        p.Apply(chart);
        QCOMPARE(chart.AxisOf(Axis::X).line, x);
        chart.SetSeriesCount(2, 0);
        p.Apply(chart);
        QCOMPARE(chart.AxisOf(Axis::X).line, (LineStyle{3, 2, 0x0000FF}));
        QCOMPARE(chart.AxisOf(Axis::Y2).line, y2);
        p.Save();
        CChartProperty q(EChartBuild::Spectrum, kApp);
        q.Load();
        // The Y2 style that never reached the chart is still saved and loaded, so the registry can
        // hold a value that the chart does not show.
        QCOMPARE(q.m_axes[2].color, 0x00FF00);
    }

    void historyBuildKeys()
    {
        zp::ui::testing::CScratchHives hives;
        CChartProperty p(EChartBuild::History, "Software\\Kestrow\\Kestling");
        // In this build the flag starts at 1, before any Load; the Load(0) below clears it because
        // its key does not exist.
        QCOMPARE(p.m_bLoaded, 1);
        QCOMPARE(p.KeyPath(0), std::string("Software\\Kestrow\\Kestling\\Settings\\TWSChart Properties"));
        QCOMPARE(p.KeyPath(1), std::string("Software\\Kestrow\\Kestling\\Settings\\SFChart Properties"));
        // Index 3 has no subkey of its own here: its values go straight into "Settings".
        QCOMPARE(p.KeyPath(3), std::string("Software\\Kestrow\\Kestling\\Settings"));
        p.Load(0);
        QCOMPARE(p.m_bLoaded, 0);
        p.Save(3);
        auto values = Values(p.KeyPath(3));
        // This build writes six AG values instead of nine, which moves the first series to index
        // 10 (2 + 2 + 6). The 180 is 30 sets of six values, and the total is 194.
        QCOMPARE(values.size(), size_t(2 + 2 + 6 + 180 + 4));
        // The comparison is case-sensitive, so the capitals of this build's value name are checked
        // as well.
        QCOMPARE(values[1].first, std::string("CB_WIDTH"));
        QCOMPARE(values[10].first, std::string("CSG1_S1_LSColor"));
        CChart2D chart;
        // The chart starts without any series set up by the test, so the 15 series expected below
        // come from ResetChart.
        p.ResetChart(chart, 0, 0);
        QCOMPARE(chart.SeriesCount(1), 15);
        QCOMPARE(chart.GroupOf(1).series[2].line.color, Colorref(0xFFFF00));
        QCOMPARE(chart.GroupOf(1).series[4].symbol.size, 0);
    }

    // ResetChart takes the border type back from 3 to 0 but leaves the width at 4, and
    // ReadFromChart picks up both. Nothing is written to the registry here.
    void resetThenSaveKeepsBorderWidth()
    {
        zp::ui::testing::CScratchHives hives;
        CChart2D chart;
        Trace(chart, 10);
        chart.SetBorderWidth(4);
        chart.SetBorderType(3);
        CChartProperty p(EChartBuild::Spectrum, kApp);
        p.ResetChart(chart);
        p.ReadFromChart(chart);
        QCOMPARE(p.m_nBorderType, 0);
        QCOMPARE(p.m_nBorderWidth, 4);
    }

    void stylePages()
    {
        zp::ui::testing::CScratchHives hives;
        CChart2D chart;
        Trace(chart, 10);
        testing::CScriptedStyleService pages;
        // Declared after pages, so the scope ends before the service it points to is destroyed.
        testing::CStyleServiceScope scope(&pages);
        pages.edit = [](std::vector<StyleField>& f)
        { FindStyleField(f, "Group 1 Series 3", "Line Color")->value = 0x0A0B0C; };
        // A refused dialog must leave the whole model as it was, even though the script has an
        // edit ready; the copy below is compared in full.
        pages.answer = false;
        Chart2DModel before = chart.Model();
        QVERIFY(!chart.OpenStylePages());
        QVERIFY(chart.Model() == before);
        pages.answer = true;
        // This interaction step opens the same pages, which makes the second of the two calls
        // counted at the end.
        QVERIFY(chart.InteractionStep(11, 0, 0));
        CChartProperty p(EChartBuild::Spectrum, kApp);
        p.ReadFromChart(chart);
        // The page names count from 1 and the arrays from 0, so "Group 1 Series 3" is
        // m_series[0][2].
        QCOMPARE(p.m_series[0][2].lineColor, 0x0A0B0C);
        QCOMPARE(pages.calls, 2);
    }

    void featureSwitches()
    {
        CChart2D chart;
        SetChartFeatureSwitches(chart);
        QVERIFY(chart.Feature(1) && chart.Feature(264) && chart.Feature(282));
        QVERIFY(!chart.Feature(3) && !chart.Feature(445));
        // The size is exact, so adding or removing a switch means changing this number too.
        QCOMPARE(chart.Model().features.size(), size_t(83));
    }
};

ZP_QTEST_MAIN(ChartStyleTest)
#include "ChartStyleTest.moc"
