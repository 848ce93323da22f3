/*
 * Lists the accounts of the group being edited and deletes the selected one on the security
 * server. The page sets up columns and stored list settings when it is initialised, then fills the
 * rows from the sheet's m_group, so the sheet must have loaded that record before the page is
 * shown. The server connection is opened at the first delete and kept for later ones. A row is
 * removed only after the server has confirmed the deletion, and the administration page is
 * refreshed last.
 */
#include "Client/Aldmoor/Admin/GroupUsersPage.h"

#include "Client/Aldmoor/Admin/AdminLists.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
namespace SU = Zephrin::Security;
constexpr const char* kGroupUsersSection = "GroupUsers";
constexpr int kGroupUserColumnWidth = 99;
} // namespace

CGroupUsersPage::CGroupUsersPage(CNewGroupDlg* sheet)
    : CPropertyPage(groups_text::kUsersCaption), m_pGroupSheet(sheet)
{
    setObjectName(QString::number(IDD_GROUP_USERS));
    m_pList = BuildListWithButtons(this, IDC_GROUP_USERS_LIST,
                                   {{IDC_GROUP_USER_DELETE, "Delete", [this] { OnDelete(); }}});
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // The list is still empty here, so this first call disables Delete until a row is selected.
    UpdateButtons();
}

CGroupUsersPage::~CGroupUsersPage()
{
    SaveSettings();
}

void CGroupUsersPage::SaveSettings()
{
    // A page that was never initialised has a list without columns; saving it would overwrite the
    // stored settings. Clearing the flag makes a second call do nothing.
    if (!m_bSettingsLoaded)
        return;
    m_bSettingsLoaded = false;
    SaveListSettings(m_pList, kGroupUsersSection);
}

BOOL CGroupUsersPage::OnInitDialog()
{
    int column = 0;
    for (const char* title : {users_text::kName, users_text::kUsername, groups_text::kStatus})
        m_pList->AddColumn(title, column++, kGroupUserColumnWidth);
    LoadListSettings(m_pList, kGroupUsersSection);
    m_bSettingsLoaded = true;
    FillUserList();
    return TRUE;
}

void CGroupUsersPage::FillUserList()
{
    if (!m_pGroupSheet->m_bNew)
    {
        const CGroupInfo& group = m_pGroupSheet->m_group;
        // m_userNames decides the number of rows. The other two vectors run parallel to it, and a
        // missing entry shows as a blank cell.
        for (size_t i = 0; i < group.m_userNames.size(); ++i)
        {
            const int nItem = m_pList->InsertItem(
                m_pList->GetItemCount(), i < group.m_userFullNames.size() ? group.m_userFullNames[i] : "");
            m_pList->SetItemText(nItem, 1, group.m_userNames[i]);
            m_pList->SetItemText(nItem, 2, i < group.m_userStatus.size() ? group.m_userStatus[i] : "");
        }
    }
    if (m_pList->GetItemCount() > 0)
    {
        m_pList->SortItems();
        m_pList->SelectItem(0);
    }
    UpdateButtons();
}

void CGroupUsersPage::UpdateButtons()
{
    GetDlgItem(IDC_GROUP_USER_DELETE)->setEnabled(m_pList->GetNextSelectedItem(-1) >= 0);
}

void CGroupUsersPage::OnDelete()
{
    const int nItem = m_pList->GetNextSelectedItem(-1);
    if (nItem < 0)
        return;
    if (!m_admin.IsConnected() && !m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdmin"))
    {
        zp::ui::UiMessageBox(m_pGroupSheet, users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // The server is given the username from column 1, not a row number, so sorting the list cannot
    // change which account is meant.
    const std::string user = m_pList->GetItemText(nItem, 1);
    if (zp::ui::UiMessageBox(this, FormatMessageText(users_text::kDeleteQuestion, {user}),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    const auto admin = Ice::uncheckedCast<SU::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int code = CALL_OK;
    HRESULT hr = S_OK;
    {
        // The block ends the wait cursor before a message box can appear.
        zp::ui::CWaitCursor wait;
        hr = zp::remote::Modal([&] { return admin->DeleteUser(token, user, code); });
    }
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(m_pGroupSheet, users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (code == CALL_CANNOT_DELETE_LAST_ADMIN)
    {
        zp::ui::UiMessageBox(this, UserNamedText(users_text::kCannotDelete, user),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (code != CALL_OK)
    {
        // After the remote call the sheet may already be ending; it is then not used as the parent
        // of the message.
        ShowCallError(code, m_pGroupSheet->IsEnding() ? nullptr : m_pGroupSheet);
        return;
    }
    m_pList->DeleteItem(nItem);
    m_pList->clearSelection();
    const int count = m_pList->GetItemCount();
    // The row that moved up is selected, or the new last one: deleting row 2 of 3 leaves two rows,
    // so row 1 is selected.
    if (count > 0)
        m_pList->SelectItem(nItem < count ? nItem : count - 1);
    UpdateButtons();
    // The Administration sheet that owns the group sheet shows the account gone.
    RefreshAdministrationUsers(m_pGroupSheet->OwnerPage());
}
