// The application's commands without servers. About: the version and the build date in their forms.
// Import QAM Data: the proposed name in the client's export folder (cut before the last "Client"
// component), the file dialog through the Ui service, the chosen file handed to the launcher once.
#include "Client/Aldmoor/AboutDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/ImportQamData.h"
#include "Common/ClientVersion.h"
#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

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
};

ZP_QTEST_MAIN(AppCommandsTest)
#include "AppCommandsTest.moc"
