// The main window and its 3D views against the real servers (under Xvfb): the client's test site, a headless
// simulated unit on 127.0.96.2 taken up with port 0 keeping history and monitoring on. The window runs in
// this process, launched by LaunchPSVWithThreshNames through the front; New Graph is answered with a 24 Hour
// request, then with a Multi Day one and a Multi Day Time Window one, each fetched from the card's archive
// and shown.
#include "KestlingProcessViewer.h"
#include "KestlingTestTime.h"
#include "KestlingViewer2Shot.h"
#include "TakenUnitSite.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/History3DView.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Chart/Chart3D.h"
#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

using namespace zp::client::test;

namespace
{
constexpr const char* kKv2pFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKv2pUnitAddress = "127.0.96.2";
constexpr const char* kKv2pLabel = "JBN 2 Port 1";
constexpr double kKv2pDbm = -48.75;

// The viewer with a fetch holder per 3D graph type, and where a graph type's style is stored.
struct CKv2pViewer : CKestlingProcessViewer3D
{
    std::string StyleKey(const char* name) const { return app.SectionKeyPath() + "\\" + name; }
};
} // namespace

class KestlingViewer2Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_road.Start(kKv2pUnitAddress, {"history 2 0 1"}, false); }

    void cleanupTestCase() { m_road.Stop(); }

    void The24HourAndMultiDayGraphsOfThePortsArchive()
    {
        CKv2pViewer viewer;
        KestlingLaunchGraph(viewer, PSV_24_HOUR, m_road.Port(), kKv2pFront, m_road.Admin().token, kKv2pLabel,
                            1);
        if (QTest::currentTestFailed())
            return;

        // The grid: three rows per archived trace, the third a gap, the values in dBm.
        const CGetDataDialog& day = *viewer.holders[PSV_24_HOUR];
        const int n = day.GetTraceCount();
        const int m = day.GetPointCount();
        QVERIFY2(n >= 20 && n <= 25, std::to_string(n).c_str());
        zp::chart::CChart3D& chart = *viewer.frame.GetShown3DChart();
        QCOMPARE(chart.Model().group.rows, 3 * n);
        QCOMPARE(chart.Model().group.columns, m);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < m; ++j)
            {
                const double stat = day.Trace(k)->stat[std::size_t(j)];
                const double shown = stat >= kPSVMissingValue ? kPSVMissingValue : stat + kKv2pDbm;
                QCOMPARE(chart.Value(3 * k + 1, j + 1), shown);
                QCOMPARE(chart.Value(3 * k + 2, j + 1), shown);
                QCOMPARE(chart.Value(3 * k + 3, j + 1), kPSVMissingValue);
            }
        QCOMPARE(chart.Model().axes[2].title, std::string("dBm"));
        QCOMPARE(viewer.frame.windowTitle(), QString("24 Hour Performance History - ") + kKv2pLabel);
        const std::string revision = std::to_string(day.Trace(0)->startMonPlanMajRev) + ".X";
        QCOMPARE(viewer.frame.GetPaneText(2).substr(0, 7), std::string("MP Ver:"));
        QVERIFY2(viewer.frame.GetPaneText(2).rfind("MP Ver:" + revision, 0) == 0,
                 viewer.frame.GetPaneText(2).c_str());
        QVERIFY(!viewer.frame.GetPaneText(0).empty());
        QCOMPARE(chart.Model().header.text, day.GetStartDateText() + " " + day.FirstLabel(n - 1) + " - " +
                                                day.GetEndDateText() + " " + day.SecondLabel(0) +
                                                "\nAverage");

        // The View keys move the chart as read back.
        // The window back on top after the dialogs (no window manager under Xvfb gives it the focus).
        viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QVERIFY(QTest::qWaitForWindowActive(&viewer.frame));
        QTest::keyClick(&viewer.frame, Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(&viewer.frame, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(chart.Model().tilt, 40.0);
        QCOMPARE(chart.Model().turn, 220.0);
        QTest::keyClick(&viewer.frame, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(chart.Model().magnification > 1.0);
        QTest::keyClick(&viewer.frame, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(chart.Model().magnification, 1.0);
        QTest::qWait(300);
        Kv2SaveWindowShot(viewer.frame, "KestlingViewer2Process24Hour");

        // Multi Day: the 24 Hour style goes under its key, the Multi Day one comes from its own.
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, viewer.StyleKey("MDChart Properties"),
                                                   KEY_READ | KEY_WRITE, key),
                     ERROR_SUCCESS);
            QCOMPARE(key.WriteDword("PC_BGColor", 0x00402000), ERROR_SUCCESS);
        }
        KestlingAnswerNewGraph(PSV_MULTI_DAY);
        viewer.frame.PostNewGraph();
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_MULTI_DAY, viewer.Message().c_str(),
                                  60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        zp::reg::CRegistryKey stored;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, viewer.StyleKey("TFHChart Properties"),
                                             KEY_READ, stored),
                 ERROR_SUCCESS);
        QVERIFY(stored.ReadDword("CB_WIDTH").has_value());
        QVERIFY(stored.ReadString("LT_Text").has_value());
        auto* days = dynamic_cast<CHistory3DView*>(viewer.frame.ShownView());
        QVERIFY(days);
        QCOMPARE(days->ChartStyle().m_bLoaded, 1);
        zp::chart::CChart3D& multi = *viewer.frame.GetShown3DChart();
        QCOMPARE(multi.Model().plotCubeBg, zp::chart::Colorref(0x00402000));
        QCOMPARE(multi.Model().group.rows, 3 * viewer.holders[PSV_MULTI_DAY]->GetTraceCount());
        QCOMPARE(viewer.frame.windowTitle(), QString("Multi Day Performance History - ") + kKv2pLabel);
        viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QVERIFY(QTest::qWaitForWindowActive(&viewer.frame));
        QTest::keyClick(&viewer.frame, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(multi.Model().tilt, 50.0);
        QTest::qWait(300);
        Kv2SaveWindowShot(viewer.frame, "KestlingViewer2ProcessMultiDay");

        // Multi Day Time Window: the window's times of day in the header.
        KestlingAnswerNewGraph(PSV_MULTI_DAY_TIME_WINDOW);
        viewer.frame.PostNewGraph();
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_MULTI_DAY_TIME_WINDOW,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        const CGetDataDialog& window = *viewer.holders[PSV_MULTI_DAY_TIME_WINDOW];
        QCOMPARE(viewer.frame.GetShown3DChart()->Model().header.text,
                 window.GetStartDateText() + " - " + window.GetEndDateText() + ", " +
                     viewer.frame.GetStartTimeText() + " - " + viewer.frame.GetEndTimeText() + "\nAverage");
        QTest::qWait(300);
        Kv2SaveWindowShot(viewer.frame, "KestlingViewer2ProcessMultiDayTimeWindow");
        viewer.frame.close();
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(KestlingViewer2Process, KestlingViewer2Process)
#include "KestlingViewer2ProcessTest.moc"
