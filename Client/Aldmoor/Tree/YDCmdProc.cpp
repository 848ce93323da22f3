/*
 * Handles the commands, context menu and icons of the tree's system node. An incoming selection is
 * cut down to its system elements, and the enable rules work on what remains. The privilege check
 * and the router come from the constructor's arguments when given and from the running application
 * otherwise. Icon loading and index lookup depend on one shared icon order.
 */
#include "Client/Aldmoor/Tree/YDCmdProc.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/ContextMenuTable.h"
#include "Client/Aldmoor/Tree/TreeIcons.h"
#include "Client/Aldmoor/Tree/YdPropertiesDlg.h"

#include <QIcon>
#include <QList>

namespace
{
// Menu 122.
constexpr CContextMenuEntry kYdMenu[] = {
    {"A&dministration", 32784},
    {"&New Headend Controller", 32801},
    {nullptr, 0},
    {"&Configure Alarms", 32786},
    {nullptr, 0},
    {"&Event Log\tCtrl+E", 32809},
    {nullptr, 0},
    {"&Properties\tAlt+Enter", 32808},
};
// Icons 159, 160, 161, 127, 164.
constexpr UINT kYdIcons[] = {159, 160, 161, 127, 164};
} // namespace

// The router is only pointed to, not owned, so one passed in must outlive this processor.
CYDCmdProc::CYDCmdProc(std::function<BOOL(long)> hasPrivilege, CCommandRouter* router)
    : m_hasPrivilege(std::move(hasPrivilege)), m_pRouter(router)
{
    OnCommand(ID_NEW_QNB, [this] { OnNewQnb(); });
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
}

BOOL CYDCmdProc::HasPrivilege(long lPrivilege) const
{
    // A supplied check has the last word; the login session is asked only without one, and no
    // session means no privilege.
    if (m_hasPrivilege)
        return m_hasPrivilege(lPrivilege);
    CLoginSession* session = GetLoginSession();
    return session != nullptr ? session->HasPrivilege(lPrivilege) : FALSE;
}

void CYDCmdProc::SetSelection(const CHierarchyElementArray& selection)
{
    CopyElementsOfType(selection, m_selection, ELEMENT_SYSTEM);
}

BOOL CYDCmdProc::IsCommandEnabled(UINT nID)
{
    switch (nID)
    {
    case ID_NEW_QNB:
        return !m_selection.empty() && HasPrivilege(2) ? TRUE : FALSE;
    case ID_SNAPSHOTS:
        return TRUE;
    case ID_EVENT_LOG:
        return HasPrivilege(2048);
    default:
        return m_selection.empty() ? TRUE : FALSE;
    }
}

void CYDCmdProc::AppendContextMenu(QMenu& menu)
{
    AppendContextMenuTable(menu, kYdMenu);
}

void CYDCmdProc::LoadImages(QList<QIcon>& images)
{
    // The order of appending is the order ImageIndexOfSeverity counts in, so the icon table and
    // that switch must change together.
    for (const UINT nId : kYdIcons)
        images.append(TreeIconForResource(nId));
}

int CYDCmdProc::ImageIndexOfSeverity(long lSeverity)
{
    // The result is a position in kYdIcons: severity 5 gives 0, icon 159; severity 0 gives 3, icon
    // 127; severity 2 gives 4, icon 164.
    switch (lSeverity)
    {
    case 5:
        return 0;
    case 4:
        return 1;
    case 3:
        return 2;
    case 0:
        return 3;
    case 2:
        return 4;
    default:
        return static_cast<int>(lSeverity);
    }
}

int CYDCmdProc::GetImageIndex(const CHierarchyElement& element, BOOL /*bVirtual*/)
{
    return ImageIndexOfSeverity(element.GetAlarmSeverity());
}

void CYDCmdProc::OnNewQnb()
{
    CCommandRouter* router = m_pRouter;
    // The application is looked up at the time of the command, not in the constructor; with no
    // router at all the command does nothing.
    if (router == nullptr)
        if (CAldmoorApp* app = CAldmoorApp::Instance())
            router = app->GetCommandRouter();
    if (router != nullptr)
        router->OnNewQnb();
}

void CYDCmdProc::OnProperties()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    CYdPropertySheetDlg sheet(app != nullptr ? app->GetMainFrame() : nullptr);
    (void)sheet.DoModal();
}
