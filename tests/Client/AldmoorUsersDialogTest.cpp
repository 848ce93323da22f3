// The Users page and the user dialog against the real security server, logged in as admin through the
// login dialog: a new account with its first password, the refusals of the dialog, the test mail, the
// sorted groups, edits of one's own and of another account, Reset Password of the loaded account, Delete
// and its refusals, the list's settings, and a session ended before the page opens. Screenshots of the page
// and of the dialog in both modes.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/AddEditUserDlg.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/AdminMailServerDlg.h"
#include "Client/Aldmoor/Admin/PasswordDlgs.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Common/ListCtrlSortEx.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "UiTesting.h"

#include "SmtpSinkProcess.h"
#include "ZpTesting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace zp::client::test;

namespace
{
// Compared whole with the text of the message box, so the blank at the end counts.
const std::string kLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";
// Also compared character by character: the two blanks between the sentences belong to the
// expected text.
const std::string kAlreadyExists =
    "A user with this username already exists in the system.  Please try a different username.";

// Finds a control by its resource ID, which the dialogs carry in decimal as the Qt object name. An
// ID with no QLineEdit behind it gives null, and the callers that read from the result don't check
// for that.
QLineEdit* Edit(QWidget* dialog, int nID)
{
    return dialog->findChild<QLineEdit*>(QString::number(nID));
}

// The user dialog's fields as a person fills them.
void FillUser(CAddEditUserDlg& dlg, const std::string& fullName, const std::string& user,
              const std::string& group, const std::string& email)
{
    TypeInto(Edit(&dlg, IDC_USER_FULL_NAME), fullName);
    TypeInto(Edit(&dlg, IDC_USER_NAME), user);
    // An empty group leaves the combo box as the dialog set it up; testMail relies on this because
    // the group plays no part there.
    if (!group.empty())
    {
        auto* combo = dlg.findChild<QComboBox*>(QString::number(IDC_USER_GROUP));
        // A group that isn't in the list makes findText return -1, and setCurrentIndex(-1) then
        // leaves the combo with no selection instead of failing here.
        combo->setCurrentIndex(combo->findText(QString::fromStdString(group)));
    }
    TypeInto(Edit(&dlg, IDC_USER_EMAIL), email);
}

// Looks the account up by the text of column 1, the user name, with an exact, case-sensitive
// match; -1 when no row has it. The index holds only for the present order of the rows, so look it
// up again after anything that refreshes or sorts the list.
int RowOf(CListCtrlSortEx* list, const std::string& user)
{
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, 1) == user)
            return i;
    return -1;
}

// The old selection is cleared first so that Edit and Delete act on this row and not on one left
// selected before.
void SelectRow(CListCtrlSortEx* list, int nItem)
{
    list->clearSelection();
    list->SelectItem(nItem);
}
} // namespace

// Drives the real dialogs against one server that lives for the whole class. Each test opens the
// Users page, arms a WhenModal handler for the dialog to come, then clicks the button that opens
// it; that click returns once the dialog has ended. Results are mostly copied into locals and
// checked after the page has closed, since a failed QVERIFY inside a lambda leaves only the
// lambda. Qt runs the slots in the order of declaration and accounts outlive their test: later
// tests use bob from the first one and Alpha and alphauser from groupsSortedIdByName, so keep the
// order.
class AldmoorUsersDialogTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    // When this check fails Qt Test runs none of the test functions, so they can take the login
    // for granted.
    void initTestCase() { QVERIFY(StartLoggedIn(true)); }
    void cleanupTestCase() { StopSite(); }
    // Runs before each test function and each data row. The message texts are compared as complete
    // lists, so a box left over from an earlier row would fail the next one.
    void init() { m_harness->Ui().messageBoxes.clear(); }

    // New: trimmed, lower case, the empty text argument; Set Password with 8 characters or more lets the
    // account log in, the list shows it selected; Cancel leaves it without a usable password; 7 characters
    // keep the dialog with its input.
    void newUserAndItsFirstPassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("bCancel");
        QTest::addColumn<int>("loginCode");
        // The capital letter in the names checks the change to lower case: Bob has to arrive as
        // bob. This row leaves bob with the password s3cret-pw, which
        // resetPasswordResetsTheLoadedAccount needs later.
        QTest::newRow("s3cret-pw") << "Bob"
                                   << "s3cret-pw" << false << 0;
        QTest::newRow("Cancel") << "Bobc"
                                << "" << true << 1;
        // Seven characters, one below the minimum. The refused password leaves Set Password open
        // and the test then cancels it, hence bCancel is true and the login is expected to fail
        // with code 1.
        QTest::newRow("short7x") << "Bobs"
                                 << "short7x" << true << 1;
    }
    void newUserAndItsFirstPassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, bCancel);
        QFETCH(int, loginCode);
        const std::string lower = user.toLower().toStdString();
        bool bSetPasswordShown = false, bStayed = false;
        std::string typed;
        std::vector<std::string> inSetPassword;
        // The two start values differ on purpose: if the page callback never ran, -2 and -1 could
        // not pass as a selected row that matches.
        int nSelected = -2, nRow = -1;
        QVERIFY(OnUsersPage(
            *m_harness->App().GetMainFrame(),
            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
            {
                WhenModal<CAddEditUserDlg>(
                    [&](CAddEditUserDlg& dlg)
                    {
                        // Blanks surround both names, so the record read back later, "Bob Smith"
                        // under bob, shows that they were trimmed.
                        FillUser(dlg, " Bob Smith ", " " + user.toStdString() + " ", "operators",
                                 "bob@site.test");
                        // True for the first row alone, as the others are bobc and bobs, so the
                        // picture is taken once.
                        if (lower == "bob")
                            zp::ui::testing::SaveScreenshot(&dlg, "AldmoorUsers-new-user");
                        // Armed inside the outer handler and before OK is clicked, because Set
                        // Password opens while that click is still being handled.
                        WhenModal<CSetPasswordDlg>(
                            [&](CSetPasswordDlg& set)
                            {
                                // Records two things in one flag: that Set Password opened at all,
                                // and that it was opened for the name in lower case.
                                bSetPasswordShown = set.GetUserName() == lower;
                                if (!password.isEmpty())
                                {
                                    TypeInto(Edit(&set, IDC_NEW_PASSWORD), password.toStdString());
                                    TypeInto(Edit(&set, IDC_RETYPE_PASSWORD), password.toStdString());
                                    ClickId(&set, zp::ui::IDOK);
                                    // Only the short7x row checks this flag. With the 9 characters
                                    // of s3cret-pw the dialog accepts the password and ends.
                                    bStayed = set.isVisible() && !set.IsEnding();
                                    typed = Edit(&set, IDC_NEW_PASSWORD)->text().toStdString();
                                    inSetPassword = m_harness->Messages();
                                }
                                // A dialog still open here, after Cancel's empty password or the
                                // refused short one, has to be closed by hand; otherwise its modal
                                // loop would go on and the click on OK below would not return.
                                if (!set.IsEnding())
                                    ClickId(&set, zp::ui::IDCANCEL);
                            });
                        ClickId(&dlg, IDC_USER_OK);
                    });
                ClickId(&page, IDC_USER_NEW);
                CListCtrlSortEx* list = page.GetUsersListCtrl();
                // Read after the click on New has returned, when both dialogs are gone and the
                // list shows the new account.
                nRow = RowOf(list, lower);
                nSelected = list->GetNextSelectedItem(-1);
            }));
        QVERIFY(bSetPasswordShown);
        QVERIFY(nRow >= 0);
        QCOMPARE(nSelected, nRow);
        // The account is expected in all three rows, also after Cancel: OK in the user dialog
        // creates it before Set Password asks for anything, so cancelling the password doesn't
        // take the account back.
        const UserRecord record = GetUserRecord(m_admin.token, lower);
        QCOMPARE(record.code, 0);
        QCOMPARE(record.fullName, std::string("Bob Smith"));
        QCOMPARE(record.group, std::string("operators"));
        QCOMPARE(record.email, std::string("bob@site.test"));
        if (password == "short7x")
        {
            QVERIFY(bStayed);
            QCOMPARE(typed, std::string("short7x"));
            QCOMPARE(inSetPassword, std::vector<std::string>{users_text::kTooShort});
        }
        // The Cancel row has no password of its own, so s3cret-pw is tried as a stand-by and must
        // fail. For short7x the refused password itself is tried, which shows that it wasn't
        // stored.
        QCOMPARE(LoginCode(lower, password.isEmpty() ? std::string("s3cret-pw") : password.toStdString()),
                 loginCode);
        // An account whose password was never set must not open with an empty one either.
        QCOMPARE(LoginCode(lower, ""), 1);
        // The short7x row is left out because its refusal text is still in the list.
        if (!bCancel)
            QVERIFY(m_harness->Messages().empty());
    }

    // Refusals before any call: the text, the field focused with its text selected where the table says,
    // nothing sent.
    void refusedInputSendsNothing_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        // A focus of 0 means that this row makes no claim about the focus.
        QTest::newRow("bo_b") << "Bo B"
                              << "bo_b"
                              << "" << users_text::kBadUsername << 0;
        QTest::newRow("user name of blanks") << "Bo B"
                                             << "   "
                                             << "" << users_text::kUsernameEmpty << IDC_USER_NAME;
        QTest::newRow("full name empty") << ""
                                         << "bob9"
                                         << "" << users_text::kNameEmpty << IDC_USER_FULL_NAME;
        QTest::newRow("blank in the e-mail address")
            << "Bo B"
            << "bob9"
            << "a b@site.test" << users_text::kEmailWhiteSpace << IDC_USER_EMAIL;
    }
    void refusedInputSendsNothing()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, user);
        QFETCH(QString, email);
        QFETCH(QString, message);
        QFETCH(int, focus);
        // bFocus and bSelected start as true so that a row which skips their check passes; bStayed
        // starts as false and has to be earned in the handler.
        bool bStayed = false, bFocus = true, bSelected = true;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                WhenModal<CAddEditUserDlg>(
                                    [&](CAddEditUserDlg& dlg)
                                    {
                                        FillUser(dlg, fullName.toStdString(), user.toStdString(), "operators",
                                                 email.toStdString());
                                        ClickId(&dlg, IDC_USER_OK);
                                        bStayed = dlg.isVisible() && !dlg.IsEnding();
                                        if (focus != 0)
                                        {
                                            // focusWidget() of the dialog names the child that
                                            // holds the focus within that window, so the check
                                            // also works when the window isn't the active one on
                                            // the desktop.
                                            bFocus = dlg.focusWidget() == Edit(&dlg, focus);
                                            // For the e-mail address only the focus is checked,
                                            // not the selection of its text.
                                            if (focus != IDC_USER_EMAIL)
                                                bSelected = Edit(&dlg, focus)->selectedText() ==
                                                            Edit(&dlg, focus)->text();
                                        }
                                        // The refused input keeps the dialog open, so it takes
                                        // this Cancel to let the click on New return.
                                        ClickId(&dlg, IDC_USER_CANCEL);
                                    });
                                ClickId(&page, IDC_USER_NEW);
                            }));
        QVERIFY(bStayed);
        QVERIFY(bFocus);
        QVERIFY(bSelected);
        // Exactly one box: a second message, from the server for instance, would fail the
        // comparison.
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{message.toStdString()});
        // Code 6 is the answer for a name without an account. bob9 is the name typed in the last
        // two rows.
        QCOMPARE(GetUserRecord(m_admin.token, "bob9").code, 6);
    }

    // A user name that exists: the code 12 text, the dialog stays with its input.
    void existingUserNameStays()
    {
        bool bStayed = false;
        std::string typed;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                WhenModal<CAddEditUserDlg>(
                                    [&](CAddEditUserDlg& dlg)
                                    {
                                        FillUser(dlg, "Another Oper", "oper", "operators", "");
                                        ClickId(&dlg, IDC_USER_OK);
                                        bStayed = dlg.isVisible() && !dlg.IsEnding();
                                        // Has to be read while the dialog is open, before Cancel;
                                        // it shows that the refusal didn't empty the fields.
                                        typed = Edit(&dlg, IDC_USER_FULL_NAME)->text().toStdString();
                                        ClickId(&dlg, IDC_USER_CANCEL);
                                    });
                                ClickId(&page, IDC_USER_NEW);
                            }));
        QVERIFY(bStayed);
        QCOMPARE(typed, std::string("Another Oper"));
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{kAlreadyExists});
        // The stored full name is still "oper" and not "Another Oper", so the refused New didn't
        // overwrite the existing account.
        QCOMPARE(GetUserRecord(m_admin.token, "oper").fullName, std::string("oper"));
    }

    // Test: one mail at the sink and its text; a refused recipient: the other text alone; a blank in the
    // address: 42878, nothing sent.
    void testMail()
    {
        QVERIFY2(zp::testing::CSmtpSinkProcess::Available(), "python3 with aiosmtpd is missing");
        zp::testing::ScratchDir folder;
        // Declared after the folder it works in, so it is destroyed first and the folder outlives
        // it.
        zp::testing::CSmtpSinkProcess sink(folder.path());
        QVERIFY(sink.Port() != 0);
        // The test mail is sent with the server's own mail settings, so they must point to the
        // sink before the button is clicked.
        QCOMPARE(SetMailSettings(m_admin.token, "127.0.0.1", "site.test", static_cast<short>(sink.Port())),
                 0);
        sink.Refuse("refused@");
        std::vector<std::vector<std::string>> messages;
        bool bFocus = false;
        QVERIFY(OnUsersPage(
            *m_harness->App().GetMainFrame(),
            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
            {
                WhenModal<CAddEditUserDlg>(
                    [&](CAddEditUserDlg& dlg)
                    {
                        // The address with the blank comes last because the focus check after the
                        // loop looks at the state this refusal leaves behind. All three go through
                        // the same open dialog, which FillUser fills again each time.
                        for (const char* address : {"pat@site.test", "refused@site.test", "a b@site.test"})
                        {
                            // Cleared for each address so that each entry in messages holds the
                            // texts of one click only.
                            m_harness->Ui().messageBoxes.clear();
                            FillUser(dlg, "Pat Mail", "patmail", "", address);
                            ClickId(&dlg, IDC_USER_TEST_MAIL);
                            messages.push_back(m_harness->Messages());
                        }
                        bFocus = dlg.focusWidget() == Edit(&dlg, IDC_USER_EMAIL);
                        ClickId(&dlg, IDC_USER_CANCEL);
                    });
                ClickId(&page, IDC_USER_NEW);
            }));
        // Checked before the entries are indexed: a handler that never ran would leave the vector
        // empty.
        QCOMPARE(messages.size(), std::size_t(3));
        QCOMPARE(messages[0], std::vector<std::string>{users_text::kMailSent});
        QCOMPARE(messages[1], std::vector<std::string>{users_text::kMailNotSent});
        QCOMPARE(messages[2], std::vector<std::string>{users_text::kEmailWhiteSpace});
        QVERIFY(bFocus);
        // The sink is a separate process, so the mail may arrive a little after the dialog reports
        // success; hence the wait. The count of exactly 1 then shows that neither the refused
        // address nor the one with a blank got through.
        const auto mails = sink.WaitForMails(1);
        QCOMPARE(mails.size(), std::size_t(1));
        QCOMPARE(mails[0].recipients, std::vector<std::string>{"pat@site.test"});
        // Test only sends a mail: after three clicks and a Cancel there is still no account
        // patmail.
        QCOMPARE(GetUserRecord(m_admin.token, "patmail").code, 6);
    }

    // The server lists Zeta before Alpha: the list shows them sorted, and Zeta chosen sends Zeta's id.
    void groupsSortedIdByName()
    {
        // Zeta is added before Alpha so that the server's order differs from the alphabetical one.
        QVERIFY(AddUserWithRights(*m_site, "Zeta", 16, "zetauser", "zetapass1"));
        QVERIFY(AddUserWithRights(*m_site, "Alpha", 16, "alphauser", "alphapass1"));
        const std::vector<std::string> server = GroupNames(m_admin.token);
        const auto zeta = std::find(server.begin(), server.end(), "Zeta");
        // Checks the premise: Alpha is searched from Zeta onwards, so this fails if the server
        // already lists them sorted. In that case the rest of the test could not tell a sorted
        // combo from an unsorted one.
        QVERIFY(zeta != server.end() && std::find(zeta, server.end(), "Alpha") != server.end());
        QStringList shown;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                WhenModal<CAddEditUserDlg>(
                                    [&](CAddEditUserDlg& dlg)
                                    {
                                        auto* combo =
                                            dlg.findChild<QComboBox*>(QString::number(IDC_USER_GROUP));
                                        for (int i = 0; i < combo->count(); ++i)
                                            shown << combo->itemText(i);
                                        FillUser(dlg, "Zed", "zed", "Zeta", "");
                                        // OK creates the account and goes on to Set Password; no
                                        // password is needed here, so it is cancelled.
                                        WhenModal<CSetPasswordDlg>([](CSetPasswordDlg& set)
                                                                   { ClickId(&set, zp::ui::IDCANCEL); });
                                        ClickId(&dlg, IDC_USER_OK);
                                    });
                                ClickId(&page, IDC_USER_NEW);
                            }));
        // The test for >= 0 is needed because indexOf gives -1 for a missing Alpha, and -1 would
        // count as standing before Zeta.
        QVERIFY2(shown.indexOf("Alpha") >= 0 && shown.indexOf("Alpha") < shown.indexOf("Zeta"),
                 shown.join(",").toUtf8().constData());
        QStringList sorted = shown;
        // The whole list is compared with a copy sorted without regard to case, so the other
        // groups are covered too and not just these two.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(shown, sorted);
        // If the dialog took the id by position in the server's unsorted list, the account would
        // land in another group; the name read back shows that the id belongs to the text chosen.
        QCOMPARE(GetUserRecord(m_admin.token, "zed").group, std::string("Zeta"));
    }

    // Edit of one's own account empties the privilege cache; of another account leaves it.
    void editOwnAndAnotherAccount_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("bCleared");
        QTest::newRow("own") << "admin" << true;
        QTest::newRow("another") << "alphauser" << false;
    }
    void editOwnAndAnotherAccount()
    {
        QFETCH(QString, user);
        QFETCH(bool, bCleared);
        CLoginSession* session = m_harness->App().GetLoginSession();
        // The idle passes judge the frame's commands and ask the privileges again at once: count the clears.
        const std::size_t clearsBefore = session->PrivilegeCacheClears();
        std::string title;
        QVERIFY(OnUsersPage(
            *m_harness->App().GetMainFrame(),
            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
            {
                // Asks for a privilege first so that the cache is in use before the edit. A
                // failure here leaves only the lambda, so no dialog opens and the checks further
                // down fail as well.
                QVERIFY(session->HasPrivilege(4));
                SelectRow(page.GetUsersListCtrl(), RowOf(page.GetUsersListCtrl(), user.toStdString()));
                WhenModal<CAddEditUserDlg>(
                    [&](CAddEditUserDlg& dlg)
                    {
                        title = dlg.windowTitle().toStdString();
                        // Only the row for the other account takes the picture.
                        if (!bCleared)
                            zp::ui::testing::SaveScreenshot(&dlg, "AldmoorUsers-edit-user");
                        // Just the address changes, so in the "own" row the cache is emptied
                        // because of whose account it is, not because a right or group was
                        // altered.
                        TypeInto(Edit(&dlg, IDC_USER_EMAIL), user.toStdString() + "@site.test");
                        ClickId(&dlg, IDC_USER_OK);
                    });
                ClickId(&page, IDC_USER_EDIT);
            }));
        QCOMPARE(title, std::string(users_text::kEditUser));
        // Compares the increase since clearsBefore, as the session lives through all tests and its
        // counter never starts afresh here: one more for admin, none for alphauser.
        QCOMPARE(session->PrivilegeCacheClears() - clearsBefore, std::size_t(bCleared ? 1 : 0));
        QCOMPARE(GetUserRecord(m_admin.token, user.toStdString()).email, user.toStdString() + "@site.test");
        QVERIFY(m_harness->Messages().empty());
    }

    // Edits the server refuses keep the dialog open: admin disabled (46292 naming admin), the group of a
    // logged-in user (46301).
    void refusedEditsStay_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("message");
        QTest::newRow("admin, access off") << "admin"
                                           << "You cannot disable system created user:  admin";
        QTest::newRow("a logged-in user's group") << "oper" << users_text::kUserLoggedIn;
    }
    void refusedEditsStay()
    {
        QFETCH(QString, user);
        QFETCH(QString, message);
        // The second row needs oper to be logged in on the server; without this session the change
        // of group would have no reason to be refused.
        const CTestSession oper = LoginAs("oper", kOperPassword);
        QCOMPARE(oper.code, 0);
        bool bStayed = false;
        QVERIFY(OnUsersPage(
            *m_harness->App().GetMainFrame(),
            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
            {
                SelectRow(page.GetUsersListCtrl(), RowOf(page.GetUsersListCtrl(), user.toStdString()));
                WhenModal<CAddEditUserDlg>(
                    [&](CAddEditUserDlg& dlg)
                    {
                        if (user == "admin")
                            dlg.findChild<QCheckBox*>(QString::number(IDC_USER_ENABLE))->setChecked(false);
                        else
                        {
                            auto* combo = dlg.findChild<QComboBox*>(QString::number(IDC_USER_GROUP));
                            // Alpha was added by groupsSortedIdByName. Any group other than
                            // operators, the one oper is in, would serve.
                            combo->setCurrentIndex(combo->findText("Alpha"));
                        }
                        ClickId(&dlg, IDC_USER_OK);
                        bStayed = dlg.isVisible() && !dlg.IsEnding();
                        ClickId(&dlg, IDC_USER_CANCEL);
                    });
                ClickId(&page, IDC_USER_EDIT);
            }));
        QVERIFY(bStayed);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{message.toStdString()});
        // Both records are read in both rows: admin still has access and oper is still in
        // operators, so a refused edit left nothing half changed.
        QCOMPARE(GetUserRecord(m_admin.token, "admin").accessEnabled, 1);
        QCOMPARE(GetUserRecord(m_admin.token, "oper").group, std::string("operators"));
    }

    // Reset Password after "oper" was typed into the loaded bob: bob is reset, oper still logs in, and Set
    // Password opens for bob.
    void resetPasswordResetsTheLoadedAccount()
    {
        // Makes sure of the starting point: bob and this password come from the first row of
        // newUserAndItsFirstPassword.
        QCOMPARE(LoginCode("bob", "s3cret-pw"), 0);
        std::string setFor;
        std::vector<std::string> question;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                SelectRow(page.GetUsersListCtrl(), RowOf(page.GetUsersListCtrl(), "bob"));
                                WhenModal<CAddEditUserDlg>(
                                    [&](CAddEditUserDlg& dlg)
                                    {
                                        // The name field now disagrees with the account that was
                                        // loaded. A reset that went by the field would hit oper,
                                        // which the last login check would reveal.
                                        TypeInto(Edit(&dlg, IDC_USER_NAME), "oper");
                                        WhenModal<CSetPasswordDlg>(
                                            [&](CSetPasswordDlg& set)
                                            {
                                                setFor = set.GetUserName();
                                                // Taken while Set Password is open, so it shows that
                                                // the question was the only box before it.
                                                question = m_harness->Messages();
                                                TypeInto(Edit(&set, IDC_NEW_PASSWORD), "second-pw");
                                                TypeInto(Edit(&set, IDC_RETYPE_PASSWORD), "second-pw");
                                                ClickId(&set, zp::ui::IDOK);
                                            });
                                        // The question appears while the click below is being
                                        // handled, so its answer has to be queued beforehand.
                                        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                        ClickId(&dlg, IDC_USER_RESET_PASSWORD);
                                        // Closes the dialog without saving, so the typed name is
                                        // dropped and bob keeps his own.
                                        ClickId(&dlg, IDC_USER_CANCEL);
                                    });
                                ClickId(&page, IDC_USER_EDIT);
                            }));
        QCOMPARE(setFor, std::string("bob"));
        QCOMPARE(question, std::vector<std::string>{users_text::kResetQuestion});
        // The old password fails, the new one works, and oper's is untouched.
        QCOMPARE(LoginCode("bob", "s3cret-pw"), 1);
        QCOMPARE(LoginCode("bob", "second-pw"), 0);
        QCOMPARE(LoginCode("oper", kOperPassword), 0);
    }

    // Delete: admin refused (46293 naming admin), a logged-in user refused (46301), both refreshed; the last
    // row deleted selects the new last row.
    void deleteAndItsRefusals()
    {
        const CTestSession oper = LoginAs("oper", kOperPassword);
        QCOMPARE(oper.code, 0);
        std::vector<std::vector<std::string>> messages;
        int nLastBefore = -1, nSelectedAfter = -2, nCountAfter = -1;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                zp::ui::testing::SaveScreenshot(page.GetSheet(), "AldmoorUsers-users-page");
                                CListCtrlSortEx* list = page.GetUsersListCtrl();
                                for (const char* user : {"admin", "oper"})
                                {
                                    m_harness->Ui().messageBoxes.clear();
                                    // The row is looked up anew in each pass because the refusal
                                    // before it refreshed the list.
                                    SelectRow(list, RowOf(list, user));
                                    m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                    ClickId(&page, IDC_USER_DELETE);
                                    messages.push_back(m_harness->Messages());
                                }
                                m_harness->Ui().messageBoxes.clear();
                                nLastBefore = list->GetItemCount() - 1;
                                SelectRow(list, nLastBefore);
                                // The name has to be read before the deletion, for the row is gone
                                // afterwards. Whichever account stands last is really deleted, so
                                // a test added after this one must not count on it.
                                const std::string last = list->GetItemText(nLastBefore, 1);
                                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                ClickId(&page, IDC_USER_DELETE);
                                nCountAfter = list->GetItemCount();
                                nSelectedAfter = list->GetNextSelectedItem(-1);
                                QCOMPARE(RowOf(list, last), -1);
                            }));
        QCOMPARE(messages.size(), std::size_t(2));
        // Two boxes in this order: the question, answered with Yes, and then the refusal.
        QCOMPARE(messages[0], (std::vector<std::string>{"Delete user admin?",
                                                        "You cannot delete system created user:  admin"}));
        QCOMPARE(messages[1], (std::vector<std::string>{"Delete user oper?", users_text::kUserLoggedIn}));
        // With 7 rows the last index is 6; after the deletion 6 rows remain, so the count equals
        // the old last index and the selection must be on row 5.
        QCOMPARE(nCountAfter, nLastBefore);
        QCOMPARE(nSelectedAfter, nCountAfter - 1);
    }

    // The widths and the sort column a person chose are the same when the sheet opens again.
    void listSettingsKept()
    {
        // The first opening only changes the settings. They have to survive the closing of the
        // sheet, since the second opening builds its page and list anew.
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                page.GetUsersListCtrl()->SetColumnWidth(0, 150);
                                page.GetUsersListCtrl()->OnColumnClick(2);
                            }));
        // Start values that differ from the expected 150 and 2, so a second callback that never
        // ran can't pass.
        int width = 0, sortColumn = -1;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                width = page.GetUsersListCtrl()->GetColumnWidth(0);
                                sortColumn = page.GetUsersListCtrl()->GetSortColumn();
                            }));
        QCOMPARE(width, 150);
        QCOMPARE(sortColumn, 2);
    }

    // The session ended before the sheet opens: the list's read shows the logged-off text, the sheet closes.
    void sessionEndedBeforeThePageOpens()
    {
        // Has to stay the last test: it ends the login that the tests above work with, and nothing
        // logs in again after it.
        QCOMPARE(KickOffClientSessions(m_admin.token, "admin", "v2.7"), 1);
        bool bShown = false;
        (void)RunAdministration(*m_harness->App().GetMainFrame(),
                                [&](CAdministrationDlg& sheet)
                                {
                                    // Stays false both when the sheet is already ending as the
                                    // callback gets it and when the callback isn't called at all.
                                    bShown = !sheet.IsEnding();
                                    // Should the sheet open after all, Cancel closes it, so the
                                    // test fails at the check below instead of hanging in the
                                    // modal loop.
                                    if (!sheet.IsEnding())
                                        sheet.GetButton(zp::ui::IDCANCEL)->click();
                                });
        QVERIFY(!bShown);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{kLoggedOff});
    }

private:
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; without it the class's meta-object code would be missing.
ZP_QTEST_SUITE(AldmoorUsersDialog, AldmoorUsersDialogTest)
#include "AldmoorUsersDialogTest.moc"
