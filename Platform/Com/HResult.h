// HRESULT and the standard codes the system uses. Success codes other than S_OK are real results:
// every boundary (in process, remote, in logs) passes them on unchanged.
#pragma once

#include "Types.h"

#include <cstdint>
#include <string>

using HRESULT = std::int32_t;
using SCODE = HRESULT;

// The severity bit is the sign bit, so a sign test is enough. S_FALSE passes too; a caller that
// needs S_OK itself must compare with it.
constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

// Packs severity into bit 31, facility into bits 16 to 28 and code into bits 0 to 15; larger
// facilities and codes are cut to their fields. MAKE_HRESULT(1, FACILITY_WIN32, 5) gives
// 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code)
{
    return static_cast<HRESULT>((severity << 31) | ((facility & 0x1FFFu) << 16) | (code & 0xFFFFu));
}
constexpr unsigned HRESULT_FACILITY(HRESULT hr)
{
    // The mask drops the severity bit and the two bits below it: 0x80070057 gives 7.
    return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFFu;
}
constexpr unsigned HRESULT_CODE(HRESULT hr)
{
    // 0x800706BA gives 0x06BA, the Win32 error 1722.
    return static_cast<std::uint32_t>(hr) & 0xFFFFu;
}

inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_DISPATCH = 2;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_WIN32 = 7;

// Windows error numbers turned into HRESULTs the way the platform does (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err)
{
    // A value that is already negative as an HRESULT passes through unchanged, so converting twice
    // does no harm: 1722 becomes 0x800706BA, and 0x800706BA stays as it is. A positive number
    // above 0xFFFF loses its upper bits.
    return static_cast<HRESULT>(err) <= 0
               ? static_cast<HRESULT>(err)
               : static_cast<HRESULT>((err & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// The u suffix is pasted onto the argument, so it must be a bare integer literal; the cast then
// wraps it to the negative value with the same bits.
#define ZP_HR(value) static_cast<HRESULT>(value##u)

inline constexpr HRESULT S_OK = 0;
// A success code that carries an answer: an enumerator's Next returns it when fewer items remained
// than were asked for, and ModuleCanUnloadNow while locks are held.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;
inline constexpr HRESULT E_UNEXPECTED = ZP_HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = ZP_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = ZP_HR(0x80004002);
inline constexpr HRESULT E_POINTER = ZP_HR(0x80004003);
inline constexpr HRESULT E_ABORT = ZP_HR(0x80004004);
inline constexpr HRESULT E_FAIL = ZP_HR(0x80004005);
inline constexpr HRESULT E_PENDING = ZP_HR(0x8000000A);
// This and the next three are Win32 errors 5, 6, 14 and 87 in HRESULT form, so they compare equal
// to what HRESULT_FROM_WIN32 gives for those numbers.
inline constexpr HRESULT E_ACCESSDENIED = ZP_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = ZP_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = ZP_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = ZP_HR(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = ZP_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = ZP_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = ZP_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = ZP_HR(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = ZP_HR(0x80040154);
// Equal to CONNECT_E_ADVISELIMIT, so only the call that returned it tells the two apart; here
// ModuleRegisterServer returns it when the library's own file cannot be found.
inline constexpr HRESULT SELFREG_E_CLASS = ZP_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = ZP_HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = ZP_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = ZP_HR(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = ZP_HR(0x80040203);
inline constexpr HRESULT CO_E_NOTINITIALIZED = ZP_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = ZP_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = ZP_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = ZP_HR(0x800401F9);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = ZP_HR(0x80080005);

inline constexpr HRESULT RPC_E_CALL_REJECTED = ZP_HR(0x80010001);
inline constexpr HRESULT RPC_E_CALL_CANCELED = ZP_HR(0x80010002);
inline constexpr HRESULT RPC_E_CHANGED_MODE = ZP_HR(0x80010106);
inline constexpr HRESULT RPC_E_DISCONNECTED = ZP_HR(0x80010108);
inline constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = ZP_HR(0x8001010A);
inline constexpr HRESULT RPC_E_WRONG_THREAD = ZP_HR(0x8001010E);
inline constexpr HRESULT RPC_E_TIMEOUT = ZP_HR(0x8001011F);
// These three carry FACILITY_WIN32, not FACILITY_RPC: they are what HRESULT_FROM_WIN32 gives for
// 1722, 1726 and 1747.
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = ZP_HR(0x800706BA);
inline constexpr HRESULT RPC_S_CALL_FAILED_HR = ZP_HR(0x800706BE);
inline constexpr HRESULT RPC_S_UNKNOWN_AUTHN_SERVICE_HR = ZP_HR(0x800706D3);

// The DISP_E codes carry FACILITY_DISPATCH, so HRESULT_FACILITY gives 2 for them.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = ZP_HR(0x80020005);
inline constexpr HRESULT DISP_E_BADVARTYPE = ZP_HR(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = ZP_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = ZP_HR(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = ZP_HR(0x8002000D);

#undef ZP_HR

// The symbolic name of a standard code ("E_INVALIDARG"), or an empty string when it has none.
std::string HResultSymbol(HRESULT hr);
// The symbolic name when there is one, otherwise the code as "0x8004200C"; for logs and test output.
std::string HResultText(HRESULT hr);
