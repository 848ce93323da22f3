// The analyzer's driver of the report program's document ("Report.Document"): the calls its report makes,
// each a synchronous call whose result is ignored. With no document attached (the program could not be
// created) every call does nothing. GUI thread (the apartment).
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

class CDemodReportDriver final : public CAutomationDriver
{
public:
    static constexpr const char* kProgId = "Report.Document";
    static constexpr short kTemplateOneGraph = 32;
    static constexpr short kTemplateTwoGraphs = 33;

    CDemodReportDriver();

    void AddTitle(const std::string& title);
    void InitReport();
    void AddHeader(const std::string& text);
    void AddFooter(const std::string& text);
    void StartTable();
    void StartRow();
    void AddCell(const std::string& text);
    void EndRow();
    void EndTable();
    void AddImage(const std::string& path);
    void EndData();
    void PublishReport(short templateNumber);
};
