// The viewer's main window in its least form: the start view, the menus whose threshold items the launch
// retitles, New Graph (32777) with its dialog and the two graph requests, the help and about commands and
// the keep-alive timer 7701. The graph views and the frame's other commands join later. GUI thread only.
#pragma once

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PSVPropertiesDlg.h"

#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"

#include <memory>

class CPerformanceStatisticsViewDoc;
class CPerformanceStatisticsViewView;

class CPSVMainFrame final : public zp::ui::CFrameWnd, public zp::ui::CMessageTarget, public IPSVFrameSink
{
public:
    static constexpr UINT ID_FILE_NEW_GRAPH = 32777;
    static constexpr UINT WM_VIEWER_QUIT = zp::ui::WM_USER + 6;
    static constexpr int kKeepAliveMs = 120000;

    CPSVMainFrame(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc);
    ~CPSVMainFrame() override;

    // New Graph: the dialog, then RunGraph with its request (the first graph's failure ends the viewer).
    void OnNewGraph();
    CPSVPropertiesDlg& NewGraphDialog() { return *m_pDialog; }
    CGraphRequest& CurrentRequest() { return m_current; }
    bool IsClosed() const { return m_bClosed; }
    bool IsQuitPosted() const { return m_bQuitPosted; }

    // IPSVFrameSink
    void SetTitle(const std::string& text) override;
    void PostNewGraph() override;
    void Quit() override;
    QMenuBar* MenuBar() override;
    QWidget* Widget() override { return this; }
    void ResetRequests() override;
    void SetFetchedGraphType(int graphType) override { m_nFetchedGraphType = graphType; }
    void ResetShownChart() override {}
    void ShowGraphView() override {}

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateCommands();

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    CPerformanceStatisticsViewView* m_pView;
    std::unique_ptr<CPSVPropertiesDlg> m_pDialog;
    CGraphRequest m_current;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    int m_nKeepAliveTimer = 0;
    int m_nFetchedGraphType = -1;
    bool m_bClosed = false;
    bool m_bQuitPosted = false;
};
