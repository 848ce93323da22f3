// The command-line launch and the Time Window Detail graph against the real servers: the client's test site,
// a headless simulated unit on 127.1.105.2 taken up with port 0 keeping history. The window runs in this
// process, started through Launch with the record of a KEY:VALUE command line whose token comes on standard
// input; the New Graph dialog comes up preset, the detail graph of the archive shows, orientation and zoom
// from the menu, and Alt+Enter's properties narrow the span and set a range of 60.
#include "KestlingProcessViewer.h"
#include "KestlingTestTime.h"
#include "KestlingViewer2Shot.h"
#include "TakenUnitSite.h"

#include "Client/Kestling/CommandLineInfoKes.h"
#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/History3DView.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Chart/Chart3D.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>

#include <unistd.h>

using namespace zp::client::test;

namespace
{
constexpr const char* kKg3pUnitAddress = "127.1.105.2";
} // namespace

class KestlingGraphs3Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_road.Start(kKg3pUnitAddress, {"history 2 0 1"}, false); }

    void cleanupTestCase() { m_road.Stop(); }

    void TheCommandLineLaunchShowsTheDetailGraph()
    {
        // The record of the command line, the token on standard input (a pipe here).
        LaunchParameters params;
        kestling::CCommandLineInfoKes cmd(params);
        std::vector<std::string> items = {
            "Kestling",      "-IP:localhost", "-NODE:" + std::to_string(m_road.Port()),
            "-LABEL:Port-1", "-TOKEN:-",      "-QUERY:2",
            "-INC:1"};
        std::vector<char*> argv;
        for (std::string& item : items)
            argv.push_back(item.data());
        cmd.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        QVERIFY(PlanKestlingStart(cmd, params).bCommandLineLaunch);
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const std::string line = std::to_string(m_road.Admin().token) + "\n";
        QCOMPARE(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fds[1]);
        ReadLaunchToken(fds[0], params);
        ::close(fds[0]);
        QCOMPARE(params.lToken, m_road.Admin().token);

        CKestlingProcessViewer3D viewer;
        CPSVMainFrame::ResetFirstActivation();
        viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        int presetType = -1;
        int presetIncrement = -1;
        KestlingWhenModalShows<CPSVPropertiesDlg>(
            [&](CPSVPropertiesDlg& dialog)
            {
                presetType = qobject_cast<QComboBox*>(dialog.GetDlgItem(1264))->currentIndex();
                presetIncrement = dialog.Request().m_nIncrement;
                (void)zp::ui::testing::SaveScreenshot(&dialog, "KestlingGraphs3ProcessNewGraph");
                qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDOK))->click();
            });
        viewer.app.Launch(params, viewer.frame, viewer.doc);
        QCOMPARE(presetType, int(PSV_TIME_WINDOW_DETAIL));
        QCOMPARE(presetIncrement, 1);
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_TIME_WINDOW_DETAIL,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        QVERIFY(!viewer.frame.IsQuitPosted());

        // The archive's traces as ribbons: three grid rows per trace, the third a gap.
        const CGetDataDialog& data = *viewer.holders[PSV_TIME_WINDOW_DETAIL];
        const int n = data.GetTraceCount();
        const int m = data.GetPointCount();
        QVERIFY2(n >= 2 && m >= 3, (std::to_string(n) + " " + std::to_string(m)).c_str());
        auto* view = dynamic_cast<CTimeWindowDetailView*>(viewer.frame.ShownView());
        QVERIFY(view != nullptr);
        zp::chart::CChart3D& chart = *viewer.frame.GetShown3DChart();
        QCOMPARE(chart.Model().group.rows, 3 * n);
        QCOMPARE(chart.Model().group.columns, m);
        for (int column = 1; column <= m; ++column)
            QCOMPARE(chart.Value(3, column), 1e308);
        QVERIFY(view->AxisTop() - view->AxisBottom() >= 40);
        QVERIFY(viewer.frame.GetPaneText(2).rfind("MP Ver:", 0) == 0);
        QTest::qWait(300);
        Kv2SaveWindowShot(viewer.frame, "KestlingGraphs3ProcessDetail");

        // Reset Orientation and Increase Zoom from the menu.
        chart.SetView(10, 1, 100);
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_RESET_ORIENTATION)->trigger();
        QCOMPARE(chart.Model().tilt, 45.0);
        QCOMPARE(chart.Model().turn, 225.0);
        const double magnification = chart.Model().magnification;
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_ZOOM_IN)->trigger();
        QVERIFY(chart.Model().magnification > magnification);

        // Alt+Enter: the properties for the detail graph; a narrower span and a range of 60.
        const double* freqs = viewer.doc.GetFrequencyArray(PSV_TIME_WINDOW_DETAIL);
        const int count = viewer.doc.GetFrequencyCount(PSV_TIME_WINDOW_DETAIL);
        QVERIFY(freqs && count >= 3);
        const double start = freqs[1];
        const double stop = freqs[count - 2];
        bool propertiesShown = false;
        KestlingWhenModalShows<CPropsDlg3D>(
            [&](CPropsDlg3D& dialog)
            {
                propertiesShown = true;
                QCOMPARE(dialog.windowTitle(), QString("3D Graph Properties"));
                qobject_cast<QLineEdit*>(dialog.GetDlgItem(CPropsDlg3D::IDC_START))
                    ->setText(QString::number(start, 'f', 4));
                qobject_cast<QLineEdit*>(dialog.GetDlgItem(CPropsDlg3D::IDC_STOP))
                    ->setText(QString::number(stop, 'f', 4));
                qobject_cast<QLineEdit*>(dialog.GetDlgItem(CPropsDlg3D::IDC_RANGE))->setText("60");
                (void)zp::ui::testing::SaveScreenshot(&dialog, "KestlingGraphs3ProcessProperties");
                qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDOK))->click();
            });
        // The shortcut needs the window active and the key at a widget of it (not the surface's window).
        viewer.frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&viewer.frame));
        viewer.frame.UpdateCommandStates();
        QVERIFY(viewer.frame.FindCommand(CPSVMainFrame::ID_PROPERTIES)->isEnabled());
        QTest::keyClick(viewer.frame.menuBar(), Qt::Key_Return, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(propertiesShown, 5000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        QCOMPARE(viewer.doc.m_dStartFrequency, start);
        QCOMPARE(viewer.doc.m_dStopFrequency, stop);
        QVERIFY(view->AxisTop() - view->AxisBottom() >= 60);
        QCOMPARE(chart.Model().axes[1].min, start - freqs[0]);
        QCOMPARE(chart.Model().axes[1].max, stop - freqs[0]);
        QTest::qWait(300);
        Kv2SaveWindowShot(viewer.frame, "KestlingGraphs3ProcessNarrowed");
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(KestlingGraphs3Process, KestlingGraphs3Process)
#include "KestlingGraphs3ProcessTest.moc"
