// The two logs of the live viewer's tests and benchmark: the unit's push log (Brackwater --push-log) and the
// viewer's trace log (ZP_WENDLE_TRACE_LOG), read into the traces they describe with their monotonic times.
#pragma once

#include <string>
#include <vector>

namespace zp::server::test
{
// One trace: the X and Y of its points, and the CLOCK_MONOTONIC seconds of its push or its drawing.
struct WendlePoints
{
    std::vector<double> x;
    std::vector<double> y;
    double seconds = 0.0;
    bool SameValues(const WendlePoints& other) const { return x == other.x && y == other.y; }
};

// The push log's records of one port number, in push order, as a viewer must draw them (a frequency is
// FBASE + F x FSTEP, a level BASE + L x STEP, 65535 a point without a value).
std::vector<WendlePoints> PushedRecords(const std::string& path, int portNumber);
// The trace log of the program: "SECONDS N x y x y ...".
std::vector<WendlePoints> DrawnTraces(const std::string& path);
// Empty when every drawn trace is a pushed record and none is earlier than the one before, else what is
// wrong. The same record may be drawn twice: the viewer draws the latest record at each of its (at most two)
// pending posts, and under load both posts can find the same one.
std::string DrawnOutOfPushOrder(const std::vector<WendlePoints>& drawn,
                                const std::vector<WendlePoints>& pushed);
} // namespace zp::server::test
