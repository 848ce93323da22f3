// Names of the standard codes only: the system's own codes and the Win32 names are named above Platform/
// (Common's HResultSymbolicName, the device status table).
#include "HResult.h"

#include <cstdio>

namespace
{
// One row of the lookup table; name points to a string literal, so rows own nothing and the table
// can be constexpr.
struct NamedCode
{
    HRESULT hr;
    const char* name;
};

// #code turns the argument's spelling into the name, so value and text come from one token and
// cannot drift apart. Constants whose names end in _HR are written out by hand in the table, since
// the macro would put that suffix in the text.
#define ZP_NAMED(code)                                                                                       \
    {                                                                                                        \
        code, #code                                                                                          \
    }
// Order matters only between equal values, where the earlier row wins.
constexpr NamedCode kNames[] = {
    ZP_NAMED(S_OK),
    ZP_NAMED(S_FALSE),
    ZP_NAMED(CO_S_NOTALLINTERFACES),
    ZP_NAMED(E_UNEXPECTED),
    ZP_NAMED(E_NOTIMPL),
    ZP_NAMED(E_NOINTERFACE),
    ZP_NAMED(E_POINTER),
    ZP_NAMED(E_ABORT),
    ZP_NAMED(E_FAIL),
    ZP_NAMED(E_PENDING),
    ZP_NAMED(E_ACCESSDENIED),
    ZP_NAMED(E_HANDLE),
    ZP_NAMED(E_OUTOFMEMORY),
    ZP_NAMED(E_INVALIDARG),
    ZP_NAMED(CLASS_E_NOAGGREGATION),
    ZP_NAMED(CLASS_E_CLASSNOTAVAILABLE),
    ZP_NAMED(REGDB_E_READREGDB),
    ZP_NAMED(REGDB_E_WRITEREGDB),
    ZP_NAMED(REGDB_E_CLASSNOTREG),
    ZP_NAMED(CONNECT_E_NOCONNECTION),
    ZP_NAMED(CONNECT_E_ADVISELIMIT),
    ZP_NAMED(CONNECT_E_CANNOTCONNECT),
    ZP_NAMED(CONNECT_E_OVERRIDDEN),
    ZP_NAMED(CO_E_NOTINITIALIZED),
    ZP_NAMED(CO_E_CLASSSTRING),
    ZP_NAMED(CO_E_DLLNOTFOUND),
    ZP_NAMED(CO_E_ERRORINDLL),
    ZP_NAMED(CO_E_SERVER_EXEC_FAILURE),
    ZP_NAMED(RPC_E_CALL_REJECTED),
    ZP_NAMED(RPC_E_CALL_CANCELED),
    ZP_NAMED(RPC_E_CHANGED_MODE),
    ZP_NAMED(RPC_E_DISCONNECTED),
    ZP_NAMED(RPC_E_SERVERCALL_RETRYLATER),
    ZP_NAMED(RPC_E_WRONG_THREAD),
    ZP_NAMED(RPC_E_TIMEOUT),
    {RPC_S_SERVER_UNAVAILABLE_HR, "RPC_S_SERVER_UNAVAILABLE"},
    {RPC_S_CALL_FAILED_HR, "RPC_S_CALL_FAILED"},
    {RPC_S_UNKNOWN_AUTHN_SERVICE_HR, "RPC_S_UNKNOWN_AUTHN_SERVICE"},
    ZP_NAMED(DISP_E_TYPEMISMATCH),
    ZP_NAMED(DISP_E_BADVARTYPE),
    ZP_NAMED(DISP_E_OVERFLOW),
    ZP_NAMED(DISP_E_BADINDEX),
    ZP_NAMED(DISP_E_ARRAYISLOCKED),
};
#undef ZP_NAMED
} // namespace

// Scans the table from the top. S_OK has a row, so 0 gives "S_OK" and not an empty string.
std::string HResultSymbol(HRESULT hr)
{
    // SELFREG_E_CLASS shares its value with CONNECT_E_ADVISELIMIT; the table keeps the first name.
    for (const auto& named : kNames)
        if (named.hr == hr)
            return named.name;
    // An empty result is how HResultText knows that it must fall back to the number.
    return {};
}

std::string HResultText(HRESULT hr)
{
    std::string name = HResultSymbol(hr);
    if (!name.empty())
        return name;
    // "0x", eight digits and the terminating null take 11 of the 16 bytes.
    char text[16];
    // %X takes an unsigned argument, and the cast keeps the bits of a negative code. The zero
    // padding gives a fixed width: 5 prints as "0x00000005".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}
