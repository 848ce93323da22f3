// The live viewer's main window: the view, the "Standard" tool bar, the five status-bar panes, the keep-alive
// timer and the hand-over of the live thread's messages (trace ready, quit) to the application. Closing
// runs the application's exit. GUI thread only, but for the posts of IWendleFrameSink.
#pragma once

#include "Client/Wendle/WendleApp.h"

#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"

#include <memory>

class CWendleView;

class CMainFrame final : public zp::ui::CFrameWnd, public zp::ui::CMessageTarget, public IWendleFrameSink
{
public:
    static constexpr UINT TRACE_READY = zp::ui::WM_USER + 5;
    static constexpr UINT WM_VIEWER_QUIT = zp::ui::WM_USER + 6;
    static constexpr UINT WM_VIEWER_WAKE = zp::ui::WM_USER + 7;
    static constexpr int kWidth = 486;
    static constexpr int kHeight = 400;
    static constexpr int kKeepAliveMs = 120000;
    static constexpr const char* kWendleHelpFile = "ZP-Monitoring-View-Help-File.chm";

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
    // The about box, modal.
    void ShowAbout();

    // IWendleFrameSink
    void SetPaneText(int pane, const std::string& text) override;
    void SetTitle(const std::string& text) override;
    void PostQuit() override;
    bool PostTraceReady() override;
    void WakeIdle() override;
    QWidget* Widget() override { return this; }

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;
    void timerEvent(QTimerEvent* event) override;
    // Activated or deactivated: the styles changed on the chart are stored.
    void changeEvent(QEvent* event) override;

private:
    void CreateCommands();
    void UpdateCommands();

    CWendleApp& m_app;
    CWendleView* m_pView;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    int m_nKeepAliveTimer = 0;
    bool m_bRunning = true;
    bool m_bClosed = false;
};
