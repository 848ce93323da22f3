// The class library's command routing: a command target keeps handlers and update handlers by command id,
// tries its own map first and then the target after it; a CCmdUI stands for one command's QAction while an
// update pass asks the targets whether (and how) it is offered. A command that no target handles is disabled.
// GUI thread only.
#pragma once

#include "Com/Types.h"

#include <QList>

#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace zp::ui
{
// The notification codes of OnCmdMsg.
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

class CCmdTarget;

// Filled when OnCmdMsg is asked only whether a target handles a command (nothing runs then).
struct AFX_CMDHANDLERINFO
{
    CCmdTarget* pTarget = nullptr;
};

// One command's item during an update pass.
class CCmdUI
{
public:
    explicit CCmdUI(QAction* action);

    void Enable(BOOL bOn = TRUE);
    // 0 unchecked, 1 checked (the action becomes checkable).
    void SetCheck(int nCheck = 1);
    void SetText(const std::string& text);
    // Asks the targets after the current one as well (the update handler did not settle the item).
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the chain that starts at the target: an update handler settles the item; without one, the item
    // is enabled when a target handles the command and disabled when none does.
    void DoUpdate(CCmdTarget& target);

    UINT m_nID = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    QAction* GetAction() const { return m_pAction; }

private:
    QAction* m_pAction;
};

class CCmdTarget
{
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // nCode CN_COMMAND: runs the command's handler (with pHandlerInfo, only says which target has one);
    // CN_UPDATE_COMMAND_UI (pExtra the CCmdUI): runs the update handler. TRUE when handled. The default:
    // this target's map, then the target after it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    // The target asked after this one (null: the end of the chain).
    void SetNextCmdTarget(CCmdTarget* pNext) { m_pNextTarget = pNext; }
    CCmdTarget* GetNextCmdTarget() const { return m_pNextTarget; }

    // Runs the command through the chain that starts here; FALSE when no target handles it.
    BOOL RouteCommand(UINT nID);

protected:
    void OnCommand(UINT nID, std::function<void()> handler);
    void OnUpdateCommandUI(UINT nID, std::function<void(CCmdUI*)> handler);
    // This target's own map only.
    BOOL DispatchOwnMap(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
    // The target after this one, when there is one.
    BOOL RouteToNext(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

private:
    std::map<UINT, std::function<void()>> m_commands;
    std::map<UINT, std::function<void(CCmdUI*)>> m_updates;
    CCmdTarget* m_pNextTarget = nullptr;
};

// Updates every command action (an action whose data is its id) of the widget's tool bars.
void UpdateToolBarCommands(QWidget& frame, CCmdTarget& target);
// Updates each command action of the list once (a list may name an action twice).
void UpdateCommandActions(const QList<QAction*>& actions, CCmdTarget& target);
// Updates the menu's command actions; connected to the menu's opening by ConnectMenuUpdates.
void UpdateMenuCommands(QMenu& menu, CCmdTarget& target);
// Runs UpdateMenuCommands just before the menu opens, with the target the function gives then (none: no
// update).
void ConnectMenuUpdates(QMenu& menu, std::function<CCmdTarget*()> target);
} // namespace zp::ui
