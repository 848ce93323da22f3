/*
 * Sets up and tears down a client test run, and gives the tests helpers that work on it from two
 * sides. One side drives the application's own windows on the GUI thread: a menu action opens a
 * modal sheet, and a timer finds that sheet and hands it to the test. The other side talks to the
 * servers directly through remote objects created here, with a session token, so a test can
 * prepare or read settings without the dialogs. Remote results come in two layers, an HRESULT for
 * the call and a code from the server, and both must be good.
 */
#include "AdminTestSupport.h"

#include "ClientTestSite.h"
#include "RecorderProcess.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "Ui/PropertyPage.h"

#include "LATHMERELib.h"
#include "NETTLEBYLib.h"
#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace zp::client::test
{
// Members are destroyed in reverse order of declaration: harness, session, site. StopSite is not
// called from here, so a test that started the client run time has to call it itself.
CAdminClientTest::~CAdminClientTest() = default;

bool CAdminClientTest::StartSite(bool bAccounts, const std::string& leftOut)
{
    // QVERIFY and QCOMPARE leave the enclosing function with a plain return, which a function
    // returning bool can't compile. The void lambda takes that return, and the outcome is then
    // read from currentTestFailed. That flag covers the whole test case, so an earlier failed
    // check also makes this step answer false.
    [&]
    {
        m_site = std::make_unique<CClientTestSite>(std::vector<std::string>{}, leftOut);
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(m_site->WriteClientDir(), static_cast<long>(ERROR_SUCCESS));
        QCOMPARE(StartClient(), S_OK);
        if (bAccounts)
            QVERIFY(m_site->MakeAccounts());
    }();
    return !QTest::currentTestFailed();
}

bool CAdminClientTest::LoginAdmin()
{
    [&]
    {
        m_admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(m_admin.code, 0);
    }();
    return !QTest::currentTestFailed();
}

bool CAdminClientTest::StartHarness(LoginAttempt login)
{
    [&]
    {
        m_harness = std::make_unique<CAldmoorHarness>();
        // Queued before Start, so the attempt is already waiting when the application comes up.
        m_harness->QueueLogin(std::move(login));
        QVERIFY(m_harness->Start());
    }();
    return !QTest::currentTestFailed();
}

bool CAdminClientTest::StartLoggedIn(bool bAccounts)
{
    // The && chain stops at the first failed step, so no login is tried against a site that didn't
    // start. The admin account ends up logged in twice: once as m_admin for direct server calls,
    // once inside the application.
    return StartSite(bAccounts) && LoginAdmin() && StartHarness({"localhost", "admin", kAdminPassword});
}

// Also works after a partial start: a harness that was never made is skipped, and resetting an
// empty pointer does nothing.
void CAdminClientTest::StopSite(const std::function<void()>& beforeStop)
{
    if (m_harness)
        (void)m_harness->Exit();
    m_harness.reset();
    m_admin = {};
    // At this point the application and the admin session are gone, but the client run time and
    // the site still stand, so the callback can use both.
    if (beforeStop)
        beforeStop();
    StopClient();
    m_site.reset();
}

namespace
{
namespace S = Zephrin::Security;
namespace L = Zephrin::Lathmere;
namespace N = Zephrin::Nettleby;

constexpr CLSID kAdminTestMailProperties = MakeGuid("{ED86C172-E6A4-11D2-85C9-00E029212621}");

// Creates the remote object on localhost and asks for one interface by its facet name. The caller
// receives the object through the last parameter and keeps it beside the proxy while making calls.
// Null means that either the creation or the interface request failed.
template <class Prx>
std::shared_ptr<Prx> AdminTestObject(REFCLSID clsid, const char* facet,
                                     std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    // The result starts as E_NOINTERFACE, so a request that was never filled in counts as failed.
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    // An unchecked cast makes no remote call; the type rests on the facet asked for above.
    return Ice::uncheckedCast<Prx>(qi.itf);
}

// Scans the first column of the group list for the largest VT_I2 value: ids 1, 4 and 3 give 4. The
// answer is 0 when the call fails, the server refuses or the list is empty.
short HighestGroupId(const std::shared_ptr<S::ISecurityQueryPrx>& query, int token)
{
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = -1;
    if (FAILED(zp::remote::Modal([&] { return query->GetGroupList(token, groups, code); })) || code != 0)
        return 0;
    short groupId = 0;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(zp::remote::VariantFromWire(groups, &v)) && (v.vt & VT_ARRAY) != 0 && v.parray != nullptr)
    {
        // With these starting bounds the loop runs zero times if neither bound can be read.
        LONG lower = 0, upper = -1;
        (void)SafeArrayGetLBound(v.parray, 1, &lower);
        (void)SafeArrayGetUBound(v.parray, 1, &upper);
        for (LONG row = lower; row <= upper; ++row)
        {
            LONG index[2] = {row, 0};
            VARIANT cell;
            VariantInit(&cell);
            if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)) && cell.vt == VT_I2 &&
                cell.iVal > groupId)
                groupId = cell.iVal;
            (void)VariantClear(&cell);
        }
    }
    (void)VariantClear(&v);
    return groupId;
}
} // namespace

bool ChooseAdminMenuItem(CMainFrame& frame, const char* menuName, UINT nID)
{
    QMenu* menu = frame.findChild<QMenu*>(menuName);
    QAction* action = frame.FindCommand(nID);
    if (menu == nullptr || action == nullptr)
        return false;
    // Emitting the signal lets its handlers update the items without popping the menu up. It has
    // to come before isEnabled, which would otherwise report a stale state.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    if (!action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// Triggering the action blocks until the modal sheet closes, so the driving code must be armed
// beforehand. The timer fires inside the sheet's own event loop, and drive runs from there. If
// neither drive nor the sheet itself ends the sheet, this function doesn't return.
bool RunAdministration(CMainFrame& frame, const std::function<void(CAdministrationDlg&)>& drive)
{
    bool bShown = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         auto* sheet = dynamic_cast<CAdministrationDlg*>(QApplication::activeModalWidget());
                         // A sheet that is not yet visible or is already ending is left alone, and
                         // the next tick, 20 ms later, looks again.
                         if (sheet == nullptr || !sheet->isVisible() || sheet->IsEnding())
                             return;
                         // Stopped before drive, because drive may process events itself and a
                         // further tick would start it a second time.
                         poll.stop();
                         bShown = true;
                         drive(*sheet);
                     });
    poll.start();
    const bool bChosen = ChooseAdminMenuItem(frame, "Tools", ID_ADMINISTRATION);
    // Still needed when the item was greyed or no sheet appeared, since the timer is then running.
    poll.stop();
    return bChosen && bShown;
}

// The caption must match the tab text exactly, and the first match wins. Null also comes back when
// the tab's widget is not a CPropertyPage.
zp::ui::CPropertyPage* ShowAdminPage(CAdministrationDlg& sheet, const std::string& caption)
{
    auto* tabs = sheet.findChild<QTabWidget*>();
    if (tabs == nullptr)
        return nullptr;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).toStdString() == caption)
        {
            // A real click on the middle of the tab takes the same path as a user's, so whatever
            // the sheet does on a page change happens here too.
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            return dynamic_cast<zp::ui::CPropertyPage*>(tabs->widget(i));
        }
    return nullptr;
}

// The order matters: the user needs a group id, so the group comes first, and the password can
// only be set on an existing user. A failure part way leaves what was already added in place.
bool AddUserWithRights(CClientTestSite& site, const std::string& group, int rights, const std::string& user,
                       const std::string& password)
{
    const CTestSession admin = LoginAs("admin", kAdminPassword);
    std::shared_ptr<zp::remote::CRemoteObject> adminObject, queryObject;
    const auto adminItf =
        AdminTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin", adminObject);
    const auto query =
        AdminTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", queryObject);
    if (admin.code != 0 || !adminItf || !query)
        return false;
    VARIANT empty;
    VariantInit(&empty);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    (void)zp::remote::VariantToWire(empty, wire);
    // Starts at -1 so that an unset code can't pass for success, which is 0.
    int code = -1;
    if (FAILED(zp::remote::Modal(
            [&] { return adminItf->AddGroup(admin.token, group, group, rights, 0, wire, wire, code); })) ||
        code != 0)
    {
        std::fprintf(stderr, "admin tests: AddGroup %s answered %d\n", group.c_str(), code);
        return false;
    }
    // AddGroup returns only a code, so the id is looked up afterwards, taking the highest id as
    // that of the group just added.
    const short groupId = HighestGroupId(query, admin.token);
    if (FAILED(zp::remote::Modal(
            [&] { return adminItf->AddUser(admin.token, user, user, "", "", "", 1, groupId, code); })) ||
        code != 0)
    {
        std::fprintf(stderr, "admin tests: AddUser %s answered %d\n", user.c_str(), code);
        return false;
    }
    return site.Site().SetPassword(user, password);
}

// A code of -1 means the object or the call failed; any other value is the server's own answer.
// The remaining fields are only meaningful when the code is 0.
MaintenanceRule GetMaintenanceRule(int token)
{
    MaintenanceRule rule;
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto log = AdminTestObject<L::ILogEventPrx>(CLSID_LogEvent, "ILogEvent", object);
    if (!log || FAILED(zp::remote::Modal(
                    [&]
                    {
                        return log->GetDatabaseMaintenanceParameters(token, rule.type, rule.days, rule.events,
                                                                     rule.size, rule.code);
                    })))
        rule.code = -1;
    return rule;
}

int SetMaintenanceRule(int token, int type, int days, int events, int size)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto log = AdminTestObject<L::ILogEventPrx>(CLSID_LogEvent, "ILogEvent", object);
    int code = -1;
    if (!log ||
        FAILED(zp::remote::Modal(
            [&] { return log->SetDatabaseMaintenanceParameters(token, type, days, events, size, code); })))
        return -1;
    return code;
}

MailSettings GetMailSettings(int token)
{
    MailSettings settings;
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto mail = AdminTestObject<N::IMailServerPropertiesPrx>(kAdminTestMailProperties,
                                                                   "IMailServerProperties", object);
    N::MAIL_SERVER_PROPERTIES properties;
    if (!mail ||
        FAILED(zp::remote::Modal([&] { return mail->GetProperties(token, properties, settings.code); })))
        settings.code = -1;
    // Copied whatever the outcome, so a caller checks the code before using these values.
    settings.server = properties.bstrMailServer;
    settings.domain = properties.bstrDomain;
    settings.port = properties.iPort;
    return settings;
}

int SetMailSettings(int token, const std::string& server, const std::string& domain, short port)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto mail = AdminTestObject<N::IMailServerPropertiesPrx>(kAdminTestMailProperties,
                                                                   "IMailServerProperties", object);
    // The values go in by position: server, domain, port.
    const N::MAIL_SERVER_PROPERTIES properties{server, domain, port};
    int code = -1;
    if (!mail || FAILED(zp::remote::Modal([&] { return mail->SetProperties(token, properties, code); })))
        return -1;
    return code;
}

// Send blocks until the recorder answers, so it runs on a second thread while this one keeps
// processing events. Calling it directly would stall the GUI thread, and a recorder waiting on the
// client's sink would never get its reply.
std::string SendServing(zp::sideserver::test::CRecorderProcess& recorder, const std::string& command)
{
    std::string answer;
    std::atomic<bool> bDone{false};
    std::thread sender(
        [&]
        {
            answer = recorder.Send(command);
            bDone = true;
        });
    // Up to 3,000 turns of 10 ms, about 30 seconds, or longer if handling events takes time.
    for (int waited = 0; !bDone && waited < 30000; waited += 10)
        QTest::qWait(10);
    // The join must come before answer is read, and destroying a thread that is still joinable
    // would terminate the program. It waits for Send to return, even after the loop has reached
    // its limit.
    sender.join();
    return answer;
}
} // namespace zp::client::test
