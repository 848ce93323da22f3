// Where the security database of a site is, for the server and the administrator command alike.
#pragma once

#include <filesystem>
#include <string>

namespace zp::security
{
// The explicit path when not empty; else <site>/databases/ZPSecurity.db with the site given or, when that is
// empty too, $ZP_SITE. Empty when none of them is known.
std::filesystem::path SecurityDatabasePath(const std::string& explicitPath, const std::string& site);
} // namespace zp::security
