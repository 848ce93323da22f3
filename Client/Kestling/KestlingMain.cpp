// Kestling, the performance history viewer of one port: started by the client's automation launch
// ("-Automation"), by "-Regserver"/"-Unregserver", by KEY:VALUE switches (CommandLineInfoKes.h) or by its own
// command line for people (KestlingCommandLine.h).
#include "Client/Kestling/CommandLineInfoKes.h"
#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/KestlingCommandLine.h"
#include "Client/Kestling/KestlingDocument.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/RemotePSVServer.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"
#include "Client/ViewerCommon/ViewerLaunch.h"
#include "Common/PumpWaitingMessages.h"
#include "Common/ZPUIMsgFilter.h"

#include "Com/ClassRegistry.h"
#include "Common/PHRegUpdater.h"
#include "Registry/SiteFolder.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "Kestling.h"
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kPSVRegistryKey = "Kestrow";
constexpr const char* kPSVProfile = "Morvane Performance History\\All Versions";
constexpr const char* kPSVFrontPortManagerClass = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kPSVOleInitFailed = "OLE initialization failed.  Make sure that the OLE libraries are "
                                          "the correct version.";

zp::com::ClassRegistration KestlingRegistration()
{
    return ViewerDocumentRegistration(Zephrin::Kestling::CLSIDPerformanceHistoryView,
                                      "PerformanceHistoryView Document",
                                      Zephrin::Kestling::ProgIDPerformanceHistoryView);
}

} // namespace

int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    KestlingCommandLine line;
    std::string error;
    if (!ParseKestlingCommandLine(args, line, error))
    {
        std::fprintf(
            stderr,
            "Kestling: %s\nusage: Kestling --port UID [--server NAME] [--label TEXT] [--units 0|1|2] "
            "--user NAME (password on standard input)\n",
            error.c_str());
        return 2;
    }
    LaunchParameters params; // the values of missing parameters are the record's own
    kestling::CCommandLineInfoKes cmd(params);
    if (!line.given)
        cmd.ParseCommandLine(argc, argv);
    else if (line.keyValue)
    {
        // Beside the options only the KEY:VALUE switches go to the launch's parser.
        std::vector<char*> keyValues = {argv[0]};
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && arg.compare(0, 2, "--") != 0 &&
                arg.find(':') != std::string::npos)
                keyValues.push_back(argv[i]);
        }
        cmd.ParseCommandLine(static_cast<int>(keyValues.size()), keyValues.data());
    }
    if (line.given && params.bTokenFromInput)
    {
        std::fprintf(stderr, "Kestling: TOKEN:- and --user both read standard input; give one of them\n");
        return 2;
    }
    const CPSVStartPlan plan = PlanKestlingStart(cmd, params);
    // Registering writes the site's class registry only: no window and no remote run time.
    if (plan.bEndAfterRegistering)
        return plan.bRegister ? RunViewerRegistration("Kestling", KestlingRegistration(), true) : 0;
    if (plan.bUnregister)
        return RunViewerRegistration("Kestling", KestlingRegistration(), false);
    if (!line.given && !plan.bPublishDocument && !plan.bCommandLineLaunch)
    {
        std::fprintf(
            stderr, "Kestling: started by the client's launch (-Automation), with KEY:VALUE switches or with "
                    "--port UID --user NAME\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (!StartViewerRuntime("Kestling", argc, argv, apartment, kPSVOleInitFailed))
        return 1;
    std::string password;
    if (line.given)
        password = ReadViewerPassword(STDIN_FILENO, stderr);
    // "TOKEN:-": the token from the first line of standard input, never from the process list.
    ReadLaunchToken(STDIN_FILENO, params);

    int status = 0;
    {
        {
            CPHRegUpdater updater(kPSVRegistryKey, kPSVProfile);
            (void)updater.Update();
        }
        CRemotePSVServer server;
        CPerformanceStatisticsViewApp app(server);
        CPerformanceStatisticsViewDoc doc(app);
        auto frame = std::make_unique<CPSVMainFrame>(app, doc);
        app.SetFrame(frame.get());
        // The fetch dialogs of the multi-trace graph types.
        std::vector<std::unique_ptr<CGetDataDialog>> fetches;
        for (int type : {PSV_TIME_WINDOW_DETAIL, PSV_24_HOUR, PSV_MULTI_DAY, PSV_MULTI_DAY_TIME_WINDOW})
        {
            fetches.push_back(std::make_unique<CGetDataDialog>(app, frame.get()));
            doc.SetFetchDialog(type, fetches.back().get());
        }
        // The two 2D graphs' fetch dialogs: children of the frame, so ended before it (below), never by it.
        auto singleFrequency = std::make_unique<SFGetDataDialog>(app, doc, frame.get());
        auto summary = std::make_unique<CTWSGetDataDialog>(app, doc, frame.get());
        doc.SetFetchDialog(PSV_ONE_FREQ_TIME_WINDOW, singleFrequency.get());
        doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, summary.get());
        app.LoadSettings();
        // The menus and the toolbar follow the graph on show.
        SetIdleHandler(
            [&frame](LONG)
            {
                frame->UpdateCommandStates();
                return FALSE;
            });
        // Stopped by its session: the dialogs that are up end first (New Graph as by Cancel), then every
        // loop.
        CViewerTermination termination(nullptr);
        zp::remote::SetProgramQuit([] { QCoreApplication::exit(0); });
        CViewerLogin login;
        bool run = true;
        // The login's outcome: the session's ping, or the refusal's message and the program's end.
        const auto loggedIn = [&](HRESULT hr, int code)
        {
            if (SUCCEEDED(hr) && code == 0)
            {
                login.StartPing();
                return true;
            }
            ReportViewerRefusedLogin(
                "Kestling", frame.get(), hr, code,
                [](HRESULT failure, const std::string& context)
                { return CPerformanceStatisticsViewApp::ErrorMessageFor(failure, context); },
                "Unable to connect.");
            status = 1;
            run = false;
            return false;
        };
        if (plan.bCommandLineLaunch)
        {
            frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
            CZPUIMsgFilterScope filter; // start-up only
            if (line.given)
            {
                // --user: the session's token for the launch.
                int code = 0;
                const std::string loginServer = line.server.empty() ? params.strServerName : line.server;
                const HRESULT hr = login.LogIn(loginServer, line.user, std::move(password), code);
                if (loggedIn(hr, code))
                    params.lToken = login.Token();
            }
            if (run)
                app.Launch(params, *frame, doc);
        }
        else if (plan.bPublishDocument)
        {
            if (!PublishViewerDocument("Kestling", "IPerformanceStatisticsView",
                                       MakeKestlingDocument(doc, *frame)))
            {
                status = 1;
                run = false;
            }
        }
        else
        {
            frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
            int code = 0;
            HRESULT hr = S_OK;
            {
                CZPUIMsgFilterScope filter; // start-up only
                hr = login.LogIn(line.server, line.user, std::move(password), code);
            }
            if (loggedIn(hr, code))
                doc.LaunchPSV(line.port, kPSVFrontPortManagerClass, line.server, login.Token(), line.label,
                              line.units);
        }
        if (run && !termination.Terminated())
            (void)qapp.exec();
        // The application's exit: also after a quit that ended the loop without closing the window.
        app.ExitInstance();
        login.StopPing();
        termination.Stop();
        zp::remote::SetProgramQuit(nullptr);
        for (int type : {PSV_TIME_WINDOW_SUMMARY, PSV_ONE_FREQ_TIME_WINDOW, PSV_TIME_WINDOW_DETAIL,
                         PSV_24_HOUR, PSV_MULTI_DAY, PSV_MULTI_DAY_TIME_WINDOW})
            doc.SetFetchDialog(type, nullptr);
        fetches.clear();
        summary.reset();
        singleFrequency.reset();
        SetIdleHandler({});
        app.SetFrame(nullptr);
        frame.reset();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
