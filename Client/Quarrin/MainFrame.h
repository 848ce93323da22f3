// The 3D view's main window: the view, the tool bar, the four status-bar panes sized by their indicator
// texts, and the hand-over of the live thread's messages (new data, quit) to the application: new data runs
// the view update inside the chart's batch. Closing runs the application's exit and stores the chart style.
// GUI thread only, but for the posts of IWendle3DFrameSink.
#pragma once

#include "Client/Quarrin/Wendle3DApp.h"

#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"

#include <memory>

class CWendle3DView;

class CMainFrame final : public zp::ui::CFrameWnd, public zp::ui::CMessageTarget, public IWendle3DFrameSink
{
public:
    static constexpr UINT WM_TIMER = 0x0113;
    static constexpr UINT WM_VIEWER_QUIT = zp::ui::WM_USER + 6;
    static constexpr UINT WM_VIEWER_WAKE = zp::ui::WM_USER + 7;
    static constexpr int kWidth = 666;
    static constexpr int kHeight = 454;
    static constexpr const char* kHelpFile = "ZP-3D-Monitoring-View-Help-File.chm";

    explicit CMainFrame(CWendle3DApp& app);
    ~CMainFrame() override;

    CWendle3DView& View() { return *m_pView; }
    // Ties the application to the view's chart: call once after construction.
    void AttachApp();
    bool IsClosed() const { return m_bClosed; }
    void ShowAbout();

    // IWendle3DFrameSink
    void SetPaneText(int pane, const std::string& text) override;
    void SetTitle(const std::string& text) override;
    void PostQuit() override;
    bool PostUpdate() override;
    void WakeIdle() override;
    QWidget* Widget() override { return this; }

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;

private:
    void CreateCommands();

    CWendle3DApp& m_app;
    CWendle3DView* m_pView;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    bool m_bClosed = false;
};
