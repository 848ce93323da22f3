/*
 * Runs a modal wait while a worker thread fetches a set of traces, then keeps that set for display
 * and CSV export. OnInitDialog starts the worker, which picks one of two readers by graph type;
 * both go through the ReadSet template with their own request and read calls. The first trace read
 * ends in the highest slot and the last one in slot 0. Trace arrays, counts and labels carry no
 * lock, so the GUI thread joins the worker before touching them; until then the two sides share
 * the gate, the atomics and one posted message.
 */
#include "Client/Kestling/GetDataDialog.h"

#include "Client/Kestling/History2DChart.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"

#include "Client/ViewerCommon/ViewerCsv.h"

#include "Common/ZPDateTime.h"
#include "Ui/AnimateCtrl.h"
#include "Ui/UiService.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
constexpr long kGddDay = 86400;
constexpr const char* kGddRequestFailed = "Request failed.";
constexpr const char* kGddReadFailed = "Read data failed.";
constexpr const char* kGddNoData = "No data is available for the time period specified.";
// The export's names of graph types 2 to 5.
constexpr const char* kGddGraphNames[] = {"Time Window Detail", "24 Hour", "Multi Day",
                                          "Multi Day Time Window"};

// The doubled remainder makes this a floor for times before 1970 too: for t = -1 the remainder -1
// becomes 86399, so the day start is -86400 and not 0.
long GddDayStart(long t)
{
    return t - ((t % kGddDay) + kGddDay) % kGddDay;
}

// The count arrives inside the record, so it is clamped to the array size before it bounds a loop
// over freq or stat.
int GddPoints(const PSVArchTrace& trace)
{
    return std::clamp<int>(trace.numDataPnts, 0, kPSVTracePoints);
}

std::string GddLocalDate(long t)
{
    const time_t value = t;
    CZPDateTime dt;
    dt.SetFromTimeT(&value);
    std::string text;
    (void)CZPDateTime::FormatDateOf(text, &dt, TRUE, TRUE);
    return text;
}
} // namespace

// An index outside the statistics leaves statID untouched, which is why both readers set it to 0
// first. The return value becomes m_bPercentage, and that switches off the level offset in
// WriteCsv.
bool GetStatisticId(int statisticIndex, short& statID)
{
    if (statisticIndex < 0 || statisticIndex >= kPSVStatistics)
        return false;
    statID = static_cast<short>(statisticIndex);
    return statisticIndex >= 3;
}

long GetIncrementSeconds(int incrementIndex)
{
    switch (incrementIndex)
    {
    case 0:
        return 900;
    case 1:
        return 3600;
    case 2:
        return kGddDay;
    default:
        return incrementIndex;
    }
}

long GetRequestStartTime(const CGraphRequest& request)
{
    return static_cast<long>(request.GetStartTime().GetTimeT());
}

long GetRequestStopTime(const CGraphRequest& request)
{
    return static_cast<long>(request.GetEndTime().GetTimeT());
}

long GetWindowStartTime(const CGraphRequest& request)
{
    // Both the day and the time of day from the UTC value: the request holds the user's local choice as UTC.
    const long start = GetRequestStartTime(request);
    const long day = GddDayStart(start);
    // The integer division drops the seconds: a start of 90061 has day 86400 and 3661 s into it,
    // which becomes 3660, so the result is 90060.
    return day + (start - day) / 60 * 60;
}

CPSVWindowDays GetWindowDays(const CGraphRequest& request)
{
    CPSVWindowDays days;
    const long t = GetWindowStartTime(request);
    days.open = t - GddDayStart(t);
    days.startDay = t - days.open;
    const long s = GetRequestStopTime(request);
    days.close = s - GddDayStart(s);
    days.stopDay = s - days.close;
    // Equal times count as crossing too, so a request from midnight to midnight becomes the window
    // 0 to 86400 with the stop day moved back by one. For 22:00 to 06:00, open is 79200 and close
    // goes from 21600 to 108000.
    if (days.close <= days.open)
    {
        days.stopDay -= kGddDay;
        days.close += kGddDay;
    }
    return days;
}

void InterpolateMissingValues(const double* freq, double* values, int count, double missing)
{
    if (!freq || !values || count <= 0)
        return;
    // The leading run has no left neighbour to draw a line from. Its near matches are set to the
    // exact mark, so that later tests with >= see them as missing.
    int i = 0;
    while (i < count && std::fabs(values[i] - missing) <= 0.0001)
    {
        values[i] = missing;
        ++i;
    }
    // Nothing but marks: there is no real value to interpolate from.
    if (i >= count)
        return;
    int last = -1;
    bool previousHadValue = false;
    for (int k = i; k < count; ++k)
    {
        if (values[k] >= missing)
        {
            previousHadValue = false;
            continue;
        }
        // A gap has just ended at k, and last is the real value before it. Equal frequencies would
        // divide by zero, so such a gap stays unfilled.
        if (!previousHadValue && last >= 0 && freq[k] != freq[last])
        {
            // With frequencies 10, 20, 30, a mark of 100 and values 1, 100, 3, the slope is 2 / 20
            // = 0.1 and the middle value becomes 1 + 10 * 0.1 = 2.
            const double slope = (values[k] - values[last]) / (freq[k] - freq[last]);
            for (int j = last + 1; j < k; ++j)
                values[j] = values[last] + (freq[j] - freq[last]) * slope;
        }
        last = k;
        previousHadValue = true;
    }
}

void CPSVWorkerGate::Stop()
{
    {
        // The flag changes under the lock that Pause holds while it tests it. Without that, the
        // change could fall between the test and the wait, and the wake-up would be lost.
        std::lock_guard lock(m_lock);
        m_bRunning = false;
    }
    m_wake.notify_all();
}

// May be called repeatedly: after the first join the thread is no longer joinable and later calls
// do nothing. The dialog relies on this, as several of its paths join.
void CPSVWorkerGate::Join()
{
    if (worker.joinable())
        worker.join();
}

// An installed pause function replaces the wait completely. Otherwise the wait ends at the
// time-out or at Stop, and returns at once if the gate is already stopped; callers therefore check
// Running afterwards.
void CPSVWorkerGate::Pause(int ms)
{
    if (m_pause)
    {
        m_pause(ms);
        return;
    }
    std::unique_lock lock(m_lock);
    (void)m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_bRunning.load(); });
}

// The widgets are created with Qt parents, which delete them, so the returned pointer is valid no
// longer than the dialog.
zp::ui::CAnimateCtrl* AddWaitControls(zp::ui::CDialog& dialog, const std::function<void()>& onCancel)
{
    auto* layout = new QVBoxLayout(&dialog);
    auto* frame = new QFrame(&dialog);
    frame->setObjectName("AnimateFrame");
    frame->setMinimumSize(160, 64);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* animate = new zp::ui::CAnimateCtrl(frame);
    animate->setObjectName("Animate");
    frameLayout->addWidget(animate);
    layout->addWidget(frame);
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("Cancel");
    // Keeps Enter from pressing Cancel as an automatic default button.
    cancel->setAutoDefault(false);
    // With the dialog as context object, the connection goes away with the dialog and onCancel is
    // not called after that.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, onCancel);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    dialog.SetDlgItem(CGetDataDialog::IDC_ANIMATE_FRAME, frame);
    dialog.SetDlgItem(CGetDataDialog::IDC_ANIMATE, animate);
    dialog.SetDlgItem(zp::ui::IDCANCEL, cancel);
    return animate;
}

CGetDataDialog::CGetDataDialog(CPerformanceStatisticsViewApp& app, QWidget* parent)
    : zp::ui::CDialog(parent), m_app(app), m_request(&app.LaunchState())
{
    setObjectName("GetDataDialog");
    setWindowTitle("Please wait...");
    m_pAnimate = AddWaitControls(*this, [this] { OnCancel(); });
}

// The worker uses this object, and destroying a joinable std::thread terminates the process.
// Stopping first keeps the join from waiting through further polling.
CGetDataDialog::~CGetDataDialog()
{
    StopRunning();
    JoinWorker();
}

// Zeroing the result hides an earlier set from FrequencyColumn, FrequencyCount and WriteCsv,
// although its traces stay in their slots.
void CGetDataDialog::SetRequest(const CGraphRequest& request)
{
    m_request = request;
    m_nResult = 0;
}

void CGetDataDialog::RunModal()
{
    // Reset before the loop starts, since OnWorkerFinished acts once per run and would otherwise
    // ignore this one.
    m_bFinished = false;
    (void)DoModal();
    // However the run ended (also by the program's quit), no worker outlives it.
    StopRunning();
    JoinWorker();
}

// Every flag of the previous run is reset before the thread starts, because the worker may set
// m_bDone at any moment after that.
BOOL CGetDataDialog::OnInitDialog()
{
    // Assigning a new thread to a std::thread that is still joinable would terminate the process.
    JoinWorker(); // a run that ended by the quit may have left it
    (void)SetTimer(kTimerId, kTimerMs);
    m_bPercentage = false;
    m_bDone = false;
    m_nResult = 0;
    m_bCancelled = false;
    // Has to come before the thread starts, or the worker would see a stopped gate and abort at
    // its first check.
    m_gate.SetRunning();
    {
        std::lock_guard lock(m_messageLock);
        m_message.reset();
    }
    // ReadSet reads the first record into slot 0 before the number of traces is known, so that
    // slot must exist for either kind.
    m_mult[0] = std::make_unique<PSVMultTrace>();
    m_dtw[0] = std::make_unique<PSVMultDTWTrace>();
    (void)m_pAnimate->Open(kAnimationResource);
    (void)m_pAnimate->Play();
    // The thread gets its own copy of the request, so it does not share m_request with the GUI
    // thread.
    m_gate.worker = std::thread(&CGetDataDialog::WorkerThreadProc, this, m_request);
    return TRUE;
}

void CGetDataDialog::OnCancel()
{
    (void)m_pAnimate->Stop();
    StopRunning();
    // The worker may still store a result of 1 after the reset below; OnWorkerFinished checks this
    // flag and clears the result again.
    m_bCancelled = true;
    m_nResult = 0;
    // Not ended here: the next tick after the worker has finished ends it.
}

void CGetDataDialog::OnTimer(UINT nIDEvent)
{
    if (nIDEvent == kTimerId)
        OnWorkerFinished();
}

void CGetDataDialog::closeEvent(QCloseEvent* event)
{
    // Qt must not close the dialog by itself; EndDialog in OnWorkerFinished ends the modal loop.
    event->ignore();
    StopRunning();
    m_bCancelled = true;
    m_nResult = 0;
    // The held data is written by the worker: released only once it has ended (its pauses end at the stop,
    // its calls are bounded by the call time-out).
    JoinWorker();
    FreeTraces();
    OnCancel();
    // The join above means m_bDone is already set, so this ends the dialog now without waiting for
    // a tick. The call the worker queued finds m_bFinished set and returns.
    OnWorkerFinished();
}

// There is one message slot, and a later post replaces an earlier one. Each failing path posts
// once and then returns 0.
void CGetDataDialog::Post(HRESULT hr, const std::string& text, bool report)
{
    std::lock_guard lock(m_messageLock);
    m_message = CPendingMessage{hr, text, report};
}

// Reached from the timer, from the worker's queued call and from closeEvent, whichever comes
// first; m_bFinished turns the others into no-ops.
void CGetDataDialog::OnWorkerFinished()
{
    if (m_bFinished || !m_bDone.load())
        return;
    // Set before the message box, whose own event loop could deliver another tick or the queued
    // call and enter here again.
    m_bFinished = true;
    JoinWorker();
    if (m_bCancelled.load())
        m_nResult = 0; // a set that completed just as the user cancelled is not shown
    std::optional<CPendingMessage> message;
    {
        std::lock_guard lock(m_messageLock);
        // Taken out under the lock and shown after its release, so the lock is not held while a
        // box is open.
        message.swap(m_message);
    }
    (void)KillTimer(kTimerId);
    (void)m_pAnimate->Stop();
    if (message && message->report)
        m_app.ReportServerError(message->hr, message->text); // the program ends
    else if (message)
        (void)zp::ui::UiMessageBox(this, message->text, zp::ui::MB_OK);
    // Ends with IDOK even after a cancel or a failure; GetResult is what tells the caller whether
    // a set is held.
    EndDialog(zp::ui::IDOK);
}

void CGetDataDialog::WorkerThreadProc(CGraphRequest request)
{
    const int type = request.m_nGraphType;
    const int result = type == PSV_MULTI_DAY || type == PSV_MULTI_DAY_TIME_WINDOW
                           ? ReadMultiDayTimeWindowData(request)
                           : ReadMultiTraceData(request);
    // Stored before m_bDone, so that whoever sees the done flag also sees the result.
    m_nResult = result;
    m_bDone = true;
    // Wakes the GUI thread at once rather than at the next tick.
    QMetaObject::invokeMethod(
        this, [this] { OnWorkerFinished(); }, Qt::QueuedConnection);
}

// Each way out calls PSVAbortMultTrace, success included. A stop returns 0 without a message, a
// failure also posts an error report, and a set without data posts a plain message.
template <typename Record, typename Slots, typename MakeRequest, typename ReadTrace, typename AskNext>
int CGetDataDialog::ReadSet(IPSVDataView& view, Slots& records, MakeRequest request, ReadTrace read,
                            AskNext next)
{
    const auto abort = [&]
    {
        (void)view.PSVAbortMultTrace();
        return 0;
    };
    const auto fail = [&](HRESULT hr, const char* text)
    {
        (void)view.PSVAbortMultTrace();
        Post(hr, text, true);
        return 0;
    };
    short handle = 0;
    HRESULT hr = request(handle, false);
    // Busy has the sign bit of a failure code, so it must be handled before the S_OK test. The
    // second argument tells the callable that it is being asked again.
    while (hr == kPSVRequestBusy)
    {
        Pause(kFirstPauseMs);
        if (!Running())
            return abort();
        hr = request(handle, true);
    }
    if (hr != S_OK)
        return fail(hr, kGddRequestFailed);

    Record& first = *records[0];
    hr = read(handle, first);
    while (hr == kPSVNotReady)
    {
        Pause(kFirstPauseMs);
        hr = read(handle, first);
        if (!Running())
            return abort();
    }
    // Not-ready is a success code and is used up by the loop above, so a negative value is what
    // marks a failed read here.
    if (hr < 0)
        return fail(hr, kGddReadFailed);
    if (first.dataValid == 0)
    {
        (void)view.PSVAbortMultTrace();
        Post(S_OK, kGddNoData, false);
        return 0;
    }
    // More traces than the slots hold (or none) is not a set this viewer can show.
    if (first.numTraces <= 0 || first.numTraces > kPSVMaxTraces)
        return fail(E_UNEXPECTED, kGddReadFailed);
    // Done before the copy below, so that the highest slot receives the filled values.
    InterpolateMissingValues(first.freq.data(), first.stat.data(), GddPoints(first));
    const int n = first.numTraces;
    // Set before the further reads, so that FreeTraces also reaches the slots of a set that was
    // stopped halfway.
    m_nTraces = n;
    m_nPoints = GddPoints(first);
    for (int k = 1; k < n; ++k)
        records[static_cast<std::size_t>(k)] = std::make_unique<Record>();
    // The first trace read belongs in the highest slot. With n = 3 it moves to slot 2, then slots
    // 1 and 0 are read, the last read overwriting the original in slot 0. With n = 1 it is already
    // in place.
    if (n > 1)
        *records[static_cast<std::size_t>(n - 1)] = first;
    if (!Running())
        return abort();
    for (int k = n - 2; k >= 0; --k)
    {
        hr = next(handle);
        while (hr == kPSVRequestBusy)
        {
            Pause(kNextPauseMs);
            if (!Running())
                return abort();
            hr = next(handle);
        }
        if (hr != S_OK)
            return fail(hr, kGddRequestFailed);
        if (!Running())
            return abort();
        Record& trace = *records[static_cast<std::size_t>(k)];
        hr = read(handle, trace);
        while (hr == kPSVNotReady)
        {
            Pause(kNextPauseMs);
            if (!Running())
                return abort();
            hr = read(handle, trace);
        }
        if (hr < 0)
            return fail(hr, kGddReadFailed);
        InterpolateMissingValues(trace.freq.data(), trace.stat.data(), GddPoints(trace));
    }
    (void)view.PSVAbortMultTrace();
    return 1;
}

// m_bTimeWindow is set before the fetch because Trace and FreeTraces choose the array by it.
int CGetDataDialog::ReadMultiTraceData(const CGraphRequest& request)
{
    m_nTraces = 0;
    m_nLabels = 0;
    short statID = 0;
    m_bPercentage = GetStatisticId(request.m_nRadio, statID);
    m_bTimeWindow = false;
    const long start = GetRequestStartTime(request);
    const long stop = GetRequestStopTime(request);
    const std::shared_ptr<IPSVDataView> view = m_app.TakeMarshalledDataView();
    if (!view)
    {
        Post(E_POINTER, kGddRequestFailed, true);
        return 0;
    }
    const long interval = GetIncrementSeconds(request.m_nIncrement);
    const int result = ReadSet<PSVMultTrace>(
        *view, m_mult,
        [&](short& handle, bool) { return view->PSVReqMultTrace(start, stop, interval, statID, handle); },
        [&](short handle, PSVMultTrace& trace) { return view->PSVReadMultTrace(handle, trace); },
        [&](short& handle) { return view->PSVReqMultTraceNext(handle); });
    // Labels need a complete set: BuildTraceLabels dereferences each slot below m_nTraces.
    if (result)
        BuildTraceLabels(request);
    return result;
}

// Follows the same steps as ReadMultiTraceData, but fills m_dtw and sends days and a daily window
// in place of a start, a stop and an interval.
int CGetDataDialog::ReadMultiDayTimeWindowData(const CGraphRequest& request)
{
    m_nTraces = 0;
    m_nLabels = 0;
    short statID = 0;
    m_bPercentage = GetStatisticId(request.m_nRadio, statID);
    m_bTimeWindow = true;
    const CPSVWindowDays days = GetWindowDays(request);
    const std::shared_ptr<IPSVDataView> view = m_app.TakeMarshalledDataView();
    if (!view)
    {
        Post(E_POINTER, kGddRequestFailed, true);
        return 0;
    }
    const bool wholeDay = request.m_nGraphType == PSV_MULTI_DAY;
    // The further traces wait 100 ms between their busy answers too, rather than asking again at once.
    const int result = ReadSet<PSVMultDTWTrace>(
        *view, m_dtw,
        [&](short& handle, bool again)
        {
            const long open = again && wholeDay ? 0 : days.open;
            const long close = again && wholeDay ? kGddDay : days.close;
            return view->PSVReqMultDayTimeWindowTrace(days.startDay, days.stopDay, open, close, statID,
                                                      handle);
        },
        [&](short handle, PSVMultDTWTrace& trace) { return view->PSVReadMultDayTimeWindow(handle, trace); },
        [&](short& handle) { return view->PSVReqMultTraceNext(handle); });
    if (result)
        BuildTraceLabels(request);
    return result;
}

// Runs on the worker after a fetch and on the caller's thread from HoldSet. The slots below
// m_nTraces must be filled.
void CGetDataDialog::BuildTraceLabels(const CGraphRequest& request)
{
    const bool window =
        request.m_nGraphType == PSV_MULTI_DAY || request.m_nGraphType == PSV_MULTI_DAY_TIME_WINDOW;
    for (int i = 0; i < m_nTraces; ++i)
    {
        auto& labels = m_labels[static_cast<std::size_t>(i)];
        labels = {};
        ++m_nLabels;
        if (window)
        {
            const PSVMultDTWTrace& trace = *m_dtw[static_cast<std::size_t>(i)];
            labels[0] = GddLocalDate(GddDayStart(trace.startTime) + trace.windowOpen);
            // A windowClose beyond 86400 carries the label into the next day: 108000 gives 06:00
            // UTC on the day after the stop day.
            labels[1] = GddLocalDate(GddDayStart(trace.stopTime) + trace.windowClose);
        }
        else
        {
            const PSVMultTrace& trace = *m_mult[static_cast<std::size_t>(i)];
            labels[0] = history2d::TimeText(trace.startTime);
            labels[1] = history2d::TimeText(trace.stopTime);
        }
    }
    const PSVArchTrace* last = Trace(0);
    // With no traces the slot is -1, for which Trace returns null, and the start date becomes
    // empty.
    const PSVArchTrace* firstRead = Trace(m_nTraces - 1);
    m_strEndDate = last ? GddLocalDate(last->stopTime) : std::string();
    m_strStartDate = firstRead ? GddLocalDate(firstRead->startTime) : std::string();
}

template <typename Record, typename Slots>
void CGetDataDialog::HoldSet(const CGraphRequest& request, bool percentage, bool window,
                             const std::vector<Record>& traces, Slots& held)
{
    // Must come first: FreeTraces finds the old records through the old m_bTimeWindow and
    // m_nTraces, which are overwritten below.
    FreeTraces();
    m_request = request;
    m_bPercentage = percentage;
    m_bTimeWindow = window;
    m_nTraces = std::min(static_cast<int>(traces.size()), kPSVMaxTraces);
    m_nLabels = 0;
    // The point count comes from the highest slot, as in a fetch, where the first trace read
    // supplies it.
    m_nPoints = m_nTraces > 0 ? GddPoints(traces[static_cast<std::size_t>(m_nTraces - 1)]) : 0;
    for (int i = 0; i < m_nTraces; ++i)
        held[static_cast<std::size_t>(i)] = std::make_unique<Record>(traces[static_cast<std::size_t>(i)]);
    BuildTraceLabels(request);
    m_nResult = 1;
}

// The record type decides the window flag and the target array together, so the two cannot
// disagree.
void CGetDataDialog::HoldTraces(const CGraphRequest& request, bool percentage,
                                const std::vector<PSVMultTrace>& traces)
{
    HoldSet(request, percentage, false, traces, m_mult);
}

void CGetDataDialog::HoldTraces(const CGraphRequest& request, bool percentage,
                                const std::vector<PSVMultDTWTrace>& traces)
{
    HoldSet(request, percentage, true, traces, m_dtw);
}

// Pointers from Trace, MultTrace, TimeWindowTrace and FrequencyColumn into these records become
// invalid. As the counts remain, readers have to test a slot for null and not rely on m_nTraces.
void CGetDataDialog::FreeTraces()
{
    if (m_freeObserver)
        m_freeObserver();
    for (int i = 0; i < std::min(m_nTraces, kPSVMaxTraces); ++i)
    {
        if (m_bTimeWindow)
            m_dtw[static_cast<std::size_t>(i)].reset();
        else
            m_mult[static_cast<std::size_t>(i)].reset();
    }
    for (int i = 0; i < std::min(m_nLabels, kPSVMaxTraces); ++i)
        m_labels[static_cast<std::size_t>(i)] = {};
}

// The record stays owned by the dialog. A slot out of range gives null, whereas FirstLabel and
// SecondLabel fall back to slot 0.
const PSVMultTrace* CGetDataDialog::MultTrace(int slot) const
{
    return slot >= 0 && slot < kPSVMaxTraces ? m_mult[static_cast<std::size_t>(slot)].get() : nullptr;
}

const PSVMultDTWTrace* CGetDataDialog::TimeWindowTrace(int slot) const
{
    return slot >= 0 && slot < kPSVMaxTraces ? m_dtw[static_cast<std::size_t>(slot)].get() : nullptr;
}

const PSVArchTrace* CGetDataDialog::Trace(int slot) const
{
    if (m_bTimeWindow)
        return TimeWindowTrace(slot);
    return MultTrace(slot);
}

void CGetDataDialog::WriteCsv(std::FILE* file)
{
    if (!file)
        return;
    // UTF-8 with the mark and CR LF whatever the open mode: the system's files for spreadsheets.
    const auto put = [file](const std::string& text) { (void)std::fputs(text.c_str(), file); };
    const int type = m_request.m_nGraphType;
    // The names start at type 2, so type 4 takes index 2, "Multi Day". Another type leaves the
    // name line blank.
    const std::string name = type >= PSV_TIME_WINDOW_DETAIL && type <= PSV_MULTI_DAY_TIME_WINDOW
                                 ? kGddGraphNames[type - PSV_TIME_WINDOW_DETAIL]
                                 : std::string();
    put("\xEF\xBB\xBF");
    put(m_app.GetLabel() + "\r\nUID: " + ViewerCFormat("%ld", m_app.GetPortUid()) + "\r\n");
    put(name);
    put("\r\n");
    // Without a result both counts are 0, and the file still gets its heading lines.
    const int traces = m_nResult.load() ? std::clamp(m_nTraces, 0, kPSVMaxTraces) : 0;
    const int points = traces > 0 ? std::clamp(m_nPoints, 0, kPSVTracePoints) : 0;
    // The blank first cell stands above the column of trace labels.
    std::string line = " ";
    if (const PSVArchTrace* columns = Trace(0))
        for (int j = 0; j < points; ++j)
            line += "," + ViewerCFormat("%g", columns->freq[static_cast<std::size_t>(j)]);
    put(line + "\r\n");
    // Every amplitude in the user's unit, as the view shows it (not only the multi-day kinds').
    const double offset = m_bPercentage ? 0.0 : m_app.GetLevelOffset();
    for (int k = traces - 1; k >= 0; --k)
    {
        const PSVArchTrace* trace = Trace(k);
        if (!trace)
            continue;
        line = FirstLabel(k);
        bool any = false;
        for (int j = 0; j < points; ++j)
        {
            const double v = trace->stat[static_cast<std::size_t>(j)];
            // The comma is written before the missing test, so a gap leaves an empty cell and
            // later values stay under their frequency: 1, missing, 3 gives ",1,,3" when the offset
            // is 0.
            line += ",";
            if (v >= kPSVMissingValue)
                continue;
            line += ViewerCFormat("%g", v + offset);
            any = true;
        }
        if (any)
            put(line + "\r\n");
    }
    put("\r\n");
}

const double* CGetDataDialog::FrequencyColumn() const
{
    const PSVArchTrace* trace = m_nResult.load() ? Trace(0) : nullptr;
    return trace ? trace->freq.data() : nullptr;
}

// Trace(0) is tested as well because m_nPoints keeps its value after FreeTraces.
int CGetDataDialog::FrequencyCount() const
{
    return m_nResult.load() && Trace(0) ? m_nPoints : 0;
}
