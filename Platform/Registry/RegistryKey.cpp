/*
 * Holds one registry handle and gives it up when closed, reassigned or destroyed; a move hands the
 * handle on and leaves null behind, and null means closed. Open and Create fill an object the
 * caller supplies. ReadString and ReadDword go through ReadBinary and then check the type, while
 * the write methods pass their bytes straight to RegSetValueEx. Reads report failure as
 * std::nullopt; opening, writing and deleting return the Reg* code.
 */
#include "RegistryKey.h"

#include <cstring>

namespace zp::reg
{
CRegistryKey::~CRegistryKey()
{
    Close();
}

CRegistryKey::CRegistryKey(CRegistryKey&& other) noexcept : m_hKey(other.m_hKey)
{
    other.m_hKey = nullptr;
}

CRegistryKey& CRegistryKey::operator=(CRegistryKey&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_hKey = other.m_hKey;
        other.m_hKey = nullptr;
    }
    return *this;
}

void CRegistryKey::Close()
{
    if (m_hKey)
    {
        ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

LONG CRegistryKey::Open(HKEY parent, std::string_view subKey, REGSAM access, CRegistryKey& key)
{
    // Closing first makes the handle null, so a failed open does not leave the old key in place.
    // For the same reason parent must not be the handle that key itself holds.
    key.Close();
    // A string_view need not end in a zero, but the C call needs one, hence the copy.
    const std::string path(subKey);
    return ::RegOpenKeyEx(parent, path.c_str(), 0, access, &key.m_hKey);
}

LONG CRegistryKey::Create(HKEY parent, std::string_view subKey, REGSAM access, CRegistryKey& key)
{
    key.Close();
    const std::string path(subKey);
    return ::RegCreateKeyEx(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                            &key.m_hKey, nullptr);
}

// Asks for the size, then reads into a buffer of that size. An error other than ERROR_MORE_DATA
// ends the read at once, and so does an eighth attempt that still finds the value grown. type is
// written only on success.
std::optional<std::vector<BYTE>> CRegistryKey::ReadBinary(std::string_view name, DWORD* type) const
{
    const std::string valueName(name);
    // The value may grow between the size query and the read; ask again then.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        DWORD size = 0;
        DWORD t = 0;
        if (::RegQueryValueEx(m_hKey, valueName.c_str(), nullptr, &t, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(size);
        const LONG rc = ::RegQueryValueEx(m_hKey, valueName.c_str(), nullptr, &t, data.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            return std::nullopt;
        // The value may also have shrunk since the size query; size now holds the count actually
        // read.
        data.resize(size);
        if (type)
            *type = t;
        return data;
    }
    return std::nullopt;
}

std::optional<std::string> CRegistryKey::ReadString(std::string_view name) const
{
    DWORD type = 0;
    const auto data = ReadBinary(name, &type);
    if (!data || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // Stored bytes "ab\0cd" give "ab"; bytes without a zero are kept whole. REG_EXPAND_SZ text is
    // returned with its variables unexpanded.
    std::string text(data->begin(), data->end());
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

std::optional<DWORD> CRegistryKey::ReadDword(std::string_view name) const
{
    DWORD type = 0;
    const auto data = ReadBinary(name, &type);
    if (!data || type != REG_DWORD || data->size() != 4)
        return std::nullopt;
    const auto& d = *data;
    // Lowest byte first: 78 56 34 12 gives 0x12345678. The casts keep the shift by 24 in unsigned
    // arithmetic.
    return DWORD(d[0]) | DWORD(d[1]) << 8 | DWORD(d[2]) << 16 | DWORD(d[3]) << 24;
}

LONG CRegistryKey::WriteString(std::string_view name, std::string_view text, bool withTerminator) const
{
    std::string bytes(text);
    // c_str() has a zero right behind the text, so "abc" can be stored as 4 bytes with it or as 3
    // without.
    const auto size = static_cast<DWORD>(bytes.size() + (withTerminator ? 1 : 0));
    return ::RegSetValueEx(m_hKey, std::string(name).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(bytes.c_str()), size);
}

LONG CRegistryKey::WriteDword(std::string_view name, DWORD value) const
{
    const BYTE d[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return ::RegSetValueEx(m_hKey, std::string(name).c_str(), 0, REG_DWORD, d, 4);
}

LONG CRegistryKey::WriteBinary(std::string_view name, const std::vector<BYTE>& data, DWORD type) const
{
    return ::RegSetValueEx(m_hKey, std::string(name).c_str(), 0, type, data.data(),
                           static_cast<DWORD>(data.size()));
}

LONG CRegistryKey::DeleteValue(std::string_view name) const
{
    return ::RegDeleteValue(m_hKey, std::string(name).c_str());
}

std::vector<std::string> CRegistryKey::SubKeyNames() const
{
    std::vector<std::string> names;
    char buf[ZP_REG_MAX_KEY_NAME + 1];
    for (DWORD i = 0;; ++i)
    {
        // len goes in as the buffer's capacity and comes back as the name's length, so it must be
        // set again for each name.
        DWORD len = sizeof buf;
        if (::RegEnumKeyEx(m_hKey, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(buf, len);
    }
    return names;
}

std::vector<std::string> CRegistryKey::ValueNames() const
{
    std::vector<std::string> names;
    std::vector<char> buf(ZP_REG_MAX_VALUE_NAME + 1);
    for (DWORD i = 0;; ++i)
    {
        DWORD len = static_cast<DWORD>(buf.size());
        if (::RegEnumValue(m_hKey, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(buf.data(), len);
    }
    return names;
}
} // namespace zp::reg
