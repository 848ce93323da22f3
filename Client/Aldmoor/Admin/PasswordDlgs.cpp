/*
 * Builds and runs the two modal password forms. Both take the same path: the constructor lays out
 * the edits and buttons, OnInitDialog connects m_admin and ends the dialog if that fails, and OnOK
 * reads the edits, compares the two new passwords and makes one remote call. An answer has two
 * layers: the HRESULT says whether the call got through, and code holds the server's verdict,
 * looked at only after the HRESULT succeeded. OnOK ends the dialog only on CALL_OK, so after a
 * refusal the user can correct the entry.
 */
#include "Client/Aldmoor/Admin/PasswordDlgs.h"

#include "Client/Aldmoor/Admin/UserAdminIds.h"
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

namespace
{
// Makes a masked edit owned by the dialog. SetDlgItem enters it under the id that DoDataExchange
// later names, so the two ids must agree.
QLineEdit* PasswordEdit(zp::ui::CDialog* dialog, int nID)
{
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QString::number(nID));
    edit->setEchoMode(QLineEdit::Password);
    dialog->SetDlgItem(nID, edit);
    return edit;
}

QPushButton* DialogButton(zp::ui::CDialog* dialog, QHBoxLayout* row, int nID, const char* text)
{
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(QString::number(nID));
    // Qt makes the push buttons of a dialog auto-default, so a focused one would take the Enter
    // key. With this off, Enter stays with the button given setDefault(true).
    button->setAutoDefault(false);
    dialog->SetDlgItem(nID, button);
    row->addWidget(button);
    return button;
}

// The edits in a form, then OK, Cancel (and Help) on a row.
QHBoxLayout* PasswordLayout(zp::ui::CDialog* dialog, QFormLayout*& form)
{
    // Giving the dialog to the outer layout installs it there; the form and the row become its
    // children through addLayout. The form goes back through the reference and the row as the
    // result, both still empty.
    auto* layout = new QVBoxLayout(dialog);
    form = new QFormLayout;
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    // The stretch comes before any button, which pushes the buttons to the right edge.
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}
} // namespace

// The comparison is exact, so case and blanks count. Two empty strings match, which means an empty
// password passes here and is left for the server to refuse.
bool PasswordsMatch(QWidget* parent, const std::string& newPassword, const std::string& retyped)
{
    if (newPassword == retyped)
        return true;
    zp::ui::UiMessageBox(parent, users_text::kMismatch, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    return false;
}

CChangePasswordDlg::CChangePasswordDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD_CHANGE_PASSWORD));
    setWindowTitle(users_text::kChangePasswordCaption);
    QFormLayout* form = nullptr;
    QHBoxLayout* row = PasswordLayout(this, form);
    // The ampersand makes a shortcut: QFormLayout ties the label to its edit, so Alt+O moves to
    // the old password.
    form->addRow("&Old Password:", PasswordEdit(this, IDC_OLD_PASSWORD));
    form->addRow("&New Password:", PasswordEdit(this, IDC_NEW_PASSWORD));
    form->addRow("&Retype New Password:", PasswordEdit(this, IDC_RETYPE_PASSWORD));
    QPushButton* ok = DialogButton(this, row, zp::ui::IDOK, "OK");
    ok->setDefault(true);
    QPushButton* cancel = DialogButton(this, row, zp::ui::IDCANCEL, "Cancel");
    DialogButton(this, row, IDC_PROFILE_HELP, "Help");
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// One mapping serves both directions: UpdateData(FALSE) fills the edits from the members and
// UpdateData(TRUE) reads them back. A new edit needs its line here or its member is never filled.
void CChangePasswordDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_OLD_PASSWORD, m_strOldPassword);
    dx.Text(IDC_NEW_PASSWORD, m_strNewPassword);
    dx.Text(IDC_RETYPE_PASSWORD, m_strRetypedPassword);
}

BOOL CChangePasswordDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdmin"))
    {
        zp::ui::UiMessageBox(this, users_text::kUnableToConnect, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        // OnOK uses the interface without testing it, so the dialog must not stay open without a
        // connection.
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    (void)UpdateData(FALSE);
    return TRUE;
}

void CChangePasswordDlg::OnOK()
{
    zp::ui::CWaitCursor wait;
    if (!UpdateData(TRUE))
        return;
    if (!PasswordsMatch(this, m_strNewPassword, m_strRetypedPassword))
        return;
    // The unchecked cast only changes the proxy's static type and makes no remote call. It relies
    // on Connect having asked for this same facet in OnInitDialog.
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int code = 0;
    // The lambda captures by reference, and the call writes its verdict into code, which is read
    // only after Modal has returned.
    const HRESULT hr = zp::remote::Modal(
        [&] { return admin->ChangePassword(token, m_strOldPassword, m_strNewPassword, code); });
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // CALL_NO_PERMISSION gets the invalid password text here because this call carries the old
    // password. In CSetPasswordDlg the same code goes to ShowCallError.
    if (code == CALL_OK)
        EndDialog(zp::ui::IDOK);
    else if (code == CALL_NO_PERMISSION)
        zp::ui::UiMessageBox(this, users_text::kInvalidPassword, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else if (code == CALL_IGNORED) // the server's refusal of a short (or empty) password
        zp::ui::UiMessageBox(this, users_text::kTooShort, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else
        ShowCallError(code, this);
}

// The account is fixed at construction and kept in m_strUser. The form has no old password edit,
// since SetPassword does not take one.
CSetPasswordDlg::CSetPasswordDlg(const std::string& user, QWidget* parent) : CDialog(parent), m_strUser(user)
{
    setObjectName("SetPasswordDlg");
    setWindowTitle(users_text::kSetPasswordCaption);
    QFormLayout* form = nullptr;
    QHBoxLayout* row = PasswordLayout(this, form);
    form->addRow("&New Password:", PasswordEdit(this, IDC_NEW_PASSWORD));
    form->addRow("&Retype New Password:", PasswordEdit(this, IDC_RETYPE_PASSWORD));
    QPushButton* ok = DialogButton(this, row, zp::ui::IDOK, "OK");
    ok->setDefault(true);
    QPushButton* cancel = DialogButton(this, row, zp::ui::IDCANCEL, "Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CSetPasswordDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_NEW_PASSWORD, m_strNewPassword);
    dx.Text(IDC_RETYPE_PASSWORD, m_strRetypedPassword);
}

BOOL CSetPasswordDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Same class as in the other dialog but another facet: SetPassword is called through
    // ISecurityAdminEx, so the facet here and the cast in OnOK must change together.
    if (!m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdminEx"))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    (void)UpdateData(FALSE);
    return TRUE;
}

void CSetPasswordDlg::OnOK()
{
    zp::ui::CWaitCursor wait;
    if (!UpdateData(TRUE))
        return;
    if (!PasswordsMatch(this, m_strNewPassword, m_strRetypedPassword))
        return;
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminExPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int code = 0;
    // The token stands for the caller, while m_strUser names the account whose password is set.
    const HRESULT hr =
        zp::remote::Modal([&] { return admin->SetPassword(token, m_strUser, m_strNewPassword, code); });
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (code == CALL_OK)
        EndDialog(zp::ui::IDOK);
    else if (code == CALL_IGNORED)
        zp::ui::UiMessageBox(this, users_text::kTooShort, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else
        ShowCallError(code, this);
}
