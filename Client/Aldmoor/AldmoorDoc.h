// The client's one document: it keeps the two views of the main window (the device tree and the alarm
// list) for the commands that need them.
#pragma once

class QWidget;

class CAldmoorDoc
{
public:
    QWidget* m_pHierarchyView = nullptr;
    QWidget* m_pAlarmView = nullptr;
};
