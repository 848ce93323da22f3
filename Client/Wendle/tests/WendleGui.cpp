// The live viewer's windows offscreen: the main frame's panes and its hand-over of traces from another
// thread, the user's zoom box and 'R' on the chart, the scroll bar, the properties dialog's checks and the
// "Connecting To Server" wait, with the server side of WendleFakes.h.
#include "WendleFakes.h"

#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/MVConnectDialog.h"
#include "Client/Wendle/MVProperties.h"
#include "Client/Wendle/WendleView.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerHelp.h"

#include "Chart/Chart2D.h"
#include "Common/AnimateDialog.h"
#include "Common/RegistryUtil.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// A frame with its application on the scripted server side, launched for port 100 of card 42.
struct GuiRig
{
    // Scripts one trace of 200 points before any launch, so that an answer is ready when the live
    // thread first reads. Its frequencies run from 5.0 to 5.0 + 199 * 0.1 = 24.9. Each test
    // launches for itself, and some work without launching.
    GuiRig()
    {
        server.manager->reads.push_back({S_OK, MakeWendleReply(200, 30, {3, 4}, -2.25)});
        frame.AttachApp();
        app.SetServerInfoSource([](const std::string&) { return nullptr; });
        app.SetCheckPause([] {});
        frame.show();
        app.ApplyStartupChart();
    }
    // Also runs when a failed check returns early from a test. The guard is for tests that have
    // already closed the frame themselves.
    ~GuiRig()
    {
        if (!frame.IsClosed())
            frame.close();
    }
    // The order matters: the application takes the server side and the frame takes the
    // application, so each must be built after what it refers to. Destruction runs in reverse,
    // with the frame going first and the hives last.
    zp::ui::testing::CScratchHives hives;
    zp::ui::CRecordingUiService ui;
    CFakeServerSide server;
    CWendleApp app{server};
    CMainFrame frame{app};
};

// Processes events while it waits, which lets messages posted from the live thread reach the
// frame. A plain sleep on the GUI thread would block them. Returns false if the condition still
// fails when the bound runs out.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s)
{
    return QTest::qWaitFor(condition, static_cast<int>(bound.count()));
}
} // namespace

// Qt Test runs each private slot as a test of its own. A failing QCOMPARE or QVERIFY returns from
// the function it stands in, so cleanup is left to destructors.
class WendleGui : public QObject
{
    Q_OBJECT

private slots:
    void theFrameShowsTheLiveTraceInItsPanes()
    {
        GuiRig rig;
        QCOMPARE(rig.frame.size(), QSize(CMainFrame::kWidth, CMainFrame::kHeight));
        QCOMPARE(rig.frame.GetPaneCount(), 5);
        QCOMPARE(rig.frame.GetPaneText(3), std::string("dBmV"));
        QCOMPARE(rig.app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "Node 7 Port 1", 42, 0, 1),
                 0);
        QCOMPARE(rig.frame.windowTitle(), QString("Monitoring View - Node 7 Port 1"));
        QCOMPARE(rig.frame.GetPaneText(3), std::string("dBm"));
        // The launch leaves the view held, and the first trace releases it.
        QVERIFY(rig.frame.View().IsHeld());
        QVERIFY(WaitFor([&] { return !rig.app.IsFirstTracePending(); }));
        QVERIFY(!rig.frame.View().IsHeld());
        auto& chart = rig.frame.View().Chart();
        QCOMPARE(chart.PointCount(1, 1), 200);
        // Chart points count from 1, so point 1 is the reply's index 0 at the base frequency.
        QCOMPARE(chart.X(1, 1, 1), 5.0);
        // Raw 30 unpacks to 5.0, and the display in dBm takes off 48.75, which gives -43.75.
        QCOMPARE(chart.Y(1, 1, 1), -10.0 + 30 * 0.5 - 48.75);
        // -2.25 is exact in binary and lies halfway between two one-decimal values. The expected
        // text has the even digit, -2.2.
        QCOMPARE(rig.frame.GetPaneText(2), std::string("TPC: -2.2 dB"));
        QCOMPARE(rig.frame.GetPaneText(4), std::string("MP Ver.: 3.4"));
        QVERIFY(!rig.frame.GetPaneText(0).empty());
        QVERIFY(!rig.frame.GetPaneText(1).empty());
        zp::ui::testing::SaveScreenshot(&rig.frame, "WendleLiveTrace");
        // Closing the frame must end the session in full: one halt, one disconnect and no live
        // thread left.
        rig.frame.close();
        QCOMPARE(rig.server.manager->halts, 1);
        QCOMPARE(rig.server.manager->disconnects, 1);
        QVERIFY(!rig.app.LiveThread().HasThread());
    }

    // Puts three traces while the GUI thread is blocked. The pending count must stop at two, and
    // yet the newest trace must be the one shown in the end.
    void postsFromAnotherThreadStopAtTwoPending()
    {
        GuiRig rig;
        CTraceBuffer& buffer = rig.app.TraceBuffer();
        TraceRecord rec;
        rec.numArrays = 2;
        rec.numPoints = 3;
        rec.info[1].numDataPoints = 3;
        for (int p = 0; p < 3; ++p)
            rec.values[0][p] = 10.0 + p;
        // The thread changes rec through a reference, so the GUI thread must leave it alone until
        // the join.
        std::thread live(
            [&]
            {
                for (double level : {-1.0, -2.0, -3.0})
                {
                    for (int p = 0; p < 3; ++p)
                        rec.values[1][p] = level;
                    buffer.Put(rec);
                }
            });
        live.join(); // the GUI thread handled nothing meanwhile
        QCOMPARE(buffer.Pending(), 2);
        // Waiting runs the event loop, which handles the posts and brings the count down to zero.
        // Level -3.0 on the chart shows that the third trace was not lost.
        QVERIFY(WaitFor([&] { return buffer.Pending() == 0; }));
        QCOMPARE(rig.frame.View().Chart().Y(1, 1, 2), -3.0);
    }

    // Drags a box with Shift and the left button, then presses R to return to the full range.
    void theUsersZoomBoxZoomsAndRResets()
    {
        GuiRig rig;
        QCOMPARE(rig.app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "P", 42, 0, 0), 0);
        QVERIFY(WaitFor([&] { return !rig.app.IsFirstTracePending(); }));
        CWendleView& view = rig.frame.View();
        // The mouse and key events go to the chart's child widget, which is looked up by type
        // because the test has no accessor for it.
        QWidget* plot = view.Chart().findChild<QWidget*>();
        QVERIFY(plot);
        const QRect area = view.Chart().rect();
        const QPoint from(area.width() / 3, area.height() / 3);
        const QPoint to(area.width() / 2, area.height() / 2);
        QWidget* target = plot ? plot : &view.Chart();
        QTest::mousePress(target, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(target, to);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::ShiftModifier, to);
        // The zoom is awaited instead of checked at once, with a shorter bound than the default.
        QVERIFY(WaitFor([&] { return view.IsScrollBarShown(); }, 3s));
        QVERIFY(!rig.app.Zoom().IsFullRange());
        QVERIFY(view.ScrollBar().isVisible());
        const WendleRange shown = view.XShown();
        // The full range spans 199 * 0.1 = 19.9, so anything narrower proves that the box took
        // effect.
        QVERIFY(shown.hi - shown.lo < 19.9);
        zp::ui::testing::SaveScreenshot(&rig.frame, "WendleZoomed");
        QTest::keyClick(target, Qt::Key_R);
        QVERIFY(rig.app.Zoom().IsFullRange());
        QVERIFY(!view.IsScrollBarShown());
        QCOMPARE(view.XShown().lo, 5.0);
        QCOMPARE(view.XShown().hi, 5.0 + 199 * 0.1);
    }

    // Works on a range set by hand, 5 to 65, with no launch and so no traces that could change it
    // meanwhile.
    void theScrollBarMovesTheShownRange()
    {
        GuiRig rig;
        CWendleView& view = rig.frame.View();
        view.SetXData(5.0, 65.0);
        rig.app.Zoom().ResetZoom();
        // Two zoom steps leave part of the data outside the shown range, which gives the bar
        // something to scroll.
        rig.app.Zoom().ZoomIn();
        rig.app.Zoom().ZoomIn();
        QVERIFY(view.ScrollBar().isVisible());
        const double lo = view.XShown().lo;
        view.ScrollBar().triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY(view.XShown().lo > lo);
        QCOMPARE(view.ScrollBar().value(), view.GetScrollInfo().pos);
        // Twenty steps are meant to be more than the way back needs. The slider stops at its
        // minimum, so the surplus steps change nothing.
        for (int i = 0; i < 20; ++i)
            view.ScrollBar().triggerAction(QAbstractSlider::SliderSingleStepSub);
        // Position 0 stands for the left end of the data: the shown range starts at 5.0 again and
        // the left arrow is off.
        QCOMPARE(view.GetScrollInfo().pos, 0);
        QVERIFY(!view.LeftArrowEnabled());
        QCOMPARE(view.XShown().lo, 5.0);
    }

    // Tries the values on both sides of each limit: 1 and 101 are refused, 2 and 100 are taken.
    void thePropertiesDialogChecksTheCount()
    {
        GuiRig rig;
        struct Case
        {
            const char* count;
            bool accepted;
        };
        const Case cases[] = {{"1", false}, {"101", false}, {"2", true}, {"100", true}};
        for (const Case& c : cases)
        {
            CMVProperties dialog(rig.app, false, &rig.frame);
            // DoModal blocks, so the checks are queued beforehand and run from the dialog's own
            // event loop. Passing the dialog as context drops the callback if the dialog is
            // destroyed first.
            QTimer::singleShot(
                0, &dialog,
                [&]
                {
                    auto* count = qobject_cast<QLineEdit*>(dialog.GetDlgItem(CMVProperties::IDC_COUNT));
                    auto* scale = qobject_cast<QComboBox*>(dialog.GetDlgItem(CMVProperties::IDC_SCALE));
                    // The dialog must open with the application's current values. In the last
                    // round these are the 2 and the scale of 5 accepted in the round before.
                    QCOMPARE(count->text(), QString::number(rig.app.AverageCount()));
                    QCOMPARE(scale->currentText(), QString::number(rig.app.Scale().GetScale()));
                    count->setText(c.count);
                    // setText does not emit textEdited, and setCurrentIndex does not emit
                    // activated. Both signals are sent by hand to act as a user's input would.
                    emit count->textEdited(c.count);
                    scale->setCurrentIndex(1);
                    emit scale->activated(1);
                    // The recorded boxes add up over the rounds, so the check compares with the
                    // number before OK.
                    const std::size_t boxes = rig.ui.messageBoxes.size();
                    dialog.OnOK();
                    if (!c.accepted)
                    {
                        QCOMPARE(rig.ui.messageBoxes.size(), boxes + 1);
                        QCOMPARE(rig.ui.messageBoxes.back().text,
                                 std::string("Please enter an integer between 2 and 100."));
                        QVERIFY(dialog.isVisible());
                        // A refused OK leaves the dialog open. Without this call DoModal would not
                        // return.
                        dialog.EndDialog(zp::ui::IDCANCEL);
                    }
                });
            const int result = dialog.DoModal();
            QCOMPARE(result, c.accepted ? zp::ui::IDOK : zp::ui::IDCANCEL);
            if (c.accepted)
            {
                QCOMPARE(rig.app.AverageCount(), std::atoi(c.count));
                QCOMPARE(rig.app.Scale().GetScale(), 5);
            }
        }
        // This dialog is not run modally, so the test calls OnInitDialog itself, and again after
        // the count changes to load the 100 into the field. Spinning up from there must stay at
        // the upper limit.
        CMVProperties spin(rig.app, false, &rig.frame);
        spin.OnInitDialog();
        rig.app.SetAverageCount(100);
        spin.OnInitDialog();
        spin.Spin(+1);
        QCOMPARE(qobject_cast<QLineEdit*>(spin.GetDlgItem(CMVProperties::IDC_COUNT))->text(), QString("100"));
        zp::ui::testing::SaveScreenshot(&spin, "WendleProperties");
    }

    void theConnectWaitEndsConnectedOrCancelled()
    {
        // The failure state is static and outlives each dialog. Resetting it before and after
        // keeps this test independent of the others.
        CMVConnectWait::ResetFailures();
        zp::ui::CRecordingUiService ui;
        {
            CFakePortManager manager;
            // Execute returns TRUE as long as the connection is pending. The third answer, S_OK,
            // makes it return FALSE with the dialog connected.
            manager.checkAnswers = {ZPW_E_CONNECTING, ZPW_E_CONNECTING, S_OK};
            CMVConnectDialog dialog(manager, 7, 100);
            QCOMPARE(dialog.Execute(), TRUE);
            QCOMPARE(dialog.Execute(), TRUE);
            QCOMPARE(dialog.Execute(), FALSE);
            QVERIFY(dialog.IsConnected());
        }
        {
            CFakePortManager manager;
            manager.checkAnswers = {ZPW_E_CONNECTING};
            CMVConnectDialog dialog(manager, 7, 100);
            // Queued before Wait blocks. The script holds no S_OK, so it is the click on Cancel
            // that ends the wait, with FALSE.
            QTimer::singleShot(200, [&] { dialog.GetDialog().GetCancelButton()->click(); });
            QCOMPARE(dialog.Wait(), FALSE);
            QCOMPARE(QString::fromStdString(dialog.GetTitle()), QString("Connecting To Server"));
        }
        CMVConnectWait::ResetFailures();
    }

    // Goes from a missing help folder to a filled one: first a message naming the absent index
    // page, then the page mapped to the context, then the index for an entry that leads outside
    // the folder.
    void helpOpensThePageOfItsContextOrNamesTheMissingOne()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        QTemporaryDir client;
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client", 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
                 ERROR_SUCCESS);
        QVERIFY(CRegistryUtil::WriteString(key, "ZephrinClientDir", client.path().toStdString()));
        RegCloseKey(key);
        const std::string folder = client.path().toStdString() + "/Help/ZP-Monitoring-View-Help-File/";
        QVERIFY(!ShowViewerHelp(nullptr, "ZP-Monitoring-View-Help-File.chm"));
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, "The help page " + folder + "index.html is missing.");
        std::filesystem::create_directories(folder);
        // Each temporary stream closes at the end of its statement, so the files are complete
        // before the help code reads them.
        std::ofstream(folder + "index.html") << "<html></html>";
        std::ofstream(folder + "properties.html") << "<html></html>";
        // Each line maps a context number to a page. The entry for 99 climbs out of the help
        // folder with "..", and the test expects index.html to open in its place.
        std::ofstream(folder + "contexts.map") << "131236 properties.html\n99 ../../outside.html\n";
        QVERIFY(ShowViewerHelp(nullptr, "ZP-Monitoring-View-Help-File.chm", CMVProperties::kHelpContext));
        QVERIFY(ShowViewerHelp(nullptr, "ZP-Monitoring-View-Help-File.chm", 99));
        QCOMPARE(ui.openedDocuments,
                 (std::vector<std::string>{folder + "properties.html", folder + "index.html"}));
    }

    void theAboutBoxShowsTheVersionAndTheBuildDate()
    {
        CViewerAboutDlg about("About Monitoring View", "Version %d.%d", 1011, 1007);
        // Version and build date differ from build to build, so only their form is checked. The
        // date pattern wants a two-digit day and two spaces before the time.
        QVERIFY(QRegularExpression("^Version \\d+\\.\\d+$")
                    .match(QString::fromStdString(about.VersionText()))
                    .hasMatch());
        QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d{2}, \\d{4}  \\d{2}:\\d{2}:\\d{2} [AP]M$")
                    .match(QString::fromStdString(about.BuildDateText()))
                    .hasMatch());
        // value(0) gives null for an empty list, where indexing would be out of range.
        QCOMPARE(about.GetDlgItem(1011), about.findChildren<QLabel*>().value(0));
        zp::ui::testing::SaveScreenshot(&about, "WendleAbout");
    }

    // Pins the limit from both sides: a width of exactly 300 is still too narrow.
    void readoutLabelsNeedMoreThan300Pixels()
    {
        QVERIFY(!CWendleView::ReadoutsFit(300));
        QVERIFY(CWendleView::ReadoutsFit(301));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it for
// its meta-object code to be compiled.
ZP_QTEST_MAIN(WendleGui)
#include "WendleGui.moc"
