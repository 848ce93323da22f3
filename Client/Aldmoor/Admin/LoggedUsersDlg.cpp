/*
 * Shows the sessions reported by the security server and ends the selected ones. Initialisation
 * adds the columns, restores their settings, opens two connections and fills the list; a failed
 * connection closes the dialog. KickOff takes each session id from its row's key, sends one
 * request per selected row and then reads the whole list again, so the rows shown come from the
 * server and not from local bookkeeping. Remote calls run through Modal, and the code checks
 * IsEnding after a fill before it touches the selection.
 */
#include "Client/Aldmoor/Admin/LoggedUsersDlg.h"

#include "Client/Aldmoor/Admin/AdminLists.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Common/ClientSession.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace S = Zephrin::Security;

namespace
{
constexpr const char* kLoggedUsersSection = "LoggedInUsers";
constexpr int kSessionColumnWidth = 99;
} // namespace

CLoggedUsersDlg::CLoggedUsersDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD_LOGGED_USERS));
    setWindowTitle(users_text::kLoggedUsersCaption);
    auto* layout = new QVBoxLayout(this);
    m_pList = new CListCtrlSortEx(this);
    m_pList->setObjectName(QString::number(IDC_SESSIONS_LIST));
    // Several rows can be selected at once; KickOff walks through all of them.
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetDlgItem(IDC_SESSIONS_LIST, m_pList);
    layout->addWidget(m_pList, 1);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // The buttons' trailing blanks are the texts users have always read.
    const std::pair<int, const char*> buttons[] = {{IDC_SESSIONS_CLOSE, "&Close"},
                                                   {IDC_KICK_OFF, "&Kick-Off "},
                                                   {IDC_KICK_OFF_DISABLE, "&Kick-Off/Disable "},
                                                   {IDC_SESSIONS_HELP, "&Help"}};
    for (const auto& [nID, text] : buttons)
    {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::number(nID));
        // Without this, a focused push button could become the one Enter presses; Close is made
        // the default below.
        button->setAutoDefault(false);
        SetDlgItem(nID, button);
        row->addWidget(button);
    }
    static_cast<QPushButton*>(GetDlgItem(IDC_SESSIONS_CLOSE))->setDefault(true);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_SESSIONS_CLOSE)), &QPushButton::clicked, this,
            [this] { EndDialog(zp::ui::IDOK); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_KICK_OFF)), &QPushButton::clicked, this,
            [this] { KickOff(0); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_KICK_OFF_DISABLE)), &QPushButton::clicked, this,
            [this] { KickOff(1); });
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

CLoggedUsersDlg::~CLoggedUsersDlg()
{
    // The widths and the sort state outlive the dialog.
    if (!m_bSettingsLoaded)
        return;
    // Reached only when OnInitDialog has added the columns and loaded their settings, so a dialog
    // that was never initialised leaves the stored ones alone.
    SaveListSettings(m_pList, kLoggedUsersSection);
}

BOOL CLoggedUsersDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    int column = 0;
    for (const char* title :
         {users_text::kName, users_text::kUsername, users_text::kGroup, users_text::kClientVersion})
    {
        m_pList->AddColumn(title, column, kSessionColumnWidth);
        ++column;
    }
    LoadListSettings(m_pList, kLoggedUsersSection);
    m_bSettingsLoaded = true;
    // The query connection reads the sessions and the admin connection ends them. Both are needed,
    // and the second is not tried when the first fails.
    if (!m_query.Connect(CLSID_SecurityQuery, "ISecurityQueryEx") ||
        !m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdminEx"))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    FillList();
    // FillList makes a remote call and may show a message, so the dialog can be ending by the time
    // it returns.
    if (IsEnding())
        return TRUE;
    if (m_pList->GetItemCount() > 0)
        m_pList->SelectItem(0);
    UpdateButtons();
    return TRUE;
}

void CLoggedUsersDlg::FillList()
{
    zp::ui::CWaitCursor wait;
    // The rows are cleared before the call, so a failed read leaves an empty list and not outdated
    // sessions.
    m_pList->DeleteAllItems();
    const auto query = Ice::uncheckedCast<S::ISecurityQueryExPrx>(m_query.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    std::shared_ptr<Zephrin::Types::Variant> sessions;
    int code = 0;
    const HRESULT hr = zp::remote::Modal([&] { return query->GetLoggedInUsers(token, sessions, code); });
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
    for (const auto& cells : ReadSecurityTable(sessions))
    {
        const int nItem = m_pList->InsertItem(m_pList->GetItemCount(), CellText(cells, 0));
        m_pList->SetItemText(nItem, 1, CellText(cells, 1));
        m_pList->SetItemText(nItem, 2, CellText(cells, 2));
        // Table cells and list columns differ from here on: cell 3 is the session id, which is not
        // displayed, so column 3 takes cell 4.
        m_pList->SetItemText(nItem, 3, CellText(cells, 4));
        // The session id travels with its row through every sort.
        m_pList->SetItemKey(nItem,
                            static_cast<std::int64_t>(static_cast<std::uint32_t>(CellNumber(cells, 3))));
    }
    // Rows were appended in the server's order; sorting once at the end puts them in the list's
    // own order.
    m_pList->SortItems();
}

void CLoggedUsersDlg::UpdateButtons()
{
    const bool bSelected = m_pList->GetNextSelectedItem(-1) >= 0;
    GetDlgItem(IDC_KICK_OFF)->setEnabled(bSelected);
    GetDlgItem(IDC_KICK_OFF_DISABLE)->setEnabled(bSelected);
}

// The argument is 0 to end the sessions only and 1 to disable their accounts as well. It picks the
// question and is passed on to the server unchanged.
void CLoggedUsersDlg::KickOff(int disable)
{
    const char* question = disable ? users_text::kKickDisableQuestion : users_text::kKickQuestion;
    if (zp::ui::UiMessageBox(this, question, zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminExPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    int nFirst = -1;
    // No row is removed inside this loop, so the indexes stay valid while it moves from one
    // selected row to the next.
    for (int nItem = m_pList->GetNextSelectedItem(-1); nItem >= 0;
         nItem = m_pList->GetNextSelectedItem(nItem))
    {
        if (nFirst < 0)
            nFirst = nItem;
        const std::int64_t key = m_pList->GetItemKey(nItem);
        if (key == 0)
            return;
        // Reverses the cast made in FillList. The id is stored as an unsigned 32-bit value: an id
        // of -1 is kept as 4294967295 and becomes -1 again here.
        const int sessionId = static_cast<int>(static_cast<std::uint32_t>(key));
        int code = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return admin->KickOffUser(token, sessionId, disable, code); });
        // When the call itself fails, the remaining rows are not tried, as they would use the same
        // connection.
        if (FAILED(hr))
        {
            zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return;
        }
        if (code == CALL_OK)
            continue;
        // This refusal concerns one account only, so the user is told which one and the loop goes
        // on with the next row.
        if (code == CALL_CANNOT_DISABLE_LAST_ADMIN)
        {
            zp::ui::UiMessageBox(this,
                                 UserNamedText(users_text::kCannotDisable, m_pList->GetItemText(nItem, 1)),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            continue;
        }
        ShowCallError(code, this);
        // Refusing to end the caller's own session does not affect the other rows, so the loop
        // continues after the message. Any other code that gets this far stops the run.
        if (code != CALL_CANNOT_KICK_SELF)
            return;
    }
    // Replaces every row, so the indexes and keys used above no longer apply; only nFirst is kept,
    // as a position.
    FillList();
    if (IsEnding())
        return;
    const int count = m_pList->GetItemCount();
    if (count > 0 && nFirst >= 0)
    {
        // Selects the row now at the first selected position, or the last row if the list became
        // shorter: with nFirst 4 and three rows left, row 2 is selected.
        const int nSelect = nFirst < count ? nFirst : count - 1;
        m_pList->SelectItem(nSelect);
        m_pList->scrollToItem(m_pList->topLevelItem(nSelect));
    }
    UpdateButtons();
}
