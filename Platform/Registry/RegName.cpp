// Folding is done here by hand over the few Unicode blocks the platform folds, with no locale, so names
// compare the same on every machine. A byte that is not valid UTF-8 compares as itself.
#include "RegName.h"

#include <cstddef>
#include <cstdint>

namespace zp::reg
{
namespace
{
// Decodes one UTF-8 sequence at s[i]; an invalid byte stands for itself (marked above the Unicode range) so
// that two names with the same invalid bytes still compare equal.
char32_t NextCodePoint(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int
    {
        if (i + k >= s.size())
            return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80)
    {
        ++i;
        return b0;
    }
    int need = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : 0;
    char32_t cp = need == 3 ? (b0 & 0x07) : need == 2 ? (b0 & 0x0F) : (b0 & 0x1F);
    for (int k = 1; k <= need; ++k)
    {
        const int c = cont(static_cast<std::size_t>(k));
        if (c < 0)
        {
            need = 0;
            break;
        }
        cp = (cp << 6) | static_cast<char32_t>(c);
    }
    if (need == 0)
    {
        ++i;
        return 0x110000u + b0;
    }
    i += static_cast<std::size_t>(need) + 1;
    return cp;
}

char32_t Fold(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c < 0x80)
        return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F)
    {
        // Latin Extended-A pairs upper/lower as even/odd, except in the 0x139..0x148 and 0x179..0x17E runs.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if (oddUpper)
            return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 0x20;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}
} // namespace

std::string FoldName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();)
    {
        const std::size_t start = i;
        const char32_t c = Fold(NextCodePoint(name, i));
        if (c >= 0x110000u)
        {
            out += '\xFF'; // an invalid byte: a marker no valid sequence starts with, then the byte
            out += name[start];
        }
        else if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool RegNamesEqual(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80)
        {
            if (Fold(ca) != Fold(cb))
                return false;
            ++i;
            ++j;
            continue;
        }
        if (Fold(NextCodePoint(a, i)) != Fold(NextCodePoint(b, j)))
            return false;
    }
    return i == a.size() && j == b.size();
}
} // namespace zp::reg
