// The port's spectrum analyzer and demodulator through real processes: the live road's site (ZPSecurity,
// Brenmarsh and the side servers' stand-ins under IceGrid), a headless Brackwater with a JBN1 card in slot 2
// and a JBN3 card in slot 3 (127.117.N.2, one N per test) taken up through the control-unit manager, and the
// test process as the viewer: it calls the port manager's ISpectrumAnalyzerData and IDemodulationData over
// Ice, as an analyzer window does.
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "ZpTesting.h"

#include "BRENMARSHLibAnalyzer.h"
#include "BRENMARSHLibDemod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned short kDemodSlot = 3;
constexpr int kJbn3Type = 8;
constexpr short kAnalyzerQueue = 10;
constexpr HRESULT kNoNewTrace = static_cast<HRESULT>(0x00044315);
constexpr HRESULT kNothingWaiting = static_cast<HRESULT>(0x00044313);
constexpr HRESULT kAnalyzerNoFreeConnection = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kAnalyzerNotConnected = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kNotYours = static_cast<HRESULT>(0x80044023u);

// Polls `read` (every 50 ms) until it answers something other than "nothing new", for at most `limit`.
HRESULT ReadUntilData(const std::function<HRESULT()>& read, std::chrono::seconds limit = 30s)
{
    const auto until = Clock::now() + limit;
    HRESULT hr = kNoNewTrace;
    while (Clock::now() < until)
    {
        hr = read();
        if (hr != kNoNewTrace && hr != kNothingWaiting)
            return hr;
        std::this_thread::sleep_for(50ms);
    }
    return hr;
}

// The MER of the simulator's demodulator result with this sequence number: a cycle of twenty that starts at
// its sixth step (2000, 1900, ... 700, then 3000 with status 2, then 2500, 2400, ...).
int ExpectedMer(int sequence)
{
    const int cycle = (sequence + 4) % 20;
    return cycle == 19 ? 3000 : 2500 - 100 * cycle;
}

class AnalyzerRoadProcessTest : public LiveRoadProcessTest
{
protected:
    // The unit with its JBN1 card in slot 2 and the JBN3 card in slot 3.
    void TakeUpBothCards(const std::string& unitAddress)
    {
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(unitAddress, {}, {CExtraCard{kDemodSlot, kJbn3Type}}));
        ASSERT_EQ(1u, m_cardPorts.count(kDemodSlot)) << "the card of slot " << kDemodSlot;
    }
    std::shared_ptr<B::ISpectrumAnalyzerDataPrx> Analyzer()
    {
        return MakeAs<B::ISpectrumAnalyzerDataPrx>(CLSID_JBNPortManager, "ISpectrumAnalyzerData");
    }
    std::shared_ptr<B::IDemodulationDataPrx> Demodulator()
    {
        return MakeAs<B::IDemodulationDataPrx>(CLSID_JBNPortManager, "IDemodulationData");
    }
    HRESULT SAConnect(B::ISpectrumAnalyzerDataPrx& sa, int uid, int& id)
    {
        return Patiently([&] { return sa.SAConnect(m_token, uid, kAnalyzerQueue, id); });
    }
    HRESULT DemodConnect(B::IDemodulationDataPrx& demod, int uid, int& id)
    {
        return Patiently([&] { return demod.DemodConnect(m_token, uid, kAnalyzerQueue, id); });
    }
    // One sweep asked for and read back.
    HRESULT OneSweep(B::ISpectrumAnalyzerDataPrx& sa, int id, int uid, B::SACramTrace& trace)
    {
        const HRESULT asked = Patiently([&] { return sa.SAReqSnglTrace(id, uid); });
        if (FAILED(asked))
            return asked;
        short waiting = 0;
        return ReadUntilData(
            [&] { return Patiently([&] { return sa.SAReadTrace(id, uid, 0, trace, waiting); }); });
    }
};

// Centre 30 MHz and a span of 10 MHz give a sweep of 500 points from 25 MHz, a span of 1 MHz one of 201
// points, and no span a time trace of 500 points.
TEST_F(AnalyzerRoadProcessTest, TheAnalyzerSweepsWhatTheViewerSet)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpBothCards("127.117.1.2"));
    auto sa = Analyzer();
    ASSERT_NE(nullptr, sa) << "the port manager's ISpectrumAnalyzerData";
    const int uid = m_ports[0];
    int id = -1;
    ASSERT_HR(S_OK, SAConnect(*sa, uid, id));
    EXPECT_EQ(0, id) << "the port's first analyzer slot";
    EXPECT_HR(S_OK, Patiently([&] { return sa->SACheckConnection(id, uid); }));

    ASSERT_HR(S_OK, Patiently([&] { return sa->SAPutCenterFreq(id, uid, 30.0); }));
    ASSERT_HR(S_OK, Patiently([&] { return sa->SAPutFreqSpan(id, uid, 10.0); }));
    double start = 0;
    ASSERT_HR(S_OK, Patiently([&] { return sa->SAGetStartFreq(id, uid, start); }));
    EXPECT_DOUBLE_EQ(25.0, start);

    struct Case
    {
        double span;
        int points;
        short traceMode;
    };
    for (const Case& c : {Case{10.0, 500, 0}, Case{1.0, 201, 0}, Case{0.0, 500, 1}})
    {
        SCOPED_TRACE("span " + std::to_string(c.span));
        ASSERT_HR(S_OK, Patiently([&] { return sa->SAPutFreqSpan(id, uid, c.span); }));
        B::SACramTrace trace;
        ASSERT_HR(S_OK, OneSweep(*sa, id, uid, trace));
        EXPECT_EQ(1, trace.nDataValid);
        EXPECT_EQ(c.points, trace.nNumDataPnts);
        EXPECT_EQ(c.traceMode, trace.Config.nTraceMode);
        EXPECT_DOUBLE_EQ(30.0, trace.Config.dwCenterFreq);
        EXPECT_DOUBLE_EQ(c.span, trace.Config.dwFreqSpan);
        // Two points to a word.
        EXPECT_GE(trace.ulPackedVals.size(), static_cast<std::size_t>((c.points + 1) / 2));
        if (c.traceMode == 0)
        {
            // A frequency sweep starts at the start frequency and steps at least 5 kHz.
            EXPECT_NEAR(30.0 - c.span / 2, trace.dwXStart, 1e-9);
            EXPECT_NEAR(std::max(c.span / 499.0, 0.005), trace.dwXStep, 1e-9);
        }
        else
        {
            // A time trace: its axis is time, each point one five-hundredth of the time span.
            EXPECT_DOUBLE_EQ(1.0, trace.dwXRes);
            EXPECT_GT(trace.dwTimeSpan, 0.0);
        }
    }

    EXPECT_HR(S_OK, Patiently([&] { return sa->SADisconnect(id, uid); }));
    EXPECT_HR(kAnalyzerNotConnected, Patiently([&] { return sa->SACheckConnection(id, uid); }));
}

// The JBN3 card's demodulator: repeated results about every 500 ms, whatever interval was asked, each with
// the simulator's MER of its sequence number.
TEST_F(AnalyzerRoadProcessTest, TheDemodulatorDeliversAResultAboutEveryHalfSecond)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpBothCards("127.117.2.2"));
    auto demod = Demodulator();
    ASSERT_NE(nullptr, demod) << "the port manager's IDemodulationData";
    const int uid = m_cardPorts[kDemodSlot][0];
    int id = -1;
    ASSERT_HR(S_OK, DemodConnect(*demod, uid, id));
    EXPECT_GT(id, 0);
    EXPECT_HR(S_OK, Patiently([&] { return demod->DemodCheckConnection(id, uid); }));
    ASSERT_HR(S_OK, Patiently([&] { return demod->DemodReqMultTrace(id, uid, 100000); }));

    // Nine seconds of reads every 40 ms: a result read alone (nothing else waiting) came within the last
    // poll, so such reads time the results' spacing whatever the load did to the reads between them.
    struct Arrival
    {
        Clock::time_point at;
        short waiting = 0;
        B::DemodData data;
    };
    std::vector<Arrival> arrivals;
    const auto until = Clock::now() + 9s;
    while (Clock::now() < until)
    {
        Arrival read;
        const HRESULT hr =
            Patiently([&] { return demod->DemodReadTrace(id, uid, 0, read.data, read.waiting); });
        read.at = Clock::now();
        if (hr == S_OK)
            arrivals.push_back(read);
        else
            ASSERT_TRUE(hr == kNothingWaiting || hr == kNoNewTrace) << Hex(hr);
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_HR(S_OK, Patiently([&] { return demod->DemodHaltMultTrace(id, uid); }));

    ASSERT_GE(arrivals.size(), 10u) << "a result about every 500 ms for nine seconds";
    EXPECT_LE(arrivals.size(), 20u) << "a result about every 500 ms, not at the 100 ms asked";
    std::vector<const Arrival*> alone;
    for (const Arrival& a : arrivals)
        if (a.waiting == 1)
            alone.push_back(&a);
    ASSERT_GE(alone.size(), 2u) << "results read as they came";
    const double spacingMs =
        std::chrono::duration<double, std::milli>(alone.back()->at - alone.front()->at).count() /
        static_cast<double>(alone.back()->data.ulMsgSeqNum - alone.front()->data.ulMsgSeqNum);
    EXPECT_GT(spacingMs, 350.0);
    EXPECT_LT(spacingMs, 800.0);
    // The MER cycle came round: the twentieth step's 3000 with status 2, then 2500.
    EXPECT_GE(arrivals.back().data.ulMsgSeqNum, 16);
    for (std::size_t k = 0; k < arrivals.size(); ++k)
    {
        const B::DemodData& d = arrivals[k].data;
        SCOPED_TRACE("result " + std::to_string(d.ulMsgSeqNum));
        EXPECT_EQ(static_cast<int>(k) + 1, d.ulMsgSeqNum) << "no result lost or repeated";
        EXPECT_EQ(ExpectedMer(d.ulMsgSeqNum), d.mer);
        EXPECT_EQ(ExpectedMer(d.ulMsgSeqNum) == 3000 ? 2 : 0, d.status);
        EXPECT_EQ(0, d.Config.usPortId);
        EXPECT_EQ(static_cast<short>(kDemodSlot), d.Config.usJbnId);
        EXPECT_GT(d.constellationData.length, 0);
        EXPECT_EQ(512u, d.constellationData.data.size());
    }

    EXPECT_HR(S_OK, Patiently([&] { return demod->DemodDisconnect(id, uid); }));
    EXPECT_HR(kNotYours, Patiently([&] { return demod->DemodCheckConnection(id, uid); }))
        << "a closed id names no connection";
}

// The simulated card serves two analyzer or demodulator connections: the third, of either kind, is refused
// and leaves nothing open; once one closes, the next connect gets its place. Each connection is made
// through a manager object of its own, which disconnects it.
TEST_F(AnalyzerRoadProcessTest, AThirdConnectionOnOneCardIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpBothCards("127.117.3.2"));
    struct Open
    {
        std::shared_ptr<B::ISpectrumAnalyzerDataPrx> sa;
        std::shared_ptr<B::IDemodulationDataPrx> demod;
        int uid = 0;
        int id = -1;
    };
    const auto connect = [&](bool analyzer, int uid, Open& open)
    {
        open.uid = uid;
        if (analyzer)
        {
            open.sa = Analyzer();
            return open.sa ? SAConnect(*open.sa, uid, open.id) : E_NOINTERFACE;
        }
        open.demod = Demodulator();
        return open.demod ? DemodConnect(*open.demod, uid, open.id) : E_NOINTERFACE;
    };
    const auto disconnect = [&](const Open& open)
    {
        return open.sa ? Patiently([&] { return open.sa->SADisconnect(open.id, open.uid); })
                       : Patiently([&] { return open.demod->DemodDisconnect(open.id, open.uid); });
    };

    // The JBN1 card: two analyzers, then a third.
    const std::vector<int> jbn1 = m_ports;
    Open first, second, refused;
    ASSERT_HR(S_OK, connect(true, jbn1[0], first));
    ASSERT_HR(S_OK, connect(true, jbn1[1], second));
    EXPECT_HR(kAnalyzerNoFreeConnection, connect(true, jbn1[2], refused));
    EXPECT_HR(kAnalyzerNotConnected, Patiently([&] { return refused.sa->SACheckConnection(0, jbn1[2]); }))
        << "the refused connect's slot is free";

    // The JBN3 card: a demodulator and an analyzer share the card's two places.
    const std::vector<int> jbn3 = m_cardPorts[kDemodSlot];
    Open demod, analyzer, refusedDemod, refusedAnalyzer;
    ASSERT_HR(S_OK, connect(false, jbn3[0], demod));
    ASSERT_HR(S_OK, connect(true, jbn3[1], analyzer));
    EXPECT_HR(kAnalyzerNoFreeConnection, connect(false, jbn3[2], refusedDemod));
    // The refused connect used id n + 1 all the same, and nothing holds it.
    EXPECT_HR(kNotYours,
              Patiently([&] { return refusedDemod.demod->DemodCheckConnection(demod.id + 1, jbn3[2]); }));
    EXPECT_HR(kAnalyzerNoFreeConnection, connect(true, jbn3[3], refusedAnalyzer));

    // A freed place is taken again.
    ASSERT_HR(S_OK, disconnect(second));
    Open third;
    EXPECT_HR(S_OK, connect(true, jbn1[2], third));
    ASSERT_HR(S_OK, disconnect(demod));
    Open again;
    EXPECT_HR(S_OK, connect(false, jbn3[2], again));
    EXPECT_EQ(demod.id + 2, again.id) << "ids from one counter, the refused connect's used up";

    for (const Open* open : {&first, &third, &analyzer, &again})
        EXPECT_HR(S_OK, disconnect(*open));
}
} // namespace
} // namespace zp::server::test
