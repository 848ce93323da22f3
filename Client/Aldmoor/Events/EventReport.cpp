/*
 * Streams the event report to the report driver in a fixed order: Begin opens the document and
 * sets title, header and footer, the filter table comes first, then the table of rows, and Publish
 * prints it. GenerateReport runs the whole sequence; the other methods are its steps and share the
 * one driver object, so they depend on being called in that order.
 */
#include "Client/Aldmoor/Events/EventReport.h"

#include "Client/Aldmoor/Events/EventStrings.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <cstdio>

std::string CEventReport::MakeHeader(const std::string& strDateTime, const std::string& strTitle)
{
    AddEventStrings();
    // A given title bypasses the string resource; the resource supplies the wording only when the
    // title is empty.
    if (!strTitle.empty())
        return strDateTime + "  " + strTitle;
    const std::string format = zp::ui::LoadResString(IDS_EVENT_REPORT_HEADER);
    std::string header;
    // The first "%s" is replaced by hand, with + 2 stepping over its two characters. For "%s
    // Events Report" the position is 0, so the time comes first and the rest follows. A text
    // without "%s" is returned unchanged.
    const std::size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    header = format.substr(0, at) + strDateTime + format.substr(at + 2);
    return header;
}

void CEventReport::Begin(const std::string& strHeader, const std::string& strFooter)
{
    AddEventStrings();
    (void)m_report.CreateDispatch(kReportProgId);
    (void)m_report.InitReport();
    m_report.AddTitle(zp::ui::LoadResString(IDS_EVENT_REPORT_TITLE));
    (void)m_report.AddHeader(strHeader);
    (void)m_report.AddFooter(strFooter);
}

void CEventReport::StartTable()
{
    (void)m_report.StartTable();
}

void CEventReport::AddRow(const std::string& strType, const std::string& strSource,
                          const std::string& strDate, const std::string& strId)
{
    (void)m_report.StartRow();
    // The order of this list is the column order: type, source, date, id.
    for (const std::string* cell : {&strType, &strSource, &strDate, &strId})
        (void)m_report.AddCell(*cell);
    (void)m_report.EndRow();
}

void CEventReport::AddFilterTable(const std::string& strTimes, const std::string& strSources,
                                  const std::string& strTypes)
{
    (void)m_report.StartTable();
    // The rows hold pointers to the caller's strings, which avoids copies and is sound because
    // they are used only within this call.
    const std::pair<const char*, const std::string*> rows[3] = {
        {"Times Included:", &strTimes}, {"Sources Included:", &strSources}, {"Event Types:", &strTypes}};
    for (const auto& [label, text] : rows)
    {
        (void)m_report.StartRow();
        (void)m_report.AddCell(label);
        (void)m_report.AddCell(*text);
        (void)m_report.EndRow();
    }
    (void)m_report.EndTable();
}

void CEventReport::EndTable(BOOL bAddEmptyRow)
{
    // The blank row has to go in while the table is still open.
    if (bAddEmptyRow)
        AddRow("", "", "", "");
    (void)m_report.EndTable();
}

void CEventReport::Publish()
{
    (void)m_report.EndData();
    // The data is closed before printing, and the document is let go only afterwards. Another
    // report has to start with Begin, which creates the document again.
    m_report.JustPrint(CReportDriver::TEMPLATE_EVENTS);
    m_report.DetachDispatch();
}

void CEventReport::GenerateReport(const std::vector<std::array<std::string, 4>>& rows,
                                  const std::string& strTimes, const std::string& strSources,
                                  const std::string& strTypes, const std::string& strServer,
                                  const std::string& strTitle)
{
    zp::ui::CWaitCursor wait;
    // 1.
    CZPServerDateTime serverTime(strServer);
    // The clock is read once and both texts are made from that value, so date and time cannot fall
    // on different sides of midnight.
    const CZPDateTime now = serverTime.Now();
    std::string strDate, strTime;
    (void)serverTime.FormatLocalDate(strDate, &now, TRUE);
    (void)serverTime.FormatLocalTime(strTime, &now, TRUE);
    // 2. to 5.
    Begin(MakeHeader(strDate + " " + strTime, strTitle), "");
    // This opens and closes its own table, so it must be finished before StartTable opens the one
    // for the rows.
    AddFilterTable(strTimes, strSources, strTypes);
    StartTable();
    for (const auto& row : rows)
        AddRow(row[0], row[1], row[2], row[3]);
    // No blank row is asked for, so an empty event list prints a table without rows.
    EndTable(FALSE);
    Publish();
}
