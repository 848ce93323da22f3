// The fault shim's counters. A mutex rather than atomics: tests arm it rarely and the layer checks it once
// per step, which the disarmed fast path keeps to one relaxed load.
#include "ObjectStore/FaultInjection.h"

#include <atomic>
#include <mutex>

namespace zp::objectstore
{
namespace
{
std::atomic<bool> g_armed{false};
std::mutex g_mutex;
FaultPoint g_point = FaultPoint::Step;
int g_nth = 0;
int g_seen = 0;
int g_code = 0;
bool g_sticky = false;
int g_fired = 0;
} // namespace

void FaultInjection::Arm(FaultPoint point, int nth, int sqliteCode, bool sticky)
{
    std::lock_guard lock(g_mutex);
    g_point = point;
    g_nth = nth;
    g_seen = 0;
    g_code = sqliteCode;
    g_sticky = sticky;
    g_fired = 0;
    g_armed.store(true);
}

void FaultInjection::Disarm()
{
    std::lock_guard lock(g_mutex);
    g_armed.store(false);
}

int FaultInjection::Fired()
{
    std::lock_guard lock(g_mutex);
    return g_fired;
}

int FaultInjection::Check(FaultPoint point)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard lock(g_mutex);
    const bool matches = g_point == point || (g_point == FaultPoint::Step && point == FaultPoint::Write);
    if (!g_armed.load() || !matches)
        return 0;
    ++g_seen;
    if (g_seen == g_nth || (g_sticky && g_seen > g_nth))
    {
        ++g_fired;
        return g_code;
    }
    return 0;
}
} // namespace zp::objectstore
