// The device tree's icons, drawn by the client (no bitmaps): one shape per element kind, filled with the
// colour of a severity, grey for an offline or disabled element, with marks for broadcast and firmware
// status 1. The processors' LoadImages take their icons from TreeIconForResource, by the icon resource id
// their table names; a processor's issue adds its rows to the table in TreeIcons.cpp. Drawn at the
// screen's pixel ratio (24 x 24 logical pixels). GUI thread.
#pragma once

#include "Com/Types.h"

#include <QIcon>

enum class TreeIconKind
{
    System,
    ControlUnit,
    Card,
    CardJbn3,
    Port,
    Modem,
    VirtualModem,
};

struct TreeIconLook
{
    // 5 critical, 4 major, 3 minor, 2 warning, 0 none.
    long lSeverity = 0;
    bool bGrey = false; // offline or disabled
    bool bBroadcast = false;
    bool bFirmware = false; // firmware status 1
};

QIcon DrawTreeIcon(TreeIconKind kind, const TreeIconLook& look);
// The icon of a resource id of the processors' tables; a null icon for an id the table does not hold.
QIcon TreeIconForResource(UINT nResourceId);
