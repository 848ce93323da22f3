// The client on a site that deploys no notification server: the broadcast sink's creation text at start-up
// with the client running on, the Mail Server page's text with its edits greyed and OK storing nothing, and
// Send telling that it cannot send.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdminBroadcastSink.h"
#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/AdminMailServerDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "UiTesting.h"

#include <QLineEdit>
#include <QPushButton>

using namespace zp::client::test;

// Starts one client under a harness, checks its single start-up message and the unconnected sink,
// then visits the Broadcast and Mail Server pages in one run of the sheet. What the callback sees
// goes into locals that are compared once the sheet has ended. The start-up text is cleared first,
// so the final comparison holds only what the sheet itself raised.
class AldmoorAdministrationNoNotificationServerTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(StartSite(false, "Nettleby")); }
    void cleanupTestCase() { StopSite(); }

    void withoutTheNotificationServer()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        QVERIFY(harness.App().GetMainFrame()->isVisible());
        auto messages = harness.Messages();
        QCOMPARE(messages.size(), std::size_t(1));
        QVERIFY2(
            QString::fromStdString(messages[0])
                .contains(QRegularExpression("^Broadcast client can not CreateInstance \\(0x[0-9a-f]+\\)$")),
            messages[0].c_str());
        QVERIFY(!harness.App().GetBroadcastSink()->IsConnected());
        harness.Ui().messageBoxes.clear();

        std::vector<bool> enabled;
        // Starts as true, so the check after the run fails if the callback never gets as far as
        // reading the page's flag.
        bool bModified = true;
        QVERIFY(RunAdministration(
            *harness.App().GetMainFrame(),
            [&](CAdministrationDlg& sheet)
            {
                auto* broadcast = ShowAdminPage(sheet, "Broadcast");
                QTest::mouseClick(static_cast<QPushButton*>(broadcast->GetDlgItem(IDC_BROADCAST_SEND)),
                                  Qt::LeftButton);
                // The flag and HasServer belong to the derived page, hence the dynamic_cast; a
                // page that was not found and a page of another type both end as null at the next
                // check.
                auto* page =
                    dynamic_cast<CAdminMailServerDlg*>(ShowAdminPage(sheet, "Mail Server Configuration"));
                QVERIFY(page != nullptr);
                for (int nID : {IDC_MAIL_SERVER, IDC_MAIL_DOMAIN, IDC_MAIL_PORT})
                    enabled.push_back(page->GetDlgItem(nID)->isEnabled());
                sheet.GetButton(zp::ui::IDOK)->click();
                // Read after the OK click, so it shows the page unmodified after the sheet's OK
                // handling too, not just before it.
                bModified = page->m_bModified;
                QVERIFY(!page->HasServer());
            }));
        QCOMPARE(enabled, (std::vector<bool>{false, false, false}));
        QVERIFY(!bModified);
        // Compared as a whole vector: each text must come exactly once and in this order, and a
        // further box raised by OK would fail the test.
        QCOMPARE(harness.Messages(), (std::vector<std::string>{admin_text::kNoNotificationClient,
                                                               admin_text::kNoBroadcastInterface}));
        QCOMPARE(harness.Exit(), 0);
    }
};

ZP_QTEST_SUITE(AldmoorAdministrationNoNotificationServer, AldmoorAdministrationNoNotificationServerTest)
#include "AldmoorAdministrationNoNotificationServerTest.moc"
