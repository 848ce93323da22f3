// The group sheet: one group of the security server, its name and description above the tabs and its
// Permissions, Users and control-unit pages. For Edit the whole record is loaded before the sheet shows;
// OK sends it back in one call (nothing when nothing changed). Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/GroupAdministrationDlg.h"
#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/PropertySheet.h"

#include <memory>
#include <string>
#include <vector>

class CGroupPermissionsPage;
class CGroupQNB;
class CGroupUsersPage;
class QLineEdit;
class QPlainTextEdit;

// The full group record the sheet holds.
class CGroupInfo : public CGenGroupInfo
{
public:
    std::vector<std::string> m_userFullNames;
    std::vector<std::string> m_userNames;
    std::vector<std::string> m_userStatus;
    std::vector<long> m_hiddenUnits;
    long m_lPermissionMask = 0;
};

class CNewGroupDlg : public zp::ui::CPropertySheet
{
public:
    CNewGroupDlg(const std::string& caption, QWidget* parent = nullptr, int iSelectPage = 0);
    ~CNewGroupDlg() override;

    // The group's record from the server (Edit, before the sheet shows); FALSE after its message.
    BOOL LoadGroup();
    const std::string& GetGroupName() const { return m_group.m_strName; }
    // The Administration sheet whose groups page runs this sheet (the users page to refresh).
    const zp::ui::CPropertyPage* OwnerPage() const { return m_pOwner; }
    CGroupPermissionsPage* PermissionsPage() const { return m_pPermissions.get(); }
    CGroupUsersPage* UsersPage() const { return m_pUsers.get(); }
    CGroupQNB* UnitsPage() const { return m_pUnits.get(); }

    BOOL m_bNew = TRUE;
    CGroupInfo m_group;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void CreateHeaderControls();
    QWidget* Caller();

    const zp::ui::CPropertyPage* m_pOwner = nullptr;
    std::unique_ptr<CGroupPermissionsPage> m_pPermissions;
    std::unique_ptr<CGroupUsersPage> m_pUsers;
    std::unique_ptr<CGroupQNB> m_pUnits;
    QLineEdit* m_pName = nullptr;
    QPlainTextEdit* m_pDescription = nullptr;
    bool m_bNameEdited = false;
    bool m_bDescriptionEdited = false;
    CSecurityLink m_query;
    CSecurityLink m_admin;
};
