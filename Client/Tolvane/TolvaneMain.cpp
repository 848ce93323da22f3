// Tolvane, the demodulation analyzer of one port: started by the main client's automation launch
// ("-Automation"), by "-Regserver"/"-Unregserver", or by its own command line (TolvaneCommandLine.h).
#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/DemodAnalyzerView.h"
#include "Client/Tolvane/DemodPropertySheet.h"
#include "Client/Tolvane/MainFrame.h"
#include "Client/Tolvane/RemoteTolvaneServer.h"
#include "Client/Tolvane/TolvaneCommandLine.h"
#include "Client/Tolvane/TolvaneDocument.h"
#include "Client/Tolvane/TolvaneText.h"

#include "Client/ViewerCommon/ViewerLaunch.h"
#include "Common/ZPUIMsgFilter.h"

#include "Com/ClassRegistration.h"
#include "Com/ClassRegistry.h"
#include "Registry/SiteFolder.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
constexpr const char* kTolvaneRegistryKey = "Kestrow";
constexpr const char* kTolvaneProfile = "Morvane QAM Analyzer\\All Versions";
// The class id passed to the document for a command-line launch; an automation launch brings its
// own as an argument.
constexpr const char* kTolvaneFrontPortManager = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
} // namespace

// Runs in stages: parse, the exits that need no window, runtime start, secrets, then the document
// with its frame and the event loop. It returns 2 for a malformed command line and 1 for a failed
// start; otherwise the result is the loop's or the frame's exit code.
int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    TolvaneCommandLine line;
    std::string error;
    if (!ParseTolvaneCommandLine(args, line, error))
    {
        std::fprintf(
            stderr,
            "Tolvane: %s\nusage: Tolvane /IP:SERVER /NODE:PORTUID /UD:0|1|2 (/TOKEN:- | --user NAME)\n",
            error.c_str());
        return 2;
    }
    // "--user" counts as a launch even if a later switch cleared the flag, so "--user NAME
    // /Automation" logs in and launches instead of publishing the document.
    const bool launch = line.launchFromCommandLine || !line.user.empty();
    // Tested before the registration below, which would otherwise enter the class again on the
    // same run.
    if (line.unregister)
    {
        (void)zp::remote::UnregisterAutomationDocument(TolvaneRegistration()); // silently
        return 0;
    }
    // Registered at every start but a command-line launch.
    if (!launch)
    {
        std::error_code ec;
        // The link gives the running program's full path, whatever argv[0] or the working
        // directory says. With the error code overload a failure yields an empty path instead of
        // an exception.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        // A failed registration ends the program only when registering was all it was asked to do;
        // any other start goes on without it.
        if (const HRESULT hr = zp::remote::RegisterAutomationDocument(TolvaneRegistration(), self);
            FAILED(hr) && line.registerOnly)
        {
            std::fprintf(stderr, "Tolvane: registration failed: %s (%s)\n", HResultText(hr).c_str(),
                         zp::com::ActivationErrorText().c_str());
            return 1;
        }
    }
    if (line.registerOnly)
        return 0;
    if (!line.fileName.empty())
    {
        // The program opens no documents from files: the start fails as opening one would.
        std::fprintf(stderr, "Tolvane: cannot open \"%s\"\n", line.fileName.c_str());
        return 1;
    }
    // Created only now, so that the registration and error exits above work without a display.
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (!StartViewerRuntime("Tolvane", argc, argv, apartment, tolvane_text::kOleInitFailed))
        return 1;
    // Secrets from standard input, before any window exists: the token of "/TOKEN:-", then a password.
    long token = line.token;
    // Both secrets come from the same descriptor: with "/TOKEN:-" and "--user" together, the first
    // line is the token and the second the password. A successful login then replaces that token
    // with the session's own.
    if (line.tokenFromInput)
        token = std::strtol(ReadTolvaneSecretLine(STDIN_FILENO, stderr, "Token: ").c_str(), nullptr, 10);
    std::string password;
    if (!line.user.empty())
        password = ReadTolvaneSecretLine(STDIN_FILENO, stderr, "Password: ");

    // Declared outside the block, whose end destroys the document, the login and the termination
    // watcher before the runtime is uninitialized.
    int status = 0;
    {
        {
            // Must run before the view's initial update, which would otherwise load the settings
            // before they were migrated.
            CDemodRegUpdater updater(kTolvaneRegistryKey, kTolvaneProfile);
            (void)updater.Update();
        }
        CDemodAnalyzerDoc doc(std::make_shared<CRemoteTolvaneServer>());
        auto frame = std::make_unique<CMainFrame>(doc);
        // The form view loads the settings in its initial update and saves them when it goes.
        auto* view = new CDemodAnalyzerView(doc);
        frame->SetCentralView(view, view);
        view->OnInitialUpdate();
        frame->SetTitle("");
        // Test hook: the property sheet is answered with OK as soon as it is up (the live launch shows it
        // before the first packet, and a process test has no one to press the button).
        if (const char* ok = std::getenv("ZP_TOLVANE_PROPERTIES_OK"); ok && *ok)
            view->SetSheetRunner(
                [](CDemodPropertySheet& sheet)
                {
                    // Queued before DoModal and delivered once the sheet's own event loop runs.
                    // With the sheet as context, the click is dropped if the sheet is gone by
                    // then.
                    QTimer::singleShot(0, &sheet,
                                       [&sheet]
                                       {
                                           if (QPushButton* button = sheet.GetButton(zp::ui::IDOK))
                                               button->click();
                                       });
                    return sheet.DoModal();
                });
        std::ofstream packetLog;
        if (const char* path = std::getenv("ZP_TOLVANE_PACKET_LOG"); path && *path)
        {
            packetLog.open(path, std::ios::app);
            frame->SetPacketHook(
                [&packetLog, &doc](int mode)
                {
                    // The lock is held while the packet is read, since GetPacket returns a pointer
                    // into the store. With no packet, zeros are written after the mode; the flush
                    // lets another process see each line at once.
                    auto lock = doc.Store().Lock();
                    const DemodPacket* p = doc.Store().GetPacket(0);
                    packetLog << mode << ' ' << (p ? p->sequenceNumber : 0u) << ' ' << (p ? p->mer : 0)
                              << '\n'
                              << std::flush;
                });
        }
        // Stopped by its session, the viewer closes as Exit does.
        CViewerTermination termination(
            [&frame]
            {
                // The handlers capture the frame's owner by reference, so the test also covers a
                // frame that has already been released.
                if (frame)
                    frame->close();
            },
            CViewerTermination::EDialogEnd::Close);
        zp::remote::SetProgramQuit(
            [&frame]
            {
                if (frame)
                    frame->close();
                QCoreApplication::exit(0);
            });
        CViewerLogin login;
        bool run = true;
        {
            // Covers start-up only: the scope ends before the main event loop is entered.
            CZPUIMsgFilterScope filter; // start-up and the command-line launch
            if (line.automation && !launch)
            {
                // The window shows with the first launch method.
                if (!PublishViewerDocument("Tolvane", "IDemodAnalyzer", MakeTolvaneDocument(doc, *frame)))
                {
                    status = 1;
                    run = false;
                }
            }
            else
            {
                frame->ActivateFrame();
                zp::remote::SetUserControl(true);
                if (!line.user.empty())
                {
                    int code = 0;
                    const HRESULT hr = login.LogIn(line.serverName, line.user, std::move(password), code);
                    // A refusal arrives either as a failed call or as a successful call with a
                    // nonzero code. Both skip the launch and the event loop but still go through
                    // the teardown below.
                    if (FAILED(hr) || code != 0)
                    {
                        ReportViewerRefusedLogin(
                            "Tolvane", frame.get(), hr, code,
                            [](HRESULT failure, const std::string& context)
                            { return CDemodDataServer::ErrorText(failure, context); },
                            "");
                        status = 1;
                        run = false;
                    }
                    else
                    {
                        token = login.Token();
                        login.StartPing();
                    }
                }
                // With "/IP:host /NODE:7 /UD:1" the document gets port 7, server "host" and units
                // 1; fields not given go through with their defaults, such as -1 for the port.
                if (run && launch)
                    doc.LaunchDemodAnalyzer(line.portUid, kTolvaneFrontPortManager, line.serverName, token,
                                            static_cast<short>(line.units), "Command-line");
            }
        }
        // A termination during start-up must keep the loop from starting, because an exit
        // requested before exec has no effect on it.
        if (run && !termination.Terminated())
            status = qapp.exec();
        // Needed when the loop was skipped or ended without the window being closed.
        if (!frame->IsClosed())
            frame->close();
        // A nonzero code from the frame wins: loop result 0 and frame code 3 give 3, while frame
        // code 0 leaves an earlier status of 1 in place.
        if (frame->ExitCode() != 0)
            status = frame->ExitCode();
        // The order matters: the ping, the termination watcher and the quit handler go first,
        // because the last two refer to the frame. The packet hook is removed before the frame is
        // released, as it refers to the log and the document.
        login.StopPing();
        termination.Stop();
        zp::remote::SetProgramQuit(nullptr);
        frame->SetPacketHook(nullptr);
        frame.reset();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
