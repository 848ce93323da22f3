/*
 * Reads and writes single string and DWORD values with plain results instead of error codes.
 * Strings pass through a fixed buffer on the stack, and a failed read gives an empty text or 0, so
 * a caller cannot tell a missing value from a stored empty one or 0.
 */
#include "Common/RegistryUtil.h"

#include "Registry/DwordValue.h"

#include <cstring>

std::string CRegistryUtil::GetLocalMachineString(HKEY root, const std::string& keyPath,
                                                 const std::string& valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    std::string text = ReadString(key, valueName);
    RegCloseKey(key);
    return text;
}

std::string CRegistryUtil::ReadString(HKEY key, const std::string& valueName)
{
    BYTE buffer[kMaxStringBytes] = {};
    DWORD type = REG_NONE;
    // The size goes in as the buffer's capacity and comes back as the stored length. Data longer
    // than the buffer makes the query fail, and the result is empty, not cut short.
    DWORD size = sizeof buffer;
    if (RegQueryValueEx(key, valueName.c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {};
    // The data need not be terminated (WriteString stores none): the stored length ends the text.
    const char* text = reinterpret_cast<const char*>(buffer);
    // The search stays within the stored bytes: "ab", a zero and "cd" (5 bytes) give length 2,
    // while "abc" without a zero gives 3.
    const void* terminator = std::memchr(text, '\0', size);
    const std::size_t length = terminator
                                   ? static_cast<std::size_t>(static_cast<const char*>(terminator) - text)
                                   : static_cast<std::size_t>(size);
    return std::string(text, length);
}

BOOL CRegistryUtil::WriteString(HKEY key, const std::string& valueName, const std::string& text)
{
    return RegSetValueEx(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         static_cast<DWORD>(text.size())) == ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

DWORD CRegistryUtil::ReadDword(HKEY key, const std::string& valueName)
{
    DWORD value = 0;
    return zp::reg::ReadDwordValue(key, valueName.c_str(), value) ? value : 0;
}

BOOL CRegistryUtil::WriteDword(HKEY key, const std::string& valueName, DWORD value)
{
    return zp::reg::WriteDwordValue(key, valueName.c_str(), value) ? TRUE : FALSE;
}
