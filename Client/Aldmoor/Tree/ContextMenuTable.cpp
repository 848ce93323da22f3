/*
 * Fills a context menu from a table, sharing the main window's action for a command where there is
 * one.
 */
#include "Client/Aldmoor/Tree/ContextMenuTable.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"

#include <QAction>
#include <QMenu>

void AppendContextMenuTable(QMenu& menu, std::span<const CContextMenuEntry> entries)
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    CMainFrame* frame = app != nullptr ? app->GetMainFrame() : nullptr;
    for (const CContextMenuEntry& entry : entries)
    {
        if (entry.nID == 0)
        {
            menu.addSeparator();
            continue;
        }
        // Without an application or frame each command gets an action of its own.
        if (QAction* action = frame != nullptr ? frame->FindCommand(entry.nID) : nullptr)
        {
            menu.addAction(action);
            continue;
        }
        // The menu as parent deletes the action and marks it as one the tree must route.
        auto* action = new QAction(QString::fromUtf8(entry.text), &menu);
        action->setData(entry.nID);
        menu.addAction(action);
    }
}
