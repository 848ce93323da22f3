// Wendle, the live spectrum viewer of one port: started by the main client's automation launch
// ("-Automation"), by "-Regserver"/"-Unregserver", or by its own command line (WendleCommandLine.h).
#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/MVConnectDialog.h"
#include "Client/Wendle/RemoteWendleServer.h"
#include "Client/Wendle/WendleCommandLine.h"
#include "Client/Wendle/WendleDocument.h"
#include "Client/Wendle/WendleText.h"
#include "Client/Wendle/WendleView.h"

#include "Client/ViewerCommon/ChartProperty.h"
#include "Client/ViewerCommon/ViewerCommandLine.h"
#include "Client/ViewerCommon/ViewerLaunch.h"
#include "Client/ViewerCommon/ViewerRegUpdater.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"
#include "Common/ZPUIMsgFilter.h"

#include "Chart/Chart2D.h"
#include "Com/ClassRegistry.h"
#include "Common/CommandLineInfoKes.h"
#include "Registry/SiteFolder.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
constexpr const char* kWendleRegistryKey = "Kestrow";
constexpr const char* kWendleProfile = "Morvane Monitoring View\\All Versions";
// The key and profile above, joined between "Software" and "Settings"; the three must change
// together.
constexpr const char* kWendleSettingsKey =
    "Software\\Kestrow\\Morvane Monitoring View\\All Versions\\Settings";

zp::com::ClassRegistration WendleRegistration()
{
    return ViewerDocumentRegistration(WendleDocumentClass::ClsidText(), "Wendle Document",
                                      WendleDocumentClass::ProgId());
}

// One line per trace drawn: the monotonic time after the replot, then the normal series' points as the
// chart holds them ("x y" pairs).
void WendleWriteTraceLine(std::ofstream& log, zp::chart::CChart2D& chart)
{
    timespec now{};
    // The monotonic clock does not follow changes of the wall clock, so the difference between two
    // lines is a true interval; the number itself is no date.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int points = chart.PointCount(1, 1);
    char head[64];
    // The nanoseconds are padded to nine digits, so 12 s and 5000 ns with 3 points gives
    // "12.000005000 3".
    std::snprintf(head, sizeof head, "%lld.%09ld %d", static_cast<long long>(now.tv_sec), now.tv_nsec,
                  points);
    log << head;
    char value[64];
    // The chart numbers its points from 1, so the loop includes points itself.
    for (int p = 1; p <= points; ++p)
    {
        // Seventeen significant digits let a double be read back unchanged.
        std::snprintf(value, sizeof value, " %.17g %.17g", chart.X(1, 1, p), chart.Y(1, 1, p));
        log << value;
    }
    // Flushed line by line, so a reader can follow the log while the viewer runs.
    log << '\n' << std::flush;
}
} // namespace

// Settles the kind of start first, then sets up the run time, builds server, application and
// frame, and hands the rest to RunLiveViewer through callbacks. Answers 2 for a wrong command line
// and 1 when the run time does not start.
int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    WendleCommandLine line;
    std::string error;
    if (!ParseWendleCommandLine(args, line, error))
    {
        std::fprintf(stderr,
                     "Wendle: %s\nusage: Wendle --port UID --card UID [--server NAME] [--label TEXT] "
                     "[--units 0|1|2] --user NAME (password on standard input)\n",
                     error.c_str());
        return 2;
    }
    CCommandLineInfoKes cmd;
    // The two command lines exclude each other: once one of the viewer's own options is given,
    // switches such as -Automation are not parsed.
    if (!line.given)
        cmd.ParseCommandLine(argc, argv);
    // Registering writes the site's class registry only: no window and no remote run time.
    if (cmd.m_bRegisterOnly || cmd.m_nShellCommand == CCommandLineInfoKes::AppUnregister)
        return RunViewerRegistration("Wendle", WendleRegistration(), cmd.m_bRegisterOnly);
    if (!line.given && !cmd.m_bRunAutomated)
    {
        std::fprintf(stderr,
                     "Wendle: started by the client's launch (-Automation) or with --port UID --card UID "
                     "--user NAME\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (!StartViewerRuntime("Wendle", argc, argv, apartment, wendle_text::kOleInitFailed))
        return 1;
    // Read before any window exists, so that a terminal user types it at once.
    std::string password;
    if (line.given)
        password = ReadViewerPassword(STDIN_FILENO, stderr);

    // Kept outside the block below, whose end destroys the frame, the application and the server
    // before the remote run time is shut down.
    int status = 0;
    {
        // Runs before the settings are loaded, so LoadSettings reads what the update left; its
        // result does not stop the start.
        CMVRegUpdater updater(kWendleRegistryKey, kWendleProfile);
        (void)updater.Update();
        CRemoteWendleServer server;
        CWendleApp app(server);
        // The application refers to the server and the frame to the application, so they are made
        // in this order and go in the reverse one.
        auto frame = std::make_unique<CMainFrame>(app);
        {
            CZPUIMsgFilterScope filter; // start-up only
            frame->AttachApp();
            // The frame pointer is read when the wait runs, so the dialog gets the current window
            // as its parent.
            app.SetConnectWait(
                [&frame](IWendlePortManager& manager, unsigned id, long uid)
                {
                    CMVConnectDialog dialog(manager, id, uid, frame.get());
                    return dialog.Wait() != FALSE;
                });
            HKEY settings = nullptr;
            // Opens the key or creates it on a first start. On failure the application keeps its
            // defaults and the start goes on.
            if (RegCreateKeyEx(HKEY_CURRENT_USER, kWendleSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &settings, nullptr) == ERROR_SUCCESS)
            {
                app.LoadSettings(settings);
                RegCloseKey(settings);
            }
            // Exit saves through this path, as the handle used for loading is already closed.
            app.SetSettingsKeyPath(kWendleSettingsKey);
            frame->SetTitle("");
            frame->show();
            zp::remote::SetUserControl(true);
            // Must follow LoadSettings, because it applies the scale, the level and the shown
            // series as loaded.
            app.ApplyStartupChart();
            SetChartFeatureSwitches(frame->View().Chart());
        }
        std::ofstream traceLog;
        // Unset or empty means no log and no hook; otherwise each run appends to the same file.
        if (const char* path = std::getenv("ZP_WENDLE_TRACE_LOG"); path && *path)
        {
            traceLog.open(path, std::ios::app);
            app.SetTraceDrawnHook([&traceLog, &frame](const CMVTrace&)
                                  { WendleWriteTraceLine(traceLog, frame->View().Chart()); });
        }
        LiveViewerRun run;
        run.program = "Wendle";
        run.window = frame.get();
        // The callbacks hold the owning pointer by reference, so they test it for null before
        // using the window.
        run.windowOpen = [&frame] { return frame && !frame->IsClosed(); };
        // The live thread's error is reported from this step, on the GUI thread.
        run.idle = [&app] { app.OnIdle(); };
        // Stopped by its session, the viewer closes as Exit does.
        run.closeWindow = [&frame]
        {
            if (frame)
                frame->close();
        };
        run.automated = cmd.m_bRunAutomated;
        run.publish = [&]
        { return PublishViewerDocument("Wendle", "IWendle", MakeWendleDocument(app, *frame)); };
        run.server = line.server;
        run.user = line.user;
        run.password = std::move(password);
        run.errorText = [](HRESULT failure, const std::string& context)
        { return CWendleApp::ErrorMessageFor(failure, context); };
        run.connectionFailed = wendle_text::kConnectionFailed;
        run.launch = [&](int token)
        {
            return app.LaunchWendle(line.port, kWendleFrontPortManagerClass, line.server, token, line.label,
                                    line.card, 0, line.units);
        };
        status = RunLiveViewer(qapp, std::move(run));
        // The hook refers to the log and the frame, so it is removed before either is destroyed.
        app.SetTraceDrawnHook(nullptr);
        frame.reset();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
