// Quarrin, the live 3D view of up to eight ports of a card: started by the main client's automation launch
// ("-Automation"), by "-Regserver"/"-Unregserver", or by its own command line (QuarrinCommandLine.h). It
// needs a display with OpenGL; without one it says so and ends with status 1.
#include "Client/Quarrin/ConnectDialog.h"
#include "Client/Quarrin/MainFrame.h"
#include "Client/Quarrin/QuarrinCommandLine.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/RemoteQuarrinServer.h"
#include "Client/Quarrin/Wendle3DDocument.h"
#include "Client/Quarrin/Wendle3DView.h"

#include "Client/ViewerCommon/3DChartProperty.h"
#include "Client/ViewerCommon/ViewerCommandLine.h"
#include "Client/ViewerCommon/ViewerLaunch.h"
#include "Client/ViewerCommon/ViewerRegUpdater.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"
#include "Common/ZPUIMsgFilter.h"

#include "Chart/Chart3D.h"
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

// The 3D view's settings upgrade: the live viewer's, with no data or behaviour of its own.
using CMV3DRegUpdater = CMVRegUpdater;

namespace
{
constexpr const char* kQuarrinRegistryKey = "Kestrow";
constexpr const char* kQuarrinProfile = "Morvane 3D Monitoring View\\All Versions";
constexpr const char* kQuarrinSettingsKey =
    "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions\\Settings";

zp::com::ClassRegistration QuarrinRegistration()
{
    return ViewerDocumentRegistration(Wendle3DDocumentClass::ClsidText(), "Wendle3D Document",
                                      Wendle3DDocumentClass::ProgId());
}

// One line per view update: the monotonic time after the chart was drawn, the rows and columns handed to
// it, then the rows' values as handed (before the view reverses them), row by row.
void QuarrinWriteTraceLine(std::ofstream& log, const std::vector<double>& rows, int rowCount, int columns)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char head[96];
    std::snprintf(head, sizeof head, "%lld.%09ld %d %d", static_cast<long long>(now.tv_sec), now.tv_nsec,
                  rowCount, columns);
    log << head;
    char value[32];
    for (double v : rows)
    {
        std::snprintf(value, sizeof value, " %.17g", v);
        log << value;
    }
    log << '\n' << std::flush;
}

// A display the 3D chart can draw on: not the offscreen or minimal platform, and an X or Wayland display.
bool QuarrinHasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform ? platform : "";
    if (name.rfind("offscreen", 0) == 0 || name.rfind("minimal", 0) == 0 || name.rfind("vnc", 0) == 0)
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}
} // namespace

int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    QuarrinCommandLine line;
    std::string error;
    if (!ParseQuarrinCommandLine(args, line, error))
    {
        std::fprintf(stderr,
                     "Quarrin: %s\nusage: Quarrin --port UID --card UID [--port UID --card UID ...] "
                     "[--server NAME] [--label TEXT ...] [--units 0|1|2] --user NAME (password on standard "
                     "input)\n",
                     error.c_str());
        return 2;
    }
    CCommandLineInfoKes cmd;
    if (!line.given)
        cmd.ParseCommandLine(argc, argv);
    // Registering writes the site's class registry only: no window and no remote run time.
    if (cmd.m_bRegisterOnly || cmd.m_nShellCommand == CCommandLineInfoKes::AppUnregister)
        return RunViewerRegistration("Quarrin", QuarrinRegistration(), cmd.m_bRegisterOnly);
    if (!line.given && !cmd.m_bRunAutomated)
    {
        std::fprintf(stderr,
                     "Quarrin: started by the client's launch (-Automation) or with --port UID --card UID "
                     "--user NAME\n");
        return 2;
    }
    // The 3D chart draws with OpenGL: the offscreen platform cannot show it.
    if (!QuarrinHasDisplay())
    {
        std::fprintf(stderr, "Quarrin: %s\n", quarrin_text::kNeedsDisplay);
        return 1;
    }
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (!StartViewerRuntime("Quarrin", argc, argv, apartment, quarrin_text::kOleInitFailed))
        return 1;
    // Read before any window exists, so that a terminal user types it at once.
    std::string password;
    if (line.given)
        password = ReadViewerPassword(STDIN_FILENO, stderr);

    int status = 0;
    {
        CMV3DRegUpdater updater(kQuarrinRegistryKey, kQuarrinProfile);
        (void)updater.Update();
        CRemoteQuarrinServer server;
        CWendle3DApp app(server);
        auto frame = std::make_unique<CMainFrame>(app);
        // The view's initial update: its stored chart style, or the built-in one.
        frame->View().ApplyStartupStyle();
        {
            CZPUIMsgFilterScope filter; // start-up only
            frame->AttachApp();
            app.SetConnectWait(
                [&frame](IQuarrinPortManager& manager, unsigned id, long uid)
                {
                    CConnectDialog dialog(manager, id, uid, frame.get());
                    return dialog.Wait() != FALSE;
                });
            HKEY settings = nullptr;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, kQuarrinSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &settings, nullptr) == ERROR_SUCCESS)
            {
                app.LoadSettings(settings);
                RegCloseKey(settings);
            }
            app.SetSettingsKeyPath(kQuarrinSettingsKey);
            frame->SetTitle("");
            frame->show();
            zp::remote::SetUserControl(true);
            Set3DChartFeatureSwitches(frame->View().Chart());
        }
        std::ofstream traceLog;
        if (const char* path = std::getenv("ZP_QUARRIN_TRACE_LOG"); path && *path)
        {
            traceLog.open(path, std::ios::app);
            app.SetUpdateDrawnHook([&traceLog](const std::vector<double>& rows, int rowCount, int columns)
                                   { QuarrinWriteTraceLine(traceLog, rows, rowCount, columns); });
        }
        LiveViewerRun run;
        run.program = "Quarrin";
        run.window = frame.get();
        run.windowOpen = [&frame] { return frame && !frame->IsClosed(); };
        run.idle = [&app] { app.OnIdle(); };
        // Stopped by its session, the viewer closes as Exit does.
        run.closeWindow = [&frame]
        {
            if (frame)
                frame->close();
        };
        run.automated = cmd.m_bRunAutomated;
        run.publish = [&]
        { return PublishViewerDocument("Quarrin", "IWendle3D", MakeWendle3DDocument(app, *frame)); };
        run.server = line.server;
        run.user = line.user;
        run.password = std::move(password);
        run.errorText = [](HRESULT failure, const std::string& context)
        { return CWendle3DApp::ErrorMessageFor(failure, context); };
        run.connectionFailed = quarrin_text::kUnableToConnect;
        run.launch = [&](int token)
        {
            std::vector<std::string> names = line.labels;
            return app.LaunchWendle3D(static_cast<long>(line.ports[0]), kQuarrinFrontPortManagerClass,
                                      line.server, token, names, line.cards, line.ports,
                                      static_cast<short>(line.ports.size()), line.units);
        };
        status = RunLiveViewer(qapp, std::move(run));
        app.SetUpdateDrawnHook(nullptr);
        frame.reset();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
