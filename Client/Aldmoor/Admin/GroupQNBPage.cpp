/*
 * Divides the units reported by the central server into those a group sees and those hidden from
 * it. FillUnitLists reads the units when the page opens and places them by the uids in the group's
 * record; the move handlers carry label, address and uid from one list to the other;
 * CollectHiddenUnits writes the uids of the hidden rows back to the record. A row keeps its uid
 * plus one as its key, and whoever reads the key takes the one off again. m_bRead marks a
 * completed read, without which the record is left as it was.
 */
#include "Client/Aldmoor/Admin/GroupQNBPage.h"

#include "Client/Aldmoor/Admin/AdminLists.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/QnbListCall.h"
#include "Common/ClientSession.h"
#include "Common/ListCtrlSortEx.h"
#include "Common/ZPInterfaceHelper.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibController.h"

#include <Ice/Proxy.h>

#include <QWidget>

#include <algorithm>

namespace
{
constexpr CLSID kQnbSystemControllerManager = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
constexpr const char* kVisibleSection = "QNBList";
constexpr const char* kHiddenSection = "QNBAssigned";
constexpr int kQnbColumnWidth = 99;
// The room the page asks for.
constexpr short kQnbRoom = 100;
// The session was ended by an administrator.
constexpr HRESULT kQnbLoggedOff = static_cast<HRESULT>(0x80044009u);
} // namespace

CGroupQNB::CGroupQNB(CNewGroupDlg* sheet) : CPropertyPage(groups_text::kQnbCaption), m_pGroupSheet(sheet)
{
    setObjectName(QString::number(IDD_GROUP_QNB));
    BuildMoveLists(
        this,
        {IDC_QNB_VISIBLE, IDC_QNB_HIDDEN, IDC_QNB_ALL_RIGHT, IDC_QNB_RIGHT, IDC_QNB_LEFT, IDC_QNB_ALL_LEFT},
        "QNBs Visible:", "QNBs Hidden:", false, m_pVisible, m_pHidden,
        [this](CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
        { MoveAll(source, target, side); },
        [this](CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
        { MoveSelected(source, target, side); });
}

CGroupQNB::~CGroupQNB()
{
    SaveSettings();
}

void CGroupQNB::SaveSettings()
{
    // A page that never opened has loaded no settings and saves none; clearing the flag keeps a
    // second call from saving again.
    if (!m_bSettingsLoaded)
        return;
    m_bSettingsLoaded = false;
    SaveListSettings(m_pVisible, kVisibleSection);
    SaveListSettings(m_pHidden, kHiddenSection);
}

BOOL CGroupQNB::OnInitDialog()
{
    for (CListCtrlSortEx* list : {m_pVisible, m_pHidden})
    {
        // Both lists need the same columns in the same order, because moves copy cells 0 and 1 by
        // position.
        list->AddColumn(groups_text::kUnitName, 0, kQnbColumnWidth);
        list->AddColumn(groups_text::kIpAddress, 1, kQnbColumnWidth);
    }
    LoadListSettings(m_pVisible, kVisibleSection);
    LoadListSettings(m_pHidden, kHiddenSection);
    m_bSettingsLoaded = true;
    FillUnitLists();
    return TRUE;
}

// Uid 7 is stored as key 8 and uid 0 as key 1, so a unit with uid 0 can still be told from a row
// without a key.
void CGroupQNB::AddRow(CListCtrlSortEx* list, int nItem, const std::string& label, const std::string& address,
                       std::int64_t uid)
{
    const int nRow = list->InsertItem(nItem, label);
    list->SetItemText(nRow, 1, address);
    // The uid travels with the row (the data word is renumbered by every sort); 0 is the key's "unset".
    list->SetItemKey(nRow, uid + 1);
}

void CGroupQNB::FillUnitLists()
{
    zp::ui::CWaitCursor wait;
    // The result is preset to a failure, so an interface that is never filled in counts as
    // missing. Creation and interface each have their own HRESULT, and both must succeed.
    zp::remote::RemoteQI qi{"IConfigReport", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kQnbSystemControllerManager, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(m_pGroupSheet, users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    const auto report = Ice::uncheckedCast<Zephrin::Brenmarsh::IConfigReportPrx>(qi.itf);
    const int token = static_cast<int>(GetSecurityToken());
    int count = 0;
    std::string serverAddress;
    Zephrin::Brenmarsh::QNBInfoSeq info;
    // The first room is the page's own; a site with more units is asked again with room for all of them.
    hr = GetWholeQNBList(report, token, count, serverAddress, info, kQnbRoom);
    // Let go as soon as the list is here, before a message box can wait on the user.
    object.reset();
    // Tested before the general failure, because this value is a failure code too and would
    // otherwise be shown as a connection error.
    if (hr == kQnbLoggedOff)
    {
        zp::ui::UiMessageBox(m_pGroupSheet, groups_text::kLoggedOff,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        // Closes the whole group sheet as cancelled, not just this page, since the session it
        // works with is over.
        m_pGroupSheet->EndDialog(zp::ui::IDCANCEL);
        return;
    }
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(m_pGroupSheet, users_text::kConnectError,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // An empty answer also counts as read, a failed call does not; CollectHiddenUnits relies on
    // that difference.
    m_bRead = true;
    // Bounded by the reported count and by the sequence itself: a count of 5 with 3 entries reads
    // 3.
    for (int i = 0; i < count && i < static_cast<int>(info.size()); ++i)
    {
        const auto& unit = info[static_cast<size_t>(i)];
        m_units.emplace_back(unit.uid, unit.label, unit.IPAddress);
    }
    const std::vector<long>& hidden = m_pGroupSheet->m_group.m_hiddenUnits;
    // Rows come from the units the server reported. A hidden uid that is not among them gets no
    // row and so drops out of the record at the next collect.
    for (const CSecGroupQNB& unit : m_units)
    {
        // A new group hides nothing, so its record is not searched.
        const bool bHidden =
            !m_pGroupSheet->m_bNew && std::find(hidden.begin(), hidden.end(), unit.m_lUid) != hidden.end();
        CListCtrlSortEx* list = bHidden ? m_pHidden : m_pVisible;
        AddRow(list, list->GetItemCount(), unit.m_strLabel, unit.m_strAddress, unit.m_lUid);
    }
    if (m_pHidden->GetItemCount() > 0)
    {
        m_pHidden->SelectItem(0);
        m_pHidden->SortItems();
    }
    else
    {
        // With no hidden rows there is nothing to move back, so both left buttons are switched
        // off.
        GetDlgItem(IDC_QNB_ALL_LEFT)->setEnabled(false);
        GetDlgItem(IDC_QNB_LEFT)->setEnabled(false);
    }
    if (m_pVisible->GetItemCount() > 0)
    {
        m_pVisible->SelectItem(0);
        m_pVisible->SortItems();
    }
    else
    {
        GetDlgItem(IDC_QNB_ALL_RIGHT)->setEnabled(false);
        GetDlgItem(IDC_QNB_RIGHT)->setEnabled(false);
    }
}

void CGroupQNB::MoveAll(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
{
    m_bModified = TRUE;
    // From the source's last row to its first, each below the ones moved before it: above the target's
    // rows, in the reverse of their source order.
    int nMoved = 0;
    // Source rows A, B, C become C, B, A in the target's rows 0, 1 and 2, above what it held
    // before.
    MoveAllRows(this, source, target, side,
                [&](int nItem)
                {
                    // Taking one off the key gives the uid, and AddRow puts the one back, so key 8
                    // arrives as key 8.
                    AddRow(target, nMoved++, source->GetItemText(nItem, 0), source->GetItemText(nItem, 1),
                           source->GetItemKey(nItem) - 1);
                });
}

void CGroupQNB::MoveSelected(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)
{
    m_bModified = TRUE;
    (void)MoveSelectedRows(this, source, target, side,
                           [&](int nItem)
                           {
                               // Selected rows are appended below the target's own rows, unlike
                               // those of MoveAll, which go on top.
                               AddRow(target, target->GetItemCount(), source->GetItemText(nItem, 0),
                                      source->GetItemText(nItem, 1), source->GetItemKey(nItem) - 1);
                           });
}

void CGroupQNB::CollectHiddenUnits()
{
    // Without the central server's list the page knows nothing: the group keeps what it hid.
    if (!m_bRead)
        return;
    // A reference into the sheet's record, so clearing and filling it changes the group itself.
    std::vector<long>& hidden = m_pGroupSheet->m_group.m_hiddenUnits;
    hidden.clear();
    // When everything is hidden the uids come straight from the units read, in the server's order
    // and not the list's. With no units at all both counts are 0 and the record ends up empty.
    if (m_pHidden->GetItemCount() == static_cast<int>(m_units.size()))
    {
        for (const CSecGroupQNB& unit : m_units)
            hidden.push_back(unit.m_lUid);
        return;
    }
    // A key of 0 carries no uid and is skipped; a key of 8 adds uid 7.
    for (int i = 0; i < m_pHidden->GetItemCount(); ++i)
        if (const std::int64_t key = m_pHidden->GetItemKey(i); key != 0)
            hidden.push_back(static_cast<long>(key - 1));
}
