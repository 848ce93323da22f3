// The POSIX rule at the tail of a TZif zone file (version 2 and later): the rule that holds after the file's
// last listed transition, which is all the system's time-zone model uses.
#pragma once

#include <string>
#include <string_view>

// true and *pRule = the footer rule; false and *pError saying why when the bytes are not a TZif file of
// version 2 or later, are cut short, or end without a rule (version 1 files and empty footers).
bool ReadTzifFooter(std::string_view bytes, std::string* pRule, std::string* pError);
