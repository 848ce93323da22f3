/*
 * Cuts texts to fixed fields and reads them back: with a field of 4, "abcdef" is stored as "abc"
 * and a zero.
 */
#include "Simulator/SimText.h"

#include <cstring>

void CopyToField(char* field, std::size_t n, std::string_view text)
{
    // n - 1 below would wrap.
    if (n == 0)
        return;
    const std::size_t len = text.size() < n - 1 ? text.size() : n - 1;
    std::memcpy(field, text.data(), len);
    std::memset(field + len, 0, n - len);
}

std::string FieldText(const char* field, std::size_t n)
{
    return std::string(field, ::strnlen(field, n));
}

std::string CutToField(std::string_view text, std::size_t n)
{
    return std::string(text.substr(0, n == 0 ? 0 : n - 1));
}
