// The accumulated constellation of one mode: every distinct scaled symbol position seen since the last
// clear, at most one point per cell of a 256 x 256 grid, so the point arrays never outgrow 65,536 entries.
// Entries not yet filled hold the hole value 32767, which the charts do not draw. Guarded by the packet
// store's lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CConstellationPoints
{
public:
    static constexpr int kGrid = 256;
    static constexpr int kPoints = kGrid * kGrid;
    static constexpr std::int16_t kHole = 32767;

    // The raw value's divisor of a mode: 120 for 64QAM and 32QAM, 140 for 16QAM, 210 otherwise.
    static int Divisor(int mode);

    // Adds the first count symbols of i and q (at most their size), scaled for the mode.
    void AddPacket(int count, const std::int16_t* i, const std::int16_t* q, int mode);
    void Clear();

    std::uint32_t Count() const { return m_nCount; }
    // The point arrays (kPoints entries each once anything was added or cleared; empty before).
    const std::vector<std::int16_t>& X() const { return m_x; }
    const std::vector<std::int16_t>& Y() const { return m_y; }

private:
    void CreateArrays();

    std::vector<std::uint8_t> m_occupancy = std::vector<std::uint8_t>(kPoints, 0);
    std::uint32_t m_nCount = 0;
    std::vector<std::int16_t> m_x;
    std::vector<std::int16_t> m_y;
};
