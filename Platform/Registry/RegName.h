// Key and value names are compared the way the platform does: without regard to case, for ASCII and for the
// Latin, Greek and Cyrillic letters, while the names themselves are kept exactly as written.
#pragma once

#include <string>
#include <string_view>

namespace zp::reg
{
bool RegNamesEqual(std::string_view a, std::string_view b);

// A form of the name in which names equal by RegNamesEqual are equal bytes (for hash indexes).
std::string FoldName(std::string_view name);
} // namespace zp::reg
