/*
 * Finds the run folder that belongs to a program's build and publishes it through ZP_SITE.
 * UseCheckoutSite first looks for a site already named by the environment or the command line, and
 * only then passes the program's path to CheckoutSiteOf.
 */
#include "SiteFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace zp::reg
{
namespace
{
namespace fs = std::filesystem;

// The error_code form makes a missing or unreadable path false instead of an exception.
bool IsFolder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}
} // namespace

std::string CheckoutSiteOf(const std::string& programPath)
{
    if (programPath.empty())
        return {};
    // /w/build/bin/tool gives /w/build, and the folder tried first is /w/run. A bare "tool" or
    // "bin/tool" leaves nothing here.
    const fs::path build = fs::path(programPath).parent_path().parent_path();
    if (build.empty())
        return {};
    if (const fs::path beside = build.parent_path() / "run"; IsFolder(beside))
        return beside.lexically_normal().string();
    std::ifstream recorded(build / "zp-checkout");
    std::string checkout;
    if (!std::getline(recorded, checkout) || checkout.empty())
        return {};
    if (const fs::path site = fs::path(checkout) / "run"; IsFolder(site))
        return site.lexically_normal().string();
    return {};
}

std::string UseCheckoutSite(int argc, char** argv)
{
    // A ZP_SITE that is set but empty counts as not set, which is why setenv below must overwrite.
    if (const char* site = std::getenv("ZP_SITE"); site && *site)
        return {};
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]).starts_with("--Zephrin.SiteConfig="))
            return {};
    // The path by which the program was started (a hard link of a copied tree keeps its own), not argv[0].
    std::error_code ec;
    const std::string site = CheckoutSiteOf(fs::read_symlink("/proc/self/exe", ec).string());
    if (!site.empty())
        ::setenv("ZP_SITE", site.c_str(), 1);
    return site;
}
} // namespace zp::reg
