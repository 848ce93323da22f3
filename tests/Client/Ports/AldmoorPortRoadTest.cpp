// The port's pages and plan commands on the real road: the site's servers, a headless simulated unit on
// 127.1.85.x taken up with its card's first port keeping history and monitoring on, the client logged in as
// admin in the test process. What the sheet writes is read back from the central server through the
// generated stubs, as a second client would.
#include "AldmoorHarness.h"
#include "PasteDialogAnswers.h"
#include "TakenUnitSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDlg.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Ports/JbnPortPages.h"
#include "Client/Aldmoor/Ports/JbnPortPropertySheetDlg.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"

#include <Ice/Proxy.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

using namespace zp::client::test;
namespace B = Zephrin::Brenmarsh;

namespace
{
// Drives the client in the test process against real servers and a simulated unit, then checks
// each result away from the screen. The tests select ports on the command processor, run a command
// that opens a modal dialog, and work that dialog from a timer while the command blocks. Port
// properties are read back through a separate proxy with its own admin token, and plans through a
// fresh plan object. One unit, one login and one set of ports serve the whole run, so what a test
// writes stays there for the tests after it.
constexpr const char* kRoadPortUnit = "127.1.85.20";
constexpr CLSID kRoadPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");

// One answer of GetAll, with a member for each out parameter. The first four structures can be
// handed back to SetAll, which is how the concurrent change is made; psv and version are only
// read.
struct CRoadPortRead
{
    B::GENERALPROP general;
    B::PORTHARDWAREPROP hardware;
    B::NOTESPROP notes;
    B::JBNSTATUSPROP status;
    int psv = 0;
    int version = 0;
};

// Runs act on the modal sheet once it shows (then closes it with Cancel if still open), while start opens it.
bool OnPortSheet(const std::function<void()>& start,
                 const std::function<void(CJbnPortPropertySheetDlg&)>& act)
{
    // start() blocks in the sheet's modal loop, so the work on the sheet has to come from this
    // timer, which fires inside that loop. The flag records that act was reached; without it a
    // command that opened nothing would pass unnoticed.
    bool bShown = false;
    QTimer poll;
    int nTicks = 0;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         // Another modal window, or none, gives null here and counts as a tick
                         // spent waiting.
                         auto* sheet =
                             dynamic_cast<CJbnPortPropertySheetDlg*>(QApplication::activeModalWidget());
                         if (sheet == nullptr)
                         {
                             // At 20 ms a tick, 1000 ticks make the poll give up after about 20
                             // seconds without a port sheet.
                             if (++nTicks > 1000)
                                 poll.stop();
                             return;
                         }
                         // A sheet that exists but is not yet on screen is left for the next tick,
                         // so act finds it shown.
                         if (!sheet->isVisible() || bShown)
                             return;
                         // Stopped before act runs: act processes events itself, through RoadPage
                         // for one, and a live timer would enter this handler again in the middle
                         // of the work.
                         poll.stop();
                         bShown = true;
                         act(*sheet);
                         // A failed QVERIFY in act returns from that lambda only and leaves the
                         // sheet open. Cancel ends the modal loop, so that start() can return and
                         // the test can report the failure.
                         if (sheet->isVisible())
                             sheet->EndDialog(zp::ui::IDCANCEL);
                     });
    poll.start(20);
    start();
    poll.stop();
    return bShown;
}

// Gives null when the control is missing or of another class. The callers use the result
// unchecked, so the ID and the widget type must belong together.
template <class T> T* RoadItem(zp::ui::CPropertyPage& page, int nID)
{
    return qobject_cast<T*>(page.GetDlgItem(nID));
}

// Selects the old content first, so that the typed text replaces it instead of being inserted into
// it. The text goes in as key events, so the edit's own input handling runs as it does for a user.
void RoadType(QWidget* edit, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        plain->selectAll();
    QTest::keyClicks(edit, text);
}

// Page numbers count from 0 in tab order: 1 is General, 2 Notes, 3 Hardware and 4 History. The
// pending events are worked off before the caller types into the page. A failed QVERIFY here
// leaves only this helper, not the test that called it.
void RoadPage(zp::ui::CPropertySheet& sheet, int nPage)
{
    QVERIFY(sheet.SetActivePage(nPage));
    QCoreApplication::processEvents();
}
} // namespace

// Qt runs the private slots in the order they are declared, around one shared fixture. The tests
// mostly use different ports by index, so that one test's edits do not pass for another's;
// ApplyToAllPorts is the one that writes to all of them.
class AldmoorPortRoadTest : public QObject
{
    Q_OBJECT

    CTakenUnitSite m_taken;
    std::unique_ptr<CAldmoorHarness> m_harness;
    // The activated manager object, kept for the whole run next to the proxy taken from it.
    // Cleanup lets the proxy go first, then this.
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<B::IJBNPortPropertiesPrx> m_properties;

    // Null when the application has no router or the processor is of another type. initTestCase
    // checks this once, and the tests then dereference the result without asking again.
    CJBNPortCmdProc* Proc()
    {
        CCommandRouter* router = m_harness->App().GetCommandRouter();
        return router != nullptr
                   ? dynamic_cast<CJBNPortCmdProc*>(&router->GetProcessor(CCommandRouter::PROC_JBN_PORT))
                   : nullptr;
    }
    // Sets the selection on the processor directly, without the tree. A uid that the hierarchy
    // table does not hold is skipped silently, so the selection can end up shorter than the list,
    // or empty; initTestCase waits for the ports for this reason.
    void Select(const std::vector<int>& uids)
    {
        CHierarchyElementArray selection;
        for (const int uid : uids)
            if (const CHierarchyNode* node = GetHierarchyTable().Find(uid))
                selection.push_back(BuildHierarchyElement(GetHierarchyTable(), *node));
        Proc()->SetSelection(selection);
    }
    // Reads the port with the token of the site's own admin session and not through the client
    // under test, so a value the client merely kept in memory cannot satisfy a check.
    CRoadPortRead Read(int uid)
    {
        CRoadPortRead r;
        const int token = m_taken.Admin().token;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return static_cast<HRESULT>(m_properties->GetAll(token, uid, r.general, r.hardware, r.notes,
                                                                 r.status, r.psv, r.version));
            });
        // QVERIFY returns without a value and so cannot be used in a function that returns one.
        // qFail marks the test as failed but lets it go on, and the caller then gets whatever was
        // filled in.
        if (FAILED(hr))
            QTest::qFail("GetAll through the stubs", __FILE__, __LINE__);
        return r;
    }

private slots:
    // The order matters: the unit and its servers come first, then the proxy for reading back,
    // then the client, whose login needs the servers running. The login is queued before Start,
    // which asks for it.
    void initTestCase()
    {
        m_taken.Start(kRoadPortUnit, {"history 2 0 1"}, false);
        zp::remote::RemoteQI qi{"IJBNPortProperties", nullptr, E_NOINTERFACE};
        // Two results have to be good: the activation as a whole, and qi.hr for the one interface
        // asked for. qi.hr starts as E_NOINTERFACE, so an entry nobody filled in counts as a
        // failure.
        QVERIFY(SUCCEEDED(zp::remote::CreateInstanceEx(kRoadPortManager, "localhost", 1, &qi, &m_object)) &&
                SUCCEEDED(qi.hr));
        // uncheckedCast asks the server nothing; the type rests on the interface name requested in
        // qi above.
        m_properties = Ice::uncheckedCast<B::IJBNPortPropertiesPrx>(qi.itf);
        m_harness = std::make_unique<CAldmoorHarness>("port-road");
        m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(m_harness->Start());
        QVERIFY(Proc() != nullptr);
        const auto& ports = m_taken.Unit().ports;
        // The ports reach the hierarchy table some time after the login. The wait ends when the
        // unit's last port is found, or fails after 30 seconds.
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(ports.back()) != nullptr; },
                                     std::chrono::seconds(30)));
    }
    // Takes things down in the reverse order: the client exits and is destroyed, then the proxies
    // go, and the servers stop last, so nothing is left calling a stopped server. The harness is
    // still null when initTestCase failed before creating it.
    void cleanupTestCase()
    {
        if (m_harness)
            (void)m_harness->Exit();
        m_harness.reset();
        m_properties.reset();
        m_object.reset();
        m_taken.Stop();
    }
    // Runs before each test. Several tests expect an exact number of messages or none, so boxes
    // recorded by an earlier test must not be counted.
    void init() { m_harness->Ui().messageBoxes.clear(); }

    // Label, location, notes, test point 1.5 and attenuation 20, Apply: the port holds them.
    void PropertiesApply()
    {
        const int port = m_taken.Unit().ports.at(1);
        Select({port});
        QVERIFY(Proc()->IsCommandEnabled(ID_PORT_PROPERTIES));
        QVERIFY(OnPortSheet([&] { Proc()->OnProperties(); },
                            [&](CJbnPortPropertySheetDlg& sheet)
                            {
                                RoadPage(sheet, 1);
                                RoadType(sheet.GeneralPage().GetDlgItem(IDC_GENERAL_LABEL), "Road port");
                                RoadType(sheet.GeneralPage().GetDlgItem(IDC_GENERAL_LOCATION), "Node 9");
                                RoadPage(sheet, 2);
                                RoadType(sheet.NotesPage().GetDlgItem(IDC_NOTES_EDIT), "fibre 3");
                                RoadPage(sheet, 3);
                                RoadType(sheet.HardwarePage().GetDlgItem(IDC_PORT_TPC_EDIT), "1.5");
                                RoadType(sheet.HardwarePage().GetDlgItem(IDC_PORT_ATTENUATION_EDIT), "20");
                                // Apply writes and leaves the sheet open, which the next line
                                // checks; OK then closes it with nothing further typed.
                                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                                QVERIFY(sheet.isVisible());
                                sheet.GetButton(zp::ui::IDOK)->click();
                            }));
        QVERIFY(m_harness->Messages().empty());
        const CRoadPortRead r = Read(port);
        QCOMPARE(r.general.label, std::string("Road port"));
        QCOMPARE(r.general.location, std::string("Node 9"));
        QCOMPARE(r.notes.notes, std::string("fibre 3"));
        QCOMPARE(r.hardware.testPointComp, 1.5);
        // The attenuation typed on the Hardware page is stored as maxInputPower. 20 lies on the 10
        // dB grid as well as on the 1 dB one, so it comes back unrounded whichever card the port
        // sits on.
        QCOMPARE(r.hardware.maxInputPower, 20.0);
        QCOMPARE(r.general.lastUser, std::string("admin"));
    }

    // Another user changed the port while the sheet was open, then No: nothing written, no apply-to-all.
    void ConcurrentChangeThenNo()
    {
        const auto& ports = m_taken.Unit().ports;
        const int port = ports.at(2);
        // Port 3 is not touched in this test. Its value from before shows afterwards whether the
        // ticked apply-to-all box had an effect in spite of the No.
        const CRoadPortRead before = Read(ports.at(3));
        Select({port});
        QVERIFY(OnPortSheet([&] { Proc()->OnProperties(); },
                            [&](CJbnPortPropertySheetDlg& sheet)
                            {
                                // The other user's change through the stubs.
                                CRoadPortRead other = Read(port);
                                // Starts from a fresh read, so only the location differs. The
                                // write happens while the sheet is already open, which makes the
                                // sheet's own copy out of date before OK is pressed.
                                other.general.location = "theirs";
                                B::GENERALPROP out;
                                const int token = m_taken.Admin().token;
                                QCOMPARE(zp::remote::Modal(
                                             [&]
                                             {
                                                 return static_cast<HRESULT>(m_properties->SetAll(
                                                     token, port, other.general, other.hardware, other.notes,
                                                     other.status, out));
                                             }),
                                         S_OK);
                                RoadPage(sheet, 3);
                                RoadType(sheet.HardwarePage().GetDlgItem(IDC_PORT_TPC_EDIT), "7.5");
                                RoadItem<QCheckBox>(sheet.HardwarePage(), IDC_PORT_APPLY_TO_ALL)->click();
                                // Queued before the click, because the question comes up and is
                                // answered inside click().
                                m_harness->Ui().QueueAnswer(zp::ui::IDNO);
                                sheet.GetButton(zp::ui::IDOK)->click();
                                QVERIFY(!sheet.isVisible());
                            }));
        QCOMPARE(m_harness->Messages().size(), size_t(1));
        QVERIFY(m_harness->Messages()[0].find("has altered the properties") != std::string::npos);
        // Three checks together mean that nothing was written: the other user's location is still
        // there, 7.5 never reached this port, and port 3 has its old value. One message in all
        // also rules out a report of an apply-to-all.
        QCOMPARE(Read(port).general.location, std::string("theirs"));
        QVERIFY(Read(port).hardware.testPointComp != 7.5);
        QCOMPARE(Read(ports.at(3)).hardware.testPointComp, before.hardware.testPointComp);
    }

    // Apply to all ports: every port of the unit has 1.5 and 20, message 46430.
    void ApplyToAllPorts()
    {
        const auto& ports = m_taken.Unit().ports;
        Select({ports.at(4)});
        QVERIFY(OnPortSheet([&] { Proc()->OnProperties(); },
                            [&](CJbnPortPropertySheetDlg& sheet)
                            {
                                RoadPage(sheet, 3);
                                RoadType(sheet.HardwarePage().GetDlgItem(IDC_PORT_TPC_EDIT), "1.5");
                                RoadType(sheet.HardwarePage().GetDlgItem(IDC_PORT_ATTENUATION_EDIT), "20");
                                RoadItem<QCheckBox>(sheet.HardwarePage(), IDC_PORT_APPLY_TO_ALL)->click();
                                sheet.GetButton(zp::ui::IDOK)->click();
                            }));
        QCOMPARE(m_harness->Messages(),
                 std::vector<std::string>{
                     "Hardware Properties of all the JBN ports in this QNB have been changed."});
        // Goes over all the unit's ports, the edited one included. Port 1 may already hold 1.5 and
        // 20 from PropertiesApply, so it is the other ports that show the values were spread.
        for (const int port : ports)
        {
            const CRoadPortRead r = Read(port);
            QCOMPARE(r.hardware.testPointComp, 1.5);
            QCOMPARE(r.hardware.maxInputPower, 20.0);
        }
    }

    // History of the port that keeps it: Purge, Yes sets the collected-since time to the purge.
    void HistoryPurge()
    {
        const int port = m_taken.Port();
        Select({port});
        QString before, after;
        QVERIFY(OnPortSheet([&] { Proc()->OnProperties(); },
                            [&](CJbnPortPropertySheetDlg& sheet)
                            {
                                RoadPage(sheet, 4);
                                auto* since =
                                    RoadItem<QLineEdit>(sheet.HistoryPage(), IDC_PORT_COLLECTED_SINCE);
                                before = since->text();
                                auto* purge = RoadItem<QPushButton>(sheet.HistoryPage(), IDC_PORT_PURGE);
                                zp::ui::testing::SaveScreenshot(&sheet, "port-road-history");
                                // Leaves only the lambda. No question is then asked and after
                                // stays empty, so the checks below fail with the screenshot
                                // already saved.
                                if (!purge->isEnabled())
                                    return;
                                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                purge->click();
                                after = since->text();
                            }));
        QVERIFY2(before != "No Data Collected", before.toStdString().c_str());
        // The condition in the message argument keeps back() from being called on an empty list.
        QVERIFY2(m_harness->Messages().size() == 1,
                 m_harness->Messages().empty() ? "" : m_harness->Messages().back().c_str());
        QVERIFY(!after.isEmpty());
        QVERIFY(after != "No Data Collected");
        QVERIFY(Read(port).psv >= 1);
    }

    // Copy on the monitoring port, Paste on two others: both hold its plan.
    void CopyThenPaste()
    {
        const auto& ports = m_taken.Unit().ports;
        Select({ports.at(0)});
        // Paste must be off until something has been copied, so this test relies on no earlier one
        // having copied a plan.
        QVERIFY(!Proc()->IsCommandEnabled(ID_PORT_PASTE_PLAN));
        Proc()->OnCopyPlan();
        QVERIFY(Proc()->IsPlanCopied());
        Select({ports.at(5), ports.at(6)});
        QVERIFY(Proc()->IsCommandEnabled(ID_PORT_PASTE_PLAN));
        // The targets hold plans of their own: Yes to All at the first question.
        zp::client::test::plans::CPasteDialogAnswers answers;
        // One answer for two targets: Yes to All at port 5 covers port 6 too, so the dialog is
        // shown once and nShown is 1.
        answers.answers = {IDC_MP_PASTE_YES_TO_ALL};
        Proc()->OnPastePlan();
        QCOMPARE(answers.nShown, 1);
        QVERIFY(m_harness->Messages().empty());
        // The source's own measurements (10, 20, 30 and 40 MHz) are on both targets.
        for (const int uid : {ports.at(5), ports.at(6)})
        {
            CMonitoringPlan plan;
            QVERIFY(plan.GetLatest(uid, Proc()->GetPlanEdit(), TRUE));
            for (const double freq : {10.0, 20.0, 30.0, 40.0})
                QVERIFY2(plan.HasFrequency(freq), std::to_string(freq).c_str());
        }
    }

    // Monitoring Plan (32807) on one port opens the plan editor of that port, titled with the port's name,
    // under the normal cursor; the wait cursor is gone once it ends.
    void PlanEditorOfThePort()
    {
        const int port = m_taken.Unit().ports.at(0);
        const CHierarchyNode* node = GetHierarchyTable().Find(port);
        QVERIFY(node != nullptr);
        Select({port});
        QVERIFY(Proc()->IsCommandEnabled(ID_PORT_PLAN_EDITOR));
        bool bShown = false;
        long lShownUid = 0;
        QString title;
        // The same polling as in OnPortSheet, for another dialog class. Here a dialog that exists
        // but is still hidden also uses up a tick.
        QTimer poll;
        int nTicks = 0;
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             auto* dlg = dynamic_cast<CMonitoringPlanDlg*>(QApplication::activeModalWidget());
                             if (dlg == nullptr || !dlg->isVisible())
                             {
                                 if (++nTicks > 1000)
                                     poll.stop();
                                 return;
                             }
                             poll.stop();
                             bShown = true;
                             // The port and the title are copied out while the dialog is alive;
                             // the checks run after RouteCommand has returned, when it may be
                             // gone.
                             lShownUid = dlg->m_lPortUID;
                             title = dlg->windowTitle();
                             dlg->EndDialog(zp::ui::IDOK);
                         });
        poll.start(20);
        QVERIFY(Proc()->RouteCommand(ID_PORT_PLAN_EDITOR));
        poll.stop();
        QVERIFY(bShown);
        QCOMPARE(lShownUid, static_cast<long>(port));
        QCOMPARE(title, QString::fromStdString("Monitoring Plan - " + node->m_strName));
        // overrideCursor() is null only when every override has been restored, so a wait cursor
        // left on the stack would show here.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(m_harness->Messages().empty());
    }

    // Export the monitoring port's plan, then Import it onto another port: the second card holds it.
    void ExportThenImport()
    {
        const auto& ports = m_taken.Unit().ports;
        // The process id in the name keeps two runs on one machine from using the same file.
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("port-road-plan-" + std::to_string(::getpid()) + ".csv");
        Select({ports.at(0)});
        QVERIFY(Proc()->IsCommandEnabled(ID_PORT_EXPORT_PLAN));
        // The file name is queued before the command, which asks for it while it runs. Import asks
        // again, so the name is queued a second time below.
        m_harness->Ui().QueueFileName(file.string());
        Proc()->OnExportPlan();
        QVERIFY(std::filesystem::exists(file));
        // Port 7 was not a target in CopyThenPaste, so the frequencies found on it below do not
        // come from that paste.
        Select({ports.at(7)});
        m_harness->Ui().QueueFileName(file.string());
        Proc()->OnImportPlan();
        CMonitoringPlan plan;
        QVERIFY(plan.GetLatest(ports.at(7), Proc()->GetPlanEdit(), TRUE));
        for (const double freq : {10.0, 20.0, 30.0, 40.0})
            QVERIFY2(plan.HasFrequency(freq), std::to_string(freq).c_str());
        std::filesystem::remove(file);
    }

    // The port's context menu (menu 114) over the main window, the frame's own actions where it has them;
    // a screenshot.
    void ContextMenu()
    {
        Select({m_taken.Port()});
        QMenu menu(static_cast<QWidget*>(m_harness->App().GetMainFrame()));
        Proc()->AppendContextMenu(menu);
        QStringList texts;
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                texts << action->text().split('\t').front().remove('&');
        QCOMPARE(texts.size(), 17);
        QCOMPARE(texts.front(), QString("Monitoring View"));
        QCOMPARE(texts.back(), QString("Properties"));
        menu.close();

        // The tree's own menu for the monitoring port selected in the tree: every item as the chain judges
        // it, the frame's shortcut commands the menu borrows too (Monitoring Plan has no tool bar button).
        auto* tree =
            dynamic_cast<CHierarchyFormView*>(m_harness->App().GetMainFrame()->Splitter()->widget(0));
        QVERIFY(tree != nullptr);
        QVERIFY(tree->SelectElement(m_taken.Port()));
        QTest::qWait(50); // an idle pass between the selection and the menu, as a person's right click leaves
        std::map<QString, bool> enabled;
        bool bShot = false;
        // The runner takes the place of the tree's own way of showing the menu, so the test can
        // look at the items and close the menu without blocking in it.
        tree->SetMenuRunner(
            [&](QMenu& shown, const QPoint&)
            {
                for (QAction* action : shown.actions())
                    if (!action->isSeparator())
                        enabled[action->text().split('\t').front().remove('&').trimmed()] =
                            action->isEnabled();
                // popup() returns at once, unlike exec(). The short wait gives the menu time to be
                // painted before the screenshot.
                shown.popup(QPoint(40, 40));
                QTest::qWait(100);
                zp::ui::testing::SaveScreenshot(&shown, "port-context-menu");
                shown.close();
                bShot = true;
            });
        tree->OnContextMenu(QPoint(-1, -1));
        // The runner holds references to locals of this test, so it is taken out before they go.
        tree->SetMenuRunner({});
        QVERIFY(bShot);
        // operator[] gives false for a text that is not in the map, so an item missing from the
        // menu fails here just as a disabled one does.
        for (const char* on : {"Monitoring View", "Monitoring Plan", "Copy Monitoring Plan",
                               "Import Monitoring Plan", "Export Monitoring Plan", "Event Log", "Properties"})
            QVERIFY2(enabled[on], on);
        for (const char* off : {"Lumivex Analyzer", "Edit Broadcast Properties", "Remove from Broadcast"})
            QVERIFY2(!enabled[off], off);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included below
// it; Qt Test finds the slots to run through that code.
ZP_QTEST_SUITE(AldmoorPortRoad, AldmoorPortRoadTest)
#include "AldmoorPortRoadTest.moc"
