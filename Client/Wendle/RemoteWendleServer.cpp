/*
 * Carries the viewer's port manager, permission, snapshot log and report requests to the remote
 * servers. A creation first copies the machine name and server information together under the
 * lock, then lets a shared helper make the object with the lock already released. The two wrapper
 * classes turn the viewer's types into wire types and back, and run their proxy calls inside
 * Modal. The HRESULT tells whether the call went through, while the server's own result comes back
 * separately in rc where a method has one. SetServer has to come before the creations it is meant
 * for, since wrappers already made keep what they were given.
 */
#include "Client/Wendle/RemoteWendleServer.h"

#include "Client/ViewerCommon/ViewerRemoteLive.h"

#include "BRENMARSHLibCards.h"
#include "HOBRINLib.h"

#include <algorithm>

namespace
{
namespace WB = Zephrin::Brenmarsh;
namespace WH = Zephrin::Hobrin;

constexpr CLSID kWendleSnapshotLogClass = MakeGuid("{BA4B92AE-6665-11D1-8158-00E0290590D1}");

// Flat viewer fields go into the nested wire structures here, and WendleFromWire does the reverse.
// A field added to one must be added to the other, or it is silently lost on the way.
WH::MVProperties WendleToWire(const WendleSnapshotProperties& p)
{
    WH::MVProperties w;
    w.scale = p.scale;
    w.referenceLevel = p.referenceLevel;
    w.date = p.date;
    w.time = p.time;
    w.testPointCompensation = p.testPointCompensation;
    w.averageTraceCount = p.averageTraceCount;
    // These two braced lists fill their structures by position, so the order matters: maximum span
    // before minimum span, then active marker, frequency and point. The way back reads them by
    // name.
    w.frequencyRange = {p.maximumSpan, p.minimumSpan};
    w.markers = {p.activeMarker, p.graphFrequency, p.point};
    w.title = p.title;
    w.alarmState = p.alarmState;
    w.amplitudeUnits = p.amplitudeUnits;
    w.limits.assign(p.limits.begin(), p.limits.end());
    w.maxInputLevel = p.maxInputLevel;
    w.uid = p.uid;
    w.location = p.location;
    w.address = p.address;
    w.slot = p.slot;
    w.portNumber = p.portNumber;
    w.mpv = p.mpv;
    w.defaultLocation = p.defaultLocation;
    return w;
}

WendleSnapshotProperties WendleFromWire(const WH::MVProperties& w)
{
    WendleSnapshotProperties p;
    p.scale = w.scale;
    p.referenceLevel = w.referenceLevel;
    p.date = w.date;
    p.time = w.time;
    p.testPointCompensation = w.testPointCompensation;
    p.averageTraceCount = w.averageTraceCount;
    p.maximumSpan = w.frequencyRange.maximumSpan;
    p.minimumSpan = w.frequencyRange.minimumSpan;
    p.activeMarker = w.markers.activeMarker;
    p.graphFrequency = w.markers.graphFrequency;
    p.point = w.markers.point;
    p.title = w.title;
    p.alarmState = w.alarmState;
    p.amplitudeUnits = w.amplitudeUnits;
    // The wire list may have another length than the viewer's. Surplus entries are dropped, and
    // places the server did not fill keep the value they have in a new WendleSnapshotProperties.
    for (std::size_t i = 0; i < p.limits.size() && i < w.limits.size(); ++i)
        p.limits[i] = w.limits[i];
    p.maxInputLevel = w.maxInputLevel;
    p.uid = w.uid;
    p.location = w.location;
    p.address = w.address;
    p.slot = w.slot;
    p.portNumber = w.portNumber;
    p.mpv = w.mpv;
    p.defaultLocation = w.defaultLocation;
    return p;
}

// Holds the remote object next to the proxy, so both live as long as the log. The wire result is
// an int, hence the local in each method. It is copied to rc even when the call failed, and is
// then 0 unless the proxy wrote something, so callers must look at the HRESULT before trusting a
// zero rc.
class CRemoteWendleSnapshotLog final : public IWendleSnapshotLog
{
public:
    CRemoteWendleSnapshotLog(std::shared_ptr<zp::remote::CRemoteObject> object,
                             std::shared_ptr<WH::IWendleSnapshotLogPrx> log)
        : m_object(std::move(object)), m_log(std::move(log))
    {
    }
    HRESULT LogSnapshot(long token, const WendleSnapshotHeader& header, long& rc) override
    {
        int result = 0;
        const WH::HeaderInfo wire{static_cast<int>(header.sourceId), header.label, header.time};
        const HRESULT hr = zp::remote::Modal([&] { return m_log->LogSnapshot(token, wire, result); });
        rc = result;
        return hr;
    }
    HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user, long& rc) override
    {
        int result = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return m_log->RetrieveSnapshot(token, uid, label, user, result); });
        rc = result;
        return hr;
    }
    HRESULT LogOCData(long token, const std::vector<std::uint8_t>& block, long& rc) override
    {
        int result = 0;
        // The byte count sent below and this copy both come from block, so the two cannot
        // disagree.
        const WH::ByteSeq bytes(block.begin(), block.end());
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_log->LogOCData(token, static_cast<int>(block.size()), bytes, result); });
        rc = result;
        return hr;
    }
    // size works both ways: on entry the room the caller offers, on success the number of bytes
    // delivered. When the call fails or the server's result is not 0, size and block stay as they
    // were.
    HRESULT RetrieveOCData(long token, unsigned long& size, std::vector<std::uint8_t>& block,
                           long& rc) override
    {
        int result = 0;
        int length = 0;
        WH::ByteSeq bytes;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_log->RetrieveOCData(token, static_cast<int>(size), length, bytes, result); });
        rc = result;
        // With room for 1000, a reported length of 600 and 580 bytes received, 580 are handed
        // over. A negative length counts as 0 and gives an empty block.
        if (SUCCEEDED(hr) && result == 0)
        {
            // Never more than the room given, nor than what came.
            const std::size_t n = std::min({bytes.size(), static_cast<std::size_t>(std::max(length, 0)),
                                            static_cast<std::size_t>(size)});
            block.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            size = static_cast<unsigned long>(n);
        }
        return hr;
    }
    HRESULT LogProperties(long token, const WendleSnapshotProperties& properties, long& rc) override
    {
        int result = 0;
        const WH::MVProperties wire = WendleToWire(properties);
        const HRESULT hr = zp::remote::Modal([&] { return m_log->LogProperties(token, wire, result); });
        rc = result;
        return hr;
    }
    HRESULT RetrieveProperties(long token, WendleSnapshotProperties& properties, long& rc) override
    {
        int result = 0;
        WH::MVProperties wire;
        const HRESULT hr = zp::remote::Modal([&] { return m_log->RetrieveProperties(token, wire, result); });
        rc = result;
        // The test is on the HRESULT alone, so a call that went through with a non-zero rc still
        // overwrites properties. Callers need to check rc before using them.
        if (SUCCEEDED(hr))
            properties = WendleFromWire(wire);
        return hr;
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<WH::IWendleSnapshotLogPrx> m_log;
};

// Adds connecting, the monitoring plan and the ping; the base class supplies the rest of
// IWendlePortManager, the trace read included. The information pointer is not owned here and must
// outlive the manager, because Ping hands it on.
class CRemoteWendlePortManager final : public CViewerRemoteLiveData<IWendlePortManager, WendleReadReply>
{
public:
    CRemoteWendlePortManager(std::shared_ptr<zp::remote::CRemoteObject> object,
                             std::shared_ptr<WB::IWendleDataPrx> data, CViewerServerInfo* info)
        : CViewerRemoteLiveData(std::move(object), std::move(data)), m_pInfo(info)
    {
    }

    HRESULT MVConnect(long token, const WendlePorts& ports, unsigned short queueSize, unsigned& id) override
    {
        WB::MonPorts_t wire;
        // One port is asked for per connection: the lists are sized to eight entries, but numPorts
        // is 1 and only entry 0 carries the card and port.
        wire.numPorts = 1;
        wire.jbnID.assign(8, 0);
        wire.PortID.assign(8, 0);
        wire.jbnID[0] = ports.card;
        wire.PortID[0] = ports.port;
        int connection = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_data->MVConnect(token, wire, static_cast<short>(queueSize), connection); });
        // Written whether or not the call succeeded, so the id means something only with a
        // successful HRESULT.
        id = static_cast<unsigned>(connection);
        return hr;
    }
    HRESULT MVGetMonitoringPlan(long uid, long token, WendlePlanRevision revision, int capacity,
                                std::vector<LimitPlanPoint>& plan) override
    {
        // Emptied before the call, so a failure leaves the caller with no points instead of those
        // of an earlier plan.
        plan.clear();
        WB::MONITORING_PLAN_REV_TAG rev;
        rev.majorRevNumber = static_cast<short>(revision.major);
        rev.minorRevNumber = static_cast<short>(revision.minor);
        int size = 0;
        WB::PlanMeasShortSeq records;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_data->MVGetMonitoringPlan(uid, token, rev, capacity, size, records); });
        if (FAILED(hr))
            return hr;
        // Only what the size names and the room allows; the lists' entries are checked before use.
        const std::size_t count = std::min({records.size(), static_cast<std::size_t>(std::max(size, 0)),
                                            static_cast<std::size_t>(std::max(capacity, 0))});
        for (std::size_t j = 0; j < count; ++j)
        {
            // A point has five limits: 0 to 3 come from the measured limits in order, and 4 from
            // the first archive limit. A record with shorter lists leaves the remaining ones at
            // the defaults of LimitPlanPoint.
            const auto& r = records[j];
            LimitPlanPoint point;
            point.enabled = r.enabled;
            point.freq = r.freq;
            for (std::size_t k = 0; k < 4 && k < r.measLimit.size(); ++k)
            {
                point.state[k] = r.measLimit[k].state;
                point.level[k] = r.measLimit[k].level;
            }
            if (!r.archLimit.empty())
            {
                point.state[4] = r.archLimit[0].state;
                point.level[4] = r.archLimit[0].level;
            }
            plan.push_back(point);
        }
        return hr;
    }
    HRESULT Ping() override { return ViewerPing(m_data, m_pInfo); }

private:
    CViewerServerInfo* m_pInfo;
};
} // namespace

void CRemoteWendleServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    std::lock_guard lock(m_lock);
    m_strMachine = machine;
    m_pInfo = info;
}

// Returns copies of both values taken under one lock, so a caller cannot pair the name of one
// server with the information of another. The remote work that follows does not hold up SetServer.
std::pair<std::string, CViewerServerInfo*> CRemoteWendleServer::Server()
{
    std::lock_guard lock(m_lock);
    return {m_strMachine, m_pInfo};
}

// The class comes from the caller, unlike the snapshot log's fixed one. The second info, after
// made, is the extra constructor argument that CRemoteWendlePortManager keeps for Ping.
HRESULT CRemoteWendleServer::CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreateMade<CRemoteWendlePortManager, WB::IWendleDataPrx>(clsid, machine, info, "IWendleData",
                                                                          made, info);
}

HRESULT CRemoteWendleServer::CreatePermission(std::unique_ptr<IWendlePermission>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreatePermission(machine, info, made);
}

HRESULT CRemoteWendleServer::CreateSnapshotLog(std::unique_ptr<IWendleSnapshotLog>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreateMade<CRemoteWendleSnapshotLog, WH::IWendleSnapshotLogPrx>(
        kWendleSnapshotLogClass, machine, info, "IWendleSnapshotLog", made);
}

HRESULT CRemoteWendleServer::GetReportData(long token, long uid, WendlePortReport& data)
{
    const auto [machine, info] = Server();
    return ViewerGetPortReport(machine, info, token, uid, data);
}
