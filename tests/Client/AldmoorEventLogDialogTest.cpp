// The event log dialog against the real event log server of a site: events of known dates, types, sources
// and descriptions logged by the test through ILogEvent's batch facet as the central server logs them, the
// sources' labels in the central label collection, the client in the test process logged in through its
// dialog (admin; a user without View Event Log; a session the administrator ends). Paging and its cache,
// the properties box after the sort, the return codes, the event server lost after the start-up, the export
// (its bytes, Python's csv reader), the printed page through the test document registered as the report
// program, and the filter read back by a new dialog object. Screenshots of the dialog, the filters and the
// properties box.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "RunWhenShown.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Events/EventFiltersDlg.h"
#include "Client/Aldmoor/Events/EventViewDetails.h"
#include "Client/Aldmoor/Events/EventViewDlg.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Common/CheckListBoxEx.h"
#include "Common/ListCtrlEx.h"
#include "Common/ReportServerError.h"
#include "Common/ZPDateTime.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "TestSite.h"
#include "UiTesting.h"

#include "LathmereTestSupport.h"

#include "BRENMARSHLibController.h"
#include "Carrowmoss.h"
#include "LATHMERELib.h"

#include <Ice/Proxy.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace zp::client::test;
namespace L = Zephrin::Lathmere;

namespace
{
// The sources of the cases, each with the number of events logged for it.
constexpr long kEvtNone = 8100, kEvtForty = 8101, kEvtFortyOne = 8102, kEvtEightyFive = 8103, kEvtFour = 8104,
               kEvtSameDate = 8105;
constexpr int kEvtFourCount = 130; // four segments: 40, 40, 40, 10
const std::vector<std::pair<long, std::string>> kEvtLabels = {{kEvtNone, "Quiet Port"},
                                                              {kEvtForty, "Port 40"},
                                                              {kEvtFortyOne, "Port 41"},
                                                              {kEvtEightyFive, "Stra\xc3\x9f"
                                                                               "e 85, Ost"},
                                                              {kEvtFour, "Port Four"},
                                                              {kEvtSameDate, "Twin Port"}};
constexpr DATE kEvtBase = 46010.5; // 2025-12-19 12:00 UTC
constexpr double kEvtMinute = 1.0 / 1440.0;
const char* const kEvtSecondUser = "noevents";
const char* const kEvtSecondPassword = "noevents1";

const std::string kEvtNoPermission =
    "You do not have access to this command.  Please contact your system administrator for more information.";
const std::string kEvtLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";

QAbstractButton* EvtButton(QWidget& dlg, int nID)
{
    return dynamic_cast<QAbstractButton*>(static_cast<zp::ui::CDialog&>(dlg).GetDlgItem(nID));
}

std::vector<std::string> EvtColumn(CEventViewDlg& dlg, int nColumn)
{
    std::vector<std::string> texts;
    for (int i = 0; i < dlg.GetList()->GetItemCount(); ++i)
        texts.push_back(dlg.GetList()->GetItemText(i, nColumn));
    return texts;
}

// act runs on the next modal window other than outer once it shows (a nested dialog).
void WhenNestedOpens(QWidget* outer, const std::function<void(QWidget*)>& act)
{
    auto* poll = new QTimer;
    auto nTicks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout,
                     [=]
                     {
                         QWidget* w = QApplication::activeModalWidget();
                         if ((w == nullptr || w == outer || !w->isVisible()) && ++*nTicks < 500)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (w != nullptr && w != outer)
                             act(w);
                     });
    poll->start(20);
}

void EvtScreenshot(QWidget* w, const std::string& name)
{
    const char* dir = std::getenv("ZP_SCREENSHOT_DIR");
    const std::string folder = dir != nullptr ? dir : ZP_EVENTLOG_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    w->grab().save(QString::fromStdString(folder + "/" + name + ".png"));
}

std::string EvtFileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the file split at CR LF (the mark left in the first).
std::vector<std::string> EvtCrLfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(bytes.substr(start, at - start));
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}
} // namespace

class AldmoorEventLogDialogTest : public CAdminClientTest
{
    Q_OBJECT

    std::filesystem::path m_exports;
    std::filesystem::path m_reports;

    // The events of one source, logged as the central server logs them: the n-th is n minutes older
    // than the first.
    static L::LogEntrySeq EventsOf(long source, int count, int type, const std::string& text)
    {
        L::LogEntrySeq events;
        for (int i = 0; i < count; ++i)
            events.push_back({kEvtBase - i * kEvtMinute, static_cast<int>(source),
                              text + " " + std::to_string(i), type, 0});
        return events;
    }
    bool LogEvents(const L::LogEntrySeq& events)
    {
        zp::remote::RemoteQI qi{"ILogEventBatch", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        if (FAILED(zp::remote::CreateInstanceEx(MakeGuid("{24D01D8E-58EC-11D1-8019-00E029058E5A}"),
                                                "localhost", 1, &qi, &object)) ||
            FAILED(qi.hr))
            return false;
        auto batch = Ice::uncheckedCast<L::ILogEventBatchPrx>(qi.itf);
        int stored = 0, result = -1;
        const HRESULT hr = zp::remote::Modal(
            [&] { return static_cast<HRESULT>(batch->LogEvents(m_admin.token, events, stored, result)); });
        return SUCCEEDED(hr) && result == 0 && stored == static_cast<int>(events.size());
    }
    CEventViewDlg& Dialog() { return *m_harness->App().GetEventViewDlg(); }
    // The dialog's source mode for the sources, as the tree's command sets it up.
    void Sources(CEventViewDlg& dlg, const std::vector<long>& uids)
    {
        dlg.ClearSourceFilter();
        dlg.m_bFilterBySources = 1;
        for (const long uid : uids)
            for (const auto& [labelUid, label] : kEvtLabels)
                if (labelUid == uid)
                    dlg.AddSourceFilter(label, uid);
    }
    std::string ServerScript(const std::string& action)
    {
        const auto result =
            m_site->Site().Script("server '" + m_site->Path().string() + "' " + action + " Lathmere");
        return result.status == 0 ? result.output : std::string("failed: ") + result.output;
    }
    // Threshold names of the site's own, so that the rows show the application's names, not the server's.
    bool PutThresholdNames()
    {
        zp::remote::RemoteQI qi{"ISystemControllerProperties", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        if (FAILED(zp::remote::CreateInstanceEx(MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}"),
                                                "localhost", 1, &qi, &object)) ||
            FAILED(qi.hr))
            return false;
        auto properties = Ice::uncheckedCast<Zephrin::Brenmarsh::ISystemControllerPropertiesPrx>(qi.itf);
        Zephrin::Brenmarsh::tagThresholdNames names;
        names.m_bstrNames = {"Low", "High", "Surge", "Ingress"};
        return SUCCEEDED(zp::remote::Modal(
            [&] { return static_cast<HRESULT>(properties->PutThresholdNames(m_admin.token, names)); }));
    }
    static std::string CsvCheck(const std::filesystem::path& file)
    {
        // Python's csv reader: the number of rows and of fields of each event row, and the sources seen.
        QProcess python;
        python.start(
            "python3",
            {"-c",
             "import csv,sys\n"
             "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
             "print(len(rows), sorted(set(len(r) for r in rows[3:])), sorted(set(r[1] for r in rows[3:])))\n",
             QString::fromStdString(file.string())});
        if (!python.waitForFinished(30000) || python.exitCode() != 0)
            return "python3 failed: " + python.readAllStandardError().toStdString();
        return python.readAllStandardOutput().trimmed().toStdString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(StartSite(true));
        QVERIFY(LoginAdmin());
        QVERIFY(AddUserWithRights(*m_site, "NoEventLog", 16, kEvtSecondUser, kEvtSecondPassword));
        {
            zp::server::LabelCollection writer(false);
            QVERIFY(writer.is_open());
            for (const auto& [uid, label] : kEvtLabels)
                writer.insert_element(uid, label);
        }
        L::LogEntrySeq events = EventsOf(kEvtForty, 40, L::EVENT_TYPE_QNB_FAN_FAILURE, "fan");
        for (const auto& more :
             {EventsOf(kEvtFortyOne, 41, L::EVENT_TYPE_HARDWARE_FAILURE, "hardware"),
              EventsOf(kEvtEightyFive, 85, L::EVENT_TYPE_PORT_THRESHOLD_VIOLATION_2, "level"),
              EventsOf(kEvtFour, kEvtFourCount, L::EVENT_TYPE_NEW_DEVICE, "new")})
            events.insert(events.end(), more.begin(), more.end());
        // One date, two events: the server's order is descending UID, the first logged shown second.
        events.push_back({kEvtBase, static_cast<int>(kEvtSameDate), "first of the twins",
                          L::EVENT_TYPE_HARDWARE_FAILURE, 0});
        events.push_back({kEvtBase, static_cast<int>(kEvtSameDate),
                          "second of the twins. Alarm Type: Threshold 3 Violation",
                          L::EVENT_TYPE_PORT_THRESHOLD_CLEAR, 0});
        QVERIFY(LogEvents(events));
        const std::string path = zp::server::ReadServerValue(zp::lathmere::kDatabaseValue);
        QVERIFY(!path.empty());
        QTRY_VERIFY_WITH_TIMEOUT(zp::lathmere::test::StoredEvents(path).size() >= events.size(), 30000);
        m_exports = m_site->Path() / "Exports";
        std::filesystem::create_directories(m_exports);
        m_reports = m_site->Path() / "event-reports";
        std::filesystem::create_directories(m_reports);
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", m_reports.c_str());
        const auto registered =
            zp::remote::test::RunCommand(std::string("'") + ZP_TEST_DOCUMENT_EXE + "' -Regserver " +
                                         Zephrin::Carrowmoss::ProgIDReportDocument + " '" +
                                         Zephrin::Carrowmoss::CLSIDReportDocument + "'");
        QCOMPARE(registered.status, 0);
        QVERIFY(PutThresholdNames());
        QVERIFY(StartHarness({"localhost", "admin", kAdminPassword}));
        QCOMPARE(m_harness->App().GetThresholdViolationNames()[2], std::string("Surge Violation"));
        QVERIFY(m_harness->App().GetEventViewDlg() != nullptr);
        QVERIFY(Dialog().IsConnected());
    }
    void cleanupTestCase()
    {
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
        StopSite();
    }
    void init()
    {
        if (m_harness)
            m_harness->Ui().messageBoxes.clear();
    }

    // 0, 40, 41 and 85 matching events: the pages as Next walks them, Next off on the last.
    void pagesOfTheMatchingEvents_data()
    {
        QTest::addColumn<long>("source");
        QTest::addColumn<std::vector<int>>("pages");
        QTest::newRow("none") << kEvtNone << std::vector<int>{0};
        QTest::newRow("forty") << kEvtForty << std::vector<int>{40};
        QTest::newRow("forty-one") << kEvtFortyOne << std::vector<int>{40, 1};
        QTest::newRow("eighty-five") << kEvtEightyFive << std::vector<int>{40, 40, 5};
    }
    void pagesOfTheMatchingEvents()
    {
        QFETCH(long, source);
        QFETCH(std::vector<int>, pages);
        CEventViewDlg& dlg = Dialog();
        Sources(dlg, {source});
        std::vector<int> seen;
        std::vector<std::string> ids;
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 seen.push_back(dlg.GetList()->GetItemCount());
                                 QVERIFY(!EvtButton(dlg, IDC_EVT_PREV)->isEnabled());
                                 while (EvtButton(dlg, IDC_EVT_NEXT)->isEnabled() && seen.size() < 10)
                                 {
                                     EvtButton(dlg, IDC_EVT_NEXT)->click();
                                     seen.push_back(dlg.GetList()->GetItemCount());
                                     QVERIFY(EvtButton(dlg, IDC_EVT_PREV)->isEnabled());
                                 }
                                 for (const auto& id : EvtColumn(dlg, 3))
                                     ids.push_back(id);
                                 if (source == kEvtEightyFive)
                                     EvtScreenshot(&dlg, "eventlog-dialog");
                             }));
        QCOMPARE(seen, pages);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{});
        QCOMPARE(dlg.m_bFilterBySources, 0);
    }

    // The Tools menu's Event Log: the sources a caller left set up are cleared, every source's events show,
    // newest first, forty to the page.
    void eventLogFromTheToolsMenu()
    {
        CEventViewDlg& dlg = Dialog();
        dlg.AddSourceFilter("Port 40", kEvtForty);
        std::string applied;
        int nRows = -1;
        bool bNext = false;
        WhenNestedOpens(nullptr,
                        [&](QWidget* w)
                        {
                            applied = dlg.m_strAppliedFilters;
                            nRows = dlg.GetList()->GetItemCount();
                            bNext = EvtButton(dlg, IDC_EVT_NEXT)->isEnabled();
                            static_cast<zp::ui::CDialog*>(w)->EndDialog(zp::ui::IDOK);
                        });
        QVERIFY(ChooseAdminMenuItem(*m_harness->App().GetMainFrame(), "Tools", ID_EVENT_LOG));
        QCOMPARE(applied, std::string("Show All Times \r\nShow All Sources \r\nShow All Event Types"));
        QCOMPARE(nRows, 40);
        QVERIFY(bNext);
        QVERIFY(dlg.m_Filters.m_strSources.empty());
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{});
    }

    // Open, Next, Next, Prev, Next on four segments: three segments asked for; Prev and the last Next show
    // the cached pages 2 and 3; the rows newest first, the threshold name the application's.
    void pagesComeFromTheCache()
    {
        CEventViewDlg& dlg = Dialog();
        Sources(dlg, {kEvtFour});
        const int nCallsBefore = dlg.SegmentCalls();
        std::vector<std::vector<std::string>> shown;
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 QCOMPARE(dlg.Pages().Parts(), 4);
                                 for (const int id : {IDC_EVT_NEXT, IDC_EVT_NEXT, IDC_EVT_PREV, IDC_EVT_NEXT})
                                 {
                                     EvtButton(dlg, id)->click();
                                     shown.push_back(EvtColumn(dlg, 3));
                                 }
                                 QCOMPARE(dlg.Pages().CurrentPage(), 3);
                                 QVERIFY(EvtButton(dlg, IDC_EVT_NEXT)->isEnabled());
                             }));
        QCOMPARE(dlg.SegmentCalls() - nCallsBefore, 3);
        QCOMPARE(shown.size(), std::size_t(4));
        QCOMPARE(shown[2], shown[0]); // page 2 again
        QCOMPARE(shown[3], shown[1]); // page 3 again
        QCOMPARE(shown[0].size(), std::size_t(40));
        // Newest first: the event IDs fall along the pages (the test logged the newest first).
        QVERIFY(std::stol(shown[0].front()) < std::stol(shown[0].back()));
        QVERIFY(std::stol(shown[0].back()) < std::stol(shown[1].front()));
    }

    // Two events of one date: after the sort, Properties on each row shows that row's own description; the
    // type of the cleared alarm and its description carry the application's name of threshold 3.
    void propertiesOfEventsOfOneDate()
    {
        CEventViewDlg& dlg = Dialog();
        Sources(dlg, {kEvtSameDate});
        const std::string surge = m_harness->App().GetThresholdViolationNames()[2];
        std::vector<std::pair<std::string, std::string>> boxes; // type, description
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                QCOMPARE(dlg.GetList()->GetItemCount(), 2);
                for (int row = 0; row < 2; ++row)
                {
                    dlg.GetList()->clearSelection();
                    (void)dlg.GetList()->SelectItem(row);
                    WhenNestedOpens(
                        &dlg,
                        [&](QWidget* box)
                        {
                            auto& details = static_cast<CEventViewDetails&>(*box);
                            boxes.emplace_back(
                                dynamic_cast<QLineEdit*>(details.GetDlgItem(IDC_EVT_DETAILS_TYPE))
                                    ->text()
                                    .toStdString(),
                                dynamic_cast<QPlainTextEdit*>(details.GetDlgItem(IDC_EVT_DETAILS_DESCRIPTION))
                                    ->toPlainText()
                                    .toStdString());
                            if (row == 0)
                                EvtScreenshot(box, "eventlog-properties");
                            details.EndDialog(zp::ui::IDOK);
                        });
                    EvtButton(dlg, IDC_EVT_PROPERTIES)->click();
                }
            }));
        QCOMPARE(boxes.size(), std::size_t(2));
        // The server sends the later logged first (descending UID at one date).
        QCOMPARE(boxes[0].first, "Alarm Cleared - " + surge);
        QCOMPARE(boxes[0].second, "second of the twins. Alarm Type: " + surge);
        QCOMPARE(boxes[1].first, std::string("Hardware Failure"));
        QCOMPARE(boxes[1].second, std::string("first of the twins"));
    }

    // The export of 85 events (its bytes, its lines newest first, Python's reader), of none, and Cancel in
    // the file dialog, which writes and asks nothing.
    void exportWritesEveryMatchingEvent()
    {
        CEventViewDlg& dlg = Dialog();
        const auto file85 = m_exports / "eighty-five.csv";
        const auto fileNone = m_exports / "none.csv";
        const auto fileCancel = m_exports / "cancel.csv";
        struct Case
        {
            long source;
            std::filesystem::path file;
        };
        for (const Case& c : {Case{kEvtEightyFive, file85}, Case{kEvtNone, fileNone}})
        {
            Sources(dlg, {c.source});
            m_harness->Ui().QueueFileName(c.file.string());
            QVERIFY(RunWhenShown(dlg, [&] { EvtButton(dlg, IDC_EVT_EXPORT)->click(); }));
        }
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{});
        // The proposed name: the site's export folder.
        {
            const auto& request = m_harness->Ui().fileDialogs.back().request;
            QCOMPARE(request.bOpen, false);
            QCOMPARE(request.defaultExt, std::string("csv"));
            QCOMPARE(request.fileName, (m_site->Path() / "Exports" / "*.csv").string());
        }
        const std::string bytes = EvtFileBytes(file85);
        QVERIFY(bytes.rfind("\xEF\xBB\xBF", 0) == 0);
        const auto lines = EvtCrLfLines(bytes.substr(3));
        QCOMPARE(lines.size(), std::size_t(88));
        QCOMPARE(lines[0], std::string("EventLog Export File"));
        QCOMPARE(lines[1], std::string(""));
        QCOMPARE(lines[2], std::string("Event ID,Source,Event Type,Date,Time,Description"));
        const std::string high = m_harness->App().GetThresholdViolationNames()[1];
        QVERIFY2(lines[3].find(",\"Stra\xc3\x9f"
                               "e 85, Ost\"," +
                               high + ",") != std::string::npos,
                 lines[3].c_str());
        QVERIFY2(lines[3].size() > 9 && lines[3].substr(lines[3].size() - 8) == ",level 0", lines[3].c_str());
        QVERIFY2(lines.back().substr(lines.back().size() - 9) == ",level 84", lines.back().c_str());
        QVERIFY(bytes.find('\n') == bytes.find("\r\n") + 1);
        QCOMPARE(CsvCheck(file85), std::string("88 [6] ['Stra\xc3\x9f"
                                               "e 85, Ost']"));
        QCOMPARE(EvtCrLfLines(EvtFileBytes(fileNone).substr(3)).size(), std::size_t(3));

        const std::size_t nDialogs = m_harness->Ui().fileDialogs.size();
        Sources(dlg, {kEvtEightyFive});
        QVERIFY(
            RunWhenShown(dlg, [&] { EvtButton(dlg, IDC_EVT_EXPORT)->click(); })); // nothing queued: Cancel
        QCOMPARE(m_harness->Ui().fileDialogs.size(), nDialogs + 1);
        QVERIFY(!std::filesystem::exists(fileCancel));
        QCOMPARE(dlg.m_strExportPath, fileNone.string());
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{});
    }

    // Print on page 2 of three: the report program's stream: the title, the header, the filter table, the
    // page's 40 rows of four cells as the list shows them, JustPrint(30).
    void printThePageOnShow()
    {
        CEventViewDlg& dlg = Dialog();
        Sources(dlg, {kEvtEightyFive});
        std::vector<std::vector<std::string>> rows;
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                EvtButton(dlg, IDC_EVT_NEXT)->click();
                for (int i = 0; i < dlg.GetList()->GetItemCount(); ++i)
                    rows.push_back({dlg.GetList()->GetItemText(i, 0), dlg.GetList()->GetItemText(i, 1),
                                    dlg.GetList()->GetItemText(i, 2), dlg.GetList()->GetItemText(i, 3)});
                EvtButton(dlg, IDC_EVT_PRINT)->click();
            }));
        QCOMPARE(rows.size(), std::size_t(40));
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_reports))
            files.push_back(entry.path());
        QCOMPARE(files.size(), std::size_t(1));
        std::vector<std::string> stream;
        {
            std::ifstream in(files[0]);
            for (std::string line; std::getline(in, line);)
                stream.push_back(line);
        }
        std::vector<std::string> expected = {
            "IReportDocument.InitReport()", "IReportDocument.AddTitle(\"Event Report\")",
            "", // the header: the server's clock, checked below
            "IReportDocument.AddFooter(\"\")", "IReportDocument.StartTable()"};
        const std::string label = "Stra\xc3\x9f"
                                  "e 85, Ost";
        for (const auto& [name, text] :
             std::vector<std::pair<std::string, std::string>>{{"Times Included:", "Show All Times"},
                                                              {"Sources Included:", label},
                                                              {"Event Types:", "Show All Event Types"}})
        {
            expected.push_back("IReportDocument.StartRow()");
            expected.push_back("IReportDocument.AddCell(\"" + name + "\")");
            expected.push_back("IReportDocument.AddCell(\"" + text + "\")");
            expected.push_back("IReportDocument.EndRow()");
        }
        expected.push_back("IReportDocument.EndTable()");
        expected.push_back("IReportDocument.StartTable()");
        for (const auto& row : rows)
        {
            expected.push_back("IReportDocument.StartRow()");
            for (const auto& cell : row)
                expected.push_back("IReportDocument.AddCell(\"" + cell + "\")");
            expected.push_back("IReportDocument.EndRow()");
        }
        expected.push_back("IReportDocument.EndTable()");
        expected.push_back("IReportDocument.EndData()");
        expected.push_back("IReportDocument.JustPrint(30)");
        QCOMPARE(stream.size(), expected.size());
        const std::string header = stream[2];
        QVERIFY2(header.rfind("IReportDocument.AddHeader(\"", 0) == 0 && header.size() > 40 &&
                     header.substr(header.size() - 17) == "  Events Report\")",
                 header.c_str());
        stream[2] = "";
        QCOMPARE(stream, expected);
    }

    // The past week with two types chosen in the filters dialog; a new dialog object reads the same filter
    // from the user's settings.
    void filterIsReadBackByANewDialog()
    {
        CEventViewDlg& dlg = Dialog();
        Sources(dlg, {kEvtFortyOne});
        std::string applied;
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                WhenNestedOpens(
                    &dlg,
                    [&](QWidget* w)
                    {
                        auto& filters = static_cast<CEventFiltersDlg&>(*w);
                        EvtButton(filters, IDC_EVT_PAST)->click();
                        static_cast<QComboBox*>(filters.GetDlgItem(IDC_EVT_PAST_COMBO))->setCurrentIndex(2);
                        EvtButton(filters, IDC_EVT_SELECTED_TYPES)->click();
                        auto* types = static_cast<CCheckListBoxEx*>(filters.GetDlgItem(IDC_EVT_TYPES));
                        for (int i = 0; i < types->count(); ++i)
                            if (types->item(i)->text() == "Hardware Failure" ||
                                types->item(i)->text() == "Fan Failure")
                                types->SetCheck(i, 1);
                        EvtScreenshot(w, "eventlog-filters");
                        EvtButton(filters, zp::ui::IDOK)->click();
                    });
                EvtButton(dlg, IDC_EVT_SET_FILTERS)->click();
                applied = dlg.m_strAppliedFilters;
            }));
        QCOMPARE(applied, std::string("Past Week \r\nPort 41 \r\nHardware Failure;Fan Failure"));
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{});
        CEventViewDlg other;
        QCOMPARE(other.m_Filters.m_nParmsMask, WORD(0x48));
        QCOMPARE(other.m_Filters.m_lTypeMask, 0x8L | 0x10L);
        QCOMPARE(other.m_Filters.m_nPastTime, 2);
        QCOMPARE(other.m_Filters.m_nTimePeriod, 2);
        QCOMPARE(other.m_Filters.BuildFilterDescription(),
                 std::string("Past Week \r\nShow All Sources \r\nHardware Failure;Fan Failure"));
        // Back to every event for the cases after this one.
        CEventFilter::Choices all;
        std::string refusal;
        zp::reg::CRegistryKey key;
        QCOMPARE(m_harness->App().GetAppSectionKey("EventFilters", key), static_cast<LONG>(ERROR_SUCCESS));
        QVERIFY(dlg.m_Filters.Commit(all, key.Handle(), refusal));
    }

    // A stored type list with a name that no longer is one (a threshold renamed since): that piece sets no
    // flag and checks no item; the other pieces do.
    void renamedTypeChecksNoItem()
    {
        zp::reg::CRegistryKey key;
        QCOMPARE(m_harness->App().GetAppSectionKey("EventFilters", key), static_cast<LONG>(ERROR_SUCCESS));
        QCOMPARE(key.WriteDword("nAllEventsRadio", 1), static_cast<LONG>(ERROR_SUCCESS));
        QCOMPARE(key.WriteString("strEventList", "Fan Failure;Old Name Violation;new device"),
                 static_cast<LONG>(ERROR_SUCCESS));
        CEventViewDlg other;
        QCOMPARE(other.m_Filters.m_lTypeMask, 0x10L);
        std::vector<std::string> checked;
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* types =
                                   static_cast<CCheckListBoxEx*>(other.m_Filters.GetDlgItem(IDC_EVT_TYPES));
                               for (int i = 0; i < types->count(); ++i)
                                   if (types->GetCheck(i) != 0)
                                       checked.push_back(types->item(i)->text().toStdString());
                               other.m_Filters.EndDialog(zp::ui::IDCANCEL);
                           });
        QCOMPARE(other.m_Filters.DoModal(), static_cast<int>(zp::ui::IDCANCEL));
        // The dialog finds its items without regard to case; the mask takes exact names only.
        QCOMPARE(checked, (std::vector<std::string>{"Fan Failure", "New Device"}));
        QCOMPARE(key.WriteDword("nAllEventsRadio", 0), static_cast<LONG>(ERROR_SUCCESS));
    }

    // A user without View Event Log: code 1's text and the dialog closes; a session the administrator
    // ended: code 30's text and the dialog closes.
    void returnCodesCloseTheDialog()
    {
        (void)m_harness->Exit();
        m_harness.reset();
        QVERIFY(StartHarness({"localhost", kEvtSecondUser, kEvtSecondPassword}));
        int nResult = -1;
        QVERIFY(!RunWhenShown(
            Dialog(), [] {}, &nResult));
        QCOMPARE(nResult, static_cast<int>(zp::ui::IDCANCEL));
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{kEvtNoPermission});
        (void)m_harness->Exit();
        m_harness.reset();

        QVERIFY(StartHarness({"localhost", "oper", kOperPassword}));
        QVERIFY(KickOffClientSessions(m_admin.token, "oper", "v2.7") >= 1);
        QVERIFY(!RunWhenShown(
            Dialog(), [] {}, &nResult));
        QCOMPARE(nResult, static_cast<int>(zp::ui::IDCANCEL));
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{kEvtLoggedOff});
        (void)m_harness->Exit();
        m_harness.reset();
        QVERIFY(StartHarness({"localhost", "admin", kAdminPassword}));
    }

    // The event server stopped (and not to be started) after the client started: Refresh shows the failed
    // call; an export shows its failure and leaves no file.
    void eventServerLostAfterStartUp()
    {
        CEventViewDlg& dlg = Dialog();
        Sources(dlg, {kEvtForty});
        const auto file = m_exports / "lost.csv";
        std::vector<std::string> messages;
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 QCOMPARE(dlg.GetList()->GetItemCount(), 40);
                                 (void)ServerScript("stop");
                                 QCOMPARE(ServerScript("disable").rfind("failed", 0), std::string::npos);
                                 EvtButton(dlg, IDC_EVT_REFRESH)->click();
                                 QCOMPARE(dlg.GetList()->GetItemCount(), 0);
                                 QVERIFY(!EvtButton(dlg, IDC_EVT_NEXT)->isEnabled());
                                 m_harness->Ui().QueueFileName(file.string());
                                 EvtButton(dlg, IDC_EVT_EXPORT)->click();
                                 messages = m_harness->Messages();
                             }));
        (void)ServerScript("enable");
        QCOMPARE(messages.size(), std::size_t(2));
        // The server's port refuses the link: the client's sentence for an unreachable server.
        QCOMPARE(messages[0], GetServerErrorText(static_cast<HRESULT>(0x800706BAu)));
        QCOMPARE(messages[1],
                 std::string("There was an error connecting to the server machine.  Please contact "
                             "your system administrator."));
        QVERIFY(!std::filesystem::exists(file));
    }
};

ZP_QTEST_MAIN(AldmoorEventLogDialogTest)
#include "AldmoorEventLogDialogTest.moc"
