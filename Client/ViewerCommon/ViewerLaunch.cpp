/*
 * Carries a viewer from start to exit: registering and publishing its automation document,
 * starting the remote runtime, logging in, and running the event loop. RunLiveViewer ties the
 * later steps together: an automated run publishes its document, any other logs in, starts the
 * ping and launches the view. Termination signals reach the event loop through a socket pair held
 * in a global, since a signal handler has no object to work on. Both ways share one cleanup at the
 * end.
 */
#include "Client/ViewerCommon/ViewerLaunch.h"

#include "Client/ViewerCommon/ViewerLoginText.h"

#include "Com/ClassRegistration.h"
#include "Com/ClassRegistry.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/ServerObjects.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <Ice/Object.h>
#include <Ice/Proxy.h>

#include "ZPSecurity.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Two minutes between pings.
constexpr int kViewerLoginPingMs = 120000;

// The handler writes to end 1 and the notifier watches end 0.
int g_viewerSignalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, which write is and Qt's are not. The real
// work is done in OnSignalByte, on the event loop.
void ViewerOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_viewerSignalPipe[1], &byte, 1);
}
} // namespace

zp::com::ClassRegistration ViewerDocumentRegistration(std::string_view clsidText,
                                                      std::string_view description, const std::string& progId)
{
    // Each call adds two strings that live until the program ends, for example "X.Document" and
    // "X.Document.1". The deque has no lock, so calls must not overlap.
    static std::deque<std::string> names; // stable addresses as it grows
    zp::com::ClassRegistration registration;
    (void)GUIDFromString(clsidText, &registration.clsid);
    registration.description = description;
    registration.versionIndependentProgId = names.emplace_back(progId);
    registration.progId = names.emplace_back(progId + ".1");
    return registration;
}

int RunViewerRegistration(const char* program, const zp::com::ClassRegistration& registration,
                          bool registerOnly)
{
    if (!registerOnly)
    {
        (void)zp::remote::UnregisterAutomationDocument(registration); // silently
        return 0;
    }
    std::error_code ec;
    // The link gives the running program's full path whatever argv[0] or the working directory is.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (const HRESULT hr = zp::remote::RegisterAutomationDocument(registration, self); FAILED(hr))
    {
        std::fprintf(stderr, "%s: registration failed: %s (%s)\n", program, HResultText(hr).c_str(),
                     zp::com::ActivationErrorText().c_str());
        return 1;
    }
    return 0;
}

bool PublishViewerDocument(const char* program, const std::string& facet,
                           std::shared_ptr<Ice::Object> servant)
{
    zp::remote::CObjectFacets document;
    document.facets[facet] = std::move(servant);
    if (const HRESULT hr = zp::remote::PublishAutomationDocument(document); FAILED(hr))
    {
        std::fprintf(stderr, "%s: the document could not be published: %s\n", program,
                     HResultText(hr).c_str());
        return false;
    }
    return true;
}

bool StartViewerRuntime(const char* program, int& argc, char* argv[], zp::remote::CApartment& apartment,
                        const char* failedText)
{
    // The runtime must be up before any login or publishing. On failure the reason, if there is
    // one, goes on a second line, and the same text is sent to standard error and to a message
    // box.
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                      &apartment, zp::remote::ProcessRole::Client)))
    {
        std::string text = failedText;
        if (const std::string reason = zp::remote::LastStartError(); !reason.empty())
            text += "\n" + reason;
        std::fprintf(stderr, "%s: %s\n", program, text.c_str());
        (void)zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK);
        return false;
    }
    // The site's TLS carries the links; the levels are kept for the proxies' blankets.
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    return true;
}

CViewerLogin::CViewerLogin()
{
    // The timer is also the connection's context object, so the callback that uses this ends with
    // the timer. m_ping is null until LogIn has obtained the login object.
    QObject::connect(&m_pingTimer, &QTimer::timeout, &m_pingTimer,
                     [this]
                     {
                         if (m_ping)
                             (void)zp::remote::Modal([&] { return m_ping->Ping(); });
                     });
}

CViewerLogin::~CViewerLogin() = default;

// There are two separate answers: the HRESULT tells whether the call worked, and code is the
// server's verdict on the login. A caller must check both, as RunLiveViewer does.
HRESULT CViewerLogin::LogIn(const std::string& server, const std::string& user, std::string password,
                            int& code)
{
    zp::remote::RemoteQI qi{"ILogin", nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityLogin, server, 1, &qi, &m_object);
    // The object can be created while the requested interface is refused; that result comes in
    // qi.hr.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    auto itf = Ice::uncheckedCast<Zephrin::Security::ILoginPrx>(qi.itf);
    hr = zp::remote::Modal([&] { return itf->AuthenticateLogin(user, password, m_token, code); });
    std::fill(password.begin(), password.end(), '\0');
    // The ping interface is another facet of the same Ice object. Neither ice_facet nor
    // uncheckedCast contacts the server, so this is set even after a refused login; pinging begins
    // only with StartPing.
    m_ping = Ice::uncheckedCast<Zephrin::Security::IZephrinPingSSPrx>(qi.itf->ice_facet("IZephrinPingSS"));
    return hr;
}

void CViewerLogin::StartPing()
{
    m_pingTimer.start(kViewerLoginPingMs);
}

void ReportViewerRefusedLogin(const char* program, QWidget* parent, HRESULT hr, int code,
                              const std::function<std::string(HRESULT, const std::string&)>& errorText,
                              const std::string& connectionFailed)
{
    // A failed call is explained by its HRESULT, a refused login by its code. A code without a
    // login text of its own falls back to the viewer's error table function.
    std::string text = FAILED(hr) ? errorText(hr, connectionFailed) : LoginAnswerText(code);
    if (text.empty())
        text = errorText(code, "");
    std::fprintf(stderr, "%s: the login was refused: %s\n", program, text.c_str());
    (void)zp::ui::UiMessageBox(parent, text, zp::ui::MB_OK);
}

CViewerTermination::CViewerTermination(std::function<void()> closeWindow, EDialogEnd dialogEnd)
    : m_closeWindow(std::move(closeWindow)), m_dialogEnd(dialogEnd)
{
    // Without the socket pair there is no notifier and the signals keep their previous handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_viewerSignalPipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_viewerSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { OnSignalByte(); });
    // Installed last, so that a signal cannot reach the handler before the sockets and the
    // notifier exist.
    std::signal(SIGTERM, ViewerOnSignal);
    std::signal(SIGINT, ViewerOnSignal);
}

CViewerTermination::~CViewerTermination()
{
    Stop();
}

void CViewerTermination::Stop()
{
    // The notifier marks whether the handlers are installed, so a second call, such as the
    // destructor's after RunLiveViewer's, does nothing.
    if (!m_notifier)
        return;
    m_notifier.reset();
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

void CViewerTermination::OnSignalByte()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(g_viewerSignalPipe[0], &byte, 1);
    // Recorded because exit() has no effect on an event loop that has not started; RunLiveViewer
    // checks this before entering it.
    m_terminated = true;
    // Modal windows can be nested, so they are ended from the active one outwards until none is
    // left.
    while (QWidget* modal = QApplication::activeModalWidget())
    {
        // Reject mode ends a QDialog through reject(); other widgets, and every widget in the
        // other mode, get close().
        auto* dialog = m_dialogEnd == EDialogEnd::Reject ? qobject_cast<QDialog*>(modal) : nullptr;
        if (dialog)
            dialog->reject();
        else
            modal->close();
        // The same widget still being active means it did not end; without this break the loop
        // would never finish.
        if (QApplication::activeModalWidget() == modal)
            break; // one that refuses to end: the window closes all the same
    }
    if (m_closeWindow)
        m_closeWindow();
    QCoreApplication::exit(0);
}

int RunLiveViewer(QCoreApplication& qapp, LiveViewerRun run)
{
    int status = 0;
    // aboutToBlock comes each time the event loop has run out of work and is about to wait. The
    // lambda holds run by reference, so it must be disconnected before this function returns.
    const QMetaObject::Connection idle =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &qapp,
                         [&run]
                         {
                             if (run.windowOpen())
                                 run.idle();
                         });
    // Created before the login so that a signal arriving during it is noticed too.
    CViewerTermination termination(run.closeWindow);
    zp::remote::SetProgramQuit(run.closeWindow);
    CViewerLogin login;
    bool loop = true;
    if (run.automated)
    {
        if (!run.publish())
        {
            status = 1;
            loop = false;
        }
    }
    else
    {
        int code = 0;
        const HRESULT hr = login.LogIn(run.server, run.user, std::move(run.password), code);
        // Either a failed call or a non-zero code refuses the login. The program then skips the
        // event loop but still goes through the cleanup below.
        if (FAILED(hr) || code != 0)
        {
            ReportViewerRefusedLogin(run.program, run.window, hr, code, run.errorText, run.connectionFailed);
            status = 1;
            loop = false;
        }
        else
        {
            login.StartPing();
            // A failed launch changes only the exit status; the event loop is still entered.
            if (run.launch(login.Token()) != 0)
                status = 1;
        }
    }
    // A signal handled during login or launch has already asked for the end, and exec() would wait
    // as if it had not come.
    if (loop && !termination.Terminated())
        (void)qapp.exec();
    // The window may still be open, for instance after a refused login. It is closed before the
    // ping stops, so the session is kept alive until then.
    if (run.windowOpen())
        run.closeWindow();
    login.StopPing();
    termination.Stop();
    QObject::disconnect(idle);
    // Clears the quit callback, which would otherwise outlast the run it was set for.
    zp::remote::SetProgramQuit(nullptr);
    return status;
}
