// The packet store: the newest 600 packets, the running level and MER statistics over every packet counted
// since the last reset, and one accumulated constellation per mode. The collection thread adds under the
// lock; the GUI thread takes the same lock (Lock()) around its reads, so the oldest packet is never removed
// in the middle of a redraw.
#pragma once

#include "Client/Tolvane/ConstellationPoints.h"
#include "Client/Tolvane/TolvaneTypes.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

struct DemodStatistics
{
    std::uint32_t packetCount = 0;
    std::uint32_t filteredPacketCount = 0;
    double levelSum = 0.0, levelMax = 0.0, levelMin = 0.0; // dB, the document's level units
    double merSum = 0.0, merMax = 0.0, merMin = 0.0;       // dB
    double LevelAverage() const { return packetCount ? levelSum / packetCount : 0.0; }
    double MerAverage() const { return packetCount ? merSum / packetCount : 0.0; }
};

class CDemodData
{
public:
    CDemodData();
    virtual ~CDemodData() = default;
    CDemodData(const CDemodData&) = delete;
    CDemodData& operator=(const CDemodData&) = delete;

    // Count and store (the oldest goes when 600 are stored).
    void AddPacket(const DemodPacket& packet);
    // Count only (the Filter trigger).
    void AccumulatePacket(const DemodPacket& packet);
    // Store without counting (the import, which stops at 600 itself); the caller holds the lock if needed.
    void AppendPacket(const DemodPacket& packet);
    // 0 the newest, -1 the one before; none above 0, below -599 or past the stored packets.
    const DemodPacket* GetPacket(int index) const;
    int StoredCount() const { return static_cast<int>(m_packets.size()); }
    void Reset();
    void ClearPackets();

    DemodStatistics& Statistics() { return m_stats; }
    const DemodStatistics& Statistics() const { return m_stats; }
    // The point set of a mode (created when first asked for).
    CConstellationPoints& Points(int mode) { return m_points[mode]; }
    const std::map<int, CConstellationPoints>& PointSets() const { return m_points; }

    // The store's lock for the GUI thread's reads.
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_lock); }

private:
    void Count(const DemodPacket& packet);

    mutable std::recursive_mutex m_lock;
    std::deque<DemodPacket> m_packets;
    std::map<int, CConstellationPoints> m_points;
    DemodStatistics m_stats;
};
