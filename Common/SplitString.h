// Splitting a text at a delimiter (the CSV readers use it).
#pragma once

#include "Com/Types.h"

#include <string>
#include <string_view>
#include <vector>

// Appends to `pieces` (not cleared first) the parts of `text` between occurrences of `delimiter` (any length;
// empty means ","). Empty parts are appended only with bKeepEmpty; the part after the last delimiter only
// when it is not empty, whatever bKeepEmpty says. Parts are not trimmed.
void SplitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces,
                 BOOL bKeepEmpty);
