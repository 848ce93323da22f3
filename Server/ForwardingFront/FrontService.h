// The front's service module. The service control manager is the site's IceGrid node: an installed service
// is the server "Yarrowfen" made always active in the site's application (`zp-icegrid service SITE Yarrowfen
// install|remove`, which changes the deployed application with icegridadmin and needs the node running). A
// process started by the node while the application id holds "LocalService" runs as a service.
//
// Service controls are signals, taken by a thread of its own (sigwait): SIGTERM and SIGINT stop, SIGHUP does
// nothing (pause, continue, interrogate and shutdown did nothing either), SIGUSR1 stands for any other
// control ("Bad service request").
#pragma once

#include "Com/HResult.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace zp::server
{
class CMaintenanceConsole;
}

namespace zp::front
{
// What the site script answers to an installation or removal (its exit status).
enum class ServiceControlResult
{
    Done = 0,
    NoManager = 2, // the node (or the site) cannot be reached
    NoService = 3, // the server is not in the deployed application
    NotChanged = 4 // the application could not be changed
};

using ServiceControl = std::function<ServiceControlResult(std::string_view action)>;
using SyslogSink = std::function<void(std::string_view ident, std::string_view text)>;

class CFrontService
{
public:
    CFrontService();

    bool RunningAsService() const { return m_asService; }
    void SetRunningAsService(bool asService) { m_asService = asService; }

    // A service text of at most 255 characters: as a service to syslog (ident "Yarrowfen") and stderr,
    // otherwise to stdout.
    void LogEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Failures go to the console with the service name as caption. True when installed (or, for removal,
    // not installed any more).
    bool Install(zp::server::CMaintenanceConsole& console);
    bool Uninstall(zp::server::CMaintenanceConsole& console);

    void SetServiceControl(ServiceControl control);
    void SetSyslogSink(SyslogSink sink);
    // The default control: the site script named by $ZP_SITE/icegrid/script.
    static ServiceControlResult RunSiteScript(std::string_view action);

private:
    std::atomic<bool> m_asService{false};
    ServiceControl m_control;
    SyslogSink m_syslog;
};

// Blocks the control signals in the calling thread and the threads it starts later; call on the main
// thread before any other thread starts. False when it failed.
bool BlockControlSignals();

// The thread that takes the control signals.
class CControlSignalWatch
{
public:
    // onSignal runs on the watch's thread for each control signal.
    explicit CControlSignalWatch(std::function<void(int signal)> onSignal);
    ~CControlSignalWatch();
    CControlSignalWatch(const CControlSignalWatch&) = delete;
    CControlSignalWatch& operator=(const CControlSignalWatch&) = delete;

    // False when the thread could not start (the service's "Handler not installed").
    bool Installed() const { return m_thread.joinable(); }

private:
    std::function<void(int)> m_onSignal;
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};
} // namespace zp::front
