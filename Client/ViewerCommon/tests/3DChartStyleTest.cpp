// The viewers' 3D chart styles over the registry stand-in (3D charts need OpenGL: run under Xvfb).
#include "3DChartProperty.h"
#include "Chart/Chart3D.h"
#include "Registry/Registry.h"
#include "UiTesting.h"

#include <QTest>

using namespace zp::chart;

namespace
{
const char* kApp = "Software\\Kestrow\\Quarrin";

// Writes a title and its declared size as two independent values, so a test can store a size that
// contradicts the text. A failing QCOMPARE returns from this helper, not from the test that called
// it.
void PutText(const std::string& path, const std::string& text, DWORD size)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
             ERROR_SUCCESS);
    RegSetValueEx(key, "LT_TitleSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), 4);
    RegSetValueEx(key, "LT_Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  DWORD(text.size() + 1));
    RegCloseKey(key);
}

// Reads one DWORD and, when bytes and text are given, also the stored length of a second value.
// The calls' results are not checked: v starts at 0, so a 0 may also mean that the value is
// missing.
DWORD ReadDword(const std::string& path, const char* name, DWORD* bytes = nullptr, const char* text = nullptr)
{
    HKEY key = nullptr;
    DWORD v = 0, size = 4, type = 0;
    RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    if (bytes && text)
    {
        // The length goes in as the buffer's size and comes back as the stored size, which counts
        // the terminating zero.
        char buf[64];
        *bytes = sizeof buf;
        RegQueryValueEx(key, text, nullptr, &type, reinterpret_cast<BYTE*>(buf), bytes);
    }
    RegCloseKey(key);
    return v;
}
} // namespace

class Chart3DStyleTest : public QObject
{
    Q_OBJECT
private slots:
    // Without a key, Load clears m_bLoaded and ResetChart supplies the styling. The border width
    // of 3, set before the reset, must survive it and reach the registry through ReadFromChart and
    // Save.
    void noKeyBuiltInThenSaveEmptyTitle()
    {
        zp::ui::testing::CScratchHives hives;
        CChart3D chart;
        chart.SetBorderWidth(3);
        C3DChartProperty p(EChartBuild::Spectrum, kApp);
        p.Load();
        QCOMPARE(p.m_bLoaded, 0);
        p.ResetChart(chart);
        QCOMPARE(chart.Model().axes[0].grid, (LineStyle{2, 1, 0x00FF00}));
        QCOMPARE(chart.Model().legend.anchor, 1);
        p.ReadFromChart(chart);
        p.Save();
        DWORD bytes = 0;
        // An empty title is stored as its terminating zero alone, so the declared size and the
        // stored length are both 1.
        QCOMPARE(ReadDword(p.KeyPath(0), "LT_TitleSize", &bytes, "LT_Text"), DWORD(1));
        QCOMPARE(bytes, DWORD(1));
        QCOMPARE(ReadDword(p.KeyPath(0), "CB_Width"), DWORD(3));
    }

    void titleThatDoesNotFitStays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        // The text takes 20 bytes with its zero, against a declared size of 5.
        QTest::newRow("longer than its size") << "A long legend title" << 5;
        // Here the 6 bytes of text would fit the declared size, so it is the size itself that must
        // be refused.
        QTest::newRow("size 5000") << "Title" << 5000;
    }
    void titleThatDoesNotFitStays()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        zp::ui::testing::CScratchHives hives;
        C3DChartProperty p(EChartBuild::Spectrum, kApp);
        p.m_strTitle = "kept";
        PutText(p.KeyPath(0), text.toStdString(), DWORD(size));
        p.Load();
        QCOMPARE(p.m_strTitle, std::string("kept"));
        // Four characters and the zero make exactly 5. The same object loads again, which shows
        // that the refused title did not block a later good one.
        PutText(p.KeyPath(0), "Fits", 5);
        p.Load();
        QCOMPARE(p.m_strTitle, std::string("Fits"));
    }

    // Passes the codes from one property object through the chart into a second one, without the
    // registry. A code translated in one direction but not the other would show up here.
    void codesComeBackUnchanged()
    {
        zp::ui::testing::CScratchHives hives;
        CChart3D chart;
        C3DChartProperty p(EChartBuild::Spectrum, kApp);
        p.m_grid[1] = {2, 1, 0x123456};
        p.m_nLegendAnchor = 1;
        p.m_nLegendRange = 2;
        p.m_nLegendOrientation = 1;
        p.m_nLegendType = 2;
        p.m_strTitle = "dBmV";
        p.Apply(chart);
        C3DChartProperty q(EChartBuild::Spectrum, kApp);
        q.ReadFromChart(chart);
        QCOMPARE(q.m_grid[1].color, 0x123456);
        QCOMPARE(q.m_nLegendAnchor, 1);
        QCOMPARE(q.m_nLegendRange, 2);
        QCOMPARE(q.m_nLegendOrientation, 1);
        QCOMPARE(q.m_nLegendType, 2);
        QCOMPARE(q.m_strTitle, std::string("dBmV"));
    }

    void historyBuildSwitchesKeys()
    {
        zp::ui::testing::CScratchHives hives;
        CChart3D outgoing;
        outgoing.SetPlotCubeBackground(0x0000AA);
        C3DChartProperty p(EChartBuild::History, "Software\\Kestrow\\Kestling");
        p.ReadFromChart(outgoing);
        p.Save(3);
        QCOMPARE(ReadDword(p.KeyPath(3), "PC_BGColor"), DWORD(0x0000AA));
        // ends_with compares case, so the odd capital H in "MDTWCHart" is part of what is checked.
        QVERIFY(p.KeyPath(3).ends_with("\\TFHChart Properties"));
        QVERIFY(p.KeyPath(4).ends_with("\\MDChart Properties"));
        QVERIFY(p.KeyPath(5).ends_with("\\MDTWCHart Properties"));
        // Save wrote key 3 alone, so loading 4 finds no key and must clear m_bLoaded.
        p.Load(4);
        QCOMPARE(p.m_bLoaded, 0);
        // The test sets no border width, so this 1 is a default that was saved along with the
        // rest.
        QCOMPARE(ReadDword(p.KeyPath(3), "CB_WIDTH"), DWORD(1));
        CChart3D chart;
        Set3DChartFeatureSwitches(chart);
        QVERIFY(chart.Feature(1) && chart.Feature(164) && !chart.Feature(422));
    }
};

ZP_QTEST_MAIN(Chart3DStyleTest)
#include "3DChartStyleTest.moc"
