/*
 * Reads single values of the server key, opening the key afresh on each call, so a changed setting
 * is seen by the next read.
 */
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"

namespace zp::server
{
LONG read_server_text(std::string_view name, std::string& text)
{
    zp::reg::CRegistryKey key;
    const LONG opened = zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_QUERY_VALUE, key);
    if (opened != ERROR_SUCCESS)
        return opened;
    std::optional<std::string> value = key.ReadString(name);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    // Exactly kMaxSettingText characters still pass; a longer text is refused whole, not cut.
    if (value->size() > kMaxSettingText)
        return ERROR_MORE_DATA;
    text = std::move(*value);
    return ERROR_SUCCESS;
}

std::optional<DWORD> read_server_dword(std::string_view name)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return std::nullopt;
    return key.ReadDword(name);
}

bool alarm_sync_enabled()
{
    // A missing value compares unequal to 1, so it counts as off.
    return read_server_dword(kAlarmSyncValue) == DWORD{1};
}
} // namespace zp::server
