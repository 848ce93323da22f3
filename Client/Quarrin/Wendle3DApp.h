// The 3D monitoring view's application object: the launch and connection to up to eight ports of a card,
// the live thread and the raw store, the view update that lays out and fills the 3D chart's grid, the level
// scale, the central error report, idle-time error handling, exit and the settings. No widgets: the window
// is reached through IWendle3DFrameSink and the chart through IQuarrinChart, so the tests run it without a
// display.
//
//   created ──Attach──> ready ──Connect: connected, live request, 2 s, live thread──> live
//   any reported error ──> quit posted ──ExitInstance──> ended
//
// GUI thread only, but for what CRawData and CQuarrinLiveThread document.
#pragma once

#include "Client/Quarrin/QuarrinLiveThread.h"
#include "Client/Quarrin/RawData.h"
#include "Client/Quarrin/ReferenceLevel.h"

#include "Client/ViewerCommon/LevelUnits.h"

#include "Common/ZPDateTime.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CViewerReportSetup;
class CViewerServerInfo;
class QWidget;

// The port data a report prints (from the snapshot on show, or asked of the port manager by a live
// report): the control unit's label and location, the port's location, and per port its slot, number, test
// point compensation, maximum input level (in the units on show), uid and plan revision text.
struct QuarrinReportPorts
{
    std::string qnbLabel;
    std::string qnbLocation;
    std::string portLocation;
    std::array<int, kQuarrinMaxPorts + 1> slot{};
    std::array<int, kQuarrinMaxPorts + 1> port{};
    std::array<double, kQuarrinMaxPorts + 1> tpc{};
    std::array<double, kQuarrinMaxPorts + 1> maxInput{};
    std::array<long, kQuarrinMaxPorts + 1> uid{};
    std::array<std::string, kQuarrinMaxPorts + 1> planText;
};

// What the properties dialog is given and gives back.
struct QuarrinDisplaySettings
{
    double start = 0.0;
    double stop = 0.0;
    int range = 40;
    std::string stepText;
    int traces = 5;
};

// The main window as the application uses it.
class IWendle3DFrameSink
{
public:
    virtual ~IWendle3DFrameSink() = default;
    virtual void SetPaneText(int pane, const std::string& text) = 0;
    virtual void SetTitle(const std::string& text) = 0;
    // Ends the program's event loop soon (the window closes through ExitInstance); any thread.
    virtual void PostQuit() = 0;
    // Queues one update message (WM_TIMER with 0, 0); any thread. FALSE when the window is gone.
    virtual bool PostUpdate() = 0;
    // Wakes the event loop, so that its idle step runs soon; any thread.
    virtual void WakeIdle() {}
    virtual QWidget* Widget() = 0;
    // What the panes and the title show (read by the report).
    virtual std::string PaneText(int /*pane*/) const { return {}; }
    virtual std::string Title() const { return {}; }
};

// The "Connecting To Server" wait: TRUE when the connection stands at its end.
using Wendle3DConnectWait =
    std::function<bool(IQuarrinPortManager& manager, unsigned connectionId, long uid)>;

class CWendle3DApp final : private IRawDataOwner
{
public:
    static constexpr unsigned long kLiveInterval = 1500000;
    static constexpr unsigned short kQueueSize = 10;
    static constexpr int kConnectChecks = 15;
    static constexpr int kGridRows = 45;
    static constexpr int kGridColumns = 512;
    static constexpr int kMaxTraces = 15;

    explicit CWendle3DApp(IQuarrinServerSide& server);
    ~CWendle3DApp() override;
    CWendle3DApp(const CWendle3DApp&) = delete;
    CWendle3DApp& operator=(const CWendle3DApp&) = delete;

    // Ties the view's chart and the frame in; the view's level offset is the units' offset as it stands.
    void Attach(IQuarrinChart& chart, IWendle3DFrameSink& frame);
    // Test seams: the pauses between the connection checks and before the live thread, the connect wait
    // and the live thread's clock and wait.
    void SetCheckPause(std::function<void()> pause) { m_checkPause = std::move(pause); }
    void SetStartPause(std::function<void()> pause) { m_startPause = std::move(pause); }
    void SetConnectWait(Wendle3DConnectWait wait) { m_connectWait = std::move(wait); }
    void SetLiveClock(IQuarrinClock* clock, std::chrono::milliseconds wait = std::chrono::milliseconds(1500))
    {
        m_pClock = clock;
        m_liveWait = wait;
    }
    void SetServerInfoSource(std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source);

    // The automation launch: names, cards and ports as the three arrays held them (an array of another
    // kind arrives empty). 0 or the failing HRESULT (the quit is then posted).
    HRESULT LaunchWendle3D(long uid, const std::string& clsidText, const std::string& server, long token,
                           const std::vector<std::string>& names, const std::vector<long>& cards,
                           const std::vector<long>& ports, short count, short units);
    HRESULT Connect(long uid, const std::string& clsidText, const std::string& server, long token,
                    const QuarrinPorts& ports);

    void ReportError(HRESULT hr, const std::string& text);
    static std::string ErrorMessageFor(HRESULT hr, const std::string& text, bool* serverGone = nullptr);

    void SetMonitoring(bool on);
    void OnIdle();
    void ExitInstance();

    // The update of one new-data message: batch on, UpdateView, batch off, then the plan message.
    void OnNewData();
    // One update under the data lock. TRUE when the plan message is due (shown by the caller after it).
    bool UpdateView();

    void LoadSettings(HKEY settings);
    void SaveSettings(HKEY settings) const;
    void SetSettingsKeyPath(std::string path) { m_strSettingsKey = std::move(path); }
    // The frame's Page Setup, loaded and saved with the settings.
    void SetReportSetup(CViewerReportSetup* setup) { m_pReportSetup = setup; }

    // The view's operations of the grid.
    void SetGridData(const double (*grid)[kGridColumns], int rows, int columns, bool newArray);
    void ResetOrientation();
    void ResetZoom();

    // Called after each update's chart was drawn: the rows handed to the chart (before the reversal).
    void
    SetUpdateDrawnHook(std::function<void(const std::vector<double>& rows, int rowCount, int columns)> hook)
    {
        m_updateDrawn = std::move(hook);
    }

    // The commands of the main frame (GUI thread).
    bool IsHistorical() const { return m_bHistorical; }
    void SetHistorical(bool on) { m_bHistorical = on; }
    bool IsMonitoring() const { return m_flags.monitoring; }
    long GetToken() const { return m_lToken; }
    void SetToken(long token) { m_lToken = token; }
    long GetUid() const { return m_lUid; }
    void SetUid(long uid) { m_lUid = uid; }
    // Run: read mode 1, the live request, the live thread (a failed request is reported and ends the
    // program: FALSE). Pause: the request halted (unchecked), the thread stopped.
    bool Run();
    void Pause();
    // Surface (ribbon FALSE) or Ribbon: the raw data prepared again, drawn at once when redraw is set (a
    // paused or historical view).
    void SetDisplay(bool ribbon, bool redraw);
    void RaiseLevel();
    void LowerLevel();
    void AutoReference();
    // The rules of Increase and Decrease Ref Level, against the limits of the last data shown.
    bool CanRaiseLevel() const;
    bool CanLowerLevel() const;
    // The properties dialog's input, and OK's changes (redraw: a paused or historical view).
    QuarrinDisplaySettings DisplaySettings() const;
    const double* RealFrequencies() const { return m_realFrequencies.data(); }
    int RealCount() const { return m_nRealCount; }
    void ApplyDisplaySettings(const QuarrinDisplaySettings& settings, bool redraw);
    int PreparationCount() const { return m_nPreparations; }
    // Redraws the stored data (a historical or paused view).
    void Redraw();

    // What the snapshots and the report read and set.
    const CZPDateTime& DataTime() const { return m_time; }
    std::array<double, kQuarrinMaxPoints>& Frequencies() { return m_allFrequencies; }
    const std::string& PlanVersionText() const { return m_strPlanVersion; }
    void SetPlanVersionText(const std::string& text) { m_strPlanVersion = text; }
    void SetHistoricalTime(const std::string& date, const std::string& time);
    void SetPortName(int i, const std::string& name) { m_portNames[static_cast<std::size_t>(i)] = name; }
    void SetPortCount(int n) { m_ports.numPorts = n; }
    void SetPortUid(int i, long uid) { m_ports.portID[static_cast<std::size_t>(i)] = uid; }
    void SetUnitsFromOffset(double offset);
    // The applied snapshot's frequencies: n points, start and stop, laid out anew at the next update.
    void SetSnapshotFrequencies(int points, double start, double stop);
    QuarrinReportPorts& ReportPorts() { return m_report; }
    std::string m_strSnapshotLabel;
    std::string m_strSnapshotUser;
    IQuarrinServerSide& ServerSide() { return m_server; }
    IWendle3DFrameSink* Frame() const { return m_pFrame; }
    IQuarrinChart* Chart() const { return m_pChart; }
    bool HasServerInfo() const { return m_pServerInfo != nullptr; }
    // The server information for a server named by a historical launch, and the server named for the
    // objects made from now on (FALSE: no information, nothing shown).
    bool BuildServerInfo(const std::string& server);

    // Display window.
    void SetStartFrequency(double f) { m_dStartFrequency = f; }
    void SetStopFrequency(double f);
    double GetStartFrequency() const { return m_dStartFrequency; }
    double GetDisplayStopFrequency() const;
    void ResetFrequencyAxis();

    void SetViewMode(int mode);
    int GetViewMode() const { return m_nViewMode; }
    void SetNumTraces(int traces) { m_nNumTraces = traces; }
    int GetNumTraces() const { return m_nNumTraces; }
    void SetRibbon(bool on) { m_bRibbon = on; }
    bool IsRibbonMode() const { return m_bRibbon; }
    void SetRebuild() { m_bRebuild = true; }
    void SetUnitsOffset(short units);
    double GetUnitsOffset() const { return m_units.GetOffset(); }
    std::string GetUnitsText(bool levelAxis) const;
    bool IsConnected() const { return m_bConnected; }
    bool HasStoredChartStyle() const { return m_bStoredChartStyle; }
    const QuarrinPorts& Ports() const { return m_ports; }
    const std::array<std::string, kQuarrinMaxPorts>& PortNames() const { return m_portNames; }
    const std::string& GetServerName() const { return m_strServer; }
    unsigned ConnectionId() const { return m_nConnectionId; }

    CRawData& RawData() { return m_raw; }
    CReferenceLevel& Level() { return m_level; }
    CQuarrinLiveFlags& LiveFlags() { return m_flags; }
    CQuarrinLiveThread& LiveThread() { return m_thread; }

    // The grid and layout state of the last update (read by tests and the benchmark).
    double GridValue(int row, int column) const { return m_grid[row][column]; }
    int GridRows() const { return m_bRibbon ? m_nRows3 : m_nRows3 / 3; }
    int PointCount() const { return m_nPointCount; }
    int StartIndex() const { return m_nStartIndex; }
    int StopIndex() const { return m_nStopIndex; }
    double MaxLevel() const { return m_dMaxLevel; }
    double MinLevel() const { return m_dMinLevel; }
    int TraceCounter() const { return m_nTraceCounter; }
    double LastUpdateMs() const { return m_dLastUpdateMs; }
    const std::vector<double>& HandedRows() const { return m_handed; }

private:
    // IRawDataOwner (with the data lock held)
    bool IsRibbon() const override { return m_bRibbon; }
    int NumTraces() const override { return m_nNumTraces; }
    int PortCount() const override { return m_ports.numPorts; }
    double StartFrequency() const override { return m_dStartFrequency; }
    double StopFrequency() const override { return m_dStopFrequency; }
    void OnNewFrequencyRange(double first, double last) override;
    void SetPlanChanged() override { m_bPlanChanged = true; }
    bool PostUpdate() override;

    HRESULT WaitForConnection();
    void ShowMessage(const std::string& text);
    void SetupGrid(const RawTraceRecord& rec);
    void FillRibbonGrid();
    void FillSurfaceGrid();
    double TraceValue(int trace, int column) const;
    void SetupTimeAxis();
    void SetupPortAxis();
    void SetupFrequencyAxis(const RawTraceRecord& rec);
    void LabelFrequencyAxis(int start, int stop, const RawTraceRecord& rec);
    void SetupLevelAxisTitle();
    void UpdateStatusInfo();
    void KeepLevelScale();
    int ColumnOf(double frequency) const;

    IQuarrinServerSide& m_server;
    IQuarrinChart* m_pChart = nullptr;
    IWendle3DFrameSink* m_pFrame = nullptr;
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> m_serverInfoSource;
    std::unique_ptr<CViewerServerInfo> m_pServerInfo;
    std::unique_ptr<IQuarrinPortManager> m_pManager;
    std::string m_strServer;
    std::string m_strConnectServer;
    CLSID m_clsid{};
    QuarrinPorts m_ports;
    std::array<std::string, kQuarrinMaxPorts> m_portNames;
    long m_lUid = 0;
    long m_lToken = 0;
    unsigned m_nConnectionId = 0;
    bool m_bConnected = false;
    bool m_bOpened = false; // MVConnect succeeded: exit disconnects even when the wait gave up
    bool m_bExited = false;

    CRawData m_raw;
    CQuarrinLiveFlags m_flags;
    CQuarrinLiveThread m_thread;
    IQuarrinClock* m_pClock = nullptr;
    std::chrono::milliseconds m_liveWait{1500};

    CLevelUnits m_units;
    CReferenceLevel m_level;
    double m_dViewOffset = 0.0;
    CZPDateTime m_time;

    // View state (guarded by the raw store's mutex while the live thread runs).
    int m_nNumTraces = 5;
    int m_nViewMode = 0;
    bool m_bRibbon = true;
    bool m_bRebuild = true;
    bool m_bHistorical = false;
    bool m_bStoredChartStyle = false;
    int m_nStopIndex = 0;
    int m_nStartIndex = 0;
    int m_nRows3 = 15;
    double m_dMaxLevel = -200.0;
    double m_dMinLevel = 200.0;
    double m_dStopFrequency = 15.0;
    double m_dStartFrequency = 5.0;
    int m_nPointCount = 0;
    std::array<double, kQuarrinMaxPoints - 1> m_columnSpacing{};
    bool m_bAutoReferencePending = true;
    int m_nUpdateCounter = 0;
    bool m_bPlanMessageShown = false;
    std::array<double, kQuarrinMaxPoints> m_allFrequencies{};
    std::array<double, kQuarrinMaxPoints> m_realFrequencies{};
    int m_nRealCount = 0;
    double m_dMaxOffset = 0.0;
    double m_dMinOffset = 0.0;
    double m_dOriginStart = 0.0;
    double m_dOriginStop = 0.0;
    bool m_bNewArray = false;
    double m_grid[kGridRows][kGridColumns]{};
    double m_dLastFrequency = 0.0;
    double m_dFirstFrequency = 0.0;
    bool m_bPlanChanged = false;
    int m_nTraceCounter = 0;
    double m_dLastUpdateMs = 0.0;
    std::string m_strPlanVersion;
    std::vector<double> m_values; // the chart's value array, column-major
    std::vector<double> m_handed; // the rows as handed, row-major
    int m_nHandedRows = 0;
    int m_nHandedColumns = 0;

    QuarrinReportPorts m_report;
    CViewerReportSetup* m_pReportSetup = nullptr;
    std::string m_strHistDate;
    std::string m_strHistTime;
    double m_dShownMax = -200.0; // the limits of the last data shown
    double m_dShownMin = 200.0;
    int m_nPreparations = 0;

    std::string m_strSettingsKey;
    std::function<void()> m_checkPause;
    std::function<void()> m_startPause;
    Wendle3DConnectWait m_connectWait;
    std::function<void(const std::vector<double>&, int, int)> m_updateDrawn;
};
