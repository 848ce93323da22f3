/*
 * Splits a fixed table of privileges into an available and an assigned list by the group's bit
 * mask, and turns the assigned rows back into a mask. FillPermissionLists places each privilege,
 * the move handlers carry only its label between the lists, and CollectPermissionMask looks the
 * label up in the table again to get the bit. Labels must therefore be unique and unchanged
 * between filling and collecting. The mask lives in the record of the group sheet, which this page
 * reads and writes through its pointer.
 */
#include "Client/Aldmoor/Admin/GroupPermissionsPage.h"

#include "Client/Aldmoor/Admin/AdminLists.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Common/ListCtrlSortEx.h"

#include <QWidget>

namespace
{
// The count of entries the lists are filled from.
constexpr int kPermissionCount = 15;
constexpr int kStartWidth = 10;
} // namespace

std::vector<CSecPermission> CGroupPermissionsPage::PrivilegeTable()
{
    // Each entry has a bit of its own, from 1 to 16384, and together they fill the low fifteen
    // bits (0x7FFF). The order is alphabetical by label, not by bit.
    return {{2, "Add/Delete Network Elements"},
            {4, "Administer Zephrin"},
            {256, "Clear Alarms"},
            {512, "Configure Alarms"},
            {8, "Edit Broadcast Properties"},
            {1024, "Edit Monitoring Plan"},
            {128, "Launch Enhanced Alarm Viewer"},
            {16, "Launch Monitoring View"},
            {64, "Launch Performance History"},
            {32, "Launch Spectrum Analyzer"},
            {1, "Modify Network Elements"},
            {16384, "Perform Backup"},
            {8192, "Reboot Network Element"},
            {4096, "Update Firmware"},
            {2048, "View Event Log"}};
}

CGroupPermissionsPage::CGroupPermissionsPage(CNewGroupDlg* sheet)
    : CPropertyPage(groups_text::kPermissionsCaption), m_pGroupSheet(sheet)
{
    setObjectName(QString::number(IDD_GROUP_PERMISSIONS));
    BuildMoveLists(
        this,
        {IDC_PERM_AVAILABLE, IDC_PERM_ASSIGNED, IDC_PERM_ALL_RIGHT, IDC_PERM_RIGHT, IDC_PERM_LEFT,
         IDC_PERM_ALL_LEFT},
        "Permissions Available:", "Permissions Assigned:", true, m_pAvailable, m_pAssigned,
        [this](CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
        { MoveAll(source, target, side); },
        [this](CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
        { MoveSelected(source, target, side); });
}

BOOL CGroupPermissionsPage::OnInitDialog()
{
    // The starting width does not matter for long: the columns are fitted to their labels once the
    // rows are in.
    m_pAvailable->AddColumn("", 0, kStartWidth);
    m_pAssigned->AddColumn("", 0, kStartWidth);
    FillPermissionLists();
    m_pAvailable->resizeColumnToContents(0);
    m_pAssigned->resizeColumnToContents(0);
    return TRUE;
}

void CGroupPermissionsPage::FillPermissionLists()
{
    m_privileges = PrivilegeTable();
    const CGroupInfo& group = m_pGroupSheet->m_group;
    // A new group starts with nothing assigned, whatever its record holds.
    const long mask = m_pGroupSheet->m_bNew ? 0 : group.m_lPermissionMask;
    for (int i = 0; i < kPermissionCount && i < static_cast<int>(m_privileges.size()); ++i)
    {
        const CSecPermission& privilege = m_privileges[static_cast<size_t>(i)];
        // A mask of 6 is 4 + 2, so "Administer Zephrin" and "Add/Delete Network Elements" go to
        // the assigned list and the other thirteen stay available.
        CListCtrlSortEx* list = (mask & privilege.m_lBit) != 0 ? m_pAssigned : m_pAvailable;
        list->InsertItem(list->GetItemCount(), privilege.m_strLabel);
        // With an empty mask every row goes to the available list in table order, which is
        // alphabetical already, so no sort is needed.
        if (mask != 0)
            list->SortItems();
    }
    // A side without rows has nothing to give, so the two buttons that move from it start
    // disabled.
    GetDlgItem(IDC_PERM_ALL_LEFT)->setEnabled(m_pAssigned->GetItemCount() > 0);
    GetDlgItem(IDC_PERM_LEFT)->setEnabled(m_pAssigned->GetItemCount() > 0);
    if (m_pAssigned->GetItemCount() > 0)
        m_pAssigned->SelectItem(0);
    GetDlgItem(IDC_PERM_ALL_RIGHT)->setEnabled(m_pAvailable->GetItemCount() > 0);
    GetDlgItem(IDC_PERM_RIGHT)->setEnabled(m_pAvailable->GetItemCount() > 0);
    if (m_pAvailable->GetItemCount() > 0)
        m_pAvailable->SelectItem(0);
    // The privileges of the group with id 1 cannot be changed here.
    if (!m_pGroupSheet->m_bNew && group.m_nId == 1)
        for (int nID : {IDC_PERM_ALL_RIGHT, IDC_PERM_RIGHT, IDC_PERM_ALL_LEFT, IDC_PERM_LEFT})
            GetDlgItem(nID)->setEnabled(false);
}

void CGroupPermissionsPage::MoveAll(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
{
    m_bModified = TRUE;
    MoveAllRows(this, source, target, side,
                [&](int nItem)
                {
                    target->InsertItem(target->GetItemCount(), source->GetItemText(nItem, 0));
                    target->SortItems();
                });
    target->resizeColumnToContents(0);
}

void CGroupPermissionsPage::MoveSelected(CListCtrlSortEx* source, CListCtrlSortEx* target,
                                         const MoveSide& side)
{
    // Set before the move is tried, so the flag means that a move was asked for, even if
    // MoveSelectedRows then returns false.
    m_bModified = TRUE;
    if (!MoveSelectedRows(this, source, target, side,
                          [&](int nItem)
                          { target->InsertItem(target->GetItemCount(), source->GetItemText(nItem, 0)); }))
        return;
    target->resizeColumnToContents(0);
    target->SortItems();
}

void CGroupPermissionsPage::CollectPermissionMask()
{
    // Built up from zero, so a bit that the table does not know is not carried over. Assigned rows
    // "Clear Alarms" (256) and "Modify Network Elements" (1) give 257.
    long mask = 0;
    for (int i = 0; i < m_pAssigned->GetItemCount(); ++i)
        for (const CSecPermission& privilege : m_privileges)
            if (privilege == CSecPermission(m_pAssigned->GetItemText(i, 0)))
                mask |= privilege.m_lBit;
    m_pGroupSheet->m_group.m_lPermissionMask = mask;
}
