// The control unit's road through the real servers: a headless simulated unit on 127.0.82.x with cards
// detected in slots 2 and 3, the main window through CAldmoorHarness (offscreen, QtTest): the unit added
// through the New Headend Controller wizard, its cards and ports in the tree, its Properties edited, and
// Delete.
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "FirmwareFixtures.h"
#include "FtpServerProcess.h"
#include "RunWhenShown.h"
#include "ScriptedUnit.h"
#include "TakenUnitSite.h"
#include "TestSite.h"
#include "VariantSpelling.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/FirmwarePackageSummaryDlg.h"
#include "Client/Aldmoor/Units/QnbAddCurrentDlg.h"
#include "Client/Aldmoor/Units/QnbAddPropertySheetDlg.h"
#include "Client/Aldmoor/Units/QnbAdvancedPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QNBCmdProc.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbPropertySheetDlg.h"
#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Registry/RegistryKey.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "Carrowmoss.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zp::client::test;

namespace
{
// The FTP service, the simulated unit and the wizard's typed address all take this one constant,
// and AddThroughTheWizard compares the stored IPAddress with it. Changing it in one place only
// would part the driver from the service it uploads to.
constexpr const char* kRoadAddress = "127.0.82.2";
// The account goes both to the FTP service and, as secrets, to the site, so the two uses have to
// stay the same pair.
constexpr const char* kRoadFtpUser = "unitftp";
constexpr const char* kRoadFtpPassword = "fw-Secret82";
// Where the unit driver takes the unit's FTP port and account (Drivers/Frame/FtpUpload.h).

// The test document's one report stream in the folder (empty when there is none or several).
std::vector<std::string> RoadReportStream(const std::filesystem::path& dir)
{
    // With the error_code overload a missing folder gives an end iterator, so the loop body does
    // not run and the result is an empty vector. The pollers read that as "not yet".
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        files.push_back(entry.path());
    std::vector<std::string> lines;
    // Two files would leave it open which report is meant, so the caller has to clear the folder
    // before asking for another report.
    if (files.size() != 1)
        return lines;
    std::ifstream in(files[0]);
    // getline drops the line feed, and a line feed inside a reported text splits that text over
    // two entries. ConfigurationReport relies on this for the notes.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Builds the whole line expected in the stream for one cell, so cells can be compared as plain
// strings.
std::string RoadReportCell(const std::string& text)
{
    return "IReportDocument.AddCell(" + zp::test::Quote(text) + ")";
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the tests build on one another.
// AddThroughTheWizard sets m_lUnit, PropertiesApply expects the label it left, and DeleteYes
// removes the unit before CancelAfterTheAdd adds one at the same address. Moving or running a slot
// alone breaks that chain; ConfigurationReport brings its own scripted unit but still needs the
// set-up.
class AldmoorUnitRoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The site comes first because every folder below lies under its path. A check that fails
        // here makes Qt Test skip all the test slots, so they can use m_site and m_harness without
        // testing them.
        m_site = std::make_unique<CClientTestSite>();
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(StartClient(), S_OK);
        // The unit's FTP service on its address, its home holding the folder the simulator installs from.
        QVERIFY2(zp::testing::CFtpServerProcess::Available(),
                 "python3-pyftpdlib is not installed (deploy/debian-packages.txt): the unit's FTP service "
                 "cannot be "
                 "played");
        // The folder lies inside the FTP home, so this call creates the home as well, before the
        // service is started on it. It starts out empty, which FirmwareUpgrade depends on.
        std::filesystem::create_directories(UnitFirmware());
        m_ftp = std::make_unique<zp::testing::CFtpServerProcess>(kRoadAddress, FtpHome(), kRoadFtpUser,
                                                                 kRoadFtpPassword);
        // The service reports its port only once it runs, so the number is not fixed here; zero
        // counts as a failed start.
        QVERIFY2(m_ftp->Port() != 0, "the unit's FTP service");
        zp::reg::CRegistryKey device;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Device", KEY_WRITE,
                                               device),
                 static_cast<LONG>(ERROR_SUCCESS));
        // The port differs from run to run, so it has to be written to the registry before a
        // firmware upload is asked for.
        QCOMPARE(device.WriteDword("FtpPort", m_ftp->Port()), static_cast<LONG>(ERROR_SUCCESS));
        QVERIFY(m_site->Site().SetSecret("UnitFtpUser", kRoadFtpUser));
        QVERIFY(m_site->Site().SetSecret("UnitFtpPassword", kRoadFtpPassword));
        auto texts = zp::server::test::PackageTexts("2.7", "2.7");
        // 1500 characters are longer than the 1024 the summary shows, so FirmwareUpgrade can see
        // the cut.
        texts["ReleaseNotes"] = std::string(1500, 'r');
        const std::filesystem::path package =
            zp::server::test::MakePackage(m_site->Path() / "firmware", "2.7", texts);
        // The images the simulated unit's own description (16 slots, an MVME2700 board) asks for.
        zp::server::test::WriteFile(package / "SBC2700_2.7.st",
                                    zp::server::test::FileContent("SBC2700_2.7.st"));
        zp::server::test::WriteFile(package / "QNB5_2.7.out", zp::server::test::FileContent("QNB5_2.7.out"));
        // Slots 2 and 3 hold the cards, which is why AddThroughTheWizard waits for exactly two of
        // them.
        QVERIFY2(m_site->PrepareUnit(kRoadAddress, {2, 3}, UnitFirmware()), "the simulated unit");
        // The test document plays the report program; its streams go to the site's reports folder.
        std::filesystem::create_directories(ReportDir());
        // Environment variables are inherited when a process starts, so the folder is named before
        // the document program is first run. cleanupTestCase takes the variable away again.
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", ReportDir().c_str());
        // The single quotes keep the program path and the two identifiers whole when the command
        // line is split into words.
        const auto registered =
            zp::remote::test::RunCommand(std::string("'") + ZP_TEST_DOCUMENT_EXE + "' -Regserver " +
                                         Zephrin::Carrowmoss::ProgIDReportDocument + " '" +
                                         Zephrin::Carrowmoss::CLSIDReportDocument + "'");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        m_harness = std::make_unique<CAldmoorHarness>();
        // The login is queued before Start, so that it is already waiting when the client asks for
        // one.
        m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(m_harness->Start());
        // Later slots dereference Processor() and its properties object without a check; this line
        // is what lets them.
        QVERIFY(Processor() != nullptr && Processor()->GetQnbProperties() != nullptr);
    }
    void cleanupTestCase()
    {
        // cleanupTestCase also runs when initTestCase stopped early, so the harness may not exist
        // yet.
        if (m_harness)
            (void)m_harness->Exit();
        // The harness goes before StopClient and the site, the reverse of the set-up, so the main
        // window is gone before what it works on.
        m_harness.reset();
        StopClient();
        m_site.reset();
        m_ftp.reset();
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
    }

    // New Headend Controller: the address, Next (the unit is added and its pages filled from GetAll), Back
    // shows the address read-only, Next adds nothing more; label and notes edited, Finish: the tree shows
    // the unit with its label, two cards and their ports, and the server holds the label.
    void AddThroughTheWizard()
    {
        CAldmoorApp& app = m_harness->App();
        int nAdds = 0;
        // The first lambda opens the window and the second drives it. A failing QVERIFY or
        // QCOMPARE returns from its own lambda only, so the outer function goes on, and bShown is
        // checked separately afterwards.
        const bool bShown = WhenWindowShows<CQnbAddPropertySheetDlg>(
            [&] { app.GetCommandRouter()->OnNewQnb(); },
            [&](CQnbAddPropertySheetDlg& wizard)
            {
                QTest::keyClicks(PageItem<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS), kRoadAddress);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                // Page indexes count from 0: the address page is 0 and the General page is 1.
                QCOMPARE(wizard.GetActiveIndex(), 1);
                // nAdds is 1 or 0 and tells only whether the first Next brought a uid. That the
                // second Next adds nothing is shown further down by the uid staying the same.
                nAdds = wizard.GetNewUid() != 0 ? 1 : 0;
                m_lUnit = wizard.GetNewUid();
                zp::ui::testing::SaveScreenshot(&wizard, "unit-road-wizard-general");
                wizard.GetButton(zp::ui::ID_WIZBACK)->click();
                QVERIFY(PageItem<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS)->isReadOnly());
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetNewUid(), m_lUnit);
                auto* label = PageItem<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL);
                label->selectAll();
                QTest::keyClicks(label, "Road unit");
                // There is no selectAll here, unlike for the label, so the keys go into whatever
                // text the field already holds.
                QTest::keyClicks(PageItem<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LOCATION), " rack 7");
                // The wizard is back on page 1, so five clicks lead to page 6, where Finish is
                // pressed.
                for (int i = 0; i < 5; ++i)
                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 6);
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            });
        QVERIFY(bShown);
        QCOMPARE(nAdds, 1);
        QVERIFY(m_lUnit != 0);
        // Messages() keeps growing through the run, so an empty list also means that nothing was
        // shown since the harness started.
        QVERIFY2(m_harness->Messages().empty(),
                 m_harness->Messages().empty() ? "" : m_harness->Messages()[0].c_str());
        // The tree: the unit with its label, two cards of eight ports.
        const auto cardsWithPorts = [this]
        {
            // Counts a card only when exactly eight ports have it as their parent, by a second
            // pass over the table for each card. While the table is still filling, a card with
            // five ports counts as 0, so one full and one partial card give 1 and the wait goes
            // on.
            int cards = 0;
            for (const auto& [uid, node] : GetHierarchyTable())
                if (node.m_lParentUID == m_lUnit && node.m_lType == ELEMENT_JBN)
                {
                    int ports = 0;
                    for (const auto& [portUid, port] : GetHierarchyTable())
                        ports += port.m_lParentUID == uid && port.m_lType == ELEMENT_JBN_PORT ? 1 : 0;
                    cards += ports == 8 ? 1 : 0;
                }
            return cards;
        };
        // The tree is filled by later notifications, so the check is repeated while events are
        // handled; a single look right after Finish could come too early.
        QVERIFY(EventuallyWithEvents([&] { return cardsWithPorts() == 2; }, std::chrono::seconds(60)));
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                const CHierarchyNode* node = GetHierarchyTable().Find(m_lUnit);
                return node != nullptr && node->m_strName == "Road unit";
            },
            std::chrono::seconds(20)));
        // This reads the record back through the server call, so a label that changed only in the
        // client's tree would not pass.
        CQnbRecords stored;
        QCOMPARE(Processor()->GetQnbProperties()->GetAll(app.GetSecurityToken(), m_lUnit, stored), S_OK);
        QCOMPARE(stored.general.label, std::string("Road unit"));
        QCOMPARE(stored.comm.IPAddress, std::string(kRoadAddress));
        zp::ui::testing::SaveScreenshot(app.GetMainFrame(), "unit-road-tree");
    }

    // Properties: label " East " then Apply: stored as "East".
    void PropertiesApply()
    {
        // Stops the test here when the unit was never added, instead of letting it fail later on
        // uid 0.
        QVERIFY(m_lUnit != 0);
        CAldmoorApp& app = m_harness->App();
        // The command acts on the document's selection, so the unit has to be selected before
        // ID_PROPERTIES is sent.
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        const bool bShown = WhenWindowShows<CQnbPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CQnbPropertySheetDlg& sheet)
            {
                QVERIFY(sheet.SetActivePage(1));
                auto* label = PageItem<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                QCOMPARE(label->text(), QString("Road unit"));
                label->selectAll();
                QTest::keyClicks(label, " East ");
                // Apply has to store the label and leave the sheet open; the OK that follows then
                // closes it with no further edit.
                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                QVERIFY(sheet.isVisible());
                zp::ui::testing::SaveScreenshot(&sheet, "unit-road-sheet-general");
                sheet.GetButton(zp::ui::IDOK)->click();
            });
        QVERIFY(bShown);
        CQnbRecords stored;
        QCOMPARE(Processor()->GetQnbProperties()->GetAll(app.GetSecurityToken(), m_lUnit, stored), S_OK);
        // Six typed characters, " East ", come back as four: the blanks at both ends are gone by
        // the time the label is stored.
        QCOMPARE(stored.general.label, std::string("East"));
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                const CHierarchyNode* node = GetHierarchyTable().Find(m_lUnit);
                return node != nullptr && node->m_strName == "East";
            },
            std::chrono::seconds(20)));
    }

    void AnotherUserMeanwhile_data()
    {
        // Each row pairs the button given to the conflict question with the label that must be on
        // the server afterwards. The test runs once per row, on the same unit.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored");
        QTest::newRow("No keeps theirs") << int(zp::ui::IDNO) << "Theirs";
        QTest::newRow("Yes overwrites") << int(zp::ui::IDYES) << "Mine";
    }
    // Another client changes the unit while the sheet is open, then OK: 46049 names that user; Yes
    // overwrites, No keeps their change.
    void AnotherUserMeanwhile()
    {
        QFETCH(int, answer);
        QFETCH(QString, stored);
        QVERIFY(m_lUnit != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        // A second login gives a token of its own, so the write below comes from a session other
        // than the sheet's.
        const CTestSession other = LoginAs("admin", kAdminPassword);
        QCOMPARE(other.code, 0);
        // Messages from earlier tests are still in the list, so this test looks at the growth:
        // exactly one more.
        const size_t nBefore = m_harness->Messages().size();
        // The answer must be queued before OK is clicked, because the question comes up during
        // that click.
        m_harness->Ui().QueueAnswer(answer);
        const bool bShown = WhenWindowShows<CQnbPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CQnbPropertySheetDlg& sheet)
            {
                // The other client's write.
                IQnbPropertiesCalls* calls = Processor()->GetQnbProperties();
                CQnbRecords theirs;
                QCOMPARE(calls->GetAll(other.token, m_lUnit, theirs), S_OK);
                theirs.general.label = "Theirs";
                // The question names the user from this field, not the login name, so the expected
                // text below says "night shift".
                theirs.general.lastUser = "night shift";
                // The write has to fall between the opening of the sheet and its OK. Made earlier,
                // it would already be in the records the sheet loads, and there would be no
                // conflict to ask about.
                QCOMPARE(calls->SetAll(other.token, m_lUnit, theirs), S_OK);
                QVERIFY(sheet.SetActivePage(1));
                auto* label = PageItem<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                label->selectAll();
                QTest::keyClicks(label, "Mine");
                sheet.GetButton(zp::ui::IDOK)->click();
                // The sheet closes after either answer.
                QVERIFY(!sheet.isVisible());
            });
        QVERIFY(bShown);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        // rfind with position 0 can match only at the very start, so this tests a prefix and
        // leaves the rest of the message open. The same form is used for the delete question and
        // the report lines.
        QVERIFY2(messages.back().rfind("The user night shift has altered the properties", 0) == 0,
                 messages.back().c_str());
        CQnbRecords now;
        QCOMPARE(Processor()->GetQnbProperties()->GetAll(app.GetSecurityToken(), m_lUnit, now), S_OK);
        // With No the stored label stays "Theirs"; with Yes the sheet's "Mine" replaces it.
        QCOMPARE(QString::fromStdString(now.general.label), stored);
    }

    // Query QNB refills the list from the unit; Synchronize sets the unit's clock; neither shows a message.
    void QueryAndSynchronize()
    {
        QVERIFY(m_lUnit != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        const size_t nBefore = m_harness->Messages().size();
        const bool bShown = WhenWindowShows<CQnbPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CQnbPropertySheetDlg& sheet)
            {
                QVERIFY(sheet.SetActivePage(3));
                QTreeWidget* list = sheet.HardwarePage().List();
                // The list is emptied first so that the rows counted afterwards can only come from
                // the query.
                list->clear();
                PageItem<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->click();
                QVERIFY(list->topLevelItemCount() >= 8);
                zp::ui::testing::SaveScreenshot(&sheet, "unit-road-sheet-hardware");
                QVERIFY(sheet.SetActivePage(5));
                PageItem<QPushButton>(sheet.AdvancedPage(), IDC_ADVANCED_SYNCHRONIZE)->click();
                sheet.GetButton(zp::ui::IDOK)->click();
            });
        QVERIFY(bShown);
        // An unchanged count shows that neither button nor the closing OK raised a message.
        QCOMPARE(m_harness->Messages().size(), nBefore);
    }

    // Update Firmware: the summary's rows in their order, release notes cut to 1024 characters; OK; 61549;
    // the package's files reach the unit's firmware folder; the firmware status 1 that follows shows icon
    // offset 10 and greys the unit's commands.
    void FirmwareUpgrade()
    {
        QVERIFY(m_lUnit != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        const size_t nBefore = m_harness->Messages().size();
        const bool bShown = WhenWindowShows<CFirmwarePackageSummaryDlg>(
            [&] {
                (void)app.GetCommandRouter()->OnCmdMsg(ID_UPDATE_FIRMWARE, zp::ui::CN_COMMAND, nullptr,
                                                       nullptr);
            },
            [&](CFirmwarePackageSummaryDlg& summary)
            {
                const auto rows = summary.Rows();
                // Only the count and rows 0, 1 and 7 are pinned, so a reordering is noticed at the
                // ends while the versions between stay open.
                QCOMPARE(rows.size(), size_t(8));
                QCOMPARE(rows[0], std::make_pair(std::string("Package Rev."), std::string("2.7")));
                QCOMPARE(rows[1].first, std::string("QNB2"));
                QCOMPARE(rows[7], std::make_pair(std::string("ZDA 1000"), std::string("1.4")));
                // The package was built with 1500 characters of notes; 1024 of them are left here.
                QCOMPARE(summary.NotesShown().size(), size_t(1024));
                zp::ui::testing::SaveScreenshot(&summary, "unit-road-firmware-summary");
                summary.EndDialog(zp::ui::IDOK);
            });
        QVERIFY(bShown);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        const std::string started =
            "Firmware upgrade in progress. Please wait up to five minutes for upgrade to complete. ";
        // The whole text is compared, including the blank at its end.
        QVERIFY2(messages.back() == started, messages.back().c_str());
        // The folder was created empty in initTestCase, so the first file name in it shows that
        // the upload has arrived. It does not wait for the complete set.
        QVERIFY(EventuallyWithEvents([&] { return !zp::server::test::FileNames(UnitFirmware()).empty(); },
                                     std::chrono::seconds(60)));
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                // The status reaches the tree separately from the files, so it gets a wait of its
                // own. The icon and command checks below depend on it.
                const CHierarchyNode* node = GetHierarchyTable().Find(m_lUnit);
                return node != nullptr && node->m_lFirmwareStatus == 1;
            },
            std::chrono::seconds(60)));
        CCommandRouter& router = *app.GetCommandRouter();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        QCOMPARE(router.GetSelection().size(), size_t(1));
        // A copy of the single selected element; the size check above it keeps front() from being
        // called on an empty selection.
        const CHierarchyElement element = router.GetSelection().front();
        QCOMPARE(router.GetImageIndex(element), router.GetImageBases()[1] + 10);
        CMainFrame& frame = *app.GetMainFrame();
        for (const UINT nID : {ID_PROPERTIES, ID_DELETE, ID_UPDATE_FIRMWARE})
        {
            QAction* action = frame.FindCommand(nID);
            QVERIFY(action != nullptr);
            zp::ui::CCmdUI ui(action);
            // The update is run by hand for each action, from the frame's routing start, so
            // isEnabled reflects the present status and not that of some earlier refresh.
            ui.DoUpdate(*frame.GetRoutingStart());
            QVERIFY2(!action->isEnabled(), qPrintable(QString::number(nID)));
        }
    }

    // Delete, Yes: 46270 asked; the unit leaves the tree.
    void DeleteYes()
    {
        // The command is sent straight to the router and not through the menu action that
        // FirmwareUpgrade found disabled. m_lUnit keeps its value after the delete, so no later
        // slot should use it as a live unit.
        QVERIFY(m_lUnit != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        const size_t nBefore = m_harness->Messages().size();
        // The question is asked while the command runs, so its answer has to be waiting
        // beforehand.
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        (void)app.GetCommandRouter()->OnCmdMsg(ID_DELETE, zp::ui::CN_COMMAND, nullptr, nullptr);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        QVERIFY(messages.back().rfind("Are you sure you want to delete this QNB?", 0) == 0);
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(m_lUnit) == nullptr; },
                                     std::chrono::seconds(60)));
    }

    // The unit added again and the wizard cancelled on its Status page: the unit is removed.
    void CancelAfterTheAdd()
    {
        CAldmoorApp& app = m_harness->App();
        long lAdded = 0;
        const bool bShown = WhenWindowShows<CQnbAddPropertySheetDlg>(
            [&] { app.GetCommandRouter()->OnNewQnb(); },
            [&](CQnbAddPropertySheetDlg& wizard)
            {
                QTest::keyClicks(PageItem<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS), kRoadAddress);
                // Starting on page 0, three clicks lead to page 3. The first of them already adds
                // the unit, so Cancel has something to undo.
                for (int i = 0; i < 3; ++i)
                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 3);
                // The uid is read while the wizard is still open, since the checks after it need
                // to know which unit was taken back.
                lAdded = wizard.GetNewUid();
                wizard.GetButton(zp::ui::IDCANCEL)->click();
            });
        QVERIFY(bShown);
        QVERIFY(lAdded != 0);
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(lAdded) == nullptr; },
                                     std::chrono::seconds(60)));
        // The unit must be gone on the server too, not only from the tree, so reading its records
        // has to fail.
        CQnbRecords gone;
        QVERIFY(FAILED(Processor()->GetQnbProperties()->GetAll(app.GetSecurityToken(), lAdded, gone)));
    }

    // The unit's configuration report (template 28) from a scripted manager: tables 1 to 8, three hard disks
    // give two rows, a failed slot table one row of eight blanks, the notes "a\nb" as "a", LF, blank, "b".
    void ConfigurationReport()
    {
        auto scripted = std::make_unique<CScriptedUnit>();
        CQnbRecords unit = CScriptedUnit::MakeUnit("10.8.8.8");
        unit.hardware.hardDisks = 3;
        unit.notes.notes = "a\nb";
        // The key is the unit's uid, and the report shows it again as the ID Number of the second
        // table.
        scripted->units[812] = unit;
        CQNBCmdProc::Options options;
        // The processor gets its properties and management objects from the test here and makes no
        // connection of its own.
        options.bConnect = false;
        // The pointer is taken before the move. Ownership passes to the options and then to the
        // processor, so calls is valid only as long as processor lives; it is used below to change
        // the slot table.
        CScriptedUnit* calls = scripted.get();
        options.properties = std::unique_ptr<IQnbPropertiesCalls>(std::move(scripted));
        // The scripted unit is already owned through options.properties, and a second owning
        // pointer would delete it twice. This adapter holds only a reference and forwards each
        // management call, so both interfaces act on the same scripted state.
        struct CManagementOf final : IQnbManagementCalls
        {
            explicit CManagementOf(CScriptedUnit& unit_) : unit(unit_) {}
            HRESULT AddQNB(long t, const Zephrin::Brenmarsh::QNBCOMMPROP& c, long& u) override
            {
                return unit.AddQNB(t, c, u);
            }
            HRESULT RemoveQNB(long t, long u) override { return unit.RemoveQNB(t, u); }
            HRESULT SetTime(long t, long u) override { return unit.SetTime(t, u); }
            HRESULT IsInitialized(long u) override { return unit.IsInitialized(u); }
            HRESULT GetSlotTable(long t, long u, int n,
                                 std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& s) override
            {
                return unit.GetSlotTable(t, u, n, s);
            }
            HRESULT ResetQNB(long t, long u) override { return unit.ResetQNB(t, u); }
            CScriptedUnit& unit;
        };
        options.management = std::make_unique<CManagementOf>(*calls);
        CQNBCmdProc processor(std::move(options));
        processor.WriteConfigReport(812);
        std::vector<std::string> stream;
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                // The report program writes the file in its own time, so the stream is read afresh
                // on every try. PublishReport as the last line marks it as complete; a
                // half-written file does not end that way.
                stream = RoadReportStream(ReportDir());
                return !stream.empty() && stream.back() == "IReportDocument.PublishReport(28)";
            },
            std::chrono::seconds(20)));
        QCOMPARE(stream[1], std::string("IReportDocument.AddTitle(\"Device/Port Configuration Report\")"));
        QVERIFY2(stream[2].find("  Device Report: QNB\")") != std::string::npos, stream[2].c_str());
        // The tables, each its rows of cells.
        std::vector<std::vector<std::vector<std::string>>> tables;
        // Rebuilds the report as table, row, cell: StartTable opens a table, StartRow a row in the
        // newest table, and AddCell adds to the newest row. It counts on that order, since back()
        // on an empty vector is undefined. Indexes start at 0, so tables[4] is the fifth table.
        for (const std::string& line : stream)
        {
            if (line == "IReportDocument.StartTable()")
                tables.emplace_back();
            else if (line == "IReportDocument.StartRow()")
                tables.back().emplace_back();
            else if (line.rfind("IReportDocument.AddCell(", 0) == 0)
                tables.back().back().push_back(line);
        }
        QCOMPARE(tables.size(), size_t(8));
        QCOMPARE(tables[0].at(0),
                 (std::vector<std::string>{RoadReportCell("QNB 10.8.8.8"), RoadReportCell("Headend")}));
        QCOMPARE(tables[1].at(0),
                 (std::vector<std::string>{RoadReportCell("ID Number:"), RoadReportCell("812")}));
        QCOMPARE(tables[2].size(), size_t(4));
        QCOMPARE(tables[3].size(), size_t(2)); // three disks reported, two described
        QCOMPARE(tables[3][0].at(0), RoadReportCell("1"));
        // The scripted slot call still fails at this point, so the fifth table has its single row
        // of blanks.
        QCOMPARE(tables[4].size(), size_t(1));
        QCOMPARE(tables[4][0], std::vector<std::string>(8, RoadReportCell(" ")));
        QCOMPARE(tables[5].at(0),
                 (std::vector<std::string>{RoadReportCell("IP Address:"), RoadReportCell("10.8.8.8")}));
        QCOMPARE(tables[6].size(), size_t(3));
        QCOMPARE(tables[7].size(), size_t(4));
        QCOMPARE(tables[7][0],
                 (std::vector<std::string>{RoadReportCell("Alarm State:"), RoadReportCell("No Alarm")}));
        QCOMPARE(tables[7][2],
                 (std::vector<std::string>{RoadReportCell("Alarms:"), RoadReportCell("Enabled")}));
        // Mended: a slot table the server answers with 18 slots shows slots 0 to 15 in four rows.
        calls->slotResult = S_OK;
        // Entries 0 to 17 exist, two more than the report shows. Slots 2 and 3 get types that must
        // appear, and slot 17 one that must not add a fifth row.
        calls->slotTable.resize(18);
        calls->slotTable[2].detDevType = 2;
        calls->slotTable[3].detDevType = 8;
        calls->slotTable[17].detDevType = 6;
        std::error_code ec;
        // The first report has to go before the second is written: a stale file would satisfy the
        // wait at once, and two files together would make RoadReportStream return nothing.
        for (const auto& entry : std::filesystem::directory_iterator(ReportDir(), ec))
            std::filesystem::remove(entry.path(), ec);
        processor.WriteConfigReport(812);
        std::vector<std::string> second;
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                second = RoadReportStream(ReportDir());
                return !second.empty() && second.back() == "IReportDocument.PublishReport(28)";
            },
            std::chrono::seconds(20)));
        std::vector<std::vector<std::string>> slotRows;
        int nTable = 0;
        for (const std::string& line : second)
        {
            // nTable counts from 1, so 5 here is the table that was tables[4] above. The next
            // StartTable raises it to 6 and ends the collecting.
            if (line == "IReportDocument.StartTable()")
                ++nTable;
            else if (nTable == 5 && line == "IReportDocument.StartRow()")
                slotRows.emplace_back();
            else if (nTable == 5 && line.rfind("IReportDocument.AddCell(", 0) == 0)
                slotRows.back().push_back(line);
        }
        QCOMPARE(slotRows.size(), size_t(4));
        // Slots run down the columns: row r holds slots r, r+4, r+8 and r+12, each as a number
        // cell followed by a name cell. Row 0 is therefore 0, 4, 8, 12.
        QCOMPARE(slotRows[0], (std::vector<std::string>{RoadReportCell("0"), RoadReportCell("Empty"),
                                                        RoadReportCell("4"), RoadReportCell("Empty"),
                                                        RoadReportCell("8"), RoadReportCell("Empty"),
                                                        RoadReportCell("12"), RoadReportCell("Empty")}));
        // Row 2 begins with slot 2, whose type 2 is shown as JBN1.
        QCOMPARE(slotRows[2].at(1), RoadReportCell("JBN1"));
        QCOMPARE(slotRows[3].at(1), RoadReportCell("JBN3"));
        // Cell 6 is the number of the fourth pair in row 3: 3 + 12 = 15, the last slot shown.
        QCOMPARE(slotRows[3].at(6), RoadReportCell("15"));
        // The document writes the text as it came: its line feed ends the stream's line.
        const auto block = std::find(stream.begin(), stream.end(), "IReportDocument.AddTextBlock(\"a");
        // This looks at the first report again. Its notes "a\nb" were sent as "a", line feed,
        // blank, "b", so getline gives one entry ending in "a" and a next one starting with the
        // blank. Both must exist before the second is read.
        QVERIFY(block != stream.end() && block + 1 != stream.end());
        QCOMPARE(*(block + 1), std::string(" b\")"));
    }

private:
    std::filesystem::path ReportDir() const { return m_site->Path() / "unit-reports"; }
    std::filesystem::path FtpHome() const { return m_site->Path() / "unit-ftp"; }
    // It lies within FtpHome, so files uploaded through the service land in the same folder that
    // the simulated unit was given.
    std::filesystem::path UnitFirmware() const { return FtpHome() / "DOS1/Firmware/QNB"; }

    CQNBCmdProc* Processor() const
    {
        // The harness is tested because it may not exist yet. The result is null as well when the
        // router's handler is of another type, and the pointer stays the router's property.
        CCommandRouter* router = m_harness ? m_harness->App().GetCommandRouter() : nullptr;
        return router != nullptr ? dynamic_cast<CQNBCmdProc*>(&router->GetQnbCmdProc()) : nullptr;
    }

    std::unique_ptr<CClientTestSite> m_site;
    std::unique_ptr<CAldmoorHarness> m_harness;
    std::unique_ptr<zp::testing::CFtpServerProcess> m_ftp;
    // Zero means no unit has been added; AddThroughTheWizard sets it for the slots after it.
    long m_lUnit = 0;
};

ZP_QTEST_SUITE(AldmoorUnitRoad, AldmoorUnitRoadTest)
#include "AldmoorUnitRoadTest.moc"
