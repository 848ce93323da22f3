/*
 * Reads a database path from the registry on request, and either passes each result straight on or
 * keeps the first non-empty one under a mutex.
 */
#include "Server/SideServer/DatabasePath.h"

#include "Registry/RegistryKey.h"

#include <utility>

namespace zp::server
{
namespace
{
// The servers read their paths into 260 characters with the terminator.
constexpr std::size_t kPathBuffer = 260;
} // namespace

std::string ReadServerValue(const std::string& valueName)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return {};
    const auto text = key.ReadString(valueName);
    // The terminator needs a place too: 259 characters pass, 260 give an empty text.
    if (!text || text->size() >= kPathBuffer)
        return {};
    return *text;
}

CDatabasePath::CDatabasePath(std::string valueName, DatabasePathRule rule)
    : m_valueName(std::move(valueName)), m_rule(rule)
{
}

std::string CDatabasePath::Get()
{
    if (m_rule == DatabasePathRule::ReadEachTime)
        return ReadServerValue(m_valueName);
    // Held across the read, so callers arriving together share one successful read.
    std::lock_guard lock(m_mutex);
    if (m_kept.empty())
        m_kept = ReadServerValue(m_valueName);
    return m_kept;
}
} // namespace zp::server
