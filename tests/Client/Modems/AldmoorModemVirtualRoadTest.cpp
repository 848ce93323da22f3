// Virtual modems on the real road: two headless simulated units of model "QNB2" (their documents written
// with the simulator's model library) taken up on 127.1.87.3 (with its modem, which the take-up adds) and
// 127.1.87.4 (without one), the main window through CAldmoorHarness (offscreen): New Virtual Corrant Modem on
// the second unit lists the first on its Master QNB page, the virtual modem appears under the second unit
// with the sheet's Master QNB, General and Notes pages, a port of the second unit put on the broadcast list
// shows on the first modem's All page with the second unit's name, and a virtual modem for the first unit
// is refused by the server (0x80044403) with its standard text.
#include "AldmoorRoadSite.h"
#include "ClientTestSite.h"
#include "RunWhenShown.h"
#include "TakenUnitSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ZdaAddPropertySheetDlg.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListPage.h"
#include "Client/Aldmoor/Modems/ZDACmdProc.h"
#include "Client/Aldmoor/Modems/ZdaMasterQNBProps.h"
#include "Client/Aldmoor/Modems/ZdaPropertySheetDlg.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/ClientSession.h"
#include "Common/ListCtrlEx.h"
#include "Common/ListCtrlSettings.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Simulator/CBrackwaterDoc.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "BRENMARSHLibBroadcast.h"

#include <Ice/Proxy.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>

using namespace zp::client::test;

namespace
{
constexpr const char* kMasterAddress = "127.1.87.3";
constexpr const char* kSlaveAddress = "127.1.87.4";

// The modem node of the type under the unit in the tree's table, 0 when none.
long VirtualRoadModemOf(long lUnit, long lType)
{
    for (const auto& [uid, node] : GetHierarchyTable().Nodes())
        if (node.m_lType == lType && node.m_lParentUID == lUnit)
            return uid;
    return 0;
}
} // namespace

class AldmoorModemVirtualRoadTest : public QObject, public CAldmoorRoadSite
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(StartRoadSite());
        const std::string regsvr = std::string("'") + ZP_BIN_DIR + "/zp-regsvr' '" + ZP_ZDA_MODULE + "'";
        QCOMPARE(std::system(regsvr.c_str()), 0);
        QVERIFY2(m_site->TakeUpUnit(kMasterAddress,
                                    {"open " + WriteDocument(kMasterAddress), "modem detected 1"}, m_master),
                 "the first unit taken up");
        QVERIFY2(m_site->TakeUpUnit(kSlaveAddress, {"open " + WriteDocument(kSlaveAddress)}, m_slave),
                 "the second unit taken up");
        QVERIFY(StartRoadHarness("modem-virtual-road"));
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                m_lMasterModem = VirtualRoadModemOf(m_master.unit, ELEMENT_ZDA);
                return m_lMasterModem != 0 && GetHierarchyTable().Find(m_slave.unit) != nullptr;
            },
            std::chrono::seconds(60)));
    }
    void cleanupTestCase()
    {
        StopRoadHarness();
        StopRoadSite();
    }

    // New Virtual Corrant Modem on the second unit: the Master QNB page lists the first unit, Next stays
    // disabled until it is chosen; the virtual modem appears under the second unit.
    void AddTheVirtualModem()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_slave.unit));
        bool bListed = false, bNextOff = false, bAdded = false;
        const bool bShown = WhenWindowShows<CZdaAddPropertySheetDlg>(
            [&] {
                (void)app.GetCommandRouter()->OnCmdMsg(ID_NEW_VIRTUAL_ZDA, zp::ui::CN_COMMAND, nullptr,
                                                       nullptr);
            },
            [&](CZdaAddPropertySheetDlg& wizard)
            {
                auto* combo = qobject_cast<QComboBox*>(wizard.MasterPage()->GetDlgItem(IDC_ZDA_MASTER_COMBO));
                const CHierarchyNode* master = GetHierarchyTable().Find(m_master.unit);
                bListed = combo->count() == 1 && master != nullptr &&
                          combo->itemText(0).toStdString() == master->m_strName;
                bNextOff = !wizard.GetButton(zp::ui::ID_WIZNEXT)->isEnabled();
                combo->setCurrentIndex(0);
                Q_EMIT combo->activated(0);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                bAdded = wizard.IsAdded() != FALSE;
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            });
        QVERIFY(bShown);
        QVERIFY(bListed);
        QVERIFY(bNextOff);
        QVERIFY2(bAdded, m_harness->Messages().empty() ? "" : m_harness->Messages().back().c_str());
        QVERIFY(EventuallyWithEvents(
            [&] { return (m_lVirtual = VirtualRoadModemOf(m_slave.unit, ELEMENT_VIRTUAL_ZDA)) != 0; },
            std::chrono::seconds(60)));
    }

    // The virtual modem's sheet: Master QNB (the first unit), General, Notes.
    void VirtualSheet()
    {
        QVERIFY(m_lVirtual != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lVirtual));
        QStringList captions;
        QString master;
        const bool bShown = WhenWindowShows<CZdaPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CZdaPropertySheetDlg& sheet)
            {
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                    captions << QString::fromStdString(sheet.GetPage(i)->GetCaption());
                master = qobject_cast<QComboBox*>(sheet.MasterPage().GetDlgItem(IDC_ZDA_MASTER_COMBO))
                             ->currentText();
                zp::ui::testing::SaveScreenshot(&sheet, "modem-virtual-road-sheet");
            });
        QVERIFY(bShown);
        QCOMPARE(captions, (QStringList{"Master QNB", "General", "Notes"}));
        const CHierarchyNode* node = GetHierarchyTable().Find(m_master.unit);
        QVERIFY(node != nullptr);
        QCOMPARE(master.toStdString(), node->m_strName);
    }

    // A port of the second unit on the broadcast list: the first modem's All page lists it with the second
    // unit's name in the QNB column.
    void AllPageNamesTheUnit()
    {
        QVERIFY(m_lVirtual != 0);
        QCOMPARE(AddPortToBroadcast(GetSecurityToken(), m_slave.ports[0]), S_OK);
        std::string qnb, port;
        int nRows = 0;
        {
            CZdaEditBroadcastPropertySheetDlg sheet("Broadcast List - %1", m_harness->App().GetMainFrame());
            sheet.SetName("ZDA");
            sheet.SetUid(m_lMasterModem);
            QVERIFY(RunWhenShown(sheet,
                                 [&]
                                 {
                                     (void)sheet.SetActivePage(1);
                                     CListCtrlEx* all = sheet.AllPage().ListCtrl();
                                     nRows = all->GetItemCount();
                                     for (int i = 0; i < nRows; ++i)
                                         if (all->GetItemText(i, 3) == std::to_string(m_slave.ports[0]))
                                         {
                                             qnb = all->GetItemText(i, 0);
                                             port = all->GetItemText(i, 1);
                                         }
                                     zp::ui::testing::SaveScreenshot(&sheet, "modem-virtual-road-all");
                                 }));
        }
        QVERIFY(nRows >= 1);
        // Both pages keep the four shared columns in "BroadcastList": the All page's QNB column (width 0)
        // does not take the Port column's place.
        zp::reg::CRegistryKey key;
        QCOMPARE(m_harness->App().GetAppSectionKey("BroadcastList", key), ERROR_SUCCESS);
        const std::vector<int> widths = CListCtrlSettings::LoadColumnWidths(key.Handle(), 8);
        QCOMPARE(widths.size(), size_t(4));
        QVERIFY(widths[0] > 0);
        const CHierarchyNode* slave = GetHierarchyTable().Find(m_slave.unit);
        QVERIFY(slave != nullptr);
        QCOMPARE(qnb, slave->m_strName);
        QVERIFY(!port.empty());
    }

    // A virtual modem for the first unit, which has its own: the central server refuses it with 0x80044403
    // (the unit already holds a modem), whose standard text is shown, and the wizard closes; the client's
    // own text 61570 belongs to 0x80044004 (AldmoorModemPages covers it).
    void VirtualOnTheMaster()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_master.unit));
        const size_t nBefore = m_harness->Messages().size();
        const bool bShown = WhenWindowShows<CZdaAddPropertySheetDlg>(
            [&]
            {
                // The command is greyed for a unit with a modem; the wizard is what this checks.
                RunNewModemWizard(m_master.unit, true);
            },
            [&](CZdaAddPropertySheetDlg& wizard)
            {
                auto* combo = qobject_cast<QComboBox*>(wizard.MasterPage()->GetDlgItem(IDC_ZDA_MASTER_COMBO));
                combo->setCurrentIndex(0);
                Q_EMIT combo->activated(0);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
            });
        QVERIFY(bShown);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        QCOMPARE(messages[nBefore], std::string("An ZDA has already been added to this QNB."));
        QCOMPARE(VirtualRoadModemOf(m_master.unit, ELEMENT_VIRTUAL_ZDA), 0L);
    }

private:
    // A "QNB2" unit's document with a JBN1 card detected in slot 2.
    std::string WriteDocument(const std::string& address)
    {
        const std::filesystem::path path = m_site->Path() / (address + ".qnb");
        CBrackwaterDoc doc(address, "127.0.0.1", m_site->Path() / ("firmware-" + address));
        {
            std::lock_guard guard(doc.m_lock);
            doc.m_qnb.m_strModel = "QNB2";
            QnbSlot slot;
            (void)doc.m_qnb.GetSlotInfo(2, slot);
            slot.usDefaultVMECfg = 1;
            slot.usDevTypeAssigned = 0;
            (void)doc.m_qnb.PutSlotInfo(slot);
            (void)doc.m_qnb.SetSlotTypes(2, 2, 0);
            doc.AlignCardModels();
        }
        std::string error;
        (void)doc.Save(path, error);
        return path.string();
    }
    HRESULT AddPortToBroadcast(long token, long lPort)
    {
        constexpr CLSID kFrontPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
        zp::remote::RemoteQI qi{"IBroadcastEdit", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        const HRESULT hr = zp::remote::CreateInstanceEx(kFrontPortManager, "localhost", 1, &qi, &object);
        if (FAILED(hr) || FAILED(qi.hr))
            return FAILED(hr) ? hr : qi.hr;
        const auto edit = Ice::uncheckedCast<Zephrin::Brenmarsh::IBroadcastEditPrx>(qi.itf);
        return zp::remote::Modal(
            [&] { return edit->AddToBroadcast(static_cast<int>(token), static_cast<int>(lPort)); });
    }

    CClientTestSite::CTakenUnit m_master;
    CClientTestSite::CTakenUnit m_slave;
    long m_lMasterModem = 0;
    long m_lVirtual = 0;
};

ZP_QTEST_SUITE(AldmoorModemVirtualRoad, AldmoorModemVirtualRoadTest)
#include "AldmoorModemVirtualRoadTest.moc"
