// The wait dialogs of the two 2D graphs and their CSV exports: SFGetDataDialog (139) reads one time trace
// per chosen statistic at one frequency (One Freq. Time Window), CTWSGetDataDialog (140) one summary trace
// per statistic over the plan's frequencies and then the port's latest plan for the limit lines (Time
// Window Summary). Both write the document's StatisticTraceSet from their worker thread; the GUI thread
// reads it only after the worker has been joined.
//
//   RunModal ──worker: request (busy: again every 100 ms), read (not ready: again every 100 ms)──> done
//   ──queued call or next 500 ms tick──> joined, messages shown, ended
//   Cancel / Escape / the close box: the continue flag cleared, the dialog ends once the worker has ended.
//   Enter does nothing.
// The worker never touches a widget: its report ("Request failed.", "Read data failed." with the code) and
// the "No data" box are shown on the GUI thread as the dialog ends.
#pragma once

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PSVServer.h"
#include "Client/Kestling/PSVWorkerGate.h"

#include "Ui/Dialog.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CPerformanceStatisticsViewApp;
class QCloseEvent;
struct StatisticTraceSet;

namespace zp::ui
{
class CAnimateCtrl;
}

// The statistic's name in exports and legends: "Average", "Maximum", "Minimum", "% Exceeding <name k-2>".
std::string PSVStatisticName(int code, const std::array<std::string, 4>& thresholdNames);
// The unit label " (dBmV)", " (dBm)" or " (dBuV)" of a level offset 0, -48.75, +60.
std::string PSVUnitLabel(double offset);
// "%g" of a value in the C locale, whatever the user's locale.
std::string PSVFormatG(double value);
// The revision text of two plan majors: "7.X", or "7.X - 8.X".
std::string PSVRevisionText(short startMajor, short stopMajor);

class CPSVTraceFetchDialog : public zp::ui::CDialog, public IPSVFetchDialog
{
public:
    static constexpr int IDC_ANIMATE_FRAME = 1357;
    static constexpr int IDC_ANIMATE = 1007;
    static constexpr UINT kAnimationResource = 273;
    static constexpr UINT kTimerId = 3;
    static constexpr UINT kTimerMs = 500;
    static constexpr int kRetryPauseMs = 100;

    CPSVTraceFetchDialog(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc, int idd,
                         QWidget* parent);
    ~CPSVTraceFetchDialog() override;

    // IPSVFetchDialog
    void SetRequest(const CGraphRequest& request) override;
    void RunModal() override;
    BOOL GetResult() const override { return m_nResult.load(); }

    bool IsContinuing() const { return m_gate.Running(); }
    StatisticTraceSet& GetGraphInfoPointer() { return m_data; }
    static int CountSelectedStatistics(const CGraphRequest& request);
    int Idd() const { return m_idd; }

    // Test seams: the worker's pause (default: a wait that Cancel ends at once), and a thread start that
    // fails (as when the system has no thread left).
    void SetPause(std::function<void(int)> pause) { m_gate.SetPause(std::move(pause)); }
    void SetFailThreadStart(bool fail) { m_bFailStart = fail; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override; // Enter: nothing while the worker runs
    void OnCancel() override;
    void OnTimer(UINT nIDEvent) override;
    // The close box acts as Cancel.
    void closeEvent(QCloseEvent* event) override;

    // The worker's whole fetch (worker thread): the result 1 or 0.
    virtual int Fetch(const CGraphRequest& request) = 0;

    void Pause(int ms) { m_gate.Pause(ms); }
    // Calls again (after a pause) while hr is `pending`; false when Cancel stopped the worker meanwhile.
    bool RetryWhile(HRESULT& hr, HRESULT pending, const std::function<HRESULT()>& call);
    // A message for the GUI thread: the error report (which ends the program) or a plain box.
    void Post(HRESULT hr, const std::string& text, bool report);

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    StatisticTraceSet& m_data;

private:
    struct CPendingMessage
    {
        HRESULT hr = S_OK;
        std::string text;
        bool report = false;
    };
    void WorkerThreadProc(CGraphRequest request);
    void StopRunning() { m_gate.Stop(); }
    void JoinWorker() { m_gate.Join(); }
    void OnWorkerFinished();

    int m_idd;
    CGraphRequest m_request;
    zp::ui::CAnimateCtrl* m_pAnimate = nullptr;
    CPSVWorkerGate m_gate;
    std::atomic<bool> m_bCancelled{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<int> m_nResult{0};
    bool m_bFinished = true;
    bool m_bFailStart = false;
    std::mutex m_messageLock;
    std::vector<CPendingMessage> m_messages;
};

class SFGetDataDialog final : public CPSVTraceFetchDialog
{
public:
    static constexpr int IDD = 139;
    explicit SFGetDataDialog(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                             QWidget* parent = nullptr);

    // IPSVFetchDialog: the export; one frequency, no column.
    void WriteCsv(std::FILE* file) override;
    const double* FrequencyColumn() const override { return nullptr; }
    int FrequencyCount() const override;

protected:
    int Fetch(const CGraphRequest& request) override;

private:
    int FetchTimeTraces(const CGraphRequest& request, IPSVDataView& view);
    int FetchStatisticTimeTrace(const CGraphRequest& request, int code, IPSVDataView& view);
    std::unique_ptr<PSVTimeTrace> ReadTimeTraceData(const CGraphRequest& request, int code,
                                                    IPSVDataView& view);
};

class CTWSGetDataDialog final : public CPSVTraceFetchDialog
{
public:
    static constexpr int IDD = 140;
    static constexpr short kPlanCapacity = 250;
    explicit CTWSGetDataDialog(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                               QWidget* parent = nullptr);
    ~CTWSGetDataDialog() override;

    // IPSVFetchDialog: the export; the frequencies of the first valid trace.
    void WriteCsv(std::FILE* file) override;
    const double* FrequencyColumn() const override;
    int FrequencyCount() const override;

    // The latest plan's measurements (null until a plan read succeeded; kept when a later read fails).
    const std::vector<LimitPlanPoint>* GetPlan() const;
    void SetPlan(const std::vector<LimitPlanPoint>& plan);

protected:
    int Fetch(const CGraphRequest& request) override;

private:
    int FetchSummaryTraces(const CGraphRequest& request, IPSVDataView& view);
    int FetchStatisticSummaryTrace(const CGraphRequest& request, int code, IPSVDataView& view);
    std::unique_ptr<PSVSumTrace> ReadSummaryTraceData(const CGraphRequest& request, int code,
                                                      IPSVDataView& view);
    void ReadMonitoringPlan();
    const StatisticTrace* FirstValid() const;

    std::unique_ptr<std::vector<LimitPlanPoint>> m_plan;
    bool m_bHasPlan = false;
};
