// The Administration sheet against the real servers, logged in through the dialog: who may open it, its
// pages in order, Cancel and OK after edits on both storing pages, and a session ended at the security
// server while the sheet is open. Screenshots of the three pages.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace zp::client::test;

namespace
{
// Drives the sheet through its own controls and then checks the outcome at the servers, reading
// the maintenance rule and mail settings with the fixture's own admin token instead of asking the
// client. The site and that token are shared by the tests, while each test starts and exits its
// own client. Both stored settings are put back before each test, so no test depends on what an
// earlier one stored. Work on the sheet happens in a callback that must end it, by a button or by
// the sheet closing itself.
const std::string kSheetLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";

// Reads the captions from the first tab widget found below the sheet. Without one the loop never
// runs and the list is empty, which the caller's comparison reports.
std::vector<std::string> SheetCaptions(CAdministrationDlg& sheet)
{
    std::vector<std::string> captions;
    auto* tabs = sheet.findChild<QTabWidget*>();
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i)
        captions.push_back(tabs->tabText(i).toStdString());
    return captions;
}

// The edits a person makes on both storing pages: the count rule with 500 events, another mail server.
void EditBothPages(CAdministrationDlg& sheet)
{
    zp::ui::CPropertyPage* events = ShowAdminPage(sheet, "Events");
    QVERIFY(events != nullptr);
    auto* page = static_cast<zp::ui::CPropertyPage*>(events);
    // A real click and not setChecked, so the page gets the same clicked signal as from a person.
    QTest::mouseClick(static_cast<QAbstractButton*>(page->GetDlgItem(IDC_RULE_EVENTS)), Qt::LeftButton);
    auto* count = static_cast<QComboBox*>(page->GetDlgItem(IDC_EVENTS_COMBO));
    count->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand. Index 1 is the entry for 500 events, as the value read back
    // after OK shows.
    emit count->activated(1);
    zp::ui::CPropertyPage* mail = ShowAdminPage(sheet, "Mail Server Configuration");
    QVERIFY(mail != nullptr);
    auto* server =
        static_cast<QLineEdit*>(static_cast<zp::ui::CPropertyPage*>(mail)->GetDlgItem(IDC_MAIL_SERVER));
    // With the old text selected, the first key replaces it; otherwise the new name would be added
    // to smtp.example.org.
    server->selectAll();
    QTest::keyClicks(server, "smtp.edited.example");
}
} // namespace

class AldmoorAdministrationSheetTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    // The login is tried only when the site has started, as && stops at the first false.
    void initTestCase() { QVERIFY(StartSite(true) && LoginAdmin()); }
    void cleanupTestCase() { StopSite(); }
    void init()
    {
        // The starting point that the Cancel and ended-session tests expect to find again: type 2,
        // 5000 events, size 500.
        QCOMPARE(SetMaintenanceRule(m_admin.token, 2, 365, 5000, 500), 0);
        QCOMPARE(SetMailSettings(m_admin.token, "smtp.example.org", "example.org", 25), 0);
    }

    // Without bit 4 the command is greyed.
    void operSeesAdministrationDisabled()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "oper", kOperPassword});
        QVERIFY(harness.Start());
        CMainFrame& frame = *harness.App().GetMainFrame();
        // The attempt through the menu has to fail first; the next check then ties that to the
        // command being disabled.
        QVERIFY(!ChooseAdminMenuItem(frame, "Tools", ID_ADMINISTRATION));
        QVERIFY(!frame.FindCommand(ID_ADMINISTRATION)->isEnabled());
        QCOMPARE(frame.FindCommand(ID_ADMINISTRATION)->statusTip(),
                 QString("Provides administration utilities"));
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // Users, Groups, Broadcast, Events, Mail Server Configuration, in that order, the first one current.
    void adminSeesTheThreePagesInOrder()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        std::vector<std::string> captions;
        QVERIFY(RunAdministration(*harness.App().GetMainFrame(),
                                  [&](CAdministrationDlg& sheet)
                                  {
                                      // Copied out here because the comparison comes after the
                                      // sheet has ended.
                                      captions = SheetCaptions(sheet);
                                      QCOMPARE(sheet.windowTitle(), QString("Administration"));
                                      // Has to come before the first ShowAdminPage, which changes
                                      // the current page.
                                      QCOMPARE(sheet.GetActiveIndex(), 0);
                                      // A fixed size keeps the three screenshots alike in their
                                      // dimensions.
                                      sheet.resize(460, 360);
                                      QVERIFY(ShowAdminPage(sheet, "Broadcast") != nullptr);
                                      // Runs the event loop for 50 ms so the newly shown page is
                                      // laid out and painted before it is captured.
                                      QTest::qWait(50);
                                      zp::ui::testing::SaveScreenshot(&sheet,
                                                                      "AldmoorAdministration-broadcast");
                                      QVERIFY(ShowAdminPage(sheet, "Events") != nullptr);
                                      QTest::qWait(50);
                                      zp::ui::testing::SaveScreenshot(&sheet, "AldmoorAdministration-events");
                                      QVERIFY(ShowAdminPage(sheet, "Mail Server Configuration") != nullptr);
                                      QTest::qWait(50);
                                      zp::ui::testing::SaveScreenshot(&sheet, "AldmoorAdministration-mail");
                                      sheet.GetButton(zp::ui::IDCANCEL)->click();
                                  }));
        // All five tabs are compared; the three of the test's name are those shown and captured
        // above.
        QCOMPARE(captions, (std::vector<std::string>{"Users", "Groups", "Broadcast", "Events",
                                                     "Mail Server Configuration"}));
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // Cancel after edits on both pages stores neither; OK stores both.
    void cancelStoresNothingOkStoresBoth()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        CMainFrame& frame = *harness.App().GetMainFrame();
        QVERIFY(RunAdministration(frame,
                                  [](CAdministrationDlg& sheet)
                                  {
                                      EditBothPages(sheet);
                                      sheet.GetButton(zp::ui::IDCANCEL)->click();
                                  }));
        // The sheet has ended by now, so a store made while closing would already show in this
        // read.
        MaintenanceRule rule = GetMaintenanceRule(m_admin.token);
        QCOMPARE((std::vector<int>{rule.code, rule.type, rule.events, rule.size}),
                 (std::vector<int>{0, 2, 5000, 500}));
        QCOMPARE(GetMailSettings(m_admin.token).server, std::string("smtp.example.org"));

        // The same client opens the sheet a second time, and the edits are made afresh because
        // Cancel dropped the first ones.
        QVERIFY(RunAdministration(frame,
                                  [](CAdministrationDlg& sheet)
                                  {
                                      EditBothPages(sheet);
                                      sheet.GetButton(zp::ui::IDOK)->click();
                                  }));
        rule = GetMaintenanceRule(m_admin.token);
        // Traced from the values set in init: the click on the count rule turns type 2 into 1,
        // combo index 1 turns 5000 events into 500, and size 500 was not touched.
        QCOMPARE((std::vector<int>{rule.code, rule.type, rule.events, rule.size}),
                 (std::vector<int>{0, 1, 500, 500}));
        const MailSettings mail = GetMailSettings(m_admin.token);
        QCOMPARE(mail.server, std::string("smtp.edited.example"));
        // Only the server name was typed over, so domain and port must come through the store
        // unchanged.
        QCOMPARE(mail.domain, std::string("example.org"));
        QCOMPARE(mail.port, short(25));
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // The session ended at the security server after the sheet opened: the Events tab's read answers 30,
    // its text shows once, the sheet closes with Cancel and nothing is stored.
    void sessionEndedWhileTheSheetIsOpen()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        bool bClosed = false;
        QVERIFY(RunAdministration(*harness.App().GetMainFrame(),
                                  [&](CAdministrationDlg& sheet)
                                  {
                                      // The result 1 means one session was ended, the one of the
                                      // client under test. The fixture's own admin session goes
                                      // on, which is why its token can still read the settings at
                                      // the end.
                                      QCOMPARE(KickOffClientSessions(m_admin.token, "admin", "v2.7"), 1);
                                      (void)ShowAdminPage(sheet, "Events");
                                      // Taken right after the tab change with no button clicked,
                                      // so a true value means the sheet ended itself.
                                      bClosed = sheet.IsEnding();
                                      QVERIFY(!sheet.m_bServerState);
                                  }));
        QVERIFY(bClosed);
        QCOMPARE(harness.Messages(), std::vector<std::string>{kSheetLoggedOff});
        const MaintenanceRule rule = GetMaintenanceRule(m_admin.token);
        QCOMPARE((std::vector<int>{rule.code, rule.type, rule.size}), (std::vector<int>{0, 2, 500}));
        QCOMPARE(GetMailSettings(m_admin.token).server, std::string("smtp.example.org"));
        (void)harness.Exit();
    }

private:
};

ZP_QTEST_SUITE(AldmoorAdministrationSheet, AldmoorAdministrationSheetTest)
#include "AldmoorAdministrationSheetTest.moc"
