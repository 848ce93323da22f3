/*
 * Keeps a severity level and a token in thread-local variables, so what one thread reads is not
 * seen by another.
 */
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

namespace zp::server
{
namespace
{
thread_local LONG t_severityLevel = -1;
thread_local LONG t_severityToken = 0;
} // namespace

void read_severity_level_action(LONG token)
{
    if (const std::optional<DWORD> level = read_server_dword(kSeverityLevelActionValue))
        t_severityLevel = static_cast<LONG>(*level);
    // Stored even when the level could not be read.
    t_severityToken = token;
}

LONG get_severity_level()
{
    return t_severityLevel;
}

LONG get_severity_token()
{
    return t_severityToken;
}
} // namespace zp::server
