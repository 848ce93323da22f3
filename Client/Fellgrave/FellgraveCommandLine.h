// The start-up rule of the command line: exactly one argument "/RegServer" or "-RegServer", in any case,
// registers and ends without a window.
#pragma once

#include <string>
#include <vector>

bool EAIsRegisterOnly(const std::vector<std::string>& args);
