/*
 * Makes synthetic analyzer sweeps and sends each one as a packed trace that the host must
 * acknowledge. RequestTraces ends the running sender, stores the request and starts rounds of
 * SendSweep. Each round reads the port's compensation under the model lock, lets MakeSweep compute
 * the levels without it, then packs and sends them. MakeSweep touches no member, so the request
 * and the compensation alone decide its shape, and the random source fills in the noise.
 */
#include "Simulator/CJbnSA.h"

#include "Simulator/CJbnMgr.h"
#include "Simulator/CModelLock.h"
#include "Simulator/SimRandom.h"
#include "Simulator/SimTrace.h"

#include "Interfaces/Device/DeviceBodies.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

namespace
{
constexpr std::size_t kSABuffer = 8192;

// Samples nFirst to nLast, both included, draw a level of 0.01 to nModulo / 100 above dOffset:
// modulo 200 with offset -60 gives -59.99 to -58.00. The rows of a profile must cover 0 to 499
// without a gap, since an uncovered sample would stay at level 0.
struct ProfileRow
{
    int nFirst, nLast, nModulo;
    double dOffset;
};

// The zero-span level profiles of ports 1 to 4 (before compensation and reference level).
const std::vector<ProfileRow>& Profile(std::uint16_t usPort)
{
    static const std::vector<ProfileRow> kPort1 = {{0, 359, 200, -60},
                                                   {360, 379, 100, -51},
                                                   {380, 399, 100, -41},
                                                   {400, 489, 250, -22},
                                                   {490, 499, 50, -6}};
    static const std::vector<ProfileRow> kPort2 = {
        {0, 359, 200, -60}, {360, 399, 100, -41}, {400, 489, 250, -22}, {490, 499, 50, -6}};
    static const std::vector<ProfileRow> kPort3 = {
        {0, 105, 100, -39}, {106, 165, 250, 11}, {166, 499, 50, 2}};
    static const std::vector<ProfileRow> kPort4 = {{0, 399, 100, -41}, {400, 499, 50, -6}};
    static const std::vector<ProfileRow> kOther = {{0, 499, 1000, -33}};
    switch (usPort)
    {
    case 1:
        return kPort1;
    case 2:
        return kPort2;
    case 3:
        return kPort3;
    case 4:
        return kPort4;
    default:
        return kOther;
    }
}
} // namespace

CJbnSA::Sweep CJbnSA::MakeSweep(const JBN1SAReqStc& request, double dTestPntComp)
{
    Sweep sweep;
    // Both kinds of sweep are shifted by the same sum of compensation and reference level.
    const double add = dTestPntComp + request.dwRefLevel;
    if (request.dwFreqSpan > 0.0)
    {
        // The step is never finer than 0.005: a span of 1.0 would need about 0.002, so it gets
        // 0.005 and 201 points. Only spans above 2.495 have a wider step.
        sweep.dStep = std::max(request.dwFreqSpan / 499.0, 0.005);
        const double points = std::trunc(request.dwFreqSpan / sweep.dStep) + 1.0;
        // An infinite or huge span from the network must not make the count undefined.
        std::size_t n = 1;
        // An infinite span makes the quotient not a number; it fails both tests and leaves one
        // point.
        if (points >= 500.0)
            n = 500;
        else if (points >= 1.0)
            n = static_cast<std::size_t>(points);
        sweep.dStart = request.dwStartFreq;
        sweep.dResolution = 0.005;
        sweep.dSweepTime = static_cast<double>(n) * request.ulDwellTime;
        double f = sweep.dStart;
        for (std::size_t i = 0; i < n; ++i, f += sweep.dStep)
        {
            const int r = SimRand() % 1000 + 1;
            // Repeated adding of the step drifts a little, so the band test uses the cut
            // frequency. The edges 26.5 and 27.5 themselves count as noise.
            const double q = CJbnPort::CutFrequency(f);
            sweep.levels.push_back((q > 26.5 && q < 27.5 ? r / 1000.0 + 3.0 : r / 100.0 - 33.0) + add);
        }
        return sweep;
    }
    sweep.bZeroSpan = true;
    // Whole-number division: a time span of 1999 gives a step of 3, and one below 500 gives 0, for
    // which the sweep time is set to 500.
    sweep.dStep = static_cast<double>(request.ulTimeSpan / 500);
    sweep.dResolution = 1.0;
    sweep.dSweepTime = request.ulTimeSpan / 500 < 1 ? 500.0 : static_cast<double>(request.ulTimeSpan);
    const std::vector<ProfileRow>& profile = Profile(request.usPortID);
    for (int i = 0; i < 500; ++i)
    {
        const int r = SimRand();
        double level = 0.0;
        for (const ProfileRow& row : profile)
            if (i >= row.nFirst && i <= row.nLast)
                level = (r % row.nModulo + 1) / 100.0 + row.dOffset;
        sweep.levels.push_back(level + add);
    }
    return sweep;
}

void CJbnSA::RequestTraces(const JBN1SAReqStc& request, bool bMulti)
{
    // This must come before the request is stored, because SendSweep reads m_request without a
    // lock.
    EndRunningSender(bMulti); // a running multi trace is replaced after its sweep
    m_request = request;
    // Adding 999 rounds up, so 1500 microseconds become 2 ms. The sum is made in 64 bits because
    // it could wrap in 32 near the top of the range.
    StartRounds(
        bMulti ? static_cast<std::uint32_t>((static_cast<std::uint64_t>(request.ulIntervalTime) + 999) / 1000)
               : 0,
        [] { SimSeedFromCounter(); }, [this] { return SendSweep(); });
}

bool CJbnSA::SendSweep()
{
    // Stays 0 when the port is not found; the sweep is sent all the same.
    double c = 0.0;
    {
        std::lock_guard guard(m_model.lock);
        if (const CJbnPort* port = m_model.cards.GetPort(m_usCard, m_usPort))
            c = port->m_dTestPntComp;
    }
    const Sweep sweep = MakeSweep(m_request, c);
    const SimPackedTrace packed = PackLevels(sweep.levels);
    // The message only points to these words, so they must live until SendAndWaitAck returns.
    std::uint32_t words[zp::device::kMaxPackedWords + 1] = {};
    JBN1SATraceMsgStc msg{};
    msg.ulSeqNum = m_ulSeq++;
    msg.nDataValid = 1;
    msg.bUncal = 0;
    msg.dwTimeSpan = sweep.dSweepTime;
    msg.dwTestPntComp = c;
    msg.Req = m_request;
    // Only the echoed copy gets the mode that was really used; m_request keeps what the host asked
    // for.
    msg.Req.nTraceMode = sweep.bZeroSpan ? 1 : 0;
    msg.dwXStart = sweep.dStart;
    msg.dwXStep = sweep.dStep;
    msg.dwXRes = sweep.dResolution;
    msg.dwYBase = packed.dBase;
    msg.dwYStep = packed.dStep;
    msg.usNumPnts = static_cast<u_short>(packed.codes.size());
    msg.ulPackedVals.ulPackedVals_len =
        static_cast<u_int>(zp::device::PackTraceCodes(packed.codes.data(), packed.codes.size(), words));
    msg.ulPackedVals.ulPackedVals_val = words;
    return m_socket.SendAndWaitAck(0, reinterpret_cast<xdrproc_t>(xdr_JBN1SATraceMsgStc), &msg, kSABuffer);
}
