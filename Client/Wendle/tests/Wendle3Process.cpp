// Snapshots and the report against the real servers: the client's test site (every server of the manifest,
// the front and the snapshot catalogue among them) with a headless simulated unit on 127.0.96.2 taken up and
// monitoring on, and the report program Carrowmoss registered, printing headless ("PdfFolder"). A live view
// in this process saves a snapshot through its window (Ctrl+S, the label typed); a second viewer opens it by
// MVHistoricalWithThreshNames; its Print Preview gives a PDF, and the chart's image is gone afterwards.
#include "Wendle3Rig.h"

#include "Client/Wendle/MVSnapshot.h"
#include "Client/Wendle/RemoteWendleServer.h"
#include "Client/Wendle/WendleDocument.h"
#include "Client/Wendle/WendleView.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/tests/ViewerPdfReports.h"

#include "Com/Variant.h"
#include "Registry/RegistryKey.h"
#include "TakenUnitSite.h"

#include <Ice/Current.h>

#include "Wendle.h"

#include <QLineEdit>

#include <chrono>
#include <filesystem>

using namespace zp::client::test;

namespace
{
constexpr const char* kW3pUnitAddress = "127.0.96.2";

// A viewer window on the remote server side instead of the scripted one. The order of the members
// matters: the application refers to the server and the frame to the application, so each is built
// after what it uses and destroyed before it.
struct W3pWindow
{
    W3pWindow()
    {
        frame.AttachApp();
        // Counts the traces that were really drawn, which is how the test knows that the live view
        // has data worth saving.
        app.SetTraceDrawnHook([this](const CMVTrace&) { ++drawn; });
        frame.show();
        app.ApplyStartupChart();
    }
    ~W3pWindow()
    {
        // Closes the window while the application and the server side still exist; a window that
        // the test or the viewer has closed already is left alone.
        if (!frame.IsClosed())
            frame.close();
    }
    // The text for a failed check: the last message box usually says why a viewer gave up. It is
    // empty when there was none.
    std::string LastMessage() const
    {
        return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes.back().text;
    }

    zp::ui::CRecordingUiService ui;
    CRemoteWendleServer server;
    CWendleApp app{server};
    CMainFrame frame{app};
    int drawn = 0;
};

} // namespace

class Wendle3Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_road.Start(kW3pUnitAddress, {}, false);
        // A failed check inside Start returns only from Start, not from here, so the result has to
        // be asked for before going on.
        if (QTest::currentTestFailed())
            return;
        // Set before the program is started, because a child process takes over the environment as
        // it is at that time.
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the report program's
        const auto registered = std::system((std::string("'") + ZP_CARROWMOSS_EXE + "' -Regserver").c_str());
        QCOMPARE(registered, 0);
        m_reports.Start(m_road.Site().Path(), ZP_TEMPLATES_DIR_W3);
    }

    // Stops in the reverse order of starting, so the site is still there while the reports are
    // shut down. Qt calls this after a failed initTestCase too, when the reports may never have
    // been started.
    void cleanupTestCase()
    {
        m_reports.Stop();
        m_road.Stop();
    }

    void aSavedSnapshotOpensAgainAndPrintsThroughTheReportProgram()
    {
        // The one token serves the live view, the search in the catalogue and the second viewer.
        const int token = m_road.Admin().token;
        // The live view, saved through its window.
        W3pWindow live;
        QCOMPARE(live.app.LaunchWendle(m_road.Port(), kWendleFrontPortManagerClass, "localhost", token,
                                       "JBN 2 Port 1", m_road.Unit().card, 0, 0),
                 0);
        // Waits for three drawn traces while handling events and calling OnIdle. A closed window
        // ends the wait early instead of using up the 40 seconds, and the next check then tells
        // that case apart and reports the viewer's message.
        QVERIFY2(EventuallyWithEvents(
                     [&]
                     {
                         live.app.OnIdle();
                         return live.drawn >= 3 || live.frame.IsClosed();
                     },
                     std::chrono::seconds(40)),
                 std::to_string(live.drawn).c_str());
        QVERIFY2(!live.frame.IsClosed(), live.LastMessage().c_str());
        live.frame.UpdateCommands();
        bool typed = false;
        // Has to be set up before Ctrl+S: the dialog is modal, so the key press below returns only
        // after it has been answered. The flag then proves that the dialog really appeared.
        W3WhenModal("MVSnapshotLabel",
                    [&](QWidget* dialog)
                    {
                        QWidget* edit =
                            static_cast<zp::ui::CDialog*>(dialog)->GetDlgItem(CMVSnapshotLabel::kLabelEdit);
                        QTest::keyClicks(edit, "Node 12 evening");
                        (void)zp::ui::testing::SaveScreenshot(dialog, "Wendle3ProcessSaveSnapshotAs");
                        QTest::keyClick(edit, Qt::Key_Return);
                        typed = true;
                    });
        // Qt matches a shortcut against the active window, so the frame must be active before the
        // key is sent.
        live.frame.activateWindow();
        QTest::keyClick(&live.frame, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(typed);
        QVERIFY2(live.ui.messageBoxes.empty(), live.LastMessage().c_str());
        QVERIFY(!live.frame.IsClosed());
        QVERIFY(live.frame.IsRunning());
        // The drawn traces of the saved moment: the view was paused while it saved.
        const zp::chart::Series2D normal = live.frame.View().Chart().GroupOf(1).series.at(0);
        // Pane 3 is skipped, so the indexes differ from the pane numbers at the end: panes[3]
        // holds the text of pane 4.
        const std::vector<std::string> panes = {live.frame.PaneText(0), live.frame.PaneText(1),
                                                live.frame.PaneText(2), live.frame.PaneText(4)};

        // Its UID in the catalogue: the one labelled so.
        long uid = -1;
        {
            // Saving does not tell the test the UID, so the first 20 are tried until the label
            // matches. The block ends the use of the log before the second viewer opens.
            std::unique_ptr<IWendleSnapshotLog> log;
            QCOMPARE(live.server.CreateSnapshotLog(log), S_OK);
            for (long u = 0; u < 20 && uid < 0; ++u)
            {
                std::string label;
                std::string user;
                // Starts at a failing value, so a call that leaves it unset is not taken for a
                // success.
                long rc = -1;
                if (SUCCEEDED(log->RetrieveSnapshot(token, u, label, user, rc)) && rc == 0 &&
                    label == "Node 12 evening")
                {
                    uid = u;
                    QCOMPARE(user, std::string("admin"));
                }
            }
        }
        QVERIFY(uid >= 0);

        // A second viewer opens it through the launch method.
        W3pWindow historical;
        // The launch method is called directly on the object in this process, with an empty Ice
        // call context, rather than through a proxy.
        const auto document = std::dynamic_pointer_cast<Zephrin::Wendle::IWendle>(
            MakeWendleDocument(historical.app, historical.frame));
        QVERIFY(document);
        auto names = std::make_shared<Zephrin::Types::Variant>();
        names->vt = static_cast<short>(VT_ARRAY | VT_BSTR);
        // Four elements counted from 0. The texts and the null flags must each have the same four
        // entries; the last name, Ingress, is looked up at index 3 further down.
        names->bounds = {{4, 0}};
        names->texts = {"Minor", "Major", "Critical", "Ingress"};
        names->nullTexts = {false, false, false, false};
        document->MVHistoricalWithThreshNames(static_cast<int>(uid), token, "localhost", names,
                                              Ice::Current());
        QVERIFY2(historical.app.IsHistorical(), historical.LastMessage().c_str());
        const zp::chart::Series2D& shown = historical.frame.View().Chart().GroupOf(1).series.at(0);
        // Without this check two empty series would compare as equal and the test would pass with
        // no data.
        QVERIFY(normal.points > 0);
        QCOMPARE(shown.points, normal.points);
        // Compares just the points in use, as the arrays may be longer than that. The live values
        // are a copy taken after saving, so traces drawn since then do not change them.
        QCOMPARE(std::vector<double>(shown.y.begin(), shown.y.begin() + shown.points),
                 std::vector<double>(normal.y.begin(), normal.y.begin() + normal.points));
        QCOMPARE(historical.frame.Title(), std::string("Monitoring View - JBN 2 Port 1"));
        QCOMPARE(historical.frame.PaneText(2), panes[2]);
        QCOMPARE(historical.frame.PaneText(4), panes[3]);
        QCOMPARE(historical.app.Snapshot().Label(), std::string("Node 12 evening"));
        QVERIFY(
            !historical.app.Snapshot().QnbLabel().empty()); // the unit's label, from the port's report data
        QVERIFY(historical.app.ThresholdNames()[3] == "Ingress");
        (void)zp::ui::testing::SaveScreenshot(&historical.frame, "Wendle3ProcessHistorical");

        // Print Preview: the report program prints it headless.
        historical.frame.UpdateCommands();
        historical.frame.FindCommand(CMainFrame::ID_PRINT_PREVIEW_REPORT)->trigger();
        // The report program works in a process of its own, so the PDF can appear well after the
        // command has returned.
        QVERIFY2(EventuallyWithEvents([&]
                                      { return !ViewerFilesStarting(m_reports.Pdf(), "Report-").empty(); },
                                      std::chrono::seconds(60)),
                 "no PDF");
        const std::filesystem::path pdf = ViewerFilesStarting(m_reports.Pdf(), "Report-").front();
        QVERIFY2(EventuallyWithEvents([&] { return ViewerFilesStarting(m_reports.Temp(), "ima").empty(); },
                                      std::chrono::seconds(30)),
                 "the image is left in the temporary folder");
        // The text goes beside the PDF under a name that does not begin with "Report-", the prefix
        // by which the PDFs are found.
        const std::string text = m_reports.Pdf().string() + "/report.txt";
        QCOMPARE(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text + "'").c_str()), 0);
        const std::string words = ViewerFileBytes(text);
        for (const char* expected :
             {"Monitoring View", "JBN 2 Port 1", "Monitoring Plan Rev:", "Node 12 evening"})
            QVERIFY2(words.find(expected) != std::string::npos, expected);
        // The path has no extension because pdftoppm adds .png itself; with -singlefile it adds no
        // page number.
        const std::string page = std::string(ZP_SCREENSHOT_DIR_W3) + "/Wendle3ProcessReport";
        QCOMPARE(
            std::system(
                ("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + page + "'").c_str()),
            0);
        live.frame.close();
    }

private:
    // Members rather than locals of a test, because the site and the report setup have to last
    // from initTestCase to cleanupTestCase.
    CTakenUnitSite m_road;
    CViewerPdfReports m_reports;
};

ZP_QTEST_SUITE(Wendle3Process, Wendle3Process)

#include "Wendle3Process.moc"
