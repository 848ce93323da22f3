/*
 * Answers a ping after running the caller's optional sink step, and derives the machine's short
 * name from the host name.
 */
#include "Server/SideServer/Ping.h"

#include <unistd.h>

#include <climits>

namespace zp::server
{
HRESULT SidePing(const std::function<void()>& pingOwnSinks)
{
    if (pingOwnSinks)
        pingOwnSinks();
    return S_OK;
}

std::string ComputerName()
{
    // The last byte stays zero, so a cut name still ends.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    std::string name(host);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    if (name.size() > 15)
        name.resize(15);
    return name;
}
} // namespace zp::server
