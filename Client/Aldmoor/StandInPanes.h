// The alarm pane of the main window until the alarm list's issue replaces it (and deletes this file): an
// empty alarm list that sets zero counts. The pane factory of the process (GetPaneFactory) defaults to the
// device tree's (Tree/DeviceTreePanes.h), which makes this pane on the right.
#pragma once

#include "Client/Aldmoor/PaneFactory.h"

#include "Com/Types.h"

#include <QWidget>

#include <memory>

class CMainFrame;

class CAlarmStandInPane final : public QWidget
{
public:
    CAlarmStandInPane(CMainFrame& frame, QWidget* parent);
};
