/*
 * Fetches the statistic traces of the two 2D graphs on a worker thread while a modal wait dialog
 * is up, and writes them as CSV. SetRequest stores what to fetch; RunModal shows the dialog,
 * OnInitDialog starts the worker, and the worker runs the derived class's Fetch, which fills the
 * trace set and posts messages. OnWorkerFinished, on the GUI thread, joins the worker, shows the
 * messages and ends the dialog. The trace set is filled without a lock, so the GUI thread should
 * read it only after that join.
 */
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/History2DChart.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/StatisticTraceSet.h"

#include "Client/ViewerCommon/LimitLines.h"

#include "Common/ZPDateTime.h"
#include "Ui/AnimateCtrl.h"
#include "Ui/UiService.h"

#include <QCloseEvent>
#include <QMetaObject>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

namespace
{
// The first two are posted as reports, which end the program; the third is shown in a message box
// and only ends the fetch.
constexpr const char* kTfdRequestFailed = "Request failed.";
constexpr const char* kTfdReadFailed = "Read data failed.";
constexpr const char* kTfdNoData = "No data is available for the time period specified.";
// A CSV meant for spreadsheets: UTF-8 with the byte-order mark, CR LF line ends.
constexpr const char* kTfdBom = "\xEF\xBB\xBF";
constexpr const char* kTfdEol = "\r\n";

std::string TfdDateOf(long t)
{
    const time_t value = t;
    CZPDateTime dt;
    dt.SetFromTimeT(&value);
    std::string text;
    (void)CZPDateTime::FormatDateOf(text, &dt, TRUE, TRUE);
    return text;
}

// A count from the server within the record.
int TfdPoints(short count)
{
    return std::clamp<int>(count, 0, kPSVTracePoints);
}

// Writes its own CR LF, so the file is to be opened in binary mode: text mode on Windows would
// turn this into CR CR LF.
void TfdPut(std::FILE* file, const std::string& line)
{
    (void)std::fputs(line.c_str(), file);
    (void)std::fputs(kTfdEol, file);
}
} // namespace

// Code 3 takes the first threshold name and code 6 the last. Any other code outside 0 to 2 gives
// an empty name, not an error.
std::string PSVStatisticName(int code, const std::array<std::string, 4>& thresholdNames)
{
    switch (code)
    {
    case 0:
        return "Average";
    case 1:
        return "Maximum";
    case 2:
        return "Minimum";
    default:
        break;
    }
    if (code >= 3 && code <= 6)
        return "% Exceeding " + thresholdNames[static_cast<std::size_t>(code - 3)];
    return {};
}

// Picks the unit from the offset by exact comparison, which works because both constants are exact
// as doubles. Any other offset, 0 as well as 59.9, counts as dBmV.
std::string PSVUnitLabel(double offset)
{
    if (offset == -48.75)
        return " (dBm)";
    if (offset == 60.0)
        return " (dBuV)";
    return " (dBmV)";
}

// Gives up to six significant digits: 123.4567 becomes 123.457. std::to_chars ignores the locale,
// so no decimal comma can split a CSV field.
std::string PSVFormatG(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return result.ec == std::errc{} ? std::string(buffer, result.ptr) : std::string();
}

std::string PSVRevisionText(short startMajor, short stopMajor)
{
    const std::string s1 = std::to_string(startMajor) + ".X";
    const std::string s2 = std::to_string(stopMajor) + ".X";
    return s1 == s2 ? s1 : s1 + " - " + s2;
}

CPSVTraceFetchDialog::CPSVTraceFetchDialog(CPerformanceStatisticsViewApp& app,
                                           CPerformanceStatisticsViewDoc& doc, int idd, QWidget* parent)
    : zp::ui::CDialog(parent), m_app(app), m_doc(doc), m_data(doc.GetStatisticTraceSet()), m_idd(idd),
      m_request(&app.LaunchState())
{
    setWindowTitle("Please wait...");
    m_pAnimate = AddWaitControls(*this, [this] { OnCancel(); });
}

// A std::thread destroyed while joinable ends the program, hence the stop and join. The derived
// part is already gone here, so a worker still in Fetch must have been ended by RunModal before.
CPSVTraceFetchDialog::~CPSVTraceFetchDialog()
{
    StopRunning();
    JoinWorker();
}

void CPSVTraceFetchDialog::SetRequest(const CGraphRequest& request)
{
    m_request = request;
    m_nResult = 0;
}

void CPSVTraceFetchDialog::RunModal()
{
    // Lets OnWorkerFinished act again, as an earlier run left this guard set.
    m_bFinished = false;
    (void)DoModal();
    // However the run ended (also by the program's quit), no worker outlives it.
    StopRunning();
    JoinWorker();
}

int CPSVTraceFetchDialog::CountSelectedStatistics(const CGraphRequest& request)
{
    return static_cast<int>(std::count_if(request.m_bStatistic.begin(), request.m_bStatistic.end(),
                                          [](int flag) { return flag != 0; }));
}

BOOL CPSVTraceFetchDialog::OnInitDialog()
{
    JoinWorker(); // a run that ended by the quit may have left it
    (void)SetTimer(kTimerId, kTimerMs);
    // The state of the run is reset before the thread starts, because the worker itself sets
    // m_bDone and m_nResult and adds messages; a reset after the start could wipe out its result.
    m_bDone = false;
    m_nResult = 0;
    m_bCancelled = false;
    m_gate.SetRunning();
    {
        std::lock_guard lock(m_messageLock);
        m_messages.clear();
    }
    (void)m_pAnimate->Open(kAnimationResource);
    (void)m_pAnimate->Play();
    try
    {
        if (m_bFailStart)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_gate.worker = std::thread(&CPSVTraceFetchDialog::WorkerThreadProc, this, m_request);
    }
    catch (const std::system_error&)
    {
        // No worker: the fetch fails as a failed request does, rather than leaving a dialog that never ends.
        Post(E_OUTOFMEMORY, kTfdRequestFailed, true);
        m_bDone = true;
        // Queued, so the dialog is ended from the event loop and not while it is still being set
        // up.
        QMetaObject::invokeMethod(
            this, [this] { OnWorkerFinished(); }, Qt::QueuedConnection);
    }
    return TRUE;
}

void CPSVTraceFetchDialog::OnOK()
{
    // Enter: the dialog ends itself once the worker has ended.
}

void CPSVTraceFetchDialog::OnCancel()
{
    (void)m_pAnimate->Stop();
    // Set before the stop, so that when the worker ends because of it, OnWorkerFinished already
    // finds the cancel noted and sets the result to 0.
    m_bCancelled = true;
    StopRunning();
    // Not ended here: the worker's end (or the next tick after it) ends it.
}

void CPSVTraceFetchDialog::OnTimer(UINT nIDEvent)
{
    if (nIDEvent == kTimerId)
        OnWorkerFinished();
}

// The window must stay while the worker uses this object, so the close is refused and treated as a
// cancel. The last call ends the dialog at once if the worker is already done.
void CPSVTraceFetchDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
    OnWorkerFinished();
}

// Repeats the call until hr is something other than pending; hr then holds the final answer, good
// or bad, which the caller still has to check. False means only that the run was stopped. The
// number of tries has no limit, so a server that stays busy is asked until then.
bool CPSVTraceFetchDialog::RetryWhile(HRESULT& hr, HRESULT pending, const std::function<HRESULT()>& call)
{
    while (hr == pending)
    {
        hr = call();
        if (!IsContinuing())
            return false;
        Pause(kRetryPauseMs);
    }
    return true;
}

// Fetch runs off the GUI thread, where no window may be opened, so its messages wait here until
// OnWorkerFinished shows them.
void CPSVTraceFetchDialog::Post(HRESULT hr, const std::string& text, bool report)
{
    std::lock_guard lock(m_messageLock);
    m_messages.push_back(CPendingMessage{hr, text, report});
}

void CPSVTraceFetchDialog::WorkerThreadProc(CGraphRequest request)
{
    // The result is written before m_bDone, which tells the GUI thread that it is ready to read.
    m_nResult = Fetch(request);
    m_bDone = true;
    // Wakes the GUI thread at once rather than at the next tick.
    QMetaObject::invokeMethod(
        this, [this] { OnWorkerFinished(); }, Qt::QueuedConnection);
}

// Reached from the timer, the queued wake-up and closeEvent, in any order; the first call after
// the worker is done does the work, and the others return at once.
void CPSVTraceFetchDialog::OnWorkerFinished()
{
    if (m_bFinished || !m_bDone.load())
        return;
    // Set before the message boxes open, since their event loop can deliver the queued wake-up to
    // this method again.
    m_bFinished = true;
    JoinWorker();
    if (m_bCancelled.load())
        m_nResult = 0; // a fetch that completed just as the user cancelled is not shown
    std::vector<CPendingMessage> messages;
    {
        std::lock_guard lock(m_messageLock);
        messages.swap(m_messages);
    }
    (void)KillTimer(kTimerId);
    (void)m_pAnimate->Stop();
    for (const CPendingMessage& message : messages)
    {
        if (message.report)
        {
            m_app.ReportServerError(message.hr, message.text); // the program ends
            break;
        }
        (void)zp::ui::UiMessageBox(this, message.text, zp::ui::MB_OK);
    }
    // IDOK is used after a failure or a cancel too; m_nResult tells how the run ended.
    EndDialog(zp::ui::IDOK);
}

// ---- One Freq. Time Window ----

SFGetDataDialog::SFGetDataDialog(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                                 QWidget* parent)
    : CPSVTraceFetchDialog(app, doc, IDD, parent)
{
    setObjectName("SFGetDataDialog");
}

int SFGetDataDialog::FrequencyCount() const
{
    return m_data.nCount > 0 ? 1 : 0;
}

int SFGetDataDialog::Fetch(const CGraphRequest& request)
{
    const std::shared_ptr<IPSVDataView> view = m_app.TakeMarshalledDataView();
    if (!view)
    {
        Post(E_POINTER, kTfdRequestFailed, true);
        return 0;
    }
    return FetchTimeTraces(request, *view);
}

// Traces are packed without gaps in code order: with statistics 0, 2 and 5 chosen, records 0, 1
// and 2 carry the codes 0, 2 and 5. The first trace that fails ends the fetch with 0, while those
// before it stay counted in nCount.
int SFGetDataDialog::FetchTimeTraces(const CGraphRequest& request, IPSVDataView& view)
{
    const int n = CountSelectedStatistics(request);
    for (int i = 0; i < n && i < kPSVStatisticTraces; ++i)
        m_data.traces[static_cast<std::size_t>(i)].bValid = 0;
    m_data.nCount = 0;
    if (!IsContinuing())
        return 0;
    for (int k = 0; k < kPSVStatistics; ++k)
        if (request.m_bStatistic[static_cast<std::size_t>(k)] && !FetchStatisticTimeTrace(request, k, view))
            return 0;
    return 1;
}

int SFGetDataDialog::FetchStatisticTimeTrace(const CGraphRequest& request, int code, IPSVDataView& view)
{
    if (!IsContinuing())
        return 0;
    const std::unique_ptr<PSVTimeTrace> trace = ReadTimeTraceData(request, code, view);
    if (!trace)
        return 0;
    StatisticTrace& e = m_data.traces[static_cast<std::size_t>(m_data.nCount)];
    e.nPoints = TfdPoints(trace->numDataPnts);
    e.nCode = code;
    e.bValid = trace->dataValid;
    m_data.strStopTime = history2d::TimeText(trace->stopTime);
    for (int i = 0; i < e.nPoints; ++i)
    {
        const auto p = static_cast<std::size_t>(i);
        e.times[p] = trace->time[p];
        e.y[p] = trace->stat[p];
    }
    // Counted last, so a record is in use only once it is filled.
    ++m_data.nCount;
    return 1;
}

// Works in two steps, each with its own pending code to retry on: the request gives a handle
// (kPSVRequestBusy), and the read fetches the data with it (kPSVNotReady). Null means that the run
// was stopped or that a message has been posted.
std::unique_ptr<PSVTimeTrace> SFGetDataDialog::ReadTimeTraceData(const CGraphRequest& request, int code,
                                                                 IPSVDataView& view)
{
    if (!IsContinuing())
        return nullptr;
    const long start = GetRequestStartTime(request);
    const long end = GetRequestStopTime(request);
    const long interval = GetIncrementSeconds(request.m_nIncrement);
    const auto statID = static_cast<short>(code);
    short handle = 0;
    HRESULT hr = view.PSVReqTimeTrace(start, end, interval, statID, request.m_dFrequency, handle);
    if (!RetryWhile(
            hr, kPSVRequestBusy,
            [&] { return view.PSVReqTimeTrace(start, end, interval, statID, request.m_dFrequency, handle); }))
        return nullptr;
    // Only S_OK counts as success here, whereas the read below also accepts other success codes.
    if (hr != S_OK)
    {
        Post(hr, kTfdRequestFailed, true);
        return nullptr;
    }
    auto trace = std::make_unique<PSVTimeTrace>();
    hr = view.PSVReadTimeTrace(handle, *trace);
    if (!RetryWhile(hr, kPSVNotReady, [&] { return view.PSVReadTimeTrace(handle, *trace); }))
        return nullptr;
    if (hr < 0)
    {
        Post(hr, kTfdReadFailed, true);
        return nullptr;
    }
    // Missing data is not reported as a server error, but the null still ends the whole fetch, so
    // statistics not yet asked for are left out.
    if (trace->dataValid == 0)
    {
        Post(S_OK, kTfdNoData, false);
        return nullptr;
    }
    const int points = TfdPoints(trace->numDataPnts);
    m_data.nPoints = points;
    // A trace without points has no first time: its window's start stands in.
    m_data.strStartDate = TfdDateOf(points > 0 ? trace->time[0] : trace->startTime);
    m_data.strStopDate = TfdDateOf(trace->stopTime);
    m_data.dFrequency = trace->freq;
    m_data.strRevision = PSVRevisionText(trace->startMonPlanMajRev, trace->stopMonPlanMajRev);
    m_data.strMPVersion = "MP Ver:" + m_data.strRevision;
    return trace;
}

// Writes one block per valid trace: its name, a column heading, a row per point and an empty line.
void SFGetDataDialog::WriteCsv(std::FILE* file)
{
    if (!file)
        return;
    const double offset = m_app.GetLevelOffset();
    (void)std::fputs(kTfdBom, file);
    TfdPut(file, "One Freq. Time Window");
    TfdPut(file, "");
    for (int t = 0; t < m_data.nCount && t < kPSVStatisticTraces; ++t)
    {
        const StatisticTrace& e = m_data.traces[static_cast<std::size_t>(t)];
        if (!e.bValid)
            continue;
        const bool level = e.nCode <= 2;
        TfdPut(file, PSVStatisticName(e.nCode, m_doc.GetThresholdNames()));
        TfdPut(file, level ? "Date, Amplitude" + PSVUnitLabel(offset) : std::string("Date, Percentage"));
        // The record's count, within what this trace holds.
        const int points = std::min(m_data.nPoints, e.nPoints);
        for (int i = 0; i < points; ++i)
        {
            const auto p = static_cast<std::size_t>(i);
            const double v = e.y[p];
            std::string line = TfdDateOf(e.times[p]) + " " + history2d::TimeText(e.times[p]) + ",";
            // Levels are stored without the offset and get it on output: 12.5 becomes 72.5 with an
            // offset of 60. Percentages are written as they are, and a missing value leaves a
            // blank field.
            line += v == kPSVMissingValue ? std::string(" ") : PSVFormatG(level ? v + offset : v);
            TfdPut(file, line);
        }
        TfdPut(file, "");
    }
}

// ---- Time Window Summary ----

CTWSGetDataDialog::CTWSGetDataDialog(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                                     QWidget* parent)
    : CPSVTraceFetchDialog(app, doc, IDD, parent), m_plan(std::make_unique<std::vector<LimitPlanPoint>>())
{
    setObjectName("TWSGetDataDialog");
}

CTWSGetDataDialog::~CTWSGetDataDialog() = default;

// Gives the last plan read successfully, as a failed ReadMonitoringPlan leaves it in place; null
// comes back only before the first one. SetPlan overwrites the same vector, so take a copy rather
// than keep the pointer.
const std::vector<LimitPlanPoint>* CTWSGetDataDialog::GetPlan() const
{
    return m_bHasPlan ? m_plan.get() : nullptr;
}

void CTWSGetDataDialog::SetPlan(const std::vector<LimitPlanPoint>& plan)
{
    m_plan->assign(plan.begin(), plan.begin() + std::min<std::ptrdiff_t>(
                                                    static_cast<std::ptrdiff_t>(plan.size()), kPlanCapacity));
    m_bHasPlan = true;
}

const StatisticTrace* CTWSGetDataDialog::FirstValid() const
{
    for (int t = 0; t < m_data.nCount && t < kPSVStatisticTraces; ++t)
        if (m_data.traces[static_cast<std::size_t>(t)].bValid)
            return &m_data.traces[static_cast<std::size_t>(t)];
    return nullptr;
}

// The pointer leads into the trace set, which the next fetch overwrites; FrequencyCount tells how
// many entries to read.
const double* CTWSGetDataDialog::FrequencyColumn() const
{
    const StatisticTrace* e = FirstValid();
    return e ? e->x.data() : nullptr;
}

int CTWSGetDataDialog::FrequencyCount() const
{
    const StatisticTrace* e = FirstValid();
    return e ? std::min(m_data.nPoints, e->nPoints) : 0;
}

// The plan's outcome does not change the result, it only posts a message on failure. A cancelled
// run also waits for this read, as the dialog ends only after the worker.
int CTWSGetDataDialog::Fetch(const CGraphRequest& request)
{
    int result = 0;
    if (const std::shared_ptr<IPSVDataView> view = m_app.TakeMarshalledDataView())
        result = FetchSummaryTraces(request, *view);
    else
        Post(E_POINTER, kTfdRequestFailed, true);
    // Always, also after a failed or cancelled fetch.
    ReadMonitoringPlan();
    return result;
}

int CTWSGetDataDialog::FetchSummaryTraces(const CGraphRequest& request, IPSVDataView& view)
{
    const int n = CountSelectedStatistics(request);
    m_data.nCount = 0;
    for (int i = 0; i < n && i < kPSVStatisticTraces; ++i)
        m_data.traces[static_cast<std::size_t>(i)].bValid = 0;
    for (int k = 0; k < kPSVStatistics; ++k)
        if (request.m_bStatistic[static_cast<std::size_t>(k)] &&
            !FetchStatisticSummaryTrace(request, k, view))
            return 0;
    return 1;
}

int CTWSGetDataDialog::FetchStatisticSummaryTrace(const CGraphRequest& request, int code, IPSVDataView& view)
{
    if (!IsContinuing())
        return 0;
    const std::unique_ptr<PSVSumTrace> trace = ReadSummaryTraceData(request, code, view);
    if (!trace)
        return 0;
    StatisticTrace& e = m_data.traces[static_cast<std::size_t>(m_data.nCount)];
    e.nCode = code;
    e.nPoints = TfdPoints(trace->numDataPnts);
    e.bValid = trace->dataValid;
    for (int i = 0; i < e.nPoints; ++i)
    {
        const auto p = static_cast<std::size_t>(i);
        e.x[p] = trace->freq[p];
        e.y[p] = trace->stat[p];
    }
    ++m_data.nCount;
    return 1;
}

std::unique_ptr<PSVSumTrace> CTWSGetDataDialog::ReadSummaryTraceData(const CGraphRequest& request, int code,
                                                                     IPSVDataView& view)
{
    if (!IsContinuing())
        return nullptr;
    const long start = GetRequestStartTime(request);
    const long end = GetRequestStopTime(request);
    const auto statID = static_cast<short>(code);
    short handle = 0;
    HRESULT hr = view.PSVReqSumTrace(start, end, statID, handle);
    if (!RetryWhile(hr, kPSVRequestBusy, [&] { return view.PSVReqSumTrace(start, end, statID, handle); }))
        return nullptr;
    if (hr != S_OK)
    {
        Post(hr, kTfdRequestFailed, true);
        return nullptr;
    }
    auto trace = std::make_unique<PSVSumTrace>();
    hr = view.PSVReadSumTrace(handle, *trace);
    if (!RetryWhile(hr, kPSVNotReady, [&] { return view.PSVReadSumTrace(handle, *trace); }))
        return nullptr;
    if (hr < 0)
    {
        Post(hr, kTfdReadFailed, true);
        return nullptr;
    }
    // Filled before the check for data, so the set names the window even when the server has
    // nothing for it.
    m_data.strStartDate = TfdDateOf(trace->startTime);
    m_data.strStopDate = TfdDateOf(trace->stopTime);
    m_data.strStartTime = history2d::TimeText(trace->startTime);
    m_data.strStopTime = history2d::TimeText(trace->stopTime);
    if (trace->dataValid == 0)
    {
        Post(S_OK, kTfdNoData, false);
        return nullptr;
    }
    const int points = TfdPoints(trace->numDataPnts);
    m_data.nPoints = points;
    m_data.strRevision = PSVRevisionText(trace->startMonPlanMajRev, trace->stopMonPlanMajRev);
    m_data.strMPVersion = "MP Ver:" + m_data.strRevision;
    // Done on the trace before it is copied into the set, so the chart and the CSV file get the
    // same values.
    InterpolateGaps(trace->freq.data(), trace->stat.data(), points, kPSVMissingValue);
    return trace;
}

void CTWSGetDataDialog::ReadMonitoringPlan()
{
    std::unique_ptr<IPSVPlanEdit> edit;
    HRESULT hr = m_app.Server().CreatePlanEdit(edit);
    if (FAILED(hr) || !edit)
    {
        // A success code with a null pointer is turned into E_POINTER, so the report carries a
        // failure code.
        Post(FAILED(hr) ? hr : E_POINTER, kTfdRequestFailed, true);
        return;
    }
    std::vector<LimitPlanPoint> plan;
    hr = edit->GetLatest(m_app.GetPortUid(), m_app.GetToken(), kPlanCapacity, plan);
    edit.reset();
    if (hr == S_OK)
        SetPlan(plan);
    else
        Post(hr, kTfdRequestFailed, true); // also a success code other than S_OK
}

// Writes one row per trace and one column per frequency. The column headings come from the first
// valid trace, so they fit the other rows only as long as all traces share its frequencies.
void CTWSGetDataDialog::WriteCsv(std::FILE* file)
{
    if (!file)
        return;
    const double offset = m_app.GetLevelOffset();
    (void)std::fputs(kTfdBom, file);
    TfdPut(file, m_app.GetLabel());
    TfdPut(file, "UID:" + std::to_string(m_app.GetPortUid()));
    TfdPut(file, "Time Window Summary");
    std::string frequencies = " ,";
    const StatisticTrace* first = FirstValid();
    const int points = FrequencyCount();
    for (int i = 0; first && i < points; ++i)
        frequencies += PSVFormatG(first->x[static_cast<std::size_t>(i)]) + ",";
    TfdPut(file, frequencies);
    for (int t = 0; t < m_data.nCount && t < kPSVStatisticTraces; ++t)
    {
        const StatisticTrace& e = m_data.traces[static_cast<std::size_t>(t)];
        if (!e.bValid)
            continue;
        const bool level = e.nCode <= 2;
        // The percentages are labelled as such, not with the level unit.
        std::string line = PSVStatisticName(e.nCode, m_doc.GetThresholdNames()) +
                           (level ? PSVUnitLabel(offset) : std::string(" (%)"));
        const int count = std::min(m_data.nPoints, e.nPoints);
        for (int i = 0; i < count; ++i)
        {
            const double v = e.y[static_cast<std::size_t>(i)];
            // The comma is written even when the value is missing, which keeps later values in
            // their columns: 1.5, missing and 2 give ",1.5,,2".
            line += ",";
            if (v != kPSVMissingValue)
                line += PSVFormatG(level ? v + offset : v);
        }
        TfdPut(file, line);
    }
}
