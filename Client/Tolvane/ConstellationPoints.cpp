/*
 * Scales raw symbol pairs by a divisor chosen from the mode and keeps the first point that lands
 * in each grid cell. AddPacket creates the arrays on first use, then appends at m_nCount; Clear
 * resets occupancy, count and points together, so that the three stay in step.
 */
#include "Client/Tolvane/ConstellationPoints.h"

#include <algorithm>

int CConstellationPoints::Divisor(int mode)
{
    switch (mode)
    {
    case 3:
    case 4:
        return 120;
    case 2:
        return 140;
    default:
        return 210;
    }
}

void CConstellationPoints::CreateArrays()
{
    if (m_x.empty())
    {
        m_x.assign(kPoints, kHole);
        m_y.assign(kPoints, kHole);
    }
}

void CConstellationPoints::AddPacket(int count, const std::int16_t* i, const std::int16_t* q, int mode)
{
    CreateArrays();
    if (count < 1)
        return;
    const int divisor = Divisor(mode);
    for (int n = 0; n < count; ++n)
    {
        const int sx = i[n] / divisor; // truncating toward zero
        const int sy = q[n] / divisor;
        // The low byte of the scaled value is shifted by 127 and wrapped: 0 lands on 127, 1 on 128
        // and -1 (byte 255) on 126.
        const int row = (static_cast<std::uint8_t>(sx) + 127) % kGrid;
        const int column = (static_cast<std::uint8_t>(sy) + 127) % kGrid;
        std::uint8_t& cell = m_occupancy[static_cast<std::size_t>(row * kGrid + column)];
        if (cell == 0 && m_nCount < static_cast<std::uint32_t>(kPoints))
        {
            cell = 1;
            m_x[m_nCount] = static_cast<std::int16_t>(sx);
            m_y[m_nCount] = static_cast<std::int16_t>(sy);
            ++m_nCount;
        }
    }
}

void CConstellationPoints::Clear()
{
    m_nCount = 0;
    std::fill(m_occupancy.begin(), m_occupancy.end(), std::uint8_t{0});
    CreateArrays();
    std::fill(m_x.begin(), m_x.end(), kHole);
    std::fill(m_y.begin(), m_y.end(), kHole);
}
