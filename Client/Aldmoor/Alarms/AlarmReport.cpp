/*
 * Builds the alarms report and runs it behind a progress dialog. The dialog's tick reaches the
 * view's GenerateAlarmsReport, which gathers the clock, page title and setup connections and hands
 * them to WriteAlarmsReport. That function reads the alarm table and the configured levels and
 * pushes them as cells through CAlarmReport, which passes them to a writer driving the report
 * program. The writer is a stream, so the order of calls is the layout: Begin, then tables each
 * opened, filled and ended, then Publish once. Alarm strings must be registered before texts are
 * loaded, which is why several entry points call AddAlarmStrings.
 */
#include "Client/Aldmoor/Alarms/AlarmReport.h"

#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmSetupCalls.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/Alarms/AlarmTable.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <cstdio>

namespace
{
// The one failure code of GetAlarmSetup that gets its own message in LoadAlarmLevels; other
// failures are shown with their code in hex.
constexpr HRESULT kReportLoggedOff = static_cast<HRESULT>(0x80044009);
constexpr UINT kAlarmReportTickSeconds = 1;

// The writer used when CAlarmReport is given none. Only Create passes a result on; the other calls
// drop theirs, so a failure in the middle of a report does not stop the calls that follow.
class CReportProgramWriter final : public IAlarmReportWriter
{
public:
    BOOL Create() override { return m_driver.CreateDispatch(kReportProgId); }
    void InitReport() override { (void)m_driver.InitReport(); }
    void AddTitle(const std::string& text) override { m_driver.AddTitle(text); }
    void AddHeader(const std::string& text) override { (void)m_driver.AddHeader(text); }
    void AddFooter(const std::string& text) override { (void)m_driver.AddFooter(text); }
    void StartTable() override { (void)m_driver.StartTable(); }
    void StartRow() override { (void)m_driver.StartRow(); }
    void AddCell(const std::string& text) override { (void)m_driver.AddCell(text); }
    void EndRow() override { (void)m_driver.EndRow(); }
    void EndTable() override { (void)m_driver.EndTable(); }
    void EndData() override { (void)m_driver.EndData(); }
    void PublishReport(short nTemplate) override { (void)m_driver.PublishReport(nTemplate); }
    void Detach() override { m_driver.DetachDispatch(); }

private:
    CReportDriver m_driver;
};

// The # flag adds the 0x prefix, so a failure reads like 0x80044009: ten characters, well within
// the buffer.
std::string AlarmReportHr(HRESULT hr)
{
    char text[32];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(hr));
    return text;
}

// i runs from 0 to 3. The application's name wins when it is not empty; otherwise the default text
// is loaded by offset from the first threshold's id, so those four ids must stay consecutive.
std::string AlarmReportViolationName(int i)
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && !app->GetThresholdViolationNames()[static_cast<size_t>(i)].empty())
        return app->GetThresholdViolationNames()[static_cast<size_t>(i)];
    return zp::ui::LoadResString(IDS_ALARM_EV_THRESHOLD_1 + static_cast<UINT>(i));
}

// The level's name; empty for ALARMS_CLEARED and any value without one.
std::string AlarmLevelName(long alarm)
{
    switch (alarm)
    {
    case 0:
        return zp::ui::LoadResString(IDS_ALARM_LEVEL_NONE);
    case 2:
        return zp::ui::LoadResString(IDS_ALARM_LEVEL_WARNING);
    case 3:
        return zp::ui::LoadResString(IDS_ALARM_LEVEL_MINOR);
    case 4:
        return zp::ui::LoadResString(IDS_ALARM_LEVEL_MAJOR);
    case 5:
        return zp::ui::LoadResString(IDS_ALARM_LEVEL_CRITICAL);
    default:
        return {};
    }
}

// The event names the report prints for each kind's records, in record order.
std::vector<std::string> AlarmReportEventNames(int nKind)
{
    // WriteAlarmsReport pairs these names with the setup records by index alone, so adding,
    // removing or moving a name shifts the level printed beside each later one. For a port, the
    // first violation name stands at index 2 and gets the level of record 2. The system kind falls
    // to the default and has no names.
    const auto s = [](UINT nID) { return zp::ui::LoadResString(nID); };
    switch (nKind)
    {
    case ALARM_SETUP_QNB:
        return {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_HARDWARE_FAILURE),
                s(IDS_ALARM_EV_CONFIG_ERROR),    s(IDS_ALARM_EV_ONLINE),
                s(IDS_ALARM_EV_OFFLINE),         s(IDS_ALARM_EV_NEW_DEVICE),
                s(IDS_ALARM_EV_FAN_FAILURE),     s(IDS_ALARM_EV_HEALTH)};
    case ALARM_SETUP_JBN:
        return {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_HARDWARE_FAILURE),
                s(IDS_ALARM_EV_CONFIG_ERROR), s(IDS_ALARM_EV_COMM_FAILURE), s(IDS_ALARM_EV_CALIBRATION)};
    case ALARM_SETUP_PORT:
        return {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_THRESHOLD_ENABLED),
                AlarmReportViolationName(0),     AlarmReportViolationName(1),
                AlarmReportViolationName(2),     AlarmReportViolationName(3),
                s(IDS_ALARM_EV_INTERVAL),        s(IDS_ALARM_EV_OVERRANGE)};
    case ALARM_SETUP_ZDA:
        return {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_COMM_FAILURE)};
    default:
        return {};
    }
}

std::string AlarmReportTime(CZPServerDateTime& clock, const CZPDateTime& when)
{
    std::string strDate;
    std::string strTime;
    (void)clock.FormatLocalDate(strDate, &when, TRUE);
    (void)clock.FormatLocalTime(strTime, &when, TRUE);
    return strDate + " " + strTime;
}
} // namespace

// The default threshold texts are kept from construction on, because AddAlarmRow recognises a
// threshold event by comparing its text with them. The strings are registered first so that these
// loads find them.
CAlarmReport::CAlarmReport(std::unique_ptr<IAlarmReportWriter> writer)
    : m_writer(writer ? std::move(writer) : std::make_unique<CReportProgramWriter>())
{
    AddAlarmStrings();
    for (UINT i = 0; i < 4; ++i)
        m_strThresholdTypes[i] = zp::ui::LoadResString(IDS_ALARM_EV_THRESHOLD_1 + i);
}

CAlarmReport::~CAlarmReport() = default;

// A failed creation does not cut the sequence short: the title, header and footer are still sent,
// which the writer's contract allows, and the caller gets the result at the end.
BOOL CAlarmReport::Begin(const std::string& strHeader, const std::string& strFooter)
{
    const BOOL bCreated = m_writer->Create();
    m_writer->InitReport();
    m_writer->AddTitle(zp::ui::LoadResString(IDS_ALARM_REPORT_TITLE));
    m_writer->AddHeader(strHeader);
    m_writer->AddFooter(strFooter);
    return bCreated;
}

void CAlarmReport::StartTable()
{
    m_writer->StartTable();
}

void CAlarmReport::AddAlarmRow(const std::string& strTime, const std::string& strSource,
                               const std::string& strType)
{
    m_writer->StartRow();
    m_writer->AddCell(strTime);
    m_writer->AddCell(strSource);
    // The comparison uses the incoming text, not the cell being built, so a name already
    // substituted is not matched again. An event equal to the default text at index 2 prints the
    // current name of threshold 2; a text matching none of the four is printed unchanged.
    std::string strCell = strType;
    for (int i = 0; i < 4; ++i)
        if (strType == m_strThresholdTypes[static_cast<size_t>(i)])
            strCell = AlarmReportViolationName(i);
    m_writer->AddCell(strCell);
    m_writer->EndRow();
}

void CAlarmReport::AddPairRow(const std::string& strFirst, const std::string& strSecond)
{
    m_writer->StartRow();
    m_writer->AddCell(strFirst);
    m_writer->AddCell(strSecond);
    m_writer->EndRow();
}

void CAlarmReport::EndTable(BOOL bAddEmptyRow)
{
    // The empty row has the same three cells as an alarm row, so a table without alarms keeps its
    // columns.
    if (bAddEmptyRow)
        AddAlarmRow({}, {}, {});
    m_writer->EndTable();
}

// Detach comes last because the writer still needs the document to end the data and publish it.
void CAlarmReport::Publish()
{
    m_writer->EndData();
    m_writer->PublishReport(CReportDriver::TEMPLATE_ALARMS);
    m_writer->Detach();
}

BOOL LoadAlarmLevels(IAlarmSetupCalls& setups, std::array<std::vector<std::string>, 5>& levels,
                     QWidget* parent)
{
    // The names are appended further down, so leftovers from an earlier call would shift every
    // index.
    for (auto& kind : levels)
        kind.clear();
    // All five kinds are connected before any is read, and the first failure ends the load. The
    // system kind counts too, although WriteAlarmsReport prints no table for it.
    for (const int nKind :
         {ALARM_SETUP_QNB, ALARM_SETUP_JBN, ALARM_SETUP_PORT, ALARM_SETUP_SYSTEM, ALARM_SETUP_ZDA})
    {
        const HRESULT hr = setups.Connect(nKind);
        if (FAILED(hr))
        {
            const std::string code = AlarmReportHr(hr);
            zp::ui::UiMessageBox(
                parent, FormatMessageText(zp::ui::LoadResString(IDS_ALARM_SERVER_NO_RESPONSE), {code}),
                zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    // A successful Connect is not taken as enough: each kind must also report itself connected
    // before the reads begin.
    for (int nKind = 0; nKind < ALARM_SETUP_KINDS; ++nKind)
        if (!setups.IsConnected(nKind))
        {
            zp::ui::UiMessageBox(parent, zp::ui::LoadResString(IDS_ALARM_NO_SETUP_CONNECT),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return FALSE;
        }
    // Records are collected here first and turned into names only after all five reads succeed, so
    // a FALSE return leaves every list in levels empty rather than half filled.
    std::array<CAlarmSetupArray, 5> records;
    for (const int nKind :
         {ALARM_SETUP_SYSTEM, ALARM_SETUP_QNB, ALARM_SETUP_ZDA, ALARM_SETUP_JBN, ALARM_SETUP_PORT})
    {
        // The edit version matters only when setups are stored back; the report just reads them,
        // so it is dropped.
        long lVersion = 0;
        const HRESULT hr =
            setups.GetAlarmSetup(nKind, AlarmSetupSize(nKind), lVersion, records[static_cast<size_t>(nKind)]);
        if (FAILED(hr))
        {
            const std::string text =
                hr == kReportLoggedOff
                    ? zp::ui::LoadResString(IDS_ALARM_LOGGED_OFF_READ)
                    : FormatMessageText(zp::ui::LoadResString(IDS_ALARM_NO_SETUP_READ), {AlarmReportHr(hr)});
            zp::ui::UiMessageBox(parent, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    // A record whose level has no name still adds an empty string, which keeps each name at its
    // record's index.
    for (int nKind = 0; nKind < ALARM_SETUP_KINDS; ++nKind)
        for (const CAlarmSetupRecord& record : records[static_cast<size_t>(nKind)])
            levels[static_cast<size_t>(nKind)].push_back(AlarmLevelName(record.alarm));
    return TRUE;
}

BOOL WriteAlarmsReport(const CAlarmTable& table, CAlarmReport& report, IAlarmSetupCalls* setups,
                       CZPServerDateTime& clock, const std::string& strPageTitle, QWidget* parent)
{
    AddAlarmStrings();
    // Checked before Begin, so an empty table never starts the report program.
    if (table.GetCount() <= 0)
    {
        zp::ui::UiMessageBox(parent, zp::ui::LoadResString(IDS_ALARM_NO_ALARMS_TO_REPORT),
                             zp::ui::MB_OK | zp::ui::MB_ICONINFORMATION);
        return FALSE;
    }
    const CZPDateTime now = clock.Now();
    const std::string strStamp = AlarmReportTime(clock, now);
    std::string strHeader;
    if (strPageTitle.empty())
    {
        strHeader = zp::ui::LoadResString(IDS_ALARM_REPORT_HEADER);
        strHeader.replace(strHeader.find("%s"), 2, strStamp);
    }
    else
        strHeader = strStamp + "  " + strPageTitle;
    (void)report.Begin(strHeader, {});

    // Each severity gets its own table from a full pass over the alarm table, and rows keep that
    // table's order. The current severity decides, not the highest: an alarm now at 3 that once
    // reached 5 appears in the third table. Records at 0 or 1 are not printed.
    for (const int nSeverity : {5, 4, 3, 2})
    {
        report.StartTable();
        BOOL bAny = FALSE;
        for (const auto& [lUid, nodes] : table.Elements())
            for (const CAlarmNode& node : nodes)
                if (node.m_nCurrentType == nSeverity)
                {
                    report.AddAlarmRow(AlarmReportTime(clock, node.m_AlarmTime), node.m_strSource,
                                       node.m_strEvent);
                    bAny = TRUE;
                }
        report.EndTable(bAny ? FALSE : TRUE);
    }

    std::array<std::vector<std::string>, 5> levels;
    // With no setups the load is skipped without a message. If it fails, its message appears while
    // the report is already under way; the event names are then printed with empty levels and the
    // report is still published.
    const BOOL bLoaded = setups != nullptr && LoadAlarmLevels(*setups, levels, parent);
    // Each row's level is its own record's: two thresholds of one name still print their own levels.
    for (const int nKind : {ALARM_SETUP_QNB, ALARM_SETUP_JBN, ALARM_SETUP_PORT, ALARM_SETUP_ZDA})
    {
        report.StartTable();
        const std::vector<std::string> names = AlarmReportEventNames(nKind);
        const std::vector<std::string>& kindLevels = levels[static_cast<size_t>(nKind)];
        // The names set the number of rows. Should a kind return fewer records than names, say 5
        // for 8, the last three rows get an empty level.
        for (size_t i = 0; i < names.size(); ++i)
            report.AddPairRow(names[i], bLoaded && i < kindLevels.size() ? kindLevels[i] : std::string());
        report.EndTable(FALSE);
    }
    report.Publish();
    return TRUE;
}

void CAlarmFormListView::GenerateAlarmsReport()
{
    CZPServerDateTime clock(GetServerName());
    std::string strTitle;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetPageSetup() != nullptr)
        strTitle = app->GetPageSetup()->GetAlarmReportTitle();
    // The view's options can supply their own setup calls; otherwise the application's are made.
    // They are owned here and so live until the report has been written.
    const std::unique_ptr<IAlarmSetupCalls> setups =
        m_options.setupCalls ? m_options.setupCalls() : MakeApplicationAlarmSetupCalls();
    (void)WriteAlarmsReport(m_alarmTable, *m_report, setups.get(), clock, strTitle, this);
}

void CAlarmReportAnimate::Execute(CAlarmFormListView* pView)
{
    AddAlarmStrings();
    // The view must be stored before Run, since the dialog's tick reaches it through Generate.
    m_pView = pView;
    SetStatusText(zp::ui::LoadResString(IDS_ALARM_REPORT_GENERATING));
    (void)Run(IDR_REPORT_ANIMATION, zp::ui::LoadResString(IDS_ALARM_REPORT_CAPTION), kAlarmReportTickSeconds,
              FALSE, TRUE);
}

BOOL CAlarmReportAnimate::Execute()
{
    // A tick that comes while the report program is being driven (its calls pump the messages) waits.
    if (m_bBusy)
        return TRUE;
    // The flag stays set through EndDialog, so a tick arriving while the dialog closes does not
    // start a second report.
    m_bBusy = TRUE;
    Generate();
    EndDialog(1);
    m_bBusy = FALSE;
    return FALSE;
}

void CAlarmReportAnimate::Generate()
{
    if (m_pView != nullptr)
        m_pView->GenerateAlarmsReport();
}
