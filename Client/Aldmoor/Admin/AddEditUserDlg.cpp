/*
 * Edits one account at the security server or creates a new one. LoadUser, called before the
 * dialog runs, switches it to edit mode; OnInitDialog then fills the controls and the group list,
 * and OnOK checks the input and sends UpdateUser or AddUser. Server calls run inside
 * zp::remote::Modal and have two results to test in order: the HRESULT for the call itself, then
 * the code the server answered with. DoDataExchange moves values between controls and members,
 * except for the group, which OnInitDialog and OnOK handle directly.
 */
#include "Client/Aldmoor/Admin/AddEditUserDlg.h"

#include "Client/Aldmoor/Admin/AdminMailServerDlg.h"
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

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace S = Zephrin::Security;

namespace
{
constexpr int kEmailLimit = 255;

// Cuts blanks at both ends and keeps those inside. For "  Ann Lee " the first kept index is 2 and
// the last is 8, so substr(2, 7) gives "Ann Lee". Text of blanks alone must return early, because
// substr with npos as its start would throw.
std::string TrimBlanks(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool HasBlank(const std::string& text)
{
    return text.find_first_of(" \t\r\n\v\f") != std::string::npos;
}

// The size test comes first because std::equal takes no end for b and would read past a shorter
// one. The comparison goes byte by byte, so letters that UTF-8 stores in several bytes are not
// folded as letters.
bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // The cast to unsigned char is needed because
                                                  // std::tolower is undefined for negative values
                                                  // other than EOF, and char may be signed.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// Makes a button owned by the dialog and registers it under nID. Auto-default is off because Qt
// would otherwise let a focused button take over the Enter key from OK, which the constructor sets
// as the default.
QPushButton* UserButton(zp::ui::CDialog* dialog, int nID, const char* text)
{
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(QString::number(nID));
    button->setAutoDefault(false);
    dialog->SetDlgItem(nID, button);
    return button;
}
} // namespace

CAddEditUserDlg::CAddEditUserDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD_ADD_EDIT_USER));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* fullName = new QLineEdit(this);
    auto* userName = new QLineEdit(this);
    auto* group = new QComboBox(this);
    auto* email = new QLineEdit(this);
    auto* enable = new QCheckBox("&Enable Access", this);
    auto* notes = new QPlainTextEdit(this);
    const std::pair<int, QWidget*> controls[] = {{IDC_USER_FULL_NAME, fullName}, {IDC_USER_NAME, userName},
                                                 {IDC_USER_GROUP, group},        {IDC_USER_EMAIL, email},
                                                 {IDC_USER_ENABLE, enable},      {IDC_USER_NOTES, notes}};
    for (const auto& [nID, control] : controls)
    {
        control->setObjectName(QString::number(nID));
        SetDlgItem(nID, control);
    }
    form->addRow("&Name:", fullName);
    form->addRow("&Username:", userName);
    form->addRow("&Group:", group);
    auto* mailRow = new QHBoxLayout;
    mailRow->addWidget(email, 1);
    QPushButton* test = UserButton(this, IDC_USER_TEST_MAIL, "&Test");
    mailRow->addWidget(test);
    form->addRow("E&mail Address:", mailRow);
    form->addRow(QString(), enable);
    form->addRow("N&otes:", notes);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    QPushButton* reset = UserButton(this, IDC_USER_RESET_PASSWORD, "&Reset Password");
    row->addWidget(reset);
    row->addStretch(1);
    QPushButton* ok = UserButton(this, IDC_USER_OK, "OK");
    QPushButton* cancel = UserButton(this, IDC_USER_CANCEL, "Cancel");
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(test, &QPushButton::clicked, this, [this] { OnTest(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnResetPassword(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(email, &QLineEdit::textChanged, this, [this] { OnEmailChanged(); });

    // The second connection is tried only if the first succeeds. The flag is true only when both
    // are up, and OnInitDialog ends the dialog otherwise, so later handlers can use both proxies
    // without testing them.
    m_bConnectionsReady = m_query.Connect(CLSID_SecurityQuery, "ISecurityQuery") &&
                          m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdmin");
}

// Call this before the dialog runs, since OnInitDialog reads the mode set here. The server fills
// locals first, so a failed load leaves the field members as they were. The code starts as
// CALL_NO_PERMISSION with hr at S_OK: if the query link is down, no call is made and that code is
// what the user sees.
BOOL CAddEditUserDlg::LoadUser(const std::string& user)
{
    int code = CALL_NO_PERMISSION;
    HRESULT hr = S_OK;
    std::string fullName, notes, email, group;
    int accessEnabled = 0;
    if (m_query.IsConnected())
    {
        const auto query = Ice::uncheckedCast<S::ISecurityQueryPrx>(m_query.Interface());
        const int token = static_cast<int>(GetSecurityToken());
        hr = zp::remote::Modal(
            [&] { return query->GetUser(token, user, fullName, notes, email, accessEnabled, group, code); });
    }
    if (SUCCEEDED(hr) && code == CALL_OK)
    {
        m_strUserName = user;
        // Kept apart from m_strUserName, which the user may edit: the server needs the old name to
        // find the account when it is renamed.
        m_strLoadedUserName = user;
        m_strFullName = fullName;
        m_strNotes = notes;
        m_strEmail = email;
        m_bAccessEnabled = accessEnabled != 0;
        m_strGroupName = group;
        m_bEditMode = TRUE;
        return TRUE;
    }
    m_bEditMode = FALSE;
    // Makes OnInitDialog close the dialog, so that a failed load does not turn into a form for a
    // new account.
    m_bRecordUsable = FALSE;
    if (FAILED(hr))
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else
        ShowCallError(code, this);
    return FALSE;
}

void CAddEditUserDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_USER_FULL_NAME, m_strFullName);
    dx.Text(IDC_USER_NAME, m_strUserName);
    dx.Text(IDC_USER_EMAIL, m_strEmail, kEmailLimit);
    // The blank test runs only when saving and only if no field has failed yet, so one attempt
    // does not report a second problem on top of the first.
    if (dx.IsSaving() && !dx.Failed() && HasBlank(m_strEmail))
        dx.Fail(IDC_USER_EMAIL, users_text::kEmailWhiteSpace);
    dx.Check(IDC_USER_ENABLE, m_bAccessEnabled);
    dx.Text(IDC_USER_NOTES, m_strNotes);
}

BOOL CAddEditUserDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Ends before any server call when a connection is missing or the loaded record is unusable.
    if (!m_bConnectionsReady || !m_bRecordUsable)
    {
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    setWindowTitle(m_bEditMode ? users_text::kEditUser : users_text::kNewUser);
    GetDlgItem(IDC_USER_RESET_PASSWORD)->setEnabled(m_bEditMode != FALSE);
    (void)UpdateData(FALSE);
    const auto query = Ice::uncheckedCast<S::ISecurityQueryPrx>(m_query.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = 0;
    const HRESULT hr = zp::remote::Modal([&] { return query->GetGroupList(token, groups, code); });
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    // The dialog stays open here with no groups in the combo, and OnOK will refuse to save because
    // no group can be chosen.
    if (code != CALL_OK)
    {
        ShowCallError(code, this);
        return TRUE;
    }
    auto* combo = static_cast<QComboBox*>(GetDlgItem(IDC_USER_GROUP));
    combo->clear();
    m_groups.clear();
    // Column 0 of the table is the group id and column 1 its name. m_groups keeps the server's
    // order, while the combo gets a sorted copy of the names, so a combo index must not be used as
    // an index into m_groups.
    for (const auto& cells : ReadSecurityTable(groups))
        m_groups.push_back({static_cast<short>(CellNumber(cells, 0)), CellText(cells, 1)});
    // The list is sorted; the id is looked up by the chosen name.
    std::vector<std::string> names;
    for (const GroupEntry& g : m_groups)
        names.push_back(g.name);
    // The stable sort leaves names that differ only in case in the order the server gave them.
    std::stable_sort(
        names.begin(), names.end(),
        [](const std::string& a, const std::string& b)
        { return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0; });
    for (const std::string& name : names)
        combo->addItem(QString::fromStdString(name));
    // A new account starts on the first group in sorted order, or on none if the list is empty.
    int nSelect = m_groups.empty() ? -1 : 0;
    if (m_bEditMode)
    {
        // An edited account starts with no selection. If its group is not in the list, the combo
        // stays empty and OnOK asks for a choice, rather than moving the account silently to the
        // first group.
        nSelect = -1;
        for (int i = 0; i < static_cast<int>(names.size()); ++i)
            if (SameNoCase(names[static_cast<size_t>(i)], m_strGroupName))
            {
                nSelect = i;
                break;
            }
    }
    combo->setCurrentIndex(nSelect);
    // Set explicitly because textChanged does not fire when an empty field is filled with empty
    // text.
    GetDlgItem(IDC_USER_TEST_MAIL)->setEnabled(!m_strEmail.empty());
    return TRUE;
}

// Looks at the control itself, since m_strEmail changes only when UpdateData(TRUE) runs.
void CAddEditUserDlg::OnEmailChanged()
{
    const auto* email = static_cast<QLineEdit*>(GetDlgItem(IDC_USER_EMAIL));
    GetDlgItem(IDC_USER_TEST_MAIL)->setEnabled(!email->text().isEmpty());
}

// The cast limits this to ids bound to a QLineEdit; the group combo and the notes field do not
// qualify.
void CAddEditUserDlg::FocusField(int nID)
{
    auto* edit = static_cast<QLineEdit*>(GetDlgItem(nID));
    edit->setFocus();
    edit->selectAll();
}

// Tests the address as typed, saved or not. UpdateData(TRUE) also runs the field checks, so an
// address with a blank in it stops here and no mail is sent.
void CAddEditUserDlg::OnTest()
{
    if (!UpdateData(TRUE))
        return;
    const BOOL bSent = SendTestMail(m_strFullName, m_strEmail);
    zp::ui::UiMessageBox(this, bSent ? users_text::kMailSent : users_text::kMailNotSent,
                         zp::ui::MB_OK | (bSent ? zp::ui::MB_ICONINFORMATION : zp::ui::MB_ICONEXCLAMATION));
}

// Resets the password at the server as soon as the question is answered with Yes, then opens
// CSetPasswordDlg. This does not wait for OK, so cancelling the account dialog afterwards does not
// undo it.
void CAddEditUserDlg::OnResetPassword()
{
    if (!m_bEditMode)
        return;
    zp::ui::CWaitCursor wait;
    if (zp::ui::UiMessageBox(this, users_text::kResetQuestion, zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) !=
        zp::ui::IDYES)
        return;
    // The loaded account, whatever the user name field holds now: a name typed there is not yet saved.
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int code = 0;
    const HRESULT hr =
        zp::remote::Modal([&] { return admin->ResetPassword(token, m_strLoadedUserName, code); });
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (code != CALL_OK)
    {
        ShowCallError(code, this);
        return;
    }
    // The reset account has no usable password: the administrator gives the next one now.
    CSetPasswordDlg dlg(m_strLoadedUserName, this);
    dlg.DoModal();
}

// Validates full name, user name and group in that order, stopping at the first problem with the
// dialog still open. Only then is the server called. The trimmed and lower-cased values go into
// the members; the controls keep what was typed.
void CAddEditUserDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    m_strFullName = TrimBlanks(m_strFullName);
    if (m_strFullName.empty())
    {
        zp::ui::UiMessageBox(this, users_text::kNameEmpty, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        FocusField(IDC_USER_FULL_NAME);
        return;
    }
    m_strUserName = TrimBlanks(m_strUserName);
    if (m_strUserName.empty())
    {
        zp::ui::UiMessageBox(this, users_text::kUsernameEmpty, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        FocusField(IDC_USER_NAME);
        return;
    }
    // Lower-casing comes before the character check, so "JSmith" is checked and sent as "jsmith".
    for (char& c : m_strUserName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (m_strUserName.find_first_not_of(users_text::kUserNameCharacters) != std::string::npos)
    {
        zp::ui::UiMessageBox(this, users_text::kBadUsername, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    const auto* combo = static_cast<QComboBox*>(GetDlgItem(IDC_USER_GROUP));
    const std::string groupName =
        combo->currentIndex() >= 0 ? combo->currentText().toStdString() : std::string();
    // Finds the id by exact name, since the combo holds only names. If two groups had the same
    // name, the first in the server's order would be used.
    const auto group = std::find_if(m_groups.begin(), m_groups.end(),
                                    [&](const GroupEntry& g) { return g.name == groupName; });
    // The index is tested as well as the search result, because no selection yields an empty name,
    // which could match a group whose name is empty. Past this point group can be dereferenced.
    if (combo->currentIndex() < 0 || group == m_groups.end())
    {
        zp::ui::UiMessageBox(this, users_text::kNoGroup, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    const int access = m_bAccessEnabled ? 1 : 0;
    const short groupId = group->nId;
    int code = 0;
    HRESULT hr = S_OK;
    {
        // The inner scope ends the wait cursor before any message box or password dialog opens.
        zp::ui::CWaitCursor wait;
        if (m_bEditMode)
            hr = zp::remote::Modal(
                [&]
                {
                    // The loaded name identifies the account and the next argument is the name it
                    // gets, so a rename passes two different values.
                    return admin->UpdateUser(token, m_strLoadedUserName, m_strUserName, m_strFullName, "",
                                             m_strNotes, m_strEmail, access, groupId, code);
                });
        else
            hr = zp::remote::Modal(
                [&]
                {
                    return admin->AddUser(token, m_strUserName, m_strFullName, "", m_strNotes, m_strEmail,
                                          access, groupId, code);
                });
    }
    // A failed call closes the dialog as cancelled, whereas a refusal by the server further down
    // leaves it open for correction.
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        EndDialog(zp::ui::IDCANCEL);
        return;
    }
    if (code == CALL_OK)
    {
        // The account already exists at the server by now, so the dialog ends with IDOK whatever
        // the password dialog returns.
        if (!m_bEditMode)
        {
            // A new account has no usable password until one is given; Cancel leaves it so.
            CSetPasswordDlg dlg(m_strUserName, this);
            dlg.DoModal();
        }
        EndDialog(zp::ui::IDOK);
        return;
    }
    // These two codes get their own text only when editing; on an add they go to ShowCallError
    // like the others.
    if (m_bEditMode && code == CALL_CANNOT_DISABLE_LAST_ADMIN)
        zp::ui::UiMessageBox(this, UserNamedText(users_text::kCannotDisable, m_strUserName),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else if (m_bEditMode && code == CALL_USER_CURRENTLY_LOGGED)
        zp::ui::UiMessageBox(this, users_text::kUserLoggedIn, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else
        ShowCallError(code, this);
}
