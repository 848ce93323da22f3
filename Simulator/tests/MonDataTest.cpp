// The monitoring-data program over RPC with a test host that listens and acknowledges: the connection
// table and its checks, the frequency list shared by the ports, the traces and their packing, sequence
// numbers, the multi-trace rounds and their replacement, plan changes, and connections that fail.
#include "SimTestSupport.h"

#include "Simulator/SimRandom.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Interfaces/Device/QNBCOMMSVR.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A decoded monitoring-data message with its 16-bit values unpacked.
struct Trace
{
    u_int seq = 0;
    u_short card = 0, port = 0;
    double base = 0, step = 0, tpc = 0;
    u_int major = 0;
    std::vector<std::uint16_t> values;
};

Trace Decode(const ReceivedData& m)
{
    const CDecodedMessage<JBN1MonDataTraceMsgStc> rec(
        m, reinterpret_cast<xdrproc_t>(xdr_JBN1MonDataTraceMsgStc));
    if (!rec)
        return {};
    return {rec->ulSeqNum,
            rec->usJBNID,
            rec->usPortID,
            rec->dwBase,
            rec->dwStep,
            rec->dwTestPntComp,
            rec->MonPlanRev.uMajorRevNo,
            UnpackValues(rec->ulPackedVals.ulPackedVals_val, rec->usNumPnts)};
}

struct SimMonData : CSimProgramsTest
{
    CLIENT* mon = nullptr;
    SimMonData() : CSimProgramsTest({{&mon, JBN1MONDATASVR}}) {}

    // Card in service, port enabled and monitored, with a plan of these frequencies (ids 0, 1, ...).
    void Ready(u_short card, u_short port, std::vector<double> freqs, u_int major = 1)
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetCard(card)->m_usState = 1;
        CJbnPort* p = sim.Doc().m_jbnMgr.GetPort(card, port);
        p->m_usPortState = 1;
        p->m_usMonState = 1;
        std::vector<SimMeasurement> meas;
        for (std::size_t i = 0; i < freqs.size(); ++i)
        {
            SimMeasurement m;
            m.ulMeasId = static_cast<std::uint32_t>(i);
            m.nEnabled = 1;
            m.dFreq = freqs[i];
            meas.push_back(m);
        }
        p->PutPlan(major, 0, meas);
    }
    u_int Connect(std::uint16_t hostPort, std::vector<std::pair<u_short, u_short>> ports)
    {
        JBN1MonConnectReqStc a{};
        std::strcpy(a.szIPAddr, "127.0.0.1");
        a.usSocketPort = hostPort;
        a.usNumPorts = static_cast<u_short>(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i)
            a.Ports[i] = {ports[i].first, ports[i].second};
        return SimCall(jbn1mondatasvr_connect_1, mon, a);
    }
    u_int Request(enum clnt_stat (*stub)(JBN1MonDataReqStc*, u_int*, CLIENT*), std::uint16_t id,
                  u_int interval = 0)
    {
        return SimCall(stub, mon, JBN1MonDataReqStc{id, 0, interval});
    }
    std::uint16_t Count()
    {
        std::lock_guard guard(sim.Doc().m_lock);
        return sim.Doc().m_jbnMgr.m_usMonDataCount;
    }
};
} // namespace

// Eight connections are open at most; the ninth is refused and the eight still serve.
TEST_F(SimMonData, NinthConnectionRefused)
{
    Ready(1, 0, {10.0});
    std::vector<std::unique_ptr<CFakeDataHost>> hosts;
    for (int i = 0; i < 9; ++i)
        hosts.push_back(std::make_unique<CFakeDataHost>());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Connect(hosts[i]->Port(), {{1, 0}}), 0u) << i;
    EXPECT_EQ(Connect(hosts[8]->Port(), {{1, 0}}), kTooMany);
    EXPECT_EQ(Count(), 8);
    EXPECT_EQ(hosts[8]->Accepted(), 0);
    EXPECT_EQ(Request(jbn1mondatasvr_mondatareqsngltrace_1, hosts[7]->Port()), 0u);
    EXPECT_EQ(hosts[7]->WaitFor(2).size(), 2u); // the frequency message and the port's trace
    EXPECT_EQ(Request(jbn1mondatasvr_disconnect_1, hosts[0]->Port()), 0u);
    EXPECT_EQ(Connect(hosts[8]->Port(), {{1, 0}}), 0u);
}

// A port that is not ready, a card not in service, a bad port count or an unknown id open nothing.
TEST_F(SimMonData, RefusedRequests)
{
    CFakeDataHost host;
    Ready(2, 0, {10.0});
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetPort(2, 0)->m_usMonState = 0;
    }
    EXPECT_EQ(Connect(host.Port(), {{2, 0}}), kNotReady);
    Ready(2, 0, {10.0});
    EXPECT_EQ(Connect(host.Port(), {{2, 0}, {3, 0}}), kNotReady); // card 3 is not in service
    EXPECT_EQ(Connect(host.Port(), {{2, 8}}), kNotReady);
    EXPECT_EQ(Connect(host.Port(), {}), kBad);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, 4242), kBad);
    EXPECT_EQ(Request(jbn1mondatasvr_mondatahaltmultitrace_1, 4242), kBad);
    EXPECT_EQ(Request(jbn1mondatasvr_disconnect_1, 4242), kBad);
    // Nothing listens: the socket's status, nothing kept.
    std::uint16_t unused = 0;
    {
        CFakeDataHost gone;
        unused = gone.Port();
    }
    EXPECT_EQ(Connect(unused, {{2, 0}}), 0x80042003u);
    EXPECT_EQ(Count(), 0);
}

// Two ports sharing 10.0 MHz: the frequency message lists it once, each port's trace has 65535 at the
// other port's frequencies, levels packed between base and the highest level (65534).
TEST_F(SimMonData, SharedFrequencyListedOnce)
{
    CFakeDataHost host;
    Ready(4, 0, {10.0, 12.0});
    Ready(4, 1, {15.0, 10.0});
    ASSERT_EQ(Connect(host.Port(), {{4, 0}, {4, 1}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqsngltrace_1, host.Port()), 0u);
    const std::vector<ReceivedData> got = host.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    const Trace freq = Decode(got[0]);
    EXPECT_EQ(freq.base, 0.5);
    EXPECT_EQ(freq.step, 0.005);
    EXPECT_EQ(freq.values, (std::vector<std::uint16_t>{1900, 2300, 2900})); // 10, 12 and 15 MHz
    const Trace a = Decode(got[1]);
    const Trace b = Decode(got[2]);
    EXPECT_EQ(a.port, 0);
    EXPECT_EQ(b.port, 1);
    EXPECT_EQ(a.tpc, 21.0);
    EXPECT_EQ(b.tpc, 22.0);
    ASSERT_EQ(a.values.size(), 3u);
    ASSERT_EQ(b.values.size(), 3u);
    EXPECT_NE(a.values[0], 65535);
    EXPECT_NE(a.values[1], 65535);
    EXPECT_EQ(a.values[2], 65535);
    EXPECT_NE(b.values[0], 65535);
    EXPECT_EQ(b.values[1], 65535);
    EXPECT_NE(b.values[2], 65535);
    EXPECT_TRUE(a.values[0] == 0 || a.values[1] == 0);
    for (const Trace& t : {a, b})
        for (std::uint16_t v : t.values)
        {
            if (v != 65535)
            {
                EXPECT_LE(t.base + v * t.step, 25.0 + 22.0);
            }
        }
}

// A port without an enabled measurement sends only 65535 values.
TEST_F(SimMonData, EmptyPlanSendsNoValues)
{
    CFakeDataHost host;
    Ready(5, 0, {20.0});
    Ready(5, 1, {});
    ASSERT_EQ(Connect(host.Port(), {{5, 0}, {5, 1}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqsngltrace_1, host.Port()), 0u);
    const std::vector<ReceivedData> got = host.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Decode(got[2]).values, std::vector<std::uint16_t>{65535});
}

// With a fixed seed the 27 MHz level of the first port is r / 1000 + 3.0 + 21.0 with r the first draw.
TEST_F(SimMonData, FixedSeedLevelAt27MHz)
{
    SimSetInitialSeed(4711);
    SimSeed(4711);
    const double expected = (SimRand() % 1000 + 1) / 1000.0 + 3.0 + 21.0;
    CFakeDataHost host;
    Ready(6, 0, {27.0});
    ASSERT_EQ(Connect(host.Port(), {{6, 0}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqsngltrace_1, host.Port()), 0u);
    const std::vector<ReceivedData> got = host.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    const Trace t = Decode(got[1]);
    ASSERT_EQ(t.values.size(), 1u);
    EXPECT_DOUBLE_EQ(t.base + t.values[0] * t.step, expected);
    EXPECT_GT(expected, 24.0);
    EXPECT_LE(expected, 25.0);
}

// A multi trace (whatever interval it names) sends rounds of one frequency message and one trace per port,
// numbered from 0 across both kinds, each acknowledged before the next goes; a second multi request
// replaces the running sender instead of waiting for it; Halt ends the rounds.
TEST_F(SimMonData, MultiTraceRounds)
{
    CFakeDataHost host(5); // acknowledges after 5 ms, looking for bytes that came early
    Ready(7, 0, {10.0});
    Ready(7, 1, {11.0});
    ASSERT_EQ(Connect(host.Port(), {{7, 0}, {7, 1}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, host.Port(), 1000000), 0u);
    std::vector<ReceivedData> got = host.WaitFor(6, 10000);
    ASSERT_GE(got.size(), 6u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, host.Port(), 200000), 0u); // replaces, no hang
    got = host.WaitFor(got.size() + 6, 10000);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatahaltmultitrace_1, host.Port()), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_disconnect_1, host.Port()), 0u);
    got = host.Messages();
    ASSERT_GE(got.size(), 12u);
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        const Trace t = Decode(got[i]);
        EXPECT_EQ(t.seq, i);
        EXPECT_FALSE(got[i].bOverlapped) << i;
        if (i % 3 == 0)
        {
            EXPECT_EQ(t.card, 0) << "frequency message at " << i;
        }
        else
        {
            EXPECT_EQ(t.port, (i % 3) - 1) << i;
        }
    }
}

// A plan stored during a multi trace with a new major revision makes a later round send a new list.
TEST_F(SimMonData, PlanChangeRebuildsTheList)
{
    CFakeDataHost host;
    Ready(8, 0, {10.0});
    ASSERT_EQ(Connect(host.Port(), {{8, 0}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, host.Port()), 0u);
    ASSERT_GE(host.WaitFor(2).size(), 2u);
    Ready(8, 0, {10.0, 30.0}, 2);
    bool rebuilt = false;
    for (int tries = 0; tries < 20 && !rebuilt; ++tries)
    {
        const std::vector<ReceivedData> got = host.WaitFor(host.Messages().size() + 2);
        for (std::size_t i = 0; i + 1 < got.size(); i += 2)
            if (Decode(got[i]).values.size() == 2)
            {
                rebuilt = true;
                EXPECT_EQ(Decode(got[i + 1]).major, 2u);
            }
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(Request(jbn1mondatasvr_disconnect_1, host.Port()), 0u);
}

// A host that stops acknowledging: the sender stops and the connection is removed; a unit's connection
// reset discards the others.
TEST_F(SimMonData, FailedHostsAndResetRemoveConnections)
{
    CFakeDataHost broken;
    CFakeDataHost other;
    Ready(9, 0, {10.0});
    ASSERT_EQ(Connect(broken.Port(), {{9, 0}}), 0u);
    ASSERT_EQ(Connect(other.Port(), {{9, 0}}), 0u);
    broken.CloseOnNextMessage();
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, broken.Port()), 0u);
    // The frequency message is not acknowledged: the connection goes.
    for (int tries = 0; tries < 100 && Count() != 1; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Request(jbn1mondatasvr_mondatareqsngltrace_1, broken.Port()), kBad);

    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, other.Port()), 0u);
    ASSERT_GE(other.WaitFor(2).size(), 2u);
    CLIENT* comm = sim.Client(QNBCOMMSVR);
    ASSERT_NE(comm, nullptr);
    u_int status = 1;
    ASSERT_EQ(qnbcommsvr_resetconnections_1(nullptr, &status, comm), RPC_SUCCESS);
    clnt_destroy(comm);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Request(jbn1mondatasvr_mondatahaltmultitrace_1, other.Port()), kBad);
}

// Opening a document while a multi trace runs keeps the connection and its sender; the traces follow the
// plan that was read.
TEST_F(SimMonData, OpeningADocumentKeepsTheConnections)
{
    CFakeDataHost host;
    Ready(10, 0, {10.0, 20.0}, 2);
    const std::vector<std::uint8_t> twoPoints = sim.Doc().Store();
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetPort(10, 0)->InitPlan();
    }
    Ready(10, 0, {10.0}, 1);
    ASSERT_EQ(Connect(host.Port(), {{10, 0}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqmultitrace_1, host.Port()), 0u);
    ASSERT_GE(host.WaitFor(2).size(), 2u);
    EXPECT_EQ(Decode(host.Messages()[0]).values.size(), 1u);
    std::string error;
    ASSERT_EQ(sim.Doc().Load(twoPoints, error), S_OK) << error;
    EXPECT_EQ(Count(), 1);
    bool reread = false;
    for (int tries = 0; tries < 20 && !reread; ++tries)
    {
        const std::vector<ReceivedData> got = host.WaitFor(host.Messages().size() + 2);
        reread = Decode(got[got.size() - 2]).values.size() == 2 || Decode(got.back()).values.size() == 2;
    }
    EXPECT_TRUE(reread);
    EXPECT_EQ(Request(jbn1mondatasvr_disconnect_1, host.Port()), 0u);
}

// Frequencies off the wire that are not finite are left out of the traces; the others still go.
TEST_F(SimMonData, UnusableFrequenciesAreLeftOut)
{
    CFakeDataHost host;
    Ready(11, 0, {std::numeric_limits<double>::quiet_NaN(), 12.0, std::numeric_limits<double>::infinity()});
    ASSERT_EQ(Connect(host.Port(), {{11, 0}}), 0u);
    ASSERT_EQ(Request(jbn1mondatasvr_mondatareqsngltrace_1, host.Port()), 0u);
    const std::vector<ReceivedData> got = host.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Decode(got[0]).values, std::vector<std::uint16_t>{2300});
    EXPECT_EQ(Decode(got[1]).values.size(), 1u);
}
