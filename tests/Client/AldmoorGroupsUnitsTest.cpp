// The control-unit page of the group sheet against the real central server through the site's front: two
// headless simulators taken up as units, the group's hidden units read back from the real security server.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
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

#include <Ice/Ice.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QtTest>

using namespace zp::client::test;

namespace
{
namespace S = Zephrin::Security;
const std::string kUnitA = "127.0.76.11";
const std::string kUnitB = "127.0.76.12";

std::vector<std::shared_ptr<zp::remote::CRemoteObject>>& UnitsKeptObjects()
{
    static std::vector<std::shared_ptr<zp::remote::CRemoteObject>> kept;
    return kept;
}

template <class Prx> std::shared_ptr<Prx> UnitsTestObject(REFCLSID clsid, const char* facet)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    UnitsKeptObjects().push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

short UnitsGroupId(int token, const std::string& name)
{
    return GroupIdNamed(token, name, UnitsKeptObjects());
}

std::vector<int> HiddenOf(int token, short groupId)
{
    const auto query = UnitsTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
    std::string name, description;
    int mask = 0, passThrough = 0, code = -1;
    std::shared_ptr<Zephrin::Types::Variant> users, hidden;
    if (!query || FAILED(zp::remote::Modal(
                      [&] {
                          return query->GetGroup(token, groupId, name, description, mask, passThrough, users,
                                                 hidden, code);
                      })))
        return {-1};
    return hidden ? std::vector<int>(hidden->integers.begin(), hidden->integers.end()) : std::vector<int>{};
}

// Another client sets the group's hidden units.
int SetHidden(int token, short groupId, const std::string& name, const std::vector<int>& units)
{
    const auto admin = UnitsTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    const auto empty = std::make_shared<Zephrin::Types::Variant>();
    auto hidden = std::make_shared<Zephrin::Types::Variant>();
    if (!units.empty())
    {
        hidden->vt = VT_ARRAY | VT_I4;
        hidden->bounds = {{static_cast<int>(units.size()), 0}};
        hidden->integers.assign(units.begin(), units.end());
    }
    int code = -1;
    if (!admin ||
        FAILED(zp::remote::Modal(
            [&] { return admin->UpdateGroup(token, groupId, name, name, 0, 1, empty, hidden, code); })))
        return -1;
    return code;
}

int AddGroupNamed(int token, const std::string& name)
{
    const auto admin = UnitsTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    const auto empty = std::make_shared<Zephrin::Types::Variant>();
    int code = -1;
    if (!admin || FAILED(zp::remote::Modal(
                      [&] { return admin->AddGroup(token, name, name, 0, 1, empty, empty, code); })))
        return -1;
    return code;
}

std::vector<std::string> UnitsColumn(CListCtrlSortEx* list, int nColumn)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetItemCount(); ++i)
        texts.push_back(list->GetItemText(i, nColumn));
    return texts;
}
} // namespace

class AldmoorGroupsUnitsTest : public CAdminClientTest
{
    Q_OBJECT

    // The named group's sheet on its QNBs page runs drive; the sheet is cancelled afterwards unless drive
    // ended it.
    bool OnUnitsPage(const std::string& group, const std::function<void(CNewGroupDlg&, CGroupQNB&)>& drive)
    {
        return RunAdministration(*m_harness->App().GetMainFrame(),
                                 [&](CAdministrationDlg& sheet)
                                 {
                                     auto* page = dynamic_cast<CGroupAdministrationDlg*>(
                                         ShowAdminPage(sheet, "Groups"));
                                     QVERIFY(page != nullptr);
                                     WhenModal<CNewGroupDlg>(
                                         [&](CNewGroupDlg& dlg)
                                         {
                                             dlg.SetActivePage(dlg.GetPageCount() - 1);
                                             drive(dlg, *dlg.UnitsPage());
                                             if (!dlg.IsEnding())
                                                 dlg.GetButton(zp::ui::IDCANCEL)->click();
                                         });
                                     CListCtrlSortEx* list = page->GetGroupsListCtrl();
                                     list->clearSelection();
                                     for (int i = 0; i < list->GetItemCount(); ++i)
                                         if (list->GetItemText(i, 0) == group)
                                             list->SelectItem(i);
                                     ClickId(page, IDC_GROUP_EDIT);
                                     if (!sheet.IsEnding())
                                         sheet.GetButton(zp::ui::IDCANCEL)->click();
                                 });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(StartSite(true) && LoginAdmin());
        const auto units = UnitsTestObject<Zephrin::Brenmarsh::IQNBManagementPrx>(
            zp::front::CLSID_QNBManagerFwd, "IQNBManagement");
        QVERIFY(units != nullptr);
        // The central server takes units up through the control-unit module's classes.
        QCOMPARE(zp::com::RegisterServerLibrary(ZP_QNB_MODULE), S_OK);
        for (const std::string& address : {kUnitA, kUnitB})
        {
            QVERIFY(m_site->StartSimulator(address));
            Zephrin::Brenmarsh::QNBCOMMPROP comm;
            comm.connectionType = 0;
            comm.IPAddress = address;
            int uid = 0;
            QCOMPARE(zp::remote::Modal([&] { return units->AddQNB(m_admin.token, comm, uid); }), S_OK);
            QVERIFY(uid != 0);
            m_uids.push_back(uid);
        }
        QVERIFY(StartHarness({"localhost", "admin", kAdminPassword}));
    }
    void cleanupTestCase()
    {
        StopSite([] { UnitsKeptObjects().clear(); });
    }
    void init() { m_harness->Ui().messageBoxes.clear(); }

    void twoUnitsNoneHidden()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "plainunits"), 0);
        std::vector<std::string> addresses, labels;
        int hiddenRows = -1;
        bool bLeftAll = true, bLeft = true;
        QVERIFY(OnUnitsPage("plainunits",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                QTest::qWait(50);
                                zp::ui::testing::SaveScreenshot(&dlg, "AldmoorGroups-sheet-units");
                                addresses = UnitsColumn(page.VisibleList(), 1);
                                labels = UnitsColumn(page.VisibleList(), 0);
                                hiddenRows = page.HiddenList()->GetItemCount();
                                bLeftAll = page.GetDlgItem(IDC_QNB_ALL_LEFT)->isEnabled();
                                bLeft = page.GetDlgItem(IDC_QNB_LEFT)->isEnabled();
                            }));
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
        const short id = UnitsGroupId(m_admin.token, "hideone");
        QVERIFY(OnUnitsPage("hideone",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                CListCtrlSortEx* visible = page.VisibleList();
                                visible->clearSelection();
                                for (int i = 0; i < visible->GetItemCount(); ++i)
                                    if (visible->GetItemText(i, 1) == kUnitB)
                                        visible->SelectItem(i);
                                ClickId(&page, IDC_QNB_RIGHT);
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        QCOMPARE(HiddenOf(m_admin.token, id), std::vector<int>{m_uids[1]});
        // The security server enforces it for a user of the group.
        const auto admin = UnitsTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
        int code = -1;
        QVERIFY(SUCCEEDED(zp::remote::Modal(
            [&] { return admin->AddUser(m_admin.token, "hider", "Hider", "", "", "", 1, id, code); })));
        QCOMPARE(code, 0);
        std::vector<int> hiddenFor;
        for (const int uid : m_uids)
        {
            int answer = -1;
            QVERIFY(SUCCEEDED(zp::remote::Modal(
                [&] { return admin->IsQNBHiddenForUser(m_admin.token, "hider", uid, answer); })));
            hiddenFor.push_back(answer);
        }
        QCOMPARE(hiddenFor, (std::vector<int>{0, CALL_QNB_HIDDEN}));
        // Reopened: the unit is Hidden; ">>" puts the moved row above it.
        std::vector<std::string> hidden, afterAll;
        QVERIFY(OnUnitsPage("hideone",
                            [&](CNewGroupDlg&, CGroupQNB& page)
                            {
                                hidden = UnitsColumn(page.HiddenList(), 1);
                                ClickId(&page, IDC_QNB_ALL_RIGHT);
                                afterAll = UnitsColumn(page.HiddenList(), 1);
                            }));
        QCOMPARE(hidden, std::vector<std::string>{kUnitB});
        QCOMPARE(afterAll, (std::vector<std::string>{kUnitA, kUnitB}));
        QVERIFY(m_harness->Messages().empty());
    }

    // ">>" then the Hidden list sorted by address descending: both uids in the central server's order.
    void hidingEveryUnitSendsTheServersOrder()
    {
        QCOMPARE(AddGroupNamed(m_admin.token, "hideall"), 0);
        const short id = UnitsGroupId(m_admin.token, "hideall");
        QVERIFY(OnUnitsPage("hideall",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                ClickId(&page, IDC_QNB_ALL_RIGHT);
                                page.HiddenList()->SetSortOrder(1, FALSE);
                                page.HiddenList()->SortItems();
                                dlg.GetButton(zp::ui::IDOK)->click();
                            }));
        std::vector<int> hidden = HiddenOf(m_admin.token, id);
        QCOMPARE(hidden.size(), size_t{2});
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
        const short id = UnitsGroupId(m_admin.token, "stale");
        QCOMPARE(SetHidden(m_admin.token, id, "stale", {m_uids[0], 987654}), 0);
        std::vector<std::string> hidden;
        QVERIFY(OnUnitsPage("stale",
                            [&](CNewGroupDlg& dlg, CGroupQNB& page)
                            {
                                hidden = UnitsColumn(page.HiddenList(), 1);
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

private:
    std::vector<int> m_uids;
};

QTEST_MAIN(AldmoorGroupsUnitsTest)
#include "AldmoorGroupsUnitsTest.moc"
