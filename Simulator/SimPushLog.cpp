/*
 * Appends port traces as text lines to one process-wide file. SimSetPushLog opens, replaces or
 * closes it, and SimLogPush writes nothing until one is open; both use it under the same lock.
 */
#include "Simulator/SimPushLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace
{
std::mutex g_simPushLock; // guards g_simPushFile
std::FILE* g_simPushFile = nullptr;
} // namespace

bool SimSetPushLog(const std::string& path)
{
    std::lock_guard lock(g_simPushLock);
    if (g_simPushFile)
        std::fclose(g_simPushFile);
    g_simPushFile = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    return path.empty() || g_simPushFile != nullptr;
}

void SimLogPush(std::uint16_t card, std::uint16_t port, double fbase, double fstep,
                const std::vector<std::uint16_t>& frequencies, double base, double step,
                const std::vector<std::uint16_t>& levels)
{
    // Read before waiting for the lock, so lines from different threads need not be in time order.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::lock_guard lock(g_simPushLock);
    if (!g_simPushFile)
        return;
    // 17 significant digits let a double be read back exactly.
    std::fprintf(g_simPushFile, "%lld.%09ld %u %u %.17g %.17g %.17g %.17g %zu",
                 static_cast<long long>(now.tv_sec), now.tv_nsec, card, port, fbase, fstep, base, step,
                 levels.size());
    for (const std::uint16_t f : frequencies)
        std::fprintf(g_simPushFile, " %u", f);
    for (const std::uint16_t l : levels)
        std::fprintf(g_simPushFile, " %u", l);
    std::fputc('\n', g_simPushFile);
    // Flushed per line, so a reader sees it at once.
    std::fflush(g_simPushFile);
}
