#include "Client/Aldmoor/Reports/ReportDriver.h"

#include "Carrowmoss.h"

using ReportDriverPrx = Zephrin::Carrowmoss::IReportPrx;

template <class F> BOOL CReportDriver::Call(F&& call)
{
    bool bResult = false;
    const HRESULT hr = InvokeHelper<ReportDriverPrx>(
        [&](ReportDriverPrx& report)
        {
            bResult = call(report);
            return S_OK;
        });
    return SUCCEEDED(hr) && bResult ? TRUE : FALSE;
}

CReportDriver::CReportDriver() : CAutomationDriver("IReport") {}

BOOL CReportDriver::AddCell(const std::string& text)
{
    return Call([&](ReportDriverPrx& report) { return report.AddCell(text); });
}

BOOL CReportDriver::AddHeader(const std::string& text)
{
    return Call([&](ReportDriverPrx& report) { return report.AddHeader(text); });
}

BOOL CReportDriver::AddFooter(const std::string& text)
{
    return Call([&](ReportDriverPrx& report) { return report.AddFooter(text); });
}

BOOL CReportDriver::AddTextBlock(const std::string& text)
{
    return Call([&](ReportDriverPrx& report) { return report.AddTextBlock(text); });
}

BOOL CReportDriver::StartTable()
{
    return Call([&](ReportDriverPrx& report) { return report.StartTable(); });
}

BOOL CReportDriver::StartRow()
{
    return Call([&](ReportDriverPrx& report) { return report.StartRow(); });
}

BOOL CReportDriver::EndRow()
{
    return Call([&](ReportDriverPrx& report) { return report.EndRow(); });
}

BOOL CReportDriver::EndTable()
{
    return Call([&](ReportDriverPrx& report) { return report.EndTable(); });
}

BOOL CReportDriver::EndData()
{
    return Call([&](ReportDriverPrx& report) { return report.EndData(); });
}

BOOL CReportDriver::InitReport()
{
    return Call([&](ReportDriverPrx& report) { return report.InitReport(); });
}

BOOL CReportDriver::PublishReport(short nTemplate)
{
    return Call([&](ReportDriverPrx& report) { return report.PublishReport(nTemplate); });
}

void CReportDriver::JustPrint(short nTemplate)
{
    (void)Call(
        [&](ReportDriverPrx& report)
        {
            report.JustPrint(nTemplate);
            return true;
        });
}

void CReportDriver::AddTitle(const std::string& title)
{
    (void)Call(
        [&](ReportDriverPrx& report)
        {
            report.AddTitle(title);
            return true;
        });
}

void CReportDriver::StartRepeat()
{
    (void)Call(
        [&](ReportDriverPrx& report)
        {
            report.StartRepeat();
            return true;
        });
}

void CReportDriver::EndRepeat()
{
    (void)Call(
        [&](ReportDriverPrx& report)
        {
            report.EndRepeat();
            return true;
        });
}
