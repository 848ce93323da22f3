// The User Profile (command 32781 of the document, dialog 115): the logged-in user's name and group, and
// the change of his own password. Needs no administration right. Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/Dialog.h"

#include <string>

class CUserProfileDlg : public zp::ui::CDialog
{
public:
    explicit CUserProfileDlg(QWidget* parent = nullptr);

    std::string m_strUserName;
    std::string m_strGroupName;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void LoadProfile();
    void OnPassword();

    CSecurityLink m_query;
};

// Runs the profile modally without a parent (the document's command).
void RunUserProfile();
