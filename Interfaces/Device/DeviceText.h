// The texts of the device records: a unit speaks one byte per character (the system code page of its
// firmware, ISO 8859-1), the programs' COM boundary UTF-8. Shared by every driver of the units and modems.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zp::device
{
// UTF-8 to the unit's narrow text: one byte per character, characters above U+00FF become '?', as the system
// code page's default character would.
std::string NarrowText(std::string_view utf8);
// The text of a fixed character field up to its first NUL (at most cbField bytes), back to UTF-8.
std::string TextFromField(const char* field, std::size_t cbField);
} // namespace zp::device
