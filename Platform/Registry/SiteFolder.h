// Which site a program of the tree works on when it is not told: the one rule, used by every client, viewer
// and site tool at the start of main.
//
//   1. ZP_SITE, when set;
//   2. nothing, when the command line gives --Zephrin.SiteConfig (the settings name the site's links);
//   3. <checkout>/run beside the program's build: the program's own location <build>/bin/PROGRAM, with
//      <build>/../run a folder;
//   4. else <checkout>/run of the checkout that the build directory records (<build>/zp-checkout, written
//      when the build is configured: a build directory kept elsewhere through ZP_BUILD_DIR), when a folder.
//
// Test programs do not call it: a test with no site must not find the one of ./zp run.
#pragma once

#include <string>

namespace zp::reg
{
// The site that rules 3 and 4 give for a program at programPath (empty: none).
std::string CheckoutSiteOf(const std::string& programPath);

// Sets ZP_SITE by the rule when neither ZP_SITE nor --Zephrin.SiteConfig names a site; the folder chosen
// (empty: none, or told).
std::string UseCheckoutSite(int argc, char** argv);
} // namespace zp::reg
