// The client's one document: it keeps the two views of the main window (the device tree and the alarm
// list) for the commands that need them.
#pragma once

#include "Ui/CmdTarget.h"

class QWidget;

// In the command routing after the router, before the application.
class CAldmoorDoc : public zp::ui::CCmdTarget
{
public:
    // The document's commands: System Configuration Report (32792).
    CAldmoorDoc();

    // Asks the tree to select and show the element (the pane factory's tree).
    BOOL SelectElement(long lUid);

    QWidget* m_pHierarchyView = nullptr;
    QWidget* m_pAlarmView = nullptr;
};
