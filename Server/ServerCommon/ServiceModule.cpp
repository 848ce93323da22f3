// A server program's service module.
#include "Server/ServerCommon/ServiceModule.h"

#include "Server/ServerCommon/MaintenanceConsole.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

extern char** environ;

namespace zp::server
{
namespace
{
// The first call fixes the ident for the whole process, since both the copy and openlog happen
// once. The text goes out with an explicit length because a string_view need not end in a null
// character.
void DefaultSyslog(std::string_view ident, std::string_view text)
{
    // openlog keeps the ident pointer: it has to stay valid for the process.
    static const std::string kept(ident);
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(kept.c_str(), LOG_PID, LOG_DAEMON); });
    ::syslog(LOG_INFO, "%.*s", static_cast<int>(text.size()), text.data());
}
} // namespace

// DefaultControl reads m_iceGridServerId, so that member must stay declared before m_control:
// members are initialised in the order of their declaration, not of this list.
CServiceModule::CServiceModule(const ServiceIdentity& identity)
    : m_serviceName(identity.serviceName), m_iceGridServerId(identity.iceGridServerId),
      m_textsToStderr(identity.textsToStderr), m_syslog(DefaultSyslog), m_control(DefaultControl())
{
}

ServiceControl CServiceModule::DefaultControl() const
{
    // The lambda holds its own copy of the server id and no pointer to the module.
    return [serverId = m_iceGridServerId](std::string_view action)
    { return RunSiteScript(serverId, action); };
}

void CServiceModule::SetSyslogSink(SyslogSink sink)
{
    // An empty sink brings back the default, so m_syslog can be called without a test; calling an
    // empty std::function would throw.
    m_syslog = sink ? std::move(sink) : SyslogSink(DefaultSyslog);
}

void CServiceModule::SetServiceControl(ServiceControl control)
{
    m_control = control ? std::move(control) : DefaultControl();
}

void CServiceModule::LogServiceEvent(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // A text over 255 characters is cut to fit, unlike in CDebugLog, which drops it whole.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::FILE* stream = stdout;
    if (m_asService)
    {
        m_syslog(m_serviceName, buffer);
        if (!m_textsToStderr)
            return;
        stream = stderr;
    }
    std::fputs(buffer, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

bool CServiceModule::InstallService(CMaintenanceConsole& console)
{
    switch (m_control("install"))
    {
    case ServiceControlResult::Done:
        return true;
    case ServiceControlResult::NoManager:
        console.Message(m_serviceName, "Couldn't open service manager");
        return false;
    // NoService and NotChanged both end here; an install does not tell them apart.
    default:
        console.Message(m_serviceName, "Couldn't create service");
        return false;
    }
}

bool CServiceModule::UninstallService(CMaintenanceConsole& console)
{
    switch (m_control("remove"))
    {
    case ServiceControlResult::Done:
        return true;
    case ServiceControlResult::NoManager:
        console.Message(m_serviceName, "Couldn't open service manager");
        return false;
    case ServiceControlResult::NoService:
        console.Message(m_serviceName, "Couldn't open service");
        return false;
    default:
        console.Message(m_serviceName, "Service could not be deleted");
        return false;
    }
}

ServiceControlResult CServiceModule::RunSiteScript(std::string_view serverId, std::string_view action)
{
    const char* site = std::getenv("ZP_SITE");
    std::string script;
    // The script's path is the first line of the file. An unset or empty ZP_SITE, a missing file
    // and an empty first line all leave script empty and take the branch below.
    if (site && *site)
        std::getline(std::ifstream(std::filesystem::path(site) / "icegrid" / "script"), script);
    if (script.empty())
        // No site: nothing can be installed in it, and nothing is installed that could be removed.
        return action == "remove" ? ServiceControlResult::Done : ServiceControlResult::NoManager;
    std::vector<std::string> argv{script, "service", site, std::string(serverId), std::string(action)};
    // These pointers refer to the strings inside argv, which therefore must not change or go away
    // before the spawn. The list ends in a null pointer, as posix_spawn requires.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The script's own chatter stays out of the program's output; its errors go to stderr.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, hence the comparison with 0 below. It does not
    // search PATH, so script has to be a usable path.
    const int spawned = ::posix_spawn(&pid, script.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return ServiceControlResult::NoManager;
    int status = 0;
    // A signal that interrupts the wait must not end it, or the child's status would be lost.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A script ended by a signal has no exit code to translate, so it counts as a change that did
    // not happen.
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
    // Takes in 4, the enum's own value for NotChanged, as well as exit codes the enum does not
    // list, such as 1.
    default:
        return ServiceControlResult::NotChanged;
    }
}
} // namespace zp::server
