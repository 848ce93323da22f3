// How the test document spells the arguments it records, shared with the tests that read the records.
// Test code only.
#pragma once

#include <memory>
#include <string>

namespace Zephrin::Types
{
class Variant;
}

namespace zp::test
{
// "text" with \ and " escaped.
std::string Quote(const std::string& text);
// The shortest text that reads back as the same double ("%.17g").
std::string SpellDouble(double value);
// Variant(vt=0x2008, [0:4], "a", "b", "c", "d"): the type word, for an array each dimension as
// [lower bound:count], then the values in the array's order; a scalar shows its one value, VT_EMPTY none.
std::string SpellVariant(const std::shared_ptr<Zephrin::Types::Variant>& value);
} // namespace zp::test
