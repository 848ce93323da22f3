// BSTR: the string type of interfaces. Text is UTF-8 in every program, so a BSTR holds UTF-8 bytes: the
// pointer names the first byte, a 32-bit byte count sits just before it and a NUL just after the last byte
// (so a BSTR can be read as a C string when it holds no NUL of its own). Lengths count bytes, not characters.
//
// The null BSTR is a value of its own, distinct from the empty text: SysAllocString(nullptr) gives null,
// SysAllocString("") gives a non-null BSTR of length 0, and copies keep the difference. Functions that take a
// BSTR accept null (length 0); only pointers from the Sys* functions may be passed as BSTRs.
// Whoever receives an [out] BSTR frees it with SysFreeString; CBstr does that by itself.
#pragma once

#include "Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

using BSTR = OLECHAR*;

// A copy of the NUL-terminated text; null for null (or when out of memory).
BSTR SysAllocString(LPCOLESTR psz);
// A BSTR of cch bytes copied from pch (which may hold NULs); a null pch gives cch zero bytes. Null when out
// of memory or when cch is beyond the 32-bit count.
BSTR SysAllocStringLen(LPCOLESTR pch, UINT cch);
// Null is allowed.
void SysFreeString(BSTR bstr);
// 0 for null.
UINT SysStringLen(BSTR bstr);
// The same count, in bytes (the two agree for UTF-8).
UINT SysStringByteLen(BSTR bstr);

namespace zp::com
{
// The text of a BSTR, empty for null.
inline std::string_view BstrView(BSTR bstr)
{
    return {bstr ? bstr : "", SysStringLen(bstr)};
}

// An owned BSTR. Comparisons tell null from empty: null equals only null.
class CBstr
{
public:
    CBstr() noexcept = default;
    // Null text gives a null CBstr.
    explicit CBstr(LPCOLESTR psz) : m_str(SysAllocString(psz)) {}
    explicit CBstr(std::string_view text)
        : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    CBstr(const CBstr& other) : m_str(other.Copy()) {}
    CBstr(CBstr&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
    ~CBstr() { SysFreeString(m_str); }
    CBstr& operator=(const CBstr& other)
    {
        if (this != std::addressof(other))
            Attach(other.Copy());
        return *this;
    }
    CBstr& operator=(CBstr&& other) noexcept
    {
        if (this != std::addressof(other))
            Attach(std::exchange(other.m_str, nullptr));
        return *this;
    }

    // Takes over a BSTR the caller owns.
    void Attach(BSTR bstr) noexcept
    {
        SysFreeString(m_str);
        m_str = bstr;
    }
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
    // A new BSTR with the same text (null for null), for [out] parameters.
    [[nodiscard]] BSTR Copy() const
    {
        return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr;
    }
    // For [out] parameters: frees the text held so far and gives the slot to fill.
    BSTR* operator&() noexcept
    {
        Attach(nullptr);
        return &m_str;
    }

    BSTR Get() const noexcept { return m_str; }
    bool IsNull() const noexcept { return m_str == nullptr; }
    UINT Length() const noexcept { return SysStringLen(m_str); }
    std::string_view View() const noexcept { return BstrView(m_str); }
    std::string ToString() const { return std::string(View()); }

    friend bool operator==(const CBstr& a, const CBstr& b) noexcept
    {
        return a.IsNull() == b.IsNull() && a.View() == b.View();
    }
    // Text comparisons: null never equals a text, not even the empty one.
    friend bool operator==(const CBstr& a, std::string_view text) noexcept
    {
        return !a.IsNull() && a.View() == text;
    }

private:
    BSTR m_str = nullptr;
};
} // namespace zp::com
