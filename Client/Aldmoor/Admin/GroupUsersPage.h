// The "Users" page of the group sheet (dialog 268), shown when an existing group is edited: the group's
// accounts as its record delivered them, and Delete, which deletes the account at once (Cancel on the sheet
// does not bring it back). Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/PropertyPage.h"

class CListCtrlSortEx;
class CNewGroupDlg;

class CGroupUsersPage : public zp::ui::CPropertyPage
{
public:
    explicit CGroupUsersPage(CNewGroupDlg* sheet);
    ~CGroupUsersPage() override;

    CListCtrlSortEx* GetUsersListCtrl() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;

private:
    void FillUserList();
    void OnDelete();
    void UpdateButtons();
    void SaveSettings();

    CNewGroupDlg* m_pGroupSheet = nullptr;
    CListCtrlSortEx* m_pList = nullptr;
    CSecurityLink m_admin;
    bool m_bSettingsLoaded = false;
};
