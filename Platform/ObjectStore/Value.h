// One stored column value and one stored row, as the layer moves them between C++ objects and SQLite.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zp::objectstore
{
// The storage classes SQLite keeps; Blob carries its bytes in m_text.
struct Value
{
    enum class Kind : std::uint8_t
    {
        Null,
        Integer,
        Real,
        Text,
        Blob
    };

    Kind m_kind = Kind::Null;
    std::int64_t m_integer = 0;
    double m_real = 0.0;
    std::string m_text;

    static Value Integer(std::int64_t v)
    {
        Value r;
        r.m_kind = Kind::Integer;
        r.m_integer = v;
        return r;
    }
    static Value Real(double v)
    {
        Value r;
        r.m_kind = Kind::Real;
        r.m_real = v;
        return r;
    }
    static Value Text(std::string v)
    {
        Value r;
        r.m_kind = Kind::Text;
        r.m_text = std::move(v);
        return r;
    }
    static Value Blob(std::string bytes)
    {
        Value r;
        r.m_kind = Kind::Blob;
        r.m_text = std::move(bytes);
        return r;
    }

    // Values read back from SQLite come as the column's storage class; a REAL that holds a whole number may
    // come back as INTEGER, so reads convert.
    std::int64_t AsInteger() const
    {
        return m_kind == Kind::Real ? static_cast<std::int64_t>(m_real) : m_integer;
    }
    double AsReal() const { return m_kind == Kind::Integer ? static_cast<double>(m_integer) : m_real; }

    friend bool operator==(const Value& a, const Value& b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind)
        {
        case Kind::Null:
            return true;
        case Kind::Integer:
            return a.m_integer == b.m_integer;
        case Kind::Real:
            // Bit-exact: a changed NaN payload or -0.0 is a change worth storing.
            return std::memcmp(&a.m_real, &b.m_real, sizeof(double)) == 0;
        case Kind::Text:
        case Kind::Blob:
            return a.m_text == b.m_text;
        }
        return false;
    }
};

using Row = std::vector<Value>;
} // namespace zp::objectstore
