/*
 * Turns an HRESULT into a facility name, a symbolic name and, for two ranges of codes, a fixed
 * sentence. The whole 32-bit value is looked up first; if it has no name, the facility decides
 * whether the low 16-bit code goes to the Win32 table or gets a stock answer. Both lookups share
 * one binary search, which relies on the tables being sorted by value.
 */
#include "Common/HResultSymbolicName.h"

#include "Common/HResultNameTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace zp::common::detail
{
namespace
{
const char* Find(const HResultName* table, std::size_t count, std::uint32_t value)
{
    const HResultName* end = table + count;
    const HResultName* found =
        std::lower_bound(table, end, value,
                         [](const HResultName& entry, std::uint32_t wanted) { return entry.value < wanted; });
    // lower_bound stops at the first entry that is not smaller, which may be the end or a larger
    // value, so both are ruled out before the name is used.
    return found != end && found->value == value ? found->name : nullptr;
}
} // namespace

const char* FindHResultName(std::uint32_t hr)
{
    return Find(kHResultNames, kHResultNamesCount, hr);
}
const char* FindWin32ErrorName(std::uint32_t code)
{
    return Find(kWin32ErrorNames, kWin32ErrorNamesCount, code);
}
} // namespace zp::common::detail

namespace
{
constexpr unsigned kFacilityControl = 10;
// Codes from here up are left by the headers to each control or interface to define.
constexpr unsigned kFirstControlSpecificCode = 0x258;
constexpr unsigned kFirstInterfaceSpecificCode = 0x200;

// Indexed by facility number: the order matters, and the nulls hold places 5 and 6 so that
// "FACILITY_WIN32" stays at 7.
const char* const kFacilityNames[] = {
    "FACILITY_NULL",
    "FACILITY_RPC",
    "FACILITY_DISPATCH",
    "FACILITY_STORAGE",
    "FACILITY_ITF",
    nullptr,
    nullptr,
    "FACILITY_WIN32",
    "FACILITY_WINDOWS",
    "FACILITY_SSPI",
    "FACILITY_CONTROL",
    "FACILITY_CERT",
    "FACILITY_INTERNET",
};

const char* FacilityName(unsigned facility)
{
    const char* name = facility < std::size(kFacilityNames) ? kFacilityNames[facility] : nullptr;
    return name ? name : "Unknown or new FACILITY code";
}
} // namespace

void HResultSymbolicName(HRESULT hr, std::string& facility, std::string& symbol, std::string& message)
{
    using namespace zp::common::detail;
    facility.clear();
    symbol.clear();
    message.clear();

    const unsigned facilityCode = HRESULT_FACILITY(hr);
    const unsigned code = HRESULT_CODE(hr);
    facility = FacilityName(facilityCode);

    // The full value comes before the facility, so 0x80070005 can give its own HRESULT name
    // instead of the Win32 name of code 5.
    if (const char* name = FindHResultName(static_cast<std::uint32_t>(hr)))
    {
        symbol = name;
    }
    else if (facilityCode == FACILITY_WIN32)
    {
        const char* win32 = FindWin32ErrorName(code);
        symbol = win32 ? win32 : "Unknown or new error";
    }
    else if (facilityCode == kFacilityControl && code >= kFirstControlSpecificCode)
    {
        message =
            "This is a FACILITY_CONTROL error that is specific to the control's interface that returned "
            "this error. See the documentation of the interface that returned this error for "
            "information about this HRESULT.";
        return;
    }
    else if (facilityCode == FACILITY_ITF && code >= kFirstInterfaceSpecificCode)
    {
        // The symbol stays empty here. An unnamed 0x80040200 has code 0x200 and gets this
        // sentence, while an unnamed 0x800401FF falls through to "Unknown or new error".
        message = "This is a FACILITY_ITF error that is specific to the interface that returned this error. "
                  "See the documentation of the interface that returned this error for information about "
                  "this HRESULT.";
        return;
    }
    else
    {
        symbol = "Unknown or new error";
    }
    // The system's message texts have no source on this platform: the message stays empty.
}
