// The groups page of the Administration sheet, the group sheet and its Permissions and Users pages against
// the real security server, logged in as admin through the login dialog; a second client (a session of the
// test) changes groups behind the sheet's back. Screenshots of the page and of the sheet's pages.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/GroupAdministrationDlg.h"
#include "Client/Aldmoor/Admin/GroupPermissionsPage.h"
#include "Client/Aldmoor/Admin/GroupUsersPage.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Com/Guid.h"
#include "Com/Variant.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "UiTesting.h"

#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace zp::client::test;

namespace
{
namespace S = Zephrin::Security;

// The test's own objects of the security server, kept until the client run time stops.
std::vector<std::shared_ptr<zp::remote::CRemoteObject>>& SheetKeptObjects()
{
    // Built on first use and shared by the helpers below. cleanupTestCase() empties it while the
    // site is being stopped; left alone, a static would hold its objects until the process exits.
    static std::vector<std::shared_ptr<zp::remote::CRemoteObject>> kept;
    return kept;
}

// Activates the class on localhost and asks for one facet in the same call. The cast is unchecked,
// so the facet name must match Prx: a wrong pair would show up only when a method is called.
// Returns null when the activation or the facet fails.
template <class Prx> std::shared_ptr<Prx> GroupsTestObject(REFCLSID clsid, const char* facet)
{
    auto& kept = SheetKeptObjects();
    std::shared_ptr<zp::remote::CRemoteObject> object;
    // The slot starts as E_NOINTERFACE, so a facet that was not filled in counts as a failure even
    // if the activation itself succeeded.
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    kept.push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

short GroupIdNamed(int token, const std::string& name)
{
    // The full qualification is needed: inside this namespace the plain name finds the
    // two-argument function and hides the three-argument helper.
    return zp::client::test::GroupIdNamed(token, name, SheetKeptObjects());
}

// A group as the server answers GetGroup (code -1: the call failed).
struct GroupRecord
{
    std::string name;
    std::string description;
    // Starts at -1 so that a failed call cannot pass for a real mask such as 0 or 5.
    int mask = -1;
    int passThrough = 0;
    int users = 0;
    std::vector<int> hidden;
    bool bHiddenEmpty = false;
    int code = -1;
};
// Fetches the group through the query facet. The call's results land in the record and in two
// variants, from which the user count and the hidden ids are then taken. Callers must look at code
// first, because the other fields keep their defaults when nothing was answered.
GroupRecord GetGroupRecord(int token, short groupId)
{
    GroupRecord record;
    const auto query = GroupsTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
    std::shared_ptr<Zephrin::Types::Variant> users, hidden;
    // A missing proxy and a failed call end the same way, with code -1, whatever the server code
    // was.
    if (!query || FAILED(zp::remote::Modal(
                      [&]
                      {
                          return query->GetGroup(token, groupId, record.name, record.description, record.mask,
                                                 record.passThrough, users, hidden, record.code);
                      })))
        record.code = -1;
    // The count is the length of the array's first dimension, one element for each user: a group
    // with two users gives 2. Without a variant or bounds it stays 0.
    if (users && !users->bounds.empty())
        record.users = users->bounds[0].cElements;
    // No variant at all and a variant of type VT_EMPTY both count as having no hidden units.
    record.bHiddenEmpty = !hidden || hidden->vt == VT_EMPTY;
    if (hidden)
        record.hidden.assign(hidden->integers.begin(), hidden->integers.end());
    return record;
}

// The second client's update of the group's description (everything else as loaded).
int SetGroupDescription(int token, short groupId, const std::string& description)
{
    // UpdateGroup takes the whole record, so the current one is read first and its name, mask and
    // pass-through value are sent back with the new description.
    const GroupRecord record = GetGroupRecord(token, groupId);
    const auto admin = GroupsTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    // Stops before writing when the group could not be read; otherwise the default fields, mask -1
    // among them, would be sent as the group's data.
    if (record.code != 0 || !admin)
        return -1;
    // Users and hidden units go out as one shared empty variant, not as loaded. That suits the
    // groups passed here, which are newly added and have neither.
    const auto empty = std::make_shared<Zephrin::Types::Variant>();
    int code = -1;
    if (FAILED(zp::remote::Modal(
            [&]
            {
                return admin->UpdateGroup(token, groupId, record.name, description, record.mask,
                                          record.passThrough, empty, empty, code);
            })))
        return -1;
    return code;
}

// Adds a user whose full name is derived from the login name, so "pairone" becomes "pairone Full".
// Returns the server's code, 0 for success, or -1 when the object or the call failed.
int AddUserTo(int token, const std::string& user, short groupId)
{
    const auto admin = GroupsTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    int code = -1;
    if (!admin ||
        FAILED(zp::remote::Modal(
            [&] { return admin->AddUser(token, user, user + " Full", "", "", "", 1, groupId, code); })))
        return -1;
    return code;
}

// Adds a group straight on the server, without the dialogs. Its description is derived from the
// name, so "EditA" gets "EditA group"; a test that needs another one has to set it afterwards.
// Returns codes as AddUserTo does.
int AddGroupAt(int token, const std::string& name, int mask)
{
    const auto admin = GroupsTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    const auto empty = std::make_shared<Zephrin::Types::Variant>();
    int code = -1;
    if (!admin ||
        FAILED(zp::remote::Modal(
            [&] { return admin->AddGroup(token, name, name + " group", mask, 1, empty, empty, code); })))
        return -1;
    return code;
}

// Reads one column from top to bottom, so comparing the result checks the order of the rows as
// well as their texts.
std::vector<std::string> SheetColumn(CListCtrlSortEx* list, int nColumn = 0)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetItemCount(); ++i)
        texts.push_back(list->GetItemText(i, nColumn));
    return texts;
}

// Gives the first row whose cell equals the name exactly, or -1 if there is none. The column is a
// parameter because group names stand in column 0 but user names in column 1.
int RowNamed(CListCtrlSortEx* list, const std::string& name, int nColumn = 0)
{
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, nColumn) == name)
            return i;
    return -1;
}

// Replaces the selection with the named rows. Each name must be in the list, since the index from
// RowNamed goes to SelectItem unchecked.
void SelectRows(CListCtrlSortEx* list, const std::vector<std::string>& names, int nColumn = 0)
{
    list->clearSelection();
    for (const std::string& name : names)
        list->SelectItem(RowNamed(list, name, nColumn));
}

std::vector<std::string> SheetTabs(zp::ui::CPropertySheet& sheet)
{
    std::vector<std::string> captions;
    if (auto* tabs = sheet.findChild<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            captions.push_back(tabs->tabText(i).toStdString());
    return captions;
}

// Built once, during static initialization, by calling the lambda on the spot. It keeps the order
// of the privilege table, which is also the order the tests expect in the page's lists.
const std::vector<std::string> kAllLabels = []
{
    std::vector<std::string> labels;
    for (const CSecPermission& privilege : CGroupPermissionsPage::PrivilegeTable())
        labels.push_back(privilege.m_strLabel);
    return labels;
}();
} // namespace

// One site, one client and one admin login serve the whole class, so groups added by one test are
// still on the server in the next. Every test or data row that adds groups therefore uses names of
// its own.
class AldmoorGroupsSheetTest : public CAdminClientTest
{
    Q_OBJECT

    // The groups page of a running Administration sheet; the sheet is cancelled afterwards.
    bool OnGroupsPage(const std::function<void(CGroupAdministrationDlg&, CAdministrationDlg&)>& drive)
    {
        // The callback runs while the sheet is open, and this call comes back once it has closed.
        // Tests copy what they see into locals and compare them afterwards, because a failing
        // QVERIFY or QCOMPARE inside a lambda leaves only that lambda and not the test.
        return RunAdministration(*m_harness->App().GetMainFrame(),
                                 [&](CAdministrationDlg& sheet)
                                 {
                                     auto* page = dynamic_cast<CGroupAdministrationDlg*>(
                                         ShowAdminPage(sheet, "Groups"));
                                     QVERIFY(page != nullptr);
                                     drive(*page, sheet);
                                     // The callback may have closed the sheet itself, and then
                                     // Cancel must not be clicked again.
                                     if (!sheet.IsEnding())
                                         sheet.GetButton(zp::ui::IDCANCEL)->click();
                                 });
    }
    // The group sheet of the named group (Edit) or of a new group (empty name) runs drive.
    void RunGroupSheet(CGroupAdministrationDlg& page, const std::string& group,
                       const std::function<void(CNewGroupDlg&)>& drive)
    {
        // The handler is set up before the button is clicked, because the click opens a modal
        // sheet and comes back only after it has closed. Whatever follows RunGroupSheet in a test
        // thus sees the groups page after the sheet.
        WhenModal<CNewGroupDlg>(
            [&](CNewGroupDlg& dlg)
            {
                drive(dlg);
                if (!dlg.IsEnding())
                    dlg.GetButton(zp::ui::IDCANCEL)->click();
            });
        if (group.empty())
            ClickId(&page, IDC_GROUP_NEW);
        else
        {
            // Edit works on the selected row, so the selection has to come first.
            SelectRows(page.GetGroupsListCtrl(), {group});
            ClickId(&page, IDC_GROUP_EDIT);
        }
    }
    CGroupPermissionsPage* ShowPermissions(CNewGroupDlg& dlg)
    {
        // Page 0 is Permissions for new and existing groups alike. Activating it matters: a
        // permissions page that was not shown leaves the group's mask alone, which the rename test
        // relies on.
        dlg.SetActivePage(0);
        return dlg.PermissionsPage();
    }

private slots:
    void initTestCase() { QVERIFY(StartLoggedIn(true)); }
    void cleanupTestCase()
    {
        StopSite([] { SheetKeptObjects().clear(); });
    }
    // Runs before each data row too, so the message comparisons see only the boxes of the current
    // row.
    void init() { m_harness->Ui().messageBoxes.clear(); }

    void pageListsTheServersGroups()
    {
        std::vector<std::string> names, descriptions;
        int nSelected = -1;
        bool bEdit = false, bDelete = false;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg& sheet)
            {
                sheet.resize(520, 360);
                QTest::qWait(50);
                zp::ui::testing::SaveScreenshot(&sheet, "AldmoorGroups-page");
                names = SheetColumn(page.GetGroupsListCtrl(), 0);
                descriptions = SheetColumn(page.GetGroupsListCtrl(), 1);
                // Searching from -1 starts before the first row and gives the first selected one;
                // -1 as the result means no selection.
                nSelected = page.GetGroupsListCtrl()->GetNextSelectedItem(-1);
                bEdit = page.GetDlgItem(IDC_GROUP_EDIT)->isEnabled();
                bDelete = page.GetDlgItem(IDC_GROUP_DELETE)->isEnabled();
            }));
        QVERIFY(std::find(names.begin(), names.end(), "Administrators") != names.end());
        const auto at = std::find(names.begin(), names.end(), "operators");
        QVERIFY(at != names.end());
        // The two columns were read from the same list one after the other, so the position of
        // "operators" among the names also picks its description.
        QCOMPARE(descriptions[static_cast<size_t>(at - names.begin())], std::string("Operators"));
        QCOMPARE(nSelected, 0);
        QVERIFY(bEdit && bDelete);
        QVERIFY(m_harness->Messages().empty());
    }

    // New with one privilege moved, and with the name only: the mask, empty users and hidden units, the
    // new row selected; a new group has no Users tab.
    void newGroupSendsItsMask_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bMove");
        QTest::addColumn<int>("mask");
        // Moving this one privilege must set a single bit, 16; with nothing moved, the mask sent
        // is 0.
        QTest::newRow("Launch Monitoring View moved") << "Viewers" << true << 16;
        QTest::newRow("only the name") << "Plain" << false << 0;
    }
    void newGroupSendsItsMask()
    {
        QFETCH(QString, name);
        QFETCH(bool, bMove);
        QFETCH(int, mask);
        std::vector<std::string> tabs;
        std::string selected;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(page, "",
                              [&](CNewGroupDlg& dlg)
                              {
                                  tabs = SheetTabs(dlg);
                                  TypeInto(dlg.GetDlgItem(IDC_GROUP_NAME), name.toStdString());
                                  if (bMove)
                                  {
                                      CGroupPermissionsPage* perms = ShowPermissions(dlg);
                                      SelectRows(perms->AvailableList(), {"Launch Monitoring View"});
                                      ClickId(perms, IDC_PERM_RIGHT);
                                      QTest::qWait(50);
                                      zp::ui::testing::SaveScreenshot(&dlg,
                                                                      "AldmoorGroups-sheet-permissions");
                                  }
                                  dlg.GetButton(zp::ui::IDOK)->click();
                              });
                // By now the sheet has closed and the groups page has taken in the new group. If
                // no row is selected, the name stays empty and the comparison below fails.
                const int nItem = page.GetGroupsListCtrl()->GetNextSelectedItem(-1);
                if (nItem >= 0)
                    selected = page.GetGroupsListCtrl()->GetItemText(nItem, 0);
            }));
        // Only two tabs here, so index 1 means QNBs for a new group but Users for an existing one.
        QCOMPARE(tabs, (std::vector<std::string>{"Permissions", "QNBs"}));
        QCOMPARE(selected, name.toStdString());
        // Reads the group back from the server through the test's own object, so the check does
        // not depend on what the page displays.
        const GroupRecord record =
            GetGroupRecord(m_admin.token, GroupIdNamed(m_admin.token, name.toStdString()));
        QCOMPARE(record.code, 0);
        QCOMPARE(record.mask, mask);
        QVERIFY(record.bHiddenEmpty);
        QCOMPARE(record.users, 0);
        QVERIFY(m_harness->Messages().empty());
    }

    // Refused names: the message, the sheet stays with the typed name.
    void refusedNamesKeepTheSheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("blanks") << "   " << groups_text::kNameEmpty;
        QTest::newRow("existing") << "operators"
                                  << "Group name already exists";
    }
    void refusedNamesKeepTheSheet()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        bool bStayed = false;
        std::string typed;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(
                    page, "",
                    [&](CNewGroupDlg& dlg)
                    {
                        TypeInto(dlg.GetDlgItem(IDC_GROUP_NAME), name.toStdString());
                        dlg.GetButton(zp::ui::IDOK)->click();
                        // Has to be noted inside the callback, because RunGroupSheet cancels the
                        // sheet right after it.
                        bStayed = dlg.isVisible() && !dlg.IsEnding();
                        typed = static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_GROUP_NAME))->text().toStdString();
                    });
            }));
        QVERIFY(bStayed);
        // The typed text must come back unchanged: the three blanks are refused but stay in the
        // field as three blanks.
        QCOMPARE(typed, name.toStdString());
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{message.toStdString()});
    }

    // OK without a change sends nothing (another client's change stays); ">>" then "<<" marks the sheet
    // changed and OK sends the loaded record over the other client's change.
    void unchangedSheetSendsNothing_data()
    {
        QTest::addColumn<bool>("bMoves");
        QTest::addColumn<QString>("description");
        // The text is the description expected on the server at the end. Without moves the other
        // client's "changed elsewhere" survives; with them the sheet writes back "Edited", the
        // text it loaded when it opened.
        QTest::newRow("OK unchanged") << false << "changed elsewhere";
        QTest::newRow(">> then <<") << true << "Edited";
    }
    void unchangedSheetSendsNothing()
    {
        QFETCH(bool, bMoves);
        QFETCH(QString, description);
        // Each row edits a group of its own, because the first row's group is still there when the
        // second one runs.
        QCOMPARE(AddGroupAt(m_admin.token, bMoves ? "EditB" : "EditA", 0), 0);
        const std::string group = bMoves ? "EditB" : "EditA";
        const short id = GroupIdNamed(m_admin.token, group);
        QVERIFY(SetGroupDescription(m_admin.token, id, "Edited") == 0);
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(page, group,
                              [&](CNewGroupDlg& dlg)
                              {
                                  // Must happen while the sheet is open: it has already loaded
                                  // "Edited", so what it holds and what the server holds now
                                  // differ.
                                  QCOMPARE(SetGroupDescription(m_admin.token, id, "changed elsewhere"), 0);
                                  if (bMoves)
                                  {
                                      CGroupPermissionsPage* perms = ShowPermissions(dlg);
                                      // Moving everything over and back leaves the mask at 0 as
                                      // before. The sheet counts as changed because something was
                                      // moved, not because the result differs.
                                      ClickId(perms, IDC_PERM_ALL_RIGHT);
                                      ClickId(perms, IDC_PERM_ALL_LEFT);
                                  }
                                  dlg.GetButton(zp::ui::IDOK)->click();
                              });
            }));
        const GroupRecord record = GetGroupRecord(m_admin.token, id);
        QCOMPARE(record.description, description.toStdString());
        QCOMPARE(record.mask, 0);
        QVERIFY(m_harness->Messages().empty());
    }

    // A renamed group: the users page shows the new name for its users; the permissions page never shown
    // leaves the loaded mask.
    void renamedGroupShowsOnTheUsersPage()
    {
        // A mask other than 0 is needed here; with 0, a mask lost on the way could not be told
        // from one that was kept.
        QCOMPARE(AddGroupAt(m_admin.token, "renameme", 5), 0);
        const short id = GroupIdNamed(m_admin.token, "renameme");
        QCOMPARE(AddUserTo(m_admin.token, "renamed1", id), 0);
        std::string groupOfUser;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg& sheet)
            {
                RunGroupSheet(page, "renameme",
                              [&](CNewGroupDlg& dlg)
                              {
                                  // The name must end up as exactly "renamed", so the typed text
                                  // has to replace "renameme" and not add to it.
                                  TypeInto(dlg.GetDlgItem(IDC_GROUP_NAME), "renamed");
                                  dlg.GetButton(zp::ui::IDOK)->click();
                              });
                // Page 0 of the Administration sheet lists the users, with the login name in
                // column 1 and the group in column 2. It is read with that sheet still open, so
                // the new name must have reached it without a reopening.
                auto* users = dynamic_cast<CUserAdministrationDlg*>(sheet.GetPage(0));
                const int nRow = RowNamed(users->GetUsersListCtrl(), "renamed1", 1);
                if (nRow >= 0)
                    groupOfUser = users->GetUsersListCtrl()->GetItemText(nRow, 2);
            }));
        QCOMPARE(groupOfUser, std::string("renamed"));
        const GroupRecord record = GetGroupRecord(m_admin.token, id);
        QCOMPARE(record.name, std::string("renamed"));
        QCOMPARE(record.mask, 5);
        QVERIFY(m_harness->Messages().empty());
    }

    // Delete: the refusals keep the row; a deletion selects the next row and the users page loses the
    // group's users.
    void deleteGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("users");
        QTest::addColumn<bool>("bLoggedIn");
        QTest::addColumn<QString>("message");
        // An empty message stands for a deletion that goes through; any other text is the refusal
        // expected after the question.
        QTest::newRow("Administrators")
            << "Administrators" << 0 << false << "You cannot delete Administrator group";
        QTest::newRow("two users") << "doomed" << 2 << false << "";
        QTest::newRow("a logged-in user") << "busy" << 1 << true
                                          << "Cannot perform operation because some of the group users have "
                                             "currently logged into the system.";
    }
    void deleteGroup()
    {
        QFETCH(QString, group);
        QFETCH(int, users);
        QFETCH(bool, bLoggedIn);
        QFETCH(QString, message);
        const std::string name = group.toStdString();
        // Declared outside the branch so that the session object lives until the deletion has been
        // tried; the "busy" row needs its user still logged in then.
        CTestSession session;
        // Administrators is on the server from the start, so only the other rows build their group
        // and users, named "doomed0", "doomed1" and so on.
        if (name != "Administrators")
        {
            QCOMPARE(AddGroupAt(m_admin.token, name, 0), 0);
            const short id = GroupIdNamed(m_admin.token, name);
            for (int i = 0; i < users; ++i)
                QCOMPARE(AddUserTo(m_admin.token, name + std::to_string(i), id), 0);
            if (bLoggedIn)
            {
                QVERIFY(m_site->Site().SetPassword(name + "0", "pass-word-1"));
                session = LoginAs(name + "0", "pass-word-1");
                QCOMPARE(session.code, 0);
            }
        }
        int nBefore = -1, nSelected = -2;
        std::vector<std::string> after, userRows;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg& sheet)
            {
                CListCtrlSortEx* list = page.GetGroupsListCtrl();
                // Taken before the click, since a deleted row can no longer be found by name.
                nBefore = RowNamed(list, name);
                SelectRows(list, {name});
                // The answer is queued first because the question comes up during the click and
                // needs its reply at once.
                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                ClickId(&page, IDC_GROUP_DELETE);
                after = SheetColumn(list);
                nSelected = list->GetNextSelectedItem(-1);
                userRows = SheetColumn(
                    dynamic_cast<CUserAdministrationDlg*>(sheet.GetPage(0))->GetUsersListCtrl(), 1);
            }));
        // The question is asked in every row, even for Administrators, so a refusal comes only
        // after Yes.
        std::vector<std::string> expected{groups_text::kDeleteQuestion};
        if (!message.isEmpty())
            expected.push_back(message.toStdString());
        QCOMPARE(m_harness->Messages(), expected);
        const bool bGone = std::find(after.begin(), after.end(), name) == after.end();
        QCOMPARE(bGone, message.isEmpty());
        if (message.isEmpty())
        {
            // The selection stays at the old index, or moves to the new last row if the last one
            // was deleted. With five rows, deleting row 1 gives min(1, 3) = 1 and deleting row 4
            // gives min(4, 3) = 3.
            QCOMPARE(nSelected, std::min(nBefore, static_cast<int>(after.size()) - 1));
            for (int i = 0; i < users; ++i)
                QVERIFY(std::find(userRows.begin(), userRows.end(), name + std::to_string(i)) ==
                        userRows.end());
        }
    }
    void permissionsOfAGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("bButtons");
        QTest::newRow("mask 5") << "five" << true;
        QTest::newRow("id 1") << "Administrators" << false;
    }
    void permissionsOfAGroup()
    {
        QFETCH(QString, group);
        QFETCH(bool, bButtons);
        const std::string name = group.toStdString();
        // Only "five" has to be added; Administrators already exists.
        if (name == "five")
            QCOMPARE(AddGroupAt(m_admin.token, name, 5), 0);
        std::vector<std::string> assigned, available;
        std::vector<bool> enabled;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(
                    page, name,
                    [&](CNewGroupDlg& dlg)
                    {
                        CGroupPermissionsPage* perms = ShowPermissions(dlg);
                        assigned = SheetColumn(perms->AssignedList());
                        available = SheetColumn(perms->AvailableList());
                        for (int nID : {IDC_PERM_ALL_RIGHT, IDC_PERM_RIGHT, IDC_PERM_LEFT, IDC_PERM_ALL_LEFT})
                            enabled.push_back(perms->GetDlgItem(nID)->isEnabled());
                    });
            }));
        if (name == "five")
        {
            // Mask 5 is 4 + 1, two bits, so exactly two privileges are assigned. The rest must be
            // available, in table order.
            QCOMPARE(assigned, (std::vector<std::string>{"Administer Zephrin", "Modify Network Elements"}));
            std::vector<std::string> rest;
            for (const std::string& label : kAllLabels)
                if (label != "Administer Zephrin" && label != "Modify Network Elements")
                    rest.push_back(label);
            QCOMPARE(available, rest);
        }
        else
            QCOMPARE(assigned.size() + available.size(), kAllLabels.size());
        // The four buttons go together: all enabled for "five", whose two lists both hold rows,
        // and all disabled for Administrators.
        for (bool b : enabled)
            QCOMPARE(b, bButtons);
    }

    // ">" with two rows: both appended and the target sorted, the source's selection at the first noted
    // index; ">>" on a new group then "<<".
    void movesBetweenTheLists()
    {
        std::vector<std::string> assigned, availableAfter, allAssigned, allBack;
        std::string selectedInSource;
        std::vector<bool> afterAll;
        bool bModified = false;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(
                    page, "",
                    [&](CNewGroupDlg& dlg)
                    {
                        CGroupPermissionsPage* perms = ShowPermissions(dlg);
                        // Picked in reverse alphabetical order, so the expected "Clear Alarms",
                        // "View Event Log" shows that the target list was sorted.
                        SelectRows(perms->AvailableList(), {"View Event Log", "Clear Alarms"});
                        ClickId(perms, IDC_PERM_RIGHT);
                        assigned = SheetColumn(perms->AssignedList());
                        // Read right after the first move, before later clicks change the
                        // selection. It must be the row that slid into the place of the first one
                        // taken away.
                        const int nSel = perms->AvailableList()->GetNextSelectedItem(-1);
                        if (nSel >= 0)
                            selectedInSource = perms->AvailableList()->GetItemText(nSel, 0);
                        availableAfter = SheetColumn(perms->AvailableList());
                        ClickId(perms, IDC_PERM_LEFT);
                        ClickId(perms, IDC_PERM_LEFT);
                        // Fills the assigned list whichever rows the two "<" clicks took back, so
                        // the next check can expect every label.
                        ClickId(perms, IDC_PERM_ALL_RIGHT);
                        allAssigned = SheetColumn(perms->AssignedList());
                        // Asked in the order ">>", ">", "<", "<<". With the available list empty,
                        // the first two must be off and the last two on.
                        for (int nID : {IDC_PERM_ALL_RIGHT, IDC_PERM_RIGHT, IDC_PERM_LEFT, IDC_PERM_ALL_LEFT})
                            afterAll.push_back(perms->GetDlgItem(nID)->isEnabled());
                        ClickId(perms, IDC_PERM_ALL_LEFT);
                        allBack = SheetColumn(perms->AvailableList());
                        // The lists are back where they began, yet the page must still count as
                        // modified.
                        bModified = perms->m_bModified != FALSE;
                    });
            }));
        QCOMPARE(assigned, (std::vector<std::string>{"Clear Alarms", "View Event Log"}));
        // "Clear Alarms" was row 2: the row now at index 2.
        QCOMPARE(selectedInSource, availableAfter.at(2));
        QCOMPARE(allAssigned, kAllLabels);
        QCOMPARE(afterAll, (std::vector<bool>{false, false, true, true}));
        QCOMPARE(allBack, kAllLabels);
        QVERIFY(bModified);
    }

    // The Users tab: the group's users with the server's status texts; Delete at once, kept after Cancel,
    // gone from the Administration users page; the last admin refused; the only row left disables Delete.
    void usersPageOfTheSheet()
    {
        QCOMPARE(AddGroupAt(m_admin.token, "pair", 0), 0);
        const short id = GroupIdNamed(m_admin.token, "pair");
        QCOMPARE(AddUserTo(m_admin.token, "pairone", id), 0);
        QCOMPARE(AddUserTo(m_admin.token, "pairtwo", id), 0);
        std::vector<std::string> tabs, userNames, status, adminUsers;
        bool bDeleteAfter = true;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg& sheet)
            {
                RunGroupSheet(page, "pair",
                              [&](CNewGroupDlg& dlg)
                              {
                                  tabs = SheetTabs(dlg);
                                  // Index 1 is the Users tab only because this group already
                                  // exists.
                                  dlg.SetActivePage(1);
                                  CGroupUsersPage* users = dlg.UsersPage();
                                  QTest::qWait(50);
                                  zp::ui::testing::SaveScreenshot(&dlg, "AldmoorGroups-sheet-users");
                                  // In this list column 1 is the login name and column 2 the
                                  // status text, unlike the Administration users page, where
                                  // column 2 is the group.
                                  userNames = SheetColumn(users->GetUsersListCtrl(), 1);
                                  status = SheetColumn(users->GetUsersListCtrl(), 2);
                                  SelectRows(users->GetUsersListCtrl(), {"pairone"}, 1);
                                  m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                  ClickId(users, IDC_GROUP_USER_DELETE);
                                  // One of the two users is left, so Delete has to stay enabled;
                                  // deletingTheOnlyRowDisablesDelete() covers the opposite case.
                                  bDeleteAfter = users->GetDlgItem(IDC_GROUP_USER_DELETE)->isEnabled();
                                  // Selects the remaining user before Cancel. "pairtwo" must
                                  // survive that, so closing the sheet may neither undo the first
                                  // deletion nor carry out another.
                                  users->GetUsersListCtrl()->clearSelection();
                                  users->GetUsersListCtrl()->SelectItem(0);
                                  dlg.GetButton(zp::ui::IDCANCEL)->click();
                              });
                adminUsers = SheetColumn(
                    dynamic_cast<CUserAdministrationDlg*>(sheet.GetPage(0))->GetUsersListCtrl(), 1);
            }));
        QCOMPARE(tabs, (std::vector<std::string>{"Permissions", "Users", "QNBs"}));
        QCOMPARE(userNames, (std::vector<std::string>{"pairone", "pairtwo"}));
        const GroupRecord record = GetGroupRecord(m_admin.token, id);
        // The count comes from the server, so it shows that the deletion held although the sheet
        // was cancelled.
        QCOMPARE(record.users, 1);
        QVERIFY(!status.empty() && !status[0].empty());
        QVERIFY(bDeleteAfter);
        QVERIFY(std::find(adminUsers.begin(), adminUsers.end(), "pairone") == adminUsers.end());
        QVERIFY(std::find(adminUsers.begin(), adminUsers.end(), "pairtwo") != adminUsers.end());
        QCOMPARE(m_harness->Messages(), std::vector<std::string>{"Delete user pairone?"});
    }
    void lastAdminCannotBeDeletedHere()
    {
        std::vector<std::string> before, after;
        bool bDelete = true;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(page, "Administrators",
                              [&](CNewGroupDlg& dlg)
                              {
                                  dlg.SetActivePage(1);
                                  CGroupUsersPage* users = dlg.UsersPage();
                                  // The names are taken before and after the attempt, so the
                                  // comparison holds however many users the group has.
                                  before = SheetColumn(users->GetUsersListCtrl(), 1);
                                  SelectRows(users->GetUsersListCtrl(), {"admin"}, 1);
                                  m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                  ClickId(users, IDC_GROUP_USER_DELETE);
                                  after = SheetColumn(users->GetUsersListCtrl(), 1);
                                  bDelete = users->GetDlgItem(IDC_GROUP_USER_DELETE)->isEnabled();
                              });
            }));
        QCOMPARE(after, before);
        QVERIFY(bDelete);
        // The question comes first and the refusal after Yes. Texts are compared exactly,
        // including the two blanks before the name.
        QCOMPARE(m_harness->Messages(),
                 (std::vector<std::string>{"Delete user admin?",
                                           "You cannot delete system created user:  admin"}));
    }
    void deletingTheOnlyRowDisablesDelete()
    {
        QCOMPARE(AddGroupAt(m_admin.token, "single", 0), 0);
        QCOMPARE(AddUserTo(m_admin.token, "singleone", GroupIdNamed(m_admin.token, "single")), 0);
        // Starts as true, and the row count below at -1, so neither check can pass unless the
        // callback has run.
        bool bDelete = true;
        int rows = -1;
        QVERIFY(OnGroupsPage(
            [&](CGroupAdministrationDlg& page, CAdministrationDlg&)
            {
                RunGroupSheet(page, "single",
                              [&](CNewGroupDlg& dlg)
                              {
                                  dlg.SetActivePage(1);
                                  CGroupUsersPage* users = dlg.UsersPage();
                                  // No row is selected by hand here: the click relies on the page
                                  // having selected its only user on opening.
                                  m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                                  ClickId(users, IDC_GROUP_USER_DELETE);
                                  rows = users->GetUsersListCtrl()->GetItemCount();
                                  bDelete = users->GetDlgItem(IDC_GROUP_USER_DELETE)->isEnabled();
                              });
            }));
        QCOMPARE(rows, 0);
        QVERIFY(!bDelete);
    }

private:
};

// The class is declared in a source file with Q_OBJECT, so its generated .moc file has to be
// included below it for the build to link.
ZP_QTEST_SUITE(AldmoorGroupsSheet, AldmoorGroupsSheetTest)
#include "AldmoorGroupsSheetTest.moc"
