// The processors' context menus as tables of (text, command id), 0 for a separator. An entry whose command
// the main window has (its menus' and tool bars' action) adds that action, with its shortcut; otherwise an
// action of the menu with the entry's text and id, which the tree routes when it is chosen.
#pragma once

#include "Com/Types.h"

#include <span>

class QMenu;

struct CContextMenuEntry
{
    const char* text;
    UINT nID;
};

void AppendContextMenuTable(QMenu& menu, std::span<const CContextMenuEntry> entries);
