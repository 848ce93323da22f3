/*
 * A main window whose commands are actions kept by id. A triggered action asks the routing
 * function for the current first target and sends its id down that chain; the same chain decides,
 * on idle and when a frame menu opens, which actions are enabled. The status bar panes are labels
 * addressed by position, and the window's placement travels through one structure to and from a
 * key. Closing asks CanClose first.
 */
#include "Ui/FrameWnd.h"

#include "Ui/CmdTarget.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <type_traits>
#include <utility>

namespace zp::ui
{
CFrameWnd::CFrameWnd(QWidget* parent) : QMainWindow(parent) {}

QToolBar* CFrameWnd::AddFrameToolBar(const std::string& title)
{
    QToolBar* bar = addToolBar(QString::fromStdString(title));
    // Qt's saveState and restoreState recognise a tool bar by its object name, so titles should
    // differ within a frame.
    bar->setObjectName(QString::fromStdString(title));
    return bar;
}

void CFrameWnd::SetIndicators(const std::vector<std::string>& paneTexts)
{
    for (QLabel* pane : m_panes)
    {
        // removeWidget only takes the label out of the bar and does not delete it, hence the
        // delete that follows.
        statusBar()->removeWidget(pane);
        delete pane;
    }
    m_panes.clear();
    for (size_t i = 0; i < paneTexts.size(); ++i)
    {
        auto* pane = new QLabel(QString::fromStdString(paneTexts[i]), statusBar());
        // The first pane stretches over the spare room and gives way to temporary messages such as
        // status tips. The others are permanent and stay visible at the right.
        if (i == 0)
            statusBar()->addWidget(pane, 1);
        else
        {
            pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            // Measured with the frame style already set and the initial text in place, so the pane
            // does not shrink when its text is later emptied.
            pane->setMinimumWidth(pane->sizeHint().width());
            statusBar()->addPermanentWidget(pane);
        }
        m_panes.push_back(pane);
    }
}

BOOL CFrameWnd::SetPaneText(int nIndex, const std::string& text)
{
    if (nIndex < 0 || nIndex >= GetPaneCount())
        return FALSE;
    m_panes[static_cast<size_t>(nIndex)]->setText(QString::fromStdString(text));
    return TRUE;
}

BOOL CFrameWnd::SetPaneWidth(int nIndex, int nWidth)
{
    if (nIndex < 0 || nIndex >= GetPaneCount() || nWidth < 0)
        return FALSE;
    QLabel* pane = m_panes[static_cast<size_t>(nIndex)];
    // The first pane must go on stretching, so it gets only a lower limit; the others are held at
    // exactly this width.
    if (nIndex == 0)
        pane->setMinimumWidth(nWidth);
    else
        pane->setFixedWidth(nWidth);
    return TRUE;
}

QAction* CFrameWnd::AddCommand(UINT nID, const std::string& text, const QKeySequence& shortcut,
                               const std::string& prompt)
{
    // An id has one action. Adding it again returns the first one, and the new text, shortcut and
    // prompt are ignored.
    if (QAction* existing = FindCommand(nID))
        return existing;
    auto* action = new QAction(QString::fromStdString(text), this);
    // The update passes recognise a command action by this id.
    action->setData(nID);
    // A shortcut passed in wins over the text. Without one, "Save\tCtrl+S" yields "Ctrl+S".
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    else if (const std::size_t tab = text.find('\t'); tab != std::string::npos)
        // A menu text names its accelerator after a tab; the menu shows that text, the key must work too.
        action->setShortcut(QKeySequence::fromString(QString::fromStdString(text.substr(tab + 1)).trimmed(),
                                                     QKeySequence::PortableText));
    if (!prompt.empty())
    {
        action->setStatusTip(QString::fromStdString(prompt)); // fly-by help in the message pane
        action->setToolTip(QString::fromStdString(prompt));
    }
    action->setEnabled(false); // until it has a handler
    // The target is looked up when the action fires, not now, so routing may be set or changed
    // after the commands are added. Without a target nothing happens.
    connect(action, &QAction::triggered, this,
            [this, nID]
            {
                if (CCmdTarget* target = GetRoutingTarget())
                    (void)target->RouteCommand(nID);
            });
    m_commands[nID] = action;
    return action;
}

QAction* CFrameWnd::FindCommand(UINT nID) const
{
    const auto it = m_commands.find(nID);
    return it != m_commands.end() ? it->second : nullptr;
}

BOOL CFrameWnd::SetCommandHandler(UINT nID, std::function<void()> handler)
{
    QAction* action = FindCommand(nID);
    // An empty function is refused here, since calling it later would throw.
    if (action == nullptr || !handler)
        return FALSE;
    // Added beside the routing connection from AddCommand, which stays in place.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    action->setEnabled(true);
    return TRUE;
}

void CFrameWnd::SetCommandRouting(std::function<CCmdTarget*()> firstTarget)
{
    // A function is kept rather than a pointer, so the first target can change from one call to
    // the next.
    m_routing = std::move(firstTarget);
}

CCmdTarget* CFrameWnd::GetRoutingTarget() const
{
    return m_routing ? m_routing() : nullptr;
}

QMenu* CFrameWnd::AddFrameMenu(const std::string& title)
{
    QMenu* menu = menuBar()->addMenu(QString::fromStdString(title));
    ConnectMenuUpdates(*menu, [this] { return GetRoutingTarget(); });
    return menu;
}

void CFrameWnd::OnIdleUpdateCmdUI()
{
    CCmdTarget* target = GetRoutingTarget();
    // Without routing the actions keep their state, including those enabled by SetCommandHandler.
    if (target == nullptr)
        return;
    // The tool bars' buttons, and every command of the frame besides: a command that is only a shortcut
    // (or an item a context menu borrows) is enabled only when the chain would run it, as its key must
    // work then.
    QList<QAction*> actions;
    // An action on a tool bar is usually in the command map as well; UpdateCommandActions handles
    // such repeats.
    for (QToolBar* bar : findChildren<QToolBar*>())
        actions += bar->actions();
    for (const auto& [nID, action] : m_commands)
        actions.append(action);
    UpdateCommandActions(actions, *target);
}

std::string CFrameWnd::GetPaneText(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetPaneCount())
        return {};
    return m_panes[static_cast<size_t>(nIndex)]->text().toStdString();
}

void CFrameWnd::GetWindowPlacement(WINDOWPLACEMENT& placement) const
{
    // While maximised or minimised, geometry() is not the size to return to, so the normal one is
    // taken.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    placement.flags = 0;
    placement.showCmd = isMaximized() ? SW_SHOWMAXIMIZED : isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    // The right and bottom edges lie one past the last pixel: left 100 and width 800 give 900,
    // where QRect::right() would give 899. SetWindowPlacement subtracts them back to 800.
    placement.rcNormalPosition = {normal.left(), normal.top(), normal.left() + normal.width(),
                                  normal.top() + normal.height()};
}

void CFrameWnd::SetWindowPlacement(const WINDOWPLACEMENT& placement)
{
    const WindowRect& r = placement.rcNormalPosition;
    // Set before the state, so that this rectangle is the one a maximised or minimised window
    // returns to.
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    switch (placement.showCmd)
    {
    case SW_SHOWMAXIMIZED:
        setWindowState(Qt::WindowMaximized);
        break;
    case SW_SHOWMINIMIZED:
        setWindowState(Qt::WindowMinimized);
        break;
    // Other show codes count as normal.
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
}

BOOL CFrameWnd::SavePlacement(HKEY key) const
{
    WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    return WritePlacementValues(key, placement);
}

BOOL CFrameWnd::RestorePlacement(HKEY key)
{
    WINDOWPLACEMENT placement;
    // When the values cannot be read, the window stays as it is.
    if (!ReadPlacementValues(key, placement))
        return FALSE;
    SetWindowPlacement(placement);
    return TRUE;
}

void CFrameWnd::closeEvent(QCloseEvent* event)
{
    if (!CanClose())
    {
        event->ignore();
        return;
    }
    // Reached only once closing is agreed, so OnClose may do its final work.
    OnClose();
    event->accept();
}
} // namespace zp::ui
