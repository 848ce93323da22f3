// The merged frequency list is made again only on the first round and when a port's plan revision changed;
// every round draws its levels afresh, copies what it sends under the model lock and sends without it.
#include "Simulator/CJbnMonData.h"

#include "Simulator/CJbnMgr.h"
#include "Simulator/CModelLock.h"
#include "Simulator/SimPushLog.h"
#include "Simulator/SimTrace.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1Records.h"

#include <cstddef>
#include <memory>
#include <mutex>

namespace
{
constexpr std::size_t kMonDataBuffer = 4096;

// The frequencies and levels of one port as the round made them.
struct PortRound
{
    std::uint16_t usCard = 0, usPort = 0;
    double dTestPntComp = 0.0;
    std::uint32_t ulMajor = 0, ulMinor = 0;
    std::vector<SimPlanPoint> points;
};

bool SendTrace(CSimDataSocket& socket, std::uint32_t& seq, const PortRound* port, double base, double step,
               const std::vector<std::uint16_t>& codes)
{
    JBN1MonDataTraceMsgStc msg{};
    std::uint32_t words[zp::device::kMaxPackedWords + 1] = {};
    const std::size_t n = codes.size() < kSimMaxTracePoints ? codes.size() : kSimMaxTracePoints;
    msg.ulSeqNum = seq++;
    if (port)
    {
        msg.dwTestPntComp = port->dTestPntComp;
        msg.usJBNID = port->usCard;
        msg.usPortID = port->usPort;
        msg.MonPlanRev = {port->ulMajor, port->ulMinor};
    }
    msg.dwBase = base;
    msg.dwStep = step;
    msg.usNumPnts = static_cast<u_short>(n);
    msg.ulPackedVals.ulPackedVals_len =
        static_cast<u_int>(zp::device::PackTraceCodes(codes.data(), n, words));
    msg.ulPackedVals.ulPackedVals_val = words;
    return socket.SendAndWaitAck(0, reinterpret_cast<xdrproc_t>(xdr_JBN1MonDataTraceMsgStc), &msg,
                                 kMonDataBuffer);
}
} // namespace

CJbnMonData::CJbnMonData(SimCardModel model, std::uint16_t usConnectionId,
                         std::vector<std::pair<std::uint16_t, std::uint16_t>> ports)
    : CSimConnection(model), m_usConnectionId(usConnectionId), m_ports(std::move(ports))
{
}

void CJbnMonData::RequestTraces(bool bMulti)
{
    EndRunningSender(bMulti); // a running multi trace is replaced after its round
    StartRounds(
        bMulti ? kMultiIntervalMs : 0,
        [this]
        {
            // Each sender starts from the plans as they are.
            m_bFirstRound = true;
            m_majors.assign(m_ports.size(), 0);
        },
        [this] { return SendRound(); });
}

bool CJbnMonData::SendRound()
{
    std::vector<PortRound> round(m_ports.size());
    {
        // The round's view of the plans: a plan stored meanwhile is seen before or after, never half.
        std::lock_guard guard(m_model.lock);
        std::vector<std::vector<SimPlanPoint>> listPoints;
        bool bRebuild = m_bFirstRound;
        for (std::size_t i = 0; i < m_ports.size(); ++i)
        {
            const CJbnPort* port = m_model.cards.GetPort(m_ports[i].first, m_ports[i].second);
            if (!port)
                continue;
            if (m_bFirstRound || port->m_ulPlanMajor != m_majors[i])
                bRebuild = true;
            m_majors[i] = port->m_ulPlanMajor;
        }
        for (std::size_t i = 0; bRebuild && i < m_ports.size(); ++i)
        {
            const CJbnPort* port = m_model.cards.GetPort(m_ports[i].first, m_ports[i].second);
            listPoints.push_back(port ? port->BuildPlanPoints() : std::vector<SimPlanPoint>{});
            SortByFrequency(listPoints.back());
        }
        if (bRebuild)
            m_frequencies = MergeFrequencies(listPoints);
        for (std::size_t i = 0; i < m_ports.size(); ++i)
        {
            PortRound& r = round[i];
            r.usCard = m_ports[i].first;
            r.usPort = m_ports[i].second;
            if (const CJbnPort* port = m_model.cards.GetPort(r.usCard, r.usPort))
            {
                r.dTestPntComp = port->m_dTestPntComp;
                r.ulMajor = port->m_ulPlanMajor;
                r.ulMinor = port->m_ulPlanMinor;
                r.points = port->BuildPlanPoints();
                SortByFrequency(r.points);
            }
        }
        m_bFirstRound = false;
    }
    // Any failed message, the frequency message too, ends the connection: its socket is gone.
    const std::vector<std::uint16_t> frequencyCodes = FrequencyCodes(m_frequencies);
    if (!SendTrace(m_socket, m_ulSeq, nullptr, 0.5, 0.005, frequencyCodes))
        return false;
    for (const PortRound& port : round)
    {
        const SimPackedTrace trace = PackPortTrace(m_frequencies, port.points);
        SimLogPush(port.usCard, port.usPort, 0.5, 0.005, frequencyCodes, trace.dBase, trace.dStep,
                   trace.codes);
        if (!SendTrace(m_socket, m_ulSeq, &port, trace.dBase, trace.dStep, trace.codes))
            return false;
    }
    return true;
}
