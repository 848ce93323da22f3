/*
 * Shows and stores the mail settings kept by a remote object, and sends a test mail through
 * another. The constructor builds the edits and creates the remote object; if that fails,
 * m_pProperties stays null, which OnInitDialog and StoreSettings both test. DoDataExchange carries
 * values between edits and members and checks them, and StoreSettings sends the members, so
 * UpdateData(TRUE) has to run before it. Remote calls report twice: the HRESULT says whether the
 * call went through, and nCode, looked at only after that, carries the server's own answer.
 */
#include "Client/Aldmoor/Admin/AdminMailServerDlg.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/CallError.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "NETTLEBYLib.h"

#include <Ice/Proxy.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace N = Zephrin::Nettleby;

namespace
{
constexpr CLSID kClsidMailServerProperties = MakeGuid("{ED86C172-E6A4-11D2-85C9-00E029212621}");
constexpr int kMailTextLimit = 255;

// The unsigned char parameter matters: isspace is undefined for negative values, which a plain
// char above 127 can have. An empty text has no white space and passes.
bool HasWhiteSpace(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The id given to SetDlgItem is the one DoDataExchange and OnInitDialog use to reach the edit.
QLineEdit* MailEdit(zp::ui::CPropertyPage* page, int nID)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::number(nID));
    page->SetDlgItem(nID, edit);
    return edit;
}
} // namespace

CAdminMailServerDlg::CAdminMailServerDlg() : CPropertyPage("Mail Server Configuration")
{
    setObjectName(QString::number(IDD_ADMIN_MAIL_SERVER));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    QLineEdit* server = MailEdit(this, IDC_MAIL_SERVER);
    QLineEdit* domain = MailEdit(this, IDC_MAIL_DOMAIN);
    form->addRow("Mail &Server:", server);
    form->addRow("&Domain:", domain);
    layout->addLayout(form);
    auto* advanced = new QGroupBox("Advanced", this);
    auto* advancedForm = new QFormLayout(advanced);
    QLineEdit* port = MailEdit(this, IDC_MAIL_PORT);
    advancedForm->addRow("Mail &Port:", port);
    layout->addWidget(advanced);
    layout->addStretch(1);
    // Qt emits textEdited for the user's typing but not for setText, so text set by the program
    // doesn't mark the page as modified.
    for (QLineEdit* edit : {server, domain, port})
        connect(edit, &QLineEdit::textEdited, this, [this] { OnEdited(); });

    // The entry starts as E_NOINTERFACE, so an interface that was never filled in counts as a
    // failure even when the creation itself succeeded.
    zp::remote::RemoteQI qi{"IMailServerProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kClsidMailServerProperties, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    // Returning here leaves both pointers null and m_bPinged false, so the destructor has nothing
    // to unregister.
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(nullptr, admin_text::kNoNotificationClient,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_object = object;
    m_pProperties = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pProperties, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    // The ping list is given a raw pointer, so m_object must keep the object alive until the
    // cookie is unregistered.
    m_dwPingCookie = RegisterPingInterface("IZephrinPingNS", object.get());
    m_bPinged = true;
}

// Unregisters first, while the object still exists, then releases the interface before the object
// it came from. The cookie means something only when m_bPinged is set.
CAdminMailServerDlg::~CAdminMailServerDlg()
{
    if (m_bPinged)
        UnregisterPingInterface(m_dwPingCookie);
    m_pProperties.reset();
    m_object.reset();
}

// Sets two marks: m_bModified decides whether StoreSettings sends anything, and SetModified tells
// the property page base.
void CAdminMailServerDlg::OnEdited()
{
    m_bModified = TRUE;
    SetModified(TRUE);
}

// Runs in both directions. The white-space checks apply only when saving, and only once the text
// limits and the port range have passed. The server is checked before the domain, so one failure
// is reported at a time.
void CAdminMailServerDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_MAIL_SERVER, m_strMailServer, kMailTextLimit);
    dx.Text(IDC_MAIL_DOMAIN, m_strDomain, kMailTextLimit);
    dx.Value(IDC_MAIL_PORT, m_nPort, 0, 65535);
    if (!dx.IsSaving() || dx.Failed())
        return;
    if (HasWhiteSpace(m_strMailServer))
        dx.Fail(IDC_MAIL_SERVER, admin_text::kServerWhiteSpace);
    else if (HasWhiteSpace(m_strDomain))
        dx.Fail(IDC_MAIL_DOMAIN, admin_text::kDomainWhiteSpace);
}

// Fills the edits twice: first with the members as they stand, so the page has values even if it
// returns early, then with whatever the server delivered.
BOOL CAdminMailServerDlg::OnInitDialog()
{
    zp::ui::CWaitCursor wait;
    (void)UpdateData(FALSE);
    if (!AdminServerState(this))
        return TRUE;
    if (m_pProperties)
    {
        N::MAIL_SERVER_PROPERTIES properties;
        int nCode = 0;
        const int token = static_cast<int>(GetSecurityToken());
        // uncheckedCast doesn't contact the server; the interface was already asked for when the
        // object was created.
        const auto itf = Ice::uncheckedCast<N::IMailServerPropertiesPrx>(m_pProperties);
        const HRESULT hr = zp::remote::Modal([&] { return itf->GetProperties(token, properties, nCode); });
        // The call went through but the server refused it. The members keep their values, and the
        // shared server state is cleared before the error is shown.
        if (SUCCEEDED(hr) && nCode != 0)
        {
            ClearAdminServerState(this);
            ShowCallError(nCode, AdminErrorCaller(this));
        }
        else if (SUCCEEDED(hr))
        {
            m_strMailServer = properties.bstrMailServer;
            m_strDomain = properties.bstrDomain;
            // The record's 16 bits read back as the unsigned port the edit shows (40000 stays 40000).
            m_nPort = static_cast<std::uint16_t>(properties.iPort);
        }
    }
    else
    {
        for (int nID : {IDC_MAIL_SERVER, IDC_MAIL_DOMAIN, IDC_MAIL_PORT})
            GetDlgItem(nID)->setEnabled(false);
    }
    (void)UpdateData(FALSE);
    return TRUE;
}

// Leaving the page copies the edits into the members and checks them; the result is FALSE when a
// value doesn't pass.
BOOL CAdminMailServerDlg::OnKillActive()
{
    return UpdateData(TRUE);
}

BOOL CAdminMailServerDlg::OnApply()
{
    // StoreSettings reads the members, not the edits, so they must be refreshed first. A failed
    // check returns before anything is sent.
    if (!UpdateData(TRUE))
        return FALSE;
    StoreSettings();
    m_bModified = FALSE;
    return CPropertyPage::OnApply();
}

void CAdminMailServerDlg::StoreSettings()
{
    zp::ui::CWaitCursor wait;
    // Without an edit since the last store there is nothing to send, and without the remote object
    // there is nowhere to send it.
    if (!m_bModified || !m_pProperties)
        return;
    N::MAIL_SERVER_PROPERTIES properties;
    properties.bstrMailServer = m_strMailServer;
    properties.bstrDomain = m_strDomain;
    // The port's 16 bits as they are: the record's field is signed, so 40000 travels as -25536.
    properties.iPort = static_cast<short>(static_cast<std::uint16_t>(m_nPort));
    int nCode = 0;
    const int token = static_cast<int>(GetSecurityToken());
    const auto itf = Ice::uncheckedCast<N::IMailServerPropertiesPrx>(m_pProperties);
    const HRESULT hr = zp::remote::Modal([&] { return itf->SetProperties(token, properties, nCode); });
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(AdminErrorCaller(this),
                             FormatMessageText(admin_text::kCannotStore, {AdminHResultText(hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (nCode != 0)
    {
        ClearAdminServerState(this);
        ShowCallError(nCode, AdminErrorCaller(this));
        return;
    }
    // Reached when both the call and the server's code were good. A second call without a further
    // edit then returns at the top.
    m_bModified = FALSE;
}

// Uses none of the page's members, so it works without the page. Both shared pointers are local,
// and every return path releases them.
BOOL SendTestMail(const std::string& strLabel, const std::string& strSmtpAddress)
{
    zp::remote::RemoteQI qi{"IMessageServer", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_MessageServer, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(nullptr, admin_text::kNoNotificationClient,
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    const auto server = Ice::uncheckedCast<N::IMessageServerPrx>(qi.itf);
    // Filled by position: the label first, then the address.
    N::ADDRESS_PROPERTIES address{strLabel, strSmtpAddress};
    int nCode = 0;
    const int token = static_cast<int>(GetSecurityToken());
    hr = zp::remote::Modal([&] { return server->SendTestMessage(token, address, nCode); });
    // The HRESULT is tested first because nCode still holds its initial 0 when the call never
    // reached the server, and that would read as success.
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(nullptr, FormatMessageText(admin_text::kCannotObtain, {AdminHResultText(hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (nCode != 0)
    {
        ShowCallError(nCode, nullptr);
        return FALSE;
    }
    return TRUE;
}
