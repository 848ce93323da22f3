// The Events page on a site that deploys no event log server: the creation's text once, no rule shown, the
// age and count rules and the purge greyed. The start-up's event log dialog has told of the missing server
// once before.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Events/EventViewDlg.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>

using namespace zp::client::test;

// Starts one client under a harness and follows it through three stages: start-up, a run of the
// Administration sheet, and a direct call of the event log dialog. Control states are gathered
// into local vectors inside the sheet's callback and compared after the sheet has ended. The
// harness's message list is emptied between the stages, so each count of messages speaks for its
// own stage alone.
class AldmoorAdministrationNoEventServerTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(StartSite(false, "Lathmere")); }
    void cleanupTestCase() { StopSite(); }

    void eventsPageWithoutTheServer()
    {
        CAldmoorHarness harness;
        // Queued ahead of Start, because the client logs in while it starts.
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        const auto startMessages = harness.Messages();
        // QCOMPARE leaves the function on a mismatch, so startMessages[0] below is not read from
        // an empty list.
        QCOMPARE(startMessages.size(), std::size_t(1));
        // Anchored at both ends, so the box may hold nothing else; only the hex digits of the code
        // are left open. The two blanks before the bracket belong to the text.
        QVERIFY2(QString::fromStdString(startMessages[0])
                     .contains(QRegularExpression("^Can not connect to Event Server  \\(0x[0-9a-f]+\\)$")),
                 startMessages[0].c_str());
        harness.Ui().messageBoxes.clear();
        std::vector<bool> enabled;
        std::vector<bool> checked;
        std::vector<int> selected;
        QVERIFY(RunAdministration(
            *harness.App().GetMainFrame(),
            [&](CAdministrationDlg& sheet)
            {
                auto* page = static_cast<zp::ui::CPropertyPage*>(ShowAdminPage(sheet, "Events"));
                QVERIFY(page != nullptr);
                // The order of this list fixes the positions in the expected vector below: three
                // rules, their three combos, then the purge.
                for (int nID : {IDC_RULE_DAYS, IDC_RULE_EVENTS, IDC_RULE_SIZE, IDC_DAYS_COMBO,
                                IDC_EVENTS_COMBO, IDC_SIZE_COMBO, IDC_PURGE})
                    enabled.push_back(page->GetDlgItem(nID)->isEnabled());
                for (int nID : {IDC_RULE_DAYS, IDC_RULE_EVENTS, IDC_RULE_SIZE})
                    checked.push_back(static_cast<QAbstractButton*>(page->GetDlgItem(nID))->isChecked());
                for (int nID : {IDC_DAYS_COMBO, IDC_EVENTS_COMBO, IDC_SIZE_COMBO})
                    selected.push_back(static_cast<QComboBox*>(page->GetDlgItem(nID))->currentIndex());
                // OK rather than Cancel, so the single message counted below also covers the
                // storing path.
                sheet.GetButton(zp::ui::IDOK)->click();
            }));
        // Entries 3 and 6, the size rule and its combo, stay enabled; the other five are greyed.
        QCOMPARE(enabled, (std::vector<bool>{false, false, true, false, false, true, false}));
        QCOMPARE(checked, (std::vector<bool>{false, false, false}));
        // -1 is QComboBox's index for no selection, so no combo shows a value that could pass for
        // a stored rule.
        QCOMPARE(selected, (std::vector<int>{-1, -1, -1}));
        const auto messages = harness.Messages();
        QCOMPARE(messages.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(messages[0])
                     .contains(QRegularExpression("^Cannot create event server instance \\(0x[0-9a-f]+\\)$")),
                 messages[0].c_str());
        // Every showing of the event log ends at once and says nothing more.
        harness.Ui().messageBoxes.clear();
        QVERIFY(!harness.App().GetEventViewDlg()->IsConnected());
        // Nothing is arranged here to close the dialog, so DoModal has to return by itself.
        QCOMPARE(harness.App().GetEventViewDlg()->DoModal(), 0);
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }
};

ZP_QTEST_SUITE(AldmoorAdministrationNoEventServer, AldmoorAdministrationNoEventServerTest)
#include "AldmoorAdministrationNoEventServerTest.moc"
