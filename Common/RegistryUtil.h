// Small readers and writers of string and DWORD registry values for the client's dialogs and views.
#pragma once

#include "Com/Types.h"
#include "Registry/Registry.h"

#include <string>

class CRegistryUtil
{
public:
    // Longest string value read, in bytes (as the client's settings have always been kept).
    static constexpr DWORD kMaxStringBytes = 255;

    // The string value `valueName` of the key `keyPath` under `root` (HKEY_LOCAL_MACHINE), key opened for
    // query only; empty when the key or the value is missing, is not a string or is longer than 255 bytes.
    static std::string GetLocalMachineString(HKEY root, const std::string& keyPath,
                                             const std::string& valueName);

    // The string value of an open key, as GetLocalMachineString reads it. The text ends at its stored length
    // (or at a stored terminator), whether or not the value was written with one.
    static std::string ReadString(HKEY key, const std::string& valueName);

    // Stores the text as a REG_SZ of its bytes without a terminating zero; TRUE when written.
    static BOOL WriteString(HKEY key, const std::string& valueName, const std::string& text);

    // The 4-byte value; 0 when it is missing or not 4 bytes long.
    static DWORD ReadDword(HKEY key, const std::string& valueName);

    // Stores a REG_DWORD; TRUE when written.
    static BOOL WriteDword(HKEY key, const std::string& valueName, DWORD value);
};
