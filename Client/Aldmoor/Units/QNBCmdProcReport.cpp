// CQNBCmdProc's share of the Device/Port Configuration Report: one whole report document for one control
// unit (template 28).
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QNBCmdProc.h"
#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/StringTable.h"

#include <cstdio>
#include <initializer_list>

namespace
{
// The report shows slotTable 0 to 15; a larger answer is cut there.
constexpr int kQnbReportSlots = 16;

// The value is narrowed to int before printing, so numbers appear as signed decimals without
// padding or separators.
std::string QnbReportNumber(long value)
{
    return std::to_string(static_cast<int>(value));
}

// Must be called between StartTable and EndTable. The number of strings sets the number of cells,
// and a cell that fails does not stop the rest of the row.
void QnbReportRow(CReportDriver& report, std::initializer_list<std::string> cells)
{
    (void)report.StartRow();
    for (const std::string& cell : cells)
        (void)report.AddCell(cell);
    (void)report.EndRow();
}

// Turns the server's date values into text through one clock object made for the server's name, so
// all dates of a report are converted alike. The values are OLE dates, days since 30 December 1899
// with the time as the fraction: before any conversion by the clock, 2.25 is 1 January 1900,
// 06:00.
class CQnbReportDates
{
public:
    CQnbReportDates() : m_clock(GetServerName()) {}
    std::string Date(double value)
    {
        CZPDateTime when;
        when.SetOleDate(value);
        std::string date;
        (void)m_clock.FormatLocalDate(date, &when, TRUE);
        return date;
    }
    std::string DateTime(double value)
    {
        CZPDateTime when;
        when.SetOleDate(value);
        std::string date, time;
        (void)m_clock.FormatLocalDate(date, &when, TRUE);
        (void)m_clock.FormatLocalTime(time, &when, TRUE);
        return date + " " + time;
    }
    // Passes the clock's time back through DateTime, so the report's own time has the same form as
    // the stamps in its tables.
    std::string Now()
    {
        const CZPDateTime now = m_clock.Now();
        return DateTime(now.m_dtValue.m_dt);
    }

private:
    CZPServerDateTime m_clock;
};
} // namespace

// Writes the document strictly in sequence, from InitReport through title, header, footer, tables
// and notes to EndData and PublishReport. The unit's records are read in a single GetAll before
// InitReport, so a failed read is reported without a document having been begun.
void CQNBCmdProc::WriteConfigReport(long lUid)
{
    // 1, 2.
    CReportDriver report;
    if (!report.CreateDispatch(kReportProgId))
        return;
    if (!m_pQnbProperties)
        return;
    const long token = GetSecurityToken();
    CQnbRecords r;
    const HRESULT hr = m_pQnbProperties->GetAll(token, lUid, r);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // 3 to 5.
    (void)report.InitReport();
    CQnbReportDates dates;
    // Taken once, before the tables are written, so it marks the start of the report.
    const std::string reportTime = dates.Now();
    report.AddTitle(zp::ui::LoadResString(IDS_QNB_REPORT_TITLE));
    CAldmoorApp* app = CAldmoorApp::Instance();
    // Without an application object or page setup the title is empty, and the standard header is
    // used.
    const std::string title = app != nullptr && app->GetPageSetup() != nullptr
                                  ? app->GetPageSetup()->GetDeviceReportTitle()
                                  : std::string();
    // snprintf always ends the text inside this array, so a very long title is cut at 1023 bytes.
    char header[1024];
    // Without a title the resource string itself is the format and must hold exactly one %s, for
    // the time. With a title, the header is the time, two spaces and the title.
    if (title.empty())
        std::snprintf(header, sizeof header, zp::ui::LoadResString(IDS_QNB_REPORT_HEADER).c_str(),
                      reportTime.c_str());
    else
        std::snprintf(header, sizeof header, "%s  %s", reportTime.c_str(), title.c_str());
    (void)report.AddHeader(header);
    (void)report.AddFooter("");
    // 6. Tables 1 to 8.
    (void)report.StartTable();
    QnbReportRow(report, {r.general.label, r.general.location});
    (void)report.EndTable();
    (void)report.StartTable();
    QnbReportRow(report, {"ID Number:", QnbReportNumber(lUid)});
    (void)report.EndTable();
    (void)report.StartTable();
    const auto& hw = r.hardware;
    QnbReportRow(report, {"Model Number:", hw.modelNumber, "SBC Model Number:", hw.SBCModelNumber});
    QnbReportRow(report, {"Serial No:", hw.serialNumber, "SBC Flash:", hw.flashSize});
    QnbReportRow(report, {"Calibration Date:", dates.Date(hw.calibrationDate), "SBC RAM:", hw.ramSize});
    QnbReportRow(report, {"Firmware Rev:", hw.softwareRev, "Boot Firmware Rev:", hw.firmwareRev});
    (void)report.EndTable();
    (void)report.StartTable();
    // QnbHardDiskRows decides how many rows appear and must stay within the size of hardDiskInfo.
    // Disks are numbered from 1, so entry 0 is printed as 1.
    for (int k = 0; k < QnbHardDiskRows(hw); ++k)
    {
        const auto& disk = hw.hardDiskInfo[static_cast<size_t>(k)];
        QnbReportRow(report, {QnbReportNumber(k + 1), QnbReportNumber(disk.capacity),
                              QnbReportNumber(disk.usedSpace), QnbReportNumber(disk.freeSpace)});
    }
    (void)report.EndTable();
    // Table 5: the slot table. Decision: without the management interface it is the failed read's row.
    (void)report.StartTable();
    std::vector<Zephrin::Brenmarsh::SLOT_TABLE> slotTable;
    const HRESULT hrSlots = m_pQnbManagement
                                ? m_pQnbManagement->GetSlotTable(token, lUid, kQnbReportSlots, slotTable)
                                : E_POINTER;
    // Eight blank cells keep the width of a normal row, which has four pairs of slot number and
    // device name.
    if (FAILED(hrSlots))
        QnbReportRow(report, {" ", " ", " ", " ", " ", " ", " ", " "});
    else
    {
        // After this, indexes 0 to 15 exist whatever the server sent: an answer of 10 slots gains
        // six zeroed entries, one of 20 loses its last four.
        slotTable.resize(kQnbReportSlots); // missing slotTable read as empty ones
        for (int row = 0; row < 4; ++row)
        {
            (void)report.StartRow();
            for (int column = 0; column < 4; ++column)
            {
                // Slots run down the columns and not along the rows: the first row shows 0, 4, 8
                // and 12, the last one 3, 7, 11 and 15.
                const int slot = row + column * 4;
                (void)report.AddCell(QnbReportNumber(slot));
                (void)report.AddCell(QnbSlotDeviceName(
                    static_cast<unsigned short>(slotTable[static_cast<size_t>(slot)].detDevType)));
            }
            (void)report.EndRow();
        }
    }
    (void)report.EndTable();
    (void)report.StartTable();
    QnbReportRow(report, {"IP Address:", r.comm.IPAddress});
    (void)report.EndTable();
    (void)report.StartTable();
    QnbReportRow(report, {"Created:", dates.DateTime(r.general.creationDate)});
    QnbReportRow(report, {"Last Changed Date:", dates.DateTime(r.general.modifyDate)});
    QnbReportRow(report, {"Last Changed By:", r.general.lastUser});
    (void)report.EndTable();
    (void)report.StartTable();
    QnbReportRow(report, {"Alarm State:", QnbSeverityName(r.status.alarmState)});
    // A disabled unit overrides its own flags in the two rows that follow: with QNBEnable 0 and
    // alarmEnable 1, the alarms still read "Disabled".
    const bool bEnabled = r.status.QNBEnable != 0;
    QnbReportRow(report, {"Device:", bEnabled ? "Enabled" : "Disabled"});
    QnbReportRow(report, {"Alarms:", bEnabled && r.status.alarmEnable != 0 ? "Enabled" : "Disabled"});
    QnbReportRow(report,
                 {"Threshold Checking:", bEnabled && r.status.limitEnable != 0 ? "Enabled" : "Disabled"});
    (void)report.EndTable();
    // 7, 8.
    (void)report.AddTextBlock(QnbNotesBlock(r.notes.notes));
    (void)report.EndData();
    (void)report.PublishReport(CReportDriver::TEMPLATE_QNB_CONFIG);
    // Comes after PublishReport, which still needs the driver. The result of publishing is
    // ignored, so the driver is released even when that call reports a failure.
    report.ReleaseDispatch();
}
