// Where the main window gets its two panes: the device tree (left; its tree control has id 1042) and the
// alarm list (right; its list control has id 1009): Tree/DeviceTreePanes.h by default; tests install their
// own. A pane names its control by the object name of the id ("1042"), so that the frame can place it.
#pragma once

#include "Com/Types.h"

#include <memory>

class QWidget;
class CAldmoorDoc;
class CMainFrame;

class CPaneFactory
{
public:
    virtual ~CPaneFactory() = default;
    // Null when the pane cannot be made (the main window is not created then).
    virtual QWidget* CreateHierarchyPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) = 0;
    virtual QWidget* CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) = 0;
    // The Options dialog's choices for the panes it made: the tree's alarm labels, the alarm list showing
    // all alarms (RebuildAlarmList).
    virtual void SetDeviceAlarmTags(QWidget* hierarchyPane, BOOL bShow)
    {
        (void)hierarchyPane;
        (void)bShow;
    }
    // Selects and shows the element in the tree; FALSE when it is not there (the stand-in has none).
    virtual BOOL SelectElement(QWidget* hierarchyPane, long lUid)
    {
        (void)hierarchyPane;
        (void)lUid;
        return FALSE;
    }
    // The tree's system configuration report (System Configuration Report, behind its progress dialog);
    // the stand-in tree runs it as the device tree will.
    virtual void WriteSystemConfigReport(QWidget* hierarchyPane) { (void)hierarchyPane; }
    virtual void SetShowAllAlarms(QWidget* alarmPane, BOOL bAll)
    {
        (void)alarmPane;
        (void)bAll;
    }
};

// The factory of the process (the device tree's until another is installed); null puts it back.
CPaneFactory& GetPaneFactory();
void SetPaneFactory(std::unique_ptr<CPaneFactory> factory);
