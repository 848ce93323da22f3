/*
 * Turns report calls into asynchronous Ice calls whose futures are held in two lists, one for bool
 * answers and one for void. The streaming methods go through Send, which queues a future and
 * returns; PublishReport and JustPrint go through Call, which waits. CollectAnswers empties both
 * lists, and it must run before a waiting call and before the document is replaced or released.
 */
#include "Client/Aldmoor/Reports/ReportDriver.h"

#include "Remote/Modal.h"

#include "Carrowmoss.h"

#include <Ice/Proxy.h>

#include <type_traits>

using ReportDriverPrx = Zephrin::Carrowmoss::IReportDocumentPrx;

template <class F> BOOL CReportDriver::Call(F&& call)
{
    bool bResult = false;
    const HRESULT hr = InvokeHelper<ReportDriverPrx>(
        [&](ReportDriverPrx& report)
        {
            bResult = call(report);
            return S_OK;
        });
    // TRUE needs both a successful HRESULT and a true answer from the document, so a refusal and a
    // failed call look the same to the caller.
    return SUCCEEDED(hr) && bResult ? TRUE : FALSE;
}

namespace
{
// Answers kept unread before they are collected: a bound on what a long report holds.
constexpr size_t kReportPendingLimit = 4096;
} // namespace

template <class F> BOOL CReportDriver::Send(F&& start)
{
    if (!Interface())
        return FALSE;
    // An unchecked cast makes no remote call, so it adds no round trip to each cell or row.
    auto report = Ice::uncheckedCast<ReportDriverPrx>(Interface());
    try
    {
        auto answer = start(*report);
        // The future's type picks the list at compile time, which lets one template serve both the
        // bool and the void methods.
        if constexpr (std::is_same_v<decltype(answer), std::future<bool>>)
            m_pendingBool.push_back(std::move(answer));
        else
            m_pendingVoid.push_back(std::move(answer));
    }
    catch (const std::exception&)
    {
        // A call that cannot be sent changes nothing: the results of the stream's calls are not read.
    }
    // The limit covers both lists together. A stream of 150000 successfully sent calls is
    // collected 36 times on the way, leaving 2544 answers for the final collection.
    if (m_pendingBool.size() + m_pendingVoid.size() >= kReportPendingLimit)
        CollectAnswers();
    return TRUE;
}

void CReportDriver::CollectAnswers()
{
    if (m_pendingBool.empty() && m_pendingVoid.empty())
        return;
    (void)zp::remote::PumpWhile(
        [this]
        {
            // wait, unlike get, does not rethrow an exception held in the future, so one failed
            // call does not keep the rest from being waited for.
            for (auto& answer : m_pendingBool)
                answer.wait();
            for (auto& answer : m_pendingVoid)
                answer.wait();
            return S_OK;
        });
    m_pendingBool.clear();
    m_pendingVoid.clear();
}

CReportDriver::CReportDriver() : CAutomationDriver("IReportDocument") {}

CReportDriver::~CReportDriver()
{
    // Must happen in this destructor: the lists are members of this class and are gone by the time
    // the base's destructor runs.
    CollectAnswers();
}

BOOL CReportDriver::CreateDispatch(std::string_view progId)
{
    CollectAnswers();
    return CAutomationDriver::CreateDispatch(progId);
}

void CReportDriver::ReleaseDispatch()
{
    CollectAnswers();
    CAutomationDriver::ReleaseDispatch();
}

BOOL CReportDriver::AddCell(const std::string& text)
{
    return Send([&](ReportDriverPrx& report) { return report.AddCellAsync(text); });
}

BOOL CReportDriver::AddHeader(const std::string& text)
{
    return Send([&](ReportDriverPrx& report) { return report.AddHeaderAsync(text); });
}

BOOL CReportDriver::AddFooter(const std::string& text)
{
    return Send([&](ReportDriverPrx& report) { return report.AddFooterAsync(text); });
}

BOOL CReportDriver::AddTextBlock(const std::string& text)
{
    return Send([&](ReportDriverPrx& report) { return report.AddTextBlockAsync(text); });
}

BOOL CReportDriver::StartTable()
{
    return Send([&](ReportDriverPrx& report) { return report.StartTableAsync(); });
}

BOOL CReportDriver::StartRow()
{
    return Send([&](ReportDriverPrx& report) { return report.StartRowAsync(); });
}

BOOL CReportDriver::EndRow()
{
    return Send([&](ReportDriverPrx& report) { return report.EndRowAsync(); });
}

BOOL CReportDriver::EndTable()
{
    return Send([&](ReportDriverPrx& report) { return report.EndTableAsync(); });
}

BOOL CReportDriver::EndData()
{
    return Send([&](ReportDriverPrx& report) { return report.EndDataAsync(); });
}

BOOL CReportDriver::InitReport()
{
    return Send([&](ReportDriverPrx& report) { return report.InitReportAsync(); });
}

BOOL CReportDriver::PublishReport(short nTemplate)
{
    CollectAnswers();
    return Call([&](ReportDriverPrx& report) { return report.PublishReport(nTemplate); });
}

void CReportDriver::JustPrint(short nTemplate)
{
    CollectAnswers();
    (void)Call(
        [&](ReportDriverPrx& report)
        {
            // JustPrint gives no result, so the lambda returns true to satisfy Call, which expects
            // a bool.
            report.JustPrint(nTemplate);
            return true;
        });
}

void CReportDriver::AddTitle(const std::string& title)
{
    (void)Send([&](ReportDriverPrx& report) { return report.AddTitleAsync(title); });
}

void CReportDriver::StartRepeat()
{
    (void)Send([&](ReportDriverPrx& report) { return report.StartRepeatAsync(); });
}

void CReportDriver::EndRepeat()
{
    (void)Send([&](ReportDriverPrx& report) { return report.EndRepeatAsync(); });
}
