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
    FakePermissionAnswer answer = m_answers->front();
    if (m_answers->size() > 1)
        m_answers->pop_front();
    granted = bit == kWendleMonitoringBit ? answer.granted : 0;
    code = answer.code;
    return answer.hr;
}

HRESULT CFakeServerSide::CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made)
{
    lastClsid = clsid;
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
