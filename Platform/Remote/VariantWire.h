// VARIANT and SAFEARRAY values to and from their wire form, Zephrin::Types::Variant (Interfaces/Slice/
// ZpTypes.ice), so that they cross between processes intact: every scalar type of the COM core, BSTRs with
// null kept apart from empty, and arrays of every element type the core has (the array with no element type
// included) with their bounds and feature flags.
//
// On the wire the type word of an array names the array's own element type: a VARIANT whose vt carries other
// element bits (VT_ARRAY alone over an array of VT_I4, say) arrives with the element type in its vt. Integer
// types travel as their value (VT_UI4 from 0 to 4294967295, VT_ERROR as the signed SCODE); on arrival a
// value is taken in either the signed or the unsigned reading of its type's width.
//
// What arrives is outside input and is checked before anything is allocated: a known type word, 1 to 8
// dimensions with counts that are not negative and whose product matches the element sequence, arrays of
// VARIANTs nested kMaxWireNesting deep at most, values in range, and no more than kMaxWireBytes of array
// data and text in one value (one wire element may be referenced many times). A null class reference reads
// as VT_EMPTY.
#pragma once

#include "Com/Variant.h"

#include <cstdint>
#include <memory>

namespace Zephrin::Types
{
class Variant;
}

namespace zp::remote
{
// Arrays of VARIANTs inside one value, one in another, at most this deep (the value itself counts as none).
inline constexpr unsigned kMaxWireNesting = 16;
// Array data and text that one value read from the wire may produce in all, far above what a message holds.
inline constexpr std::uint64_t kMaxWireBytes = std::uint64_t{64} << 20;

// The wire form of v. DISP_E_BADVARTYPE for a type the COM core does not support, E_INVALIDARG for an array
// the wire cannot carry (a count beyond the wire's int, nesting deeper than kMaxWireNesting),
// E_OUTOFMEMORY; on failure out is an empty value (VT_EMPTY), or null when even that could not be made.
HRESULT VariantToWire(const VARIANT& v, std::shared_ptr<Zephrin::Types::Variant>& out);

// The VARIANT for a wire value. *out is an [out] VARIANT: overwritten, not cleared first, and owned by the
// caller afterwards. DISP_E_BADVARTYPE for an unknown type word, E_INVALIDARG for a value that fails the
// checks above, E_OUTOFMEMORY, E_POINTER for a null out; on failure *out is VT_EMPTY.
HRESULT VariantFromWire(const std::shared_ptr<Zephrin::Types::Variant>& in, VARIANT* out);
} // namespace zp::remote
