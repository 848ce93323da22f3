/*
 * Finds a text by its numeric id in a small constant table of literals, so the views it returns
 * stay valid for the life of the process.
 */
#include "Server/ZPLathmere/LathmereStrings.h"

#include <array>
#include <utility>

namespace zp::lathmere
{
namespace
{
constexpr std::array<std::pair<unsigned, std::string_view>, 9> kLathmereStrings = {{
    {100, "Lathmere"},
    {101, "Cannot create instance of Security Server Interface"},
    {102, "Threshold Violation"},
    {103, "Security Violation"},
    {104, "Configuration Change"},
    {105, "Comm Failures"},
    {106, "Offline"},
    {107, "Online"},
    {108, "Watchdog"},
}};
} // namespace

std::string_view lathmere_string(unsigned id)
{
    // Nine entries make a plain scan enough; 109, for example, matches none and falls through to
    // the empty view.
    for (const auto& [entry, text] : kLathmereStrings)
        if (entry == id)
            return text;
    return {};
}
} // namespace zp::lathmere
