// The login dialog (dialog 113): the server machine (a list of the recent ones or free text), the user name
// and the password. OK checks them with the security server through the login session; the dialog stays
// open with the user's input after every refusal. Exit leaves it. Main (GUI) thread.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CLoginSession;
class CAldmoorApp;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CLoginDlg final : public zp::ui::CDialog
{
public:
    explicit CLoginDlg(CAldmoorApp& app, QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // Runs the dialog; after OK, sets up the permission interface and gives the session its token. TRUE
    // when logged in; FALSE after Exit or when the permission interface could not be made.
    BOOL RunLogin(CLoginSession* pSession);

    void LoadRecentNames();
    void SaveRecentNames();

    const std::string& GetServerName() const { return m_strServerName; }
    const std::string& GetUserName() const { return m_strUserName; }
    // The dialog ended with Exit (or Escape).
    bool LeftWithExit() const { return m_bLeftWithExit; }

    // The recent servers: section "ServerNames", values "ServerName1" (the most recent) to "ServerName60".
    static constexpr int kMaxRecentNames = 60;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnLogin(); }
    void OnCancel() override
    {
        m_bLeftWithExit = true;
        CDialog::OnCancel();
    }
    void OnLogin();
    // The security server's return code (CALL_COM_FAILURE when the call failed).
    long CheckLogin(const std::string& clientVersion, std::string& serverVersionText);

private:
    void ReadControls();

    CAldmoorApp& m_app;
    CLoginSession* m_pSession = nullptr;
    long m_lToken = 0;
    bool m_bLeftWithExit = false;
    std::string m_strServerName;
    std::string m_strUserName;
    QComboBox* m_pServer = nullptr;
    QLineEdit* m_pUserName = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLabel* m_labels[3] = {};
};
