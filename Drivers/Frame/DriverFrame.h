// What every driver method shares: the address checks of Connect, the conversions of texts at the COM
// boundary, and the result rules of a remote call ("get" and "put"). Used by the QNB and JBN1 classes.
#pragma once

#include "Com/Bstr.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/DeviceText.h"

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zp::driver
{
inline constexpr std::size_t kMaxAddressLength = 15; // dotted IPv4, four three-digit numbers
inline constexpr int kRpcTimeoutSeconds = 25;        // total time-out of every remote call

// A unit or server address as the drivers keep it: at most 15 characters and a NUL.
struct DeviceAddress
{
    char sz[kMaxAddressLength + 1] = {};
};

// The record texts (Interfaces/Device/DeviceText.h).
using zp::device::NarrowText;
using zp::device::TextFromField;
// An [in] BSTR as narrow text (null reads as empty), before length checks and copying.
inline std::string NarrowFromBstr(BSTR bstr)
{
    return NarrowText(zp::com::BstrView(bstr));
}
// An [out] BSTR made from a fixed field; the caller frees it. E_OUTOFMEMORY leaves *pOut untouched.
[[nodiscard]] HRESULT BstrFromField(const char* field, std::size_t cbField, BSTR* pOut);
// Copies a narrow text into a fixed field, NUL-filled; false when it does not fit with its terminator.
bool TextToField(std::string_view narrow, char* field, std::size_t cbField);
// The same for the card's fields, which take a text as long as the field with no terminator (the card
// reads at most cbField characters); false when it is longer than the field.
bool TextToFullField(std::string_view narrow, char* field, std::size_t cbField);

// Step 2 of Connect: DEVERR_BAD_ARGUMENT when the text has 16 or more characters (tested before anything
// else) or is not a dotted IPv4 address; S_OK with the text copied into out.
[[nodiscard]] HRESULT CheckDottedAddress(std::string_view text, DeviceAddress& out);
// The one exception (QNBComm::ResetQNB): only the length is checked; a host name passes.
[[nodiscard]] HRESULT CheckAddressLength(std::string_view text, DeviceAddress& out);

// Result of a "put" procedure (a bare status word): no reply gives DEVERR_COMM_FAILURE, else the status.
constexpr HRESULT PutResult(clnt_stat stat, std::uint32_t ulStatus)
{
    return stat != RPC_SUCCESS ? DEVERR_COMM_FAILURE : zp::device::DeviceStatusToHResult(ulStatus);
}
// Result of a "get" procedure: no reply (time-out, transport error, an undecodable or over-long result)
// gives DEVERR_COMM_FAILURE, a non-zero ulReturn is returned as it is; S_OK means copy the [out] values.
// Make the call in a statement of its own: GetResult(call(&result), result.ulReturn) may read ulReturn
// before the call has filled it (the order of arguments is unspecified).
constexpr HRESULT GetResult(clnt_stat stat, std::uint32_t ulReturn)
{
    return PutResult(stat, ulReturn);
}
} // namespace zp::driver
