/*
 * Repeats partial transfers until a whole buffer has passed, with every wait cut to what is left
 * of one common deadline. ReadFull waits before each receive, while WriteFull sends first and
 * waits only when the socket took nothing. After false, part of the buffer may already have been
 * transferred, so the stream position is no longer known to the caller.
 */
#include "Simulator/SimSocketIo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace sim_socket
{
namespace
{
// Never negative, since poll takes a negative time-out as no limit; a remainder under 1 ms becomes
// 0, with which poll checks once and returns immediately.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace

bool BindToOwnAddress(int fd, const std::string& strOwnAddress)
{
    // Zeroed, so the port stays 0 and the system picks one.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    if (strOwnAddress.empty() || ::inet_pton(AF_INET, strOwnAddress.c_str(), &own.sin_addr) != 1)
        return true;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) == 0 || errno == EADDRNOTAVAIL;
}

bool ReadFull(int fd, void* buffer, std::size_t n, Clock::time_point deadline)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < n)
    {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t r = ::recv(fd, bytes + got, n - got, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // At least one byte is asked for here, so 0 can only mean that the peer closed.
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteFull(int fd, const void* data, std::size_t n, Clock::time_point deadline)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < n)
    {
        const ssize_t w = ::send(fd, bytes + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0)
        {
            sent += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return false;
    }
    return true;
}
} // namespace sim_socket
