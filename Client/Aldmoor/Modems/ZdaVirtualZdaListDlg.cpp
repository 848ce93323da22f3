/*
 * Lists the parent names of a set of modems, looked up in the shared hierarchy table. The ids are
 * collected with AddUids and turned into rows once, in OnInitDialog, so they have to be added
 * before the page is initialized.
 */
#include "Client/Aldmoor/Modems/ZdaVirtualZdaListDlg.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/ListCtrlEx.h"
#include "Ui/StringTable.h"

#include <QLabel>
#include <QVBoxLayout>

CZdaVirtualZdaListDlg::CZdaVirtualZdaListDlg(QWidget* parent) : CPropertyPage("Virtual ZDAs", parent)
{
    AddModemStrings();
    setObjectName(QString::number(IDD_ZDA_VIRTUAL_LIST));
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel("Virtual ZDAs attached to this ZDAs have been added to the following QNBs", this);
    label->setWordWrap(true);
    m_list = new CListCtrlEx(this);
    m_list->setObjectName(QString::number(IDC_ZDA_VIRTUAL_LIST));
    SetDlgItem(IDC_ZDA_VIRTUAL_LIST, m_list);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
}

BOOL CZdaVirtualZdaListDlg::OnInitDialog()
{
    m_list->AddColumn(zp::ui::LoadResString(IDS_ZDA_COL_QNB), 0, 350);
    const CHierarchyTable& table = GetHierarchyTable();
    // Rows follow the order of the ids without gaps: of ids 5, 7 and 9 with 7 unknown, 5 and 9
    // become rows 0 and 1. Parents are not merged, so one name can appear twice.
    for (const long lUid : m_uids)
        if (const CHierarchyNode* node = table.Find(lUid))
            (void)m_list->InsertItem(m_list->GetItemCount(), node->m_strParentName);
    return TRUE;
}
