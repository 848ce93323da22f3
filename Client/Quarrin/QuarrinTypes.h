// The 3D monitoring view's plain records: one trace set of up to eight ports as the raw store keeps it, the
// wire form of a read as the port manager answers it, the ports of a connection, and the central server's
// codes the view tells apart.
#pragma once

#include "Com/HResult.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A point without a value, as the reads store it.
inline constexpr double kQuarrinMissingValue = 1.0e308;
// The level the chart draws as no value.
inline constexpr double kQuarrinHoleLevel = 1000.0;
// A record: the frequency array and the level arrays of up to eight ports, 500 points each, the values packed
// two to a 32-bit word.
inline constexpr int kQuarrinMaxArrays = 9;
inline constexpr int kQuarrinMaxPorts = 8;
inline constexpr int kQuarrinMaxPoints = 500;
inline constexpr int kQuarrinPackedWords = kQuarrinMaxPoints / 2;
inline constexpr int kQuarrinHistory = 15;
// The raw value that marks a point without a value.
inline constexpr std::uint16_t kQuarrinRawMissing = 65535;

inline constexpr HRESULT ZPQ_S_NOTHING_QUEUED = static_cast<HRESULT>(0x00044313u);
inline constexpr HRESULT ZPQ_S_NO_POINTS = static_cast<HRESULT>(0x00044315u);
inline constexpr HRESULT ZPQ_E_CALL_REJECTED = static_cast<HRESULT>(0x80010001u);
inline constexpr HRESULT ZPQ_E_CONNECTING = static_cast<HRESULT>(0x80044023u);
inline constexpr HRESULT ZPQ_E_NO_FREE_CONNECTION = static_cast<HRESULT>(0x80044310u);

inline constexpr long kQuarrinLoggedOffCode = 30;
inline constexpr long kQuarrinMonitoringBit = 16;

struct QuarrinPlanRevision
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const QuarrinPlanRevision&) const = default;
};

// MonDataInfo_t: one per array of a set.
struct QuarrinTraceInfo
{
    std::uint16_t numDataPoints = 0;
    std::uint16_t jbnID = 0;
    std::uint16_t portID = 0;
    double testPointComp = 0.0;
    QuarrinPlanRevision monPlanRev;
};

// One trace set: row 0 the frequencies (MHz), rows 1 to 8 the levels of the ports (FAT: row 1 the port).
// real marks the measured points (0: an edge column of the preparation); missing the points the read gave
// no value, moved with their columns.
struct RawTraceRecord
{
    std::array<std::array<double, kQuarrinMaxPoints>, kQuarrinMaxArrays> value{};
    std::array<QuarrinTraceInfo, kQuarrinMaxArrays> info{};
    std::array<std::int32_t, kQuarrinMaxPoints> real{};
    std::array<std::array<std::int32_t, kQuarrinMaxPoints>, kQuarrinMaxArrays> missing{};

    int PointCount() const { return info[0].numDataPoints; }
};

// One MVReadTrace answer as it came off the wire: nothing in it is trusted.
struct QuarrinReadReply
{
    int numArrays = 0;
    int numPoints = 0;
    std::vector<double> base;
    std::vector<double> step;
    std::vector<std::int32_t> packed;
    std::vector<QuarrinTraceInfo> info;
};

// MonPorts_t: entry i of both arrays describes port i.
struct QuarrinPorts
{
    int numPorts = 0;
    std::array<long, kQuarrinMaxPorts> jbnID{};
    std::array<long, kQuarrinMaxPorts> portID{};
};

// The forwarding front's port manager, as the main client names it at launch.
inline constexpr const char* kQuarrinFrontPortManagerClass = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
