/*
 * Shows the logged-in user's name and group in read-only edits and opens the password change from
 * there. The name comes from the application object and the group from one GetUser call on the
 * security server. LoadProfile puts both into the members and UpdateData(FALSE) carries them to
 * the edits, so the members must be set first. The dialog changes no data itself; the password
 * dialog makes its own connection.
 */
#include "Client/Aldmoor/Admin/UserProfileDlg.h"

#include "Client/Aldmoor/Admin/PasswordDlgs.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Common/ClientSession.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Modal.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace S = Zephrin::Security;

CUserProfileDlg::CUserProfileDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD_USER_PROFILE));
    setWindowTitle(users_text::kProfileCaption);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Each pair keeps a control id beside its label, so DoDataExchange finds the edit under the id
    // it was created with.
    for (auto [nID, label] :
         {std::pair{IDC_PROFILE_USER, "&Username:"}, std::pair{IDC_PROFILE_GROUP, "&Group:"}})
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(nID));
        edit->setReadOnly(true);
        SetDlgItem(nID, edit);
        form->addRow(label, edit);
    }
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    auto* password = new QPushButton("&Password...", this);
    auto* close = new QPushButton("Close", this);
    auto* help = new QPushButton("Help", this);
    for (auto [nID, button] : {std::pair{IDC_PROFILE_PASSWORD, password}, std::pair{IDC_PROFILE_CLOSE, close},
                               std::pair{IDC_PROFILE_HELP, help}})
    {
        button->setObjectName(QString::number(nID));
        // Turned off for all three so that Enter goes to Close, the default button, whichever
        // button has the focus.
        button->setAutoDefault(false);
        SetDlgItem(nID, button);
        row->addWidget(button);
    }
    close->setDefault(true);
    connect(password, &QPushButton::clicked, this, [this] { OnPassword(); });
    // Close ends with IDOK, but there is nothing to save and RunUserProfile does not look at the
    // result.
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(zp::ui::IDOK); });
}

void CUserProfileDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_PROFILE_USER, m_strUserName);
    dx.Text(IDC_PROFILE_GROUP, m_strGroupName);
}

BOOL CUserProfileDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    (void)m_query.Connect(CLSID_SecurityQuery, "ISecurityQuery");
    // Called even after a failed connection: LoadProfile tests the link itself and reports the
    // error.
    LoadProfile();
    return TRUE;
}

void CUserProfileDlg::LoadProfile()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    const std::string user = app != nullptr ? app->GetUserName() : std::string();
    // This value stands only when there is no connection, and then leads to the error text below.
    int code = CALL_NO_PERMISSION;
    if (m_query.IsConnected())
    {
        code = CALL_OK;
        const auto query = Ice::uncheckedCast<S::ISecurityQueryPrx>(m_query.Interface());
        const int token = static_cast<int>(GetSecurityToken());
        // GetUser fills all of these, but only the group is used; the others are there because the
        // call requires them.
        std::string fullName, notes, email, group;
        int accessEnabled = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return query->GetUser(token, user, fullName, notes, email, accessEnabled, group, code); });
        if (FAILED(hr))
            code = CALL_OK; // a failed call is silent: the name shows, the group stays empty
        else if (code == CALL_OK)
            m_strGroupName = group;
    }
    if (code != CALL_OK)
    {
        // On a refusal the dialog stays open with both edits empty, as neither the name nor
        // UpdateData is reached.
        ShowCallError(code, this);
        return;
    }
    m_strUserName = user;
    (void)UpdateData(FALSE);
}

void CUserProfileDlg::OnPassword()
{
    // Nothing is reloaded afterwards, since a password change alters neither of the two values
    // shown.
    CChangePasswordDlg dlg(nullptr);
    dlg.DoModal();
}

// Runs the profile to its end: DoModal returns when the dialog closes, and the dialog's connection
// is released as dlg goes out of scope.
void RunUserProfile()
{
    CUserProfileDlg dlg(nullptr);
    dlg.DoModal();
}
