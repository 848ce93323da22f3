// The user's own password change (dialog 116, from the profile) and the administrator's password for an
// account (after a new account and after Reset Password). Both check the retyped password before any call.
// Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/Dialog.h"

#include <string>

class CChangePasswordDlg : public zp::ui::CDialog
{
public:
    explicit CChangePasswordDlg(QWidget* parent = nullptr);

    std::string m_strOldPassword;
    std::string m_strNewPassword;
    std::string m_strRetypedPassword;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    CSecurityLink m_admin;
};

class CSetPasswordDlg : public zp::ui::CDialog
{
public:
    CSetPasswordDlg(const std::string& user, QWidget* parent = nullptr);

    const std::string& GetUserName() const { return m_strUser; }
    std::string m_strNewPassword;
    std::string m_strRetypedPassword;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    std::string m_strUser;
    CSecurityLink m_admin;
};

// Whether the two typed passwords are the same (exactly); otherwise the mismatch text is shown.
bool PasswordsMatch(QWidget* parent, const std::string& newPassword, const std::string& retyped);
