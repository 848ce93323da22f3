// Version texts as numbers.
#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"

#include <charconv>
#include <system_error>

namespace zp::server
{
// Skips leading blanks and tabs, then lets std::from_chars read the number and ignores whatever
// follows it, so 2.5b gives 2.5.
double read_version_number(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    double value = 0.0;
    const char* first = text.data() + start;
    const auto [end, error] =
        std::from_chars(first, text.data() + text.size(), value, std::chars_format::fixed);
    (void)end;
    // A number out of range for a double also gives 0.0.
    return error == std::errc() ? value : 0.0;
}
} // namespace zp::server
