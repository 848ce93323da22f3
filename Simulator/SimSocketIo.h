// Blocking reads and writes of a whole buffer on a socket, bounded by one deadline for the lot.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace sim_socket
{
using Clock = std::chrono::steady_clock;

// Reads exactly n bytes before the deadline; false on a closed connection, an error or the time-out.
bool ReadFull(int fd, void* buffer, std::size_t n, Clock::time_point deadline);
// Binds fd, before its connect, to the unit's own address (port 0), so that the host sees the data
// connection come from the address it called the unit at. An empty address, or one this host does not
// have (a document made for another unit), leaves the choice to the system. False on other bind errors.
bool BindToOwnAddress(int fd, const std::string& strOwnAddress);
// Writes all n bytes before the deadline (no SIGPIPE on a closed peer); false on an error or the time-out.
bool WriteFull(int fd, const void* data, std::size_t n, Clock::time_point deadline);
} // namespace sim_socket
