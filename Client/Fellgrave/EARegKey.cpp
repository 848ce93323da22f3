/*
 * Opens the per-user settings key once per object and moves single values in or out of it. Without
 * a handle each transfer returns 0, so a caller can go on with its defaults. Flag is built on
 * Number, while Block handles raw bytes with a size of its own.
 */
#include "Client/Fellgrave/EARegKey.h"

#include <vector>

ZP_CEARegKey::ZP_CEARegKey()
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, EA_SETTINGS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
        m_hKey = key;
}

ZP_CEARegKey::~ZP_CEARegKey()
{
    if (m_hKey != nullptr)
        (void)RegCloseKey(m_hKey);
}

int ZP_CEARegKey::Number(int direction, const char* name, DWORD* value)
{
    if (m_hKey == nullptr || value == nullptr)
        return 0;
    if (direction == EA_REG_WRITE)
        return RegSetValueEx(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(value),
                             sizeof(DWORD)) == ERROR_SUCCESS
                   ? 1
                   : 0;
    // Read into a local and checked for type and size, so a value of another type counts as
    // missing.
    DWORD type = 0;
    DWORD read = 0;
    DWORD size = sizeof read;
    if (RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof read)
        return 0;
    *value = read;
    return 1;
}

// A stored 2 reads as false, yet the read still returns 1.
int ZP_CEARegKey::Flag(int direction, const char* name, bool* value)
{
    if (value == nullptr)
        return 0;
    DWORD stored = *value ? 1 : 0;
    if (direction == EA_REG_WRITE)
        return Number(EA_REG_WRITE, name, &stored);
    if (Number(EA_REG_READ, name, &stored) == 0)
        return 0;
    *value = stored == 1;
    return 1;
}

int ZP_CEARegKey::Block(int direction, const char* name, void* data, DWORD* size)
{
    if (m_hKey == nullptr || data == nullptr || size == nullptr)
        return 0;
    if (direction == EA_REG_WRITE)
        return RegSetValueEx(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(data), *size) ==
                       ERROR_SUCCESS
                   ? 1
                   : 0;
    DWORD type = 0;
    DWORD stored = 0;
    // The first query passes no buffer and only fetches the type and the stored length, which
    // sizes the vector.
    if (RegQueryValueEx(m_hKey, name, nullptr, &type, nullptr, &stored) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return 0;
    // Read whole, then copy what fits: the target is untouched on a failed read.
    std::vector<BYTE> bytes(stored);
    if (RegQueryValueEx(m_hKey, name, nullptr, &type, bytes.data(), &stored) != ERROR_SUCCESS)
        return 0;
    // With *size at 16, a stored 10 bytes are copied whole and *size becomes 10; a stored 20 bytes
    // are cut to 16 and still return 1.
    const DWORD copied = stored < *size ? stored : *size;
    for (DWORD i = 0; i < copied; ++i)
        static_cast<BYTE*>(data)[i] = bytes[i];
    *size = copied;
    return 1;
}
