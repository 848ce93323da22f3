// The performance history viewer's application object, in the form this viewer's document, New Graph dialog
// and graph views need: the launch values, the connection to the port's performance-history view through
// the front (and the security server's permission object), the central error report, the two chart
// settings with their registry value, the keep-alive, the help, the about box and the server clock.
// No widgets of its own: the main window is reached through IPSVFrameSink, so the tests run it headless.
// GUI thread only.
//
//   created ──ConnectToServer: objects made, PSVConnect, checks until S_OK──> connected
//   any reported error ──> Quit (the program's loop ends at once) ──ExitInstance──> ended
// The data view is handed to one fetch worker at a time (MarshalDataInterface, TakeMarshalledDataView).
#pragma once

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PSVServer.h"

#include "Common/IZPServerClock.h"
#include "Common/ZPDateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CPSVMainFrame;
class CPerformanceStatisticsViewDoc;
class CViewerServerInfo;
struct LaunchParameters;
struct ViewerPortReport;
class QMenuBar;
class QWidget;

// The main window as the application and the document use it.
class IPSVFrameSink
{
public:
    virtual ~IPSVFrameSink() = default;
    virtual void SetTitle(const std::string& text) = 0;
    // Queues the New Graph command (32777), handled after the current call.
    virtual void PostNewGraph() = 0;
    // Ends the program's event loop at once (the application's exit then saves the settings; the window's
    // own close handling does not run).
    virtual void Quit() = 0;
    // The menu bar whose threshold items the launch retitles (null: none).
    virtual QMenuBar* MenuBar() = 0;
    // The parent of message boxes (may be null).
    virtual QWidget* Widget() = 0;
    // The dated launch resets both graph requests of the frame (the current one and the dialog's).
    virtual void ResetRequests() = 0;
    // The three steps after a successful fetch: the graph type about to be shown, the shown graph left
    // (its style stored, its chart cleared), the view of the current request shown.
    virtual void SetPendingGraphType(int graphType) = 0;
    virtual void LeaveShownGraph() = 0;
    virtual void ShowGraphView() = 0;
};

class CPerformanceStatisticsViewApp
{
public:
    static constexpr long kLaunchPermission = 0x40;
    static constexpr int kConnectChecks = 250;
    // A creation refused as busy is asked again this often, for at most this long.
    static constexpr int kBusyRetryPauseMs = 200;
    static constexpr std::int64_t kBusyRetryForMs = 180000;
    static constexpr const char* kHelpFile = "ZP-Performance-History-Help-File.chm";
    // The profile's section key under HKEY_CURRENT_USER.
    static constexpr const char* kSectionKey =
        "Software\\Kestrow\\Morvane Performance History\\All Versions\\"
        "Settings";

    explicit CPerformanceStatisticsViewApp(IPSVServerFactory& server);
    ~CPerformanceStatisticsViewApp();
    CPerformanceStatisticsViewApp(const CPerformanceStatisticsViewApp&) = delete;
    CPerformanceStatisticsViewApp& operator=(const CPerformanceStatisticsViewApp&) = delete;

    void SetFrame(IPSVFrameSink* frame) { m_pFrame = frame; }
    IPSVFrameSink* Frame() const { return m_pFrame; }
    // Test seams: where the server information comes from (default CViewerServerInfo::Build), the pause
    // between two connection checks (default 100 ms), the server clock's maker (default the security
    // server's ServerDateTime on the machine).
    void SetServerInfoSource(std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source);
    void SetCheckPause(std::function<void()> pause) { m_checkPause = std::move(pause); }
    // The busy retry's clock (milliseconds, steady) and pause (default: the steady clock and a sleep).
    void SetBusyRetryClock(std::function<std::int64_t()> clock, std::function<void(int)> pause)
    {
        m_busyClock = std::move(clock);
        m_busyPause = std::move(pause);
    }
    void SetServerClockFactory(ZPServerClockFactory factory) { m_clockFactory = std::move(factory); }
    // The profile's section key path (tests: their own); the request, the step and the dialog use it.
    void SetSectionKeyPath(std::string path) { m_strSectionKey = std::move(path); }
    const std::string& SectionKeyPath() const { return m_strSectionKey; }

    // The connect step: server information, the data view and the permission object made, then
    // ConnectDataView. FALSE after the message (every failure but the missing server information ends the
    // program through ReportServerError). A creation refused as busy is asked again every 200 ms for at most
    // 180 s, then reported.
    BOOL ConnectToServer(long uid, const std::string& serverClassId, const std::string& serverName,
                         long token, const std::string& label);
    // The command-line launch (PSVLaunch.cpp): the token checked, the frame's requests reset, the connect
    // step through the front's port manager on the record's server, then the New Graph dialog preset from the
    // record's items and run; unless cancelled its graph is fetched and shown. Every failure ends the viewer.
    void Launch(LaunchParameters params, CPSVMainFrame& frame, CPerformanceStatisticsViewDoc& doc);
    // PSVConnect with the application's token and port, then up to 250 more checks 100 ms apart.
    BOOL ConnectDataView();
    // Shows the code's message, then ends the program. GUI thread only (the fetch workers post theirs).
    void ReportServerError(HRESULT hr, const std::string& text);
    static std::string ErrorMessageFor(HRESULT hr, const std::string& text);
    // Hands the data view to the next fetch worker (an Ice proxy crosses threads as it is). Each hand-over
    // is taken by exactly one worker: E_UNEXPECTED while the last one is still untaken (it stays), E_POINTER
    // without a connection.
    HRESULT MarshalDataInterface();
    // The worker's side: the view handed over, once (null when none was: nothing to read through).
    std::shared_ptr<IPSVDataView> TakeMarshalledDataView();
    // The server objects' maker (the summary fetch's worker makes its plan reader through it).
    IPSVServerFactory& Server() { return m_server; }
    // The server information of the connection (null before ConnectToServer built it).
    CViewerServerInfo* ServerInfo() const { return m_pServerInfo.get(); }
    // The permission check of RunGraph; E_POINTER without a connection.
    HRESULT CheckLaunchPermission(long& granted, long& code);
    // Ends the program (the quit of the frame; nothing without one).
    void Quit();

    // Launch values.
    void SetPortUid(long uid) { m_lUid = uid; }
    long GetPortUid() const { return m_lUid; }
    void SetToken(long token) { m_lToken = token; }
    long GetToken() const { return m_lToken; }
    void SetServerClassId(const std::string& text) { m_strClassId = text; }
    const std::string& GetServerClassId() const { return m_strClassId; }
    void SetServerName(const std::string& name) { m_strServerName = name; }
    const std::string& GetServerName() const { return m_strServerName; }
    void SetLabel(const std::string& label)
    {
        m_strWindowLabel = label;
        m_strReportLabel = label;
    }
    const std::string& GetLabel() const { return m_strReportLabel; }
    void SetLevelOffset(double offset) { m_dLevelOffset = offset; }
    double GetLevelOffset() const { return m_dLevelOffset; }
    // The launch date, its flag and the request's first-load state.
    CPSVLaunchState& LaunchState() { return m_launch; }
    bool IsFirstGraph() const { return m_bFirstGraph; }
    void SetFirstGraph(bool first) { m_bFirstGraph = first; }
    bool IsConnected() const { return m_pDataView != nullptr; }

    // Chart settings: 10, 5 or 2 dB.
    int GetScale() const { return m_nScale; }
    void SetScale(int scale) { m_nScale = scale; }
    int GetRefLevelStep() const { return m_nRefLevelStep; }
    void SetRefLevelStep(int step) { m_nRefLevelStep = step; }
    // "Step Size" under the section's "Settings"; SaveSettings writes it at exit.
    void LoadStepSize();
    // The start's settings: the step size, the chart-properties flag and the printed label under the
    // section's "Settings".
    void LoadSettings();
    // "Chart Properties" of the subkey "Chart" of section: true when its first character is '1', false for
    // any other value; a missing key or value leaves the flag.
    void LoadChartPropertiesFlag(HKEY section);
    bool GetChartPropertiesFlag() const { return m_bChartProperties; }
    void SaveSettings();
    // Exit: disconnect, release, save the settings (once).
    void ExitInstance();

    // The keep-alive of the two objects (timer 7701); failures are not reported.
    void PingServer();

    // The server clock's machine (the last launch's server).
    void SetClockServerName(const std::string& name) { m_strClockServer = name; }
    const std::string& GetClockServerName() const { return m_strClockServer; }
    // The server's current time, through a clock made for this call only; the zero date (30 December 1899
    // 00:00, valid) when it cannot be had.
    CZPDateTime ServerNow();
    // The report's time: the server's current time as its short local date, a blank and its local time with
    // seconds (one reading of the clock for both).
    std::string ServerTimeText();

    // The report's port data: IJBNPortProperties::GetReportData of the front's port manager on the launch's
    // server, with the application's token and port.
    HRESULT GetReportData(ViewerPortReport& data);
    // The printed label of the reports (Page Setup's text), loaded and saved with the settings.
    const std::string& GetPrintedLabel() const { return m_strPrintedLabel; }
    void SetPrintedLabel(const std::string& label) { m_strPrintedLabel = label; }

    // Help: the help file's default topic, or the topic of a context id.
    void ShowHelpContents();
    void WinHelp(unsigned contextId);
    static std::string GetHelpFilePath();
    // The about box (modal).
    void OnAppAbout();

private:
    IPSVServerFactory& m_server;
    IPSVFrameSink* m_pFrame = nullptr;
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> m_serverInfoSource;
    // The creation, asked again while the server answers busy (bounded).
    template <typename Make> HRESULT CreateWhileBusy(Make make);

    std::function<void()> m_checkPause;
    std::function<std::int64_t()> m_busyClock;
    std::function<void(int)> m_busyPause;
    ZPServerClockFactory m_clockFactory;
    std::unique_ptr<CViewerServerInfo> m_pServerInfo;
    std::shared_ptr<IPSVDataView> m_pDataView;
    std::mutex m_marshalLock;
    std::shared_ptr<IPSVDataView> m_pMarshalled; // the hand-over to the next worker
    std::unique_ptr<IPSVPermission> m_pPermission;
    std::string m_strSectionKey = kSectionKey;

    long m_lUid = 0;
    long m_lToken = 0;
    std::string m_strClassId;
    std::string m_strServerName;
    std::string m_strClockServer;
    std::string m_strWindowLabel;
    std::string m_strReportLabel;
    std::string m_strPrintedLabel;
    double m_dLevelOffset = 0;
    CPSVLaunchState m_launch;
    bool m_bFirstGraph = true;
    bool m_bExited = false;
    bool m_bChartProperties = false;

    int m_nScale = 10;
    int m_nRefLevelStep = 10;
};
