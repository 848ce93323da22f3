// The alarm commands on the real road: the client's test site (the central server, the front, Sedgefall,
// Nettleby), the client logged in as admin in the test process. Alarm Setup writes a port setup with two
// addresses that the test added to the notification server, a second administrator's change between the
// opening and OK is asked about, a renamed threshold reaches the central server; a simulated unit's limit
// raises a port alarm whose Properties, View History, Enhanced Alarms View (the test document playing the
// viewers) and Alarms Report (the test document as the report program) follow it, then Locate Source
// selects its port and Clear Alarm acknowledges it at the central server.
#include "AldmoorRoadSite.h"

#include "Client/Aldmoor/Alarms/AlarmCommandCalls.h"
#include "Client/Aldmoor/Alarms/AlarmDetailsDlg.h"
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AlarmSetupDlg.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Common/ClientSession.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "TestSite.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibController.h"
#include "NETTLEBYLib.h"

#include <Ice/Proxy.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

using namespace zp::client::test;

namespace
{
namespace RB = Zephrin::Brenmarsh;
namespace RN = Zephrin::Nettleby;

// This block of loopback addresses.
constexpr const char* kCommandsRoadUnitAddress = "127.1.88.10";
// The same class id appears as text in the launch that clearAlarmAcknowledgesAtTheCentralServer
// expects for View History; the two must stay alike.
constexpr CLSID kCommandsRoadPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
constexpr CLSID kCommandsRoadController = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
constexpr CLSID kCommandsRoadAddressList = MakeGuid("{72F6B304-A916-11D1-8158-444553540000}");
// Used both as a row of the dialog's event list and as an index into the server's sequence, which
// works because the port type's rows and entries coincide.
constexpr int kCommandsRoadThreshold2Setup = 3;

std::vector<std::string> RoadLines(const std::filesystem::path& file)
{
    // A file that does not exist yet gives an empty vector and no error, so callers can poll for a
    // log before the test document has written it.
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The test document registered under a viewer's ProgID.
bool RegisterTestDocument(const std::string& progId, const std::string& clsid)
{
    // The quotes keep the shell from splitting the path or touching the braces of the class id.
    // The document counts as registered only if the command exits with 0.
    return zp::remote::test::RunCommand(std::string("'") + ZP_TEST_DOCUMENT_EXE + "' -Regserver " + progId +
                                        " '" + clsid + "'")
               .status == 0;
}

// The alarms' texts in a report stream: every AddCell of the calls, in order.
std::vector<std::string> RoadReportCells(const std::vector<std::string>& lines)
{
    std::vector<std::string> cells;
    for (const std::string& line : lines)
        if (line.rfind("IReportDocument.AddCell(", 0) == 0)
            cells.push_back(line);
    return cells;
}

// The application's commands, with what the acknowledgements answered.
class CWatchedCommands final : public IAlarmCommandCalls
{
public:
    // Public so that the tests can hand the real calls back to the view when they are done
    // watching.
    std::shared_ptr<IAlarmCommandCalls> inner = MakeApplicationAlarmCommandCalls();
    // Filled in step with ackIds: the same index in both belongs to one acknowledgement. The pair
    // holds whether the server was reached, then its result.
    std::vector<std::pair<bool, HRESULT>> acks;
    std::vector<long> ackIds;
    std::function<void(zp::ui::CDialog&)> onDialog;

    BOOL HasPrivilege(long l) override { return inner->HasPrivilege(l); }
    HRESULT UpdateAckState(long lUid, long lEventType, long lAlarmId, long lLatched, bool& bReached) override
    {
        // The real call comes first, since bReached is its output; the record then holds what the
        // server answered, not what was asked.
        const HRESULT hr = inner->UpdateAckState(lUid, lEventType, lAlarmId, lLatched, bReached);
        acks.emplace_back(bReached, hr);
        ackIds.push_back(lAlarmId);
        return hr;
    }
    BOOL SelectElement(long lUid) override { return inner->SelectElement(lUid); }
    BOOL GetJbnFreqRange(long lUid, double& a, double& b) override
    {
        return inner->GetJbnFreqRange(lUid, a, b);
    }
    bool LaunchHistory(const PerformanceHistoryLaunch& l) override { return inner->LaunchHistory(l); }
    bool LaunchEnhanced(const EnhancedAlarmLaunch& l) override { return inner->LaunchEnhanced(l); }
    // The box is looked at once it is initialised, then closed.
    int RunDialog(zp::ui::CDialog& dialog) override
    {
        // Queued before DoModal, which blocks until the dialog ends. Closing the box here lets the
        // RouteCommand that opened it return; without it the test would wait for a user.
        QTimer::singleShot(0, &dialog,
                           [this, &dialog]
                           {
                               if (onDialog)
                                   onDialog(dialog);
                               dialog.EndDialog(zp::ui::IDOK);
                           });
        return dialog.DoModal();
    }
};
} // namespace

// The slots run in the order declared and build on each other: the addresses from initTestCase are
// used by the first setup test, the renamed threshold stays on the server, and the unit taken up
// for Clear Alarm serves Clear Node as well. Moving or running one alone changes what it finds.
class AldmoorAlarmCommandsRoadTest : public QObject, protected CAldmoorRoadSite
{
    Q_OBJECT

    std::vector<std::string> m_addressIds;
    // Filled by clearAlarmAcknowledgesAtTheCentralServer and read by
    // clearNodeAcknowledgesLatchedAlarms, which checks first that it holds a port.
    CClientTestSite::CTakenUnit m_taken;
    std::filesystem::path m_documentLog;
    std::filesystem::path m_reportDir;

    // Pane 1 of the main splitter is the alarm list and pane 0 the tree. Both are looked up on
    // each call, and the dynamic_cast gives null if the pane holds another kind of view.
    CAlarmFormListView* View() const
    {
        return dynamic_cast<CAlarmFormListView*>(m_harness->App().GetMainFrame()->Splitter()->widget(1));
    }
    CHierarchyFormView* Tree() const
    {
        return dynamic_cast<CHierarchyFormView*>(m_harness->App().GetMainFrame()->Splitter()->widget(0));
    }

    // The port managers' setups as the server holds them.
    RB::AlarmSetupSeq PortSetups(int& version)
    {
        // Names the interface wanted from the new object; CreateInstanceEx leaves its proxy in
        // itf, which the unchecked cast then types without asking the server again.
        zp::remote::RemoteQI qi{"IAlarmSetup", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        RB::AlarmSetupSeq read;
        // On failure the sequence comes back empty and version keeps the caller's value, so a
        // caller sees the failure by the size, not by an error code.
        if (FAILED(zp::remote::CreateInstanceEx(kCommandsRoadPortManager, "localhost", 1, &qi, &object)))
            return read;
        const auto setups = Ice::uncheckedCast<RB::IAlarmSetupPrx>(qi.itf);
        int size = 0;
        (void)zp::remote::Modal(
            [&]
            { return setups->GetAlarmSetup(m_admin.token, 8, RB::AlarmSetupSeq(8), version, size, read); });
        return read;
    }
    // Stores the port setups as a second administrator would, past the client's dialog. The
    // version must come from a PortSetups call just before: the server compares it with its own,
    // and a stale one is a conflict.
    HRESULT WritePortSetups(int version, const RB::AlarmSetupSeq& seq)
    {
        zp::remote::RemoteQI qi{"IAlarmSetup", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        HRESULT hr = zp::remote::CreateInstanceEx(kCommandsRoadPortManager, "localhost", 1, &qi, &object);
        if (FAILED(hr))
            return hr;
        const auto setups = Ice::uncheckedCast<RB::IAlarmSetupPrx>(qi.itf);
        return zp::remote::Modal(
            [&] {
                return setups->VerifyAndSetAlarmSetup(m_admin.token, version, static_cast<int>(seq.size()),
                                                      seq);
            });
    }
    std::array<std::string, 4> ServerThresholdNames()
    {
        // The names stay empty if the server cannot be reached, which is why
        // renamedThresholdReachesTheServer first checks that the name it read is not empty.
        std::array<std::string, 4> names;
        zp::remote::RemoteQI qi{"ISystemControllerProperties", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        if (FAILED(zp::remote::CreateInstanceEx(kCommandsRoadController, "localhost", 1, &qi, &object)))
            return names;
        const auto props = Ice::uncheckedCast<RB::ISystemControllerPropertiesPrx>(qi.itf);
        RB::tagThresholdNames got;
        // Bounded on both sides: the server may send fewer than four names, and the array has room
        // for no more.
        if (SUCCEEDED(zp::remote::Modal([&] { return props->GetThresholdNames(m_admin.token, got); })))
            for (size_t i = 0; i < 4 && i < got.m_bstrNames.size(); ++i)
                names[i] = got.m_bstrNames[i];
        return names;
    }
    // Opens the dialog on the application's servers, runs act, then OK; the dialog's end code.
    int RunRoadSetup(const std::function<void(CAlarmSetup&)>& act)
    {
        CAlarmSetup dialog(nullptr, MakeApplicationAlarmSetupCalls());
        if (!dialog.Connected())
            return -1;
        // The dialog's server calls pump the messages: act once it is initialised.
        QTimer poll;
        // A zero timer, as used against the scripted setups, could fire while the dialog is still
        // waiting for a server during its initialisation. Polling every 20 ms puts act off until
        // IsInitialized says so.
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &dialog,
                         [&]
                         {
                             if (!dialog.IsInitialized())
                                 return;
                             // Stopped before act runs, because act and Apply make server calls
                             // that pump messages too; a timer still running could fire inside
                             // them and run act a second time.
                             poll.stop();
                             act(dialog);
                             if (!dialog.IsEnding())
                                 dialog.EndDialog(dialog.Apply() ? zp::ui::IDOK : 99);
                         });
        poll.start();
        return dialog.DoModal();
    }

private slots:
    void initTestCase()
    {
        // The process id keeps the logs and reports of test runs going on at the same time apart.
        const std::string tag = std::to_string(::getpid());
        m_documentLog = std::filesystem::temp_directory_path() / ("alarm-commands-documents-" + tag);
        m_reportDir = std::filesystem::temp_directory_path() / ("alarm-commands-reports-" + tag);
        std::filesystem::create_directories(m_reportDir);
        // Set before the site and the client start, so that processes launched from here on
        // inherit the two paths.
        qputenv("ZP_TEST_DOCUMENT_LOG", QByteArray::fromStdString(m_documentLog.string()));
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", QByteArray::fromStdString(m_reportDir.string()));
        QVERIFY(StartRoadSite());
        // Until the viewers and the report program are the system's own, the test document plays them.
        QVERIFY(RegisterTestDocument("PerformanceHistoryView.Document",
                                     "{76AD7402-98B0-11D1-B72F-00E0290ED062}"));
        QVERIFY(RegisterTestDocument("Report.Document", "{7367F951-4ACD-11D1-B752-00A0C905D11B}"));
        QVERIFY(RegisterTestDocument("Fellgrave.Document", "{78E10863-52F3-11D4-81B2-005004D0D1B3}"));
        // Two addresses at the notification server.
        zp::remote::RemoteQI qi{"IAddressListServer", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        // Needs the site started above, since the object is created on the test's own localhost
        // servers.
        QCOMPARE(zp::remote::CreateInstanceEx(kCommandsRoadAddressList, "localhost", 1, &qi, &object), S_OK);
        const auto list = Ice::uncheckedCast<RN::IAddressListServerPrx>(qi.itf);
        for (const auto& [label, smtp] :
             {std::pair<std::string, std::string>{"Night desk", "night@example.org"},
              {"Field crew", "field@example.org"}})
        {
            RN::ADDRESS_INFO info;
            int code = -1;
            QCOMPARE(zp::remote::Modal(
                         [&] {
                             return list->AddAddress(m_admin.token, RN::ADDRESS_PROPERTIES{label, smtp}, info,
                                                     code);
                         }),
                     S_OK);
            // The call reports on two levels: the HRESULT for the call itself and this code for
            // the address. Both must be good before the id is used.
            QCOMPARE(code, 0);
            // The server issues the id. Setups refer to an address by it and not by its label, so
            // it is kept for comparison with the written notification list.
            m_addressIds.push_back(info.bstrUserName);
        }
        QVERIFY(StartRoadHarness("AldmoorAlarmCommandsRoad"));
        // The view exists only inside the started client, so this shows that the harness is up
        // with the alarm list in its pane.
        QVERIFY(View() != nullptr);
    }
    void cleanupTestCase()
    {
        // The client goes before the servers it is connected to, the reverse of the start. The
        // files are removed last, when the processes that write them have been stopped.
        StopRoadHarness();
        StopRoadSite();
        qunsetenv("ZP_TEST_DOCUMENT_LOG");
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
        // The overloads taking an error_code do not throw, so a log that was never written does
        // not spoil the cleanup.
        std::error_code ec;
        std::filesystem::remove(m_documentLog, ec);
        std::filesystem::remove_all(m_reportDir, ec);
    }

    void setupWritesThePortThresholdWithTwoAddresses()
    {
        AddAlarmStrings();
        zp::ui::CRecordingUiService ui;
        QCOMPARE(RunRoadSetup(
                     [&](CAlarmSetup& d)
                     {
                         // The two addresses added in initTestCase and no others; the checks on
                         // items 0 and 1 below therefore cover the whole list.
                         QCOMPARE(d.NotifyList()->count(), 2);
                         d.EventList()->setCurrentRow(kCommandsRoadThreshold2Setup);
                         d.AlarmCombo()->setCurrentIndex(3); // Major
                         // Called by hand because setting the combo by program does not emit Qt's
                         // activated signal; without it the severity would not be taken over.
                         d.OnSelChangeAlarm();
                         d.NotifyList()->item(0)->setCheckState(Qt::Checked);
                         d.NotifyList()->item(1)->setCheckState(Qt::Checked);
                         d.resize(640, 420);
                         zp::ui::testing::SaveScreenshot(&d, "AldmoorAlarmCommandsRoad_AlarmSetup");
                     }),
                 zp::ui::IDOK);
        QVERIFY(ui.messageBoxes.empty());
        int version = 0;
        const RB::AlarmSetupSeq seq = PortSetups(version);
        QCOMPARE(seq.size(), size_t{8});
        // Combo index 3 is stored as 4, as the server counts from a scale with one value more than
        // the combo shows.
        QCOMPARE(seq[kCommandsRoadThreshold2Setup].alarm, 4);
        std::vector<std::string> ids;
        for (const auto& a : seq[kCommandsRoadThreshold2Setup].notify)
            ids.push_back(a.bstrUserName);
        // Only the set of ids matters, so both sides are sorted and the order in which the server
        // returns them plays no part.
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> expected = m_addressIds;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ids, expected);
    }

    void secondAdministratorsChangeIsAsked()
    {
        zp::ui::CRecordingUiService ui;
        // The answer is queued before the dialog runs, since the question comes up inside Apply,
        // while the test is blocked in the modal loop.
        ui.QueueAnswer(zp::ui::IDNO);
        QCOMPARE(RunRoadSetup(
                     [&](CAlarmSetup& d)
                     {
                         d.EventList()->setCurrentRow(1);
                         d.AlarmCombo()->setCurrentIndex(4);
                         d.OnSelChangeAlarm();
                         // Another administrator stores the port setups meanwhile.
                         int version = 0;
                         // Read afresh at the server while the dialog keeps the version from its
                         // opening. This write therefore succeeds with the current version and
                         // leaves the dialog with a stale one.
                         RB::AlarmSetupSeq other = PortSetups(version);
                         other[7].alarm = 3;
                         QCOMPARE(WritePortSetups(version, other), S_OK);
                     }),
                 zp::ui::IDOK);
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, zp::ui::LoadResString(IDS_ALARM_SETUP_OVERWRITE));
        int version = 0;
        const RB::AlarmSetupSeq seq = PortSetups(version);
        QCOMPARE(seq[7].alarm, 3); // No: the other change stays
        // The dialog's own edit, index 4 and so value 5 for entry 1, must be missing: No gives up
        // the whole port kind, not just the entry that differs.
        QVERIFY(seq[1].alarm != 5);
    }

    void renamedThresholdReachesTheServer()
    {
        // Taken from the server rather than written as constants, so the test does not depend on
        // the names the site starts with.
        const std::array<std::string, 4> before = ServerThresholdNames();
        QVERIFY(!before[0].empty());
        QCOMPARE(RunRoadSetup(
                     [&](CAlarmSetup& d)
                     {
                         QCOMPARE(d.ThresholdEdit(0)->text().toStdString(), before[0]);
                         d.ThresholdEdit(0)->setText("Ingress");
                         // setText clears the modified flag of a QLineEdit, so it is set again to
                         // make the text count as typed.
                         d.ThresholdEdit(0)->setModified(true);
                     }),
                 zp::ui::IDOK);
        const std::array<std::string, 4> after = ServerThresholdNames();
        QCOMPARE(after[0], std::string("Ingress"));
        QCOMPARE(after[1], before[1]);
        // The client's own texts keep the old name until the next start.
        QCOMPARE(m_harness->App().GetThresholdNames()[0], before[0]);
    }

    void clearAlarmAcknowledgesAtTheCentralServer()
    {
        CClientTestSite::CTakenUnit& taken = m_taken;
        QVERIFY(m_site->TakeUpUnit(kCommandsRoadUnitAddress, {}, taken));
        QVERIFY(!taken.ports.empty());
        int version = 0;
        RB::AlarmSetupSeq seq = PortSetups(version);
        // The severity is stored before the limit is switched on, so the alarm is raised with it;
        // the report below is searched for "Critical", the text for 5.
        seq[2].alarm = 5;
        QCOMPARE(WritePortSetups(version, seq), S_OK);
        const long port = taken.ports.front();
        // The port reaches the client's tree some time after the unit is taken up, so the test
        // waits for it before raising an alarm on it.
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->ElementExists(port), 20000);
        (void)m_site->SimulatorCommand("limit 2 0 0 on");
        QTRY_COMPARE_WITH_TIMEOUT(View()->Table().GetAlarmCount(port), 1, 20000);
        long alarmId = 0;
        // Writes into a plain array without being told its length. One long is enough because the
        // wait above ended at a count of exactly 1.
        View()->Table().GetAlarmIds(port, &alarmId);
        CAlarmListCtrlEx& list = View()->List();
        const int row = list.FindAlarmRow(alarmId);
        QVERIFY(row >= 0);
        zp::ui::CRecordingUiService ui;
        list.setFocus();
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Properties: the row's five texts; View on for a threshold violation.
        const auto select = [&]
        {
            // Done again before a command because the one before may have moved the focus or the
            // selection. The row is looked up by the alarm's id each time, as an alarm's row
            // number can change.
            list.setFocus();
            list.selectionModel()->select(list.model()->index(list.FindAlarmRow(alarmId), 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        auto watched = std::make_shared<CWatchedCommands>();
        View()->SetCommandCalls(watched);
        std::vector<std::string> texts;
        bool bView = false;
        // Runs inside the modal box. The texts are copied out as strings because the controls no
        // longer exist when RouteCommand returns.
        watched->onDialog = [&](zp::ui::CDialog& dialog)
        {
            for (const int nID :
                 {IDC_ALARM_DETAILS_SOURCE, IDC_ALARM_DETAILS_EVENT, IDC_ALARM_DETAILS_HIGHEST,
                  IDC_ALARM_DETAILS_ID, IDC_ALARM_DETAILS_CREATION})
                texts.push_back(static_cast<QLineEdit*>(dialog.GetDlgItem(nID))->text().toStdString());
            bView = dialog.GetDlgItem(IDC_ALARM_DETAILS_VIEW)->isEnabled();
        };
        select();
        QVERIFY(View()->RouteCommand(32808));
        // Follows the order in which the ids were read: source is column 3, event column 4,
        // highest severity column 2, then the alarm's id, then the creation time in column 5.
        QCOMPARE(texts, (std::vector<std::string>{list.GetItemText(row, 3), list.GetItemText(row, 4),
                                                  list.GetItemText(row, 2), std::to_string(alarmId),
                                                  list.GetItemText(row, 5)}));
        QVERIFY(bView);

        // View History: the test document as the history viewer, from the raise time to the zero date.
        select();
        QVERIFY(View()->RouteCommand(32829));
        // Only the start of the logged call is fixed. The raise time that follows differs from run
        // to run, so the end date and threshold name are searched for separately below.
        const std::string launch = "IPerformanceStatisticsView.LaunchWithDatesAndThreshNames(" +
                                   std::to_string(port) +
                                   ", \"{E1E1F603-5464-11D1-B74D-00A0C909E2DC}\", \"localhost\"";
        // The viewer is a process of its own and logs the call when it gets to it, so the log is
        // read again and again for up to 15 seconds.
        const bool bLaunched = QTest::qWaitFor(
            [&]
            {
                for (const std::string& line : RoadLines(m_documentLog))
                    if (line.rfind(launch, 0) == 0)
                        return true;
                return false;
            },
            15000);
        // On a timeout the log and the recorded boxes are printed first, since the failing check
        // by itself would not say whether the launch went wrong or was never made.
        if (!bLaunched)
        {
            for (const std::string& line : RoadLines(m_documentLog))
                qWarning("document: %s", line.c_str());
            for (const auto& box : ui.messageBoxes)
                qWarning("box: %s", box.text.c_str());
        }
        QVERIFY(bLaunched);
        std::string launched;
        for (const std::string& line : RoadLines(m_documentLog))
            if (line.rfind(launch, 0) == 0)
                launched = line;
        QVERIFY2(launched.find(", 0, ") != std::string::npos, launched.c_str()); // the zero date as the end
        // The client's own name is expected, not "Ingress": the rename was stored at the server,
        // but this client still works with the name it started with.
        QVERIFY2(launched.find(m_harness->App().GetThresholdNames()[0]) != std::string::npos,
                 launched.c_str());

        // Enhanced Alarms View: the test document as the enhanced view, the four ids as an array without
        // element type (0x2000) and 0.
        select();
        QVERIFY(View()->RouteCommand(32848));
        // The texts are compared as the document logs them, so the prefix must match its
        // formatting of each argument, spaces and quotes included.
        const std::string run = "IFellgrave.RunWithThreshNames(" + std::to_string(GetSecurityToken()) +
                                ", \"localhost\", \"" + list.GetItemText(row, 3) + "\", " +
                                std::to_string(port) + ", Variant(vt=0x2000, [0:4]), 0, ";
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                for (const std::string& line : RoadLines(m_documentLog))
                    if (line.rfind(run, 0) == 0)
                        return true;
                return false;
            },
            15000));

        // Alarms Report: template 27 with the title, the severity tables and the four setup tables.
        select();
        QVERIFY(m_harness->App().GetDocument()->RouteCommand(ID_ALARMS_REPORT));
        std::vector<std::string> stream;
        // The lambda is called within the macro's expression, so each retry scans the directory
        // afresh. It must leave stream filled on success, as the checks below read it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(m_reportDir, ec))
                {
                    stream = RoadLines(entry.path());
                    // PublishReport is the last call of a report, so a file ending in it is
                    // complete. One still being written fails this test and is read again on the
                    // next try.
                    if (!stream.empty() && stream.back() == "IReportDocument.PublishReport(27)")
                        return true;
                }
                return false;
            }(),
            15000);
        QVERIFY(std::find(stream.begin(), stream.end(), "IReportDocument.AddTitle(\"Alarm Report\")") !=
                stream.end());
        // The count pins the report's layout, so adding or dropping a table means changing this
        // number. The L suffix matches the type std::count returns, as QCOMPARE wants equal types.
        QCOMPARE(std::count(stream.begin(), stream.end(), std::string("IReportDocument.StartTable()")), 8L);
        const std::vector<std::string> cells = RoadReportCells(stream);
        const std::string portCell = "IReportDocument.AddCell(\"" + list.GetItemText(row, 3) + "\")";
        QVERIFY(std::find(cells.begin(), cells.end(), portCell) != cells.end());
        QVERIFY(std::find(cells.begin(), cells.end(), "IReportDocument.AddCell(\"Health Status\")") !=
                cells.end());
        QVERIFY(std::find(cells.begin(), cells.end(), "IReportDocument.AddCell(\"Critical\")") !=
                cells.end());

        // Locate Source selects the port in the tree.
        QVERIFY(View()->RouteCommand(32810));
        // The emptiness test comes first, as element 0 may only be read once something is
        // selected.
        QTRY_VERIFY_WITH_TIMEOUT(!Tree()->GetSelection().empty() &&
                                     static_cast<long>(Tree()->GetSelection()[0].GetUid()) == port,
                                 5000);
        // Locate Source has just worked on the tree, so the list gets the focus and its row back
        // before Clear Alarm is tried.
        list.setFocus();
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(View()->CanClearAlarms());
        QVERIFY(View()->RouteCommand(32783));
        // Covers all the commands since ui was created: none of them may have raised a message
        // box. The text of the first box, if there is one, becomes the failure message.
        QVERIFY2(ui.messageBoxes.empty(), ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].text.c_str());
        QCOMPARE(watched->acks.size(), size_t{1});
        QVERIFY(watched->acks[0].first); // the front's system controller answered
        QCOMPARE(watched->acks[0].second, S_OK);
        // The server deletes the acknowledged alarm (the limit is still on); the list follows its
        // DeleteAlarm.
        QTRY_COMPARE_WITH_TIMEOUT(View()->Table().GetAlarmCount(port), -1, 20000);
        QCOMPARE(list.FindAlarmRow(alarmId), -1);
        // The view must not keep the watcher: its onDialog refers to this slot's local variables,
        // which are gone once the slot returns.
        View()->SetCommandCalls(watched->inner);
        (void)m_site->SimulatorCommand("limit 2 0 0 off");
    }

    // The port's plan makes thresholds 1 to 3 require clearing: three latched alarms, "Required" in their
    // rows; Clear Node acknowledges the three in arrival order and the server deletes them.
    void clearNodeAcknowledgesLatchedAlarms()
    {
        // The unit comes from the slot before; if that one failed early, this stops here instead
        // of reading an empty list.
        QVERIFY(!m_taken.ports.empty());
        const long port = m_taken.ports.front();
        {
            CMonitoringPlanUtilities plans;
            QVERIFY(plans.GetPlanEdit() != nullptr);
            CMonitoringPlan plan;
            // The port's present plan is loaded first, so that saving it changes the header and
            // carries the rest over. This comes before the limits are switched on, because the
            // alarms must be raised under the new plan.
            QVERIFY(plan.GetLatest(port, plans.GetPlanEdit(), TRUE));
            plan.SetHeaderInfo(1, 1, 1, 1, 0, 0);
            QCOMPARE(plan.Save(port, plans.GetPlanEdit(), TRUE), S_OK);
        }
        int version = 0;
        RB::AlarmSetupSeq seq = PortSetups(version);
        // A threshold's setup entry is its number plus one, so entries 2 to 4 are thresholds 1 to
        // 3. Entry 3 still holds the 4 written by the first setup test and becomes 5 here.
        for (int k = 2; k <= 4; ++k)
            seq[static_cast<size_t>(k)].alarm = 5;
        QCOMPARE(WritePortSetups(version, seq), S_OK);
        // The simulator counts thresholds from 0, so its 0 to 2 match setup entries 2 to 4.
        for (int k = 0; k < 3; ++k)
            (void)m_site->SimulatorCommand("limit 2 0 " + std::to_string(k) + " on");
        QTRY_COMPARE_WITH_TIMEOUT(View()->Table().GetAlarmCount(port), 3, 20000);
        View()->RebuildAlarmList(TRUE); // a row per alarm
        // Sized for the three alarms the wait above has confirmed, since GetAlarmIds gets only a
        // pointer and no length.
        std::vector<long> ids(3);
        View()->Table().GetAlarmIds(port, ids.data());
        CAlarmListCtrlEx& list = View()->List();
        for (const long id : ids)
        {
            const int row = list.FindAlarmRow(id);
            QVERIFY(row >= 0);
            QCOMPARE(list.GetItemText(row, 1), zp::ui::LoadResString(IDS_ALARM_REQUIRED));
        }
        zp::ui::CRecordingUiService ui;
        auto watched = std::make_shared<CWatchedCommands>();
        View()->SetCommandCalls(watched);
        list.setFocus();
        // Only the middle alarm is selected. That all three are acknowledged afterwards shows that
        // Clear Node works on the alarm's node and not on the selected row.
        list.selectionModel()->select(list.model()->index(list.FindAlarmRow(ids[1]), 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(View()->RouteCommand(32849));
        QVERIFY2(ui.messageBoxes.empty(), ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].text.c_str());
        // Compares order as well as content: the acknowledgements must go out in the order in
        // which GetAlarmIds lists the alarms.
        QCOMPARE(watched->ackIds, ids);
        // The acknowledgements alone do not empty the table; the count turns to -1 once the
        // server's deletions have come through.
        QTRY_COMPARE_WITH_TIMEOUT(View()->Table().GetAlarmCount(port), -1, 20000);
        View()->SetCommandCalls(watched->inner);
        // The limits are released last, after the deletions were seen, so that the alarms are
        // known to have gone by acknowledgement and not because the limits ended.
        for (int k = 0; k < 3; ++k)
            (void)m_site->SimulatorCommand("limit 2 0 " + std::to_string(k) + " off");
    }
};

// As the test class with Q_OBJECT lives in this source file, its moc output has to be included
// here too.
ZP_QTEST_SUITE(AldmoorAlarmCommandsRoad, AldmoorAlarmCommandsRoadTest)
#include "AldmoorAlarmCommandsRoadTest.moc"
