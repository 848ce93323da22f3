// The client's one document: it keeps the two views of the main window (the device tree and the alarm
// list) for the commands that need them.
#pragma once

#include "Ui/CmdTarget.h"

class QWidget;
namespace zp::ui
{
class CCmdUI;
}

// In the command routing after the router, before the application.
class CAldmoorDoc : public zp::ui::CCmdTarget
{
public:
    // The document's commands: Administration (32784), System Configuration Report (32792).
    CAldmoorDoc()
    {
        AddAdministrationCommands();
        AddReportCommands();
        AddAlarmCommands();
    }

    // Asks the tree to select and show the element (the pane factory's tree).
    BOOL SelectElement(long lUid);

    QWidget* m_pHierarchyView = nullptr;
    QWidget* m_pAlarmView = nullptr;

    // Administration (32784, Admin/AdministrationDlg.cpp): the pages the sheet offers, set by the update
    // exactly when the user may administer.
    BOOL m_bUsersAndGroupsPages = FALSE;
    BOOL m_bEventsPage = FALSE;
    BOOL m_bMailServerPage = FALSE;
    void OnUpdateAdministration(zp::ui::CCmdUI* pCmdUI);
    // The sheet, modal; after OK the Events page and then the Mail Server page store what they keep.
    void OnAdministration();

private:
    void AddAdministrationCommands();
    void AddReportCommands();
    // Alarms Report (32791) and Configure Alarms (32786), Alarms/AlarmDocCommands.cpp.
    void AddAlarmCommands();
};
