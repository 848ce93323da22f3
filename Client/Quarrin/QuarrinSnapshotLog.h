// The 3D view's snapshot records as the snapshot catalogue keeps them (fixed arrays at the catalogue's exact
// lengths: 15 x 500 FAT levels, 9 x 500 FAP rows and 500 frequencies, nine entries per port field) and the
// two catalogue objects (ThreeDWendleFATSnapshotLog, ThreeDWendleFAPSnapshotLog) behind one small interface
// each, so that the logic runs against a test's stand-in as well as against the real catalogue.
#pragma once

#include "Client/Quarrin/QuarrinTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kQuarrinSnapshotPorts = 9;

struct QuarrinSnapshotHeader
{
    long sourceId = 0;
    std::string label;
    double time = 0.0; // OLE date, UTC
};

struct QuarrinFATLevels
{
    std::array<std::array<double, kQuarrinMaxPoints>, kQuarrinHistory> data{};
    QuarrinTraceInfo dataInfo;
};

struct QuarrinFAPLevels
{
    std::array<std::array<double, kQuarrinMaxPoints>, kQuarrinSnapshotPorts> level{};
    std::array<double, kQuarrinMaxPoints> freq{};
    QuarrinTraceInfo dataInfo;
};

struct QuarrinFATProperties
{
    std::array<double, kQuarrinMaxPoints> freq{};
    double referenceLevel = 0.0;
    int scale = 0;
    std::string date;
    std::string time;
    double startFrequency = 0.0;
    double stopFrequency = 0.0;
    std::string port;
    long isRibbon = 0;
    int numTraces = 0;
    std::string mpv;
    double amplitudeUnits = 0.0;
    double maxInputLevel = 0.0;
    int uid = 0;
    int slot = 0;
    int portNumber = 0;
    std::string location;
    std::string address;
    std::string defaultLocation;
    double tpc = 0.0;
};

struct QuarrinFAPProperties
{
    double referenceLevel = 0.0;
    int scale = 0;
    std::string date;
    std::string time;
    double startFrequency = 0.0;
    double stopFrequency = 0.0;
    std::string port;
    long isRibbon = 0;
    int numTraces = 0;
    std::string mpv;
    double amplitudeUnits = 0.0;
    std::array<double, kQuarrinSnapshotPorts> maxInputLevel{};
    std::array<int, kQuarrinSnapshotPorts> uid{};
    std::array<int, kQuarrinSnapshotPorts> slot{};
    std::array<int, kQuarrinSnapshotPorts> portNumber{};
    std::string location;
    std::string address;
    std::array<std::string, kQuarrinSnapshotPorts> labels;
    std::array<std::string, kQuarrinSnapshotPorts> monitoringPlan;
    std::array<double, kQuarrinSnapshotPorts> tpc{};
};

// One catalogue object of either kind; every call answers the call's HRESULT and the catalogue's return code.
template <class Levels, class Properties> class IQuarrinSnapshotLog
{
public:
    virtual ~IQuarrinSnapshotLog() = default;
    virtual HRESULT LogSnapshot(long token, const QuarrinSnapshotHeader& header, long& rc) = 0;
    virtual HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user,
                                     long& rc) = 0;
    virtual HRESULT LogOCData(long token, const std::vector<std::uint8_t>& block, long& rc) = 0;
    virtual HRESULT LogLevels(long token, const Levels& levels, long& rc) = 0;
    virtual HRESULT LogProperties(long token, const Properties& properties, long& rc) = 0;
    // size: the room given; on CALL_OK the block's length.
    virtual HRESULT RetrieveOCData(long token, unsigned long& size, std::vector<std::uint8_t>& block,
                                   long& rc) = 0;
    virtual HRESULT RetrieveLevels(long token, Levels& levels, long& rc) = 0;
    virtual HRESULT RetrieveProperties(long token, Properties& properties, long& rc) = 0;
};

using IQuarrinFATSnapshotLog = IQuarrinSnapshotLog<QuarrinFATLevels, QuarrinFATProperties>;
using IQuarrinFAPSnapshotLog = IQuarrinSnapshotLog<QuarrinFAPLevels, QuarrinFAPProperties>;
