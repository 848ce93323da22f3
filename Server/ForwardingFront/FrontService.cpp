// The front's service module and its control signals.
#include "Server/ForwardingFront/FrontService.h"

#include "Server/ForwardingFront/FrontClasses.h"
#include "Server/ServerCommon/MaintenanceConsole.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

extern char** environ;

namespace zp::front
{
namespace
{
void DefaultSyslog(std::string_view ident, std::string_view text)
{
    // openlog keeps the ident pointer: it has to stay valid for the process.
    static const std::string kept(ident);
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(kept.c_str(), LOG_PID, LOG_DAEMON); });
    ::syslog(LOG_INFO, "%.*s", static_cast<int>(text.size()), text.data());
}

sigset_t ControlSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&set, s);
    return set;
}
} // namespace

CFrontService::CFrontService() : m_control(&CFrontService::RunSiteScript), m_syslog(DefaultSyslog) {}

void CFrontService::SetServiceControl(ServiceControl control)
{
    m_control = control ? std::move(control) : ServiceControl(&CFrontService::RunSiteScript);
}

void CFrontService::SetSyslogSink(SyslogSink sink)
{
    m_syslog = sink ? std::move(sink) : SyslogSink(DefaultSyslog);
}

void CFrontService::LogEvent(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::FILE* stream = stdout;
    if (m_asService)
    {
        m_syslog(kServiceName, buffer);
        stream = stderr;
    }
    std::fputs(buffer, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

bool CFrontService::Install(zp::server::CMaintenanceConsole& console)
{
    switch (m_control("install"))
    {
    case ServiceControlResult::Done:
        return true;
    case ServiceControlResult::NoManager:
        console.Message(kServiceName, "Couldn't open service manager");
        return false;
    default:
        console.Message(kServiceName, "Couldn't create service");
        return false;
    }
}

bool CFrontService::Uninstall(zp::server::CMaintenanceConsole& console)
{
    switch (m_control("remove"))
    {
    case ServiceControlResult::Done:
        return true;
    case ServiceControlResult::NoManager:
        console.Message(kServiceName, "Couldn't open service manager");
        return false;
    case ServiceControlResult::NoService:
        console.Message(kServiceName, "Couldn't open service");
        return false;
    default:
        console.Message(kServiceName, "Service could not be deleted");
        return false;
    }
}

ServiceControlResult CFrontService::RunSiteScript(std::string_view action)
{
    const char* site = std::getenv("ZP_SITE");
    std::string script;
    if (site && *site)
        std::getline(std::ifstream(std::filesystem::path(site) / "icegrid" / "script"), script);
    if (script.empty())
        // No site: nothing can be installed in it, and nothing is installed that could be removed.
        return action == "remove" ? ServiceControlResult::Done : ServiceControlResult::NoManager;
    std::vector<std::string> argv{script, "service", site, std::string(kServiceName), std::string(action)};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The script's own chatter stays out of the program's output; its errors go to stderr.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, script.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return ServiceControlResult::NoManager;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status))
        return ServiceControlResult::NotChanged;
    switch (WEXITSTATUS(status))
    {
    case 0:
        return ServiceControlResult::Done;
    case 2:
        return ServiceControlResult::NoManager;
    case 3:
        return ServiceControlResult::NoService;
    default:
        return ServiceControlResult::NotChanged;
    }
}

bool BlockControlSignals()
{
    const sigset_t set = ControlSignals();
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CControlSignalWatch::CControlSignalWatch(std::function<void(int signal)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    try
    {
        m_thread = std::thread(
            [this]
            {
                const sigset_t set = ControlSignals();
                ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
                for (;;)
                {
                    int signal = 0;
                    if (::sigwait(&set, &signal) != 0)
                        continue;
                    if (m_ending)
                        return;
                    m_onSignal(signal);
                }
            });
    }
    catch (const std::system_error&)
    {
        // Not installed: Installed() says so.
    }
}

CControlSignalWatch::~CControlSignalWatch()
{
    if (!m_thread.joinable())
        return;
    m_ending = true;
    ::pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}
} // namespace zp::front
