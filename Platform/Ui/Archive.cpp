/*
 * Turns values into a flat byte sequence and back. An archive either appends to the caller's
 * vector or moves m_pos through the caller's bytes; whether m_pOut is set decides which. The
 * inserting operators all end in Write, while the extracting ones call Need before they touch the
 * data, so m_pos never passes m_size. Used in the wrong direction, Write does nothing, Read
 * returns 0 and the extracting operators throw. Texts pass through the code-page conversions,
 * which share kHigh.
 */
#include "Ui/Archive.h"

#include <cstdint>
#include <cstring>

namespace zp::ui
{
namespace
{
// Windows-1252 0x80 to 0x9F; 0 where the code page has no character.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, which covers codes up to 0xFFFF and so everything in kHigh: 0x20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Codes below 0x80 and from 0xA0 to 0xFF keep their value; the rest are looked up in kHigh, where
// the index gives the byte. 0x0178 is found at index 31 and becomes 0x9F, while 0x0081 is not in
// the table and becomes a question mark.
char ToCodePage(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c && c != 0)
            return static_cast<char>(0x80 + i);
    return '?';
}
} // namespace

CArchive::CArchive(std::vector<BYTE>& out) : m_pOut(&out) {}

// Null data counts as empty whatever size says, so later reads meet the end and not the pointer.
CArchive::CArchive(const BYTE* data, size_t size) : m_pData(data), m_size(data != nullptr ? size : 0) {}

// A storing archive fails with the same cause as one that has run out. Need(0) passes even at the
// very end, which lets an empty text be the last item.
void CArchive::Need(size_t n) const
{
    if (IsStoring() || Remaining() < n)
        throw CArchiveException(CArchiveException::endOfFile);
}

size_t CArchive::Read(void* buffer, size_t n)
{
    if (IsStoring())
        return 0;
    const size_t count = n < Remaining() ? n : Remaining();
    if (count > 0)
        std::memcpy(buffer, m_pData + m_pos, count);
    m_pos += count;
    return count;
}

void CArchive::Write(const void* buffer, size_t n)
{
    if (!IsStoring() || n == 0)
        return;
    const auto* bytes = static_cast<const BYTE*>(buffer);
    m_pOut->insert(m_pOut->end(), bytes, bytes + n);
}

CArchive& CArchive::operator<<(BYTE v)
{
    Write(&v, 1);
    return *this;
}

CArchive& CArchive::operator<<(WORD v)
{
    const BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    Write(b, 2);
    return *this;
}

CArchive& CArchive::operator<<(DWORD v)
{
    const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
    Write(b, 4);
    return *this;
}

CArchive& CArchive::operator<<(LONG v)
{
    return *this << static_cast<DWORD>(v);
}

CArchive& CArchive::operator<<(DOUBLE v)
{
    // The bit pattern is split into two DWORDs, low half first, which gives eight little-endian
    // bytes: 1.0 is written as 00 00 00 00 00 00 F0 3F. The extracting operator joins them in the
    // same order.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    *this << static_cast<DWORD>(bits) << static_cast<DWORD>(bits >> 32);
    return *this;
}

CArchive& CArchive::operator<<(const std::string& text)
{
    // The length counts the converted bytes, not the UTF-8 ones, so the conversion has to come
    // first.
    const std::string bytes = ToSingleByte(text);
    const size_t n = bytes.size();
    // A length of 254 takes one byte, 300 is written as FF 2C 01, and 0xFFFE already takes the
    // DWORD form, FF FF FF FE FF 00 00.
    if (n < 255)
        *this << static_cast<BYTE>(n);
    else if (n < 0xFFFE)
        *this << static_cast<BYTE>(255) << static_cast<WORD>(n);
    else
        *this << static_cast<BYTE>(255) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(n);
    Write(bytes.data(), n);
    return *this;
}

CArchive& CArchive::operator>>(BYTE& v)
{
    Need(1);
    v = m_pData[m_pos++];
    return *this;
}

CArchive& CArchive::operator>>(WORD& v)
{
    Need(2);
    v = static_cast<WORD>(m_pData[m_pos] | m_pData[m_pos + 1] << 8);
    m_pos += 2;
    return *this;
}

CArchive& CArchive::operator>>(DWORD& v)
{
    Need(4);
    // Each byte is widened to DWORD before shifting, so that a top byte of 0x80 or more does not
    // shift into the sign of an int.
    v = DWORD(m_pData[m_pos]) | DWORD(m_pData[m_pos + 1]) << 8 | DWORD(m_pData[m_pos + 2]) << 16 |
        DWORD(m_pData[m_pos + 3]) << 24;
    m_pos += 4;
    return *this;
}

CArchive& CArchive::operator>>(LONG& v)
{
    DWORD d = 0;
    *this >> d;
    v = static_cast<LONG>(d);
    return *this;
}

CArchive& CArchive::operator>>(DOUBLE& v)
{
    DWORD low = 0, high = 0;
    *this >> low >> high;
    const std::uint64_t bits = std::uint64_t(low) | std::uint64_t(high) << 32;
    std::memcpy(&v, &bits, 8);
    return *this;
}

CArchive& CArchive::operator>>(std::string& text)
{
    BYTE b = 0;
    *this >> b;
    size_t n = b;
    // 255 and 0xFFFF are not lengths here but say that a wider length follows.
    if (b == 255)
    {
        WORD w = 0;
        *this >> w;
        n = w;
        if (w == 0xFFFF)
        {
            DWORD d = 0;
            *this >> d;
            n = d;
        }
    }
    // The length is checked against what is there before anything is allocated by it.
    Need(n);
    // Assigned only once all bytes are known to be there; if Need throws, text keeps its old
    // value, though m_pos has already moved past the length.
    text = FromSingleByte(std::string(reinterpret_cast<const char*>(m_pData + m_pos), n));
    m_pos += n;
    return *this;
}

std::string CArchive::ToSingleByte(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();)
    {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        size_t len = 1;
        // The lead byte gives the sequence length, tested from the longest down, and the size
        // tests keep the following bytes inside the text. E2 82 AC gives 0x20AC and a step of 3.
        // Four-byte characters have no place in the code page and come out as one question mark.
        if (c >= 0xF0 && i + 3 < utf8.size())
        {
            len = 4;
            code = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
                   (utf8[i + 3] & 0x3Fu);
        }
        else if (c >= 0xE0 && i + 2 < utf8.size())
        {
            len = 3;
            code = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
        }
        else if (c >= 0xC0 && i + 1 < utf8.size())
        {
            len = 2;
            code = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
        }
        else if (c >= 0x80)
            code = U'?'; // a broken sequence
        out += ToCodePage(code);
        i += len;
    }
    return out;
}

std::string CArchive::FromSingleByte(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
    {
        // Only 0x80 to 0x9F differ from Unicode; 0x81, which has no character, becomes a question
        // mark. Other bytes are their own code, so 0xE9 becomes C3 A9.
        if (c >= 0x80 && c < 0xA0)
            AppendUtf8(out, kHigh[c - 0x80] != 0 ? kHigh[c - 0x80] : U'?');
        else
            AppendUtf8(out, c);
    }
    return out;
}
} // namespace zp::ui
