// An open registry key for new code: closes itself, reads missing values as std::nullopt, writes with one
// call. Built on the Reg* calls, so it sees and makes exactly what they do.
#pragma once

#include "Registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zp::reg
{
class CRegistryKey
{
public:
    CRegistryKey() = default;
    ~CRegistryKey();
    CRegistryKey(CRegistryKey&& other) noexcept;
    CRegistryKey& operator=(CRegistryKey&& other) noexcept;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Open an existing key, or create it (and the keys on its path). Return the Reg* error; key is left
    // closed on failure.
    static LONG Open(HKEY parent, std::string_view subKey, REGSAM access, CRegistryKey& key);
    static LONG Create(HKEY parent, std::string_view subKey, REGSAM access, CRegistryKey& key);

    bool IsOpen() const { return m_hKey != nullptr; }
    HKEY Handle() const { return m_hKey; }
    void Close();

    // A REG_SZ or REG_EXPAND_SZ value as text, ended at its first terminator or at its stored length.
    std::optional<std::string> ReadString(std::string_view name) const;
    // A REG_DWORD value (exactly 4 bytes).
    std::optional<DWORD> ReadDword(std::string_view name) const;
    // Any value's bytes, with its type when wanted.
    std::optional<std::vector<BYTE>> ReadBinary(std::string_view name, DWORD* type = nullptr) const;

    // A REG_SZ value; withTerminator stores the text's terminating zero with it, as most writers do.
    LONG WriteString(std::string_view name, std::string_view text, bool withTerminator = true) const;
    LONG WriteDword(std::string_view name, DWORD value) const;
    LONG WriteBinary(std::string_view name, const std::vector<BYTE>& data, DWORD type = REG_BINARY) const;
    LONG DeleteValue(std::string_view name) const;

    // Names in stored order; empty when the key cannot be read.
    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

private:
    HKEY m_hKey = nullptr;
};
} // namespace zp::reg
