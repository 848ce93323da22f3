// The security database's place in the site.
#include "Outside/SecurityServer/SecurityPaths.h"

#include <cstdlib>

namespace zp::security
{
// Works out a site's database path from what the caller or the environment gives, and knows a site
// made by ./zp run by its mark file.
std::filesystem::path SecurityDatabasePath(const std::string& explicitPath, const std::string& site)
{
    if (!explicitPath.empty())
        return explicitPath;
    std::string root = site;
    if (root.empty())
    {
        const char* env = std::getenv("ZP_SITE");
        root = env ? env : "";
    }
    if (root.empty())
        return {};
    return std::filesystem::path(root) / "databases" / "ZPSecurity.db";
}

bool IsRunSite(const std::filesystem::path& site)
{
    std::error_code ec;
    return !site.empty() && std::filesystem::exists(site / kRunSiteMark, ec);
}

bool IsRunSiteDatabase(const std::filesystem::path& database)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(database, ec);
    // Two steps up from /s/databases/ZPSecurity.db give /s. The path is made absolute first, since
    // a relative one may have too few parents.
    return !ec && IsRunSite(absolute.parent_path().parent_path());
}
} // namespace zp::security
