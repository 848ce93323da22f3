// A 4-byte value of a key the caller holds open, as the settings of dialogs, lists and windows are kept.
#pragma once

#include "Registry/Registry.h"

#include <cstring>

namespace zp::reg
{
// True with the value when it is there and exactly 4 bytes long, whatever its type; value unchanged else.
inline bool ReadDwordValue(HKEY key, const char* name, DWORD& value)
{
    DWORD type = 0;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    if (RegQueryValueEx(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS || size != sizeof data)
        return false;
    std::memcpy(&value, data, sizeof value);
    return true;
}

// Stores a REG_DWORD; true when written.
inline bool WriteDwordValue(HKEY key, const char* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}
} // namespace zp::reg
