// The card data classes against a simulated unit in process (the normal paths): live data sets of two
// ports, single and repeated; an analyzer sweep in sync with the setting; a demodulator result with its
// constellation; and an archive summary found through the directory.
#include "Drivers/JBN1/JBN1ArchDat.h"
#include "Drivers/JBN1/JBN1MonDat.h"
#include "Drivers/JBN1/JBN1SA.h"
#include "Drivers/JBN1/JBN3Demod.h"

#include "SimTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;

namespace
{
constexpr const char* kUnit = "127.0.11.20";
constexpr const char* kDataSimServer = "127.0.0.1";

using zp::testing::Eventually;
constexpr std::chrono::milliseconds kWait{10000};

class JBN1DataSimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_sim.strBootError, "");
        zp::device::SetDevicePortMapperPort(m_sim.App().PortMapperPort());
        std::lock_guard guard(m_sim.Doc().m_lock);
        m_sim.Doc().m_jbnMgr.GetCard(1)->m_usState = 1;
        for (u_short p = 0; p < 8; ++p)
        {
            CJbnPort* port = m_sim.Doc().m_jbnMgr.GetPort(1, p);
            port->m_usPortState = port->m_usMonState = 1;
            std::vector<SimMeasurement> meas(3);
            for (std::uint32_t i = 0; i < 3; ++i)
            {
                meas[i].ulMeasId = i;
                meas[i].nEnabled = 1;
                meas[i].dFreq = 10.0 + 5.0 * i + p;
            }
            port->PutPlan(1, 0, meas);
        }
    }
    void TearDown() override { zp::device::SetDevicePortMapperPort(0); }

    CSimUnderTest m_sim{kUnit};
    CBstr m_server{kDataSimServer};
    CBstr m_unit{kUnit};
};
} // namespace

// Two ports: a single set of three traces over the union of their frequencies (port 1 lacks 10 MHz, so
// its first point has no value), then repeated sets until the halt.
TEST_F(JBN1DataSimulatorTest, LiveDataSets)
{
    ComPtr<IJBN1MonDat> mon;
    ASSERT_HR(S_OK, CJBN1MonDat::CreateInstance(nullptr, IID_PPV_ARGS(&mon)));
    JBN1MonPortStc ports{};
    ports.usNumPorts = 2;
    ports.usJBNID[0] = ports.usJBNID[1] = 1;
    ports.usPortID[1] = 1;
    ASSERT_HR(S_OK, mon->Connect(m_server.Get(), m_unit.Get(), &ports, 5));
    ASSERT_HR(S_OK, mon->ReqSnglTrace());

    USHORT numTrace = 0, numPnts = 0, inQueue = 0;
    double base[9] = {}, step[9] = {};
    std::vector<ULONG> words(9 * 250);
    JBN1MonDataInfoStc info[9] = {};
    const auto read = [&]
    { return mon->ReadTrace(&numTrace, &numPnts, base, step, words.data(), info, 0, &inQueue) == S_OK; };
    ASSERT_TRUE(Eventually(read, kWait));
    EXPECT_EQ(numTrace, 3);
    EXPECT_EQ(numPnts, 6); // 10, 11, 15, 16, 20, 21 MHz
    EXPECT_EQ(info[0].usJBNID, 0);
    EXPECT_EQ(info[2].usJBNID, 1);
    EXPECT_EQ(info[2].usPortID, 1);
    EXPECT_EQ(info[1].MonPlanRev.uMajorRevNo, 1);
    const auto code = [&](int trace, int k)
    { return (words[trace * 250 + k / 2] >> (k % 2 ? 16 : 0)) & 0xFFFF; };
    EXPECT_DOUBLE_EQ(base[0] + code(0, 0) * step[0], 10.0);
    EXPECT_DOUBLE_EQ(base[0] + code(0, 5) * step[0], 21.0);
    EXPECT_EQ(code(2, 0), 65535u);
    EXPECT_NE(code(1, 0), 65535u);

    ASSERT_HR(S_OK, mon->ReqMultTrace(200000));
    EXPECT_HR(DEVERR_REQUEST_PENDING, mon->ReqSnglTrace());
    int sets = 0;
    EXPECT_TRUE(Eventually([&] { return (sets += read() ? 1 : 0) >= 2; }, kWait));
    EXPECT_HR(S_OK, mon->HaltMultTrace());
    EXPECT_HR(S_OK, mon->Disconnect());
}

// A sweep from 20 to 30 MHz of the setting now held: in sync, 500 points, the setting echoed.
TEST_F(JBN1DataSimulatorTest, AnalyzerSweep)
{
    ComPtr<IJBN1SA> sa;
    ASSERT_HR(S_OK, CJBN1SA::CreateInstance(nullptr, IID_PPV_ARGS(&sa)));
    ASSERT_HR(S_OK, sa->SetFreqRange(5, 65));
    ASSERT_HR(S_OK, sa->Connect(m_server.Get(), m_unit.Get(), 1, 3, 5));
    ASSERT_HR(S_OK, sa->PutStartFreq(20));
    ASSERT_HR(S_OK, sa->PutStopFreq(30));
    ASSERT_HR(S_OK, sa->PutDwellTime(2));
    ASSERT_HR(S_OK, sa->ReqSnglTrace());
    auto trace = std::make_unique<_SAPackedTrace>();
    USHORT inQueue = 0;
    ASSERT_TRUE(Eventually([&] { return sa->ReadTrace(trace.get(), 0, &inQueue) == S_OK; }, kWait));
    EXPECT_EQ(trace->nSync, 1);
    EXPECT_EQ(trace->nNumDataPnts, 500);
    EXPECT_EQ(trace->Config.dwStartFreq, 20.0);
    EXPECT_EQ(trace->Config.dwFreqSpan, 10.0);
    EXPECT_DOUBLE_EQ(trace->dwXStart, 20.0);
    EXPECT_HR(S_OK, sa->Disconnect());
}

// One demodulator result: the request echoed, constellation points within the record.
TEST_F(JBN1DataSimulatorTest, DemodulatorResult)
{
    ComPtr<IJBN3Demod> demod;
    ASSERT_HR(S_OK, CJBN3Demod::CreateInstance(nullptr, IID_PPV_ARGS(&demod)));
    ASSERT_HR(S_OK, demod->Connect(m_server.Get(), m_unit.Get(), 1, 2, 5));
    ASSERT_HR(S_OK, demod->PutFrequency(30000000));
    ASSERT_HR(S_OK, demod->ReqSnglTrace());
    auto result = std::make_unique<Jbn3DemodReturnStc>();
    USHORT inQueue = 0;
    ASSERT_TRUE(Eventually([&] { return demod->ReadTrace(result.get(), 0, &inQueue) == S_OK; }, kWait));
    EXPECT_EQ(result->Config.frequency, 30000000u);
    EXPECT_EQ(result->Config.usPortID, 2);
    EXPECT_GT(result->constellationData.dataLength, 0u);
    EXPECT_LE(result->constellationData.dataLength, 512u);
    EXPECT_HR(S_OK, demod->Disconnect());
}

// The newest directory entry, and a summary of the two hours before it read with its handle.
TEST_F(JBN1DataSimulatorTest, ArchiveSummary)
{
    ComPtr<IJBN1ArchDat> arch;
    ASSERT_HR(S_OK, CJBN1ArchDat::CreateInstance(nullptr, IID_PPV_ARGS(&arch)));
    ASSERT_HR(S_OK, arch->Connect(m_server.Get(), m_unit.Get(), 5, 0));
    const auto now = static_cast<LONG>(std::time(nullptr));
    JBN1ArchDirInfoStc dir{};
    ASSERT_HR(S_OK, arch->FindDirInfoFirst(now + 3600, &dir));
    EXPECT_LE(dir.BeginTime, now);
    SHORT handle = -1;
    ASSERT_HR(S_OK, arch->ReqSumTrace(dir.BeginTime - 7200, now, 0, &handle));
    auto trace = std::make_unique<JBN1ArchSumTraceStc>();
    ASSERT_TRUE(Eventually([&] { return arch->ReadSumTrace(handle, trace.get()) == S_OK; }, kWait));
    EXPECT_EQ(trace->uNumDataPnts, 250);
    EXPECT_EQ(trace->StartTime, dir.BeginTime - 7200);
    EXPECT_DOUBLE_EQ(trace->dwFreq[1], 5.24);
    EXPECT_HR(DEVERR_NO_REQUEST, arch->ReadSumTrace(handle, trace.get()));
    EXPECT_HR(S_OK, arch->Disconnect());
}
