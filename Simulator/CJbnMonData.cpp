#include "Simulator/CJbnMonData.h"

#include "Simulator/CBrackwaterDoc.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1Records.h"

#include <mutex>

namespace
{
constexpr std::size_t kBuffer = 4096;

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
    msg.ulPackedVals.ulPackedVals_len = static_cast<u_int>(zp::device::PackTraceCodes(codes.data(), n, words));
    msg.ulPackedVals.ulPackedVals_val = words;
    return socket.SendAndWaitAck(0, reinterpret_cast<xdrproc_t>(xdr_JBN1MonDataTraceMsgStc), &msg, kBuffer);
}
} // namespace

CJbnMonData::CJbnMonData(CBrackwaterDoc& doc, std::uint16_t usConnectionId,
                         std::vector<std::pair<std::uint16_t, std::uint16_t>> ports)
    : m_doc(doc), m_usConnectionId(usConnectionId), m_ports(std::move(ports))
{
}

void CJbnMonData::RequestTraces(bool bMulti)
{
    if (bMulti)
        RequestStop(false); // a running multi trace is replaced after its round
    m_ulIntervalMs = 0;     // a running sender ends after its round
    WaitIdle();
    m_ulIntervalMs = bMulti ? kMultiIntervalMs : 0;
    StartSender([this] { Run(); });
}

void CJbnMonData::Run()
{
    std::vector<std::uint32_t> majors(m_ports.size(), 0);
    std::vector<double> frequencies;
    bool bFirst = true;
    bool bTraceFailed = false; // a message failed: the connection is retired
    for (;;)
    {
        std::vector<PortRound> round(m_ports.size());
        {
            // The round's view of the plans: a plan stored meanwhile is seen before or after, never half.
            std::lock_guard guard(m_doc.m_lock);
            std::vector<std::vector<SimPlanPoint>> listPoints;
            bool bRebuild = bFirst;
            for (std::size_t i = 0; i < m_ports.size(); ++i)
            {
                const CJbnPort* port = m_doc.m_jbnMgr.GetPort(m_ports[i].first, m_ports[i].second);
                if (!port)
                    continue;
                if (bFirst || port->m_ulPlanMajor != majors[i])
                    bRebuild = true;
                majors[i] = port->m_ulPlanMajor;
            }
            for (std::size_t i = 0; bRebuild && i < m_ports.size(); ++i)
            {
                const CJbnPort* port = m_doc.m_jbnMgr.GetPort(m_ports[i].first, m_ports[i].second);
                listPoints.push_back(port ? port->BuildPlanPoints() : std::vector<SimPlanPoint>{});
                SortByFrequency(listPoints.back());
            }
            if (bRebuild)
                frequencies = MergeFrequencies(listPoints);
            for (std::size_t i = 0; i < m_ports.size(); ++i)
            {
                PortRound& r = round[i];
                r.usCard = m_ports[i].first;
                r.usPort = m_ports[i].second;
                if (const CJbnPort* port = m_doc.m_jbnMgr.GetPort(r.usCard, r.usPort))
                {
                    r.dTestPntComp = port->m_dTestPntComp;
                    r.ulMajor = port->m_ulPlanMajor;
                    r.ulMinor = port->m_ulPlanMinor;
                    r.points = port->BuildPlanPoints();
                    SortByFrequency(r.points);
                }
            }
            bFirst = false;
        }
        // Any failed message, the frequency message too, ends the connection: its socket is gone.
        bool bStop = bTraceFailed = !SendTrace(m_socket, m_ulSeq, nullptr, 0.5, 0.005, FrequencyCodes(frequencies));
        for (std::size_t i = 0; !bStop && i < round.size(); ++i)
        {
            const SimPackedTrace trace = PackPortTrace(frequencies, round[i].points);
            if (!SendTrace(m_socket, m_ulSeq, &round[i], trace.dBase, trace.dStep, trace.codes))
                bStop = bTraceFailed = true;
        }
        const std::uint32_t interval = m_ulIntervalMs;
        if (bStop || interval == 0 || StopRequested() || !SleepMs(interval) || m_ulIntervalMs == 0)
            break;
    }
    m_ulIntervalMs = 0;
    if (bTraceFailed)
    {
        std::lock_guard guard(m_doc.m_lock);
        m_doc.m_jbnMgr.RetireMonData(this);
    }
}
