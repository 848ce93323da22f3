// The demodulator's synthetic constellations: one generator per message, chosen by the request's port
// index (1 lines, 2 clusters, 3 sweep, any other scatter). What carries over between messages lives in
// process-wide counters shared by every connection (guarded by one mutex). A point is one 32-bit word
// with I in the high and Q in the low 16 bits, both signed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CConstellationGen
{
public:
    virtual ~CConstellationGen() = default;
    // The points of one message; nMode is the message's mode (the scatter's magnitudes depend on it).
    virtual std::vector<std::int32_t> Fill(int nMode) = 0;

    static std::unique_ptr<CConstellationGen> ForPort(std::uint16_t usPort);
    static std::int32_t Point(int i, int q);
    // The process-wide counters back to their start (tests).
    static void ResetCounters();
};

// Port 1: horizontal lines of 63 points, four patterns in turn.
class CConstLines : public CConstellationGen
{
public:
    std::vector<std::int32_t> Fill(int nMode) override;
};

// Port 2: 34 blocks of four points, four patterns in turn.
class CConstClusters : public CConstellationGen
{
public:
    std::vector<std::int32_t> Fill(int nMode) override;
};

// Port 3: 512 points walking a 255 x 255 grid.
class CConstSweep : public CConstellationGen
{
public:
    std::vector<std::int32_t> Fill(int nMode) override;
};

// Other ports: 50 to 512 random points whose magnitudes grow with the mode.
class CConstScatter : public CConstellationGen
{
public:
    std::vector<std::int32_t> Fill(int nMode) override;
};
