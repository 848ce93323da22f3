// The Mail Server page against the real notification server: the white-space checks and the port's range
// refusing OK with the sheet open, a port above 32767 kept whole across the 16-bit record, OK without edits
// leaving another client's settings alone, and the test mail through the SMTP sink.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/AdminMailServerDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "UiTesting.h"

#include "FreePort.h"
#include "SmtpSinkProcess.h"
#include "ZpTesting.h"

#include <QLineEdit>
#include <QPushButton>

using namespace zp::client::test;

namespace
{
QLineEdit* MailField(zp::ui::CPropertyPage* page, int nID)
{
    return static_cast<QLineEdit*>(page->GetDlgItem(nID));
}

// A person's typing over the field's text.
void Retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
} // namespace

class AldmoorAdministrationMailTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(zp::testing::CSmtpSinkProcess::Available(), "python3 with aiosmtpd is missing");
        QVERIFY(StartLoggedIn(false));
    }
    void cleanupTestCase() { StopSite(); }
    void init()
    {
        m_harness->Ui().messageBoxes.clear();
        QCOMPARE(SetMailSettings(m_admin.token, "smtp.example.org", "example.org", 25), 0);
    }

    // A refused field keeps the sheet open with the focus in that field; nothing is stored.
    void refusedFieldsKeepTheSheetOpen_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank in the server")
            << IDC_MAIL_SERVER << "mail host" << QString(admin_text::kServerWhiteSpace);
        QTest::newRow("tab in the domain")
            << IDC_MAIL_DOMAIN << "exam\tple.org" << QString(admin_text::kDomainWhiteSpace);
        QTest::newRow("port 70000") << IDC_MAIL_PORT << "70000"
                                    << QString::fromStdString(zp::ui::IntRangeMessage(0, 65535));
    }
    void refusedFieldsKeepTheSheetOpen()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        bool bOpen = false;
        bool bFocus = false;
        OnMailPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QLineEdit* edit = MailField(page, field);
                Retype(edit, "x");
                edit->setText(text); // a tab cannot be typed into a line edit; pasted it can
                page->GetSheet()->GetButton(zp::ui::IDOK)->setFocus();
                page->GetSheet()->GetButton(zp::ui::IDOK)->click();
                bOpen = page->GetSheet()->isVisible() && !page->GetSheet()->IsEnding();
                bFocus = page->GetSheet()->focusWidget() == edit;
            });
        QVERIFY(bOpen);
        QVERIFY(bFocus);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{message.toStdString()});
        const MailSettings mail = GetMailSettings(m_admin.token);
        QCOMPARE(mail.server, std::string("smtp.example.org"));
        QCOMPARE(mail.domain, std::string("example.org"));
        QCOMPARE(mail.port, short(25));
    }

    // 40000 travels as the record's 16 bits (-25536 at the server) and shows as 40000 again.
    void aPortAbove32767StaysWhole()
    {
        OnMailPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QCOMPARE(MailField(page, IDC_MAIL_PORT)->text(), QString("25"));
                Retype(MailField(page, IDC_MAIL_PORT), "40000");
                page->GetSheet()->GetButton(zp::ui::IDOK)->click();
            });
        QCOMPARE(GetMailSettings(m_admin.token).port, short(-25536));
        OnMailPage([&](zp::ui::CPropertyPage* page)
                   { QCOMPARE(MailField(page, IDC_MAIL_PORT)->text(), QString("40000")); });
        QVERIFY(m_harness->Messages().empty());
    }

    // OK without an edit sets nothing: another client's change made meanwhile stays.
    void okWithoutEditsLeavesAnotherClientsSettings()
    {
        OnMailPage(
            [&](zp::ui::CPropertyPage* page)
            {
                QCOMPARE(MailField(page, IDC_MAIL_SERVER)->text(), QString("smtp.example.org"));
                QCOMPARE(SetMailSettings(m_admin.token, "other.example", "other.org", 2525), 0);
                page->GetSheet()->GetButton(zp::ui::IDOK)->click();
            });
        const MailSettings mail = GetMailSettings(m_admin.token);
        QCOMPARE(mail.server, std::string("other.example"));
        QCOMPARE(mail.domain, std::string("other.org"));
        QCOMPARE(mail.port, short(2525));
        QVERIFY(m_harness->Messages().empty());
    }

    // The test mail: one mail at the sink; a refused recipient or no mail server: FALSE and no box.
    void sendTestMail()
    {
        zp::testing::ScratchDir folder;
        zp::testing::CSmtpSinkProcess sink(folder.path());
        QVERIFY(sink.Port() != 0);
        QCOMPARE(SetMailSettings(m_admin.token, "127.0.0.1", "example.org", static_cast<short>(sink.Port())),
                 0);
        QVERIFY(SendTestMail("Admin Person", "admin@example.org"));
        const auto mails = sink.WaitForMails(1);
        QCOMPARE(mails.size(), std::size_t(1));
        QCOMPARE(mails[0].Header("Subject"), std::string("Test Email Notification"));
        QVERIFY2(mails[0].body.find("Test Message") != std::string::npos, mails[0].body.c_str());
        QCOMPARE(mails[0].recipients, std::vector<std::string>{"admin@example.org"});

        sink.Refuse("refused@");
        QVERIFY(!SendTestMail("Refused", "refused@example.org"));
        const std::uint16_t closed = zp::testing::FreePortOn("127.0.0.1");
        QCOMPARE(SetMailSettings(m_admin.token, "127.0.0.1", "example.org", static_cast<short>(closed)), 0);
        QVERIFY(!SendTestMail("Nobody", "admin@example.org"));
        QCOMPARE(sink.Mails().size(), std::size_t(1));
        QVERIFY(m_harness->Messages().empty());
    }

private:
    // The sheet with its Mail Server page current; drive runs there, then the sheet is cancelled when it
    // still runs.
    void OnMailPage(const std::function<void(zp::ui::CPropertyPage*)>& drive)
    {
        QVERIFY(RunAdministration(*m_harness->App().GetMainFrame(),
                                  [&](CAdministrationDlg& sheet)
                                  {
                                      auto* page = static_cast<zp::ui::CPropertyPage*>(
                                          ShowAdminPage(sheet, "Mail Server Configuration"));
                                      if (page != nullptr)
                                          drive(page);
                                      if (!sheet.IsEnding())
                                          sheet.GetButton(zp::ui::IDCANCEL)->click();
                                  }));
    }
};

ZP_QTEST_SUITE(AldmoorAdministrationMail, AldmoorAdministrationMailTest)
#include "AldmoorAdministrationMailTest.moc"
