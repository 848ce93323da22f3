// Stand-ins for the viewer's server objects and its main window, recording what the viewer asks of them.
// Test code only.
#pragma once

#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PSVServer.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/ViewerCommon/ViewerPortReport.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The archive behind a stand-in data view, scripted: each call takes the next answer of its list (the last
// one repeats; an empty list answers S_OK), every successful read hands out the next trace of its list.
// Called from the fetch worker: every member is guarded by lock, the test reads after the worker has ended.
struct CFakePSVArchive
{
    std::mutex lock;
    std::vector<std::string> calls;          // "Req", "ReqDTW", "Next", "Read", "ReadDTW", "Abort" in order
    std::vector<std::vector<long>> requests; // the arguments of each request
    std::deque<HRESULT> requestAnswers;
    std::deque<HRESULT> nextAnswers;
    std::deque<HRESULT> readAnswers;
    std::vector<PSVMultTrace> traces;
    std::vector<PSVMultDTWTrace> windows;
    std::vector<PSVTimeTrace> timeTraces;   // "ReqTime" / "ReadTime"
    std::vector<PSVSumTrace> sumTraces;     // "ReqSum" / "ReadSum"
    std::vector<double> requestFrequencies; // of each "ReqTime"
    std::size_t delivered = 0;
    // Called (outside the lock) before each read answers: a slow archive sleeps here.
    std::function<void()> beforeRead;
    bool readReturned = false;
    std::chrono::steady_clock::time_point abortedAt{};

    static HRESULT Take(std::deque<HRESULT>& answers)
    {
        if (answers.empty())
            return S_OK;
        const HRESULT hr = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return hr;
    }
    std::size_t Count(const std::string& call)
    {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    HRESULT Request(const char* name, std::vector<long> args, short& handle)
    {
        std::lock_guard guard(lock);
        calls.emplace_back(name);
        requests.push_back(std::move(args));
        handle = 7;
        return Take(requestAnswers);
    }
    HRESULT Next(short& handle)
    {
        std::lock_guard guard(lock);
        calls.emplace_back("Next");
        ++handle;
        return Take(nextAnswers);
    }
    template <typename Record> HRESULT Read(const char* name, std::vector<Record>& list, Record& out)
    {
        if (beforeRead)
            beforeRead();
        std::lock_guard guard(lock);
        calls.emplace_back(name);
        const HRESULT hr = Take(readAnswers);
        if (hr == S_OK && delivered < list.size())
            out = list[delivered++];
        readReturned = true;
        return hr;
    }
    HRESULT Abort()
    {
        std::lock_guard guard(lock);
        calls.emplace_back("Abort");
        abortedAt = std::chrono::steady_clock::now();
        return S_OK;
    }
};

struct CFakePSVRecord
{
    std::vector<std::pair<long, long>> connects; // token, uid
    int checks = 0;
    int disconnects = 0;
    int dataViewPings = 0;
    int permissionPings = 0;
    int dataViewsMade = 0;
    int creations = 0; // data-view creations asked, answered or not
    int permissionsMade = 0;
    std::vector<long> permissionBits;
    std::string machine;
    CLSID clsid{};
};

class CFakePSVDataView final : public IPSVDataView
{
public:
    CFakePSVDataView(CFakePSVRecord& record, HRESULT connect, std::deque<HRESULT> checks,
                     CFakePSVArchive* archive = nullptr)
        : m_record(record), m_connect(connect), m_checks(std::move(checks)), m_archive(archive)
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
    HRESULT PSVReqMultTrace(long start, long stop, long interval, short statID, short& handle) override
    {
        return m_archive ? m_archive->Request("Req", {start, stop, interval, statID}, handle) : E_NOTIMPL;
    }
    HRESULT PSVReqMultDayTimeWindowTrace(long start, long stop, long open, long close, short statID,
                                         short& handle) override
    {
        return m_archive ? m_archive->Request("ReqDTW", {start, stop, open, close, statID}, handle)
                         : E_NOTIMPL;
    }
    HRESULT PSVReqMultTraceNext(short& handle) override
    {
        return m_archive ? m_archive->Next(handle) : E_NOTIMPL;
    }
    HRESULT PSVReadMultTrace(short, PSVMultTrace& trace) override
    {
        return m_archive ? m_archive->Read("Read", m_archive->traces, trace) : E_NOTIMPL;
    }
    HRESULT PSVReadMultDayTimeWindow(short, PSVMultDTWTrace& trace) override
    {
        return m_archive ? m_archive->Read("ReadDTW", m_archive->windows, trace) : E_NOTIMPL;
    }
    HRESULT PSVAbortMultTrace() override { return m_archive ? m_archive->Abort() : E_NOTIMPL; }
    HRESULT PSVReqTimeTrace(long start, long stop, long interval, short statID, double freq,
                            short& handle) override
    {
        if (!m_archive)
            return E_NOTIMPL;
        {
            std::lock_guard guard(m_archive->lock);
            m_archive->requestFrequencies.push_back(freq);
        }
        return m_archive->Request("ReqTime", {start, stop, interval, statID}, handle);
    }
    HRESULT PSVReadTimeTrace(short, PSVTimeTrace& trace) override
    {
        return m_archive ? m_archive->Read("ReadTime", m_archive->timeTraces, trace) : E_NOTIMPL;
    }
    HRESULT PSVReqSumTrace(long start, long stop, short statID, short& handle) override
    {
        return m_archive ? m_archive->Request("ReqSum", {start, stop, statID}, handle) : E_NOTIMPL;
    }
    HRESULT PSVReadSumTrace(short, PSVSumTrace& trace) override
    {
        return m_archive ? m_archive->Read("ReadSum", m_archive->sumTraces, trace) : E_NOTIMPL;
    }

private:
    CFakePSVRecord& m_record;
    HRESULT m_connect;
    std::deque<HRESULT> m_checks;
    CFakePSVArchive* m_archive;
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

// The port manager's plan as a stand-in answers it (made on the summary fetch's worker).
class CFakePSVPlanEdit final : public IPSVPlanEdit
{
public:
    CFakePSVPlanEdit(HRESULT answer, std::vector<LimitPlanPoint> plan, std::atomic<int>& reads)
        : m_answer(answer), m_plan(std::move(plan)), m_reads(reads)
    {
    }
    HRESULT GetLatest(long, long, short size, std::vector<LimitPlanPoint>& plan) override
    {
        ++m_reads;
        plan.assign(m_plan.begin(), m_plan.begin() + std::min<std::ptrdiff_t>(size, std::ssize(m_plan)));
        return m_answer;
    }

private:
    HRESULT m_answer;
    std::vector<LimitPlanPoint> m_plan;
    std::atomic<int>& m_reads;
};

class CFakePSVServer final : public IPSVServerFactory
{
public:
    HRESULT CreatePlanEdit(std::unique_ptr<IPSVPlanEdit>& made) override
    {
        if (FAILED(planCreateResult))
            return planCreateResult;
        made = std::make_unique<CFakePSVPlanEdit>(planAnswer, plan, planReads);
        return S_OK;
    }
    // The plan read: the creation's answer, GetLatest's answer and its measurements; the reads counted.
    HRESULT planCreateResult = S_OK;
    HRESULT planAnswer = S_OK;
    std::vector<LimitPlanPoint> plan;
    std::atomic<int> planReads{0};

    void SetServer(const std::string& machine, CViewerServerInfo*) override { record.machine = machine; }
    HRESULT CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made) override
    {
        record.clsid = clsid;
        ++record.creations;
        if (createAnswer)
        {
            if (const HRESULT hr = createAnswer(); hr != S_OK)
                return hr;
        }
        if (FAILED(createResult))
            return createResult;
        ++record.dataViewsMade;
        made = std::make_unique<CFakePSVDataView>(record, connectResult, checkResults, &archive);
        return S_OK;
    }
    HRESULT CreatePermission(std::unique_ptr<IPSVPermission>& made) override
    {
        ++record.permissionsMade;
        made = std::make_unique<CFakePSVPermission>(record, granted, code, permissionResult);
        return S_OK;
    }

    // The report's port data: the answer and what it hands out; the token and port of each call.
    HRESULT GetReportData(long token, long uid, ViewerPortReport& data) override
    {
        reportCalls.emplace_back(token, uid);
        if (SUCCEEDED(reportAnswer))
            data = reportData;
        return reportAnswer;
    }
    HRESULT reportAnswer = S_OK;
    ViewerPortReport reportData;
    std::vector<std::pair<long, long>> reportCalls;

    CFakePSVRecord record;
    CFakePSVArchive archive;
    // Answers each data-view creation first when set (S_OK: go on as createResult says).
    std::function<HRESULT()> createAnswer;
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
    void SetPendingGraphType(int graphType) override { fetchedGraphType = graphType; }
    void LeaveShownGraph() override { ++chartResets; }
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

// The viewer's application on a stand-in server, with the stand-in main window and no pause between the
// connection checks; the server's data-view creation, connect and checks answer as told.
struct CFakePSVConnectRig
{
    CFakePSVConnectRig()
    {
        app.SetFrame(&frame);
        app.SetCheckPause([] {});
    }
    CFakePSVConnectRig(HRESULT create, HRESULT connect, std::deque<HRESULT> checks) : CFakePSVConnectRig()
    {
        server.createResult = create;
        server.connectResult = connect;
        server.checkResults = std::move(checks);
    }
    CFakePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
};

// A fixed server information (no account behind it).
inline std::unique_ptr<CViewerServerInfo> FakePSVServerInfo(const std::string&)
{
    return std::make_unique<CViewerServerInfo>();
}
