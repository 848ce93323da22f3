/*
 * Opens the Administration sheet from the document's command and lets its pages find that sheet
 * again. The command's update handler derives the page flags from the login session's privilege;
 * the command handler then fills the sheet by those flags, runs it modally and, after OK, has the
 * events and mail pages store their values before anything is destroyed. The pages share one
 * server-state flag on the sheet, which they reach through the free functions here.
 */
#include "Client/Aldmoor/Admin/AdministrationDlg.h"

#include "Client/Aldmoor/Admin/AdminBroadcastDlg.h"
#include "Client/Aldmoor/Admin/AdminDatabaseDlg.h"
#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdminMailServerDlg.h"
#include "Client/Aldmoor/Admin/GroupAdministrationDlg.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/Admin/UserProfileDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <memory>

// The comma operator registers the strings before the caption is loaded, since the base class is
// initialized before the constructor body could do it.
CAdministrationDlg::CAdministrationDlg()
    : CPropertySheet((AddAdminStrings(), zp::ui::LoadResString(IDS_ADMINISTRATION)))
{
    setObjectName("AdministrationDlg");
}

CAdministrationDlg* CAdministrationDlg::OfPage(const zp::ui::CPropertyPage* page)
{
    // The cast gives null for a page that sits in another kind of sheet.
    return page != nullptr ? dynamic_cast<CAdministrationDlg*>(page->GetSheet()) : nullptr;
}

QWidget* AdminErrorCaller(const zp::ui::CPropertyPage* page)
{
    zp::ui::CPropertySheet* sheet = page != nullptr ? page->GetSheet() : nullptr;
    // Running: shown, or modal and still starting (the first page starts before the sheet shows).
    if (sheet == nullptr || !(sheet->IsModalRun() || sheet->isVisible()) || sheet->IsEnding())
        return nullptr;
    return sheet;
}

BOOL AdminServerState(const zp::ui::CPropertyPage* page)
{
    const CAdministrationDlg* sheet = CAdministrationDlg::OfPage(page);
    return sheet != nullptr ? sheet->m_bServerState : TRUE;
}

void ClearAdminServerState(const zp::ui::CPropertyPage* page)
{
    if (CAdministrationDlg* sheet = CAdministrationDlg::OfPage(page))
        sheet->m_bServerState = FALSE;
}

void CAldmoorDoc::AddAdministrationCommands()
{
    AddAdminStrings();
    OnCommand(ID_ADMINISTRATION, [this] { OnAdministration(); });
    OnUpdateCommandUI(ID_ADMINISTRATION, [this](zp::ui::CCmdUI* ui) { OnUpdateAdministration(ui); });
    OnCommand(ID_USER_PROFILE, [] { RunUserProfile(); });
}

void CAldmoorDoc::OnUpdateAdministration(zp::ui::CCmdUI* pCmdUI)
{
    zp::ui::CWaitCursor wait;
    // Cleared first, so that a missing app, a missing session or a lacking privilege leaves the
    // command disabled.
    m_bUsersAndGroupsPages = FALSE;
    m_bEventsPage = FALSE;
    m_bMailServerPage = FALSE;
    CAldmoorApp* app = CAldmoorApp::Instance();
    CLoginSession* session = app != nullptr ? app->GetLoginSession() : nullptr;
    if (session != nullptr && session->HasPrivilege(PRIV_ADMINISTER))
    {
        m_bUsersAndGroupsPages = TRUE;
        m_bEventsPage = TRUE;
        m_bMailServerPage = TRUE;
    }
    // One privilege sets all three flags together, so any of them can stand for the command's
    // state.
    pCmdUI->Enable(m_bEventsPage);
}

void CAldmoorDoc::OnAdministration()
{
    // Every page is made before the sheet (the Events and Mail Server pages create their server objects
    // now); the users page comes first.
    std::unique_ptr<CUserAdministrationDlg> users;
    std::unique_ptr<CGroupAdministrationDlg> groups;
    std::unique_ptr<CAdminBroadcastDlg> broadcast;
    std::unique_ptr<CAdminDatabaseDlg> events;
    std::unique_ptr<CAdminMailServerDlg> mail;
    std::unique_ptr<CAdministrationDlg> sheet;
    {
        // The block ends the wait cursor before the modal run, while the pages declared outside it
        // live on.
        zp::ui::CWaitCursor wait;
        users = std::make_unique<CUserAdministrationDlg>();
        groups = std::make_unique<CGroupAdministrationDlg>();
        broadcast = std::make_unique<CAdminBroadcastDlg>();
        events = std::make_unique<CAdminDatabaseDlg>();
        mail = std::make_unique<CAdminMailServerDlg>();
        sheet = std::make_unique<CAdministrationDlg>();
        if (m_bUsersAndGroupsPages)
        {
            // The users page must stay page 0, because RefreshAdministrationUsers looks for it
            // only there.
            sheet->AddPage(users.get());
            sheet->AddPage(groups.get());
        }
        sheet->AddPage(broadcast.get());
        if (m_bEventsPage)
            sheet->AddPage(events.get());
        if (m_bMailServerPage)
            sheet->AddPage(mail.get());
    }
    if (sheet->DoModal() == zp::ui::IDOK)
    {
        // The pages are still alive here: this function owns them, and the sheet was given plain
        // pointers.
        events->StoreOnOk();
        mail->StoreSettings();
    }
    // The pages go first (each releases its server object and leaves the ping list), then the sheet.
    users.reset();
    groups.reset();
    broadcast.reset();
    events.reset();
    mail.reset();
    sheet.reset();
}
