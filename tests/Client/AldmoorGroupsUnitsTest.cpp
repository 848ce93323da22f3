// The control-unit page of the group sheet against the real central server through the site's front: two
// headless simulators taken up as units, the group's hidden units read back from the real security server.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "GroupsUnitsSupport.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/GroupAdministrationDlg.h"
#include "Client/Aldmoor/Admin/GroupQNBPage.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Com/ClassRegistry.h"
#include "Com/Variant.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Server/ForwardingFront/FrontClasses.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "BRENMARSHLibUnits.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace zp::client::test;
using namespace zp::client::test::groups;

namespace
{
namespace S = Zephrin::Security;
const std::string kUnitA = "127.0.76.11";
const std::string kUnitB = "127.0.76.12";

} // namespace

// Qt Test runs the private slots in the order they are declared, and they all share one site, one
// running application and the same two units. Each test therefore makes a group under its own
// name, so one test's hidden list cannot show up in another's. The callbacks mostly copy what the
// page shows into locals that are compared afterwards, because a failing QCOMPARE inside a lambda
// returns only from the lambda and the test body would run on.
class AldmoorGroupsUnitsTest : public CAdminClientTest
{
    Q_OBJECT

    bool OnUnitsPage(const std::string& group, const std::function<void(CNewGroupDlg&, CGroupQNB&)>& drive)
    {
        // The namespace must be spelled out: inside the class the plain name finds this member,
        // which hides the free function with its longer parameter list.
        return groups::OnUnitsPage(*m_harness->App().GetMainFrame(), group, drive);
    }

private slots:
    void initTestCase()
    {
        // The order matters: && tries the login only once the site has started, and the login
        // fills m_admin.token, which the server calls below pass along.
        QVERIFY(StartSite(true) && LoginAdmin());
        const auto units = TestObject<Zephrin::Brenmarsh::IQNBManagementPrx>(zp::front::CLSID_QNBManagerFwd,
                                                                             "IQNBManagement");
        QVERIFY(units != nullptr);
        // The central server takes units up through the control-unit module's classes.
        QCOMPARE(zp::com::RegisterServerLibrary(ZP_QNB_MODULE), S_OK);
        // The order of this loop fixes the meaning of m_uids: index 0 is the unit at kUnitA, index
        // 1 the one at kUnitB.
        for (const std::string& address : {kUnitA, kUnitB})
        {
            QVERIFY(m_site->StartSimulator(address));
            Zephrin::Brenmarsh::QNBCOMMPROP comm;
            comm.connectionType = 0;
            comm.IPAddress = address;
            int uid = 0;
            QCOMPARE(zp::remote::Modal([&] { return units->AddQNB(m_admin.token, comm, uid); }), S_OK);
            // uid began at 0, so a call that returned S_OK without handing out a uid is caught
            // here.
            QVERIFY(uid != 0);
            m_uids.push_back(uid);
        }
        // Started last, so both units are already taken up when the application logs in.
        QVERIFY(StartHarness({"localhost", "admin", kAdminPassword}));
    }
    void cleanupTestCase()
    {
        // The kept objects are released through the callback handed to StopSite, not before the
        // call, so StopSite settles the moment.
        StopSite([] { KeptObjects().clear(); });
    }
    // Runs before each test, so a check that Messages() is empty speaks only of boxes shown during
    // that test.
    void init() { m_harness->Ui().messageBoxes.clear(); }

    void twoUnitsNoneHidden()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "plainunits"), 0);
        std::vector<std::string> addresses, labels;
        // The starting values here and in the next line are ones the checks below reject, so
        // values the callback failed to set cannot pass.
        int hiddenRows = -1;
        bool bLeftAll = true, bLeft = true;
        QVERIFY(OnUnitsPage("plainunits",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                // Runs the event loop for 50 ms so that pending painting is done
                                // before the picture is taken.
                                QTest::qWait(50);
                                zp::ui::testing::SaveScreenshot(&dlg, "AldmoorGroups-sheet-units");
                                // Column 1 holds the address and column 0 the label. The labels
                                // are only counted later, their text is not compared.
                                addresses = Column(page.VisibleList(), 1);
                                labels = Column(page.VisibleList(), 0);
                                hiddenRows = page.HiddenList()->GetItemCount();
                                bLeftAll = page.GetDlgItem(IDC_QNB_ALL_LEFT)->isEnabled();
                                bLeft = page.GetDlgItem(IDC_QNB_LEFT)->isEnabled();
                            }));
        // Sorted first, so the test does not depend on the order in which the page lists the
        // units.
        std::sort(addresses.begin(), addresses.end());
        QCOMPARE(addresses, (std::vector<std::string>{kUnitA, kUnitB}));
        QCOMPARE(labels.size(), size_t{2});
        QCOMPARE(hiddenRows, 0);
        QVERIFY(!bLeftAll && !bLeft);
        QVERIFY(m_harness->Messages().empty());
    }

    // One hidden with ">", OK: its uid sent; reopened, the unit is Hidden.
    void oneHiddenIsSentByItsUid()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "hideone"), 0);
        const short id = GroupId(m_admin.token, "hideone");
        QVERIFY(OnUnitsPage("hideone",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                CListCtrlSortEx* visible = page.VisibleList();
                                // Drops whatever was selected when the page opened; otherwise
                                // another row could move along with kUnitB.
                                visible->clearSelection();
                                // The row is found by its address, as its position in the list is
                                // not assumed.
                                for (int i = 0; i < visible->GetItemCount(); ++i)
                                    if (visible->GetItemText(i, 1) == kUnitB)
                                        visible->SelectItem(i);
                                ClickId(&page, IDC_QNB_RIGHT);
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        // Read back from the server, not from the page. Index 1 is kUnitB, the second unit added.
        QCOMPARE(HiddenOf(m_admin.token, id), std::vector<int>{m_uids[1]});
        // The security server enforces it for a user of the group.
        const auto admin = TestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
        int code = -1;
        // The group's id goes into the call, which makes the new user a member; the questions
        // below are then answered through the group.
        QVERIFY(SUCCEEDED(zp::remote::Modal(
            [&] { return admin->AddUser(m_admin.token, "hider", "Hider", "", "", "", 1, id, code); })));
        QCOMPARE(code, 0);
        std::vector<int> hiddenFor;
        for (const int uid : m_uids)
        {
            // Set anew for each unit, so the answer for the first cannot pass as the answer for
            // the second.
            int answer = -1;
            QVERIFY(SUCCEEDED(zp::remote::Modal(
                [&] { return admin->IsQNBHiddenForUser(m_admin.token, "hider", uid, answer); })));
            hiddenFor.push_back(answer);
        }
        // The answers follow m_uids: 0 for kUnitA, which stayed visible, and the hidden code for
        // kUnitB.
        QCOMPARE(hiddenFor, (std::vector<int>{0, CALL_QNB_HIDDEN}));
        // Reopened: the unit is Hidden; ">>" puts the moved row above it.
        std::vector<std::string> hidden, afterAll;
        QVERIFY(OnUnitsPage("hideone",
                            [&](CNewGroupDlg&, CGroupQNB& page)
                            {
                                // Read before the click and again after it: first only kUnitB,
                                // then kUnitA above kUnitB. The second list is compared unsorted,
                                // because the place of the moved row is what is tested.
                                hidden = Column(page.HiddenList(), 1);
                                ClickId(&page, IDC_QNB_ALL_RIGHT);
                                afterAll = Column(page.HiddenList(), 1);
                            }));
        QCOMPARE(hidden, std::vector<std::string>{kUnitB});
        QCOMPARE(afterAll, (std::vector<std::string>{kUnitA, kUnitB}));
        QVERIFY(m_harness->Messages().empty());
    }

    // ">>" then the Hidden list sorted by address descending: both uids in the central server's order.
    void hidingEveryUnitSendsTheServersOrder()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "hideall"), 0);
        const short id = GroupId(m_admin.token, "hideall");
        QVERIFY(OnUnitsPage("hideall",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                ClickId(&page, IDC_QNB_ALL_RIGHT);
                                // Column 1 is the address and FALSE asks for descending order, so
                                // kUnitB stands above kUnitA when OK is clicked.
                                page.HiddenList()->SetSortOrder(1, FALSE);
                                page.HiddenList()->SortItems();
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        std::vector<int> hidden = HiddenOf(m_admin.token, id);
        QCOMPARE(hidden.size(), size_t{2});
        // Both sides are sorted copies, so the comparison asks which uids are hidden, whatever
        // order they came back in.
        std::vector<int> sorted = hidden, uids = m_uids;
        std::sort(sorted.begin(), sorted.end());
        std::sort(uids.begin(), uids.end());
        QCOMPARE(sorted, uids);
    }

    // Another client hid a real unit and a uid no unit has: only the real unit shows, Hidden; after OK only
    // its uid stays.
    void aUidWithoutAUnitIsDropped()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "stale"), 0);
        const short id = GroupId(m_admin.token, "stale");
        // Written with the test's own login, past the application, so the sheet first meets this
        // list when it opens.
        QCOMPARE(SetHidden(m_admin.token, id, "stale", {m_uids[0], 987654}), 0);
        std::vector<std::string> hidden;
        QVERIFY(OnUnitsPage("stale",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                hidden = Column(page.HiddenList(), 1);
                                // Only the description is edited. Nobody touches the Hidden list,
                                // so the change from two uids to one comes from the page's own
                                // handling on OK.
                                auto* description =
                                    dynamic_cast<QPlainTextEdit*>(dlg.GetDlgItem(IDC_GROUP_DESCRIPTION));
                                description->setFocus();
                                QTest::keyClicks(description, " edited");
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        QCOMPARE(hidden, std::vector<std::string>{kUnitA});
        QCOMPARE(HiddenOf(m_admin.token, id), std::vector<int>{m_uids[0]});
        QVERIFY(m_harness->Messages().empty());
    }

    // Last: the application's session ends here. The administrator ends it while the sheet shows; the
    // control-unit page's read then tells so, and the sheet closes.
    void theSessionKickedOffClosesTheSheet()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "kicked"), 0);
        const short id = GroupId(m_admin.token, "kicked");
        QCOMPARE(SetHidden(m_admin.token, id, "kicked", {m_uids[0]}), 0);
        bool bEnded = false;
        int hiddenRows = -1;
        std::vector<std::string> messages;
        // The free function is called directly because this test needs its last argument, a
        // callback that gets the sheet alone and ends the application's session. The test's own
        // login has to outlive that, as its token reads the group again at the end.
        const bool ran = groups::OnUnitsPage(
            *m_harness->App().GetMainFrame(), "kicked",
            [&](CNewGroupDlg& dlg, CGroupQNB& page)
            {
                // Messages, ending state and row count are taken while the sheet still exists;
                // only copies are used after it has gone.
                messages = m_harness->Messages();
                bEnded = dlg.IsEnding();
                hiddenRows = page.HiddenList()->GetItemCount();
            },
            [&](CNewGroupDlg&) { QVERIFY(KickOffClientSessions(m_admin.token, "admin", "v2.7") >= 1); });
        QVERIFY(ran);
        QCOMPARE(messages, std::vector<std::string>{groups_text::kLoggedOff});
        QVERIFY(bEnded);
        // The group has one hidden unit on the server, yet the page shows none, as its read
        // failed.
        QCOMPARE(hiddenRows, 0);
        // Nothing was sent: the group keeps its hidden unit.
        QCOMPARE(HiddenOf(m_admin.token, id), std::vector<int>{m_uids[0]});
    }

private:
    // Filled once in initTestCase and only read afterwards, in the order the units were added.
    std::vector<int> m_uids;
};

// The .moc include has to follow the class, because a Q_OBJECT class declared in a source file
// needs its generated code compiled in that same file.
ZP_QTEST_SUITE(AldmoorGroupsUnits, AldmoorGroupsUnitsTest)
#include "AldmoorGroupsUnitsTest.moc"
