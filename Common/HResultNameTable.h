// The name tables behind HResultSymbolicName, generated at build time from the headers that name the codes
// (see GenerateHResultNames.py). Each table is sorted by value, one name per value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp::common::detail
{
struct HResultName
{
    std::uint32_t value;
    const char* name;
};

extern const HResultName kHResultNames[];
extern const std::size_t kHResultNamesCount;
extern const HResultName kWin32ErrorNames[];
extern const std::size_t kWin32ErrorNamesCount;

// The name of an HRESULT / of a Win32 error number, or null when the headers give it none.
const char* FindHResultName(std::uint32_t hr);
const char* FindWin32ErrorName(std::uint32_t code);
} // namespace zp::common::detail
