// The push log of the tests: one line per port trace of a live record sent, so that a test can compare what
// a viewer drew with what the unit sent, on the same monotonic clock:
//
//   SECONDS CARD PORT FBASE FSTEP BASE STEP N F0 .. FN-1 L0 .. LN-1
//
// SECONDS is CLOCK_MONOTONIC just before the send, FBASE/FSTEP and F the set's frequency trace, BASE/STEP
// and L the port's raw levels (a frequency is FBASE + F x FSTEP, a level BASE + L x STEP). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opens (appends to) the log; an empty path, or none set, logs nothing. FALSE when it cannot be opened.
bool SimSetPushLog(const std::string& path);
void SimLogPush(std::uint16_t card, std::uint16_t port, double fbase, double fstep,
                const std::vector<std::uint16_t>& frequencies, double base, double step,
                const std::vector<std::uint16_t>& levels);
