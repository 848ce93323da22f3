/*
 * Collects server, user name and password and turns them into a token for the login session.
 * RunLogin stores the session and runs the dialog; OnLogin then checks the input, has the session
 * connect to the server and lets CheckLogin ask it. Only an accepted login saves the server name
 * and ends the dialog with IDOK, after which RunLogin sets up the permission interface and passes
 * the token on. The recent servers live both in the settings and in the combo box, whose rows are
 * the source when they are written back.
 */
#include "Client/Aldmoor/LoginDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/ClientText.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/ViewerCommon/ViewerLoginText.h"
#include "Common/ClientLog.h"
#include "Common/ClientVersion.h"
#include "Common/FormatMessageText.h"
#include "Common/RegistryUtil.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
void Wipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

std::string ValueName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", "ServerName", n);
    return name;
}

void Message(QWidget* parent, const std::string& text)
{
    zp::ui::UiMessageBox(parent, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}
} // namespace

CLoginDlg::CLoginDlg(CAldmoorApp& app, QWidget* parent) : CDialog(parent), m_app(app)
{
    setObjectName("LoginDlg");
    // A borderless popup without caption.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromStdString(zp::ui::LoadResString(IDS_MAIN_TITLE)));

    const char* labelTexts[3] = {"&Server:", "&User Name:", "&Password:"};
    const int labelIds[3] = {IDC_SERVER_LABEL, IDC_USERNAME_LABEL, IDC_PASSWORD_LABEL};
    m_pServer = new QComboBox(this);
    m_pServer->setEditable(true);
    // Typed text must not become a row by itself: SaveRecentNames takes the rows to be the stored
    // names in their order.
    m_pServer->setInsertPolicy(QComboBox::NoInsert);
    m_pUserName = new QLineEdit(this);
    m_pPassword = new QLineEdit(this);
    m_pPassword->setEchoMode(QLineEdit::Password);
    QWidget* fields[3] = {m_pServer, m_pUserName, m_pPassword};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 3; ++i)
    {
        m_labels[i] = new QLabel(QString::fromUtf8(labelTexts[i]), this);
        // The buddy is where the label's mnemonic leads: Alt+S moves the focus to the server box.
        m_labels[i]->setBuddy(fields[i]);
        SetDlgItem(labelIds[i], m_labels[i]);
        grid->addWidget(m_labels[i], i, 0);
        grid->addWidget(fields[i], i, 1);
    }
    SetDlgItem(IDC_SERVER, m_pServer);
    SetDlgItem(IDC_USERNAME, m_pUserName);
    SetDlgItem(IDC_PASSWORD, m_pPassword);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* exitButton = new QPushButton("Exit", this);
    SetDlgItem(IDC_LOGIN_OK, ok);
    SetDlgItem(IDC_LOGIN_EXIT, exitButton);
    connect(ok, &QPushButton::clicked, this, [this] { OnLogin(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(exitButton);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // The tab order of the dialog's table.
    setTabOrder(m_pServer, m_pUserName);
    setTabOrder(m_pUserName, m_pPassword);
    setTabOrder(m_pPassword, ok);
    setTabOrder(ok, exitButton);
    setFixedSize(MapDialogRect(0, 0, 333, 245).size());
}

CLoginDlg::~CLoginDlg()
{
    WipeSecret(m_strUserName);
}

BOOL CLoginDlg::RunLogin(CLoginSession* pSession)
{
    // The first session given stays for the dialog's life; a later call's argument is ignored.
    if (m_pSession == nullptr)
        m_pSession = pSession;
    if (DoModal() != zp::ui::IDOK || m_pSession == nullptr)
        return FALSE;
    // The token follows only once this has worked, so after a failure the session keeps the token
    // it had.
    if (!m_pSession->SetupPermissionInterface(m_strServerName))
        return FALSE;
    m_pSession->SetToken(m_lToken);
    return TRUE;
}

BOOL CLoginDlg::OnInitDialog()
{
    LoadRecentNames();
    // The labels in the dialog's colour and the bold font.
    QFont font("Arial");
    font.setPixelSize(14);
    font.setBold(true);
    for (QLabel* label : m_labels)
    {
        label->setFont(font);
        // A label does not fill its background by default, and the Window colour set below would
        // not show.
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(0, 103, 172));
        label->setPalette(palette);
    }
    m_pUserName->setFocus();
    return FALSE; // the focus is set
}

void CLoginDlg::LoadRecentNames()
{
    m_pServer->clear();
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey("ServerNames", key) == ERROR_SUCCESS)
    {
        // Empty values are skipped, so gaps close up: with only ServerName1 and ServerName3 set,
        // they become rows 0 and 1.
        for (int n = 1; n <= kMaxRecentNames; ++n)
        {
            const std::string name = CRegistryUtil::ReadString(key.Handle(), ValueName(n));
            if (!name.empty())
                m_pServer->addItem(QString::fromStdString(name));
        }
    }
    // The most recent server is proposed; with an empty list the name already held stays.
    if (m_pServer->count() > 0)
        m_strServerName = m_pServer->itemText(0).toStdString();
    m_pServer->setEditText(QString::fromStdString(m_strServerName));
    m_pUserName->setText(QString::fromStdString(m_strUserName));
}

void CLoginDlg::SaveRecentNames()
{
    ReadControls();
    if (m_strServerName.empty())
        return;
    const int found = m_pServer->findText(QString::fromStdString(m_strServerName), Qt::MatchExactly);
    // The name is already the most recent one, so the stored order is right as it is.
    if (found == 0)
        return;
    // The number of rows that move down by one. For a listed name these are the rows above it; for
    // a new one all rows, but at most 59, so that a full list of 60 loses its oldest name.
    const int moved = found > 0 ? found : std::min(m_pServer->count(), kMaxRecentNames - 1);
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey("ServerNames", key) != ERROR_SUCCESS)
        return;
    // With rows A, B, C and C chosen, moved is 2: B goes to ServerName3, A to ServerName2, and C
    // then to ServerName1. The names come from the combo box, which stays unchanged until the
    // reload, so no write overwrites a name still needed.
    for (int j = moved; j >= 1; --j)
        (void)CRegistryUtil::WriteString(key.Handle(), ValueName(j + 1),
                                         m_pServer->itemText(j - 1).toStdString());
    (void)CRegistryUtil::WriteString(key.Handle(), ValueName(1), m_strServerName);
    LoadRecentNames();
}

void CLoginDlg::ReadControls()
{
    m_strServerName = m_pServer->currentText().toStdString();
    m_strUserName = m_pUserName->text().toStdString();
}

void CLoginDlg::OnLogin()
{
    zp::ui::CWaitCursor wait;
    ReadControls();
    m_strUserName = LowerCase(m_strUserName);
    // The name is already in lower case, so "Admin7" passes as "admin7" while "a.b" is refused. An
    // empty name passes this test and is left to the server to judge.
    if (m_strUserName.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
    {
        Message(this, "Invalid Username Format. Format should be Alphanumeric.");
        return;
    }
    if (m_pSession == nullptr || m_strServerName.empty())
    {
        m_pServer->setFocus();
        return;
    }
    // The session has shown its own message on failure, so only the focus is set here.
    if (!m_pSession->SetupLoginInterface(m_strServerName))
    {
        m_pServer->setFocus();
        return;
    }
    const std::string clientVersion = GetClientVersionString("v%d.%d");
    std::string serverVersion;
    const long code = CheckLogin(clientVersion, serverVersion);
    if (code == CALL_OK)
    {
        // Saved only after an accepted login, so a mistyped server does not enter the list.
        SaveRecentNames();
        m_pPassword->clear();
        EndDialog(zp::ui::IDOK);
        return;
    }
    // The table every client program that logs in shares; a code it does not know shows nothing.
    if (const std::string text = LoginAnswerText(code, clientVersion, serverVersion); !text.empty())
        Message(this, text);
}

long CLoginDlg::CheckLogin(const std::string& clientVersion, std::string& serverVersionText)
{
    ReadControls();
    m_strUserName = LowerCase(m_strUserName);
    // Shows the user the name as it is sent, and lets the later ReadControls in SaveRecentNames
    // read the same spelling.
    m_pUserName->setText(QString::fromStdString(m_strUserName));
    QString typed = m_pPassword->text();
    std::string password = typed.toStdString();
    Wipe(typed);

    // These values stand when the session has neither login interface, and the call then ends as a
    // communication failure.
    HRESULT hr = E_POINTER;
    int token = 0;
    int code = CALL_COM_FAILURE;
    char line[128];
    // The extended login is preferred, as only it sends the client version and brings back the
    // server's. On the older one serverVersionText stays as the caller passed it.
    if (m_pSession != nullptr && m_pSession->GetLoginEx())
    {
        const auto login = m_pSession->GetLoginEx();
        std::string text;
        hr = zp::remote::Modal(
            [&] {
                return login->AuthenticateLoginEx(m_strUserName, password, clientVersion, text, token, code);
            });
        // The log line holds just the HRESULT, neither the name nor the password.
        std::snprintf(line, sizeof line, "CLoginDlg::CheckLogin AuthenticateLoginEx returned 0x%x",
                      static_cast<unsigned>(hr));
        WriteClientLog(line);
        serverVersionText = text;
    }
    else if (m_pSession != nullptr && m_pSession->GetLogin())
    {
        const auto login = m_pSession->GetLogin();
        hr =
            zp::remote::Modal([&] { return login->AuthenticateLogin(m_strUserName, password, token, code); });
        std::snprintf(line, sizeof line,
                      "CLoginDlg::CheckLogin AuthenticateLogin (old interface) returned 0x%x",
                      static_cast<unsigned>(hr));
        WriteClientLog(line);
    }
    WipeSecret(password);
    // A refusal by the server is a successful call with its own code; this branch is for calls
    // that did not get through, whose token and code mean nothing.
    if (FAILED(hr))
    {
        token = 0;
        code = CALL_COM_FAILURE;
    }
    // Kept whatever the code says, but RunLogin uses it only after IDOK, which needs CALL_OK.
    m_lToken = token;
    return code;
}
