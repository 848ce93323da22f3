// Insert-style formatting of the system's message texts: "%1" .. "%99" stand for the inserts in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Replaces each "%N" (1 to 99) by the N-th insert (nothing when there are fewer), "%%" by "%" and "%n" by a
// line feed; any other "%" stays as written. Inserts are copied as they are, never read as formats.
std::string FormatMessageText(std::string_view format, std::initializer_list<std::string_view> inserts);
