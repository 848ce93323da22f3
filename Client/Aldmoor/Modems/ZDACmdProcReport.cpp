// CZDACmdProc's share of the Device/Port Configuration Report: one whole report document for one physical
// modem (template 31).
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRecords.h"
#include "Client/Aldmoor/Modems/ModemRules.h"
#include "Client/Aldmoor/Modems/ZDACmdProc.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/StringTable.h"

#include <cstdio>

namespace
{
// The driver's results are dropped on purpose, so one cell that fails does not stop the rest of
// the report.
void ZdaReportRow(CReportDriver& report, const std::string& label, const std::string& value)
{
    (void)report.StartRow();
    (void)report.AddCell(label);
    (void)report.AddCell(value);
    (void)report.EndRow();
}

// Takes an OLE date, a count of days with the time of day as the fraction, and joins the local
// date and time with one blank. One clock serves the whole report, so the header and the date rows
// are formatted alike.
std::string ZdaReportDateTime(CZPServerDateTime& clock, double value)
{
    CZPDateTime when;
    when.SetOleDate(value);
    std::string date, time;
    (void)clock.FormatLocalDate(date, &when, TRUE);
    (void)clock.FormatLocalTime(time, &when, TRUE);
    return date + " " + time;
}

// One blank after every line feed.
std::string ZdaNotesBlock(const std::string& notes)
{
    // For example "a\nb" becomes "a\n b"; empty notes stay empty.
    std::string block;
    for (const char c : notes)
    {
        block += c;
        if (c == '\n')
            block += ' ';
    }
    return block;
}
} // namespace

void CZDACmdProc::WriteConfigReport(long lUid)
{
    // 1, 2.
    CReportDriver report;
    if (!report.CreateDispatch(kReportProgId))
        return;
    if (!m_pZdaProperties)
        return;
    const long token = GetSecurityToken();
    CZdaRecords r;
    // All the records are read before the document is started, so a refused read is reported and
    // leaves no half-filled report behind.
    const HRESULT hr = m_pZdaProperties->GetAll(token, lUid, r);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // 3, 4.
    (void)report.InitReport();
    report.AddTitle(zp::ui::LoadResString(46264));
    CZPServerDateTime clock(GetServerName());
    const std::string now = ZdaReportDateTime(clock, clock.Now().m_dtValue.m_dt);
    CAldmoorApp* app = CAldmoorApp::Instance();
    // Without an application or a page setup the title is empty, which selects the standard header
    // below.
    const std::string title = app != nullptr && app->GetPageSetup() != nullptr
                                  ? app->GetPageSetup()->GetDeviceReportTitle()
                                  : std::string();
    char header[1024];
    // The standard header comes from the string table and takes the time as its only argument; a
    // title of the user's own is put after the time instead. snprintf cuts at 1023 characters, so
    // a very long title is shortened and cannot run past the buffer.
    if (title.empty())
        std::snprintf(header, sizeof header, zp::ui::LoadResString(IDS_ZDA_REPORT_HEADER).c_str(),
                      now.c_str());
    else
        std::snprintf(header, sizeof header, "%s  %s", now.c_str(), title.c_str());
    (void)report.AddHeader(header);
    (void)report.AddFooter("");
    // 5.
    (void)report.AddTextBlock(r.general.label);
    // 6.
    (void)report.StartTable();
    std::string qnbLabel, qnbLocation;
    // A failure here is not reported, since the general record already holds a location to print.
    // On success the unit's label and its location take two rows, the second with a blank label so
    // that it reads as a continuation.
    if (SUCCEEDED(m_pZdaProperties->GetReportData(token, lUid, qnbLabel, qnbLocation)))
    {
        ZdaReportRow(report, "Location:", qnbLabel);
        ZdaReportRow(report, " ", qnbLocation);
    }
    else
        ZdaReportRow(report, "Location:", r.general.location);
    char id[32];
    std::snprintf(id, sizeof id, "%d", static_cast<int>(lUid));
    ZdaReportRow(report, "ID Number:", id);
    (void)report.EndTable();
    // 7.
    (void)report.StartTable();
    ZdaReportRow(report, "Model Number:", r.hardware.modelNumber);
    ZdaReportRow(report, "Serial Number:", r.hardware.serialNumber);
    ZdaReportRow(report, "Firmware Rev:", r.hardware.firmwareRev);
    (void)report.EndTable();
    // 8.
    (void)report.StartTable();
    ZdaReportRow(report, "Created:", ZdaReportDateTime(clock, r.general.creationDate));
    ZdaReportRow(report, "Last Changed Date:", ZdaReportDateTime(clock, r.general.modifyDate));
    ZdaReportRow(report, "Last Changed By:", r.general.lastUser);
    (void)report.EndTable();
    // 9.
    (void)report.StartTable();
    // Uses the variant that never answers with an empty text, so the row always has a value.
    ZdaReportRow(report, "Alarm State:", ZdaAlarmStateName(r.status.alarmState));
    // A disabled device overrides its own flags: with ZDAEnable 0 and alarmEnable 1 the Alarms row
    // still says Disabled.
    const bool bEnabled = r.status.ZDAEnable != 0;
    ZdaReportRow(report, "Device:", bEnabled ? "Enabled" : "Disabled");
    ZdaReportRow(report, "Alarms:", bEnabled && r.status.alarmEnable != 0 ? "Enabled" : "Disabled");
    ZdaReportRow(report, "Broadcast:", bEnabled && r.status.broadcastEnable != 0 ? "Enabled" : "Disabled");
    (void)report.EndTable();
    // 10, 11.
    (void)report.AddTextBlock(ZdaNotesBlock(r.notes.notes));
    (void)report.EndData();
    (void)report.PublishReport(CReportDriver::TEMPLATE_ZDA_JBN_CONFIG);
    // Comes last because every report call above goes through the object that this lets go.
    report.ReleaseDispatch();
}
