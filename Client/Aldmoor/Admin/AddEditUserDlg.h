// The add and edit user dialog (dialog 120): an account's full name, user name, group, e-mail address,
// access and notes, made or changed at the security server; for a loaded account also Reset Password.
// After a new account and after a reset the administrator gives the first password (Set Password): the
// server keeps no empty passwords. Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/Dialog.h"

#include <string>
#include <vector>

class CAddEditUserDlg : public zp::ui::CDialog
{
public:
    // Makes both connections (query, then admin).
    explicit CAddEditUserDlg(QWidget* parent = nullptr);

    // Loads the account for editing; FALSE (the failure shown) leaves the dialog to end at start.
    BOOL LoadUser(const std::string& user);
    const std::string& GetUserName() const { return m_strUserName; }
    BOOL IsEditMode() const { return m_bEditMode; }

    struct GroupEntry
    {
        short nId = 0;
        std::string name;
    };

    std::string m_strFullName;
    std::string m_strUserName;
    std::string m_strEmail;
    std::string m_strNotes;
    bool m_bAccessEnabled = true;
    std::string m_strLoadedUserName;
    std::string m_strGroupName;
    std::vector<GroupEntry> m_groups; // in the server's order

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void OnTest();
    void OnResetPassword();
    void OnEmailChanged();
    // The field takes the focus with its whole text selected.
    void FocusField(int nID);

    CSecurityLink m_query;
    CSecurityLink m_admin;
    BOOL m_bConnectionsReady = FALSE;
    BOOL m_bEditMode = FALSE;
    BOOL m_bRecordUsable = TRUE;
};
