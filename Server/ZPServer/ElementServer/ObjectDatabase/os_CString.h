// The persistent string of the server's persistent classes: assigned from and copied to an ordinary string,
// stored as a TEXT column of its class's table.
#pragma once

#include "ObjectStore/FieldTraits.h"

#include <cstddef>
#include <string>
#include <string_view>

class os_CString
{
public:
    os_CString() = default;
    os_CString(std::string_view text) : m_text(text) {}
    os_CString(const char* text) : m_text(text ? text : "") {}

    os_CString& operator=(std::string_view text)
    {
        m_text.assign(text);
        return *this;
    }
    os_CString& operator=(const char* text)
    {
        m_text.assign(text ? text : "");
        return *this;
    }

    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    // Copies the text into a caller's buffer of `size` bytes, always terminated (truncated when too long);
    // returns the number of characters copied.
    std::size_t copy_to(char* buffer, std::size_t size) const;

    friend bool operator==(const os_CString&, const os_CString&) = default;

private:
    std::string m_text;
};

template <> struct zp::objectstore::FieldTraits<os_CString>
{
    static constexpr ColumnType kType = ColumnType::Text;
    static Value Write(const os_CString& s) { return Value::Text(s.str()); }
    static void Read(os_CString& s, const Value& v)
    {
        s = v.m_kind == Value::Kind::Null ? std::string_view() : std::string_view(v.m_text);
    }
};
