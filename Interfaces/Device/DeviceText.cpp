/*
 * Converts text between UTF-8 and the one-byte characters of device records. For valid text the
 * two directions undo each other from U+0001 to U+00FF; higher characters are lost on the way to
 * the unit.
 */
#include "Interfaces/Device/DeviceText.h"

#include <cstdint>
#include <cstring>

namespace zp::device
{
std::string NarrowText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        if (length > 1)
        {
            // A sequence cut off by the end of the input becomes one '?' and ends the text, which
            // keeps the loop below within the input.
            if (i + length > utf8.size())
            {
                out.push_back('?');
                break;
            }
            // The mask strips the lead byte's length bits and each further byte adds six: C3 A9
            // gives 3, then 3 << 6 | 0x29 = 0xE9.
            code = c & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        else if (c >= 0x80)
            code = '?'; // a stray continuation byte
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        i += length;
    }
    return out;
}

std::string TextFromField(const char* field, std::size_t cbField)
{
    const void* nul = std::memchr(field, 0, cbField);
    // A completely filled field has no NUL and counts whole.
    const std::size_t length = nul ? static_cast<const char*>(nul) - field : cbField;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
        {
            // Two bytes cover everything up to 0xFF: E9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
} // namespace zp::device
