// The live viewer's traces with the built-in chart styles: the normal, maximum-hold and average series'
// colours, lines and symbols after start-up (no styles stored yet: the built-in ones, then stored) and after
// "Reset Chart Properties" (32823), with maximum hold switched on in the registry; stored styles are put on
// the chart of the next start.
#include "WendleFakes.h"

#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/WendleView.h"

#include "Chart/Chart2D.h"
#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>

namespace
{
using namespace std::chrono_literals;

constexpr const char* kNewcomerSettings =
    "Software\\Kestrow\\Morvane Monitoring View\\All Versions\\Settings";

struct NewcomerSeries
{
    zp::chart::LineStyle line;
    zp::chart::SymbolStyle symbol;
};

NewcomerSeries NewcomerSeriesOf(const zp::chart::CChart2D& chart, int series)
{
    const auto& all = chart.Model().groups[0].series;
    if (series < 1 || series > static_cast<int>(all.size()))
        return {};
    return {all[series - 1].line, all[series - 1].symbol};
}

// A reply shaped like a return-path trace (a noise floor with a few carriers), different for each seed.
WendleReadReply NewcomerShapedReply(int seed)
{
    WendleReadReply reply = MakeWendleReply(200, 0, {3, 4}, -2.25);
    for (int p = 0; p < 200; ++p)
    {
        int raw = 30 + (p * 37 + seed * 53) % 13 + ((p * 11 + seed * 7) % 29 == 0 ? 18 : 0);
        if (p % 50 >= 20 && p % 50 < 28)
            raw += 40 + (seed * 5 + p) % 6;
        auto& word = reinterpret_cast<std::uint32_t&>(reply.packed[kWendlePackedWords + p / 2]);
        const auto value = static_cast<std::uint32_t>(raw);
        word = p % 2 == 0 ? (word & 0xFFFF0000u) | value : (word & 0xFFFFu) | (value << 16);
    }
    return reply;
}

// A frame on the scripted server side with maximum hold shown, launched; traces that rise and fall, so that
// the maximum stands above the last trace.
struct NewcomerRig
{
    NewcomerRig()
    {
        for (int seed = 0; seed < 6; ++seed)
            server.manager->reads.push_back({S_OK, NewcomerShapedReply(seed)});
        zp::reg::CRegistryKey settings;
        (void)zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, kNewcomerSettings, KEY_ALL_ACCESS, settings);
        zp::reg::CRegistryKey trace;
        (void)zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, std::string(kNewcomerSettings) + "\\Trace",
                                            KEY_ALL_ACCESS, trace);
        (void)trace.WriteString("Maximum", "1");
        frame.AttachApp();
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kNewcomerSettings, 0, KEY_READ, &key) == ERROR_SUCCESS)
        {
            app.LoadSettings(key);
            RegCloseKey(key);
        }
        app.SetServerInfoSource([](const std::string&) { return nullptr; });
        app.SetCheckPause([] {});
        frame.show();
        app.ApplyStartupChart();
    }
    ~NewcomerRig()
    {
        if (!frame.IsClosed())
            frame.close();
    }
    bool Launch()
    {
        return app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "Node 7 Port 1", 42, 0, 0) == 0 &&
               QTest::qWaitFor([&] { return server.manager->reads.size() <= 1; }, 10000) &&
               QTest::qWaitFor([&] { return !app.IsFirstTracePending(); }, 10000);
    }
    zp::ui::CRecordingUiService ui;
    CFakeServerSide server;
    CWendleApp app{server};
    CMainFrame frame{app};
};

struct NewcomerBuiltIn
{
    int series;
    zp::chart::Colorref colour;
};
// Normal green, maximum hold orange (0xFF8C00 as COLORREF: RGB 0,140,255), average 0x00D8D8.
constexpr NewcomerBuiltIn kNewcomerBuiltIn[] = {{1, 0x00FF00}, {2, 0xFF8C00}, {3, 0x00D8D8}};

void ExpectBuiltInStyles(const zp::chart::CChart2D& chart)
{
    for (const auto& b : kNewcomerBuiltIn)
    {
        const NewcomerSeries s = NewcomerSeriesOf(chart, b.series);
        const std::string what = "series " + std::to_string(b.series);
        QVERIFY2(s.line.color == b.colour, what.c_str());
        QVERIFY2(s.line.pattern == 2, what.c_str());
        QVERIFY2(s.line.width == 1, what.c_str());
        QVERIFY2(s.symbol.shape == 1, what.c_str());
    }
}

DWORD NewcomerStored(const char* name)
{
    zp::reg::CRegistryKey key;
    DWORD value = 0xFFFFFFFFu;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, std::string(kNewcomerSettings) + "\\Chart Properties",
                                    KEY_READ, key) == ERROR_SUCCESS)
        value = key.ReadDword(name).value_or(value);
    return value;
}
} // namespace

class NewcomerRoadWendleGui : public QObject
{
    Q_OBJECT

private slots:
    void theTracesCarryTheBuiltInStylesAndResetPutsThemBack()
    {
        zp::ui::testing::CScratchHives hives;
        {
            NewcomerRig rig;
            QVERIFY(rig.Launch());
            auto& chart = rig.frame.View().Chart();
            QCOMPARE(chart.Model().groups[0].series.at(1).display, 1); // maximum hold shown
            ExpectBuiltInStyles(chart);
            // No styles were stored: the built-in ones were.
            QCOMPARE(NewcomerStored("CSG1_S1_LSColor"), DWORD{0x00FF00});
            QCOMPARE(NewcomerStored("CSG1_S2_LSColor"), DWORD{0xFF8C00});
            QCOMPARE(NewcomerStored("CSG1_S3_LSColor"), DWORD{0x00D8D8});
            zp::ui::testing::SaveScreenshot(&rig.frame, "NewcomerRoad-Wendle-maximum-hold");

            // The user restyles the traces; Reset Chart Properties puts the built-in styles back.
            chart.SetLineStyle(1, 1, {4, 3, 0x0000FF});
            chart.SetLineStyle(1, 2, {1, 2, 0xFFFFFF});
            chart.SetSymbolStyle(1, 2, {5, 6, 0xFFFFFF});
            QAction* reset = rig.frame.FindCommand(32823);
            QVERIFY(reset != nullptr);
            QCOMPARE(reset->text().section('\t', 0, 0), QString("Reset &Chart Properties"));
            reset->trigger();
            ExpectBuiltInStyles(chart);
            QCOMPARE(NewcomerSeriesOf(chart, 2).symbol.size, 6); // Reset leaves the symbol's size
        }
        // Stored styles are what the next start puts on its chart.
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER,
                                                 std::string(kNewcomerSettings) + "\\Chart Properties",
                                                 KEY_ALL_ACCESS, key),
                     static_cast<LONG>(ERROR_SUCCESS));
            QCOMPARE(key.WriteDword("CSG1_S2_LSColor", 0x0000FF), static_cast<LONG>(ERROR_SUCCESS));
        }
        NewcomerRig again;
        QVERIFY(again.Launch());
        QCOMPARE(NewcomerSeriesOf(again.frame.View().Chart(), 2).line.color, zp::chart::Colorref{0x0000FF});
        QCOMPARE(NewcomerSeriesOf(again.frame.View().Chart(), 1).line.color, zp::chart::Colorref{0x00FF00});
    }
};

ZP_QTEST_MAIN(NewcomerRoadWendleGui)
#include "NewcomerRoadWendleGui.moc"
