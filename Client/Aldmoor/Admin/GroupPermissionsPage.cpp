#include "Client/Aldmoor/Admin/GroupPermissionsPage.h"

#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Common/ListCtrlSortEx.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The count of entries the lists are filled from.
constexpr int kPermissionCount = 15;
constexpr int kStartWidth = 10;
} // namespace

std::vector<CSecPermission> CGroupPermissionsPage::PrivilegeTable()
{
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
    auto* layout = new QGridLayout(this);
    auto makeList = [this](int nID)
    {
        auto* list = new CListCtrlSortEx(this);
        list->setObjectName(QString::number(nID));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setHeaderHidden(true);
        SetDlgItem(nID, list);
        return list;
    };
    m_pAvailable = makeList(IDC_PERM_AVAILABLE);
    m_pAssigned = makeList(IDC_PERM_ASSIGNED);
    layout->addWidget(new QLabel("Permissions Available:", this), 0, 0);
    layout->addWidget(new QLabel("Permissions Assigned:", this), 0, 2);
    layout->addWidget(m_pAvailable, 1, 0);
    layout->addWidget(m_pAssigned, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    const std::pair<int, const char*> texts[] = {
        {IDC_PERM_ALL_RIGHT, ">>"}, {IDC_PERM_RIGHT, ">"}, {IDC_PERM_LEFT, "<"}, {IDC_PERM_ALL_LEFT, "<<"}};
    for (const auto& [nID, text] : texts)
    {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::number(nID));
        button->setAutoDefault(false);
        SetDlgItem(nID, button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 1);
    auto button = [this](int nID) { return static_cast<QPushButton*>(GetDlgItem(nID)); };
    connect(button(IDC_PERM_ALL_RIGHT), &QPushButton::clicked, this,
            [this]
            {
                MoveAll(m_pAvailable, m_pAssigned, IDC_PERM_ALL_RIGHT, IDC_PERM_RIGHT, IDC_PERM_ALL_LEFT,
                        IDC_PERM_LEFT);
            });
    connect(button(IDC_PERM_ALL_LEFT), &QPushButton::clicked, this,
            [this]
            {
                MoveAll(m_pAssigned, m_pAvailable, IDC_PERM_ALL_LEFT, IDC_PERM_LEFT, IDC_PERM_ALL_RIGHT,
                        IDC_PERM_RIGHT);
            });
    connect(button(IDC_PERM_RIGHT), &QPushButton::clicked, this,
            [this]
            {
                MoveSelected(m_pAvailable, m_pAssigned, IDC_PERM_ALL_RIGHT, IDC_PERM_RIGHT, IDC_PERM_ALL_LEFT,
                             IDC_PERM_LEFT);
            });
    connect(button(IDC_PERM_LEFT), &QPushButton::clicked, this,
            [this]
            {
                MoveSelected(m_pAssigned, m_pAvailable, IDC_PERM_ALL_LEFT, IDC_PERM_LEFT, IDC_PERM_ALL_RIGHT,
                             IDC_PERM_RIGHT);
            });
}

BOOL CGroupPermissionsPage::OnInitDialog()
{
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
    const long mask = m_pGroupSheet->m_bNew ? 0 : group.m_lPermissionMask;
    for (int i = 0; i < kPermissionCount && i < static_cast<int>(m_privileges.size()); ++i)
    {
        const CSecPermission& privilege = m_privileges[static_cast<size_t>(i)];
        CListCtrlSortEx* list = (mask & privilege.m_lBit) != 0 ? m_pAssigned : m_pAvailable;
        list->InsertItem(list->GetItemCount(), privilege.m_strLabel);
        if (mask != 0)
            list->SortItems();
    }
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

void CGroupPermissionsPage::MoveAll(CListCtrlSortEx* source, CListCtrlSortEx* target, int nSourceAll,
                                    int nSourceOne, int nTargetAll, int nTargetOne)
{
    m_bModified = TRUE;
    for (int i = source->GetItemCount() - 1; i >= 0; --i)
    {
        target->InsertItem(target->GetItemCount(), source->GetItemText(i, 0));
        source->DeleteItem(i);
        target->SortItems();
    }
    GetDlgItem(nTargetAll)->setEnabled(true);
    GetDlgItem(nTargetOne)->setEnabled(true);
    GetDlgItem(nSourceAll)->setEnabled(false);
    GetDlgItem(nSourceOne)->setEnabled(false);
    if (target->GetNextSelectedItem(-1) < 0)
        target->SelectItem(0);
    target->resizeColumnToContents(0);
}

void CGroupPermissionsPage::MoveSelected(CListCtrlSortEx* source, CListCtrlSortEx* target, int nSourceAll,
                                         int nSourceOne, int nTargetAll, int nTargetOne)
{
    m_bModified = TRUE;
    const int nFirst = source->GetNextSelectedItem(-1);
    if (nFirst < 0)
        return;
    std::vector<int> selected;
    for (int i = nFirst; i >= 0; i = source->GetNextSelectedItem(i))
        selected.push_back(i);
    for (int i : selected)
        target->InsertItem(target->GetItemCount(), source->GetItemText(i, 0));
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        source->DeleteItem(*it);
    GetDlgItem(nTargetAll)->setEnabled(true);
    GetDlgItem(nTargetOne)->setEnabled(true);
    source->clearSelection();
    const int count = source->GetItemCount();
    if (count > 0)
        source->SelectItem(nFirst < count ? nFirst : count - 1);
    else
    {
        GetDlgItem(nSourceAll)->setEnabled(false);
        GetDlgItem(nSourceOne)->setEnabled(false);
    }
    if (target->GetNextSelectedItem(-1) < 0)
        target->SelectItem(0);
    target->resizeColumnToContents(0);
    target->SortItems();
}

void CGroupPermissionsPage::CollectPermissionMask()
{
    long mask = 0;
    for (int i = 0; i < m_pAssigned->GetItemCount(); ++i)
        for (const CSecPermission& privilege : m_privileges)
            if (privilege == CSecPermission(m_pAssigned->GetItemText(i, 0)))
                mask |= privilege.m_lBit;
    m_pGroupSheet->m_group.m_lPermissionMask = mask;
}
