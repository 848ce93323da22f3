// The User Profile and the change of one's own password against the real security server, logged in as
// oper through the login dialog: the name and group shown, the mismatch refused before any call, a wrong
// old password, too short new ones, a change that ends the account's other sessions, and a session ended
// while the dialog is open. Screenshot of the profile.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/PasswordDlgs.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/Admin/UserProfileDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "ZpTesting.h"

#include <QAction>
#include <QLineEdit>

using namespace zp::client::test;

namespace
{
const std::string kProfileLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";

QLineEdit* Field(QWidget* dialog, int nID)
{
    return dialog->findChild<QLineEdit*>(QString::number(nID));
}
} // namespace

class AldmoorUsersProfileTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(StartSite(true) && LoginAdmin());
        QVERIFY(StartHarness({"localhost", "oper", kOperPassword}));
    }
    void cleanupTestCase() { StopSite(); }
    void init() { m_harness->Ui().messageBoxes.clear(); }

    // oper's name and group; Close ends the dialog.
    void profileShowsNameAndGroup()
    {
        std::string user, group;
        bool bClosed = false;
        WhenModal<CUserProfileDlg>(
            [&](CUserProfileDlg& dlg)
            {
                user = Field(&dlg, IDC_PROFILE_USER)->text().toStdString();
                group = Field(&dlg, IDC_PROFILE_GROUP)->text().toStdString();
                zp::ui::testing::SaveScreenshot(&dlg, "AldmoorUsers-profile");
                ClickId(&dlg, IDC_PROFILE_CLOSE);
                bClosed = dlg.IsEnding();
            });
        QVERIFY(ChooseAdminMenuItem(*m_harness->App().GetMainFrame(), "Tools", ID_USER_PROFILE));
        QCOMPARE(user, std::string("oper"));
        QCOMPARE(group, std::string("operators"));
        QVERIFY(bClosed);
        QVERIFY(m_harness->Messages().empty());
    }

    // The passwords typed, OK clicked: the texts shown, whether the dialog stayed, and which password logs
    // in afterwards. Rows run in order (the last one changes the password).
    void changePassword_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("retyped");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("bStays");
        QTest::newRow("mismatch") << kOperPassword << "changed-pw1"
                                  << "changed-pw2" << users_text::kMismatch << true;
        QTest::newRow("wrong old password") << "wrongpass1"
                                            << "changed-pw1"
                                            << "changed-pw1" << users_text::kInvalidPassword << true;
        QTest::newRow("empty twice") << kOperPassword << ""
                                     << "" << users_text::kTooShort << true;
        QTest::newRow("short7x twice") << kOperPassword << "short7x"
                                       << "short7x" << users_text::kTooShort << true;
    }
    void changePassword()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, retyped);
        QFETCH(QString, message);
        QFETCH(bool, bStays);
        bool bStayed = false;
        RunChange(oldPassword.toStdString(), newPassword.toStdString(), retyped.toStdString(), bStayed);
        QCOMPARE(bStayed, bStays);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{message.toStdString()});
        QCOMPARE(LoginCode("oper", kOperPassword), 0);
    }

    // The right old password and a new one twice: OK, the next login needs the new one; a second session of
    // oper ends (30), the dialog's own session lives.
    void changeEndsOtherSessions()
    {
        const CTestSession second = LoginAs("oper", kOperPassword);
        QCOMPARE(second.code, 0);
        bool bStayed = true;
        RunChange(kOperPassword, "changed-pw1", "changed-pw1", bStayed);
        QVERIFY(!bStayed);
        QVERIFY(m_harness->Messages().empty());
        QCOMPARE(SessionCode(second.token), 30);
        QCOMPARE(LoginCode("oper", kOperPassword), 1);
        QCOMPARE(LoginCode("oper", "changed-pw1"), 0);
        QVERIFY(m_harness->App().GetLoginSession()->CheckPrivilegeNow(0));
    }

    // The session kicked off while the change dialog is open, then OK: the logged-off text, the dialog
    // closes.
    void sessionEndedThenOk()
    {
        bool bStayed = true;
        int nKicked = 0;
        RunChange("changed-pw1", "changed-pw2", "changed-pw2", bStayed,
                  [&] { nKicked = KickOffClientSessions(m_admin.token, "oper", "v2.7"); });
        QCOMPARE(nKicked, 1);
        QVERIFY(!bStayed);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{kProfileLoggedOff});
        QCOMPARE(LoginCode("oper", "changed-pw1"), 0);
    }

private:
    // The profile opened, Password... clicked, the three passwords typed and OK clicked; then whatever still
    // runs is closed.
    void RunChange(const std::string& oldPassword, const std::string& newPassword, const std::string& retyped,
                   bool& bStayed, const std::function<void()>& beforeOk = {})
    {
        WhenModal<CUserProfileDlg>(
            [&](CUserProfileDlg& dlg)
            {
                WhenModal<CChangePasswordDlg>(
                    [&](CChangePasswordDlg& change)
                    {
                        m_harness->Ui().messageBoxes.clear();
                        TypeInto(Field(&change, IDC_OLD_PASSWORD), oldPassword);
                        TypeInto(Field(&change, IDC_NEW_PASSWORD), newPassword);
                        TypeInto(Field(&change, IDC_RETYPE_PASSWORD), retyped);
                        if (beforeOk)
                            beforeOk();
                        ClickId(&change, zp::ui::IDOK);
                        bStayed = change.isVisible() && !change.IsEnding();
                        if (bStayed)
                            ClickId(&change, zp::ui::IDCANCEL);
                    });
                ClickId(&dlg, IDC_PROFILE_PASSWORD);
                ClickId(&dlg, IDC_PROFILE_CLOSE);
            });
        QVERIFY(ChooseAdminMenuItem(*m_harness->App().GetMainFrame(), "Tools", ID_USER_PROFILE));
    }
};

ZP_QTEST_SUITE(AldmoorUsersProfile, AldmoorUsersProfileTest)
#include "AldmoorUsersProfileTest.moc"
