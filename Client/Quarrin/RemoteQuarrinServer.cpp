/*
 * Reaches the central server for the 3D view: it creates port managers, permission objects and
 * snapshot logs there and fetches port reports. SetServer stores the machine and its info under a
 * lock, and the creating calls take a copy of that pair before going out, so it has to be set
 * first. The objects handed out wrap a remote proxy and convert between the view's fixed arrays
 * and the variable sequences of the wire, SnapWire on the way out and SnapFrom on the way back.
 * Remote calls made through them run inside zp::remote::Modal.
 */
#include "Client/Quarrin/RemoteQuarrinServer.h"

#include "Client/ViewerCommon/ViewerRemote.h"
#include "Client/ViewerCommon/ViewerRemoteLive.h"

#include "HOBRINLib.h"

#include <algorithm>

namespace
{
namespace WB = Zephrin::Brenmarsh;

// Adds the connect call to the shared live-data base, whose m_data is the proxy used here; the
// view's port record needs its own conversion.
class CRemoteQuarrinPortManager final : public CViewerRemoteLiveData<IQuarrinPortManager, QuarrinReadReply>
{
public:
    CRemoteQuarrinPortManager(std::shared_ptr<zp::remote::CRemoteObject> object,
                              std::shared_ptr<WB::IWendleDataPrx> data)
        : CViewerRemoteLiveData(std::move(object), std::move(data))
    {
    }

    HRESULT MVConnect(long token, const QuarrinPorts& ports, unsigned short queueSize, unsigned& id) override
    {
        WB::MonPorts_t wire;
        wire.numPorts = static_cast<short>(ports.numPorts);
        // Both lists are sent at full length whatever numPorts says, so entry i keeps describing
        // port i and the loop can write all eight.
        wire.jbnID.assign(kQuarrinMaxPorts, 0);
        wire.PortID.assign(kQuarrinMaxPorts, 0);
        for (int i = 0; i < kQuarrinMaxPorts; ++i)
        {
            wire.jbnID[i] = static_cast<int>(ports.jbnID[i]);
            wire.PortID[i] = static_cast<int>(ports.portID[i]);
        }
        int connection = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_data->MVConnect(token, wire, static_cast<short>(queueSize), connection); });
        // Set whatever the result; the connection number means something only when hr reports
        // success.
        id = static_cast<unsigned>(connection);
        return hr;
    }
};
} // namespace

// Machine and info are replaced together, so no reader gets one server's name with another's info.
// Only the pointer is kept: the info object must outlive its use here.
void CRemoteQuarrinServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    std::lock_guard lock(m_lock);
    m_strMachine = machine;
    m_pInfo = info;
}

// Returns copies, so the lock is not held while a slow remote creation runs.
std::pair<std::string, CViewerServerInfo*> CRemoteQuarrinServer::Server()
{
    std::lock_guard lock(m_lock);
    return {m_strMachine, m_pInfo};
}

// made is assigned only once both the object and its proxy exist; on failure the caller's pointer
// is left as it was.
HRESULT CRemoteQuarrinServer::CreatePortManager(REFCLSID clsid, std::unique_ptr<IQuarrinPortManager>& made)
{
    const auto [machine, info] = Server();
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<WB::IWendleDataPrx> data;
    if (const HRESULT hr = ViewerCreateRemote(clsid, machine, info, "IWendleData", object, data); FAILED(hr))
        return hr;
    made = std::make_unique<CRemoteQuarrinPortManager>(std::move(object), std::move(data));
    return S_OK;
}

// The helper does the whole creation; this call only supplies the server that is set at the
// moment.
HRESULT CRemoteQuarrinServer::CreatePermission(std::unique_ptr<IQuarrinPermission>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreatePermission(machine, info, made);
}

namespace
{
namespace WH = Zephrin::Hobrin;

// The two logs are separate server classes with different records; each identifier must stay with
// the proxy type and interface name used in its Create method below.
constexpr CLSID kQuarrinFATLogClass = MakeGuid("{BA4B92B0-6665-11D1-8158-00E0290590D1}");
constexpr CLSID kQuarrinFAPLogClass = MakeGuid("{8ECEE141-A6B1-11D1-AE1B-00A0C905D11B}");

// Copies n values starting at v. Callers pass whole rows, unused points included, so positions are
// the same on both sides.
WH::DoubleSeq SnapWire(const double* v, std::size_t n)
{
    return WH::DoubleSeq(v, v + n);
}

// A fixed array from the wire: what fits, the rest zero.
template <class T, std::size_t N, class Seq> void SnapFrom(std::array<T, N>& out, const Seq& in)
{
    out = {};
    // Bounded by both sizes: 120 values sent for an array of 500 leave places 120 to 499 zero, and
    // values past the array's end are dropped.
    for (std::size_t i = 0; i < N && i < in.size(); ++i)
        out[i] = static_cast<T>(in[i]);
}

// The wire has signed 16-bit fields where the view has unsigned ones. The bits survive the trip:
// 40000 travels as -25536 and comes back as 40000 through the matching SnapFrom.
WH::MonDataInfo SnapWire(const QuarrinTraceInfo& i)
{
    WH::MonDataInfo w;
    w.numDataPoints = static_cast<short>(i.numDataPoints);
    w.JBNID = static_cast<short>(i.jbnID);
    w.portID = static_cast<short>(i.portID);
    w.testPointComp = i.testPointComp;
    w.monPlanRev.uMajorRevNo = static_cast<short>(i.monPlanRev.major);
    w.monPlanRev.uMinorRevNo = static_cast<short>(i.monPlanRev.minor);
    return w;
}

// The casts back to unsigned undo those of SnapWire; without them large identifiers and revisions
// would not compare equal to the live ones.
QuarrinTraceInfo SnapFrom(const WH::MonDataInfo& w)
{
    QuarrinTraceInfo i;
    i.numDataPoints = static_cast<std::uint16_t>(w.numDataPoints);
    i.jbnID = static_cast<std::uint16_t>(w.JBNID);
    i.portID = static_cast<std::uint16_t>(w.portID);
    i.testPointComp = w.testPointComp;
    i.monPlanRev = {static_cast<std::uint16_t>(w.monPlanRev.uMajorRevNo),
                    static_cast<std::uint16_t>(w.monPlanRev.uMinorRevNo)};
    return i;
}

// Sends one wire row per stored trace in the same order, as the row's position is all that tells
// the traces apart.
WH::FATSavedTraces SnapWire(const QuarrinFATLevels& l)
{
    WH::FATSavedTraces w;
    for (const auto& row : l.data)
        w.Data.push_back({SnapWire(row.data(), row.size())});
    w.dataInfo = SnapWire(l.dataInfo);
    return w;
}

// Cleared first, so rows that the answer lacks are zero rather than left from an earlier snapshot.
void SnapFrom(QuarrinFATLevels& l, const WH::FATSavedTraces& w)
{
    l = {};
    for (std::size_t r = 0; r < l.data.size() && r < w.Data.size(); ++r)
        SnapFrom(l.data[r], w.Data[r].dwLevel);
    l.dataInfo = SnapFrom(w.dataInfo);
}

// Levels and frequencies travel in one record here, whereas a FAT snapshot carries its frequencies
// with the properties.
WH::FAPSavedTraces SnapWire(const QuarrinFAPLevels& l)
{
    WH::FAPSavedTraces w;
    for (const auto& row : l.level)
        w.Data.dwLevel.push_back(SnapWire(row.data(), row.size()));
    w.Data.dwFreq = SnapWire(l.freq.data(), l.freq.size());
    w.dataInfo = SnapWire(l.dataInfo);
    return w;
}

// Rows are matched by position; rows beyond the view's array are ignored and absent ones stay
// zero.
void SnapFrom(QuarrinFAPLevels& l, const WH::FAPSavedTraces& w)
{
    l = {};
    for (std::size_t r = 0; r < l.level.size() && r < w.Data.dwLevel.size(); ++r)
        SnapFrom(l.level[r], w.Data.dwLevel[r]);
    SnapFrom(l.freq, w.Data.dwFreq);
    l.dataInfo = SnapFrom(w.dataInfo);
}

// The fields are matched by position alone, so this list must follow the order of the wire
// structure. Two neighbours of the same type, such as the start and stop frequency, could be
// swapped without a compile error.
WH::FATMV3DHistoricalData SnapWire(const QuarrinFATProperties& p)
{
    return {SnapWire(p.freq.data(), p.freq.size()),
            p.referenceLevel,
            p.scale,
            p.date,
            p.time,
            p.startFrequency,
            p.stopFrequency,
            p.port,
            static_cast<int>(p.isRibbon),
            p.numTraces,
            p.mpv,
            p.amplitudeUnits,
            p.maxInputLevel,
            p.uid,
            p.slot,
            p.portNumber,
            p.location,
            p.address,
            p.defaultLocation,
            p.tpc};
}

// Goes by name, so the order is free here, but a field added to the record has to be added both
// here and in SnapWire.
void SnapFrom(QuarrinFATProperties& p, const WH::FATMV3DHistoricalData& w)
{
    SnapFrom(p.freq, w.dwFreq);
    p.referenceLevel = w.referenceLevel;
    p.scale = w.scale;
    p.date = w.date;
    p.time = w.time;
    p.startFrequency = w.startFrequency;
    p.stopFrequency = w.stopFrequency;
    p.port = w.port;
    p.isRibbon = w.isRibbon;
    p.numTraces = w.numTraces;
    p.mpv = w.mpv;
    p.amplitudeUnits = w.amplitudeUnits;
    p.maxInputLevel = w.maxInputLevel;
    p.uid = w.uid;
    p.slot = w.slot;
    p.portNumber = w.portNumber;
    p.location = w.location;
    p.address = w.address;
    p.defaultLocation = w.defaultLocation;
    p.tpc = w.tpc;
}

// Filled by name, unlike the FAT version. The values kept per port become sequences.
WH::FAPMV3DHistoricalData SnapWire(const QuarrinFAPProperties& p)
{
    WH::FAPMV3DHistoricalData w;
    w.referenceLevel = p.referenceLevel;
    w.scale = p.scale;
    w.date = p.date;
    w.time = p.time;
    w.startFrequency = p.startFrequency;
    w.stopFrequency = p.stopFrequency;
    w.port = p.port;
    w.isRibbon = static_cast<int>(p.isRibbon);
    w.numTraces = p.numTraces;
    w.mpv = p.mpv;
    w.amplitudeUnits = p.amplitudeUnits;
    // This and the other per-port lists go out at the full array length, so the index remains the
    // port's place even when fewer ports are in use.
    w.maxInputLevel.assign(p.maxInputLevel.begin(), p.maxInputLevel.end());
    w.uid.assign(p.uid.begin(), p.uid.end());
    w.slot.assign(p.slot.begin(), p.slot.end());
    w.portNumber.assign(p.portNumber.begin(), p.portNumber.end());
    w.location = p.location;
    w.address = p.address;
    w.labels.assign(p.labels.begin(), p.labels.end());
    w.monitoringPlan.assign(p.monitoringPlan.begin(), p.monitoringPlan.end());
    w.tpc.assign(p.tpc.begin(), p.tpc.end());
    return w;
}

void SnapFrom(QuarrinFAPProperties& p, const WH::FAPMV3DHistoricalData& w)
{
    p.referenceLevel = w.referenceLevel;
    p.scale = w.scale;
    p.date = w.date;
    p.time = w.time;
    p.startFrequency = w.startFrequency;
    p.stopFrequency = w.stopFrequency;
    p.port = w.port;
    p.isRibbon = w.isRibbon;
    p.numTraces = w.numTraces;
    p.mpv = w.mpv;
    p.amplitudeUnits = w.amplitudeUnits;
    // The per-port lists pass through the array version of SnapFrom, so a short or overlong list
    // from the server cannot write past the eight ports' arrays or leave old entries behind.
    SnapFrom(p.maxInputLevel, w.maxInputLevel);
    SnapFrom(p.uid, w.uid);
    SnapFrom(p.slot, w.slot);
    SnapFrom(p.portNumber, w.portNumber);
    p.location = w.location;
    p.address = w.address;
    SnapFrom(p.labels, w.labels);
    SnapFrom(p.monitoringPlan, w.monitoringPlan);
    SnapFrom(p.tpc, w.tpc);
}

// Either catalogue object: the same eight calls over its own proxy and records.
template <class Prx, class Levels, class Properties, class WireLevels, class WireProperties>
class CRemoteQuarrinSnapshotLog final : public IQuarrinSnapshotLog<Levels, Properties>
{
public:
    CRemoteQuarrinSnapshotLog(std::shared_ptr<zp::remote::CRemoteObject> object, std::shared_ptr<Prx> log)
        : m_object(std::move(object)), m_log(std::move(log))
    {
    }
    HRESULT LogSnapshot(long token, const QuarrinSnapshotHeader& header, long& rc) override
    {
        // The wire's source field is an int, so the identifier is narrowed here.
        const WH::HeaderInfo wire{static_cast<int>(header.sourceId), header.label, header.time};
        return Call(rc, [&](int& result) { return m_log->LogSnapshot(token, wire, result); });
    }
    HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user, long& rc) override
    {
        // Label and user are filled directly by the proxy, so they should be read only when both
        // the HRESULT and rc report success.
        return Call(rc,
                    [&](int& result) { return m_log->RetrieveSnapshot(token, uid, label, user, result); });
    }
    HRESULT LogOCData(long token, const std::vector<std::uint8_t>& block, long& rc) override
    {
        // The block is copied into the wire's byte type, and its length is sent as a separate
        // argument that must agree with it.
        const WH::ByteSeq bytes(block.begin(), block.end());
        return Call(rc, [&](int& result)
                    { return m_log->LogOCData(token, static_cast<int>(block.size()), bytes, result); });
    }
    HRESULT LogLevels(long token, const Levels& levels, long& rc) override
    {
        // Converted before the call, so the lambda only has to refer to a finished record that
        // outlives it.
        const WireLevels wire = SnapWire(levels);
        return Call(rc, [&](int& result) { return m_log->LogLevels(token, wire, result); });
    }
    HRESULT LogProperties(long token, const Properties& properties, long& rc) override
    {
        const WireProperties wire = SnapWire(properties);
        return Call(rc, [&](int& result) { return m_log->LogProperties(token, wire, result); });
    }
    HRESULT RetrieveOCData(long token, unsigned long& size, std::vector<std::uint8_t>& block,
                           long& rc) override
    {
        // size carries the room on entry and the number of bytes taken on return. Here length is
        // what the server reports and bytes what really arrived; the two need not agree.
        int length = 0;
        WH::ByteSeq bytes;
        const HRESULT hr =
            Call(rc, [&](int& result)
                 { return m_log->RetrieveOCData(token, static_cast<int>(size), length, bytes, result); });
        // Block and size change only when the call went through and the server reported 0;
        // otherwise both keep the caller's values.
        if (SUCCEEDED(hr) && rc == 0)
        {
            // Never more than the room given, nor than what came.
            const std::size_t n = std::min({bytes.size(), static_cast<std::size_t>(std::max(length, 0)),
                                            static_cast<std::size_t>(size)});
            // With room for 4096, a reported length of 300 and 280 bytes received, n is 280. A
            // negative length counts as 0 and gives an empty block.
            block.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            size = static_cast<unsigned long>(n);
        }
        return hr;
    }
    HRESULT RetrieveLevels(long token, Levels& levels, long& rc) override
    {
        WireLevels wire;
        const HRESULT hr = Call(rc, [&](int& result) { return m_log->RetrieveLevels(token, wire, result); });
        // Depends on the call alone: levels is replaced even when rc is not 0, so the caller has
        // to look at rc before using it.
        if (SUCCEEDED(hr))
            SnapFrom(levels, wire);
        return hr;
    }
    HRESULT RetrieveProperties(long token, Properties& properties, long& rc) override
    {
        WireProperties wire;
        const HRESULT hr =
            Call(rc, [&](int& result) { return m_log->RetrieveProperties(token, wire, result); });
        // As with the levels, rc plays no part in this test; a failed call leaves properties
        // untouched.
        if (SUCCEEDED(hr))
            SnapFrom(properties, wire);
        return hr;
    }

private:
    // Keeps two results apart: the HRESULT tells whether the call went through, rc what the server
    // answered. rc is written in either case and is 0 when a failed call never set it, so 0 means
    // success only together with a good HRESULT.
    template <class F> HRESULT Call(long& rc, F f)
    {
        int result = 0;
        const HRESULT hr = zp::remote::Modal([&] { return f(result); });
        rc = result;
        return hr;
    }

    // No method uses it; it is held so that the remote object is kept for as long as the proxy.
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Prx> m_log;
};

using CRemoteQuarrinFATLog =
    CRemoteQuarrinSnapshotLog<WH::IThreeDWendleFATSnapshotLogPrx, QuarrinFATLevels, QuarrinFATProperties,
                              WH::FATSavedTraces, WH::FATMV3DHistoricalData>;
using CRemoteQuarrinFAPLog =
    CRemoteQuarrinSnapshotLog<WH::IThreeDWendleFAPSnapshotLogPrx, QuarrinFAPLevels, QuarrinFAPProperties,
                              WH::FAPSavedTraces, WH::FAPMV3DHistoricalData>;
} // namespace

// The wrapper type, proxy type, class identifier and interface name all have to be those of the
// FAT log, since the compiler cannot check the last two against the others.
HRESULT CRemoteQuarrinServer::CreateFATSnapshotLog(std::unique_ptr<IQuarrinFATSnapshotLog>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreateMade<CRemoteQuarrinFATLog, WH::IThreeDWendleFATSnapshotLogPrx>(
        kQuarrinFATLogClass, machine, info, "IThreeDWendleFATSnapshotLog", made);
}

// The same path with the four FAP counterparts; its records hold one row per port instead of one
// per past trace.
HRESULT CRemoteQuarrinServer::CreateFAPSnapshotLog(std::unique_ptr<IQuarrinFAPSnapshotLog>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreateMade<CRemoteQuarrinFAPLog, WH::IThreeDWendleFAPSnapshotLogPrx>(
        kQuarrinFAPLogClass, machine, info, "IThreeDWendleFAPSnapshotLog", made);
}

// Fetches the report for uid in one go and, unlike the creating calls, leaves the caller no remote
// object to hold.
HRESULT CRemoteQuarrinServer::GetReportData(long token, long uid, ViewerPortReport& data)
{
    const auto [machine, info] = Server();
    return ViewerGetPortReport(machine, info, token, uid, data);
}
