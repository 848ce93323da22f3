// The modem's road through the real servers: a headless simulated unit on 127.1.87.2 taken up as an
// operator does, its modem detected on its standard input, the main window through CAldmoorHarness
// (offscreen): the modem added through New Corrant Modem with its telemetry, New Corrant Modem greyed
// after it, a port put on the modem's broadcast list and seen in the broadcast list dialog, Remove and
// Remove All, and Delete.
#include "AldmoorRoadSite.h"
#include "ClientTestSite.h"
#include "RunWhenShown.h"
#include "ScriptedModem.h"
#include "TakenUnitSite.h"
#include "TestSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRecords.h"
#include "Client/Aldmoor/Modems/ZdaAddPropertySheetDlg.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastList.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListDlg.h"
#include "Client/Aldmoor/Modems/ZDACmdProc.h"
#include "Client/Aldmoor/Modems/ZdaGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaPropertySheetDlg.h"
#include "Client/Aldmoor/Modems/ZdaStatusPropertiesDlg.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/ClientSession.h"
#include "Common/ListCtrlEx.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Simulator/CBrackwaterDoc.h"

#include "BRENMARSHLibBroadcast.h"
#include "Carrowmoss.h"

#include <Ice/Proxy.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zp::client::test;

namespace
{
constexpr const char* kModemRoadAddress = "127.1.87.2";

// The modem node under the unit in the tree's table, 0 when none.
long ModemOfUnit(long lUnit)
{
    for (const auto& [uid, node] : GetHierarchyTable().Nodes())
        if (node.m_lType == ELEMENT_ZDA && node.m_lParentUID == lUnit)
            return uid;
    return 0;
}
} // namespace

class AldmoorModemRoadTest : public QObject, public CAldmoorRoadSite
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(StartRoadSite());
        // The modem driver in the site's class registry, where the central server finds it.
        const std::string regsvr = std::string("'") + ZP_BIN_DIR + "/zp-regsvr' '" + ZP_ZDA_MODULE + "'";
        QCOMPARE(std::system(regsvr.c_str()), 0);
        QVERIFY2(m_site->TakeUpUnit(kModemRoadAddress, {}, m_unit), "the unit taken up");
        const std::string answer = m_site->SimulatorCommand("modem detected 1");
        QVERIFY2(answer.rfind("ok", 0) == 0, answer.c_str());
        // The test document plays the report program; its streams go to the site's reports folder.
        std::filesystem::create_directories(ReportDir());
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", QByteArray::fromStdString(ReportDir().string()));
        const auto registered =
            zp::remote::test::RunCommand(std::string("'") + ZP_TEST_DOCUMENT_EXE + "' -Regserver " +
                                         Zephrin::Carrowmoss::ProgIDReportDocument + " '" +
                                         Zephrin::Carrowmoss::CLSIDReportDocument + "'");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        QVERIFY(StartRoadHarness("modem-road"));
    }
    void cleanupTestCase()
    {
        StopRoadHarness();
        StopRoadSite();
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
    }

    // New Corrant Modem on the unit: the wizard adds it at General's Next, Finish writes 45 MHz and 30 dBmV;
    // the tree shows the modem under the unit and New Corrant Modem is greyed for the unit.
    void AddTheModem()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(m_unit.unit) != nullptr; },
                                     std::chrono::seconds(60)));
        QVERIFY(app.GetDocument()->SelectElement(m_unit.unit));
        QVERIFY(IsEnabled(ID_NEW_ZDA));
        bool bAdded = false;
        const bool bShown = WhenWindowShows<CZdaAddPropertySheetDlg>(
            [&] { (void)app.GetCommandRouter()->OnCmdMsg(ID_NEW_ZDA, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CZdaAddPropertySheetDlg& wizard)
            {
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                bAdded = wizard.IsAdded() != FALSE;
                if (!bAdded)
                    return;
                m_lModem = wizard.GetNewUid();
                // The later pages carry what the server read after the add.
                QCOMPARE(wizard.GeneralPage()->m_lUID, m_lModem);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                CZdaHardwarePropertiesDlg& hardware = *wizard.HardwarePage();
                hardware.SetUnits(0);
                auto* freq = PageItem<QLineEdit>(hardware, IDC_ZDA_TELEMETRY_FREQ);
                auto* level = PageItem<QLineEdit>(hardware, IDC_ZDA_TELEMETRY_LEVEL);
                freq->selectAll();
                QTest::keyClicks(freq, "45.000");
                level->selectAll();
                QTest::keyClicks(level, "30");
                zp::ui::testing::SaveScreenshot(&wizard, "modem-road-wizard-hardware");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            });
        QVERIFY(bShown);
        QVERIFY2(bAdded, m_harness->Messages().empty() ? "" : m_harness->Messages().back().c_str());
        QVERIFY(EventuallyWithEvents([&] { return ModemOfUnit(m_unit.unit) == m_lModem; },
                                     std::chrono::seconds(60)));
        // The modem is the unit's first item in the tree.
        const CHierarchyNode* unitNode = GetHierarchyTable().Find(m_unit.unit);
        const CHierarchyNode* modemNode = GetHierarchyTable().Find(m_lModem);
        QVERIFY(unitNode != nullptr && modemNode != nullptr && unitNode->m_hItem != nullptr);
        QCOMPARE(unitNode->m_hItem->child(0), modemNode->m_hItem);
        unitNode->m_hItem->setExpanded(true);
        zp::ui::testing::SaveScreenshot(m_harness->App().GetMainFrame(), "modem-road-tree");
        // What the server holds for the modem.
        CZdaRecords records;
        QCOMPARE(Processor()->GetZdaProperties()->GetAll(GetSecurityToken(), m_lModem, records), S_OK);
        QCOMPARE(records.hardware.telemetryFreq, 45.0);
        QCOMPARE(records.hardware.telemetryLevel, 30);
        // What the simulated modem holds: its document, saved and read with the simulator's model library.
        const std::filesystem::path saved = m_site->Path() / "modem-road.qnb";
        const std::string answer = m_site->SimulatorCommand("save " + saved.string());
        QVERIFY2(answer == "ok", answer.c_str());
        CBrackwaterDoc doc(kModemRoadAddress, "127.0.0.1", m_site->Path() / "modem-road-firmware");
        std::string error;
        QVERIFY2(SUCCEEDED(doc.Open(saved, error)), error.c_str());
        {
            std::lock_guard guard(doc.m_lock);
            QCOMPARE(doc.m_qnb.m_zda.m_dTelemetryFreq, 45.0);
            QCOMPARE(doc.m_qnb.m_zda.m_ulTelemetryLevel, std::uint32_t(30));
        }
        QVERIFY(app.GetDocument()->SelectElement(m_unit.unit));
        QVERIFY(!IsEnabled(ID_NEW_ZDA));
    }

    // Broadcast switched on while the stored telemetry level is zero: the server keeps it off (0x00044404),
    // the box is shown off again and no message comes.
    void BroadcastKeptOff()
    {
        QVERIFY(m_lModem != 0);
        CAldmoorApp& app = m_harness->App();
        CZdaRecords records;
        IZdaPropertiesCalls* properties = Processor()->GetZdaProperties();
        QCOMPARE(properties->GetAll(GetSecurityToken(), m_lModem, records), S_OK);
        Zephrin::Brenmarsh::ZDAHARDWAREPROP zero = records.hardware;
        zero.telemetryLevel = 0;
        double modifyDate = 0;
        QCOMPARE(properties->SetTelemetry(GetSecurityToken(), m_lModem, zero, "admin", modifyDate), S_OK);
        QVERIFY(app.GetDocument()->SelectElement(m_lModem));
        const size_t nBefore = m_harness->Messages().size();
        bool bShownOff = false, bSentOn = false;
        const bool bShown = WhenWindowShows<CZdaPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CZdaPropertySheetDlg& sheet)
            {
                (void)sheet.SetActivePage(0);
                auto* broadcast =
                    qobject_cast<QCheckBox*>(sheet.StatusPage().GetDlgItem(IDC_ZDA_ENABLE_BROADCAST));
                // The page disables the box while the telemetry is out of bounds; the server's rule is what
                // this checks.
                broadcast->setEnabled(true);
                broadcast->click();
                bSentOn = broadcast->isChecked();
                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                bShownOff = !broadcast->isChecked();
                zp::ui::testing::SaveScreenshot(&sheet, "modem-road-sheet-status");
            });
        QVERIFY(bShown);
        QVERIFY(bSentOn);
        QVERIFY(bShownOff);
        QCOMPARE(m_harness->Messages().size(), nBefore);
        QCOMPARE(properties->GetAll(GetSecurityToken(), m_lModem, records), S_OK);
        QCOMPARE(records.status.broadcastEnable, 0);
        // The telemetry back for the broadcast list.
        zero.telemetryLevel = 30;
        QCOMPARE(properties->SetTelemetry(GetSecurityToken(), m_lModem, zero, "admin", modifyDate), S_OK);
    }

    // Another client changes the modem while its sheet is open: Apply asks 46049 naming that user; No keeps
    // their change and leaves the pages modified.
    void AnotherUserMeanwhile()
    {
        QVERIFY(m_lModem != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lModem));
        const CTestSession other = LoginAs("admin", kAdminPassword);
        QCOMPARE(other.code, 0);
        const size_t nBefore = m_harness->Messages().size();
        m_harness->Ui().QueueAnswer(zp::ui::IDNO);
        bool bStillModified = false;
        const bool bShown = WhenWindowShows<CZdaPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CZdaPropertySheetDlg& sheet)
            {
                // The other client's write.
                IZdaPropertiesCalls* calls = Processor()->GetZdaProperties();
                CZdaRecords theirs;
                QCOMPARE(calls->GetAll(other.token, m_lModem, theirs), S_OK);
                theirs.general.label = "Theirs";
                theirs.general.lastUser = "night shift";
                QCOMPARE(calls->SetAll(other.token, m_lModem, theirs.general, theirs.status, theirs.notes),
                         S_OK);
                QVERIFY(sheet.SetActivePage(1));
                auto* label = PageItem<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                label->selectAll();
                QTest::keyClicks(label, "Mine");
                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                bStillModified = sheet.GetButton(zp::ui::ID_APPLY_NOW)->isEnabled();
            });
        QVERIFY(bShown);
        QVERIFY(bStillModified);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        QVERIFY2(messages.back().rfind("The user night shift has altered the properties", 0) == 0,
                 messages.back().c_str());
        CZdaRecords now;
        QCOMPARE(Processor()->GetZdaProperties()->GetAll(GetSecurityToken(), m_lModem, now), S_OK);
        QCOMPARE(now.general.label, std::string("Theirs"));
    }

    // A port of the unit put on the modem's list: the dialog shows one row with its start time and device id;
    // Remove takes its route away; two ports and Remove All, Yes empty the list.
    void BroadcastList()
    {
        QVERIFY(m_lModem != 0);
        QVERIFY(m_unit.ports.size() >= 3);
        HRESULT hr = S_OK;
        std::unique_ptr<IZdaBroadcastEditCalls> edit = MakeZdaBroadcastEditCalls(hr);
        QCOMPARE(hr, S_OK);
        std::unique_ptr<IZdaBroadcastCalls> broadcast = MakeZdaBroadcastCalls(hr);
        QCOMPARE(hr, S_OK);
        const long token = GetSecurityToken();
        // Add to Broadcast List is the port issue's command: the test asks the port manager as it does.
        for (const int nPort : {m_unit.ports[0], m_unit.ports[1]})
        {
            const HRESULT hrAdd = AddPortToBroadcast(token, nPort);
            QVERIFY2(SUCCEEDED(hrAdd), qPrintable(QString::number(static_cast<unsigned>(hrAdd), 16)));
        }
        CZdaBroadcastListDlg dialog(m_harness->App().GetMainFrame());
        dialog.SetName("ZDA");
        dialog.SetUid(m_lModem);
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        int nResult = 0;
        QVERIFY(RunWhenShown(
            dialog,
            [&]
            {
                CListCtrlEx* list = dialog.ListCtrl();
                QCOMPARE(list->GetItemCount(), 2);
                dialog.List().Sort(2, false);
                QCOMPARE(list->GetItemText(0, 2), std::to_string(m_unit.ports[0]));
                QVERIFY(!list->GetItemText(0, 1).empty());
                zp::ui::testing::SaveScreenshot(&dialog, "modem-road-broadcast-list");
                list->clearSelection();
                (void)list->SelectItem(0);
                qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_ZDA_DLG_REMOVE))->click();
                QCOMPARE(list->GetItemCount(), 1);
                QCOMPARE(list->GetItemText(0, 2), std::to_string(m_unit.ports[1]));
                qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_ZDA_DLG_REMOVE_ALL))->click();
                QCOMPARE(list->GetItemCount(), 0);
            },
            &nResult));
        QCOMPARE(nResult, int(zp::ui::IDOK));
        std::vector<Zephrin::Brenmarsh::BROADCASTLIST> entries;
        QCOMPARE(broadcast->GetBroadcastList(token, m_lModem, 20, entries), S_OK);
        QVERIFY(entries.empty());
    }

    // Delete, Yes: 42884 asked; the modem leaves the tree and New Corrant Modem is enabled again.
    void DeleteYes()
    {
        QVERIFY(m_lModem != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lModem));
        const size_t nBefore = m_harness->Messages().size();
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        (void)app.GetCommandRouter()->OnCmdMsg(ID_DELETE, zp::ui::CN_COMMAND, nullptr, nullptr);
        const auto messages = m_harness->Messages();
        QVERIFY(messages.size() > nBefore);
        QCOMPARE(messages[nBefore], std::string("Are you sure you want to delete this ZDA?"));
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(m_lModem) == nullptr; },
                                     std::chrono::seconds(60)));
        QVERIFY(app.GetDocument()->SelectElement(m_unit.unit));
        QVERIFY(IsEnabled(ID_NEW_ZDA));
    }

    // The modem added again and the wizard cancelled on its Status page: the modem is deleted.
    void CancelAfterTheAdd()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_unit.unit));
        long lAdded = 0;
        const bool bShown = WhenWindowShows<CZdaAddPropertySheetDlg>(
            [&] { (void)app.GetCommandRouter()->OnCmdMsg(ID_NEW_ZDA, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CZdaAddPropertySheetDlg& wizard)
            {
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                lAdded = wizard.GetNewUid();
                wizard.GetButton(zp::ui::IDCANCEL)->click();
            });
        QVERIFY(bShown);
        QVERIFY2(lAdded != 0, m_harness->Messages().empty() ? "" : m_harness->Messages().back().c_str());
        QVERIFY(
            EventuallyWithEvents([&] { return ModemOfUnit(m_unit.unit) == 0; }, std::chrono::seconds(60)));
        QVERIFY(app.GetDocument()->SelectElement(m_unit.unit));
        QVERIFY(IsEnabled(ID_NEW_ZDA));
    }

    // The configuration report of a physical and a virtual modem selected together: one report, of the
    // physical modem (template 31); its status alarm state 1 reads "UNKNOWN".
    void ConfigurationReport()
    {
        auto scripted = std::make_unique<CScriptedModem>();
        CZdaRecords modem = CScriptedModem::MakeModem();
        modem.status.alarmState = 1;
        modem.notes.notes = "a\nb";
        scripted->modems[701] = modem;
        scripted->modems[702] = CScriptedModem::MakeModem();
        CZDACmdProc::Options options;
        options.bConnect = false;
        options.properties = std::move(scripted);
        CZDACmdProc processor(std::move(options));
        CCmdProc other;
        CHierarchyElementArray selection(2);
        selection[0].SetType(ELEMENT_ZDA);
        selection[0].SetUid(701);
        selection[1].SetType(ELEMENT_VIRTUAL_ZDA);
        selection[1].SetUid(702);
        CElementCfgReportAnimate report;
        report.Start({&other, &processor, &other, &other}, selection);
        std::vector<std::filesystem::path> files;
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                files.clear();
                for (const auto& entry : std::filesystem::directory_iterator(ReportDir()))
                    files.push_back(entry.path());
                return !files.empty() && ReadStream(files[0]).back() == "IReportDocument.PublishReport(31)";
            },
            std::chrono::seconds(20)));
        QCOMPARE(files.size(), size_t(1));
        const std::vector<std::string> stream = ReadStream(files[0]);
        const auto alarm =
            std::find(stream.begin(), stream.end(), "IReportDocument.AddCell(\"Alarm State:\")");
        QVERIFY(alarm != stream.end() && alarm + 1 != stream.end());
        QCOMPARE(*(alarm + 1), std::string("IReportDocument.AddCell(\"UNKNOWN\")"));
        // The notes with a blank after the line feed (the stream keeps the text's line break).
        const auto block = std::find(stream.begin(), stream.end(), "IReportDocument.AddTextBlock(\"a");
        QVERIFY(block != stream.end() && block + 1 != stream.end());
        QCOMPARE(*(block + 1), std::string(" b\")"));
    }

private:
    std::filesystem::path ReportDir() const { return m_site->Path() / "modem-reports"; }
    static std::vector<std::string> ReadStream(const std::filesystem::path& file)
    {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool IsEnabled(UINT nID)
    {
        CMainFrame& frame = *m_harness->App().GetMainFrame();
        QAction* action = frame.FindCommand(nID);
        if (action == nullptr)
            return false;
        zp::ui::CCmdUI ui(action);
        ui.DoUpdate(*frame.GetRoutingStart());
        return action->isEnabled();
    }
    CZDACmdProc* Processor() const
    {
        CCommandRouter* router = m_harness ? m_harness->App().GetCommandRouter() : nullptr;
        return router != nullptr ? dynamic_cast<CZDACmdProc*>(&router->GetProcessor(CCommandRouter::PROC_ZDA))
                                 : nullptr;
    }
    HRESULT AddPortToBroadcast(long token, long lPort);

    CClientTestSite::CTakenUnit m_unit;
    long m_lModem = 0;
};

HRESULT AldmoorModemRoadTest::AddPortToBroadcast(long token, long lPort)
{
    constexpr CLSID kFrontPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
    zp::remote::RemoteQI qi{"IBroadcastEdit", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kFrontPortManager, "localhost", 1, &qi, &object);
    if (FAILED(hr) || FAILED(qi.hr))
        return FAILED(hr) ? hr : qi.hr;
    const auto edit = Ice::uncheckedCast<Zephrin::Brenmarsh::IBroadcastEditPrx>(qi.itf);
    return zp::remote::Modal(
        [&] { return edit->AddToBroadcast(static_cast<int>(token), static_cast<int>(lPort)); });
}

ZP_QTEST_SUITE(AldmoorModemRoad, AldmoorModemRoadTest)
#include "AldmoorModemRoadTest.moc"
