/*
 * Lists the security server's groups and lets an administrator add, edit and delete them.
 * FillGroupList reads the table and rebuilds both the rows and m_groups; the commands then search
 * m_groups by the name in column 0, because sorting reorders the rows and a row number is no index
 * into it. New and Edit run the group sheet and read everything again after OK, while Delete calls
 * the server and then removes the one row and record locally. Reading and deleting use separate
 * server links, each connected when first needed.
 */
#include "Client/Aldmoor/Admin/GroupAdministrationDlg.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/AdminLists.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Common/ClientSession.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <algorithm>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
namespace SG = Zephrin::Security;
constexpr const char* kGroupsSection = "GroupAdministration";
constexpr int kGroupColumnWidth = 150;
} // namespace

void RefreshAdministrationUsers(const zp::ui::CPropertyPage* page)
{
    zp::ui::CPropertySheet* sheet = page != nullptr ? page->GetSheet() : nullptr;
    if (sheet == nullptr || sheet->GetPageCount() == 0)
        return;
    // In a sheet whose page 0 is something else the cast gives null and nothing is refreshed.
    auto* users = dynamic_cast<CUserAdministrationDlg*>(sheet->GetPage(0));
    if (users == nullptr || !users->IsInitialized())
        return;
    users->FillUserList();
    if (CListCtrlSortEx* list = users->GetUsersListCtrl(); list != nullptr && list->GetItemCount() > 0)
    {
        list->SortItems();
        list->clearSelection();
        list->SelectItem(0);
    }
}

CGroupAdministrationDlg::CGroupAdministrationDlg() : CPropertyPage(groups_text::kGroupsCaption)
{
    setObjectName(QString::number(IDD_GROUP_ADMINISTRATION));
    m_pList = BuildListWithButtons(this, IDC_GROUPS_LIST,
                                   {{IDC_GROUP_NEW, "&New", [this] { OnNew(); }},
                                    {IDC_GROUP_EDIT, "&Edit", [this] { OnEdit(); }},
                                    {IDC_GROUP_DELETE, "&Delete", [this] { OnDelete(); }}});
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this,
            [this]
            {
                UpdateButtons();
                if (m_pList->GetNextSelectedItem(-1) >= 0)
                    OnEdit();
            });
    UpdateButtons();
}

CGroupAdministrationDlg::~CGroupAdministrationDlg()
{
    SaveSettings();
}

void CGroupAdministrationDlg::SaveSettings()
{
    // Saving needs a prior load, so a page that never opened, or that skipped its setup, does not
    // overwrite the stored settings. Clearing the flag makes a second call do nothing.
    if (!m_bSettingsLoaded)
        return;
    m_bSettingsLoaded = false;
    SaveListSettings(m_pList, kGroupsSection);
}

BOOL CGroupAdministrationDlg::OnInitDialog()
{
    // After another page's server error the list is left without columns or rows, and
    // m_bSettingsLoaded stays false.
    if (!AdminServerState(this))
        return TRUE;
    m_pList->AddColumn(groups_text::kName, 0, kGroupColumnWidth);
    m_pList->AddColumn(groups_text::kDescription, 1, kGroupColumnWidth);
    LoadListSettings(m_pList, kGroupsSection);
    m_bSettingsLoaded = true;
    FillGroupList();
    if (m_pList->GetItemCount() > 0)
    {
        m_pList->SortItems();
        m_pList->SelectItem(0);
    }
    UpdateButtons();
    return TRUE;
}

void CGroupAdministrationDlg::FillGroupList()
{
    zp::ui::CWaitCursor wait;
    // Rows and records go before the connection is tried, so a failed read leaves both empty
    // instead of showing old groups.
    m_pList->DeleteAllItems();
    m_groups.clear();
    // The link is kept between calls, so a refill after New or Edit uses the connection already
    // made.
    if (!m_query.IsConnected() && !m_query.Connect(CLSID_SecurityQuery, "ISecurityQuery"))
    {
        zp::ui::UiMessageBox(AdminErrorCaller(this), users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    const auto query = Ice::uncheckedCast<SG::ISecurityQueryPrx>(m_query.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = CALL_OK;
    if (FAILED(zp::remote::Modal([&] { return query->GetGroupList(token, groups, code); })))
    {
        zp::ui::UiMessageBox(AdminErrorCaller(this), users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // A failed HRESULT above means that the call did not get through; a non-zero code is the
    // server's own answer. Only the latter clears the shared flag here, which makes pages opened
    // later skip their first read.
    if (code != CALL_OK)
    {
        ClearAdminServerState(this);
        ShowCallError(code, AdminErrorCaller(this));
        return;
    }
    for (const auto& cells : ReadSecurityTable(groups))
    {
        // The table's cells are id, name and description, in that order. The id is narrowed to a
        // short, so it must lie within -32768 to 32767.
        CGenGroupInfo group(CellText(cells, 1));
        group.m_nId = static_cast<short>(CellNumber(cells, 0));
        group.m_strDescription = CellText(cells, 2);
        group.m_lPassThrough = 1;
        const int nItem = m_pList->InsertItem(m_pList->GetItemCount(), group.m_strName);
        m_pList->SetItemText(nItem, 1, group.m_strDescription);
        // Moved last, because the row's texts are still read from the record above.
        m_groups.push_back(std::move(group));
    }
}

void CGroupAdministrationDlg::UpdateButtons()
{
    const bool bSelected = m_pList->GetNextSelectedItem(-1) >= 0;
    GetDlgItem(IDC_GROUP_EDIT)->setEnabled(bSelected);
    GetDlgItem(IDC_GROUP_DELETE)->setEnabled(bSelected);
}

// Equality compares names alone, so a temporary record with just the name is enough to search
// with. The result points into m_groups and must not be kept across a refill or an erase.
const CGenGroupInfo* CGroupAdministrationDlg::GroupNamed(const std::string& name) const
{
    for (const CGenGroupInfo& group : m_groups)
        if (group == CGenGroupInfo(name))
            return &group;
    return nullptr;
}

void CGroupAdministrationDlg::SelectGroup(const std::string& name)
{
    // A refill leaves the rows in server order, so they are sorted before the search. If no row
    // has the name, nothing stays selected.
    m_pList->SortItems();
    m_pList->clearSelection();
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        if (m_pList->GetItemText(i, 0) == name)
        {
            m_pList->SelectItem(i);
            m_pList->scrollToItem(m_pList->topLevelItem(i));
        }
    UpdateButtons();
}

void CGroupAdministrationDlg::OnNew()
{
    CNewGroupDlg dlg(groups_text::kNewGroup, this);
    dlg.m_bNew = TRUE;
    if (dlg.DoModal() != zp::ui::IDOK)
        return;
    // Read again rather than patched, so that a new group has the server's id, which a later Edit
    // or Delete needs.
    FillGroupList();
    SelectGroup(dlg.GetGroupName());
}

void CGroupAdministrationDlg::OnEdit()
{
    const int nItem = m_pList->GetNextSelectedItem(-1);
    if (nItem < 0)
        return;
    CNewGroupDlg dlg(groups_text::kEditGroup, this);
    // The list hands over the id alone, not the name or description.
    if (const CGenGroupInfo* group = GroupNamed(m_pList->GetItemText(nItem, 0)))
        dlg.m_group.m_nId = group->m_nId;
    dlg.m_bNew = FALSE;
    if (dlg.DoModal() != zp::ui::IDOK)
        return;
    FillGroupList();
    SelectGroup(dlg.GetGroupName());
}

void CGroupAdministrationDlg::OnDelete()
{
    if (zp::ui::UiMessageBox(this, groups_text::kDeleteQuestion,
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    const int nItem = m_pList->GetNextSelectedItem(-1);
    if (nItem < 0)
        return;
    if (!m_admin.IsConnected() && !m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdmin"))
    {
        zp::ui::UiMessageBox(AdminErrorCaller(this), users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // Copied now, because the record is erased by this name after the row is gone.
    const std::string name = m_pList->GetItemText(nItem, 0);
    const CGenGroupInfo* group = GroupNamed(name);
    const short nId = group != nullptr ? group->m_nId : 0;
    const auto admin = Ice::uncheckedCast<SG::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int code = CALL_OK;
    HRESULT hr = S_OK;
    {
        // The block ends the wait cursor before a message box can open.
        zp::ui::CWaitCursor wait;
        hr = zp::remote::Modal([&] { return admin->DeleteGroup(token, nId, code); });
    }
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(AdminErrorCaller(this), users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (code != CALL_OK)
    {
        ShowCallError(code, AdminErrorCaller(this));
        return;
    }
    // Row and record are removed only once the server has accepted the deletion, which keeps the
    // two in step without a refill.
    m_pList->DeleteItem(nItem);
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), CGenGroupInfo(name)), m_groups.end());
    const int count = m_pList->GetItemCount();
    m_pList->clearSelection();
    // The following row moves into the deleted one's place. Of 5 rows, deleting row 1 selects the
    // new row 1; deleting row 4 leaves a count of 4 and selects row 3.
    if (count > 0)
        m_pList->SelectItem(nItem < count ? nItem : count - 1);
    UpdateButtons();
    // The group's users are removed with it, so the users page has to be read again.
    RefreshAdministrationUsers(this);
}
