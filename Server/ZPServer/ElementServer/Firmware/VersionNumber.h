// Version texts as numbers: firmware revisions, package versions, the versions in firmware file names.
#pragma once

#include <string_view>

namespace zp::server
{
// A version text as a decimal number with "." as separator, whatever the process locale: its longest
// leading number after blanks and tabs, 0.0 without one. "2.10" reads as 2.1.
double read_version_number(std::string_view text);
} // namespace zp::server
