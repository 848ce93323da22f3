// The Events page against the real event log server: the stored rule shown (sizes from the current one up,
// the items of age and count, the other combos greyed), the size note, Apply writing what the page holds,
// and the purge with its question.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Common/ReportServerError.h"
#include "Remote/Modal.h"
#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "UiTesting.h"

#include "LathmereTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>

using namespace zp::client::test;

namespace
{
std::vector<std::string> ComboItems(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

QComboBox* EventsCombo(zp::ui::CPropertyPage* page, int nID)
{
    return static_cast<QComboBox*>(page->GetDlgItem(nID));
}

QAbstractButton* EventsButton(zp::ui::CPropertyPage* page, int nID)
{
    return static_cast<QAbstractButton*>(page->GetDlgItem(nID));
}

// A person's choice in a drop-down list.
void ChooseItem(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}
} // namespace

class AldmoorAdministrationEventsTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(StartLoggedIn(false)); }
    void cleanupTestCase() { StopSite(); }
    void init() { m_harness->Ui().messageBoxes.clear(); }

    // Rule 2 at 500 MB: the sizes from 500 MB up, "500MB" chosen, age and count greyed.
    void sizeRuleShowsTheSizesFromTheCurrentOneUp()
    {
        QCOMPARE(SetMaintenanceRule(m_admin.token, 2, 365, 5000, 500), 0);
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QVERIFY(EventsButton(page, IDC_RULE_SIZE)->isChecked());
                QCOMPARE(ComboItems(EventsCombo(page, IDC_SIZE_COMBO)),
                         (std::vector<std::string>{"500MB", "1GB", "2GB"}));
                QCOMPARE(EventsCombo(page, IDC_SIZE_COMBO)->currentText(), QString("500MB"));
                QVERIFY(EventsCombo(page, IDC_SIZE_COMBO)->isEnabled());
                QVERIFY(!EventsCombo(page, IDC_DAYS_COMBO)->isEnabled());
                QVERIFY(!EventsCombo(page, IDC_EVENTS_COMBO)->isEnabled());
                QVERIFY(EventsButton(page, IDC_PURGE)->isEnabled());
            });
        QVERIFY(m_harness->Messages().empty());
    }

    // "2GB" tells of the permanent increase; "1GB" after it, smaller than the size now chosen, does not.
    void theSizeNoteOnceForALargerSize()
    {
        QCOMPARE(SetMaintenanceRule(m_admin.token, 2, 365, 5000, 500), 0);
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                ChooseItem(EventsCombo(page, IDC_SIZE_COMBO), 2);
                ChooseItem(EventsCombo(page, IDC_SIZE_COMBO), 1);
            });
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{admin_text::kSizeIncrease});
        QCOMPARE(GetMaintenanceRule(m_admin.token).size, 500); // Cancel
    }

    // Stored days and counts off the lists show the last item; Apply writes the stored value unchanged.
    void valuesOffTheListShowTheLastItem()
    {
        QCOMPARE(SetMaintenanceRule(m_admin.token, 0, 45, 5000, 1000), 0);
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QCOMPARE(EventsCombo(page, IDC_DAYS_COMBO)->currentText(), QString("1 year"));
                QTest::mouseClick(EventsButton(page, IDC_RULE_DAYS), Qt::LeftButton);
                page->GetSheet()->GetButton(zp::ui::ID_APPLY_NOW)->click();
            });
        MaintenanceRule rule = GetMaintenanceRule(m_admin.token);
        QCOMPARE((std::vector<int>{rule.code, rule.type, rule.days}), (std::vector<int>{0, 0, 45}));

        QCOMPARE(SetMaintenanceRule(m_admin.token, 1, 45, 750, 1000), 0);
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QVERIFY(EventsButton(page, IDC_RULE_EVENTS)->isChecked());
                QCOMPARE(EventsCombo(page, IDC_EVENTS_COMBO)->currentText(), QString("5000 events"));
                QVERIFY(!EventsCombo(page, IDC_DAYS_COMBO)->isEnabled());
                QVERIFY(!EventsCombo(page, IDC_SIZE_COMBO)->isEnabled());
            });
        rule = GetMaintenanceRule(m_admin.token);
        QCOMPARE((std::vector<int>{rule.type, rule.events}), (std::vector<int>{1, 750}));
        QVERIFY(m_harness->Messages().empty());
    }

    // The count rule with "500 events", Apply: stored, and shown so when the sheet opens again.
    void appliedCountRuleStaysAcrossOpenings()
    {
        // The server keeps only the value of the rule it is given: the size first, then the age rule.
        QCOMPARE(SetMaintenanceRule(m_admin.token, 2, 365, 5000, 1000), 0);
        QCOMPARE(SetMaintenanceRule(m_admin.token, 0, 365, 5000, 1000), 0);
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QTest::mouseClick(EventsButton(page, IDC_RULE_EVENTS), Qt::LeftButton);
                QVERIFY(EventsCombo(page, IDC_EVENTS_COMBO)->isEnabled());
                QVERIFY(!EventsCombo(page, IDC_DAYS_COMBO)->isEnabled());
                ChooseItem(EventsCombo(page, IDC_EVENTS_COMBO), 1);
                page->GetSheet()->GetButton(zp::ui::ID_APPLY_NOW)->click();
                QVERIFY(!page->GetSheet()->GetButton(zp::ui::ID_APPLY_NOW)->isEnabled());
            });
        const MaintenanceRule rule = GetMaintenanceRule(m_admin.token);
        QCOMPARE((std::vector<int>{rule.type, rule.days, rule.events, rule.size}),
                 (std::vector<int>{1, 365, 500, 1000}));
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QVERIFY(EventsButton(page, IDC_RULE_EVENTS)->isChecked());
                QCOMPARE(EventsCombo(page, IDC_EVENTS_COMBO)->currentText(), QString("500 events"));
            });
        QVERIFY(m_harness->Messages().empty());
    }

    // A read that did not reach the server: its failure shown, no rule on the page, and OK writes nothing
    // back (an unknown rule would stop the server's daily maintenance).
    void aFailedReadWritesNothingBack()
    {
        QCOMPARE(SetMaintenanceRule(m_admin.token, 2, 365, 5000, 500), 0);
        QVERIFY(RunAdministration(*m_harness->App().GetMainFrame(),
                                  [&](CAdministrationDlg& sheet)
                                  {
                                      zp::remote::CModalFaults::FailCall(1,
                                                                         static_cast<HRESULT>(0x800706BAu));
                                      zp::ui::CPropertyPage* page = ShowAdminPage(sheet, "Events");
                                      zp::remote::CModalFaults::Stop();
                                      QVERIFY(page != nullptr);
                                      QVERIFY(!EventsButton(page, IDC_RULE_SIZE)->isChecked());
                                      sheet.GetButton(zp::ui::IDOK)->click();
                                  }));
        QCOMPARE(m_harness->Messages(),
                 std::vector<std::string>{GetServerErrorText(static_cast<HRESULT>(0x800706BAu))});
        const MaintenanceRule rule = GetMaintenanceRule(m_admin.token);
        QCOMPARE((std::vector<int>{rule.code, rule.type, rule.size}), (std::vector<int>{0, 2, 500}));
    }

    // Purge asks first: No keeps every event; Yes answers 0 (no box) and the worker empties the log.
    void purgeAsksAndEmptiesTheLog()
    {
        const std::string path = zp::server::ReadServerValue(zp::lathmere::kDatabaseValue);
        QVERIFY(!path.empty());
        zp::lathmere::test::AddStoredEvents(path, std::vector<DATE>(30, 45000.0));
        QVERIFY(zp::lathmere::test::StoredEvents(path).size() >= 30);
        m_harness->Ui().QueueAnswer(zp::ui::IDNO);
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        OnEventsPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QTest::mouseClick(EventsButton(page, IDC_PURGE), Qt::LeftButton);
                QTest::qWait(300);
                QVERIFY(zp::lathmere::test::StoredEvents(path).size() >= 30);
                QTest::mouseClick(EventsButton(page, IDC_PURGE), Qt::LeftButton);
            });
        QTRY_VERIFY_WITH_TIMEOUT(zp::lathmere::test::StoredEvents(path).empty(), 30000);
        QCOMPARE(m_harness->Messages(),
                 (std::vector<std::string>{admin_text::kPurgeQuestion, admin_text::kPurgeQuestion}));
        QCOMPARE(m_harness->Ui().messageBoxes.at(0).type, zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION);
    }

private:
    // The sheet with its Events page current; drive runs there, then the sheet is cancelled when it still
    // runs.
    void OnEventsPage(const std::function<void(zp::ui::CPropertyPage*)>& drive)
    {
        QVERIFY(RunAdministration(*m_harness->App().GetMainFrame(),
                                  [&](CAdministrationDlg& sheet)
                                  {
                                      auto* page =
                                          static_cast<zp::ui::CPropertyPage*>(ShowAdminPage(sheet, "Events"));
                                      if (page != nullptr)
                                          drive(page);
                                      if (!sheet.IsEnding())
                                          sheet.GetButton(zp::ui::IDCANCEL)->click();
                                  }));
    }
};

ZP_QTEST_SUITE(AldmoorAdministrationEvents, AldmoorAdministrationEventsTest)
#include "AldmoorAdministrationEventsTest.moc"
