// The Logged In Users dialog against the real security server, opened from the Users page as admin: a
// Kick-Off pass over the own session and two others, the session of a sorted row, the refusal to disable
// the system user, Kick-Off/Disable, No at the question, and the selection after the pass. Screenshot of the
// dialog.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/LoggedUsersDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Common/ListCtrlSortEx.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "ZpTesting.h"

#include <algorithm>

using namespace zp::client::test;

namespace
{
const std::string kKickSelf = "You cannot kick yourself off ";

// The rows of the user; the client's own session is the one with a client version.
std::vector<int> RowsOf(CListCtrlSortEx* list, const std::string& user, bool bClient)
{
    std::vector<int> rows;
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, 1) == user && (list->GetItemText(i, 3).empty() != bClient))
            rows.push_back(i);
    return rows;
}

void SelectRows(CListCtrlSortEx* list, const std::vector<int>& rows)
{
    list->clearSelection();
    for (int row : rows)
        list->SelectItem(row);
}
} // namespace

class AldmoorUsersLoggedInTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(StartSite(true));
        QVERIFY(AddUserWithRights(*m_site, "Auditors", 16, "ann", "annpass12"));
        QVERIFY(AddUserWithRights(*m_site, "Brokers", 16, "dora", "dorapass1"));
        QVERIFY(AddUserWithRights(*m_site, "Zoners", 16, "zoe", "zoepass12"));
        QVERIFY(LoginAdmin());
        QVERIFY(StartHarness({"localhost", "admin", kAdminPassword}));
    }
    void cleanupTestCase() { StopSite(); }
    void init() { m_harness->Ui().messageBoxes.clear(); }

    // The own session and two of oper selected, Kick-Off, Yes: both of oper's end, the self text once, the
    // list refilled.
    void kickOffOwnAndTwoOthers()
    {
        CTestSession first = LoginAs("oper", kOperPassword);
        CTestSession second = LoginAs("oper", kOperPassword);
        QCOMPARE(first.code + second.code, 0);
        int nOperRowsAfter = -1;
        OnLoggedUsers(
            [&](CLoggedUsersDlg& dlg)
            {
                CListCtrlSortEx* list = dlg.GetList();
                zp::ui::testing::SaveScreenshot(&dlg, "AldmoorUsers-logged-in");
                std::vector<int> rows = RowsOf(list, "oper", false);
                QCOMPARE(rows.size(), std::size_t(2));
                rows.push_back(RowsOf(list, "admin", true).at(0));
                SelectRows(list, rows);
                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                ClickId(&dlg, IDC_KICK_OFF);
                nOperRowsAfter = static_cast<int>(RowsOf(list, "oper", false).size());
            });
        QCOMPARE(SessionCode(first.token), 30);
        QCOMPARE(SessionCode(second.token), 30);
        QCOMPARE(m_harness->Messages(), (std::vector<std::string>{users_text::kKickQuestion, kKickSelf}));
        QCOMPARE(nOperRowsAfter, 0);
        QVERIFY(m_harness->App().GetLoginSession() != nullptr);
    }

    // Sorted by Group, the second row kicked off: exactly the session shown in that row ends.
    void sortedRowEndsItsOwnSession()
    {
        CTestSession ann = LoginAs("ann", "annpass12");
        CTestSession dora = LoginAs("dora", "dorapass1");
        CTestSession oper = LoginAs("oper", kOperPassword);
        QCOMPARE(ann.code + dora.code + oper.code, 0);
        std::string kicked;
        OnLoggedUsers(
            [&](CLoggedUsersDlg& dlg)
            {
                CListCtrlSortEx* list = dlg.GetList();
                list->OnColumnClick(2);
                list->OnColumnClick(2); // descending: the server's order and the shown one differ
                int nRow = 1;
                while (list->GetItemText(nRow, 1) == "admin")
                    ++nRow;
                kicked = list->GetItemText(nRow, 1);
                SelectRows(list, {nRow});
                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                ClickId(&dlg, IDC_KICK_OFF);
            });
        QVERIFY(!kicked.empty());
        const std::map<std::string, int> tokens{
            {"ann", ann.token}, {"dora", dora.token}, {"oper", oper.token}};
        for (const auto& [user, token] : tokens)
            QCOMPARE(SessionCode(token) == 30, user == kicked);
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{users_text::kKickQuestion});
    }

    // Kick-Off/Disable on a second admin session: the 46292 text naming admin and the pass goes on to
    // dora's row, whose session ends and whose next login answers 11.
    void disableRefusedForAdminPassGoesOn()
    {
        CTestSession adminAgain = LoginAs("admin", kAdminPassword);
        CTestSession dora = LoginAs("dora", "dorapass1");
        QCOMPARE(adminAgain.code + dora.code, 0);
        OnLoggedUsers(
            [&](CLoggedUsersDlg& dlg)
            {
                CListCtrlSortEx* list = dlg.GetList();
                std::vector<int> rows = RowsOf(list, "admin", false);
                const std::vector<int> doraRows = RowsOf(list, "dora", false);
                rows.insert(rows.end(), doraRows.begin(), doraRows.end());
                SelectRows(list, rows);
                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                ClickId(&dlg, IDC_KICK_OFF_DISABLE);
            });
        const std::vector<std::string> messages = m_harness->Messages();
        QVERIFY(messages.size() >= 2);
        QCOMPARE(messages[0], std::string(users_text::kKickDisableQuestion));
        QVERIFY(std::count(messages.begin(), messages.end(),
                           "You cannot disable system created user:  admin") >= 1);
        QCOMPARE(SessionCode(adminAgain.token) == 30, false);
        QCOMPARE(SessionCode(dora.token), 30);
        QCOMPARE(LoginCode("dora", "dorapass1"), 11);
        QCOMPARE(UpdateUserAccess(m_admin.token, "dora", 1), 0);
    }

    // No at the question sends nothing.
    void noSendsNothing()
    {
        CTestSession ann = LoginAs("ann", "annpass12");
        QCOMPARE(ann.code, 0);
        OnLoggedUsers(
            [&](CLoggedUsersDlg& dlg)
            {
                SelectRows(dlg.GetList(), RowsOf(dlg.GetList(), "ann", false));
                m_harness->Ui().QueueAnswer(zp::ui::IDNO);
                ClickId(&dlg, IDC_KICK_OFF);
            });
        QCOMPARE(SessionCode(ann.token) == 30, false);
    }

    // The row at the noted index gone after the pass: the row before it is selected.
    void selectionMovesToTheRowBefore()
    {
        CTestSession zoe = LoginAs("zoe", "zoepass12");
        QCOMPARE(zoe.code, 0);
        int nSelected = -2, nCount = -1;
        OnLoggedUsers(
            [&](CLoggedUsersDlg& dlg)
            {
                CListCtrlSortEx* list = dlg.GetList();
                list->SetSortOrder(1, TRUE); // by user name: zoe last
                list->SortItems();
                const int nLast = list->GetItemCount() - 1;
                QCOMPARE(list->GetItemText(nLast, 1), std::string("zoe"));
                SelectRows(list, {nLast});
                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                ClickId(&dlg, IDC_KICK_OFF);
                nCount = list->GetItemCount();
                nSelected = list->GetNextSelectedItem(-1);
            });
        QCOMPARE(SessionCode(zoe.token), 30);
        QVERIFY(nCount > 0);
        QCOMPARE(nSelected, nCount - 1);
    }

private:
    // The Users page's Logged In Users; drive runs in the dialog, which is then closed.
    void OnLoggedUsers(const std::function<void(CLoggedUsersDlg&)>& drive)
    {
        bool bShown = false;
        QVERIFY(OnUsersPage(*m_harness->App().GetMainFrame(),
                            [&](CUserAdministrationDlg& page, CAdministrationDlg&)
                            {
                                WhenModal<CLoggedUsersDlg>(
                                    [&](CLoggedUsersDlg& dlg)
                                    {
                                        bShown = true;
                                        m_harness->Ui().messageBoxes.clear();
                                        drive(dlg);
                                        if (!dlg.IsEnding())
                                            ClickId(&dlg, IDC_SESSIONS_CLOSE);
                                    });
                                ClickId(&page, IDC_LOGGED_IN_USERS);
                            }));
        QVERIFY(bShown);
    }
};

ZP_QTEST_SUITE(AldmoorUsersLoggedIn, AldmoorUsersLoggedInTest)
#include "AldmoorUsersLoggedInTest.moc"
