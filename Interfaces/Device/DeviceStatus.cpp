/*
 * Turns device status codes into names and one-line meanings. One constant table pairs each code
 * with its spelling and its text; the enumeration hands out a view of that table and the name
 * look-up scans the same rows, so a row added here reaches both. Codes without a row are left to
 * the general HRESULT formatter.
 */
#include "Interfaces/Device/DeviceStatus.h"

namespace zp::device
{
namespace
{
// The # operator takes the argument as spelled, so a row's name always matches its constant:
// DEVERR_BAD_SLOT gives 0x80041008 and "DEVERR_BAD_SLOT".
#define ZP_ROW(code, meaning)                                                                                \
    {                                                                                                        \
        code, #code, meaning                                                                                 \
    }
// Codes must stay unique, since the look-up stops at the first match; DeviceStatusTest also
// expects exactly 25 of them.
constexpr DeviceStatusEntry kTable[] = {
    ZP_ROW(DEVERR_BAD_ARGUMENT, "bad argument or object state"),
    ZP_ROW(DEVERR_TOO_MANY_CONNECTIONS, "the unit refuses another connection"),
    ZP_ROW(DEVERR_NOT_CONNECTED, "method called while the object is not connected"),
    ZP_ROW(DEVERR_NO_RESULT, "a call gave no usable result"),
    ZP_ROW(DEVERR_NOT_READY, "the card is not in a state to serve"),
    ZP_ROW(DEVERR_BAD_SLOT, "slot number above 16"),
    ZP_ROW(DEVERR_REQUEST_PENDING, "a request of that kind is already outstanding"),
    ZP_ROW(DEVERR_NO_REQUEST, "a read of data that was not requested or has not arrived"),
    ZP_ROW(DEVERR_NO_ARCHIVE_DATA, "the archive has no data for the request"),
    ZP_ROW(DEVERR_ARCHIVE_INDEX, "archive entry index out of range"),
    ZP_ROW(DEVERR_ALREADY_CONNECTED, "Connect on an object that is already connected"),
    ZP_ROW(DEVERR_ROUTE_LIMIT, "modem route table full or route check failed"),
    ZP_ROW(DEVERR_ROUTE_EXISTS, "modem route request rejected by the port check"),
    ZP_ROW(DEVSTAT_QUEUE_EMPTY, "a read found no data set, trace or reply queued yet"),
    ZP_ROW(SOCKERR_SOCKET, "socket creation or reading the socket's own address failed"),
    ZP_ROW(SOCKERR_CONNECT, "the unit could not connect its data socket"),
    ZP_ROW(SOCKERR_IOCTL, "switching the socket to non-blocking mode failed"),
    ZP_ROW(SOCKERR_SELECT, "waiting for data failed or the socket was not readable"),
    ZP_ROW(SOCKERR_RECV, "receive error, a stalled sender, or a malformed message"),
    ZP_ROW(SOCKERR_CLOSED, "the peer closed the data socket"),
    ZP_ROW(SOCKERR_SEND, "send failed, was short, or no connection"),
    ZP_ROW(SOCKERR_ACCEPT, "waiting for or accepting the unit's connection failed"),
    ZP_ROW(SOCKERR_BIND, "binding the listening socket failed"),
    ZP_ROW(SOCKERR_LISTEN, "listening failed"),
    ZP_ROW(DEVERR_COMM_FAILURE, "no RPC reply, or the RPC client could not be created"),
};
#undef ZP_ROW
} // namespace

std::span<const DeviceStatusEntry> DeviceStatusTable()
{
    // The view points at static storage, so callers may keep it.
    return kTable;
}

std::string DeviceStatusText(HRESULT hr)
{
    for (const auto& row : kTable)
        if (row.hr == hr)
            return row.szName;
    // Reached by a unit's own values, such as 0x8004101D, and by standard codes such as
    // E_INVALIDARG.
    return HResultText(hr);
}
} // namespace zp::device
