// The printed event report: the rows on show in the event log and a table of the active filter, streamed to
// the report program's document ("Report.Document") and printed with the event template (JustPrint 30)
// without being shown. The header's time is the server's clock. The driver's answers are not read; when
// the report program cannot be started nothing is printed and nothing is shown. GUI thread.
#pragma once

#include "Client/Aldmoor/Reports/ReportDriver.h"

#include <array>
#include <string>
#include <vector>

class CEventReport
{
public:
    // The header: "<date time>  <title>" with the page-setup title, else "<date time>  Events Report".
    static std::string MakeHeader(const std::string& strDateTime, const std::string& strTitle);

    void Begin(const std::string& strHeader, const std::string& strFooter);
    void StartTable();
    void AddRow(const std::string& strType, const std::string& strSource, const std::string& strDate,
                const std::string& strId);
    void AddFilterTable(const std::string& strTimes, const std::string& strSources,
                        const std::string& strTypes);
    void EndTable(BOOL bAddEmptyRow);
    void Publish();
    // The whole report: the rows (type, source, date/time, id as the list shows them) and the filter texts;
    // strServer names the machine whose clock heads it, strTitle the page-setup event-report title.
    void GenerateReport(const std::vector<std::array<std::string, 4>>& rows, const std::string& strTimes,
                        const std::string& strSources, const std::string& strTypes,
                        const std::string& strServer, const std::string& strTitle);

private:
    CReportDriver m_report;
};
