// The graphs on the real road: the client's test site (every server of the manifest), a headless simulated
// unit on 127.0.118.2 taken up with monitoring on, whose card keeps threshold statistics for port 0.
// Sedgefall stores the port's enhanced alarms through its own path; the program's frame, document and graph
// view run in this process against Sedgefall and the security server, driven with the mouse and the keys.
#include "FellgraveFakes.h"
#include "FellgraveSedgefall.h"
#include "TakenUnitSite.h"

#include "Client/Fellgrave/EAChart.h"
#include "Client/Fellgrave/EADocument.h"
#include "Client/Fellgrave/EADrivers.h"
#include "Client/Fellgrave/EAGraphView.h"
#include "Client/Fellgrave/EAMainFrame.h"
#include "Client/Fellgrave/EAPropertiesDlg.h"
#include "Client/Fellgrave/EAViews.h"
#include "Client/Fellgrave/RemoteEAServer.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTimer>

using namespace zp::client::test;

namespace
{
constexpr const char* kFg2UnitAddress = "127.0.118.2";
// Threshold k is scripted with this value plus k, so the four records carry 1700000000 to
// 1700000003 and no two are alike.
constexpr unsigned kFg2Stop = 1700000000u;
} // namespace

class Fellgrave2Process : public QObject
{
    Q_OBJECT

    // Sedgefall asks the card for the port's four alarms and stores them.
    HRESULT StoreOnServer()
    {
        const FgServerList stored = FgListOnServer(0, m_road.Port(), {301, 302, 303, 304});
        if (FAILED(stored.hr))
            return stored.hr;
        // A call that succeeds but stores fewer or more than four alarms also counts as a failure,
        // so a gap shows up here and not later as a wrong row count in the list.
        return stored.ids.size() == 4 ? S_OK : E_FAIL;
    }

private slots:
    void initTestCase()
    {
        // Statistics over 4 scans at 20 frequencies on each threshold of port 0.
        std::vector<std::string> script;
        // One entry for each of the thresholds 0 to 3; the 20 frequencies given here are the count
        // that the record, the curves and the exported file are checked against below.
        for (int k = 0; k < 4; ++k)
            script.push_back(FgThresholdStats(k, kFg2Stop + static_cast<unsigned>(k), 20));
        m_road.Start(kFg2UnitAddress, script, false);
    }

    void cleanupTestCase() { m_road.Stop(); }

    void BothGraphsOfAStoredAlarm()
    {
        QCOMPARE(StoreOnServer(), S_OK);
        // The locals are destroyed in reverse order, so the frame goes before the document, the
        // document before the server and launcher it refers to, and the recording Ui service last.
        zp::ui::CRecordingUiService ui;
        CRemoteEAServer server;
        CEADriverLauncher launcher;
        ZP_CEADoc doc(server, launcher);
        auto* view = new ZP_CEAGraphView(doc);
        // Frame and view need each other: the frame takes the view and sends commands to it, while
        // the view looks up menu commands in the frame. The view therefore exists first and gets
        // its menu lookup only once the frame is made.
        ZP_CEAMainFrame frame(doc, view, [view](int command) { return view->OnCommand(command); });
        view->SetMenu([&frame](int command) { return frame.FindCommand(static_cast<UINT>(command)); });
        doc.SetFrameHooks([](const std::string&) {}, [] {});
        frame.resize(1100, 640);
        frame.show();
        frame.activateWindow();
        // Qt delivers window shortcuts only in the active window, so the key presses below depend
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&frame));

        const CTestSession session = LoginAs("admin", kAdminPassword);
        QCOMPARE(session.code, 0);
        // Four zero ids in the untyped array form; the list must still come back with the four
        // stored alarms.
        const FgIds ids({0, 0, 0, 0}, VT_ARRAY);
        doc.Run(session.token, "localhost", "JBN 2 Port 1", m_road.Port(), &ids.value, 1, 0);
        // The conditional keeps messageBoxes[0] from being read while the list is empty, since the
        // description can be evaluated even when the check passes.
        QVERIFY2(ui.messageBoxes.empty(), ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].text.c_str());
        ZP_CEAListView* list = frame.Lists()->List();
        QCOMPARE(list->GetItemCount(), 4);
        QVERIFY(view->IsCreated());

        // An alarm chosen with the mouse: its record in both graphs.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(1)).center());
        // Must hold before the lines below dereference the record; the click on row 1 is what
        // makes one current.
        QVERIFY(doc.CurrentRecord() != nullptr);
        const int freqs = doc.CurrentRecord()->scan.usNumFreqs;
        QCOMPARE(freqs, 20);
        ZP_CEAChart& perf = *view->Performance()->Chart();
        ZP_CEAChart& analy = *view->Analysis()->Chart();
        QCOMPARE(perf.Control().PointCount(1, 1), freqs);
        QVERIFY(perf.isVisible());

        // The Mode menu, then the keys.
        frame.FindCommand(EA_CMD_MODE_ANALYSIS)->trigger();
        QCOMPARE(view->Current(), view->Analysis());
        QVERIFY(analy.isVisible() && !perf.isVisible());
        QTest::keyClick(&frame, Qt::Key_P, Qt::AltModifier);
        QCOMPARE(view->Current(), view->Performance());
        QTest::keyClick(&frame, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(view->Current(), view->Analysis());
        QCOMPARE(analy.Control().PointCount(2, 1), freqs);

        // A marker from the Marker menu, dragged along its curve with the mouse.
        frame.FindCommand(32816)->trigger(); // % Exceeded
        QVERIFY(analy.Control().Model().marker.shown);
        const int marked = analy.MarkerPoint();
        QVERIFY(marked >= 1);
        // Gives a curve point's position in the chart control's own coordinates. Mouse events are
        // sent to the plot inside that control, so each use is mapped to the plot with mapFrom.
        auto pixel = [&](int point)
        {
            int x = 0, y = 0;
            (void)analy.Control().PointToPixel(2, 1, point, x, y);
            return QPoint(x, y);
        };
        QWidget* plot = analy.Control().childAt(pixel(marked));
        QVERIFY(plot != nullptr);
        // Three points away, on whichever side stays on the curve: a marker at 10 goes to 7, one
        // at 2 goes to 5, and 4 still reaches point 1.
        const int target = marked > 3 ? marked - 3 : marked + 3;
        // Dragging is click, move, click: the first click picks the marker up and it stays picked
        // up after the button is released, until the second click drops it.
        QTest::mouseClick(plot, Qt::LeftButton, {}, plot->mapFrom(&analy.Control(), pixel(marked)));
        QVERIFY(analy.IsDragging());
        QTest::mouseMove(plot, plot->mapFrom(&analy.Control(), pixel(target)));
        QCOMPARE(analy.MarkerPoint(), target);
        QTest::mouseClick(plot, Qt::LeftButton, {}, plot->mapFrom(&analy.Control(), pixel(target)));
        QVERIFY(!analy.IsDragging());
        (void)zp::ui::testing::SaveScreenshot(&frame, "Fellgrave2Process-analysis");

        // A narrower span from Properties (Alt+Enter).
        const float from = doc.CurrentRecord()->analysis.BasicRows()[4][EA_ROW_FREQ];
        // Rows 4 and 14 hold frequencies of the record itself, so snapping the typed text leads
        // back to the same values and the axis limits can be compared exactly.
        const float to = doc.CurrentRecord()->analysis.BasicRows()[14][EA_ROW_FREQ];
        bool answered = false;
        // Queued before the key press because the dialog is modal: keyClick does not return until
        // the dialog closes, and the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog =
                                   dynamic_cast<ZP_CEAPropertiesDlg*>(QApplication::activeModalWidget());
                               // Without the expected dialog the answer stays false, and the check
                               // after the key press fails.
                               if (dialog == nullptr)
                                   return;
                               static_cast<QLineEdit*>(dialog->GetDlgItem(EA_IDC_START))
                                   ->setText(QString::number(static_cast<double>(from)));
                               static_cast<QLineEdit*>(dialog->GetDlgItem(EA_IDC_STOP))
                                   ->setText(QString::number(static_cast<double>(to)));
                               answered = true;
                               dialog->PressOK();
                           });
        QTest::keyClick(&frame, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(answered);
        // One limit is read from each chart, so the new range must have reached the hidden
        // performance chart as well as the visible analysis chart.
        QCOMPARE(static_cast<float>(analy.Control().AxisOf(zp::chart::Axis::X).min), from);
        QCOMPARE(static_cast<float>(perf.Control().AxisOf(zp::chart::Axis::X).max), to);

        // Copy (Ctrl+C) and Export; the window active again after the dialog.
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        // Emptied first, so an image left from earlier cannot satisfy the size check.
        QApplication::clipboard()->clear();
        QTest::keyClick(&frame, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->image().size(), analy.Control().size());
        QTemporaryDir dir;
        // Queued before the command runs, as the answer to Export's request for a file name.
        ui.QueueFileName(dir.filePath("alarm.csv").toStdString());
        frame.FindCommand(EA_CMD_EXPORT)->trigger();
        QFile file(dir.filePath("alarm.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // Splitting gives one piece more than there are line breaks, so 255 pieces mean 254
        // breaks, whatever the number of frequencies.
        QCOMPARE(lines.size(), 255);
        QCOMPARE(lines[0], QString("Enhanced Alarm Data"));
        // The data starts at index 3. With 20 frequencies the last filled line is index 22, and
        // index 23 must be empty.
        QVERIFY(!lines[3 + freqs - 1].isEmpty());
        QVERIFY(lines[3 + freqs].isEmpty());

        frame.FindCommand(EA_CMD_MODE_PERFORMANCE)->trigger();
        frame.FindCommand(32814)->trigger(); // Average's marker
        (void)zp::ui::testing::SaveScreenshot(&frame, "Fellgrave2Process-performance");
        // Checked again at the end, so a message raised by any step since the list was loaded
        // fails the test.
        QVERIFY2(ui.messageBoxes.empty(), ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].text.c_str());
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(Fellgrave2Process, Fellgrave2Process)
#include "Fellgrave2ProcessTest.moc"
