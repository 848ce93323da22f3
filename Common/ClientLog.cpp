/*
 * Keeps a text log that is emptied by one call and extended by another. Both look up the path anew
 * and open and close the file themselves, so no state is held between calls. An empty path or a
 * failed open ends the call silently.
 */
#include "Common/ClientLog.h"

#include "Common/RegistryUtil.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr const char* kClientKey = "software\\Kestrow\\YD\\client";
constexpr const char* kClientDirValue = "ZephrinClientDir";
constexpr const char* kLogFileName = "ClientLog.txt";

// Milliseconds since the machine started, wrapping at 2^32: the tick count that older logs carry too.
std::uint32_t TickCount()
{
    // On Linux this clock also counts the time the machine is suspended, unlike CLOCK_MONOTONIC.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}
} // namespace

std::string GetClientLogPath()
{
    const std::string folder =
        CRegistryUtil::GetLocalMachineString(HKEY_LOCAL_MACHINE, kClientKey, kClientDirValue);
    if (folder.empty())
        return {};
    return folder + kLogFileName;
}

void ResetClientLog()
{
    const std::string path = GetClientLogPath();
    if (path.empty())
        return;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

void WriteClientLog(const std::string& text)
{
    const std::string path = GetClientLogPath();
    if (path.empty())
        return;
    // The signed cast makes the number negative from 2^31 ms, about 24.8 days: 2147483648 is
    // written as -2147483648.
    std::string line = std::to_string(static_cast<std::int32_t>(TickCount())) + ": " + text + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0)
    {
        // write may take only part of the line, so the loop goes on with the rest.
        const ssize_t written = write(fd, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    close(fd);
}
