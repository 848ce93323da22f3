/*
 * Forwards each step of building a report to an automation object: a method passes InvokeHelper a
 * lambda, which receives the typed proxy and makes one call on it. The lambda returns S_OK and the
 * helper's own result is dropped, so a caller gets no sign whether a step took effect. The driver
 * holds no record of the steps, and their order, such as cells within a row, is up to the caller.
 */
#include "Client/Tolvane/DemodReport.h"

#include <Ice/Ice.h>

#include "Carrowmoss.h"

namespace
{
using DemodReportPrx = Zephrin::Carrowmoss::IReportDocumentPrx;
}

CDemodReportDriver::CDemodReportDriver() : CAutomationDriver("IReportDocument") {}

// The expression is pasted into the lambda's body, so it must call the proxy by the name report.
// It can use the method's parameters because the lambda captures by reference, and the cast to
// void lets the macro take calls of any return type.
#define ZP_DEMOD_REPORT_CALL(expression)                                                                     \
    (void)InvokeHelper<DemodReportPrx>(                                                                      \
        [&](DemodReportPrx& report)                                                                          \
        {                                                                                                    \
            (void)(expression);                                                                              \
            return S_OK;                                                                                     \
        })

void CDemodReportDriver::AddTitle(const std::string& title)
{
    (void)InvokeHelper<DemodReportPrx>(
        [&](DemodReportPrx& report)
        {
            report.AddTitle(title);
            return S_OK;
        });
}

void CDemodReportDriver::InitReport()
{
    ZP_DEMOD_REPORT_CALL(report.InitReport());
}

void CDemodReportDriver::AddHeader(const std::string& text)
{
    ZP_DEMOD_REPORT_CALL(report.AddHeader(text));
}

void CDemodReportDriver::AddFooter(const std::string& text)
{
    ZP_DEMOD_REPORT_CALL(report.AddFooter(text));
}

void CDemodReportDriver::StartTable()
{
    ZP_DEMOD_REPORT_CALL(report.StartTable());
}

void CDemodReportDriver::StartRow()
{
    ZP_DEMOD_REPORT_CALL(report.StartRow());
}

void CDemodReportDriver::AddCell(const std::string& text)
{
    ZP_DEMOD_REPORT_CALL(report.AddCell(text));
}

void CDemodReportDriver::EndRow()
{
    ZP_DEMOD_REPORT_CALL(report.EndRow());
}

void CDemodReportDriver::EndTable()
{
    ZP_DEMOD_REPORT_CALL(report.EndTable());
}

void CDemodReportDriver::AddImage(const std::string& path)
{
    ZP_DEMOD_REPORT_CALL(report.AddImage(path));
}

void CDemodReportDriver::EndData()
{
    ZP_DEMOD_REPORT_CALL(report.EndData());
}

void CDemodReportDriver::PublishReport(short templateNumber)
{
    ZP_DEMOD_REPORT_CALL(report.PublishReport(templateNumber));
}

#undef ZP_DEMOD_REPORT_CALL
