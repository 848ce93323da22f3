// Kestling, the performance history viewer of one port: started by the client's automation launch
// ("-Automation"), by "-Regserver"/"-Unregserver", or by its own command line (KestlingCommandLine.h).
#include "Client/Kestling/KestlingCommandLine.h"
#include "Client/Kestling/KestlingDocument.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Client/Aldmoor/ZPUIMsgFilter.h"
#include "Client/ViewerCommon/ViewerLoginText.h"

#include "Com/ClassRegistry.h"
#include "Common/CommandLineInfoKes.h"
#include "Common/PHRegUpdater.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/SiteFolder.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <Ice/Ice.h>

#include "Kestling.h"
#include "ZPSecurity.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr const char* kPSVRegistryKey = "Kestrow";
constexpr const char* kPSVProfile = "Morvane Performance History\\All Versions";
constexpr const char* kPSVFrontPortManagerClass = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kPSVOleInitFailed = "OLE initialization failed.  Make sure that the OLE libraries are "
                                          "the correct version.";
constexpr int kPSVLoginPingMs = 120000;

int g_kestlingSignalPipe[2] = {-1, -1};

void KestlingOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_kestlingSignalPipe[1], &byte, 1);
}

zp::com::ClassRegistration KestlingRegistration()
{
    zp::com::ClassRegistration registration;
    (void)GUIDFromString(Zephrin::Kestling::CLSIDPerformanceHistoryView, &registration.clsid);
    registration.description = "PerformanceHistoryView Document";
    static const std::string versioned = Zephrin::Kestling::ProgIDPerformanceHistoryView + ".1";
    registration.progId = versioned;
    registration.versionIndependentProgId = Zephrin::Kestling::ProgIDPerformanceHistoryView;
    return registration;
}

// The login of the command line: kept for the process's life and pinged every 120 s.
struct KestlingLogin
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Zephrin::Security::IZephrinPingSSPrx> ping;
    int token = 0;
};

HRESULT KestlingLogIn(const std::string& server, const std::string& user, std::string password,
                      KestlingLogin& login, int& code)
{
    zp::remote::RemoteQI qi{"ILogin", nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityLogin, server, 1, &qi, &login.object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    auto itf = Ice::uncheckedCast<Zephrin::Security::ILoginPrx>(qi.itf);
    hr = zp::remote::Modal([&] { return itf->AuthenticateLogin(user, password, login.token, code); });
    std::fill(password.begin(), password.end(), '\0');
    login.ping =
        Ice::uncheckedCast<Zephrin::Security::IZephrinPingSSPrx>(qi.itf->ice_facet("IZephrinPingSS"));
    return hr;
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
    CCommandLineInfoKes cmd;
    if (!line.given)
        cmd.ParseCommandLine(argc, argv);
    // Registering writes the site's class registry only: no window and no remote run time.
    if (cmd.m_bRegisterOnly || cmd.m_nShellCommand == CCommandLineInfoKes::AppUnregister)
    {
        std::error_code ec;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (!cmd.m_bRegisterOnly)
        {
            (void)zp::remote::UnregisterAutomationDocument(KestlingRegistration()); // silently
            return 0;
        }
        if (const HRESULT hr = zp::remote::RegisterAutomationDocument(KestlingRegistration(), self);
            FAILED(hr))
        {
            std::fprintf(stderr, "Kestling: registration failed: %s (%s)\n", HResultText(hr).c_str(),
                         zp::com::ActivationErrorText().c_str());
            return 1;
        }
        return 0;
    }
    if (!line.given && !cmd.m_bRunAutomated)
    {
        std::fprintf(stderr,
                     "Kestling: started by the client's launch (-Automation) or with --port UID --user "
                     "NAME\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                      &apartment, zp::remote::ProcessRole::Client)))
    {
        std::string text = kPSVOleInitFailed;
        if (const std::string reason = zp::remote::LastStartError(); !reason.empty())
            text += "\n" + reason;
        std::fprintf(stderr, "Kestling: %s\n", text.c_str());
        (void)zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK);
        return 1;
    }
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    std::string password;
    if (line.given)
        password = ReadKestlingPassword(STDIN_FILENO, stderr);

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
        app.LoadStepSize();
        bool terminated = false;
        std::unique_ptr<QSocketNotifier> signalNotifier;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_kestlingSignalPipe) == 0)
        {
            signalNotifier =
                std::make_unique<QSocketNotifier>(g_kestlingSignalPipe[0], QSocketNotifier::Read);
            QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &qapp,
                             [&terminated]
                             {
                                 char byte = 0;
                                 [[maybe_unused]] const ssize_t n = ::read(g_kestlingSignalPipe[0], &byte, 1);
                                 terminated = true;
                                 // The dialogs that are up end first (New Graph as by Cancel), then every
                                 // loop.
                                 while (QWidget* modal = QApplication::activeModalWidget())
                                 {
                                     if (auto* dialog = qobject_cast<QDialog*>(modal))
                                         dialog->reject();
                                     else
                                         modal->close();
                                     if (QApplication::activeModalWidget() == modal)
                                         break;
                                 }
                                 QCoreApplication::exit(0);
                             });
            std::signal(SIGTERM, KestlingOnSignal);
            std::signal(SIGINT, KestlingOnSignal);
        }
        zp::remote::SetProgramQuit([] { QCoreApplication::exit(0); });
        KestlingLogin login;
        QTimer loginPing;
        bool run = true;
        if (cmd.m_bRunAutomated)
        {
            zp::remote::CObjectFacets document;
            document.facets["IPerformanceStatisticsView"] = MakeKestlingDocument(doc, *frame);
            if (const HRESULT hr = zp::remote::PublishAutomationDocument(document); FAILED(hr))
            {
                std::fprintf(stderr, "Kestling: the document could not be published: %s\n",
                             HResultText(hr).c_str());
                status = 1;
                run = false;
            }
        }
        else
        {
            frame->show();
            int code = 0;
            HRESULT hr = S_OK;
            {
                CZPUIMsgFilterScope filter; // start-up only
                hr = KestlingLogIn(line.server, line.user, std::move(password), login, code);
            }
            if (FAILED(hr) || code != 0)
            {
                std::string text =
                    FAILED(hr) ? CPerformanceStatisticsViewApp::ErrorMessageFor(hr, "Unable to connect.")
                               : LoginAnswerText(code);
                if (text.empty())
                    text = CPerformanceStatisticsViewApp::ErrorMessageFor(code, "");
                std::fprintf(stderr, "Kestling: the login was refused: %s\n", text.c_str());
                (void)zp::ui::UiMessageBox(frame.get(), text, zp::ui::MB_OK);
                status = 1;
                run = false;
            }
            else
            {
                QObject::connect(&loginPing, &QTimer::timeout, &qapp,
                                 [&login] { (void)zp::remote::Modal([&] { return login.ping->Ping(); }); });
                loginPing.start(kPSVLoginPingMs);
                doc.LaunchPSV(line.port, kPSVFrontPortManagerClass, line.server, login.token, line.label,
                              line.units);
            }
        }
        if (run && !terminated)
            (void)qapp.exec();
        // The application's exit: also after a quit that ended the loop without closing the window.
        app.ExitInstance();
        loginPing.stop();
        signalNotifier.reset();
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        zp::remote::SetProgramQuit(nullptr);
        app.SetFrame(nullptr);
        frame.reset();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
