// What the control-unit page's tests share: a group's hidden units read and set with a session of the test
// (as another client), a group added by name, a list's column, and the group sheet of a named group opened
// on its QNBs page from the Administration sheet. Test code only.
#pragma once

#include "AdminTestSupport.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/GroupAdministrationDlg.h"
#include "Client/Aldmoor/Admin/GroupQNBPage.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Com/Types.h"
#include "Com/Variant.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::client::test::groups
{
// The objects the helpers made, kept for the test program's lifetime (cleared before the site stops).
inline std::vector<std::shared_ptr<zp::remote::CRemoteObject>>& KeptObjects()
{
    static std::vector<std::shared_ptr<zp::remote::CRemoteObject>> kept;
    return kept;
}

template <class Prx> std::shared_ptr<Prx> TestObject(REFCLSID clsid, const char* facet)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    KeptObjects().push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

inline short GroupId(int token, const std::string& name)
{
    return GroupIdNamed(token, name, KeptObjects());
}

// The group's hidden units as the security server keeps them; {-1} when the call failed.
inline std::vector<int> HiddenOf(int token, short groupId)
{
    const auto query =
        TestObject<Zephrin::Security::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
    std::string name, description;
    int mask = 0, passThrough = 0, code = -1;
    std::shared_ptr<Zephrin::Types::Variant> users, hidden;
    if (!query || FAILED(zp::remote::Modal(
                      [&] {
                          return query->GetGroup(token, groupId, name, description, mask, passThrough, users,
                                                 hidden, code);
                      })))
        return {-1};
    return hidden ? std::vector<int>(hidden->integers.begin(), hidden->integers.end()) : std::vector<int>{};
}

// Another client sets the group's hidden units; the call's code, -1 when it failed.
inline int SetHidden(int token, short groupId, const std::string& name, const std::vector<int>& units)
{
    const auto admin =
        TestObject<Zephrin::Security::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    const auto empty = std::make_shared<Zephrin::Types::Variant>();
    auto hidden = std::make_shared<Zephrin::Types::Variant>();
    if (!units.empty())
    {
        hidden->vt = VT_ARRAY | VT_I4;
        hidden->bounds = {{static_cast<int>(units.size()), 0}};
        hidden->integers.assign(units.begin(), units.end());
    }
    int code = -1;
    if (!admin ||
        FAILED(zp::remote::Modal(
            [&] { return admin->UpdateGroup(token, groupId, name, name, 0, 1, empty, hidden, code); })))
        return -1;
    return code;
}

inline int AddGroupNamed(int token, const std::string& name)
{
    const auto admin =
        TestObject<Zephrin::Security::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    const auto empty = std::make_shared<Zephrin::Types::Variant>();
    int code = -1;
    if (!admin || FAILED(zp::remote::Modal(
                      [&] { return admin->AddGroup(token, name, name, 0, 1, empty, empty, code); })))
        return -1;
    return code;
}

inline std::vector<std::string> Column(CListCtrlSortEx* list, int nColumn)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetItemCount(); ++i)
        texts.push_back(list->GetItemText(i, nColumn));
    return texts;
}

// The named group's sheet from the Groups page; beforeUnits runs once it shows, then its QNBs page is made
// current and drive runs there; the sheet is cancelled afterwards unless drive ended it.
inline bool OnUnitsPage(CMainFrame& frame, const std::string& group,
                        const std::function<void(CNewGroupDlg&, CGroupQNB&)>& drive,
                        const std::function<void(CNewGroupDlg&)>& beforeUnits = {})
{
    return RunAdministration(frame,
                             [&](CAdministrationDlg& sheet)
                             {
                                 auto* page =
                                     dynamic_cast<CGroupAdministrationDlg*>(ShowAdminPage(sheet, "Groups"));
                                 QVERIFY(page != nullptr);
                                 WhenModal<CNewGroupDlg>(
                                     [&](CNewGroupDlg& dlg)
                                     {
                                         if (beforeUnits)
                                             beforeUnits(dlg);
                                         dlg.SetActivePage(dlg.GetPageCount() - 1);
                                         drive(dlg, *dlg.UnitsPage());
                                         if (!dlg.IsEnding())
                                             dlg.GetButton(zp::ui::IDCANCEL)->click();
                                     });
                                 CListCtrlSortEx* list = page->GetGroupsListCtrl();
                                 list->clearSelection();
                                 for (int i = 0; i < list->GetItemCount(); ++i)
                                     if (list->GetItemText(i, 0) == group)
                                         list->SelectItem(i);
                                 ClickId(page, IDC_GROUP_EDIT);
                                 if (!sheet.IsEnding())
                                     sheet.GetButton(zp::ui::IDCANCEL)->click();
                             });
}

// The Visible row of that label selected, then ">".
inline void HideByLabel(CGroupQNB& page, const std::string& label)
{
    CListCtrlSortEx* visible = page.VisibleList();
    visible->clearSelection();
    for (int i = 0; i < visible->GetItemCount(); ++i)
        if (visible->GetItemText(i, 0) == label)
            visible->SelectItem(i);
    ClickId(&page, IDC_QNB_RIGHT);
}
} // namespace zp::client::test::groups
