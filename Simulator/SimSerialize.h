// Two-way helpers over CSimArchive: one call stores or loads a member, so that each record's layout is
// written down once and cannot differ between saving and opening.
#pragma once

#include "Simulator/CSimArchive.h"
#include "Simulator/SimText.h"

#include <cstdint>
#include <string>

namespace sim_ar
{
// A fixed field through the archive's text form; a longer text read back is cut to the field.
template <std::size_t N> void Field(CSimArchive& ar, char (&field)[N])
{
    if (ar.IsStoring())
        ar.WriteText(FieldText(field));
    else
        CopyToField(field, ar.ReadText());
}

inline void Text(CSimArchive& ar, std::string& text)
{
    if (ar.IsStoring())
        ar.WriteText(text);
    else
        text = ar.ReadText();
}

// A 16-bit member stored as one byte: only its low byte goes out, and reading sets only the low byte.
inline void LowByte(CSimArchive& ar, std::uint16_t& v)
{
    if (ar.IsStoring())
        ar.WriteByte(v);
    else
        v = static_cast<std::uint16_t>((v & 0xFF00u) | ar.ReadByte());
}

inline void Byte(CSimArchive& ar, bool& v)
{
    if (ar.IsStoring())
        ar.WriteByte(v ? 1 : 0);
    else
        v = ar.ReadByte() != 0;
}

inline void Word(CSimArchive& ar, std::uint16_t& v)
{
    if (ar.IsStoring())
        ar.WriteWord(v);
    else
        v = ar.ReadWord();
}

inline void Dword(CSimArchive& ar, std::uint32_t& v)
{
    if (ar.IsStoring())
        ar.WriteDword(v);
    else
        v = ar.ReadDword();
}

inline void Long(CSimArchive& ar, std::int32_t& v)
{
    if (ar.IsStoring())
        ar.WriteLong(v);
    else
        v = ar.ReadLong();
}

inline void Long(CSimArchive& ar, std::uint32_t& v)
{
    if (ar.IsStoring())
        ar.WriteLong(static_cast<std::int32_t>(v));
    else
        v = static_cast<std::uint32_t>(ar.ReadLong());
}

inline void Double(CSimArchive& ar, double& v)
{
    if (ar.IsStoring())
        ar.WriteDouble(v);
    else
        v = ar.ReadDouble();
}
} // namespace sim_ar
