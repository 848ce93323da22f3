// The device tree against the real servers: the site's hierarchy model written by the test as the central
// server writes it (IHierarchyUpdate; the firmware status with the site servers' certificate), the client
// logged in as admin in the test process (the harness), second trees made by the test as second clients.
// Autosort, the system Properties sheet with the server's identity and the autosort box, a firmware status,
// deletions, a unit hidden from a user's group, a simulated unit taken up with cards in slot order and a
// second client's SetAll, the firmware sink's version gate, SendHierarchy for a session that was ended and
// a hierarchy model disabled at the node.
#include "AldmoorRoadSite.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/TreeIds.h"
#include "Client/Aldmoor/Tree/YdPropertiesDlg.h"
#include "Com/Variant.h"
#include "Common/ServerVersion.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "UiTesting.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibRecords.h"
#include "BRENMARSHLibUnits.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "PIMBROOKLib.h"
#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

using namespace zp::client::test;

namespace
{
namespace RP = Zephrin::Pimbrook;
namespace RB = Zephrin::Brenmarsh;

// The issue's own block of loopback addresses.
constexpr const char* kTreeRoadUnitAddress = "127.0.80.60";
// The front's card and unit managers.
constexpr CLSID kTreeRoadJbnManager = MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}");
constexpr CLSID kTreeRoadQnbManager = MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}");

// The central server's firmware status relay, with the site servers' certificate (the hierarchy model
// takes it from no client): the answer as eight hex digits.
std::string SendFirmwareStatus(const std::filesystem::path& site, int uid, int status)
{
    const std::string command = "ZP_SITE='" + site.string() +
                                "' '" ZP_PIMBROOK_FIRMWARE_CLIENT "' --Zephrin.SiteConfig='" + site.string() +
                                "/icegrid/site.cfg' " + std::to_string(uid) + " " + std::to_string(status) +
                                " </dev/null 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        (void)pclose(pipe);
    }
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.size() == 8 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
            return line;
    return "no answer: " + output;
}

// Runs the action on the property sheet once it is shown modally (its opening makes modal server calls, so
// the first turns of the event loop come before it).
void WhenSheetShown(std::function<void(zp::ui::CPropertySheet*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         auto* sheet =
                             dynamic_cast<zp::ui::CPropertySheet*>(QApplication::activeModalWidget());
                         if (sheet == nullptr || !sheet->isVisible())
                             return;
                         timer->stop();
                         timer->deleteLater();
                         action(sheet);
                     });
    timer->start(20);
}

QStringList RoadChildren(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; item != nullptr && i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}
} // namespace

class AldmoorTreeRoadTest : public QObject, protected CAldmoorRoadSite
{
    Q_OBJECT

    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<RP::IHierarchyUpdatePrx> m_update;
    long m_lSystem = 0;

    CHierarchyFormView* Tree() const
    {
        return dynamic_cast<CHierarchyFormView*>(m_harness->App().GetMainFrame()->Splitter()->widget(0));
    }
    HRESULT Add(int uid, int parent, int type, const std::string& name, int enabled = 1)
    {
        return zp::remote::Modal(
            [&] { return m_update->Add(m_admin.token, uid, parent, type, 0, 1, 1, enabled, 0, 0, name); });
    }
    HRESULT Rename(int uid, const std::string& name)
    {
        return zp::remote::Modal([&] { return m_update->UpdateName(m_admin.token, uid, name); });
    }
    HRESULT Delete(int uid)
    {
        return zp::remote::Modal([&] { return m_update->Delete(m_admin.token, uid); });
    }
    // A tree of a second client in this process: its own table, the same router.
    std::vector<std::unique_ptr<CHierarchyTable>> m_secondTables;
    std::unique_ptr<CHierarchyFormView> SecondTree()
    {
        m_secondTables.push_back(std::make_unique<CHierarchyTable>());
        CHierarchyFormView::Options options;
        options.table = m_secondTables.back().get();
        return std::make_unique<CHierarchyFormView>(nullptr, std::move(options));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(StartRoadSite());
        QVERIFY(StartRoadHarness("AldmoorTreeRoad"));
        QVERIFY(Tree() != nullptr);
        QVERIFY(Tree()->HierarchyCookie() != 0);
        QVERIFY(Tree()->FirmwareCookie() != 0); // the central server announces 2.7
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->Tree()->topLevelItemCount() == 1, 10000);
        m_lSystem = Tree()->Tree()->topLevelItem(0)->data(0, Qt::UserRole).toInt();
        QVERIFY(Tree()->ElementExists(m_lSystem));
        zp::remote::RemoteQI qi{"IHierarchyUpdate", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_Pimbrookel, "localhost", 1, &qi, &m_object), S_OK);
        m_update = Ice::uncheckedCast<RP::IHierarchyUpdatePrx>(qi.itf);
    }
    void cleanupTestCase()
    {
        m_update.reset();
        m_object.reset();
        StopRoadHarness();
        StopRoadSite();
    }

    // Units named beta, Alpha, gamma show as Alpha, beta, gamma; a rename moves one; an element of an
    // unknown parent is not added; the system Properties show the server and its autosort box, whose change
    // reaches a second client's tree (autosort off keeps places); closing without a change sends nothing.
    void autosortAndSystemProperties()
    {
        QCOMPARE(Add(910001, m_lSystem, 1, "beta"), S_OK);
        QCOMPARE(Add(910002, m_lSystem, 1, "Alpha"), S_OK);
        QCOMPARE(Add(910003, m_lSystem, 1, "gamma"), S_OK);
        QVERIFY(FAILED(Add(910009, 919999, 2, "orphan card"))); // the model refuses it too
        QTreeWidgetItem* system = Tree()->Item(m_lSystem);
        QTRY_COMPARE_WITH_TIMEOUT(RoadChildren(system), (QStringList{"Alpha", "beta", "gamma"}), 5000);
        QCOMPARE(Rename(910002, "zulu"), S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(RoadChildren(system), (QStringList{"beta", "gamma", "zulu"}), 5000);
        QVERIFY(!Tree()->ElementExists(910009));

        std::unique_ptr<CHierarchyFormView> second = SecondTree();
        second->OnInitialUpdate();
        QCOMPARE(RoadChildren(second->Item(m_lSystem)), (QStringList{"beta", "gamma", "zulu"}));
        QVERIFY(second->IsAutosort());

        // The sheet as the user sees it: the box turned off, OK.
        std::string host, address, revision, count;
        WhenSheetShown(
            [&](zp::ui::CPropertySheet* sheet)
            {
                auto text = [&](int nID)
                { return sheet->findChild<QLineEdit*>(QString::number(nID))->text().toStdString(); };
                host = text(IDC_YD_HOST_NAME);
                address = text(IDC_YD_IP_ADDRESS);
                revision = text(IDC_YD_SOFTWARE_REVISION);
                count = text(IDC_YD_QNB_COUNT);
                QVERIFY(sheet->findChild<QLineEdit*>(QString::number(IDC_YD_HOST_NAME))->isReadOnly());
                zp::ui::testing::SaveScreenshot(sheet, "AldmoorTreeRoad-system-properties");
                auto* box = sheet->findChild<QCheckBox*>(QString::number(IDC_YD_AUTOSORT));
                QVERIFY(box->isChecked());
                QTest::mouseClick(box, Qt::LeftButton);
                sheet->GetButton(zp::ui::IDOK)->click();
            });
        {
            CYdPropertySheetDlg sheet(m_harness->App().GetMainFrame());
            QCOMPARE(sheet.windowTitle(), QString("Zephrin Server Properties"));
            QCOMPARE(sheet.DoModal(), zp::ui::IDOK);
            QCOMPARE(sheet.Page().m_bAutosort, FALSE);
        }
        QCOMPARE(host, std::string("localhost"));
        QVERIFY(!address.empty());
        QCOMPARE(revision, std::string("Server Version 2.7"));
        QCOMPARE(count, std::string("0")); // the central server holds no unit
        QTRY_VERIFY_WITH_TIMEOUT(!second->IsAutosort() && !Tree()->IsAutosort(), 5000);
        QCOMPARE(Rename(910003, "alpha"), S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(RoadChildren(second->Item(m_lSystem)),
                                  (QStringList{"beta", "alpha", "zulu"}), 5000);

        // Opened and closed without a change: nothing is sent, the setting stays off.
        WhenSheetShown([](zp::ui::CPropertySheet* sheet) { sheet->GetButton(zp::ui::IDOK)->click(); });
        {
            CYdPropertySheetDlg sheet(nullptr);
            QCOMPARE(sheet.DoModal(), zp::ui::IDOK);
        }
        QTest::qWait(200);
        QVERIFY(!second->IsAutosort());
        // Back on: both trees sort again.
        QCOMPARE(zp::remote::Modal(
                     [&] {
                         return Ice::uncheckedCast<RP::IHierarchyPrx>(m_update->ice_facet("IHierarchy"))
                             ->SetQNBAutosort(1);
                     }),
                 S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(RoadChildren(second->Item(m_lSystem)),
                                  (QStringList{"alpha", "beta", "zulu"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(RoadChildren(system), (QStringList{"alpha", "beta", "zulu"}), 5000);
    }

    // Deletions follow; a firmware status
    // sent as the central server sends it reaches the records, and the router greys every command.
    void deletedCardAndFirmwareStatus()
    {
        QCOMPARE(Add(920001, m_lSystem, 1, "unit"), S_OK);
        QCOMPARE(Add(920002, 920001, 2, "card"), S_OK);
        for (int p = 0; p < 3; ++p)
            QCOMPARE(Add(920010 + p, 920002, 3, "port " + std::to_string(p)), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->Item(920012) != nullptr, 5000);
        CHierarchyFormView& tree = *Tree();
        tree.Item(920001)->setExpanded(true);
        tree.Item(920002)->setExpanded(true);
        zp::ui::testing::SaveScreenshot(m_harness->App().GetMainFrame(), "AldmoorTreeRoad-main-window");

        tree.SelectElement(920011);
        QCOMPARE(tree.GetSelection().size(), size_t(1));
        QCOMPARE(SendFirmwareStatus(m_site->Path(), 920001, 1), std::string("00000000"));
        QTRY_COMPARE_WITH_TIMEOUT(tree.GetSelection().front().GetFirmwareStatus(), 1u, 5000);
        QAction* properties = m_harness->App().GetMainFrame()->FindCommand(ID_PROPERTIES);
        zp::ui::CCmdUI ui(properties);
        ui.DoUpdate(tree);
        QVERIFY(!properties->isEnabled());
        QCOMPARE(SendFirmwareStatus(m_site->Path(), 920001, 0), std::string("00000000"));
        QTRY_COMPARE_WITH_TIMEOUT(tree.GetSelection().front().GetFirmwareStatus(), 0u, 5000);

        // The model deletes leaves only: ports, then the card, then the unit; the tree follows each.
        QCOMPARE(Rename(920010, "renamed"), S_OK);
        for (int p = 0; p < 3; ++p)
            QCOMPARE(Delete(920010 + p), S_OK);
        QCOMPARE(Delete(920002), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(tree.Item(920002) == nullptr, 5000);
        QVERIFY(tree.GetSelection().empty());
        for (int p = 0; p < 3; ++p)
            QVERIFY(!tree.ElementExists(920010 + p));
        QCOMPARE(Delete(920001), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(!tree.ElementExists(920001), 5000);
    }

    // A unit hidden from oper's group: neither it nor anything below it is in oper's tree; admin's shows it.
    void hiddenUnitOfTheUsersGroup()
    {
        QVERIFY(m_site->MakeAccounts());
        std::vector<std::shared_ptr<zp::remote::CRemoteObject>> kept;
        const short groupId = GroupIdNamed(m_admin.token, "operators", kept);
        QVERIFY(groupId != 0);
        QCOMPARE(Add(930001, m_lSystem, 1, "hidden unit"), S_OK);
        QCOMPARE(Add(930002, 930001, 2, "hidden card"), S_OK);
        QCOMPARE(Add(930003, 930002, 3, "hidden port"), S_OK);
        QCOMPARE(Add(930004, m_lSystem, 1, "open unit"), S_OK);
        std::shared_ptr<zp::remote::CRemoteObject> object;
        zp::remote::RemoteQI qi{"ISecurityAdmin", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, "localhost", 1, &qi, &object), S_OK);
        const auto admin = Ice::uncheckedCast<Zephrin::Security::ISecurityAdminPrx>(qi.itf);
        const auto empty = std::make_shared<Zephrin::Types::Variant>();
        auto hidden = std::make_shared<Zephrin::Types::Variant>();
        hidden->vt = VT_ARRAY | VT_I4;
        hidden->bounds = {{1, 0}};
        hidden->integers = {930001};
        int code = -1;
        QCOMPARE(zp::remote::Modal(
                     [&]
                     {
                         return admin->UpdateGroup(m_admin.token, groupId, "operators", "Operators",
                                                   kOperRights, 0, empty, hidden, code);
                     }),
                 S_OK);
        QCOMPARE(code, 0);

        m_secondTables.push_back(std::make_unique<CHierarchyTable>());
        CHierarchyFormView::Options options;
        options.table = m_secondTables.back().get();
        options.user = "oper";
        CHierarchyFormView opers(nullptr, std::move(options));
        opers.OnInitialUpdate();
        QVERIFY(opers.ElementExists(930004));
        for (const long uid : {930001L, 930002L, 930003L})
            QVERIFY(!opers.ElementExists(uid));
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->ElementExists(930003), 5000);
        for (const int uid : {930003, 930002, 930001, 930004})
            QCOMPARE(Delete(uid), S_OK);
    }

    // The real road: a simulated unit taken up through the central server with its card in slot 2, then
    // cards added in slots 7 and 5: the tree shows them in slot order, each with its eight ports, and with
    // the card models the central server reports once asked again; a second client's SetAll renaming the
    // unit and disabling a card shows at once.
    void realRoadCardsInSlotOrder()
    {
        CClientTestSite::CTakenUnit taken;
        QVERIFY(m_site->TakeUpUnit(kTreeRoadUnitAddress, {"slot 7 detected 2", "slot 5 detected 2"}, taken));
        CHierarchyFormView& tree = *Tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree.Item(taken.card) != nullptr && tree.Item(taken.card)->childCount() == 8,
                                 30000);
        std::shared_ptr<zp::remote::CRemoteObject> jbnObject;
        zp::remote::RemoteQI jbnQi{"IJBNManagement", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(kTreeRoadJbnManager, "localhost", 1, &jbnQi, &jbnObject), S_OK);
        const auto cards = Ice::uncheckedCast<RB::IJBNManagementPrx>(jbnQi.itf);
        int card7 = 0, card5 = 0;
        QCOMPARE(zp::remote::Modal([&] { return cards->AddJBN(m_admin.token, taken.unit, 7, 0, card7); }),
                 S_OK);
        QCOMPARE(zp::remote::Modal([&] { return cards->AddJBN(m_admin.token, taken.unit, 5, 0, card5); }),
                 S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(tree.Item(card5) != nullptr && tree.Item(card5)->childCount() == 8 &&
                                     tree.Item(card7) != nullptr && tree.Item(card7)->childCount() == 8,
                                 30000);
        QTreeWidgetItem* unit = tree.Item(taken.unit);
        QVERIFY(unit != nullptr);
        QStringList order;
        for (int i = 0; i < unit->childCount(); ++i)
            order << unit->child(i)->data(0, Qt::UserRole).toString();
        QCOMPARE(order.mid(order.size() - 3),
                 (QStringList{QString::number(taken.card), QString::number(card5), QString::number(card7)}));
        // A unit's additions read its cards' models again (as the add-unit progress does).
        tree.RefreshChildImages(taken.unit);
        QVERIFY(!GetHierarchyTable().Find(taken.card)->m_strModel.empty());
        // A second client renames the unit and disables the card of slot 2 (the one the unit
        // was configured with): the label and the card's node follow.
        zp::remote::RemoteQI unitQi{"IQNBProperties", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> unitObject, cardObject;
        QCOMPARE(zp::remote::CreateInstanceEx(kTreeRoadQnbManager, "localhost", 1, &unitQi, &unitObject),
                 S_OK);
        const auto unitProps = Ice::uncheckedCast<RB::IQNBPropertiesPrx>(unitQi.itf);
        RB::QNBADVANCEDPROP advanced;
        RB::QNBCOMMPROP comm;
        RB::GENERALPROP general, generalOut;
        RB::QNBHARDWAREPROP unitHardware;
        RB::NOTESPROP notes;
        RB::QNBSTATUSPROP unitStatus;
        int version = 0;
        QCOMPARE(zp::remote::Modal(
                     [&]
                     {
                         return unitProps->GetAll(m_admin.token, taken.unit, advanced, comm, general,
                                                  unitHardware, notes, unitStatus, version);
                     }),
                 S_OK);
        general.label = "Headend North";
        QCOMPARE(zp::remote::Modal(
                     [&]
                     {
                         return unitProps->SetAll(m_admin.token, taken.unit, advanced, comm, general, notes,
                                                  unitStatus, generalOut);
                     }),
                 S_OK);
        zp::remote::RemoteQI cardQi{"IJBNProperties", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(kTreeRoadJbnManager, "localhost", 1, &cardQi, &cardObject),
                 S_OK);
        const auto cardProps = Ice::uncheckedCast<RB::IJBNPropertiesPrx>(cardQi.itf);
        RB::JBNHARDWAREPROP cardHardware;
        RB::JBNSTATUSPROP cardStatus;
        QCOMPARE(zp::remote::Modal(
                     [&] {
                         return cardProps->GetAll(m_admin.token, taken.card, general, cardHardware, notes,
                                                  cardStatus, version);
                     }),
                 S_OK);
        QVERIFY(GetHierarchyTable().Find(taken.card)->m_lEnabledState != 0);
        cardStatus.JBNEnable = 0;
        QCOMPARE(zp::remote::Modal(
                     [&]
                     {
                         return cardProps->SetAll(m_admin.token, taken.card, general, cardHardware, notes,
                                                  cardStatus, generalOut);
                     }),
                 S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(tree.Item(taken.unit)->text(0), QString("Headend North"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(GetHierarchyTable().Find(taken.card)->m_lEnabledState, 0L, 10000);

        tree.Item(taken.unit)->setExpanded(true);
        tree.Item(card5)->setExpanded(true);
        zp::ui::testing::SaveScreenshot(m_harness->App().GetMainFrame(), "AldmoorTreeRoad-simulated-unit");
    }

    // An older central server (2.4.0): no firmware sink is advised. A session ended at the security server
    // gets 46116 with the code and an empty tree.
    void versionGateAndEndedSession()
    {
        const ZPServerVersion old{2, 4, 0};
        SetServerVersionOverride(&old);
        {
            std::unique_ptr<CHierarchyFormView> older = SecondTree();
            QVERIFY(older->HierarchyCookie() != 0);
            QCOMPARE(older->FirmwareCookie(), DWORD(0));
        }
        SetServerVersionOverride(nullptr);

        QVERIFY(KickOffClientSessions(m_admin.token, "admin", "v2.7") >= 1);
        const size_t before = m_harness->Messages().size();
        std::unique_ptr<CHierarchyFormView> ended = SecondTree();
        ended->OnInitialUpdate();
        const std::vector<std::string> messages = m_harness->Messages();
        QVERIFY(messages.size() > before);
        QVERIFY2(messages.back().rfind("User can not view hierarchy (0x", 0) == 0, messages.back().c_str());
        QCOMPARE(ended->Tree()->topLevelItemCount(), 0);
    }

    // The hierarchy model stopped and disabled at the node: 46010 with the code, no sink, an empty tree, and
    // the client runs on.
    void hierarchyServerDisabled()
    {
        auto script = [&](const std::string& action)
        {
            const auto result =
                m_site->Site().Script("server '" + m_site->Path().string() + "' " + action + " Pimbrook");
            return result.status == 0 ? result.output : std::string("failed: ") + result.output;
        };
        (void)script("stop");
        QCOMPARE(script("disable").rfind("failed", 0), std::string::npos);
        const size_t before = m_harness->Messages().size();
        std::unique_ptr<CHierarchyFormView> view = SecondTree();
        view->OnInitialUpdate();
        (void)script("enable");
        const std::vector<std::string> messages = m_harness->Messages();
        QVERIFY(messages.size() > before);
        QVERIFY2(messages.back().rfind("Communications Hierarchy can not CreateInstance ( 0x", 0) == 0,
                 messages.back().c_str());
        QCOMPARE(view->HierarchyCookie(), DWORD(0));
        QCOMPARE(view->Tree()->topLevelItemCount(), 0);
        QVERIFY(m_harness->App().GetMainFrame()->isVisible());
    }
};

ZP_QTEST_SUITE(AldmoorTreeRoad, AldmoorTreeRoadTest)
#include "AldmoorTreeRoadTest.moc"
