/*
 * Produces the point list of one constellation message. ForPort picks a generator, and its Fill
 * builds the points and packs each one through Point. The generators hold no state of their own,
 * so a fresh one can be made for each message. Lines and clusters take a pattern number under the
 * lock and build without it, while the sweep holds the lock throughout because each point follows
 * from the last. The scatter uses no counter, only random draws.
 */
#include "Simulator/CConstellationGen.h"

#include "Simulator/SimRandom.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace
{
std::mutex g_counterLock; // guards the counters below
int g_nLinesPattern = 0;
int g_nClusterPattern = 0;
// Grid position of the last point handed out, each coordinate 0 to 254; the next Fill goes on from
// here.
int g_nSweepX = 0;
int g_nSweepY = 0;

struct Blocks
{
    std::vector<int> a;
    std::vector<int> b; // every a for the first b, then for the next
};

// The block origins of the four cluster patterns, in order.
const std::vector<Blocks>& ClusterPattern(int p)
{
    // Origins count in steps of 140, so the largest coordinate is 140 * (101 + 1) = 14280, well
    // inside 16 bits. Each pattern adds up to 34 blocks; the first has 1 + 2 + 12 + 3 + 16.
    static const std::vector<Blocks> kPatterns[4] = {
        {{{-101}, {101}},
         {{-37, -33}, {101}},
         {{25, 29, 33, 37}, {-89, -93, -97}},
         {{25, 29, 33}, {-101}},
         {{89, 93, 97, 101}, {-89, -93, -97, -101}}},
        {{{25, 29, 33}, {101}},
         {{89, 93, 97, 101}, {101}},
         {{-101, -97, -93, -89}, {-89, -93, -97}},
         {{-101}, {-101}},
         {{-37, -33, -29, -25}, {-89, -93, -97}},
         {{-37, -33}, {-101}}},
        {{{-101, -97, -93, -89}, {37}},
         {{-101}, {33}},
         {{-37, -33, -29, -25}, {37}},
         {{-37, -33}, {33}},
         {{25, 29, 33, 37}, {-25, -29}},
         {{25, 29, 33}, {-33}},
         {{89, 93, 97, 101}, {-25, -29, -33}}},
        {{{25, 29, 33, 37}, {37}},
         {{25, 29, 33}, {33}},
         {{89, 93, 97, 101}, {37, 33}},
         {{-101, -97, -93, -89}, {-25, -29}},
         {{-101}, {-33}},
         {{-37, -33, -29, -25}, {-25, -29}},
         {{-37, -33}, {-33}}},
    };
    return kPatterns[p];
}

int Draw(int a, int b)
{
    // As long as SimRand stays within 0 to 32767, b itself is not reached: Draw(50, 513) gives 50
    // to 512 and Draw(0, 2) gives 0 or 1.
    return static_cast<int>(std::trunc(SimRand() / 32768.0 * (b - a) + a));
}

// Without this limit Point would keep only the low 16 bits, and a magnitude of 40000 would come
// out as -25536.
int Clamp16(long v)
{
    return static_cast<int>(std::clamp(v, -32767L, 32767L));
}
} // namespace

std::int32_t CConstellationGen::Point(int i, int q)
{
    // Both halves go through 16 bits unsigned, so that a negative q does not spread its sign bits
    // over I: Point(2, -1) is 0x0002FFFF.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(i)) << 16) |
                                     static_cast<std::uint16_t>(q));
}

void CConstellationGen::ResetCounters()
{
    std::lock_guard guard(g_counterLock);
    g_nLinesPattern = g_nClusterPattern = g_nSweepX = g_nSweepY = 0;
}

std::unique_ptr<CConstellationGen> CConstellationGen::ForPort(std::uint16_t usPort)
{
    switch (usPort)
    {
    case 1:
        return std::make_unique<CConstLines>();
    case 2:
        return std::make_unique<CConstClusters>();
    case 3:
        return std::make_unique<CConstSweep>();
    default:
        return std::make_unique<CConstScatter>();
    }
}

std::vector<std::int32_t> CConstLines::Fill(int)
{
    int pattern = 0;
    {
        // Reading and advancing in one locked step gives two simultaneous messages successive
        // patterns.
        std::lock_guard guard(g_counterLock);
        pattern = g_nLinesPattern;
        g_nLinesPattern = (g_nLinesPattern + 1) % 4;
    }
    static const std::vector<int> kQ[4] = {{13230, 13440},
                                           {8820, 9030, 17640, 17850},
                                           {-6510, -6720, -13230, -13440, -20160, -20370},
                                           {-5250, -5460, -10500, -10710, -15750, -15960, -21000, -21210}};
    const int sign = pattern % 2 == 0 ? -1 : 1; // patterns 0 and 2 on the left
    std::vector<std::int32_t> points;
    for (int q : kQ[pattern])
        for (int j = 0; j < 63; ++j)
            points.push_back(Point(sign * (6930 + 210 * j), q));
    return points;
}

std::vector<std::int32_t> CConstClusters::Fill(int)
{
    int pattern = 0;
    {
        std::lock_guard guard(g_counterLock);
        pattern = g_nClusterPattern;
        g_nClusterPattern = (g_nClusterPattern + 1) % 4;
    }
    std::vector<std::int32_t> points;
    for (const Blocks& blocks : ClusterPattern(pattern))
        for (int b : blocks.b)
            for (int a : blocks.a)
            {
                points.push_back(Point(140 * a, 140 * b));
                points.push_back(Point(140 * a, 140 * (b + 1)));
                points.push_back(Point(140 * (a + 1), 140 * b));
                points.push_back(Point(140 * (a + 1), 140 * (b + 1)));
            }
    return points;
}

std::vector<std::int32_t> CConstSweep::Fill(int)
{
    std::lock_guard guard(g_counterLock);
    std::vector<std::int32_t> points;
    for (int i = 0; i < 512; ++i)
    {
        // Rows advance by 2 modulo 255, so one column takes the even rows and the next the odd
        // ones: after 254 comes 1, which is smaller and therefore moves x on.
        int y = (g_nSweepY + 2) % 255;
        int x = y < g_nSweepY ? (g_nSweepX + 1) % 255 : g_nSweepX;
        // Past column 254 the walk restarts at (0, 0) instead of row 1, so every pass covers the
        // same 32513 points.
        if (x < g_nSweepX)
            x = y = 0;
        g_nSweepX = x;
        g_nSweepY = y;
        points.push_back(Point(210 * x - 26670, 210 * y - 26670));
    }
    return points;
}

std::vector<std::int32_t> CConstScatter::Fill(int nMode)
{
    const int n = Draw(50, 513);
    std::vector<std::int32_t> points;
    for (int k = 0; k < n; ++k)
    {
        // Magnitudes beyond 16 bits (a large mode) are kept to the coordinate's range.
        const long magI = Draw(1000 * nMode, 16000);
        // Each draw is a statement of its own, which fixes the order of the SimRand calls; as
        // arguments of one call their order would be unspecified.
        const int signI = Draw(0, 2) != 0 ? 1 : -1;
        const long magQ = Draw(1000 * nMode, 16000);
        const int signQ = Draw(0, 2) != 0 ? 1 : -1;
        points.push_back(Point(Clamp16(magI * signI), Clamp16(magQ * signQ)));
    }
    return points;
}
