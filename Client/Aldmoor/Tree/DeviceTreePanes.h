// The main window's panes as the client makes them: the device tree (CHierarchyFormView) on the left and,
// until the alarm list's issue replaces it, the alarm stand-in of StandInPanes.h on the right. Making the
// tree pane also installs the tree's locate dialogs for the application's two Locate commands.
#pragma once

#include "Client/Aldmoor/PaneFactory.h"

class CDeviceTreePaneFactory : public CPaneFactory
{
public:
    QWidget* CreateHierarchyPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) override;
    QWidget* CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) override;
    void SetDeviceAlarmTags(QWidget* hierarchyPane, BOOL bShow) override;
    BOOL SelectElement(QWidget* hierarchyPane, long lUid) override;
    void WriteSystemConfigReport(QWidget* hierarchyPane) override;
};
