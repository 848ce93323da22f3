/*
 * Stores received packets and keeps running statistics and one point set per mode. Packets that
 * are counted go through Count, which updates both; AppendPacket only stores. Count and
 * AppendPacket take no lock themselves, so their callers must see to it.
 */
#include "Client/Tolvane/DemodData.h"

#include <algorithm>

CDemodData::CDemodData()
{
    // Creates the sets for modes 1 to 4 at once, so PointSets lists them before any packet
    // arrives.
    for (int mode = 1; mode <= 4; ++mode)
        (void)m_points[mode];
}

void CDemodData::Count(const DemodPacket& packet)
{
    // The packet carries hundredths: 3650 becomes 36.5.
    const double level = packet.carrierLevel / 100.0;
    const double mer = packet.mer / 100.0;
    // The first packet sets both limits; starting from the zeros would leave a false minimum or
    // maximum.
    if (m_stats.packetCount == 0)
    {
        m_stats.levelMax = m_stats.levelMin = level;
        m_stats.merMax = m_stats.merMin = mer;
    }
    else
    {
        m_stats.levelMax = std::max(m_stats.levelMax, level);
        m_stats.levelMin = std::min(m_stats.levelMin, level);
        m_stats.merMax = std::max(m_stats.merMax, mer);
        m_stats.merMin = std::min(m_stats.merMin, mer);
    }
    m_stats.levelSum += level;
    m_stats.merSum += mer;
    ++m_stats.packetCount;
    const int symbols = std::min<int>(packet.symbolCount, kDemodMaxSymbols);
    m_points[packet.mode].AddPacket(symbols, packet.i.data(), packet.q.data(), packet.mode);
}

void CDemodData::AddPacket(const DemodPacket& packet)
{
    std::lock_guard lock(m_lock);
    if (m_packets.size() >= static_cast<std::size_t>(kDemodStoreCapacity))
        m_packets.pop_front();
    m_packets.push_back(packet);
    Count(packet);
}

void CDemodData::AccumulatePacket(const DemodPacket& packet)
{
    std::lock_guard lock(m_lock);
    Count(packet);
    ++m_stats.filteredPacketCount;
}

void CDemodData::AppendPacket(const DemodPacket& packet)
{
    m_packets.push_back(packet);
}

const DemodPacket* CDemodData::GetPacket(int index) const
{
    if (index > 0 || index < 1 - kDemodStoreCapacity)
        return nullptr;
    const int stored = StoredCount();
    if (-index >= stored)
        return nullptr;
    // With 3 stored, index 0 reads element 2 and -2 reads element 0; -3 was refused above.
    return &m_packets[static_cast<std::size_t>(stored - 1 + index)];
}

void CDemodData::Reset()
{
    std::lock_guard lock(m_lock);
    m_stats = {};
    m_packets.clear();
    for (auto& [mode, points] : m_points)
        points.Clear();
}

// Unlike Reset, keeps the accumulated constellations.
void CDemodData::ClearPackets()
{
    std::lock_guard lock(m_lock);
    m_stats = {};
    m_packets.clear();
}
