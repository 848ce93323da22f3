// The event server's string table: its texts by resource id, verbatim. 100 names the module (the AppID's
// name); 101 is the reason the log gives when the security server's permission class cannot be made; 102 to
// 108 are event category names that the server itself shows nowhere, kept so that the table is whole.
#pragma once

#include <string_view>

namespace zp::lathmere
{
inline constexpr unsigned IDS_LATHMERE_PROJNAME = 100;
inline constexpr unsigned IDS_LATHMERE_NO_SECURITY = 101;

// The text of id; empty for an id the table does not hold.
std::string_view lathmere_string(unsigned id);
} // namespace zp::lathmere
