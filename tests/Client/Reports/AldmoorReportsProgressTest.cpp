// The reports' progress operations with the client logged in as admin in the test process, the fake
// central server playing the central server and the test document the report program: the document's
// System Configuration Report command, the router's Device/Port Configuration Report over a selection
// (processors of the test that write one report session each), the plan report's operation, a tick
// while the work shows a message box, and the command after the administrator ended the session.
#include "AldmoorHarness.h"
#include "ReportsTestSupport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CmdProc.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/AnimateDialog.h"
#include "Common/ReportServerError.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"
#include "UiTesting.h"

#include "BRENMARSHLibRecords.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace zp::client::test;
using namespace zp::client::test::reports;
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;

namespace
{
// A processor of the test: each configuration report is one session of its own, named by the UID.
class CProgressReportProcessor final : public CCmdProc
{
public:
    // Keeps a reference to the caller's vector, because the processor itself goes to the router
    // and the test has no other way to see its calls. The vector must outlive the processor.
    CProgressReportProcessor(std::vector<long>& reports, short nTemplate)
        : m_reports(reports), m_nTemplate(nTemplate)
    {
    }
    // Writes the shortest complete session: init, title, end of data, publish. The title carries
    // the UID and the template number tells which processor wrote it, so a stream shows by itself
    // how the router chose.
    void WriteConfigReport(long lUid) override
    {
        // Noted before the report program is started, so the call is seen even when
        // CreateDispatch() fails.
        m_reports.push_back(lUid);
        CReportDriver report;
        if (!report.CreateDispatch(kReportProgId))
            return;
        (void)report.InitReport();
        report.AddTitle("Element " + std::to_string(lUid));
        (void)report.EndData();
        (void)report.PublishReport(m_nTemplate);
    }

private:
    std::vector<long>& m_reports;
    short m_nTemplate;
};

// Fills in the two words that these cases need: word 3 holds the type, by which a processor is
// chosen, and word 8 the UID, which arrives in WriteConfigReport().
CHierarchyElement ProgressElement(DWORD type, DWORD uid)
{
    CHierarchyElement element;
    element.SetWord(3, type);
    element.SetWord(8, uid);
    return element;
}

// What the open progress dialog shows, read once it is up.
struct ProgressSeen
{
    std::string caption;
    std::string status;
    // Starts as true, so that a dialog that was never found fails the check for no Cancel, just as
    // the empty strings fail the checks of caption and status.
    bool cancelShown = true;
};
// Has to be called before the command. The command returns after its dialog has closed, so the
// look at the dialog must be a timer that fires in the event loop running meanwhile. seen is
// captured by reference and must live until then.
void WatchProgress(ProgressSeen& seen)
{
    // The dialog has to be up 200 ms from now; if it is not, seen keeps its initial values and the
    // case fails on the caption.
    QTimer::singleShot(200,
                       [&seen]
                       {
                           // The list of top-level widgets also contains hidden ones, hence the
                           // visibility test beside the cast.
                           for (QWidget* w : QApplication::topLevelWidgets())
                               if (auto* dlg = dynamic_cast<CAnimateDialog*>(w); dlg && dlg->isVisible())
                               {
                                   seen.caption = dlg->GetCaption();
                                   seen.status = dlg->GetStatusText();
                                   seen.cancelShown = dlg->m_bShowCancel != FALSE;
                                   std::string name = "AldmoorReportsProgress-" + seen.caption;
                                   // Spaces become hyphens for the file name: "System
                                   // Configuration Report" is saved as
                                   // "AldmoorReportsProgress-System-Configuration-Report".
                                   std::replace(name.begin(), name.end(), ' ', '-');
                                   zp::ui::testing::SaveScreenshot(dlg, name);
                               }
                       });
}
} // namespace

class AldmoorReportsProgressTest : public CFakeCentralReportTest
{
    Q_OBJECT

    std::vector<long> m_elementReports;

private slots:
    void initTestCase()
    {
        QVERIFY(StartFakeCentralSite() && ConnectFakeCentral());
        // Set before the harness starts, so that the application gets the test's processors when
        // it asks for them. StartAdminHarness() is not used here because the factory has to be in
        // place around Start().
        SetCmdProcFactory(
            [this](CCommandRouter::Processor which) -> std::unique_ptr<CCmdProc>
            {
                // The template numbers tell the processors apart in the streams: 28 for a QNB and
                // 21 for a port, which elementReports() expects. ZDA and JBN share 31, so a stream
                // alone would not separate those two.
                switch (which)
                {
                case CCommandRouter::PROC_QNB:
                    return std::make_unique<CProgressReportProcessor>(m_elementReports, 28);
                case CCommandRouter::PROC_ZDA:
                    return std::make_unique<CProgressReportProcessor>(m_elementReports, 31);
                case CCommandRouter::PROC_JBN:
                    return std::make_unique<CProgressReportProcessor>(m_elementReports, 31);
                case CCommandRouter::PROC_JBN_PORT:
                    return std::make_unique<CProgressReportProcessor>(m_elementReports, 21);
                default:
                    return nullptr;
                }
            });
        m_harness = std::make_unique<CAldmoorHarness>();
        // Queued first, because Start() needs the answer to the login while it runs.
        m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
        const BOOL bStarted = m_harness->Start();
        // Taken out before the check, since QVERIFY leaves the function on failure and the factory
        // would stay behind with its captured this.
        SetCmdProcFactory({});
        QVERIFY(bStarted);
    }
    void cleanupTestCase() { StopFakeCentralSite(); }
    // The cases compare exact numbers of calls, streams and messages, so each must begin with
    // empty records. The login and the harness are kept from case to case.
    void init()
    {
        Set([](T::IFakeCentralPrx& c) { c.Clear(); });
        m_streams->Clear();
        m_harness->Ui().messageBoxes.clear();
        m_elementReports.clear();
    }

    // The document's command: the progress dialog with its caption and status line and no Cancel, the report
    // published once, the dialog closed.
    void systemReportCommand()
    {
        // A system without units is enough here: the case is about the dialog and the single run,
        // not about the contents of the report.
        Set([](T::IFakeCentralPrx& c) { c.SetUnits(0, "192.168.7.1", {}); });
        ProgressSeen seen;
        WatchProgress(seen);
        QVERIFY(App().GetDocument()->RouteCommand(ID_SYSTEM_CONFIG_REPORT));
        QCOMPARE(seen.caption, std::string("System Configuration Report"));
        QCOMPARE(seen.status, std::string("Generating System Configuration Report"));
        QVERIFY(!seen.cancelShown);
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(1));
        // Publishing is the last call of a session, so this line at the end shows that the report
        // was carried through; 20 is the template of the system report.
        QCOMPARE(streams[0].back(), std::string("IReportDocument.PublishReport(20)"));
        // One call to the server shows that the work ran once, however many ticks the dialog
        // delivered.
        QCOMPARE(m_control.Count("IConfigReport.GetQNBList"), 1);
        QVERIFY(m_harness->Messages().empty());
        // A closed dialog may still exist as a widget, so the check is that none is visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!(dynamic_cast<CAnimateDialog*>(w) && w->isVisible()));
    }

    // A unit, a port and the system node selected: two reports, the unit's first, the node skipped.
    void elementReports()
    {
        CCommandRouter& router = *App().GetCommandRouter();
        // The three types need different handling: the QNB and the port go to different
        // processors, and the system node must be passed over without stopping the others.
        router.SetSelection({ProgressElement(ELEMENT_QNB, 11), ProgressElement(ELEMENT_JBN_PORT, 33),
                             ProgressElement(ELEMENT_SYSTEM, 1)});
        ProgressSeen seen;
        WatchProgress(seen);
        QVERIFY(router.RouteCommand(ID_CONFIG_REPORT));
        QCOMPARE(seen.caption, std::string("Element Configuration Report"));
        QCOMPARE(seen.status, std::string("Generating Element Configuration Report"));
        // The UIDs appear in the order of the selection, and UID 1 of the system node is absent.
        QCOMPARE(m_elementReports, (std::vector<long>{11, 33}));
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(2));
        // Element 11 came through the QNB processor with template 28, element 33 below through the
        // port processor with template 21. Each has a session of its own, from InitReport to
        // PublishReport.
        QCOMPARE(streams[0], (std::vector<std::string>{
                                 "IReportDocument.InitReport()", "IReportDocument.AddTitle(\"Element 11\")",
                                 "IReportDocument.EndData()", "IReportDocument.PublishReport(28)"}));
        QCOMPARE(streams[1], (std::vector<std::string>{
                                 "IReportDocument.InitReport()", "IReportDocument.AddTitle(\"Element 33\")",
                                 "IReportDocument.EndData()", "IReportDocument.PublishReport(21)"}));
    }

    // The plan report's operation for one port.
    void planReportOperation()
    {
        Set([](T::IFakeCentralPrx& c) { c.SetPort(5, 0, B::GENERALPROP{0, "Port 5", "", "Node 5", 0}); });
        Set(
            [](T::IFakeCentralPrx& c) {
                // An empty slot list is a plan without measurements, which still gives a complete
                // report.
                c.SetPlan(5, 0, B::MONITORING_PLAN_HEADER_TAG{{1, 0}, 1, 0, "a", 0, "b", {0, 0, 0, 0, 0}},
                          {});
            });
        ProgressSeen seen;
        WatchProgress(seen);
        CMPReportAnimate report;
        // The results are read straight after this call, so Start() must not return before the
        // report is published and the dialog is closed.
        report.Start(5);
        QCOMPARE(seen.caption, std::string("Monitoring Plan Report"));
        QCOMPARE(seen.status, std::string("Generating Monitoring Plan Report"));
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(1));
        QCOMPARE(streams[0].back(), std::string("IReportDocument.PublishReport(29)"));
    }

    // A tick that arrives while the work shows a message box (GetAll refused) starts no second report.
    void tickDuringMessageBox()
    {
        Set([](T::IFakeCentralPrx& c) { c.SetPort(5, static_cast<int>(0x80044005u), B::GENERALPROP{}); });
        // Declared before the hook, whose lambda calls Execute() on it.
        CMPReportAnimate report;
        std::vector<BOOL> ticks;
        // Calls Execute() from inside the message box, as a timer tick would while the first run
        // is still waiting there.
        CMessageBoxHookUi hook([&] { ticks.push_back(report.Execute()); });
        report.Start(5);
        // A single entry means a single message box. If the tick started the work again, GetAll
        // would be refused again, the hook would be called once more and the list would grow. TRUE
        // is the answer to a tick that finds the work under way.
        QCOMPARE(ticks, std::vector<BOOL>{TRUE});
        // Counts on the server's side what the ticks show on the client's: the properties were
        // asked for once.
        QCOMPARE(m_control.Count("IJBNPortProperties.GetAll"), 1);
        QCOMPARE(m_harness->Messages(),
                 std::vector<std::string>{GetServerErrorText(static_cast<HRESULT>(0x80044005u))});
        QVERIFY(m_streams->Streams().empty());
    }

    // Page Setup (32815) runs the application's one dialog; its labels head the reports.
    void pageSetupCommand()
    {
        bool shown = false;
        // Queued before the command, which stays in the dialog until OK is clicked. Without the
        // click the command would not return and the case would hang.
        QTimer::singleShot(100,
                           [&]
                           {
                               for (QWidget* w : QApplication::topLevelWidgets())
                                   if (auto* dlg = dynamic_cast<CPageSetup*>(w); dlg && dlg->isVisible())
                                   {
                                       // Compares addresses: the dialog on screen must be the
                                       // application's own object, because the title is later read
                                       // from that object.
                                       shown = dlg == App().GetPageSetup();
                                       auto* edit =
                                           dynamic_cast<QLineEdit*>(dlg->GetDlgItem(IDC_SYSTEM_REPORT_LABEL));
                                       edit->setText("East Hub");
                                       dynamic_cast<QAbstractButton*>(dlg->GetDlgItem(zp::ui::IDOK))->click();
                                   }
                           });
        QVERIFY(App().RouteCommand(ID_PAGE_SETUP));
        QVERIFY(shown);
        QCOMPARE(App().GetPageSetup()->GetSystemReportTitle(), std::string("East Hub"));
        Set([](T::IFakeCentralPrx& c) { c.SetUnits(0, "192.168.7.1", {}); });
        QVERIFY(App().GetDocument()->RouteCommand(ID_SYSTEM_CONFIG_REPORT));
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(1));
        // <ANY> covers the part of the header before the label. The header is the third line of
        // the stream.
        QVERIFY2(LineMatches("IReportDocument.AddHeader(\"<ANY>  East Hub\")", streams[0][2]),
                 streams[0][2].c_str());
        // init() does not reset this flag, and the label would otherwise head the system reports
        // that follow.
        App().GetPageSetup()->m_bSystemTitleSet = FALSE;
    }

    // Last: the administrator ends the session; the command shows "logged off", writes no report, and its
    // progress dialog still closes.
    void loggedOffSession()
    {
        // A second login, independent of the client under test; its token is what authorizes
        // ending the sessions.
        CTestSession admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(admin.code, 0);
        // At least one session must have been ended, or the command below would run normally and
        // prove nothing. From here on the client has no valid session, so a case added after this
        // one would fail.
        QVERIFY(KickOffClientSessions(admin.token, "admin", "v2.7") >= 1);
        QVERIFY(App().GetDocument()->RouteCommand(ID_SYSTEM_CONFIG_REPORT));
        QCOMPARE(m_harness->Messages(),
                 std::vector<std::string>{"The administrator has logged you off the system. Please exit the "
                                          "application and log back in. "});
        // The refusal comes before the unit list is asked for, so no report is begun.
        QCOMPARE(m_control.Count("IConfigReport.GetQNBList"), 0);
        QVERIFY(m_streams->Streams().empty());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!(dynamic_cast<CAnimateDialog*>(w) && w->isVisible()));
    }
};

ZP_QTEST_SUITE(AldmoorReportsProgress, AldmoorReportsProgressTest)
#include "AldmoorReportsProgressTest.moc"
