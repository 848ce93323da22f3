// The wait dialog of the four multi-trace graph types (2 Time Window Detail, 3 24 Hour, 4 Multi Day, 5 Multi
// Day Time Window) and the holder of the set it read: dialog 137 ("Please wait...", the drawn animation,
// Cancel) runs a worker thread that asks the port's archive for the set, reads it trace by trace into the
// slots from the last one down, fills the gaps inside each trace and builds the labels. The GUI thread only
// reads the held data after the worker has been joined.
//
//   RunModal ──worker: request, first read, further reads──> done ──next tick──> ended (result 1 or 0)
//   Cancel: running flag cleared, the worker aborts at its next check; the close box also frees the data.
// Messages of the worker (a failure's report, "no data") are posted to the GUI thread and shown there.
#pragma once

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PSVServer.h"
#include "Client/Kestling/PSVWorkerGate.h"

#include "Ui/Dialog.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CPerformanceStatisticsViewApp;
class QCloseEvent;

namespace zp::ui
{
class CAnimateCtrl;
}

// The wait dialogs' face: the animation in its frame over a Cancel button that calls onCancel (ids 1357,
// 1007 and Cancel); returns the animation.
zp::ui::CAnimateCtrl* AddWaitControls(zp::ui::CDialog& dialog, const std::function<void()>& onCancel);

// The slots of a set: the New Graph limits keep a request within 96 traces.
inline constexpr int kPSVMaxTraces = 97;
inline constexpr HRESULT kPSVRequestBusy = static_cast<HRESULT>(0x80044316u); // another request in process
inline constexpr HRESULT kPSVNotReady = static_cast<HRESULT>(0x00044313u);    // success: not ready yet

// Statistic index 0 to 6 as the statID; TRUE for the four threshold statistics (percentages, 3 to 6).
bool GetStatisticId(int statisticIndex, short& statID);
// Increment index 0 900 s, 1 3600 s, 2 86400 s; any other value is taken as seconds.
long GetIncrementSeconds(int incrementIndex);
// The request's start and stop for its graph type, in seconds since 1970 UTC.
long GetRequestStartTime(const CGraphRequest& request);
long GetRequestStopTime(const CGraphRequest& request);
// The start's UTC day plus its UTC time of day without seconds: the day and the window's opening.
long GetWindowStartTime(const CGraphRequest& request);

// The days and the window of a Multi Day (Time Window) request, all UTC: a window that crosses midnight
// moves the stop day one back and closes beyond 86400.
struct CPSVWindowDays
{
    long startDay = 0;
    long stopDay = 0;
    long open = 0;
    long close = 0;
};
CPSVWindowDays GetWindowDays(const CGraphRequest& request);

// Fills each interior run of missing values (the mark, or more) on the line between its real neighbours over
// frequency; the leading and the trailing runs stay missing.
void InterpolateMissingValues(const double* freq, double* values, int count,
                              double missing = kPSVMissingValue);
inline void InterpolateGaps(const double* freq, double* values, int count, double missing = kPSVMissingValue)
{
    InterpolateMissingValues(freq, values, count, missing);
}

class CGetDataDialog final : public zp::ui::CDialog, public IPSVFetchDialog
{
public:
    static constexpr int IDD = 137;
    static constexpr int IDC_ANIMATE_FRAME = 1357;
    static constexpr int IDC_ANIMATE = 1007;
    static constexpr UINT kAnimationResource = 273;
    static constexpr UINT kTimerId = 3;
    static constexpr UINT kTimerMs = 500;
    // The worker's pauses while the first request or trace is pending, and while a further one is.
    static constexpr int kFirstPauseMs = 500;
    static constexpr int kNextPauseMs = 100;

    explicit CGetDataDialog(CPerformanceStatisticsViewApp& app, QWidget* parent = nullptr);
    ~CGetDataDialog() override;

    // IPSVFetchDialog
    void SetRequest(const CGraphRequest& request) override;
    void RunModal() override;
    BOOL GetResult() const override { return m_nResult.load(); }
    // The held set as CSV (the mark, CR LF, "%g" in the C locale): the port label and UID, the graph type's
    // name, the frequencies, then one line per trace from slot n - 1 (the period's start) to slot 0, each
    // amplitude with the application's level offset (percentages as held); a trace without any value has no
    // line.
    void WriteCsv(std::FILE* file) override;
    const double* FrequencyColumn() const override;
    int FrequencyCount() const override;

    // Releases the held traces and labels (the counts keep their values).
    void FreeTraces();
    // Holds a set as a completed fetch leaves it, slot 0 the newest trace (its labels and dates built as the
    // fetch builds them): the views' tests fill the holder this way.
    void HoldTraces(const CGraphRequest& request, bool percentage, const std::vector<PSVMultTrace>& traces);
    void HoldTraces(const CGraphRequest& request, bool percentage,
                    const std::vector<PSVMultDTWTrace>& traces);

    // Test seams: the worker's pause (default: a wait that a Cancel ends early), and a call just before the
    // held data is released.
    void SetPause(std::function<void(int)> pause) { m_gate.SetPause(std::move(pause)); }
    void SetFreeObserver(std::function<void()> observer) { m_freeObserver = std::move(observer); }

    // The held data.
    bool IsPercentage() const { return m_bPercentage; }
    bool IsTimeWindowKind() const { return m_bTimeWindow; }
    bool WasCancelled() const { return m_bCancelled.load(); }
    int GetTraceCount() const { return m_nTraces; }
    int GetPointCount() const { return m_nPoints; }
    int GetLabelCount() const { return m_nLabels; }
    const PSVMultTrace* MultTrace(int slot) const;
    const PSVMultDTWTrace* TimeWindowTrace(int slot) const;
    // The active kind's record of a slot (null: none).
    const PSVArchTrace* Trace(int slot) const;
    const std::string& FirstLabel(int slot) const { return m_labels[Slot(slot)][0]; }
    const std::string& SecondLabel(int slot) const { return m_labels[Slot(slot)][1]; }
    const std::string& GetStartDateText() const { return m_strStartDate; }
    const std::string& GetEndDateText() const { return m_strEndDate; }
    const CGraphRequest& Request() const { return m_request; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(UINT nIDEvent) override;
    // The close box: the worker stopped as by Cancel and joined, the data released, then as Cancel.
    void closeEvent(QCloseEvent* event) override;

private:
    struct CPendingMessage
    {
        HRESULT hr = S_OK;
        std::string text;
        bool report = false; // the error report (ends the program); otherwise a plain message
    };
    enum class ReadEnd
    {
        Ok,
        Abort
    };

    static std::size_t Slot(int slot)
    {
        return static_cast<std::size_t>(slot < 0 || slot >= kPSVMaxTraces ? 0 : slot);
    }
    void WorkerThreadProc(CGraphRequest request);
    int ReadMultiTraceData(const CGraphRequest& request);
    int ReadMultiDayTimeWindowData(const CGraphRequest& request);
    template <typename Record, typename Slots, typename MakeRequest, typename ReadTrace, typename AskNext>
    int ReadSet(IPSVDataView& view, Slots& records, MakeRequest request, ReadTrace read, AskNext next);
    void BuildTraceLabels(const CGraphRequest& request);
    template <typename Record, typename Slots>
    void HoldSet(const CGraphRequest& request, bool percentage, bool window,
                 const std::vector<Record>& traces, Slots& held);
    bool Running() const { return m_gate.Running(); }
    void Pause(int ms) { m_gate.Pause(ms); }
    void StopRunning() { m_gate.Stop(); }
    void JoinWorker() { m_gate.Join(); }
    void Post(HRESULT hr, const std::string& text, bool report);
    // GUI thread: once the worker is done, its message shown and the dialog ended.
    void OnWorkerFinished();

    CPerformanceStatisticsViewApp& m_app;
    CGraphRequest m_request;
    zp::ui::CAnimateCtrl* m_pAnimate = nullptr;
    CPSVWorkerGate m_gate;
    std::atomic<bool> m_bCancelled{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<int> m_nResult{0};
    bool m_bFinished = false;
    std::mutex m_messageLock;
    std::optional<CPendingMessage> m_message;
    std::function<void()> m_freeObserver;

    bool m_bPercentage = false;
    bool m_bTimeWindow = false;
    int m_nTraces = 0;
    int m_nPoints = 0;
    int m_nLabels = 0;
    std::array<std::unique_ptr<PSVMultTrace>, kPSVMaxTraces> m_mult;
    std::array<std::unique_ptr<PSVMultDTWTrace>, kPSVMaxTraces> m_dtw;
    std::array<std::array<std::string, 2>, kPSVMaxTraces> m_labels;
    std::string m_strEndDate;
    std::string m_strStartDate;
};
