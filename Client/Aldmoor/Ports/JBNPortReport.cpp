// CJBNPortCmdProc's share of the Device/Port Configuration Report: one whole report document for one port
// (template 21).
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Ports/JbnPortCalls.h"
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Ports/JbnPortRecords.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPServerDateTime.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>

namespace
{
// Each call writes one row, its cells from left to right in list order, so the length of the list
// sets the number of columns. Rows of one table should therefore agree, with a blank cell where
// nothing is shown. The driver's results are dropped, so a cell that fails does not stop the
// report.
void PortReportRow(CReportDriver& report, std::initializer_list<std::string> cells)
{
    (void)report.StartRow();
    for (const std::string& cell : cells)
        (void)report.AddCell(cell);
    (void)report.EndRow();
}

// The value is an OLE date: whole days since 30 December 1899, with the time of day as the
// fraction. 2.5 is thus noon on 1 January 1900. The creation and change dates in the port's
// records use the same form.
std::string PortReportDateTime(CZPServerDateTime& clock, double value)
{
    CZPDateTime when;
    when.SetOleDate(value);
    std::string date, time;
    (void)clock.FormatLocalDate(date, &when, TRUE);
    (void)clock.FormatLocalTime(time, &when, TRUE);
    return date + " " + time;
}
} // namespace

// The steps that can end the report come before InitReport, so nothing is begun that could not be
// filled. Only a failed GetAll is shown to the user; a report program that does not start or a
// missing proxy ends the method silently.
void CJBNPortCmdProc::WriteConfigReport(long lUid)
{
    CReportDriver report;
    if (!report.CreateDispatch(kReportProgId))
        return;
    // A factory set in m_options takes the place of the remote calls. Without one, the result is
    // null when there is no proxy, hence the check below.
    std::unique_ptr<IJbnPortPropertiesCalls> properties =
        m_options.portProperties ? m_options.portProperties()
                                 : MakeRemotePortPropertiesCalls(GetPortProperties());
    if (!properties)
        return;
    // 1.
    const long token = GetSecurityToken();
    CJbnPortRecords r;
    const HRESULT hr = properties->GetAll(token, lUid, r);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // The result is ignored because the model serves only the default header. If it stays empty,
    // that header ends in "Device Report: -Port".
    std::string model;
    (void)GetJbnModelName(lUid, model);
    // 2.
    (void)report.InitReport();
    report.AddTitle("Device/Port Configuration Report");
    CZPServerDateTime clock(GetServerName());
    const std::string reportTime = PortReportDateTime(clock, clock.Now().m_dtValue.m_dt);
    CAldmoorApp* app = CAldmoorApp::Instance();
    // Without an application object or page setup the title is empty, which selects the default
    // header just as an unset title does.
    const std::string title = app != nullptr && app->GetPageSetup() != nullptr
                                  ? app->GetPageSetup()->GetDeviceReportTitle()
                                  : std::string();
    // snprintf cuts at the buffer's size, so a very long title loses its end after 1023 characters
    // instead of overrunning.
    char header[1024];
    if (title.empty())
        std::snprintf(header, sizeof header, "%s  Device Report: %s-Port", reportTime.c_str(), model.c_str());
    else
        std::snprintf(header, sizeof header, "%s  %s", reportTime.c_str(), title.c_str());
    (void)report.AddHeader(header);
    (void)report.AddFooter("");
    (void)report.AddTextBlock(r.general.label);
    // 3.
    (void)report.StartTable();
    std::string unitLabel, unitLocation, portLocation;
    short slot = 0, portNumber = 0;
    double tpc = 0.0, maxPower = 0.0;
    const auto portPrx = GetPortProperties();
    // This second call goes straight to the proxy, even when m_options supplied the records. A
    // missing proxy becomes E_POINTER and so takes the same path as a failed call. tpc and
    // maxPower are filled only because the call returns them; the rows below print r.hardware.
    const HRESULT hrData = portPrx
                               ? zp::remote::Modal(
                                     [&]
                                     {
                                         return static_cast<HRESULT>(portPrx->GetReportData(
                                             static_cast<int>(token), static_cast<int>(lUid), unitLabel,
                                             unitLocation, slot, portNumber, portLocation, tpc, maxPower));
                                     })
                               : E_POINTER;
    // A failure here is not reported. The report goes on with the single location text from the
    // general record instead of the four rows for unit, place, slot and port.
    if (SUCCEEDED(hrData))
    {
        PortReportRow(report, {"Location:", unitLabel});
        PortReportRow(report, {" ", unitLocation});
        PortReportRow(report, {" ", "Slot " + std::to_string(slot)});
        PortReportRow(report, {" ", "Port " + std::to_string(portNumber)});
    }
    else
        PortReportRow(report, {"Location:", r.general.location});
    PortReportRow(report, {"ID Number:", std::to_string(static_cast<int>(lUid))});
    (void)report.EndTable();
    // 4.
    (void)report.StartTable();
    // One buffer serves both values: each row copies the text into its own string before the next
    // snprintf overwrites it.
    char text[64];
    std::snprintf(text, sizeof text, "%0.1f", r.hardware.testPointComp);
    PortReportRow(report, {"Test Point Compensation:", text, "dB"});
    // The conversion works in place on this copy, so the record stays as read. Without an
    // application object the stored value is printed unconverted. The format forces a sign, so 3
    // appears as "+3.0".
    double attenuation = r.hardware.maxInputPower;
    if (app != nullptr)
        app->m_units.FromDBmV(&attenuation);
    std::snprintf(text, sizeof text, "%+0.1f", attenuation);
    PortReportRow(report, {"Attenuation:", text, "dB"});
    (void)report.EndTable();
    // 5.
    (void)report.StartTable();
    PortReportRow(report, {"Created:", PortReportDateTime(clock, r.general.creationDate)});
    PortReportRow(report, {"Last Changed Date:", PortReportDateTime(clock, r.general.modifyDate)});
    PortReportRow(report, {"Last Changed By:", r.general.lastUser});
    (void)report.EndTable();
    // 6.
    (void)report.StartTable();
    PortReportRow(report, {"Alarm State:", QnbSeverityName(r.status.alarmState)});
    // A disabled port shows alarms and threshold checking as disabled whatever its own flags say:
    // JBNEnable 0 with alarmEnable 1 still prints "Disabled" for alarms.
    const bool bEnabled = r.status.JBNEnable != 0;
    PortReportRow(report, {"Device:", bEnabled ? "Enabled" : "Disabled"});
    PortReportRow(report, {"Alarms:", bEnabled && r.status.alarmEnable != 0 ? "Enabled" : "Disabled"});
    PortReportRow(report,
                  {"Threshold Checking:", bEnabled && r.status.limitEnable != 0 ? "Enabled" : "Disabled"});
    // The row has three outcomes: "0.0" for a disabled port, an empty cell for an enabled port
    // whose plan cannot be fetched, and otherwise the version from the plan's header. The other
    // header values are read only because GetHeaderInfo returns them together.
    std::string version = "0.0";
    if (bEnabled)
    {
        version.clear();
        if (const auto planEdit = GetPlanEdit())
        {
            CMonitoringPlan plan;
            if (plan.GetLatest(lUid, planEdit, TRUE))
            {
                std::string creator, modifier;
                std::time_t modified = 0;
                long a1 = 0, a2 = 0, a3 = 0, a4 = 0, interval = 0, enabled = 0;
                plan.GetHeaderInfo(version, creator, modified, modifier, a1, a2, a3, a4, interval, enabled);
            }
        }
    }
    PortReportRow(report, {"Plan Version:", version});
    (void)report.EndTable();
    // 7.
    (void)report.AddTextBlock(QnbNotesBlock(r.notes.notes));
    (void)report.EndData();
    (void)report.PublishReport(CReportDriver::TEMPLATE_PORT_CONFIG);
    report.DetachDispatch();
}
