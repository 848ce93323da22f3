// Fuzz target: the data-socket framing. The input is what a unit sends on its connection; the socket
// reads messages into a 1024-byte body buffer (the event listener's size) until the stream fails, and
// acknowledges each one. Nothing may be written past the buffer, whatever the headers announce.
#include "Drivers/Frame/CSocketSvr.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The whole input must fit the socket buffer, since nobody reads the other side while it is written.
    if (size > 60000)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const int bufferSize = 256 * 1024;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    std::size_t sent = 0;
    while (sent < size)
    {
        const ssize_t n = ::send(pair[0], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[0], SHUT_WR);

    CSocketSvr socket;
    if (SUCCEEDED(socket.Attach(pair[1])))
    {
        // A guard after the body buffer: the receive must never touch it.
        std::vector<char> buffer(1024 + 64, '\x5A');
        for (int messages = 0; messages < 2000; ++messages)
        {
            MsgHeaderStc header{};
            std::size_t cb = 0;
            if (FAILED(socket.Receive(header, buffer.data(), 1024, cb)))
                break;
            QNBEventMsgStc event{};
            zp::device::DecodeBody(ZP_XDRPROC(xdr_QNBEventMsgStc), buffer.data(), cb, &event);
            if (FAILED(socket.SendAck(header, event.ulSeqNum)))
                break;
        }
        for (std::size_t i = 1024; i < buffer.size(); ++i)
            if (buffer[i] != '\x5A')
                __builtin_trap();
    }
    else
        ::close(pair[1]);
    socket.Close();
    ::close(pair[0]);
    return 0;
}
