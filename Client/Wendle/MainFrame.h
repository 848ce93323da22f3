// The live viewer's main window: menu 128 with every command, the "Standard" tool bar, the five
// status-bar panes, Run and Pause, Collapse Controls, the Marker and Thresholds menus, the placement and
// bar state kept in the registry, the keep-alive timer 7700 and the hand-over of the live thread's messages
// (trace ready, quit) to the application. Closing runs the application's exit. GUI thread only, but for
// the posts of IWendleFrameSink.
#pragma once

#include "Client/Wendle/WendleApp.h"

#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"

#include <array>
#include <functional>
#include <memory>

class CViewerReportSetup;
class CWendleView;
class IViewerReport;

class CMainFrame final : public zp::ui::CFrameWnd, public zp::ui::CMessageTarget, public IWendleFrameSink
{
public:
    static constexpr UINT TRACE_READY = zp::ui::WM_USER + 5;
    static constexpr UINT WM_VIEWER_QUIT = zp::ui::WM_USER + 6;
    static constexpr UINT WM_VIEWER_WAKE = zp::ui::WM_USER + 7;
    static constexpr int kWidth = 486;
    static constexpr int kHeight = 400;
    static constexpr int kKeepAliveMs = 120000;
    static constexpr UINT kKeepAliveTimer = 7700;
    static constexpr UINT kRecordingTimer = 1;
    static constexpr const char* kWendleHelpFile = "ZP-Monitoring-View-Help-File.chm";
    static constexpr const char* kToolBarTitle = "Standard";
    static constexpr const char* kBarSettings = "Bar Settings";

    // Command ids of menu 128, the tool bar and the accelerators.
    enum : UINT
    {
        ID_RUN = 32771,
        ID_PAUSE = 32772,
        ID_3D_VIEW = 32773,
        ID_COLLAPSE = 32774,
        ID_ZOOM_IN = 32775,
        ID_ZOOM_OUT = 32776,
        ID_LEVEL_UP = 32777,
        ID_LEVEL_DOWN = 32778,
        ID_AUTO_LEVEL = 32779,
        ID_PROPERTIES = 32780,
        ID_TRACE_AVERAGE = 32781,
        ID_TRACE_MAXHOLD = 32782,
        ID_RESET_MAXHOLD = 32783,
        ID_MARKER_NORMAL = 32784,
        ID_MARKER_AVERAGE = 32785,
        ID_MARKER_MAXHOLD = 32786,
        ID_TOOLBAR_STANDARD = 32792,
        ID_HELP_CONTENTS = 32796,
        ID_TRACE_NORMAL = 32797,
        ID_PRINT_REPORT = 32798,
        ID_PRINT_PREVIEW_REPORT = 32799,
        ID_RESET = 32800,
        ID_SAVE_SNAPSHOT = 32804,
        ID_THRESHOLDS_ALL = 32807,
        ID_THRESHOLD_1 = 32809, // to 32812
        ID_THRESHOLDS_DISPLAY = 32813,
        ID_THRESHOLD_INTERVAL = 32814,
        ID_CENTER_MARKER = 32815,
        ID_COPY = 32819,
        ID_EXPORT = 32820,
        ID_START_RECORDING = 32821,
        ID_STOP_RECORDING = 32822,
        ID_RESET_CHART_PROPERTIES = 32823,
        ID_DELTA = 32826,
        ID_PAGE_SETUP = 57605,
        ID_PRINT_SETUP = 57606,
        ID_PRINT = 57607,
        ID_ABOUT = 57664,
        ID_EXIT = 57665,
        ID_HELP_INDEX = 57666,
        ID_HELP_FINDER = 57667,
        ID_HELP_USING = 57669,
        ID_HELP = 57670,
        ID_DEFAULT_HELP = 57671,
        ID_NEXT_PANE = 57680,
        ID_PREV_PANE = 57681,
        ID_STATUS_BAR = 59393,
    };

    explicit CMainFrame(CWendleApp& app);
    ~CMainFrame() override;

    CWendleView& View() { return *m_pView; }
    // The application's chart objects are built on the view: call once after construction.
    void AttachApp();
    // Pauses and runs the live request (the frame's Run and Pause commands).
    void OnRun();
    void OnPause();
    bool IsRunning() const { return m_bRunning; }
    bool IsClosed() const { return m_bClosed; }
    bool IsCollapsed() const { return m_bCollapsed; }
    // Collapse Controls: the status bar and the "Standard" tool bars hidden, or shown again.
    void OnCollapseControls();
    // The about box, modal.
    void ShowAbout();
    // The frame's timers by their ids (7700 the keep-alive, 1 the recording's).
    void OnTimer(UINT id);
    // The document's threshold names on "Threshold &1" to "Threshold &4" of View > Thresholds.
    void ApplyThresholdNames(const std::array<std::string, 4>& names);
    // Every command's enabling and check as the state now asks.
    void UpdateCommands();
    QToolBar* StandardBar() const { return m_pBar; }

    // Save Snapshot, Export, Start and Stop Recording, Page Setup, Print Preview and Print (the first four
    // and the reports pause a running live view and run it again).
    void OnSaveSnapshot();
    void OnExport();
    void OnStartRecording();
    void OnStopRecording();
    void OnPageSetup();
    // preview: PublishReport(26), else JustPrint(26).
    void OnReport(bool preview);
    CViewerReportSetup& ReportSetup() { return *m_pReportSetup; }
    // Where the report documents come from (default: the report program's "Report.Document").
    void SetReportFactory(std::function<std::unique_ptr<IViewerReport>()> factory)
    {
        m_reportFactory = std::move(factory);
    }
    bool IsRecordingTimerOn() const { return m_nRecordingTimer != 0; }

    // IWendleFrameSink
    void SetPaneText(int pane, const std::string& text) override;
    void SetTitle(const std::string& text) override;
    void PostQuit() override;
    bool PostTraceReady() override;
    void WakeIdle() override;
    QWidget* Widget() override { return this; }
    std::string PaneText(int pane) const override;
    std::string Title() const override;
    void ShowNormalLower() override;

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;
    void timerEvent(QTimerEvent* event) override;
    // Activated or deactivated: the marker labels' colours again, and the styles changed on the chart are
    // stored.
    void changeEvent(QEvent* event) override;
    // The first showing applies the stored placement and bar state.
    void showEvent(QShowEvent* event) override;

private:
    void CreateCommands();
    void ToggleTrace(CMVTrace& trace);
    // The stored placement; the show command when it was complete (0 otherwise).
    UINT ReadPlacement();
    void SavePlacement();
    void SaveBarState();
    void LoadBarState();
    std::string FrameKeyPath() const;
    std::string ProfileKeyPath() const;

    CWendleApp& m_app;
    CWendleView* m_pView;
    QToolBar* m_pBar = nullptr;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    int m_nKeepAliveTimer = 0;
    int m_nRecordingTimer = 0;
    // A running live view paused for a command: TRUE when it was.
    bool PauseForCommand();
    void KillRecordingTimer();
    std::unique_ptr<CViewerReportSetup> m_pReportSetup;
    std::function<std::unique_ptr<IViewerReport>()> m_reportFactory;
    bool m_bRunning = true;
    bool m_bClosed = false;
    bool m_bCollapsed = false;
    bool m_bActivated = false;
};
