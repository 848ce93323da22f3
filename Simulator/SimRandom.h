// The simulator's synthetic values: a linear congruential generator with one state per thread,
// state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF. A thread's state starts
// at the process-wide initial seed (1 unless a test or --seed sets another) until the thread seeds it.
#pragma once

#include <cstdint>

// The state that threads without a seed of their own start from (affects threads not yet drawn from).
// It also fixes the seeds that would come from the clock (SimSeedFromCounter, SimSeedFromTime), so that
// a run with --seed repeats its synthetic values.
void SimSetInitialSeed(std::uint32_t seed);
// Seeds the calling thread with the low 32 bits of the high-resolution counter (or the fixed seed).
void SimSeedFromCounter();
// Seeds the calling thread with the current time in seconds (or the fixed seed).
void SimSeedFromTime();
// Seeds the calling thread's generator.
void SimSeed(std::uint32_t seed);
// The next value of the calling thread's generator, 0 to 32767.
int SimRand();
