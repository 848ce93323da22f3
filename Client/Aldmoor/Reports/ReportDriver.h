// The client's driver of the report program's document ("Report.Document"): the fifteen methods the
// reports call. The client never formats a report: it streams the title, header, footer, tables, rows,
// cells, text blocks and repeated sections, then names the template to merge them into. Texts go as they
// are (a cell may carry the report's rich-text control words, "\b " or "\n"); results are not read. With
// no document attached (the program could not be created) every call does nothing and answers FALSE. A
// driver destroyed while attached releases its document: nothing is published.
//
// The stream's calls are sent without waiting for each answer (their BOOL is TRUE once sent), in order on
// the document's one connection, which the program's one server thread dispatches in order; every answer
// is collected (the apartment pumping meanwhile) before PublishReport or JustPrint, which wait as before,
// and before the document is let go of.
// A report of 150 000 calls so costs one round trip per call less.
#pragma once

#include "Common/AutomationDriver.h"

#include <future>
#include <string>
#include <string_view>
#include <vector>

class CReportDriver : public CAutomationDriver
{
public:
    // The templates the client merges into ("template<n>.rtf" of the report program's template folder).
    enum Template : short
    {
        TEMPLATE_SYSTEM_CONFIG = 20,
        TEMPLATE_PORT_CONFIG = 21,
        TEMPLATE_ALARMS = 27,
        TEMPLATE_QNB_CONFIG = 28,
        TEMPLATE_MONITORING_PLAN = 29,
        TEMPLATE_EVENTS = 30, // printed with JustPrint
        TEMPLATE_ZDA_JBN_CONFIG = 31,
    };

    CReportDriver();
    // Collects the answers still under way, then lets go of the document.
    ~CReportDriver() override;

    // As the base's, after the answers still under way are collected: the calls sent before reach the
    // program before it is let go of.
    BOOL CreateDispatch(std::string_view progId);
    void ReleaseDispatch();

    BOOL AddCell(const std::string& text);
    BOOL AddHeader(const std::string& text);
    BOOL AddFooter(const std::string& text);
    BOOL AddTextBlock(const std::string& text);
    BOOL StartTable();
    BOOL StartRow();
    BOOL EndRow();
    BOOL EndTable();
    BOOL EndData();
    BOOL InitReport();
    BOOL PublishReport(short nTemplate);
    void JustPrint(short nTemplate);
    void AddTitle(const std::string& title);
    void StartRepeat();
    void EndRepeat();

private:
    // One call of the document's interface: its BOOL (FALSE when the call failed or nothing is attached).
    template <class F> BOOL Call(F&& call);
    // Sends one stream call without waiting; FALSE when nothing is attached.
    template <class F> BOOL Send(F&& start);
    // Waits for the answers of the calls sent so far.
    void CollectAnswers();

    std::vector<std::future<bool>> m_pendingBool;
    std::vector<std::future<void>> m_pendingVoid;
};

// The report program's ProgID, as the system configuration, plan, alarms and events reports name it.
inline constexpr const char* kReportProgId = "Report.Document";
