// The "Users" page of the Administration sheet (dialog 177), its first page when the users-and-groups flag
// holds: every account of the security server, and New, Edit, Delete and Logged In Users. The list is
// rebuilt from the server after every command. Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/PropertyPage.h"

class CListCtrlSortEx;

class CUserAdministrationDlg : public zp::ui::CPropertyPage
{
public:
    CUserAdministrationDlg();
    ~CUserAdministrationDlg() override;

    // Refills the list from the server.
    void FillUserList();
    CListCtrlSortEx* GetUsersListCtrl() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;

private:
    void OnNew();
    void OnEdit();
    void OnDelete();
    void OnLoggedInUsers();
    void UpdateButtons();
    // Sorts and selects the first row whose user name is exactly the name; FALSE when none is.
    BOOL SelectUser(const std::string& user);
    void SaveSettings();

    CListCtrlSortEx* m_pList = nullptr;
    CSecurityLink m_query;
    CSecurityLink m_admin;
    bool m_bSettingsLoaded = false;
};
