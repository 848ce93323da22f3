/*
 * A process-wide countdown that each Check lowers by one while armed, handing out the chosen error
 * once, when the count runs out.
 */
#include "FileFaults.h"

#include <atomic>

namespace zp::reg
{
namespace
{
std::atomic<int> g_countdown{0}; // steps left before the fault; 0: off
std::atomic<int> g_error{0};
std::atomic<bool> g_fired{false};
} // namespace

void CFileFaults::FailStep(int n, int err)
{
    g_error = err;
    g_fired = false;
    // Set last, so that a step counted down from n finds the new error.
    g_countdown = n;
}

bool CFileFaults::Fired()
{
    return g_fired;
}

int CFileFaults::Check()
{
    if (g_countdown.load(std::memory_order_relaxed) <= 0)
        return 0;
    if (g_countdown.fetch_sub(1) == 1)
    {
        g_fired = true;
        return g_error;
    }
    return 0;
}
} // namespace zp::reg
