// Where the security database of a site is, for the server and the administrator command alike.
#pragma once

#include <filesystem>
#include <string>

namespace zp::security
{
// The explicit path when not empty; else <site>/databases/ZPSecurity.db with the site given or, when that is
// empty too, $ZP_SITE. Empty when none of them is known.
std::filesystem::path SecurityDatabasePath(const std::string& explicitPath, const std::string& site);

// The mark ./zp run leaves in a site it made (relative to the site's folder). One build serves tests and
// sites, so the test-only settings (the cheap hash cost) look for it and refuse to work there.
inline constexpr const char* kRunSiteMark = "icegrid/made-by-zp-run";
// True when the site's folder (or, for a database path, the site that holds it: SITE/databases/FILE) has the
// mark.
bool IsRunSite(const std::filesystem::path& site);
bool IsRunSiteDatabase(const std::filesystem::path& database);
} // namespace zp::security
