// 3D snapshots and the report against the real servers: the client's test site (every server of the
// manifest, the front and the snapshot catalogue among them) with a headless simulated unit on 127.1.97.2
// taken up and monitoring on for three ports, and the report program Carrowmoss registered, printing
// headless ("PdfFolder"). A live FAP view of three ports in this process saves a snapshot through its window
// (Ctrl+S, the title typed); a second view opens it by FAPMV3DHistorical; its Print Preview gives a PDF.
// Then the recording test document takes the report program's ProgID and records a live FAT report.
#include "Quarrin2Rig.h"

#include "Client/Quarrin/ConfigDialog.h"
#include "Client/Quarrin/RemoteQuarrinServer.h"
#include "Client/Quarrin/Wendle3DDocument.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/tests/ViewerPdfReports.h"

#include "Registry/RegistryKey.h"
#include "TakenUnitSite.h"

#include <Ice/Current.h>

#include "Wendle3D.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace zp::client::test;

namespace
{
// This lies in the loopback block, so what is sent to the simulated unit stays on the machine that
// runs the test.
constexpr const char* kQ2pUnitAddress = "127.1.97.2";

// One complete 3D view for a test: a recorder for message boxes, the server access, the
// application and its main window. The snapshot test keeps two of them alive at once, so each
// counts its own updates and records its own messages.
struct Q2pWindow
{
    Q2pWindow()
    {
        // The hook ignores what was drawn and only counts. It captures this, so the struct has to
        // stay where it was built until the destructor takes the hook away.
        app.SetUpdateDrawnHook([this](const std::vector<double>&, int, int) { ++updates; });
        frame.View().ApplyStartupStyle();
        frame.AttachApp();
        frame.show();
    }
    ~Q2pWindow()
    {
        // The hook goes first: it writes to updates, which as the last member is the first to be
        // destroyed, and closing the window must not count into it any more.
        app.SetUpdateDrawnHook(nullptr);
        // A test may have closed the window itself, as both tests here do with their live view at
        // the end; then there is nothing left to close.
        if (!frame.IsClosed())
            frame.close();
    }
    // Gives an empty string when no box was shown, so it can serve as the failure text of a check
    // without a test of its own.
    std::string LastMessage() const
    {
        return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes.back().text;
    }

    // The order of these members matters: app is built from server and frame from app, and they
    // are destroyed in reverse. Moving one above what it refers to would hand out an object not
    // yet constructed.
    zp::ui::CRecordingUiService ui;
    CRemoteQuarrinServer server;
    CWendle3DApp app{server};
    CMainFrame frame{app};
    int updates = 0;
};

} // namespace

class Quarrin2Process : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for both tests, which share the site and the taken-up unit. QtTest runs no test
    // function when this one fails.
    void initTestCase()
    {
        // A failed check inside Start returns only from Start, not from here, so the result has to
        // be asked for before the unit is used.
        m_road.Start(kQ2pUnitAddress, {}, false);
        if (QTest::currentTestFailed())
            return;
        // The FAP view needs three ports, and this loop sees to indexes 1 and 2 only. With fewer
        // ports on the unit, at() throws instead of reading past the end.
        for (std::size_t i = 1; i < 3; ++i)
            QVERIFY2(CClientTestSite::SwitchMonitoringOn(m_road.Admin().token, m_road.Unit().ports.at(i)),
                     "monitoring on for ports 1 and 2");
        // The report program draws offscreen; this process keeps its display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The child inherits the environment, which is why the platform is switched around this
        // call. std::system waits for the command to end, and the quotes keep a path with spaces
        // in one piece.
        const auto registered =
            std::system((std::string("'") + ZP_CARROWMOSS_EXE_Q2 + "' -Regserver").c_str());
        // Set before the result is checked: a failing QCOMPARE returns at once and would leave
        // "offscreen" behind.
        qputenv("QT_QPA_PLATFORM", "xcb");
        QCOMPARE(registered, 0);
        m_reports.Start(m_road.Site().Path(), ZP_TEMPLATES_DIR_Q2);
    }

    void cleanupTestCase()
    {
        // The reverse of the starting order, because the reports were started with the path of the
        // site.
        m_reports.Stop();
        m_road.Stop();
    }

    // Each stage feeds the next: the live view saves, the catalogue gives the UID for the typed
    // title, the second view opens that UID, and its contents are compared with what the live view
    // held before they are printed.
    void aFapSnapshotOfThreePortsOpensAgainAndPrintsThroughTheReportProgram()
    {
        const int token = m_road.Admin().token;
        const auto& unit = m_road.Unit();
        Q2pWindow live;
        // These three lists run in parallel: entry i of the names, cards and UIDs describes one
        // port, and the count given to the launch is their common length. The names are looked for
        // again in the snapshot and in the PDF.
        const std::vector<std::string> names = {"JBN 2 Port 1", "JBN 2 Port 2", "JBN 2 Port 3"};
        const std::vector<long> cards(3, unit.card);
        const std::vector<long> uids = {unit.ports[0], unit.ports[1], unit.ports[2]};
        QCOMPARE(live.app.LaunchWendle3D(uids[0], kQuarrinFrontPortManagerClass, "localhost", token, names,
                                         cards, uids, 3, 0),
                 S_OK);
        // The poll calls OnIdle itself. It also ends when the window closes, so a view that gives
        // up fails at the next check with its last message rather than after a minute.
        QVERIFY2(EventuallyWithEvents(
                     [&]
                     {
                         live.app.OnIdle();
                         return live.updates >= 3 || live.frame.IsClosed();
                     },
                     std::chrono::seconds(60)),
                 std::to_string(live.updates).c_str());
        QVERIFY2(!live.frame.IsClosed(), live.LastMessage().c_str());
        live.frame.UpdateCommands();
        bool typed = false;
        // The handler has to be in place before the keystroke, because the dialog is modal and the
        // key click does not return until it has ended. The flag typed shows afterwards that the
        // dialog really appeared.
        Q2WhenModal("QuarrinSnapshotLabel",
                    [&](QWidget* dialog)
                    {
                        QWidget* edit =
                            static_cast<zp::ui::CDialog*>(dialog)->GetDlgItem(CSnapshotLabel::kLabelEdit);
                        QTest::keyClicks(edit, "Node 12 three ports");
                        QTest::keyClick(edit, Qt::Key_Return);
                        typed = true;
                    });
        // Qt matches a window's shortcuts only while that window is active.
        live.frame.activateWindow();
        QTest::keyClick(&live.frame, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(typed);
        QVERIFY2(live.ui.messageBoxes.empty(), live.LastMessage().c_str());
        QVERIFY(!live.frame.IsClosed());
        QVERIFY(live.app.IsMonitoring()); // paused for the save and running again
        // Copies, not references: the live view is monitoring again, and nothing it does from here
        // on may alter the values the second view is compared with.
        const QuarrinFAPLevels saved = live.frame.Snapshots().FAPLevels();
        const QuarrinFAPProperties savedProps = live.frame.Snapshots().FAPProperties();
        const int n = saved.dataInfo.numDataPoints;
        // An empty snapshot would satisfy the comparisons below without showing anything.
        QVERIFY(n > 0);

        // Its UID in the catalogue: the one titled so.
        long uid = -1;
        {
            std::unique_ptr<IQuarrinFAPSnapshotLog> log;
            QCOMPARE(live.server.CreateFAPSnapshotLog(log), S_OK);
            // The save gives the test no UID, so the first twenty are tried until the title
            // matches. A UID of 20 or more would not be found.
            for (long u = 0; u < 20 && uid < 0; ++u)
            {
                std::string label;
                std::string user;
                long rc = -1;
                // Both the call and its own result code must be good. Since rc starts at -1, a
                // call that leaves it untouched is not taken for a hit.
                if (SUCCEEDED(log->RetrieveSnapshot(token, u, label, user, rc)) && rc == 0 &&
                    label == "Node 12 three ports")
                {
                    uid = u;
                    QCOMPARE(user, std::string("admin"));
                }
            }
        }
        QVERIFY(uid >= 0);

        // A second view opens it through the document's method.
        Q2pWindow historical;
        // The document is called directly as an object in this process, so an empty Ice::Current
        // does. The cast gives null if the document does not implement the interface.
        const auto document = std::dynamic_pointer_cast<Zephrin::Wendle3D::IWendle3D>(
            MakeWendle3DDocument(historical.app, historical.frame));
        QVERIFY(document);
        document->FAPMV3DHistorical(static_cast<int>(uid), token, "localhost", Ice::Current());
        QVERIFY2(historical.app.IsHistorical() && !historical.frame.IsClosed(),
                 historical.LastMessage().c_str());
        const QuarrinFAPLevels& read = historical.frame.Snapshots().FAPLevels();
        const QuarrinFAPProperties& props = historical.frame.Snapshots().FAPProperties();
        QCOMPARE(read.dataInfo.numDataPoints, saved.dataInfo.numDataPoints);
        // Four rows for three traces, and nine labels and plans further down: the entries beyond
        // the ones in use have to come back as they were saved, too.
        for (int r = 0; r <= 3; ++r)
            QCOMPARE(read.level[static_cast<std::size_t>(r)], saved.level[static_cast<std::size_t>(r)]);
        QCOMPARE(read.freq, saved.freq);
        QCOMPARE(props.numTraces, 3);
        for (std::size_t i = 0; i < 9; ++i)
        {
            QCOMPARE(props.labels[i], savedProps.labels[i]);
            QCOMPARE(props.monitoringPlan[i], savedProps.monitoringPlan[i]);
        }
        // Comparing with a literal matters here, as two equally empty labels would have passed the
        // loop. Indexes count from 0, so 2 is the third port.
        QCOMPARE(props.labels[2], std::string("JBN 2 Port 3"));
        QVERIFY(!props.monitoringPlan[0].empty());
        QVERIFY(!props.location.empty()); // the unit's label, from the ports' report data
        QCOMPARE(historical.app.PortNames()[1], std::string("JBN 2 Port 2"));
        {
            // The history is read under the lock of the raw data, and the block gives the lock
            // back before the chart is rendered.
            std::lock_guard lock(historical.app.RawData().Lock());
            QCOMPARE(historical.app.RawData().History(0).value[2], saved.level[2]);
        }
        QCOMPARE(historical.frame.windowTitle(), QString("3D Monitoring View -  Multiple Ports"));
        Q2SavePicture(historical.frame.View().Chart().RenderImage(640, 420), "Quarrin2ProcessHistorical");
        // The dialog is pictured while open and then cancelled, so that the view goes to the
        // printer unchanged.
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* dialog)
                    {
                        Q2SavePicture(dialog->grab().toImage(), "Quarrin2ProcessProperties");
                        static_cast<zp::ui::CDialog*>(dialog)->EndDialog(zp::ui::IDCANCEL);
                    });
        historical.frame.FindCommand(CMainFrame::ID_PROPERTIES)->trigger();

        // Print Preview: the report program prints it headless.
        historical.frame.FindCommand(CMainFrame::ID_PRINT_PREVIEW)->trigger();
        // Another process does the printing, so the trigger returning says nothing about the file;
        // the folder is polled for it.
        QVERIFY2(EventuallyWithEvents([&]
                                      { return !ViewerFilesStarting(m_reports.Pdf(), "Report-").empty(); },
                                      std::chrono::seconds(60)),
                 "no PDF");
        const std::filesystem::path pdf = ViewerFilesStarting(m_reports.Pdf(), "Report-").front();
        // The image may disappear later than the PDF appears, hence a wait of its own.
        QVERIFY2(EventuallyWithEvents([&] { return ViewerFilesStarting(m_reports.Temp(), "ima").empty(); },
                                      std::chrono::seconds(30)),
                 "the image is left in the temporary folder");
        const std::string text = m_reports.Pdf().string() + "/report.txt";
        // The text file goes into the same folder as the PDF. Its lower-case name does not match
        // the "Report-" prefix searched for above.
        QCOMPARE(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text + "'").c_str()), 0);
        const std::string words = ViewerFileBytes(text);
        for (const std::string& expected : {std::string("3D Monitoring View"), names[0], names[1], names[2]})
            QVERIFY2(words.find(expected) != std::string::npos, expected.c_str());
        // No extension here: pdftoppm adds ".png" itself, and -singlefile keeps it from adding a
        // page number.
        const std::string page = std::string(ZP_QUARRIN_SHOTS) + "/Quarrin2ProcessReport";
        QCOMPARE(
            std::system(
                ("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + page + "'").c_str()),
            0);
        live.frame.close();
    }

    // This has to stay after the snapshot test. It registers another program under the ProgID that
    // the PDF test prints through, and QtTest runs the slots in the order of their declaration.
    void aLiveFatReportGoesRecordByRecordToTheReportDocument()
    {
        // The recording test document in the report program's place: one stream of its calls.
        const std::filesystem::path streams = m_road.Site().Path() / "reports";
        std::filesystem::create_directories(streams);
        // Set before the preview starts a report, and kept until the stream has been read to its
        // end.
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", streams.c_str());
        const std::string command = std::string("'") + ZP_TEST_DOCUMENT_EXE_Q2 +
                                    "' -Regserver Report.Document '{7367F951-4ACD-11D1-B752-00A0C905D11B}'";
        QCOMPARE(std::system(command.c_str()), 0);
        const int token = m_road.Admin().token;
        Q2pWindow live;
        QCOMPARE(live.app.LaunchWendle3D(m_road.Port(), kQuarrinFrontPortManagerClass, "localhost", token,
                                         {"JBN 2 Port 1"}, {m_road.Unit().card}, {m_road.Port()}, 1, 0),
                 S_OK);
        QVERIFY2(EventuallyWithEvents(
                     [&]
                     {
                         live.app.OnIdle();
                         return live.updates >= 2 || live.frame.IsClosed();
                     },
                     std::chrono::seconds(60)),
                 live.LastMessage().c_str());
        live.frame.FindCommand(CMainFrame::ID_PRINT_PREVIEW)->trigger();
        QVERIFY(live.app.IsMonitoring()); // paused for the report and running again
        std::vector<std::string> lines;
        // The stream is written by another process while it is read here, so each poll reads the
        // whole file afresh. It counts as complete only when its last line is the publishing call;
        // an empty file just means another round.
        QVERIFY2(EventuallyWithEvents(
                     [&]
                     {
                         const auto files = ViewerFilesStarting(streams, "report-");
                         if (files.empty())
                             return false;
                         std::ifstream in(files.front());
                         lines.clear();
                         for (std::string line; std::getline(in, line);)
                             lines.push_back(line);
                         return !lines.empty() && lines.back().find("PublishReport") != std::string::npos;
                     },
                     std::chrono::seconds(30)),
                 "no report stream");
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
        QCOMPARE(lines.front(), std::string("IReportDocument.AddTitle(\"3D Monitoring View\")"));
        QCOMPARE(lines.back(), std::string("IReportDocument.PublishReport(26)"));
        const auto has = [&](const std::string& line)
        { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        QVERIFY(has("IReportDocument.AddCell(\" JBN 2 Port 1\")"));
        QVERIFY(has("IReportDocument.AddCell(\"Monitoring Plan Rev:\")"));
        QVERIFY(has("IReportDocument.AddCell(\"ID Number:\")"));
        QVERIFY(has("IReportDocument.AddCell(\"" + std::to_string(m_road.Port()) + "\")"));
        // The port's data from the server: its slot's cell is filled.
        const auto slot =
            std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("AddCell(\"Slot ") != std::string::npos; });
        QVERIFY(slot != lines.end());
        live.frame.close();
    }

private:
    // Declared before the reports, so the site is also destroyed after them.
    CTakenUnitSite m_road;
    CViewerPdfReports m_reports;
};

ZP_QTEST_SUITE(Quarrin2Process, Quarrin2Process)
#include "Quarrin2Process.moc"
