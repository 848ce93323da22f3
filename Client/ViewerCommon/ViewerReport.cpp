/*
 * Passes a viewer's report calls on to the report program's automation document.
 * CreateViewerReport makes the driver and tries to attach it to a document; most calls then go
 * through the Bool helper, which folds the remote answer and the call's own result into one BOOL.
 * ViewerReportTable works on the interface alone, so it serves other implementations as well.
 */
#include "Client/ViewerCommon/ViewerReport.h"

#include "Common/AutomationDriver.h"

#include "Carrowmoss.h"

#include <initializer_list>

namespace
{
using ReportPrx = Zephrin::Carrowmoss::IReportDocumentPrx;

class CViewerReportDriver final : public CAutomationDriver, public IViewerReport
{
public:
    CViewerReportDriver() : CAutomationDriver("IReportDocument") {}

    BOOL InitReport() override
    {
        return Bool([](ReportPrx& d) { return d.InitReport(); });
    }
    // The document gives no answer here, so the lambda reports S_OK itself and a failed call shows
    // only in LastError.
    void AddTitle(const std::string& title) override
    {
        (void)InvokeHelper<ReportPrx>(
            [&](ReportPrx& d)
            {
                d.AddTitle(title);
                return S_OK;
            });
    }
    BOOL AddHeader(const std::string& text) override
    {
        return Bool([&](ReportPrx& d) { return d.AddHeader(text); });
    }
    BOOL AddFooter(const std::string& text) override
    {
        return Bool([&](ReportPrx& d) { return d.AddFooter(text); });
    }
    BOOL StartTable() override
    {
        return Bool([](ReportPrx& d) { return d.StartTable(); });
    }
    BOOL StartRow() override
    {
        return Bool([](ReportPrx& d) { return d.StartRow(); });
    }
    BOOL AddCell(const std::string& text) override
    {
        return Bool([&](ReportPrx& d) { return d.AddCell(text); });
    }
    BOOL EndRow() override
    {
        return Bool([](ReportPrx& d) { return d.EndRow(); });
    }
    BOOL EndTable() override
    {
        return Bool([](ReportPrx& d) { return d.EndTable(); });
    }
    BOOL AddTextBlock(const std::string& text) override
    {
        return Bool([&](ReportPrx& d) { return d.AddTextBlock(text); });
    }
    BOOL AddImage(const std::string& path) override
    {
        return Bool([&](ReportPrx& d) { return d.AddImage(path); });
    }
    BOOL EndData() override
    {
        return Bool([](ReportPrx& d) { return d.EndData(); });
    }
    BOOL PublishReport(short number) override
    {
        return Bool([&](ReportPrx& d) { return d.PublishReport(number); });
    }
    void JustPrint(short number) override
    {
        (void)InvokeHelper<ReportPrx>(
            [&](ReportPrx& d)
            {
                d.JustPrint(number);
                return S_OK;
            });
    }
    void Detach() override { DetachDispatch(); }
    // The base must be named: an unqualified call would find this override again and recurse
    // without end.
    bool IsAttached() const override { return CAutomationDriver::IsAttached() != FALSE; }
    HRESULT LastError() const override { return CAutomationDriver::LastError(); }

private:
    // Runs one call that answers yes or no. InvokeHelper expects an HRESULT, so the answer travels
    // out through the captured variable. FALSE therefore has three causes: no document, a failed
    // call, or a document that said no.
    template <class F> BOOL Bool(F&& call)
    {
        if (!CAutomationDriver::IsAttached())
            return FALSE;
        bool answer = false;
        const HRESULT hr = InvokeHelper<ReportPrx>(
            [&](ReportPrx& d)
            {
                answer = call(d);
                return S_OK;
            });
        // A document that answers false still leaves hr a success, so both have to be tested.
        return SUCCEEDED(hr) && answer ? TRUE : FALSE;
    }
};
} // namespace

// The result is never null, even when the creation failed; IsAttached and LastError tell the
// caller how it went.
std::unique_ptr<IViewerReport> CreateViewerReport(const std::string& progId)
{
    auto report = std::make_unique<CViewerReportDriver>();
    (void)report->CreateDispatch(progId);
    return report;
}

void ViewerReportTable(IViewerReport& report, std::initializer_list<std::initializer_list<std::string>> rows)
{
    (void)report.StartTable();
    // Rows may differ in length: {{"A", "B"}, {"C"}} sends StartRow, A, B, EndRow, StartRow, C,
    // EndRow. A refused cell does not stop the loop, so every StartRow still gets its EndRow.
    for (const auto& row : rows)
    {
        (void)report.StartRow();
        for (const std::string& cell : row)
            (void)report.AddCell(cell);
        (void)report.EndRow();
    }
    (void)report.EndTable();
}
