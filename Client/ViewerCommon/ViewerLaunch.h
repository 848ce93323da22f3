// What the viewers' start-up shares: the login of "--user" and the end of a viewer stopped by its session
// (SIGTERM, SIGINT).
#pragma once

#include "Com/HResult.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Ice
{
class Object;
}

class QCoreApplication;
class QSocketNotifier;
class QWidget;

namespace zp::com
{
struct ClassRegistration;
}

namespace zp::remote
{
class CApartment;
class CRemoteObject;
} // namespace zp::remote

namespace Zephrin::Security
{
class IZephrinPingSSPrx;
}

// The class registration of a viewer's automation document: its CLSID, its description and its ProgID,
// versioned ("PROGID.1") and not. The names are kept for the process's life (the registration holds views).
zp::com::ClassRegistration ViewerDocumentRegistration(std::string_view clsidText,
                                                      std::string_view description,
                                                      const std::string& progId);

// "-Regserver" (registerOnly) or "-Unregserver" (silently): the site's class registry only, without a window
// or the remote run time. The program's exit status.
int RunViewerRegistration(const char* program, const zp::com::ClassRegistration& registration,
                          bool registerOnly);

// The automation document of a launch by the main client, its one facet named facet; FALSE once a failure
// is told on standard error.
bool PublishViewerDocument(const char* program, const std::string& facet,
                           std::shared_ptr<Ice::Object> servant);

// The remote run time of a viewer (a single-threaded client) with the site's security levels. FALSE once the
// failure is told on standard error and in a message box: failedText, then the remoting layer's own reason
// on a second line (a missing site is not an old library).
bool StartViewerRuntime(const char* program, int& argc, char* argv[], zp::remote::CApartment& apartment,
                        const char* failedText);

// The login of the command line: kept for the process's life and pinged every 120 s once started.
class CViewerLogin
{
public:
    CViewerLogin();
    ~CViewerLogin();
    CViewerLogin(const CViewerLogin&) = delete;
    CViewerLogin& operator=(const CViewerLogin&) = delete;

    // The security server's login; the password is wiped once sent. FAILED when the server could not be
    // asked, otherwise code is its answer (0: logged in).
    HRESULT LogIn(const std::string& server, const std::string& user, std::string password, int& code);
    int Token() const { return m_token; }
    void StartPing();
    void StopPing() { m_pingTimer.stop(); }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Zephrin::Security::IZephrinPingSSPrx> m_ping;
    int m_token = 0;
    QTimer m_pingTimer;
};

// A refused login on standard error ("PROGRAM: the login was refused: TEXT") and in a message box over
// parent: the security server's own answer, as the main client shows it for the same code, otherwise the
// viewer's report of the code (errorText; for a failed call with connectionFailed as its text).
void ReportViewerRefusedLogin(const char* program, QWidget* parent, HRESULT hr, int code,
                              const std::function<std::string(HRESULT, const std::string&)>& errorText,
                              const std::string& connectionFailed);

// A viewer stopped by its session closes as Exit does, so that it halts and disconnects, whatever dialog is
// up: the dialogs are ended first (rejected, or closed where closeDialogs), then closeWindow (if any) runs
// and the event loop ends. Terminated() says the main loop must not start (a quit asked for inside a
// dialog's loop before the main loop runs would be lost). One per process.
class CViewerTermination
{
public:
    enum class EDialogEnd
    {
        Reject,
        Close
    };
    explicit CViewerTermination(std::function<void()> closeWindow, EDialogEnd dialogEnd = EDialogEnd::Reject);
    ~CViewerTermination();
    CViewerTermination(const CViewerTermination&) = delete;
    CViewerTermination& operator=(const CViewerTermination&) = delete;

    bool Terminated() const { return m_terminated; }
    // The signals' own handling back; nothing more is noticed.
    void Stop();

private:
    void OnSignalByte();

    std::function<void()> m_closeWindow;
    EDialogEnd m_dialogEnd;
    bool m_terminated = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The run of a live viewer once its window stands: the idle step whenever the event loop is about to wait
// while the window is open; the window closed by the viewer's session (CViewerTermination) and by a quit
// asked through the automation layer; then the automation document published (automated) or the command
// line's login (refused: ReportViewerRefusedLogin) and launch; the event loop; and at its end the window
// closed, the ping stopped and every handler taken back. The caller lets the window go afterwards.
struct LiveViewerRun
{
    const char* program = "";
    QWidget* window = nullptr;
    std::function<bool()> windowOpen;
    std::function<void()> idle;
    std::function<void()> closeWindow;
    bool automated = false;
    std::function<bool()> publish;
    std::string server;
    std::string user;
    std::string password;
    std::function<std::string(HRESULT, const std::string&)> errorText;
    std::string connectionFailed;
    // The launch with the login's token: 0 when it started.
    std::function<int(int token)> launch;
};
// The exit status: 1 when publishing, the login or the launch failed.
int RunLiveViewer(QCoreApplication& qapp, LiveViewerRun run);
