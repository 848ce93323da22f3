/*
 * Produces repeatable pseudo-random values from a state held per thread, so drawing needs no lock.
 * The seed and the fixed flag are shared by all threads.
 */
#include "Simulator/SimRandom.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace
{
std::atomic<std::uint32_t> g_initialSeed{1};
std::atomic<bool> g_bFixed{false};

struct ThreadState
{
    bool bSeeded = false;
    std::uint32_t state = 0;
};
thread_local ThreadState t_state;
} // namespace

void SimSetInitialSeed(std::uint32_t seed)
{
    g_initialSeed = seed;
    // Set after the seed, so a thread that sees the flag also sees the new seed.
    g_bFixed = true;
}

void SimSeedFromCounter()
{
    if (g_bFixed)
    {
        SimSeed(g_initialSeed);
        return;
    }
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    SimSeed(static_cast<std::uint32_t>(ticks));
}

void SimSeedFromTime()
{
    SimSeed(g_bFixed ? g_initialSeed.load() : static_cast<std::uint32_t>(std::time(nullptr)));
}

void SimSeed(std::uint32_t seed)
{
    t_state.state = seed;
    t_state.bSeeded = true;
}

int SimRand()
{
    if (!t_state.bSeeded)
        SimSeed(g_initialSeed);
    // From state 1 this gives 2745024, and shifted right by 16 bits the first value is 41.
    t_state.state = t_state.state * 214013u + 2531011u;
    return static_cast<int>((t_state.state >> 16) & 0x7FFF);
}
