// What the Administration tests share: the menu chosen as a person does, the sheet driven while it runs
// modally, accounts in groups of given rights, the event and notification servers' settings read and set
// with a session of the test, and recorder commands sent while the GUI thread keeps serving. Test code only.
#pragma once

#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Com/Types.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class CAdministrationDlg;
class CMainFrame;
class QWidget;
namespace zp::ui
{
class CPropertyPage;
}

namespace zp::client::test
{
}
namespace zp::sideserver::test
{
class CRecorderProcess;
}

namespace zp::client::test
{
// The set-up of the tests that drive the client against a site of their own: the site written for the
// client with the client run time started, admin's session of the test, the application logged in through
// its login dialog. Each step's checks fail the calling test case; the step answers false then.
class CAdminClientTest : public QObject
{
protected:
    ~CAdminClientTest() override;

    // The site (without the server leftOut names, when one does), its client folder and the client run
    // time; the site's accounts when asked.
    bool StartSite(bool bAccounts, const std::string& leftOut = {});
    // admin's session of the test.
    bool LoginAdmin();
    // The application, logged in with that attempt.
    bool StartHarness(LoginAttempt login);
    // The three above for admin.
    bool StartLoggedIn(bool bAccounts);
    // The application ended, the session dropped, then (after beforeStop) the run time and the site.
    void StopSite(const std::function<void()>& beforeStop = {});

    std::unique_ptr<CClientTestSite> m_site;
    CTestSession m_admin;
    std::unique_ptr<CAldmoorHarness> m_harness;
};

// The menu opens (its items are updated), then the item is chosen; false when it is missing or greyed.
bool ChooseAdminMenuItem(CMainFrame& frame, const char* menuName, UINT nID);
// Administration from the Tools menu; drive runs once the sheet shows (it ends the sheet, or the sheet
// ends itself). False when the item was greyed or no sheet showed.
bool RunAdministration(CMainFrame& frame, const std::function<void(CAdministrationDlg&)>& drive);
// The sheet's page of that caption made current (a tab click); null when the sheet has none.
zp::ui::CPropertyPage* ShowAdminPage(CAdministrationDlg& sheet, const std::string& caption);

// A group with the rights and one user in it with the password (admin's session of the test makes them).
bool AddUserWithRights(CClientTestSite& site, const std::string& group, int rights, const std::string& user,
                       const std::string& password);

// The event server's maintenance settings through a LogEvent object of the test; code -1 when the call
// failed.
struct MaintenanceRule
{
    int type = -1;
    int days = -1;
    int events = -1;
    int size = -1;
    int code = -1;
};
MaintenanceRule GetMaintenanceRule(int token);
int SetMaintenanceRule(int token, int type, int days, int events, int size);

// The notification server's mail settings through a MailServerProperties object of the test.
struct MailSettings
{
    std::string server;
    std::string domain;
    short port = 0;
    int code = -1;
};
MailSettings GetMailSettings(int token);
int SetMailSettings(int token, const std::string& server, const std::string& domain, short port);

// The recorder's answer to the command, the GUI thread serving meanwhile (the client's sink is called while
// the recorder waits).
std::string SendServing(zp::sideserver::test::CRecorderProcess& recorder, const std::string& command);
} // namespace zp::client::test
