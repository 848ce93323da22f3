// The application's commands without servers. About: the version and the build date in their forms.
// Import QAM Data: the proposed name in the client's export folder (cut before the last "Client"
// component), the file dialog through the Ui service, the chosen file handed to the launcher once.
#include "Client/Aldmoor/AboutDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/ImportQamData.h"
#include "Client/Aldmoor/LocateDialogs.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Common/ClientVersion.h"
#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// A tree that knows the elements 5 and 9.
class CLocateTestPanes : public CPaneFactory
{
public:
    QWidget* CreateHierarchyPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
    {
        return new QWidget(parent);
    }
    QWidget* CreateAlarmPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
    {
        return new QWidget(parent);
    }
    BOOL SelectElement(QWidget*, long lUid) override
    {
        selected.push_back(lUid);
        return lUid == 5 || lUid == 9 ? TRUE : FALSE;
    }
    std::vector<long>& selected;
    explicit CLocateTestPanes(std::vector<long>& s) : selected(s) {}
};

// The locate dialogs until the tree's: the modal one answers the queued ids (none left: Cancel).
class CFakeLocateDialogs : public CLocateDialogs
{
public:
    BOOL RunLocateDevice(QWidget*, long& lUid) override
    {
        ++nRuns;
        if (answers.empty())
            return FALSE;
        lUid = answers.front();
        answers.erase(answers.begin());
        return TRUE;
    }
    QWidget* CreateLocateByName() override
    {
        ++nCreated;
        return new QWidget;
    }
    std::vector<long> answers;
    int nRuns = 0;
    int nCreated = 0;
};
} // namespace

class AppCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // About: the caption with its blank, the version through "%d.%d", the build date as
    // "Mon DD, YYYY  HH:MM:SS AM".
    void about()
    {
        CAldmoorApp app;
        std::string caption, version, build;
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dlg = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
                               QVERIFY(dlg != nullptr);
                               caption = dlg->windowTitle().toStdString();
                               version = dlg->VersionText();
                               build = dlg->BuildText();
                               zp::ui::testing::SaveScreenshot(dlg, "AldmoorCommandsApp_About");
                               dlg->GetDlgItem(zp::ui::IDOK)->setFocus();
                               QTest::keyClick(dlg->GetDlgItem(zp::ui::IDOK), Qt::Key_Space);
                           });
        QVERIFY(app.RouteCommand(ID_APP_ABOUT));
        QCOMPARE(caption, std::string("About Morvane Zephrin "));
        QCOMPARE(version, GetClientVersionText("%d.%d"));
        QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d{2}, \\d{4}  \\d{2}:\\d{2}:\\d{2} [AP]M$")
                    .match(QString::fromStdString(build))
                    .hasMatch());
    }

    // Help (32794 and 57666): the default topic of "ZPClient.chm" opens through the Ui service; every page
    // the context map names is installed beside it.
    void help()
    {
        zp::ui::testing::CScratchHives hives;
        const std::string client = std::string(ZP_ALDMOOR_SOURCE_DIR) + "/";
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client",
                                                   KEY_READ | KEY_WRITE, key),
                     LONG(ERROR_SUCCESS));
            QCOMPARE(key.WriteString("ZephrinClientDir", client), LONG(ERROR_SUCCESS));
        }
        CAldmoorApp app;
        zp::ui::CRecordingUiService service;
        QVERIFY(app.RouteCommand(ID_HELP_CONTENTS));
        QVERIFY(app.RouteCommand(ID_HELP_INDEX));
        const std::string folder = client + "Help/ZPClient/";
        QCOMPARE(service.openedDocuments,
                 (std::vector<std::string>{folder + "index.html", folder + "index.html"}));
        QVERIFY(service.messageBoxes.empty());

        std::ifstream map(folder + "contexts.map");
        QVERIFY(map.good());
        std::string line;
        int pages = 0;
        while (std::getline(map, line))
        {
            std::istringstream fields(line);
            unsigned id = 0;
            std::string page;
            QVERIFY2(static_cast<bool>(fields >> id >> page), line.c_str());
            QVERIFY2(std::filesystem::is_regular_file(folder + page), page.c_str());
            ++pages;
        }
        QVERIFY(pages >= 4);
        app.WinHelp(131197); // the Options dialog's page
        QCOMPARE(service.openedDocuments.back(), folder + "options.html");
    }

    // Locate Device: an unknown id shows the not-found text and the dialog again; a known one ends it;
    // Cancel ends it. Locate By Name twice: one dialog; closed, a new one. No dialogs: both disabled.
    void locate()
    {
        zp::ui::testing::CScratchHives hives;
        std::vector<long> selected;
        SetPaneFactory(std::make_unique<CLocateTestPanes>(selected));
        {
            CAldmoorApp app;
            QVERIFY(app.CreateMainWindow());
            QAction* locate = app.GetMainFrame()->FindCommand(ID_LOCATE_DEVICE);
            zp::ui::CCmdUI ui(locate);
            ui.DoUpdate(*app.GetMainFrame()->GetRoutingTarget());
            QVERIFY(!locate->isEnabled());

            auto dialogs = std::make_unique<CFakeLocateDialogs>();
            CFakeLocateDialogs& fake = *dialogs;
            SetLocateDialogs(std::move(dialogs));
            ui.DoUpdate(*app.GetMainFrame()->GetRoutingTarget());
            QVERIFY(locate->isEnabled());

            zp::ui::CRecordingUiService service;
            fake.answers = {7, 9};
            QVERIFY(app.RouteCommand(ID_LOCATE_DEVICE));
            QCOMPARE(selected, (std::vector<long>{7, 9}));
            QCOMPARE(fake.nRuns, 2);
            QCOMPARE(service.messageBoxes.size(), size_t(1));
            QCOMPARE(service.messageBoxes[0].text,
                     std::string("No device with ID 7 was found in the system. Please enter a new ID."));
            fake.answers = {8};
            QVERIFY(app.RouteCommand(ID_LOCATE_DEVICE));
            QCOMPARE(fake.nRuns, 4); // 8 unknown, then Cancel
            QCOMPARE(service.messageBoxes.size(), size_t(2));

            QVERIFY(app.RouteCommand(ID_LOCATE_DEVICE_BY_NAME));
            QVERIFY(app.RouteCommand(ID_LOCATE_DEVICE_BY_NAME));
            QCOMPARE(fake.nCreated, 1);
            QVERIFY(app.GetLocateByNameDlg() != nullptr && app.GetLocateByNameDlg()->isVisible());
            app.CloseLocateByNameDlg();
            QVERIFY(app.GetLocateByNameDlg() == nullptr);
            QVERIFY(app.RouteCommand(ID_LOCATE_DEVICE_BY_NAME));
            QCOMPARE(fake.nCreated, 2);
        }
        SetLocateDialogs(nullptr);
        SetPaneFactory(nullptr);
    }

    // The New Alarm notice: none with "AlarmNotify" off; on, one, and a second call keeps that one; OK
    // closes it and the next alarm makes a new one.
    void alarmNotice()
    {
        CAldmoorApp app;
        app.m_bAlarmNotify = FALSE;
        app.ShowNewAlarmNotice();
        QVERIFY(app.GetAlarmNotice() == nullptr);
        app.m_bAlarmNotify = TRUE;
        app.ShowNewAlarmNotice();
        QWidget* notice = app.GetAlarmNotice();
        QVERIFY(notice != nullptr && notice->isVisible());
        QVERIFY(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(notice->windowTitle(), QStringLiteral("New Alarm"));
        app.ShowNewAlarmNotice();
        QCOMPARE(app.GetAlarmNotice(), notice);
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget* w)
                               { return w->objectName() == "AlarmMessageBox" && w->isVisible(); }),
                 std::ptrdiff_t(1));
        zp::ui::testing::SaveScreenshot(notice, "AldmoorCommandsApp_NewAlarm");
        QTest::mouseClick(dynamic_cast<zp::ui::CDialog*>(notice)->GetDlgItem(zp::ui::IDOK), Qt::LeftButton);
        QTRY_VERIFY(app.GetAlarmNotice() == nullptr);
        app.ShowNewAlarmNotice();
        QVERIFY(app.GetAlarmNotice() != nullptr);
    }

    // Logout in the process: the restart is asked for, the main window saves its placement and closes, and
    // a modeless window open beside it closes too. (The restart itself is ExitInstance's.)
    void logout()
    {
        zp::ui::testing::CScratchHives hives;
        std::vector<long> selected;
        SetPaneFactory(std::make_unique<CLocateTestPanes>(selected));
        SetLocateDialogs(std::make_unique<CFakeLocateDialogs>());
        {
            CAldmoorApp app;
            app.SetVersionRegistryKey(IDS_REGISTRY_KEY);
            QVERIFY(app.CreateMainWindow());
            app.GetMainFrame()->show();
            QVERIFY(app.RouteCommand(ID_LOCATE_DEVICE_BY_NAME));
            QWidget* byName = app.GetLocateByNameDlg();
            QVERIFY(byName != nullptr && byName->isVisible());
            QVERIFY(app.RouteCommand(ID_LOGOUT));
            QCOMPARE(app.m_bRestartAfterExit, TRUE);
            QVERIFY(!app.GetMainFrame()->isVisible());
            QVERIFY(app.GetLocateByNameDlg() == nullptr);
            zp::reg::CRegistryKey key;
            QCOMPARE(app.GetAppSectionKey("ZPClientSettings\\MainFrame", key), LONG(ERROR_SUCCESS));
            QVERIFY(!key.ValueNames().empty());
        }
        SetLocateDialogs(nullptr);
        SetPaneFactory(nullptr);
    }

    // Silence Alarms is greyed while no sound plays (the audible alarm here never plays).
    void silenceGreyed()
    {
        CAldmoorApp app;
        QAction action;
        action.setData(ID_SILENCE_ALARMS);
        action.setEnabled(true);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(app);
        QVERIFY(!action.isEnabled());
    }

    // The folder value, case by case.
    void proposedName()
    {
        const struct
        {
            const char* value;
            const char* expected;
        } cases[] = {
            {"/srv/zp/Client/", "/srv/zp/Exports/*.csv"},
            {"/srv/Client/site/Client/", "/srv/Client/site/Exports/*.csv"}, // a site inside a "Client" folder
            {"/srv/ClientSites/a/Client/", "/srv/ClientSites/a/Exports/*.csv"},
            {"/srv/site/", "/srv/site/Exports/*.csv"},   // no "Client": taken whole
            {"/srv/site", "/srv/site/Exports/*.csv"},    // the separator added
            {"/srv/Client/site/", "/srv/Exports/*.csv"}, // the last "Client" component
            {"/srv/zp/Client", "/srv/zp/Exports/*.csv"},
            {"", "Exports/*.csv"},
        };
        for (const auto& c : cases)
            QCOMPARE(ImportQamProposedName(c.value), std::string(c.expected));
    }

    // The command: the site's proposed name also when the site's path holds "Client"; OK hands the chosen
    // file over once with the token and server; Cancel hands nothing; without a launcher it is disabled.
    void command()
    {
        zp::ui::testing::CScratchHives hives;
        const std::string site = "/tmp/Client/site-of-test/";
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client",
                                                   KEY_READ | KEY_WRITE, key),
                     LONG(ERROR_SUCCESS));
            // As a site lays it out: the client's folder "Client/" inside the site.
            QCOMPARE(key.WriteString("ZephrinClientDir", site + "Client/"), LONG(ERROR_SUCCESS));
        }
        CAldmoorApp app;
        app.SetServerName("central-host");
        QAction action;
        action.setData(ID_IMPORT_QAM_DATA);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(app);
        QVERIFY(!action.isEnabled());

        std::vector<std::tuple<std::string, long, std::string>> launches;
        app.SetDemodImportLauncher([&](const std::string& path, long lToken, const std::string& server)
                                   { launches.emplace_back(path, lToken, server); });
        ui.DoUpdate(app);
        QVERIFY(action.isEnabled());

        zp::ui::CRecordingUiService service;
        service.QueueFileName("/tmp/Client/site-of-test/Exports/qam.csv");
        service.QueueFileName("");
        QVERIFY(app.RouteCommand(ID_IMPORT_QAM_DATA));
        QVERIFY(app.RouteCommand(ID_IMPORT_QAM_DATA));
        QCOMPARE(service.fileDialogs.size(), size_t(2));
        const zp::ui::FileDialogRequest& request = service.fileDialogs[0].request;
        QCOMPARE(request.fileName, std::string("/tmp/Client/site-of-test/Exports/*.csv"));
        QCOMPARE(request.defaultExt, std::string("csv"));
        QVERIFY(request.bOpen);
        QCOMPARE(launches.size(), size_t(1));
        QCOMPARE(std::get<0>(launches[0]), std::string("/tmp/Client/site-of-test/Exports/qam.csv"));
        QCOMPARE(std::get<1>(launches[0]), 0L); // no session in this test
        QCOMPARE(std::get<2>(launches[0]), std::string("central-host"));
        QVERIFY(service.messageBoxes.empty());
    }

    // Default Properties: disabled without a dialog; a dialog that cannot make its server interface gives
    // "Cannot create server instance (%1)" with the code as "%#x" and is not shown; one that can is run
    // modally, made under the wait cursor.
    void defaultProperties()
    {
        class CCountingDialog final : public CAldmoorApp::CDefaultPropertiesDialog
        {
        public:
            explicit CCountingDialog(int& runs) : m_runs(runs) {}
            int DoModal() override { return ++m_runs; }

        private:
            int& m_runs;
        };
        CAldmoorApp app;
        QAction action;
        action.setData(ID_DEFAULT_BROADCAST_PROPERTIES);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(app);
        QVERIFY(!action.isEnabled());
        // Also where the router's rule enables it (a selection, privilege 8): nothing would run.
        CCommandRouter::Services services;
        services.hasPrivilege = [](long) { return TRUE; };
        CCommandRouter router(std::move(services));
        router.SetNextCmdTarget(&app);
        CHierarchyElement port;
        port.SetWord(3, 3);
        router.SetSelection({port});
        ui.DoUpdate(router);
        QVERIFY(!action.isEnabled());

        zp::ui::CRecordingUiService service;
        int runs = 0;
        bool bFail = true;
        int nWaitAtMaking = 0;
        app.SetDefaultPropertiesDialog(
            [&]() -> std::unique_ptr<CAldmoorApp::CDefaultPropertiesDialog>
            {
                nWaitAtMaking = service.nWaitDepth;
                if (bFail)
                    throw static_cast<long>(0x800706BA);
                return std::make_unique<CCountingDialog>(runs);
            });
        ui.DoUpdate(app);
        QVERIFY(action.isEnabled());
        ui.DoUpdate(router);
        QVERIFY(action.isEnabled());
        QVERIFY(app.RouteCommand(ID_DEFAULT_BROADCAST_PROPERTIES));
        QCOMPARE(nWaitAtMaking, 1);
        QCOMPARE(runs, 0);
        QCOMPARE(service.messageBoxes.size(), size_t(1));
        QCOMPARE(service.messageBoxes[0].text, std::string("Cannot create server instance (0x800706ba)"));
        QCOMPARE(service.nWaitDepth, 0);

        bFail = false;
        QVERIFY(app.RouteCommand(ID_DEFAULT_BROADCAST_PROPERTIES));
        QCOMPARE(runs, 1);
        QCOMPARE(service.messageBoxes.size(), size_t(1));
    }
};

ZP_QTEST_SUITE(AldmoorCommandsAppCommands, AppCommandsTest)
#include "AppCommandsTest.moc"
