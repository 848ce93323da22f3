// The live spectrum viewer's application object: the connection to one port, the live thread and its
// hand-over buffer, the level units, zoom, reference level, scale and trace series, the central error report,
// the keep-alive, idle-time error handling and exit. No widgets: the window is reached through
// IWendleFrameSink and the chart through IWendleChart, so the tests run it without a display.
//
//   created ──Attach──> ready ──Connect: connected, live thread, live request──> live
//   live ──Pause──> halted ──Run──> live;  any reported error ──> quit posted ──ExitInstance──> ended
//
// GUI thread only, but for what CLiveThread documents.
#pragma once

#include "Client/ViewerCommon/LevelUnits.h"
#include "Client/Wendle/ChartZoom.h"
#include "Client/Wendle/LiveThread.h"
#include "Client/Wendle/MVAverageTrace.h"
#include "Client/Wendle/MVTrace.h"
#include "Client/Wendle/ReferenceLevel.h"
#include "Client/Wendle/TraceBuffer.h"
#include "Client/Wendle/TraceMarkers.h"

#include "Common/ZPDateTime.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class CIntervalMaxTrace;
class CLimitLines;
class CMVSnapshot;
class CViewerReportSetup;
class CViewerServerInfo;
class QWidget;

// The main window as the application uses it.
class IWendleFrameSink
{
public:
    virtual ~IWendleFrameSink() = default;
    virtual void SetPaneText(int pane, const std::string& text) = 0;
    virtual void SetTitle(const std::string& text) = 0;
    // Ends the program's event loop soon (the window closes through ExitInstance); any thread.
    virtual void PostQuit() = 0;
    // Queues one trace-ready message; any thread. FALSE when the window is gone.
    virtual bool PostTraceReady() = 0;
    // Wakes the event loop, so that its idle step runs soon (the live thread's error); any thread.
    virtual void WakeIdle() {}
    // The parent of message boxes (may be null).
    virtual QWidget* Widget() = 0;
    // A pane's text and the window's title as shown.
    virtual std::string PaneText(int /*pane*/) const { return {}; }
    virtual std::string Title() const { return {}; }
    // The window in its normal state, its placement re-applied one pixel lower (a snapshot opened).
    virtual void ShowNormalLower() {}
};

// The server side as the application makes it: the factory of the live objects, and the server's
// information once the launch named the server.
class IWendleServerSide : public IWendleServerFactory
{
public:
    // Server name and server information (null: none, the objects are made on this machine).
    virtual void SetServer(const std::string& machine, CViewerServerInfo* info) = 0;
};

// The "Connecting To Server" wait: TRUE when the connection stands at its end.
using WendleConnectWait = std::function<bool(IWendlePortManager& manager, unsigned connectionId, long uid)>;

class CWendleApp
{
public:
    static constexpr unsigned long kLiveInterval = 200000;
    static constexpr unsigned short kQueueSize = 10;
    static constexpr int kConnectChecks = 15;

    explicit CWendleApp(IWendleServerSide& server);
    ~CWendleApp();
    CWendleApp(const CWendleApp&) = delete;
    CWendleApp& operator=(const CWendleApp&) = delete;

    // Builds the chart objects on the view's chart and ties the frame in.
    void Attach(IWendleChart& chart, IWendleFrameSink& frame);
    // Test seams: the wait between two connection checks, the connect wait and the live thread's clock.
    void SetCheckPause(std::function<void()> pause) { m_checkPause = std::move(pause); }
    void SetConnectWait(WendleConnectWait wait) { m_connectWait = std::move(wait); }
    void SetLiveClock(IWendleClock* clock, std::chrono::milliseconds wait = std::chrono::milliseconds(200))
    {
        m_pClock = clock;
        m_liveWait = wait;
    }
    // Where the server information comes from (tests: none or a fixed one).
    void SetServerInfoSource(std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source);

    // The launch of a live view; 0 or the failing HRESULT (the quit is then posted).
    HRESULT LaunchWendle(long uid, const std::string& clsidText, const std::string& server, long token,
                         const std::string& label, long card, short ignored, short units);
    HRESULT Connect(long uid, const std::string& clsidText, const std::string& server, long token, long card,
                    short ignored, const std::string& label, short units);
    // The launch of a historical view: the snapshot retrieved from the catalogue; TRUE when it is on show.
    bool WendleHistorical(long snapshotUid, long token, const std::string& server);

    // Shows the code's message and ends the program.
    void ReportError(HRESULT hr, const std::string& text);
    // The message the report shows for a code (and whether the server counts as gone).
    static std::string ErrorMessageFor(HRESULT hr, const std::string& text, bool* serverGone = nullptr);

    void SetMonitoring(bool on);
    void OnTraceReady();
    // A snapshot is on show (no live data): the commands that need live data are off.
    bool IsHistorical() const { return m_bHistorical; }
    void SetHistorical(bool historical) { m_bHistorical = historical; }
    // The idle step: reports the live thread's error once.
    void OnIdle();
    void PingServer();
    // Run and Pause of the frame; TRUE on success.
    BOOL Run();
    BOOL Pause();
    // Exit's steps; the messages of a lost permission or log-off last.
    void ExitInstance();

    void LoadSettings(HKEY settings);
    void SaveSettings(HKEY settings) const;
    // Start-up's chart step: scale and level applied, the series shown as loaded, the batch held until the
    // first trace has been drawn.
    void ApplyStartupChart();

    bool IsHalted() const { return m_bHalted; }
    bool IsConnected() const { return m_bConnected; }
    bool IsFirstTracePending() const { return m_bFirstTracePending; }
    CWendleLiveFlags& LiveFlags() { return m_flags; }
    CTraceBuffer& TraceBuffer() { return m_buffer; }
    CLiveThread& LiveThread() { return m_thread; }
    CLevelUnits& Units() { return m_units; }
    CChartZoom& Zoom() { return *m_pZoom; }
    CMVReferenceLevel& Level() { return *m_pLevel; }
    CMVScale& Scale() { return *m_pScale; }
    CMVTrace& NormalTrace() { return *m_pNormal; }
    CMVTrace& MaxHoldTrace() { return *m_pMaxHold; }
    CMVAverageTrace& AverageTrace() { return *m_pAverage; }
    // The markers and limit lines (null on a chart of plain values).
    CTraceMarkers* Markers() { return m_pMarkers.get(); }
    CLimitLines* Limits() { return m_pLimits.get(); }
    // The chart styles' single-point form (the view's), for the marker's colour.
    void SetSinglePointSource(std::function<bool()> source) { m_singlePoint = std::move(source); }
    // The trace shown with the first-trace rule: Auto Reference's condition.
    bool AnyTraceShown() const;
    unsigned ConnectionId() const { return m_nConnectionId; }
    long PortUid() const { return m_lUid; }
    void SetPortUid(long uid) { m_lUid = uid; }
    long Token() const { return m_lToken; }
    void SetToken(long token) { m_lToken = token; }
    const std::string& ServerName() const { return m_strServer; }
    const std::string& PortLabel() const { return m_strLabel; }
    // The time of the trace on show (the snapshot's, in a historical view).
    const CZPDateTime& TraceTime() const { return m_traceTime; }
    // The last live trace record drawn (no points before the first).
    const TraceRecord& LastTrace() const { return m_lastTrace; }
    void SetTraceTime(const CZPDateTime& time) { m_traceTime = time; }
    IWendleChart* Chart() const { return m_pChart; }
    IWendleFrameSink* Frame() const { return m_pFrame; }
    IWendleServerSide& ServerSide() { return m_server; }
    CMVSnapshot& Snapshot() { return *m_pSnapshot; }
    CIntervalMaxTrace& Recorder() { return *m_pRecorder; }
    // The report set-up (Page Setup) that the settings load and save; the frame owns it.
    void SetReportSetup(CViewerReportSetup* setup) { m_pReportSetup = setup; }
    CViewerReportSetup* ReportSetup() const { return m_pReportSetup; }
    // The document's four threshold names (the menu takes them with the thresholds).
    void SetThresholdNames(const std::array<std::string, 4>& names) { m_thresholdNames = names; }
    const std::array<std::string, 4>& ThresholdNames() const { return m_thresholdNames; }
    // The average trace's count (2 to 100): setting it restarts the average.
    int AverageCount() const { return m_pAverage ? m_pAverage->GetCount() : m_nAverageCount; }
    void SetAverageCount(int count);
    // The profile's "Settings" key path under HKEY_CURRENT_USER that exit saves into (empty: none).
    void SetSettingsKeyPath(std::string path) { m_strSettingsKey = std::move(path); }
    const std::string& SettingsKeyPath() const { return m_strSettingsKey; }
    // Called after each trace has been drawn (the trace log of the tests).
    void SetTraceDrawnHook(std::function<void(const CMVTrace&)> hook) { m_traceDrawn = std::move(hook); }

private:
    HRESULT WaitForConnection();
    void ShowMessage(const std::string& text);

    IWendleServerSide& m_server;
    IWendleChart* m_pChart = nullptr;
    IWendleFrameSink* m_pFrame = nullptr;
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> m_serverInfoSource;
    std::unique_ptr<CViewerServerInfo> m_pServerInfo;
    std::unique_ptr<IWendlePortManager> m_pManager;
    std::string m_strServer;
    std::string m_strLabel;
    std::string m_strClsid;
    CLSID m_clsid{};
    long m_lUid = 0;
    long m_lCard = 0;
    long m_lToken = 0;
    unsigned m_nConnectionId = 0;

    CWendleLiveFlags m_flags;
    CTraceBuffer m_buffer;
    CLiveThread m_thread;
    IWendleClock* m_pClock = nullptr;
    std::chrono::milliseconds m_liveWait{200};

    bool m_bConnected = false;
    bool m_bExited = false; // ExitInstance ran: no more messages (a viewer ended by a signal waits on none)
    bool m_bHalted = false;
    bool m_bFirstTracePending = true;
    bool m_bBusy = false;
    bool m_bRevisionKnown = false;
    WendlePlanRevision m_revision;
    CZPDateTime m_traceTime;
    TraceRecord m_lastTrace;

    CLevelUnits m_units;
    std::unique_ptr<CChartZoom> m_pZoom;
    std::unique_ptr<CMVScale> m_pScale;
    std::unique_ptr<CMVReferenceLevel> m_pLevel;
    std::unique_ptr<CMVTrace> m_pNormal;
    std::unique_ptr<CMVTrace> m_pMaxHold;
    std::unique_ptr<CMVAverageTrace> m_pAverage;
    std::unique_ptr<CTraceMarkers> m_pMarkers;
    std::unique_ptr<CLimitLines> m_pLimits;
    std::function<bool()> m_singlePoint;
    bool m_bHistorical = false;

    int m_nAverageCount = CMVAverageTrace::kDefaultCount;
    std::array<std::string, 4> m_thresholdNames;
    std::string m_strSettingsKey;
    std::function<void()> m_checkPause;
    WendleConnectWait m_connectWait;
    std::function<void(const CMVTrace&)> m_traceDrawn;
    std::unique_ptr<CMVSnapshot> m_pSnapshot;
    std::unique_ptr<CIntervalMaxTrace> m_pRecorder;
    CViewerReportSetup* m_pReportSetup = nullptr;
};
