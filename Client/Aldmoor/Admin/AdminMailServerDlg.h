// The "Mail Server Configuration" page of the Administration sheet (dialog 221): the mail server, domain and
// port the notification server mails through, read and written through IMailServerProperties of a
// MailServerProperties object; and the test mail to one address (SendTestMail). Main (GUI) thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

class CAdminMailServerDlg : public zp::ui::CPropertyPage
{
public:
    // Creates MailServerProperties on the server and enters it into the ping list ("IZephrinPingNS");
    // without it the page shows "Notification Client can not CreateInstance" and its edits stay disabled.
    CAdminMailServerDlg();
    ~CAdminMailServerDlg() override;

    // Writes the settings when the page is modified and has the server (Apply, and the Administration
    // command after OK).
    void StoreSettings();

    bool HasServer() const { return m_pProperties != nullptr; }

    std::string m_strMailServer;
    std::string m_strDomain;
    // 0 to 65535 in the edit; it travels as the 16 bits of the settings record.
    std::uint32_t m_nPort = 0;
    BOOL m_bModified = FALSE;

protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void OnEdited();

    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_pProperties;
    DWORD m_dwPingCookie = 0;
    bool m_bPinged = false;
};

// Sends the notification server's test mail ("Test Email Notification", "Test Message") to the address
// under the label, through a MessageServer object of its own (not pinged, released in every case). TRUE when
// the server answered 0; FALSE otherwise: a failed creation or call shows its text, a return code goes to
// ShowCallError (17, not sent, shows nothing: the caller words it).
BOOL SendTestMail(const std::string& strLabel, const std::string& strSmtpAddress);
