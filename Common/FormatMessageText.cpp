/*
 * Expands a message format in a single left-to-right pass. Insert text goes straight to the output
 * and is not scanned again, so a "%" inside an insert stays literal.
 */
#include "Common/FormatMessageText.h"

#include <cstddef>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

std::string FormatMessageText(std::string_view format, std::initializer_list<std::string_view> inserts)
{
    std::string text;
    text.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        const char c = format[i];
        // A "%" in last place has nothing after it and is copied as it is; this test also keeps
        // format[i + 1] in range below.
        if (c != '%' || i + 1 == format.size())
        {
            text += c;
            continue;
        }
        const char next = format[i + 1];
        if (next == '%')
        {
            text += '%';
            ++i;
        }
        else if (next == 'n')
        {
            text += '\n';
            ++i;
        }
        else if (IsDigit(next) && next != '0')
        {
            std::size_t number = static_cast<std::size_t>(next - '0');
            ++i;
            // At most two digits are read: "%123" gives insert 12 and then a plain "3".
            if (i + 1 < format.size() && IsDigit(format[i + 1]))
                number = number * 10 + static_cast<std::size_t>(format[++i] - '0');
            if (number <= inserts.size())
                text += *(inserts.begin() + (number - 1));
        }
        else
        {
            text += c;
        }
    }
    return text;
}
