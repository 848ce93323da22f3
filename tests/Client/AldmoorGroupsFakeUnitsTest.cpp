// The control-unit page of the group sheet with the fake central server of tests/Yarrowfen behind the real
// front, for the unit lists the real central server cannot play (120 units, two units with one address, a
// unit without one, four units) and an interface its twin lacks; the real security server keeps the groups.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "GroupsUnitsSupport.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/GroupQNBPage.h"
#include "Client/Aldmoor/Admin/NewGroupDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Com/Guid.h"
#include "Common/ListCtrlSortEx.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Server/ForwardingFront/FrontClasses.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "BRENMARSHLibRecords.h"
#include "YarrowfenTest.h"

#include <Ice/Proxy.h>

#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>

using namespace zp::client::test;
using namespace zp::client::test::groups;

namespace
{
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;

// The fake central server's manifest line under the five central class ids.
std::string GroupsFakeCentralLine()
{
    std::string line = "Central zp_yarrowfen_fakecentral sta";
    for (const CLSID& c : {zp::front::CLSID_QNBManagerCentral, zp::front::CLSID_ZDAManagerCentral,
                           zp::front::CLSID_JBNManagerCentral, zp::front::CLSID_JBNPortManagerCentral,
                           zp::front::CLSID_SystemControllerManagerCentral})
        line += " " + StringFromGUID(c);
    return line;
}

B::QNBINFO GroupsUnit(int uid, const std::string& label, const std::string& address)
{
    return B::QNBINFO{1, 0, 0, label, "", "", "", address, "", uid};
}
} // namespace

class AldmoorGroupsFakeUnitsTest : public CAdminClientTest
{
    Q_OBJECT

    // A call on the fake's control facet (its state is the process's, whichever object reaches it).
    template <class F> void Control(F&& call)
    {
        QCOMPARE(zp::remote::Modal(
                     [&]
                     {
                         call(*m_control);
                         return S_OK;
                     }),
                 S_OK);
    }
    void SetUnits(const B::QNBInfoSeq& units)
    {
        Control([&](T::IFakeCentralPrx& c) { c.SetUnits(0, "10.9.9.9", units); });
    }
    int QnbListCalls()
    {
        T::CallSeq calls;
        Control([&](T::IFakeCentralPrx& c) { calls = c.Calls(); });
        return static_cast<int>(std::count(calls.begin(), calls.end(), "IConfigReport.GetQNBList"));
    }
    bool OnUnitsPage(const std::string& group, const std::function<void(CNewGroupDlg&, CGroupQNB&)>& drive)
    {
        return groups::OnUnitsPage(*m_harness->App().GetMainFrame(), group, drive);
    }
    // A new group of the name; its id.
    short NewGroup(const std::string& name)
    {
        [&] { QCOMPARE(AddGroupNamed(m_admin.token, name), 0); }();
        return GroupId(m_admin.token, name);
    }

private slots:
    void initTestCase()
    {
        m_site = std::make_unique<CClientTestSite>(std::vector<std::string>{}, std::string(),
                                                   GroupsFakeCentralLine());
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(m_site->WriteClientDir(), static_cast<long>(ERROR_SUCCESS));
        QCOMPARE(StartClient(), S_OK);
        QVERIFY(LoginAdmin());
        zp::remote::RemoteQI qi{"IFakeCentral", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(zp::front::CLSID_ZDAManagerCentral, "localhost", 1, &qi,
                                              &m_controlObject),
                 S_OK);
        QCOMPARE(qi.hr, S_OK);
        m_control = Ice::uncheckedCast<T::IFakeCentralPrx>(qi.itf);
        QVERIFY(StartHarness({"localhost", "admin", kAdminPassword}));
    }
    void cleanupTestCase()
    {
        StopSite(
            [this]
            {
                KeptObjects().clear();
                m_control.reset();
                m_controlObject.reset();
            });
    }
    void init()
    {
        m_harness->Ui().messageBoxes.clear();
        Control([](T::IFakeCentralPrx& c) { c.Clear(); });
    }

    // More units than the first room: the full-room refusal is asked again with room for all; all 120
    // listed, and hiding every one sends every uid in the central server's order.
    void aHundredAndTwentyUnitsAreAllListed()
    {
        B::QNBInfoSeq units;
        std::vector<int> uids;
        for (int i = 0; i < 120; ++i)
        {
            units.push_back(GroupsUnit(1000 + i, "Unit " + std::to_string(i),
                                       "10.1." + std::to_string(i / 100) + "." + std::to_string(i % 100)));
            uids.push_back(1000 + i);
        }
        SetUnits(units);
        const short id = NewGroup("many");
        int visible = -1;
        QVERIFY(OnUnitsPage("many",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                visible = page.VisibleList()->GetItemCount();
                                ClickId(&page, IDC_QNB_ALL_RIGHT);
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        QCOMPARE(visible, 120);
        QCOMPARE(QnbListCalls(), 2);
        QCOMPARE(HiddenOf(m_admin.token, id), uids);
        QVERIFY(m_harness->Messages().empty());
    }

    // Two units with one address and one without: the hidden row's own unit is sent.
    void aHiddenRowSendsItsOwnUnit()
    {
        SetUnits({GroupsUnit(11, "Twin A", "10.0.0.5"), GroupsUnit(12, "Twin B", "10.0.0.5"),
                  GroupsUnit(13, "Bare", "")});
        const struct
        {
            const char* group;
            const char* label;
            int uid;
        } rows[] = {
            {"twinb", "Twin B", 12},
            {"twina", "Twin A", 11},
            {"bare", "Bare", 13},
        };
        for (const auto& row : rows)
        {
            const short id = NewGroup(row.group);
            QVERIFY(OnUnitsPage(row.group,
                                [&](CNewGroupDlg& dlg, CGroupQNB& page)
                                {
                                    HideByLabel(page, row.label);
                                    dlg.GetButton(zp::ui::IDOK)->click();
                                }));
            QCOMPARE(HiddenOf(m_admin.token, id), std::vector<int>{row.uid});
            // Reopened: that row alone is Hidden.
            std::vector<std::string> hidden;
            QVERIFY(OnUnitsPage(row.group, [&](CNewGroupDlg&, CGroupQNB& page)
                                { hidden = Column(page.HiddenList(), 0); }));
            QCOMPARE(hidden, std::vector<std::string>{row.label});
        }
        QVERIFY(m_harness->Messages().empty());
    }

    // Visible A, B, C with D Hidden, ">>": Hidden C, B, A, D; OK sends all four in the server's order.
    void moveAllPutsTheRowsOnTopInReverse()
    {
        SetUnits({GroupsUnit(21, "Unit A", "10.0.1.1"), GroupsUnit(22, "Unit B", "10.0.1.2"),
                  GroupsUnit(23, "Unit C", "10.0.1.3"), GroupsUnit(24, "Unit D", "10.0.1.4")});
        const short id = NewGroup("reverse");
        QCOMPARE(SetHidden(m_admin.token, id, "reverse", {24}), 0);
        std::vector<std::string> visible, hidden, moved, movedAddresses;
        QVERIFY(OnUnitsPage("reverse",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                visible = Column(page.VisibleList(), 0);
                                hidden = Column(page.HiddenList(), 0);
                                ClickId(&page, IDC_QNB_ALL_RIGHT);
                                moved = Column(page.HiddenList(), 0);
                                movedAddresses = Column(page.HiddenList(), 1);
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        QCOMPARE(visible, (std::vector<std::string>{"Unit A", "Unit B", "Unit C"}));
        QCOMPARE(hidden, std::vector<std::string>{"Unit D"});
        QCOMPARE(moved, (std::vector<std::string>{"Unit C", "Unit B", "Unit A", "Unit D"}));
        QCOMPARE(movedAddresses, (std::vector<std::string>{"10.0.1.3", "10.0.1.2", "10.0.1.1", "10.0.1.4"}));
        QCOMPARE(HiddenOf(m_admin.token, id), (std::vector<int>{21, 22, 23, 24}));
        // Reopened, Hidden is sorted; "<<" puts its rows into the empty Visible in the reverse order.
        std::vector<std::string> reopened, back;
        QVERIFY(OnUnitsPage("reverse",
                            [&](CNewGroupDlg&, CGroupQNB& page)
                            {
                                reopened = Column(page.HiddenList(), 0);
                                ClickId(&page, IDC_QNB_ALL_LEFT);
                                back = Column(page.VisibleList(), 0);
                            }));
        QCOMPARE(reopened, (std::vector<std::string>{"Unit A", "Unit B", "Unit C", "Unit D"}));
        QCOMPARE(back, (std::vector<std::string>{"Unit D", "Unit C", "Unit B", "Unit A"}));
        QVERIFY(m_harness->Messages().empty());
    }

    // The front's object without its twin's IConfigReport: 46239, both lists empty, and OK keeps the group's
    // loaded hidden units.
    void theFrontWithoutItsTwinKeepsTheHiddenUnits()
    {
        SetUnits({GroupsUnit(31, "Unit E", "10.0.2.1"), GroupsUnit(32, "Unit F", "10.0.2.2")});
        const short id = NewGroup("notwin");
        QCOMPARE(SetHidden(m_admin.token, id, "notwin", {32}), 0);
        Control([](T::IFakeCentralPrx& c) { c.LeaveOut("IConfigReport"); });
        std::vector<std::string> messages;
        int rows = -1;
        QVERIFY(OnUnitsPage("notwin",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                messages = m_harness->Messages();
                                rows = page.VisibleList()->GetItemCount() + page.HiddenList()->GetItemCount();
                                auto* description =
                                    dynamic_cast<QPlainTextEdit*>(dlg.GetDlgItem(IDC_GROUP_DESCRIPTION));
                                description->setFocus();
                                QTest::keyClicks(description, " edited");
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        Control([](T::IFakeCentralPrx& c) { c.LeaveOut(""); });
        QCOMPARE(messages, std::vector<std::string>{users_text::kConnectError});
        QCOMPARE(rows, 0);
        QCOMPARE(HiddenOf(m_admin.token, id), std::vector<int>{32});
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_controlObject;
    std::shared_ptr<T::IFakeCentralPrx> m_control;
};

ZP_QTEST_SUITE(AldmoorGroupsFakeUnits, AldmoorGroupsFakeUnitsTest)
#include "AldmoorGroupsFakeUnitsTest.moc"
