/*
 * Produces the synthetic results of a demodulator connection: a request is stored and a sender
 * started, and each round builds the next message from that request and the running cycles, sends
 * it and waits for the acknowledgement.
 */
#include "Simulator/CJbnDemod.h"

#include "Simulator/CConstellationGen.h"
#include "Simulator/SimRandom.h"

#include <ctime>
#include <memory>
#include <mutex>

namespace
{
constexpr std::size_t kDemodBuffer = 8192;
std::mutex g_toggleLock;
int g_nNextMode = 1; // the toggle of requests without a mode: 1, 2, 1, ...
} // namespace

void CJbnDemod::ResetModeToggle()
{
    std::lock_guard guard(g_toggleLock);
    g_nNextMode = 1;
}

void CJbnDemod::RequestTraces(const Jbn3DemodReqXdrStc& request, bool bMulti)
{
    // The old sender must have ended before m_request is written, since NextResult reads it
    // without a lock.
    EndRunningSender(bMulti);
    m_request = request;
    StartRounds(
        bMulti ? kMultiIntervalMs : 0, [] { SimSeedFromTime(); }, [this] { return SendResult(); });
}

Jbn3DemodReturnXdrStc CJbnDemod::NextResult(std::vector<std::int32_t>& points)
{
    Jbn3DemodReturnXdrStc msg{};
    msg.ulMsgSeqNum = ++m_ulSeq;
    msg.timeStamp = static_cast<u_int>(std::time(nullptr));
    msg.Config = m_request;
    msg.status = 0;
    msg.carrierLevel = static_cast<short>(100 * m_usLevelCycle + m_request.carrierLevel);
    m_usLevelCycle = static_cast<std::uint16_t>((m_usLevelCycle + 1) % 10);
    // The cycle starts at 5, so MER runs 2000, 1900 and so on to 700 at 18, then 3000 with status
    // 2 at 19, then 2500 at 0.
    if (m_usMerCycle == 19)
    {
        msg.mer = 3000;
        msg.status = 2;
    }
    else
        msg.mer = static_cast<short>(2500 - 100 * m_usMerCycle);
    m_usMerCycle = static_cast<std::uint16_t>((m_usMerCycle + 1) % 20);
    const std::uint16_t port = m_request.usPortID;
    if (port == 1 || port == 3)
        msg.mode = 1;
    else if (port == 2)
        msg.mode = 2;
    else if (m_request.mode != 0)
        msg.mode = static_cast<short>(m_request.mode);
    else
    {
        // Only requests without a mode on ports other than 1 to 3 advance the toggle; senders of
        // several connections share it.
        std::lock_guard guard(g_toggleLock);
        msg.mode = static_cast<short>(g_nNextMode);
        g_nNextMode = g_nNextMode == 1 ? 2 : 1;
    }
    points = CConstellationGen::ForPort(port)->Fill(msg.mode);
    msg.numErredSymbols = 0;
    msg.constellationData.constellationData_len = static_cast<u_int>(points.size());
    // The message only borrows the points, so the caller's vector must stay alive and unchanged
    // until it is sent.
    msg.constellationData.constellationData_val = points.data();
    return msg;
}

bool CJbnDemod::SendResult()
{
    std::vector<std::int32_t> points;
    Jbn3DemodReturnXdrStc msg = NextResult(points);
    return m_socket.SendAndWaitAck(0, reinterpret_cast<xdrproc_t>(xdr_Jbn3DemodReturnXdrStc), &msg,
                                   kDemodBuffer);
}
