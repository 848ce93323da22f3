// The charts' styles in the registry: defaults at the first run, every value stored at the close (the right
// axis' grid as loaded), stored styles applied at the next start, missing values as zero, the reset command.
#include "Fellgrave2Rig.h"

#include "Client/Fellgrave/EAChartProperty.h"

#include "Registry/Registry.h"

#include <optional>

namespace
{
using zp::chart::Axis;

// Returns nothing when the key or the value is missing or the type is not a DWORD. A stored zero
// therefore stays distinct from a missing value, which the checks of the right axis grid depend
// on.
std::optional<DWORD> Fg2StyleValue(const char* keyName, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    (void)RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD)
        return std::nullopt;
    return value;
}

// Returns -1 for a missing key, so that it is not mistaken for a key without values.
int Fg2StyleValueCount(const char* keyName)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD count = 0;
    (void)RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                          nullptr, nullptr);
    (void)RegCloseKey(key);
    return static_cast<int>(count);
}

// Makes the key if needed, so a test can store a few values in a key that did not exist. QCOMPARE
// returns from this helper alone: on failure the test is marked as failed but goes on in its
// caller.
void Fg2StyleWrite(const char* keyName, const char* name, DWORD value)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    (void)RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    (void)RegCloseKey(key);
}
} // namespace

// A test plays several program runs with one rig: Close ends a run and stores the styles, and Open
// starts the next one, which reads them. The registry is therefore checked after Close and the
// charts after Open and Load.
class Fellgrave2ChartStyles : public QObject
{
    Q_OBJECT

private slots:
    // With no style keys present, the charts start with their built-in colours, and the close
    // writes them all out, including those nobody changed.
    void FirstRunAppliesDefaultsAndStoresEveryValue()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        const zp::chart::Chart2DModel& perf = s.Perf().Control().Model();
        // The model's arrays count from 0, while the calls and the registry names count from 1:
        // groups[0].series[2] is the series stored under CSG1_S3.
        QCOMPARE(perf.groups[0].series[2].line, (zp::chart::LineStyle{2, 1, 0x0000DCFF}));
        QCOMPARE(perf.groups[0].series[1].line.color, 0x00FF8000u);
        QCOMPARE(perf.groups[0].series[0].line.color, 0x00FFFF00u);
        QCOMPARE(perf.groups[0].series[3].line.color, 0x000000FFu);
        QCOMPARE(perf.groups[0].series[3].symbol.size, 7);
        QCOMPARE(perf.axes[0].grid, (zp::chart::LineStyle{1, 1, 0x00005000}));
        QCOMPARE(perf.axes[1].grid, (zp::chart::LineStyle{2, 1, 0x00005000}));
        QCOMPARE(perf.interiorFg, 0x00FFFFFFu);
        QCOMPARE(perf.marker.line.width, 2);
        const zp::chart::Chart2DModel& analy = s.Analy().Control().Model();
        QCOMPARE(analy.groups[1].series[1].line.color, 0x00B3DCFFu);
        QCOMPARE(analy.groups[1].series[2].line.color, 0x000080FFu);
        s.Close();
        // Four chart values, three per axis, six per series, four area colours, three of the marker.
        QCOMPARE(Fg2StyleValueCount(EA_PERF_STYLES_KEY), 4 + 9 + 24 + 4 + 3);
        QCOMPARE(Fg2StyleValueCount(EA_ANALY_STYLES_KEY), 4 + 9 + 24 + 4 + 3);
        // The right axis' grid is written back as it was loaded and not read from the chart.
        // Nothing was stored at this first run, so zeros are written.
        for (const char* key : {EA_PERF_STYLES_KEY, EA_ANALY_STYLES_KEY})
            for (const char* name : {"AG_PatternY2", "AG_WidthY2", "AG_ColorY2"})
                QCOMPARE(Fg2StyleValue(key, name), std::optional<DWORD>(0));
        QCOMPARE(Fg2StyleValue(EA_PERF_STYLES_KEY, "CSG1_S3_LSColor"), std::optional<DWORD>(0x0000DCFF));
        QCOMPARE(Fg2StyleValue(EA_PERF_STYLES_KEY, "AG_PatternY"), std::optional<DWORD>(2));
        QCOMPARE(Fg2StyleValue(EA_ANALY_STYLES_KEY, "CSG2_S1_LSColor"), std::optional<DWORD>(0x0000FFFF));
        QCOMPARE(Fg2StyleValue(EA_ANALY_STYLES_KEY, "MARKER_LSWidth"), std::optional<DWORD>(2));
    }

    void EditedStylesComeBackButNotTheRightAxisGrid()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        zp::chart::CChart2D& c = s.Perf().Control();
        // All three are changed in the chart alone. Nothing reaches the registry before Close, and
        // the change to the right axis is the one that must be lost.
        c.SetGridLine(Axis::Y, {3, 2, 0x00123456});
        c.SetGridLine(Axis::Y2, {4, 3, 0x00654321});
        c.SetLineStyle(1, 2, {5, 3, 0x00ABCDEF});
        s.Close();
        QCOMPARE(Fg2StyleValue(EA_PERF_STYLES_KEY, "AG_ColorY"), std::optional<DWORD>(0x00123456));
        QCOMPARE(Fg2StyleValue(EA_PERF_STYLES_KEY, "AG_ColorY2"), std::optional<DWORD>(0));
        // The reference c belongs to the chart of the first run, so the chart is fetched again
        // once the new run has loaded a record.
        s.Open();
        s.Load(Fg2PeakRecord());
        const zp::chart::Chart2DModel& again = s.Perf().Control().Model();
        QCOMPARE(again.axes[1].grid, (zp::chart::LineStyle{3, 2, 0x00123456}));
        QCOMPARE(again.groups[0].series[1].line, (zp::chart::LineStyle{5, 3, 0x00ABCDEF}));
        // The right axis keeps the chart's own grid: nothing stored was applied to it.
        QCOMPARE(again.axes[2].grid, zp::chart::Axis2D{}.grid);
    }

    // The marker and its labels carry their own copies of the series colour, so resetting the
    // curves alone would leave them in the old one. The test recolours all of them by hand and
    // expects the reset to bring them back together.
    void ResetOnAnalysisRecoloursTheShownMarker()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        s.frame->OnCommand(32816); // the % Exceeded marker
        ZP_CEAChart& chart = s.Analy();
        zp::chart::CChart2D& c = chart.Control();
        // The % Exceeded curve is the first series of group 2, the group drawn against the right
        // axis, so the styles below are set on (2, 1).
        QCOMPARE(chart.MarkerSeries(), 1);
        QCOMPARE(chart.MarkerGroup(), 2);
        // The operator's editing made the curve and the marker other colours.
        c.SetLineStyle(2, 1, {2, 1, 0x00FF00FF});
        c.SetMarkerLine({2, 2, 0x00FF00FF});
        for (int label : {chart.LabelY(), chart.LabelX(), chart.LabelTitle()})
            c.SetLabelColor(label, 0x00FF00FF);
        s.frame->OnCommand(EA_CMD_RESET_STYLES);
        // The marker takes the colour of its series again, here the 0x0000FFFF default of the
        // first percentage curve.
        QCOMPARE(c.Model().marker.line, (zp::chart::LineStyle{2, 2, 0x0000FFFF}));
        for (int label : {chart.LabelY(), chart.LabelX(), chart.LabelTitle()})
            QCOMPARE(c.LabelOf(label)->fg, 0x0000FFFFu);
        // The Performance chart is not touched.
        QCOMPARE(s.Perf().Control().Model().groups[0].series[0].line.color, 0x00FFFF00u);
        // Activation gives the labels the marker line's colour.
        for (int label : {chart.LabelY(), chart.LabelX(), chart.LabelTitle()})
            c.SetLabelColor(label, 0x00FF00FF);
        // The labels alone were given another colour just before, while the marker line kept its
        // own, so it is the line that activation copies from.
        s.view->OnActivateView();
        QCOMPARE(c.LabelOf(chart.LabelX())->fg, 0x0000FFFFu);
    }

    // The first close stores the styles, so the second run starts from stored values and not from
    // defaults. The keys are then removed under the running program, whose charts keep their
    // styles in memory.
    void KeyDeletedWhileRunningIsMadeAgainAtTheClose()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.Close();
        s.Open();
        s.Load(Fg2PeakRecord());
        QCOMPARE(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Kestrow\\Morvane Enhanced Alarm View\\Settings"),
                 LONG(ERROR_SUCCESS));
        // One change is made after the deletion. Its first colour is the background and must turn
        // up in CI_BGColor, next to the values that were not touched.
        s.Perf().Control().SetInterior(0x00111111, 0x00222222);
        QCOMPARE(s.Perf().Control().Model().groups[0].series[0].line.color, 0x00FFFF00u);
        s.Close();
        QCOMPARE(Fg2StyleValue(EA_PERF_STYLES_KEY, "CI_BGColor"), std::optional<DWORD>(0x00111111));
        QCOMPARE(Fg2StyleValue(EA_PERF_STYLES_KEY, "CSG1_S1_LSColor"), std::optional<DWORD>(0x00FFFF00));
        // The analysis chart was not changed at all, yet its key is written again in full, with
        // the same 44 values as at a first run.
        QCOMPARE(Fg2StyleValueCount(EA_ANALY_STYLES_KEY), 44);
    }

    void MissingValuesAreAppliedAsZero()
    {
        Fg2ViewRig s;
        // Closing before a record was loaded stores no styles, so the keys are still absent when
        // the two values are written by hand.
        s.Close();
        Fg2StyleWrite(EA_PERF_STYLES_KEY, "CSG1_S1_LSColor", 0x00123456);
        Fg2StyleWrite(EA_PERF_STYLES_KEY, "CSG1_S1_LSWidth", 2);
        // The key's presence decides for each chart whether stored styles or defaults apply. The
        // performance key now holds just two values, so its chart takes everything else as zero
        // and does not fall back to the defaults one by one.
        s.Open();
        s.Load(Fg2PeakRecord());
        const zp::chart::Chart2DModel& m = s.Perf().Control().Model();
        // The colour and the width were stored but not the pattern, so the line mixes the two:
        // pattern 0, width 2, colour 0x00123456.
        QCOMPARE(m.groups[0].series[0].line, (zp::chart::LineStyle{0, 2, 0x00123456}));
        QCOMPARE(m.groups[0].series[1].line, (zp::chart::LineStyle{0, 0, 0}));
        QCOMPARE(m.plotAreaFg, 0u);
        QCOMPARE(m.interiorFg, 0u);
        QCOMPARE(m.marker.line, (zp::chart::LineStyle{0, 0, 0}));
        // The other chart had nothing stored: its defaults.
        QCOMPARE(s.Analy().Control().Model().groups[0].series[0].line.color, 0x00FFFF00u);
    }
};

ZP_QTEST_SUITE(Fellgrave2ChartStyles, Fellgrave2ChartStyles)

#include "Fellgrave2ChartStyles.moc"
