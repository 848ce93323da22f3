// The settings key of the enhanced alarm view (HKCU "Software\Kestrow\Morvane Enhanced Alarm View"), opened
// or created with full access and closed with the object, and its three transfers. Each transfer takes a
// direction (EA_REG_READ or EA_REG_WRITE), a value name and a target; 1 on success, 0 otherwise; a failed
// read leaves the target unchanged.
#pragma once

#include "Registry/Registry.h"

inline constexpr int EA_REG_READ = 0;
inline constexpr int EA_REG_WRITE = 1;
inline constexpr const char* EA_SETTINGS_KEY = "Software\\Kestrow\\Morvane Enhanced Alarm View";

class ZP_CEARegKey
{
public:
    ZP_CEARegKey();
    ~ZP_CEARegKey();
    ZP_CEARegKey(const ZP_CEARegKey&) = delete;
    ZP_CEARegKey& operator=(const ZP_CEARegKey&) = delete;

    bool IsOpen() const { return m_hKey != nullptr; }
    // REG_DWORD, 4 bytes.
    int Number(int direction, const char* name, DWORD* value);
    // REG_DWORD: read true exactly when the stored value is 1; written as 1 or 0.
    int Flag(int direction, const char* name, bool* value);
    // REG_BINARY: read up to *size bytes (*size becomes the bytes read); write *size bytes.
    int Block(int direction, const char* name, void* data, DWORD* size);

private:
    HKEY m_hKey = nullptr;
};
