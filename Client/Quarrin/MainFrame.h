// The 3D view's main window: menu 103 with every command and its enable and check rule, the tool bar
// "3D Monitoring View Toolbar", the four status-bar panes sized by their indicator texts, the placement
// ("Settings\Frame") and bar state ("3DMV Bar Settings") kept in the registry, and the hand-over of the live
// thread's messages (new data, quit) to the application. Save Snapshot, Export, Print and Print Preview
// pause a running live view for their work and run it again. Closing stores the chart style, the bar state
// and the placement and runs the application's exit. GUI thread only, but for the posts of
// IWendle3DFrameSink.
#pragma once

#include "Client/Quarrin/QuarrinSnapshot.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"

#include <functional>
#include <memory>

class CViewerReportSetup;
class CWendle3DView;
class IViewerReport;

class CMainFrame final : public zp::ui::CFrameWnd, public zp::ui::CMessageTarget, public IWendle3DFrameSink
{
public:
    static constexpr UINT WM_TIMER = 0x0113;
    static constexpr UINT WM_VIEWER_QUIT = zp::ui::WM_USER + 6;
    static constexpr UINT WM_VIEWER_WAKE = zp::ui::WM_USER + 7;
    static constexpr int kWidth = 666;
    static constexpr int kHeight = 454;
    static constexpr const char* kHelpFile = "ZP-3D-Monitoring-View-Help-File.chm";
    static constexpr const char* kToolBarTitle = "3D Monitoring View Toolbar";
    static constexpr const char* kBarSettings = "3DMV Bar Settings";
    static constexpr double kMostMagnification = 2.0;
    static constexpr double kLeastMagnification = 0.25;

    // Command ids of menu 103, the tool bar and the accelerators.
    enum : UINT
    {
        ID_DECREASE_REF = 32771,
        ID_INCREASE_REF = 32772,
        ID_RUN = 32773,
        ID_HELP_CONTENTS = 32774,
        ID_PAUSE = 32776,
        ID_TOOLBAR_STANDARD = 32779,
        ID_ROTATE_DOWN = 32782,
        ID_ROTATE_RIGHT = 32783,
        ID_ROTATE_LEFT = 32784,
        ID_RESET_ORIENTATION = 32785,
        ID_SURFACE = 32786,
        ID_RIBBON = 32787,
        ID_INCREASE_ZOOM = 32792,
        ID_DECREASE_ZOOM = 32794,
        ID_PROPERTIES = 32795,
        ID_ROTATE_UP = 32796,
        ID_SAVE_SNAPSHOT = 32804,
        ID_AUTO_REFERENCE = 32809,
        ID_RESET_ZOOM = 32811,
        ID_EXPORT = 32812,
        ID_COPY = 32813,
        ID_RESET_CHART_PROPERTIES = 32814,
        ID_PAGE_SETUP = 57605,
        ID_PRINT = 57607,
        ID_PRINT_PREVIEW = 57609,
        ID_ABOUT = 57664,
        ID_EXIT = 57665,
        ID_HELP_FINDER = 57667,
        ID_HELP_USING = 57669,
        ID_HELP = 57670,
        ID_DEFAULT_HELP = 57671,
        ID_NEXT_PANE = 57680,
        ID_PREV_PANE = 57681,
        ID_STATUS_BAR = 59393,
    };

    explicit CMainFrame(CWendle3DApp& app);
    ~CMainFrame() override;

    CWendle3DView& View() { return *m_pView; }
    // Ties the application to the view's chart: call once after construction.
    void AttachApp();
    bool IsClosed() const { return m_bClosed; }
    bool IsPaused() const { return m_bPaused; }
    void ShowAbout();
    // Every command's enabling and check as the state now asks.
    void UpdateCommands();
    QToolBar* StandardBar() const { return m_pBar; }

    void OnRun();
    void OnPause();
    void OnSaveSnapshot();
    void OnExport();
    void OnPageSetup();
    // preview: PublishReport, else JustPrint (template 23 across the ports, 26 over time).
    void OnReport(bool preview);
    void OnProperties();
    void OnZoom(bool increase);
    void OnRotate(double tilt, double turn);
    // The historical launches (FATMV3DHistorical, FAPMV3DHistorical).
    bool OnHistorical(bool fap, long snapshotUid, long token, const std::string& server);

    CQuarrinSnapshots& Snapshots() { return m_snapshots; }
    CViewerReportSetup& ReportSetup() { return *m_pReportSetup; }
    // Where the report documents come from (default: the report program's "Report.Document").
    void SetReportFactory(std::function<std::unique_ptr<IViewerReport>()> factory)
    {
        m_reportFactory = std::move(factory);
    }
    // The show state asked for at start-up (1 normal unless told).
    void SetRequestedShow(UINT show) { m_nRequestedShow = show; }
    UINT AppliedShow() const { return m_nAppliedShow; }
    // Reads the stored placement and applies it (with the defaults for what is missing); TRUE when every
    // value was read.
    bool ReadPlacement();
    void SavePlacement();

    // IWendle3DFrameSink
    void SetPaneText(int pane, const std::string& text) override;
    void SetTitle(const std::string& text) override;
    void PostQuit() override;
    bool PostUpdate() override;
    void WakeIdle() override;
    QWidget* Widget() override { return this; }
    std::string PaneText(int pane) const override { return GetPaneText(pane); }
    std::string Title() const override { return windowTitle().toStdString(); }

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;
    // The first showing applies the stored placement and bar state.
    void showEvent(QShowEvent* event) override;

private:
    void CreateCommands();
    // A running view paused for a command (liveOnly: only a live one): TRUE when it was.
    bool PauseForCommand(bool liveOnly);
    void SaveBarState();
    void LoadBarState();
    std::string FrameKeyPath() const;

    CWendle3DApp& m_app;
    CWendle3DView* m_pView;
    QToolBar* m_pBar = nullptr;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    std::unique_ptr<CViewerReportSetup> m_pReportSetup;
    std::function<std::unique_ptr<IViewerReport>()> m_reportFactory;
    CQuarrinSnapshots m_snapshots;
    bool m_bPaused = false;
    bool m_bClosed = false;
    bool m_bActivated = false;
    UINT m_nRequestedShow = zp::ui::SW_SHOWNORMAL;
    UINT m_nAppliedShow = 0;
};
