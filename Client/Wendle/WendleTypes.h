// The live spectrum viewer's plain records: one trace set as the live thread hands it to the window, the
// wire form of a read as the port manager answers it, and the central server's codes the viewer tells apart.
#pragma once

#include "Com/HResult.h"

#include <array>
#include <cstdint>
#include <vector>

// A point without a value, in every trace the viewer draws.
inline constexpr double kWendleMissingValue = 1.0e308;
// The room of one record: the frequency array and the level array of one port, 500 points each, the values
// packed two to a 32-bit word.
inline constexpr int kWendleMaxArrays = 2;
inline constexpr int kWendleMaxPoints = 500;
inline constexpr int kWendlePackedWords = kWendleMaxPoints / 2;
// The raw value that marks a point without a value.
inline constexpr std::uint16_t kWendleRawMissing = 65535;

// The central server's codes (the family 0x80044xxx, and its two success codes for "nothing new").
inline constexpr HRESULT ZPW_S_NOTHING_QUEUED = static_cast<HRESULT>(0x00044313u);
inline constexpr HRESULT ZPW_S_NO_POINTS = static_cast<HRESULT>(0x00044315u);
inline constexpr HRESULT ZPW_E_DATABASE = static_cast<HRESULT>(0x80044000u);
inline constexpr HRESULT ZPW_E_NO_ACCESS = static_cast<HRESULT>(0x80044005u);
inline constexpr HRESULT ZPW_E_LOGGED_OFF = static_cast<HRESULT>(0x80044009u);
inline constexpr HRESULT ZPW_E_NOT_A_PORT = static_cast<HRESULT>(0x80044020u);
inline constexpr HRESULT ZPW_E_NO_SUCH_CONNECTION = static_cast<HRESULT>(0x80044022u);
inline constexpr HRESULT ZPW_E_CONNECTING = static_cast<HRESULT>(0x80044023u);
inline constexpr HRESULT ZPW_E_PORT_DISABLED = static_cast<HRESULT>(0x80044024u);
inline constexpr HRESULT ZPW_E_NO_FREE_CONNECTION = static_cast<HRESULT>(0x80044310u);
inline constexpr HRESULT ZPW_E_CONNECTION_DROPPED = static_cast<HRESULT>(0x80044311u);

// The security server's answer for a session the administrator ended.
inline constexpr long kWendleLoggedOffCode = 30;
// The privilege of the live view.
inline constexpr long kWendleMonitoringBit = 16;

struct WendlePlanRevision
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const WendlePlanRevision&) const = default;
};

// MonDataInfo_t: one per array of a set.
struct WendleTraceInfo
{
    std::uint16_t numDataPoints = 0;
    std::uint16_t jbnID = 0;
    std::uint16_t portID = 0;
    double testPointComp = 0.0;
    WendlePlanRevision monPlanRev;
};

// One live spectrum: array 0 the frequencies (MHz), array 1 the levels (dBmV). Every reader uses info[1].
struct TraceRecord
{
    std::uint16_t numArrays = 0;
    std::uint16_t numPoints = 0;
    std::array<std::array<double, kWendleMaxPoints>, kWendleMaxArrays> values{};
    std::array<WendleTraceInfo, 9> info{};
};

// One MVReadTrace answer as it came off the wire: nothing in it is trusted.
struct WendleReadReply
{
    int numArrays = 0;
    int numPoints = 0;
    std::vector<double> base;
    std::vector<double> step;
    std::vector<std::int32_t> packed;
    std::vector<WendleTraceInfo> info;
};

// MonPorts_t of a one-port connection.
struct WendlePorts
{
    int card = 0;
    int port = 0;
};

// The forwarding front's port manager, as the main client names it at launch.
inline constexpr const char* kWendleFrontPortManagerClass = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
