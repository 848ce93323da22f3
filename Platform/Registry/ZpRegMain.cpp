// Entry point of zp-reg (see ZpRegTool.h).
#include "SiteFolder.h"
#include "ZpRegTool.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

// Settles ZP_SITE before the tool is built, so that code reading it later finds the site; a
// standard exception becomes one message and exit code 1.
int main(int argc, char** argv)
{
    zp::reg::UseCheckoutSite(argc, argv);
    try
    {
        std::vector<std::string> args(argv + 1, argv + argc);
        return zp::reg::CZpRegTool(std::cin, std::cout, std::cerr).Run(args);
    }
    catch (const std::exception& e)
    {
        std::cerr << "zp-reg: " << e.what() << '\n';
        return 1;
    }
}
