// Key and value names are compared the way the platform does: without regard to case, for ASCII and for the
// Latin, Greek and Cyrillic letters, while the names themselves are kept exactly as written.
#pragma once

#include <string_view>

namespace zp::reg
{
bool RegNamesEqual(std::string_view a, std::string_view b);
} // namespace zp::reg
