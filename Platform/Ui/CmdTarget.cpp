/*
 * Sends command ids along a chain of targets and keeps menu and toolbar actions in step with them.
 * OnCmdMsg tries a target's own handler maps, then passes the message to the next target until one
 * takes it or the chain ends. The update functions wrap each action in a CCmdUI, whose DoUpdate
 * sends an update message down the same chain and, if that settles nothing, enables the action by
 * whether a command handler exists.
 */
#include "Ui/CmdTarget.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

namespace zp::ui
{
namespace
{
// An action whose data is not a number gets id 0, which UpdateActions takes to mean no command.
UINT CommandIdOf(const QAction* action)
{
    bool ok = false;
    const uint id = action->data().toUInt(&ok);
    return ok ? id : 0;
}

void UpdateActions(const QList<QAction*>& actions, CCmdTarget& target)
{
    for (QAction* action : actions)
    {
        // Without this, separators, submenu entries and plain actions would be disabled for want
        // of a handler.
        if (action->isSeparator() || action->menu() != nullptr || CommandIdOf(action) == 0)
            continue;
        CCmdUI cmdUI(action);
        cmdUI.DoUpdate(target);
    }
}
} // namespace

CCmdUI::CCmdUI(QAction* action) : m_nID(CommandIdOf(action)), m_pAction(action) {}

void CCmdUI::Enable(BOOL bOn)
{
    m_pAction->setEnabled(bOn != FALSE);
    // Set when disabling too: it records that a handler has decided, so that DoUpdate leaves the
    // state alone.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck)
{
    // Must come first, as a QAction that is not checkable ignores setChecked.
    m_pAction->setCheckable(true);
    m_pAction->setChecked(nCheck != 0);
}

void CCmdUI::SetText(const std::string& text)
{
    m_pAction->setText(QString::fromStdString(text));
}

void CCmdUI::DoUpdate(CCmdTarget& target)
{
    m_bEnableChanged = FALSE;
    m_bContinueRouting = FALSE;
    if (target.OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr))
        return;
    // A handler may set the state and still ask for more routing; its choice then stands even if
    // no later target takes the message.
    if (m_bEnableChanged)
        return;
    // Passing info turns the command message into a question: the target that has a handler
    // reports itself and does not run it.
    AFX_CMDHANDLERINFO info;
    Enable(target.OnCmdMsg(m_nID, CN_COMMAND, nullptr, &info));
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (DispatchOwnMap(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return RouteToNext(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CCmdTarget::RouteCommand(UINT nID)
{
    return OnCmdMsg(nID, CN_COMMAND, nullptr, nullptr);
}

void CCmdTarget::OnCommand(UINT nID, std::function<void()> handler)
{
    m_commands[nID] = std::move(handler);
}

void CCmdTarget::OnUpdateCommandUI(UINT nID, std::function<void(CCmdUI*)> handler)
{
    m_updates[nID] = std::move(handler);
}

BOOL CCmdTarget::DispatchOwnMap(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (nCode == CN_UPDATE_COMMAND_UI)
    {
        const auto it = m_updates.find(nID);
        if (it == m_updates.end() || pExtra == nullptr)
            return FALSE;
        auto* cmdUI = static_cast<CCmdUI*>(pExtra);
        // Cleared for each target, so a request made by an earlier one does not carry over.
        cmdUI->m_bContinueRouting = FALSE;
        it->second(cmdUI);
        // A handler that asks for more routing leaves the item to the targets after this one.
        return cmdUI->m_bContinueRouting ? FALSE : TRUE;
    }
    if (nCode != CN_COMMAND)
        return FALSE;
    const auto it = m_commands.find(nID);
    if (it == m_commands.end())
        return FALSE;
    if (pHandlerInfo != nullptr)
    {
        pHandlerInfo->pTarget = this;
        return TRUE;
    }
    // A copy: the handler may replace the map's entry while it runs.
    const std::function<void()> handler = it->second;
    handler();
    return TRUE;
}

// The chain must end in a target without a next one; in a ring, an unhandled id would recurse
// without end.
BOOL CCmdTarget::RouteToNext(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    return m_pNextTarget != nullptr ? m_pNextTarget->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

void UpdateToolBarCommands(QWidget& frame, CCmdTarget& target)
{
    for (QToolBar* bar : frame.findChildren<QToolBar*>())
        UpdateActions(bar->actions(), target);
}

void UpdateMenuCommands(QMenu& menu, CCmdTarget& target)
{
    UpdateActions(menu.actions(), target);
}

void UpdateCommandActions(const QList<QAction*>& actions, CCmdTarget& target)
{
    // An action listed several times, say from a menu and a toolbar, is updated once, at its first
    // place in the list.
    QList<QAction*> once;
    once.reserve(actions.size());
    for (QAction* action : actions)
        if (!once.contains(action))
            once.append(action);
    UpdateActions(once, target);
}

void ConnectMenuUpdates(QMenu& menu, std::function<CCmdTarget*()> target)
{
    // The target is asked for at each showing, so it may change between showings, and null skips
    // the update. With the menu as context object the connection ends with it, which keeps the
    // captured reference valid.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu,
                     [&menu, target = std::move(target)]
                     {
                         if (CCmdTarget* first = target ? target() : nullptr)
                             UpdateMenuCommands(menu, *first);
                     });
}
} // namespace zp::ui
