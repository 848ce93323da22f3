// The main window's panes as the client makes them: the device tree (CHierarchyFormView) on the left and the
// alarm list (CAlarmFormListView) on the right, which asks the active alarms once the tree holds the
// elements. Making the tree pane also installs the tree's locate dialogs for the application's two Locate
// commands.
#pragma once

#include "Client/Aldmoor/PaneFactory.h"

#include <QPointer>

class CHierarchyFormView;

class CDeviceTreePaneFactory : public CPaneFactory
{
public:
    QWidget* CreateHierarchyPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) override;
    QWidget* CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) override;
    void SetDeviceAlarmTags(QWidget* hierarchyPane, BOOL bShow) override;
    BOOL SelectElement(QWidget* hierarchyPane, long lUid) override;
    void WriteSystemConfigReport(QWidget* hierarchyPane) override;
    void SetShowAllAlarms(QWidget* alarmPane, BOOL bAll) override;

private:
    // The tree made last: the alarm pane is made right after it, before the document knows either.
    QPointer<CHierarchyFormView> m_tree;
};
