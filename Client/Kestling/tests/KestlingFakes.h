// Stand-ins for the viewer's server objects and its main window, recording what the viewer asks of them.
// Test code only.
#pragma once

#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PSVServer.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct CFakePSVRecord
{
    std::vector<std::pair<long, long>> connects; // token, uid
    int checks = 0;
    int disconnects = 0;
    int dataViewPings = 0;
    int permissionPings = 0;
    int dataViewsMade = 0;
    int permissionsMade = 0;
    std::vector<long> permissionBits;
    std::string machine;
    CLSID clsid{};
};

class CFakePSVDataView final : public IPSVDataView
{
public:
    CFakePSVDataView(CFakePSVRecord& record, HRESULT connect, std::deque<HRESULT> checks)
        : m_record(record), m_connect(connect), m_checks(std::move(checks))
    {
    }
    HRESULT PSVConnect(long token, long uid) override
    {
        m_record.connects.emplace_back(token, uid);
        return m_connect;
    }
    HRESULT PSVCheckConnection() override
    {
        ++m_record.checks;
        if (m_checks.empty())
            return S_OK;
        const HRESULT hr = m_checks.front();
        if (m_checks.size() > 1)
            m_checks.pop_front();
        return hr;
    }
    HRESULT PSVDisconnect() override
    {
        ++m_record.disconnects;
        return S_OK;
    }
    HRESULT Ping() override
    {
        ++m_record.dataViewPings;
        return S_OK;
    }

private:
    CFakePSVRecord& m_record;
    HRESULT m_connect;
    std::deque<HRESULT> m_checks;
};

class CFakePSVPermission final : public IPSVPermission
{
public:
    CFakePSVPermission(CFakePSVRecord& record, long granted, long code, HRESULT hr)
        : m_record(record), m_granted(granted), m_code(code), m_hr(hr)
    {
    }
    HRESULT CheckPermission(long, long bit, long& granted, long& code) override
    {
        m_record.permissionBits.push_back(bit);
        if (FAILED(m_hr))
            return m_hr;
        granted = m_granted;
        code = m_code;
        return S_OK;
    }
    HRESULT Ping() override
    {
        ++m_record.permissionPings;
        return S_OK;
    }

private:
    CFakePSVRecord& m_record;
    long m_granted;
    long m_code;
    HRESULT m_hr;
};

class CFakePSVServer final : public IPSVServerFactory
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo*) override { record.machine = machine; }
    HRESULT CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made) override
    {
        record.clsid = clsid;
        if (FAILED(createResult))
            return createResult;
        ++record.dataViewsMade;
        made = std::make_unique<CFakePSVDataView>(record, connectResult, checkResults);
        return S_OK;
    }
    HRESULT CreatePermission(std::unique_ptr<IPSVPermission>& made) override
    {
        ++record.permissionsMade;
        made = std::make_unique<CFakePSVPermission>(record, granted, code, permissionResult);
        return S_OK;
    }

    CFakePSVRecord record;
    HRESULT createResult = S_OK;
    HRESULT connectResult = S_OK;
    std::deque<HRESULT> checkResults;
    long granted = 1;
    long code = 0;
    HRESULT permissionResult = S_OK;
};

// The main window as the application and the document see it; the menu bar is the test's.
class CFakePSVFrame final : public IPSVFrameSink
{
public:
    void SetTitle(const std::string& text) override { title = text; }
    void PostNewGraph() override { ++newGraphsPosted; }
    void Quit() override { ++quits; }
    QMenuBar* MenuBar() override { return menuBar; }
    QWidget* Widget() override { return nullptr; }
    void ResetRequests() override { ++requestResets; }
    void SetFetchedGraphType(int graphType) override { fetchedGraphType = graphType; }
    void ResetShownChart() override { ++chartResets; }
    void ShowGraphView() override { ++viewsShown; }

    std::string title;
    int newGraphsPosted = 0;
    int quits = 0;
    int requestResets = 0;
    int fetchedGraphType = -1;
    int chartResets = 0;
    int viewsShown = 0;
    QMenuBar* menuBar = nullptr;
};

// A fetch dialog that "reads" as it is told and writes one line of CSV.
class CFakePSVFetch final : public IPSVFetchDialog
{
public:
    void SetRequest(const CGraphRequest& r) override { request = r; }
    void RunModal() override { ++runs; }
    BOOL GetResult() const override { return result; }
    void WriteCsv(std::FILE* file) override { std::fputs("Frequency,Average\n", file); }
    const double* FrequencyColumn() const override
    {
        return frequencies.empty() ? nullptr : frequencies.data();
    }
    int FrequencyCount() const override { return static_cast<int>(frequencies.size()); }

    CGraphRequest request;
    int runs = 0;
    BOOL result = TRUE;
    std::vector<double> frequencies;
};

// A fixed server information (no account behind it).
inline std::unique_ptr<CViewerServerInfo> FakePSVServerInfo(const std::string&)
{
    return std::make_unique<CViewerServerInfo>();
}
