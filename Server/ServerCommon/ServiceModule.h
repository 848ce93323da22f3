// A server program's service module: the running-as-service flag, the service status, the service-event
// texts, and the service's installation in the site. Each server names its own service (ServiceIdentity).
//
// The service control manager is the site's IceGrid node. An installed service is a server that the site's
// application keeps always active: the node starts it with itself and again when it ends. Installing and
// removing it changes the deployed application through the site script (`zp-icegrid service SITE SERVER
// install|remove`), which needs the node running. A process started while the application id holds
// "LocalService" runs as a service when the node started it; its controls are signals (SignalWatch.h).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace zp::server
{
class CMaintenanceConsole;

// The states a service reports, with the values the control manager used.
enum class ServiceState
{
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
};

// What the site script answers to an installation or removal (its exit status).
enum class ServiceControlResult
{
    Done = 0,
    NoManager = 2, // the node (or the site) cannot be reached
    NoService = 3, // the server is not in the deployed application
    NotChanged = 4 // the application could not be changed
};

// Where a service's event texts go: the syslog line with its ident. Replaceable for tests.
using SyslogSink = std::function<void(std::string_view ident, std::string_view text)>;
// Runs `zp-icegrid service SITE SERVER install|remove`; replaceable for tests.
using ServiceControl = std::function<ServiceControlResult(std::string_view action)>;

struct ServiceIdentity
{
    // The caption of the installation messages and the ident of the service's syslog lines.
    std::string_view serviceName;
    // The server's id in the site's IceGrid application, as the site script names it.
    std::string_view iceGridServerId;
    // As a service, each text goes to stderr as well as to syslog.
    bool textsToStderr = false;
};

class CServiceModule
{
public:
    explicit CServiceModule(const ServiceIdentity& identity);

    const std::string& ServiceName() const { return m_serviceName; }

    bool RunningAsService() const { return m_asService; }
    void SetRunningAsService(bool asService) { m_asService = asService; }

    // set_service_status: stores the state (the node watches the process itself: nothing to report to).
    void SetServiceStatus(ServiceState state) { m_state = state; }
    ServiceState Status() const { return m_state; }

    // log_service_event: printf-style into 256 characters; to syslog (ident the service name) as a service,
    // otherwise to standard output.
    void LogServiceEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // install_service / uninstall_service: failures go to the console with the service name as caption.
    // True when the service is installed (or, for removal, is not installed any more).
    bool InstallService(CMaintenanceConsole& console);
    bool UninstallService(CMaintenanceConsole& console);

    void SetSyslogSink(SyslogSink sink);
    // An empty control restores the default: the site script for the identity's IceGrid server id.
    void SetServiceControl(ServiceControl control);
    // The default control: the site script named by $ZP_SITE/icegrid/script, for the server serverId.
    static ServiceControlResult RunSiteScript(std::string_view serverId, std::string_view action);

private:
    ServiceControl DefaultControl() const;

    std::string m_serviceName;
    std::string m_iceGridServerId;
    bool m_textsToStderr;
    std::atomic<bool> m_asService{false};
    std::atomic<ServiceState> m_state{ServiceState::Stopped};
    SyslogSink m_syslog;
    ServiceControl m_control;
};
} // namespace zp::server
