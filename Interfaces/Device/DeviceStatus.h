// Device status words: the 32-bit codes in HRESULT form that units answer and drivers return
// (0x80041xxx device and argument errors, 0x80042xxx socket and RPC errors). A unit's own values outside
// this table pass through unchanged; DEVSTAT_QUEUE_EMPTY is the one success code.
#pragma once

#include "Com/HResult.h"

#include <cstdint>
#include <span>
#include <string>

#define ZP_DEV(value) static_cast<HRESULT>(value##u)
inline constexpr HRESULT DEVERR_BAD_ARGUMENT = ZP_DEV(0x80041001);
inline constexpr HRESULT DEVERR_TOO_MANY_CONNECTIONS = ZP_DEV(0x80041002);
inline constexpr HRESULT DEVERR_NOT_CONNECTED = ZP_DEV(0x80041003);
inline constexpr HRESULT DEVERR_NO_RESULT = ZP_DEV(0x80041004);
inline constexpr HRESULT DEVERR_NOT_READY = ZP_DEV(0x80041005);
inline constexpr HRESULT DEVERR_BAD_SLOT = ZP_DEV(0x80041008);
inline constexpr HRESULT DEVERR_REQUEST_PENDING = ZP_DEV(0x8004100a);
inline constexpr HRESULT DEVERR_NO_REQUEST = ZP_DEV(0x8004100b);
inline constexpr HRESULT DEVERR_NO_ARCHIVE_DATA = ZP_DEV(0x8004100d);
inline constexpr HRESULT DEVERR_ARCHIVE_INDEX = ZP_DEV(0x8004100e);
inline constexpr HRESULT DEVERR_ALREADY_CONNECTED = ZP_DEV(0x80041010);
inline constexpr HRESULT DEVERR_ROUTE_LIMIT = ZP_DEV(0x80041014);
inline constexpr HRESULT DEVERR_ROUTE_EXISTS = ZP_DEV(0x80041015);
inline constexpr HRESULT DEVSTAT_QUEUE_EMPTY = ZP_DEV(0x0004100F);
inline constexpr HRESULT SOCKERR_SOCKET = ZP_DEV(0x80042002);
inline constexpr HRESULT SOCKERR_CONNECT = ZP_DEV(0x80042003);
inline constexpr HRESULT SOCKERR_IOCTL = ZP_DEV(0x80042004);
inline constexpr HRESULT SOCKERR_SELECT = ZP_DEV(0x80042005);
inline constexpr HRESULT SOCKERR_RECV = ZP_DEV(0x80042006);
inline constexpr HRESULT SOCKERR_CLOSED = ZP_DEV(0x80042007);
inline constexpr HRESULT SOCKERR_SEND = ZP_DEV(0x80042008);
inline constexpr HRESULT SOCKERR_ACCEPT = ZP_DEV(0x80042009);
inline constexpr HRESULT SOCKERR_BIND = ZP_DEV(0x8004200a);
inline constexpr HRESULT SOCKERR_LISTEN = ZP_DEV(0x8004200b);
inline constexpr HRESULT DEVERR_COMM_FAILURE = ZP_DEV(0x8004200c);
#undef ZP_DEV

namespace zp::device
{
struct DeviceStatusEntry
{
    HRESULT hr;
    const char* szName;    // "DEVERR_BAD_ARGUMENT"
    const char* szMeaning; // one line, for logs and test output
};

// Every code of the table, in the table's order.
std::span<const DeviceStatusEntry> DeviceStatusTable();

// "DEVERR_NOT_CONNECTED" for a code of the table, else HResultText (a standard name or "0x...").
std::string DeviceStatusText(HRESULT hr);

// A unit's status word as the driver returns it: unchanged, reinterpreted as an HRESULT.
constexpr HRESULT DeviceStatusToHResult(std::uint32_t ulStatus)
{
    return static_cast<HRESULT>(ulStatus);
}
// The other way: the status word a unit answers for a code (a simulated or scripted unit).
constexpr std::uint32_t DeviceStatusWord(HRESULT hr)
{
    return static_cast<std::uint32_t>(hr);
}
} // namespace zp::device
