/*
 * Serves scripted answers to the application through the objects it asks CFakeServerSide to
 * create. Those objects hold shared pointers to the scripts, counters and catalogue, so a test can
 * set answers beforehand and still read what was recorded after the application has destroyed
 * them. Each creation checks its scripted HRESULT first and on failure returns without touching
 * the caller's pointer. The snapshot calls all pass through one helper that records the call and
 * picks its result, and they move data only when both the HRESULT and the return code report
 * success.
 */
#include "WendleFakes.h"

namespace
{
// Forwards to the shared scripted manager, so that the test sees every object's calls in one place.
class CForwardingPortManager final : public IWendlePortManager
{
public:
    explicit CForwardingPortManager(std::shared_ptr<CFakePortManager> to) : m_to(std::move(to)) {}
    HRESULT MVConnect(long t, const WendlePorts& p, unsigned short q, unsigned& id) override
    {
        return m_to->MVConnect(t, p, q, id);
    }
    HRESULT MVCheckConnection(unsigned id, long uid) override { return m_to->MVCheckConnection(id, uid); }
    HRESULT MVReqMultTrace(unsigned id, long uid, unsigned long i) override
    {
        return m_to->MVReqMultTrace(id, uid, i);
    }
    HRESULT MVHaltMultTrace(unsigned id, long uid) override { return m_to->MVHaltMultTrace(id, uid); }
    HRESULT MVReadTrace(unsigned id, long uid, int room, short mode, WendleReadReply& r) override
    {
        return m_to->MVReadTrace(id, uid, room, mode, r);
    }
    HRESULT MVDisconnect(unsigned id, long uid) override { return m_to->MVDisconnect(id, uid); }
    HRESULT Ping() override { return m_to->Ping(); }
    HRESULT MVGetMonitoringPlan(long uid, long token, WendlePlanRevision rev, int capacity,
                                std::vector<LimitPlanPoint>& plan) override
    {
        return m_to->MVGetMonitoringPlan(uid, token, rev, capacity, plan);
    }

private:
    std::shared_ptr<CFakePortManager> m_to;
};
} // namespace

// Array 0 carries the point index as its raw value and array 1 the same raw level at every point.
// With raw level 30, each level unpacks to -10 + 30 * 0.5 = 5. The points must fit in 2 *
// kWendlePackedWords, because array 1 starts right after that space.
WendleReadReply MakeWendleReply(int points, std::uint16_t rawLevel, WendlePlanRevision rev, double tpc)
{
    WendleReadReply reply;
    reply.numArrays = 2;
    reply.numPoints = points;
    reply.base = {5.0, -10.0};
    reply.step = {0.1, 0.5};
    reply.packed.assign(2 * kWendlePackedWords, 0);
    for (int p = 0; p < points; ++p)
    {
        const auto put = [&](int t, std::uint16_t raw)
        {
            // Two points share one 32-bit word, the even one in the low half and the odd one in
            // the high half. Point 5 of array 1 goes to the high half of word kWendlePackedWords +
            // 2. The masks keep the neighbour already written there.
            auto& word = reinterpret_cast<std::uint32_t&>(reply.packed[t * kWendlePackedWords + p / 2]);
            word = p % 2 == 0 ? (word & 0xFFFF0000u) | raw : (word & 0xFFFFu) | (std::uint32_t(raw) << 16);
        };
        put(0, static_cast<std::uint16_t>(p));
        put(1, rawLevel);
    }
    WendleTraceInfo info;
    info.numDataPoints = static_cast<std::uint16_t>(points);
    info.testPointComp = tpc;
    info.monPlanRev = rev;
    reply.info = {info, info};
    return reply;
}

HRESULT CFakePermission::CheckPermission(long, long bit, long& granted, long& code)
{
    ++*m_calls;
    // The queue must hold at least one answer. Popping only while more than one is left keeps the
    // last for all later calls.
    FakePermissionAnswer answer = m_answers->front();
    if (m_answers->size() > 1)
        m_answers->pop_front();
    // A query for another bit gets nothing granted, but still uses up an answer and returns its
    // code and HRESULT.
    granted = bit == kWendleMonitoringBit ? answer.granted : 0;
    code = answer.code;
    return answer.hr;
}

HRESULT CFakeServerSide::CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made)
{
    lastClsid = clsid;
    // The count goes up even when the creation fails, so a retry after a failed first creation is
    // answered by liveManagerHr.
    const HRESULT hr = managersMade++ == 0 ? managerHr : liveManagerHr;
    if (FAILED(hr))
        return hr;
    made = std::make_unique<CForwardingPortManager>(manager);
    return S_OK;
}

HRESULT CFakeServerSide::CreatePermission(std::unique_ptr<IWendlePermission>& made)
{
    if (FAILED(permissionHr))
        return permissionHr;
    made = std::make_unique<CFakePermission>(permissions, permissionCalls);
    return S_OK;
}

HRESULT CFakeSnapshotLog::Answer(const char* call, long& rc)
{
    m_c->calls.push_back(call);
    // A call without a scripted entry gets code 0 and S_OK. Testing count first keeps the lookup
    // from adding entries to the maps.
    rc = m_c->codes.count(call) ? m_c->codes[call] : 0;
    return m_c->results.count(call) ? m_c->results[call] : S_OK;
}

HRESULT CFakeSnapshotLog::LogSnapshot(long, const WendleSnapshotHeader& header, long& rc)
{
    const HRESULT hr = Answer("LogSnapshot", rc);
    if (SUCCEEDED(hr) && rc == 0)
    {
        m_c->header = header;
        m_c->haveHeader = true;
        // A new header starts a new snapshot, so the flags then tell only what was logged after
        // it. The old block and properties stay stored until overwritten.
        m_c->haveBlock = m_c->haveProperties = false;
    }
    return hr;
}

HRESULT CFakeSnapshotLog::RetrieveSnapshot(long, long uid, std::string& label, std::string& user, long& rc)
{
    const HRESULT hr = Answer("RetrieveSnapshot", rc);
    // Recorded even when the call is scripted to fail.
    m_c->retrievedUid = uid;
    if (SUCCEEDED(hr) && rc == 0)
    {
        label = m_c->header.label;
        user = m_c->user;
    }
    return hr;
}

HRESULT CFakeSnapshotLog::LogOCData(long, const std::vector<std::uint8_t>& block, long& rc)
{
    const HRESULT hr = Answer("LogOCData", rc);
    if (SUCCEEDED(hr) && rc == 0)
    {
        m_c->block = block;
        m_c->haveBlock = true;
    }
    return hr;
}

HRESULT CFakeSnapshotLog::RetrieveOCData(long, unsigned long& size, std::vector<std::uint8_t>& block,
                                         long& rc)
{
    const HRESULT hr = Answer("RetrieveOCData", rc);
    // On entry size is the caller's room, on success the block's length. Each offered room is
    // kept, so that a test can follow how the caller grows its buffer.
    m_c->rooms.push_back(size);
    if (FAILED(hr) || rc != 0)
        return hr;
    // With a block of 100 bytes, a room of 64 gives code 10 with a successful HRESULT and leaves
    // size and block alone, while a room of exactly 100 succeeds.
    if (m_c->tooSmallForever || size < m_c->block.size())
    {
        rc = 10;
        return hr;
    }
    block = m_c->block;
    size = static_cast<unsigned long>(block.size());
    return hr;
}

HRESULT CFakeSnapshotLog::LogProperties(long, const WendleSnapshotProperties& properties, long& rc)
{
    const HRESULT hr = Answer("LogProperties", rc);
    if (SUCCEEDED(hr) && rc == 0)
    {
        m_c->properties = properties;
        m_c->haveProperties = true;
    }
    return hr;
}

HRESULT CFakeSnapshotLog::RetrieveProperties(long, WendleSnapshotProperties& properties, long& rc)
{
    const HRESULT hr = Answer("RetrieveProperties", rc);
    if (SUCCEEDED(hr) && rc == 0)
        properties = m_c->properties;
    return hr;
}

HRESULT CFakeServerSide::CreateSnapshotLog(std::unique_ptr<IWendleSnapshotLog>& made)
{
    if (FAILED(snapshotLogHr))
        return snapshotLogHr;
    made = std::make_unique<CFakeSnapshotLog>(catalogue);
    return S_OK;
}

HRESULT CFakeServerSide::GetReportData(long, long, WendlePortReport& data)
{
    // Counted before the failure check, so failed requests show up too.
    ++reportCalls;
    if (FAILED(reportHr))
        return reportHr;
    data = report;
    return S_OK;
}
