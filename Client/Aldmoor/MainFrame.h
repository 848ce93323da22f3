// The main window: the device tree and the alarm list side by side in a splitter, the main toolbar
// "Zephrin - ToolBar", a status bar with the user name and the alarm counts, the two-minute keep-alive
// timer (7717), and the placement, splitter widths and toolbar layout kept per user. Main (GUI) thread.
#pragma once

#include "Ui/FrameWnd.h"

#include <QTimer>

#include <string>

class CAldmoorApp;
class CAldmoorDoc;
namespace zp::ui
{
class CCmdTarget;
}
class QSplitter;
class QToolBar;

class CMainFrame : public zp::ui::CFrameWnd
{
public:
    CMainFrame(CAldmoorApp& app, CAldmoorDoc& doc);
    ~CMainFrame() override;

    // The frame's creation (status bar, toolbar, saved toolbar layout) and its client (the splitter with the
    // two panes from the pane factory, the keep-alive timer). FALSE when a part could not be made.
    BOOL Create();
    // On the first call of the process only, restores the saved placement; shows the window with the saved
    // show state, or with nCmdShow.
    void ActivateFrame(UINT nCmdShow);

    void SetAlarmCountsText(int nCritical, int nMajor, int nMinor, int nWarning);
    BOOL IsStatusBarVisible() const;
    void ShowStatusBar(BOOL bShow);
    BOOL IsToolBarVisible() const;
    void ShowToolBar(BOOL bShow);

    // The toolbar layout ("ZPClientToolbars") and then WritePlacement.
    virtual void SavePlacement();
    void WritePlacement();
    // TRUE only when every value was read; the splitter columns take their widths as soon as both of a
    // column's values were read.
    BOOL RestorePlacement(UINT& nShowCmd);
    void ResizePaneControls();

    // The first target of the command routing: the active pane when it is a command target; else the
    // router behind the tree (the tree, or nothing, active) or the document (the alarm list active).
    zp::ui::CCmdTarget* GetRoutingStart() const;

    QSplitter* Splitter() const { return m_pSplitter; }
    QToolBar* MainToolBar() const { return m_pToolBar; }
    bool IsPingTimerActive() const { return m_pingTimer.isActive(); }
    int PingTimerInterval() const { return m_pingTimer.interval(); }
    // The placement of the first ActivateFrame of the process may be restored again (tests).
    static void ResetFirstActivation();

protected:
    void OnClose() override;
    void OnTimer(UINT nIDEvent);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BOOL OnCreate();
    BOOL OnCreateClient();
    void RestoreToolBars();
    void SaveToolBars();

    CAldmoorApp& m_app;
    CAldmoorDoc& m_doc;
    QSplitter* m_pSplitter = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QTimer m_pingTimer;
};
