/*
 * Lists the accounts of the security server and runs the commands on them. OnInitDialog opens two
 * connections, m_query for reading the list and m_admin for deleting, then builds the columns,
 * restores their settings and fills the rows. New, Edit and Delete end with a fresh FillUserList,
 * which discards the old rows, so the selection is found again by user name or by row position and
 * not by item. FillUserList does not sort; its callers do that before they select.
 */
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"

#include "Client/Aldmoor/Admin/AddEditUserDlg.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/AdminLists.h"
#include "Client/Aldmoor/Admin/LoggedUsersDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace S = Zephrin::Security;

namespace
{
constexpr const char* kUsersSection = "UserAdministration";
constexpr int kUserColumnWidth = 99;
} // namespace

// Replaces the first %s only and returns a text without one unchanged. The name is inserted as
// plain characters, so a percent sign in it has no effect: "user:  %s" with "user1" gives "user:
// user1".
std::string UserNamedText(const char* text, const std::string& user)
{
    std::string result = text;
    const size_t at = result.find("%s");
    if (at != std::string::npos)
        result.replace(at, 2, user);
    return result;
}

CUserAdministrationDlg::CUserAdministrationDlg() : CPropertyPage(users_text::kUsersCaption)
{
    setObjectName(QString::number(IDD_USER_ADMINISTRATION));
    m_pList =
        BuildListWithButtons(this, IDC_USERS_LIST,
                             {{IDC_USER_NEW, "&New", [this] { OnNew(); }},
                              {IDC_USER_EDIT, "&Edit", [this] { OnEdit(); }},
                              {IDC_USER_DELETE, "&Delete", [this] { OnDelete(); }},
                              {IDC_LOGGED_IN_USERS, "&Logged In Users", [this] { OnLoggedInUsers(); }}});
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // A double click is the same command as the Edit button; OnEdit works on the selected row and
    // returns if there is none.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    // The list is still empty, so this starts Edit and Delete disabled. It must follow
    // BuildListWithButtons, which creates the buttons that it looks up.
    UpdateButtons();
}

CUserAdministrationDlg::~CUserAdministrationDlg()
{
    SaveSettings();
}

void CUserAdministrationDlg::SaveSettings()
{
    // Settings are saved only if they were loaded. A page that was never initialised, or could not
    // connect, has no columns, and saving it would put that state in place of the stored settings.
    if (!m_bSettingsLoaded)
        return;
    // Cleared so that a later call does not save a second time.
    m_bSettingsLoaded = false;
    SaveListSettings(m_pList, kUsersSection);
}

BOOL CUserAdministrationDlg::OnInitDialog()
{
    if (!AdminServerState(this))
        return TRUE;
    // If the query connection fails the second one is not tried. Either failure ends the whole
    // sheet, not just this page.
    if (!m_query.Connect(CLSID_SecurityQuery, "ISecurityQuery") ||
        !m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdmin"))
    {
        if (zp::ui::CPropertySheet* sheet = GetSheet())
            sheet->EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    // The columns have to exist before LoadListSettings runs on the list; the width given here is
    // the starting one.
    int column = 0;
    for (const char* title : {users_text::kName, users_text::kUsername, users_text::kGroup})
    {
        m_pList->AddColumn(title, column, kUserColumnWidth);
        ++column;
    }
    LoadListSettings(m_pList, kUsersSection);
    m_bSettingsLoaded = true;
    FillUserList();
    m_pList->SortItems();
    m_pList->SelectItem(0);
    UpdateButtons();
    return TRUE;
}

void CUserAdministrationDlg::FillUserList()
{
    zp::ui::CWaitCursor wait;
    m_pList->DeleteAllItems();
    // Starts as a refusal, so without a connection the method skips the call and ends in the error
    // branch below instead of showing an empty list as a good answer.
    int code = CALL_NO_PERMISSION;
    std::shared_ptr<Zephrin::Types::Variant> users;
    if (m_query.IsConnected())
    {
        const auto query = Ice::uncheckedCast<S::ISecurityQueryPrx>(m_query.Interface());
        const int token = static_cast<int>(GetSecurityToken());
        const HRESULT hr = zp::remote::Modal([&] { return query->GetUserList(token, users, code); });
        if (FAILED(hr))
        {
            // A failed call ends the sheet, while a refusal carried in code, handled below, leaves
            // it open.
            zp::ui::UiMessageBox(AdminErrorCaller(this), users_text::kConnectError,
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            if (zp::ui::CPropertySheet* sheet = GetSheet())
                sheet->EndDialog(zp::ui::IDCANCEL);
            return;
        }
    }
    if (code != CALL_OK)
    {
        ClearAdminServerState(this);
        ShowCallError(code, AdminErrorCaller(this));
        return;
    }
    for (const auto& cells : ReadSecurityTable(users))
    {
        const std::string user = CellText(cells, 0);
        // The user name is the key by which Edit, Delete and SelectUser find an account, so a row
        // without one could not be used.
        if (user.empty())
            continue;
        // Columns change places here: the table's column 1 goes to list column 0, its column 0 to
        // list column 1 and its column 4 to list column 2. Code that needs the user name must
        // therefore read list column 1.
        const int nItem = m_pList->InsertItem(m_pList->GetItemCount(), CellText(cells, 1));
        m_pList->SetItemText(nItem, 1, user);
        m_pList->SetItemText(nItem, 2, CellText(cells, 4));
    }
}

void CUserAdministrationDlg::UpdateButtons()
{
    // The search starts before the first row with -1; a negative result means that nothing is
    // selected.
    const bool bSelected = m_pList->GetNextSelectedItem(-1) >= 0;
    GetDlgItem(IDC_USER_EDIT)->setEnabled(bSelected);
    GetDlgItem(IDC_USER_DELETE)->setEnabled(bSelected);
}

BOOL CUserAdministrationDlg::SelectUser(const std::string& user)
{
    // Sorting comes first because it moves rows: an index found before it could point to another
    // account afterwards.
    m_pList->SortItems();
    m_pList->clearSelection();
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        if (m_pList->GetItemText(i, 1) == user)
        {
            m_pList->SelectItem(i);
            m_pList->setCurrentItem(m_pList->topLevelItem(i));
            m_pList->scrollToItem(m_pList->topLevelItem(i));
            return TRUE;
        }
    return FALSE;
}

void CUserAdministrationDlg::OnNew()
{
    CAddEditUserDlg dlg(this);
    if (dlg.DoModal() != zp::ui::IDOK)
        return;
    // The new account reaches the list through the server, not from the dialog's fields.
    // SelectUser then finds it by its name wherever sorting has put it.
    FillUserList();
    (void)SelectUser(dlg.GetUserName());
    UpdateButtons();
}

void CUserAdministrationDlg::OnEdit()
{
    const int nItem = m_pList->GetNextSelectedItem(-1);
    if (nItem < 0)
        return;
    CAddEditUserDlg dlg(this);
    (void)dlg.LoadUser(m_pList->GetItemText(nItem, 1));
    if (dlg.DoModal() != zp::ui::IDOK)
        return;
    CAldmoorApp* app = CAldmoorApp::Instance();
    // The administrator's own rights may have changed: asked again at their next use.
    if (app != nullptr && dlg.GetUserName() == app->GetUserName())
        if (CLoginSession* session = app->GetLoginSession())
            session->ClearPrivilegeCache();
    FillUserList();
    (void)SelectUser(dlg.GetUserName());
    UpdateButtons();
    // The focus goes back to Edit, so the keyboard can open the same account again.
    GetDlgItem(IDC_USER_EDIT)->setFocus();
}

void CUserAdministrationDlg::OnDelete()
{
    const int nItem = m_pList->GetNextSelectedItem(-1);
    if (nItem < 0)
        return;
    // The name is copied now because the refill below deletes the row it comes from.
    const std::string user = m_pList->GetItemText(nItem, 1);
    if (zp::ui::UiMessageBox(this, FormatMessageText(users_text::kDeleteQuestion, {user}),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int code = 0;
    {
        // The inner block ends the wait cursor before any of the message boxes below appears.
        zp::ui::CWaitCursor wait;
        (void)zp::remote::Modal([&] { return admin->DeleteUser(token, user, code); });
    }
    // These two refusals show their own text and go on to the refill, so the list reflects the
    // server again. Any other error returns and leaves the rows as they are.
    if (code == CALL_CANNOT_DELETE_LAST_ADMIN)
        zp::ui::UiMessageBox(this, UserNamedText(users_text::kCannotDelete, user),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else if (code == CALL_USER_CURRENTLY_LOGGED)
        zp::ui::UiMessageBox(this, users_text::kUserLoggedIn, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else if (code != CALL_OK)
    {
        ShowCallError(code, AdminErrorCaller(this));
        return;
    }
    FillUserList();
    m_pList->SortItems();
    const int count = m_pList->GetItemCount();
    if (count > 0)
    {
        // Keeps the selection at the same place, clamped to the last row. Of five rows, deleting
        // row 1 selects the new row 1, the account that followed it; deleting row 4 leaves four
        // rows and selects row 3.
        const int nSelect = nItem < count ? nItem : count - 1;
        m_pList->SelectItem(nSelect);
        m_pList->scrollToItem(m_pList->topLevelItem(nSelect));
    }
    UpdateButtons();
}

void CUserAdministrationDlg::OnLoggedInUsers()
{
    CLoggedUsersDlg dlg(nullptr);
    dlg.DoModal();
}
