// Entry point of zp-reg (see ZpRegTool.h).
#include "ZpRegTool.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return zp::reg::CZpRegTool(std::cin, std::cout, std::cerr).Run(args);
}
