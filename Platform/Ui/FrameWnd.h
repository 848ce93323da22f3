// A program's main window: tool bars, a status bar of panes (pane 0 the message pane, the others sized to
// their texts), the placement kept in the registry, and one "may we close?" check for every way of closing.
#pragma once

#include "Com/Types.h"
#include "Registry/Registry.h"
#include "Ui/WindowPlacement.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QKeySequence;
class QLabel;
class QMenu;
class QToolBar;

namespace zp::ui
{
class CCmdTarget;

class CFrameWnd : public QMainWindow
{
public:
    explicit CFrameWnd(QWidget* parent = nullptr);

    // A tool bar with the given title; its object name is the title, so that its state can be saved.
    QToolBar* AddFrameToolBar(const std::string& title);

    // Replaces the status bar's panes. Each text gives a pane its initial text and its width; pane 0
    // stretches.
    void SetIndicators(const std::vector<std::string>& paneTexts);
    int GetPaneCount() const { return static_cast<int>(m_panes.size()); }
    // A pane of a fixed width in pixels (pane 0 keeps stretching, at least that wide).
    BOOL SetPaneWidth(int nIndex, int nWidth);
    BOOL SetPaneText(int nIndex, const std::string& text);
    std::string GetPaneText(int nIndex) const;
    // The message pane (pane 0).
    void SetMessageText(const std::string& text) { SetPaneText(0, text); }

    void GetWindowPlacement(WINDOWPLACEMENT& placement) const;
    void SetWindowPlacement(const WINDOWPLACEMENT& placement);
    // The six placement values in an open key; FALSE when a write failed.
    BOOL SavePlacement(HKEY key) const;
    // Applies the stored placement; FALSE (the window left as it is) when it is missing or incomplete.
    BOOL RestorePlacement(HKEY key);

    // A command of the menus and tool bars by its id: one action, created once with its text, shortcut and
    // status-bar prompt; later calls with the same id give the same action.
    QAction* AddCommand(UINT nID, const std::string& text, const QKeySequence& shortcut = {},
                        const std::string& prompt = {});
    QAction* FindCommand(UINT nID) const;
    // Connects the command to its handler and enables it; a command without a handler stays disabled, as
    // the programs' unhandled buttons do. FALSE for an unknown id.
    BOOL SetCommandHandler(UINT nID, std::function<void()> handler);

    // Routes the commands through the command targets (Ui/CmdTarget.h): the function gives the first target
    // of the chain at the moment (the active view's). From then on a triggered command goes to that chain,
    // the idle pass (OnIdleUpdateCmdUI) sets the tool bars' and the frame's commands and a menu of
    // AddFrameMenu updates its items just before it opens; a command no target handles is disabled.
    void SetCommandRouting(std::function<CCmdTarget*()> firstTarget);
    CCmdTarget* GetRoutingTarget() const;
    // A menu of the menu bar whose items the routing updates.
    QMenu* AddFrameMenu(const std::string& title);
    // The idle pass over the tool bars' and the frame's commands (nothing without routing).
    void OnIdleUpdateCmdUI();

protected:
    // Asked before the window closes by any way; FALSE keeps it open.
    virtual BOOL CanClose() { return TRUE; }
    // Called once closing was allowed, before the window goes.
    virtual void OnClose() {}

    void closeEvent(QCloseEvent* event) override;

private:
    std::vector<QLabel*> m_panes;
    std::map<UINT, QAction*> m_commands;
    std::function<CCmdTarget*()> m_routing;
};
} // namespace zp::ui
