// JBN1MonCfg against the scriptable test unit: a plan's size limits (0 and 250 sent, 251 refused), its
// wire form (164 bytes per measurement, the archive limit's level before its operator, no nPercentile),
// a plan read back (nPercentile kept, revision cut to 16 bits, nothing written on a failed status, an
// over-long reply refused), the switch and limit-id ranges, and Connect on a connected object.
#include "Drivers/JBN1/JBN1MonCfg.h"

#include "Drivers/QNB/tests/QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kMonCfgUnit = "127.0.31.2";
constexpr USHORT kMonCfgCard = 2;
constexpr USHORT kPort = 5;
constexpr std::size_t kWireMeasurement = 164;
constexpr std::size_t kPutHeader = 20; // card, port, two revision words, the count

class JBN1MonCfgTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kMonCfgUnit, {"JBN1MONPLANSVR"});
        ASSERT_HR(S_OK, CJBN1MonCfg::CreateInstance(nullptr, IID_PPV_ARGS(&m_plan)));
    }
    void ConnectPlan() { ASSERT_HR(S_OK, m_plan->Connect(nullptr, Address(), kMonCfgCard, kPort)); }
    std::size_t Sent(std::uint32_t proc) const { return m_unit.CountOf("JBN1MONPLANSVR", proc); }
    std::vector<char> LastRequestBytes(std::uint32_t proc) const
    {
        const auto requests = m_unit.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->ulProc == proc)
                return it->args;
        return {};
    }
    zp::com::ComPtr<IJBN1MonCfg> m_plan;
};

// A measurement whose every field differs from its neighbours and from 0, so a field copied into the
// wrong place shows.
JBN1MonMeasStc Measurement(USHORT id)
{
    JBN1MonMeasStc m{};
    m.uMeasID = id;
    m.nEnabled = -1;
    m.nPercentile = 95;
    m.dwFreq = 5.25 + id;
    m.ulDwellTime = 0x80000001u;
    m.nRBW = -300;
    m.nVBW = 30;
    m.nDetMode = 2;
    for (int i = 0; i < 4; ++i)
        m.MeasLimit[i] = {static_cast<SHORT>(i + 1),
                          static_cast<SHORT>(-(i + 1)),
                          -10.5 * (i + 1),
                          100u + static_cast<ULONG>(i),
                          static_cast<USHORT>(0xFFF0 + i),
                          0xFFFFFF00u + static_cast<ULONG>(i)};
    m.ArchLimit[0] = {1, 7, 1, 20.0};
    return m;
}

std::uint32_t MonCfgWordAt(const std::vector<char>& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return ntohl(word);
}

double DoubleAt(const std::vector<char>& bytes, std::size_t offset)
{
    const std::uint64_t bits =
        (std::uint64_t{MonCfgWordAt(bytes, offset)} << 32) | MonCfgWordAt(bytes, offset + 4);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The XDR bytes of a plan reply with n measurements (only their ids set), as a unit would send them.
std::vector<char> PlanReply(std::uint32_t n)
{
    std::vector<char> bytes(16 + n * kWireMeasurement, 0);
    const auto put = [&bytes](std::size_t offset, std::uint32_t value)
    {
        const std::uint32_t word = htonl(value);
        std::memcpy(bytes.data() + offset, &word, sizeof word);
    };
    put(0, 0); // ulReturn
    put(4, 1);
    put(8, 0);
    put(12, n);
    for (std::uint32_t i = 0; i < n; ++i)
        put(16 + i * kWireMeasurement, i);
    return bytes;
}
} // namespace

// 250 measurements go in one request of 250 x 164 bytes after the header, with the card, port and
// revision; the archive limit goes as state, statistic, level, then operator; 251 are refused unsent.
TEST_F(JBN1MonCfgTest, FullPlanOnTheWire)
{
    ConnectPlan();
    std::vector<JBN1MonMeasStc> plan;
    for (USHORT i = 0; i < 251; ++i)
        plan.push_back(Measurement(i));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_plan->PutMeasConfig({3, 4}, 251, plan.data()));
    EXPECT_EQ(Sent(JBN1MONPLANSVR_MonPlanPutMeasConfig), 0u);

    ASSERT_HR(S_OK, m_plan->PutMeasConfig({3, 4}, 250, plan.data()));
    const std::vector<char> bytes = LastRequestBytes(JBN1MONPLANSVR_MonPlanPutMeasConfig);
    ASSERT_EQ(bytes.size(), kPutHeader + 250 * kWireMeasurement);
    EXPECT_EQ(MonCfgWordAt(bytes, 0), kMonCfgCard);
    EXPECT_EQ(MonCfgWordAt(bytes, 4), kPort);
    EXPECT_EQ(MonCfgWordAt(bytes, 8), 3u);
    EXPECT_EQ(MonCfgWordAt(bytes, 12), 4u);
    EXPECT_EQ(MonCfgWordAt(bytes, 16), 250u);
    const std::size_t last = kPutHeader + 249 * kWireMeasurement;
    EXPECT_EQ(MonCfgWordAt(bytes, last), 249u);
    EXPECT_EQ(static_cast<std::int32_t>(MonCfgWordAt(bytes, last + 4)), -1); // nEnabled widened with its sign
    EXPECT_EQ(DoubleAt(bytes, last + 8), 5.25 + 249);                        // no nPercentile before it
    const std::size_t arch = last + 32 + 4 * 28;
    EXPECT_EQ(MonCfgWordAt(bytes, arch), 1u);
    EXPECT_EQ(MonCfgWordAt(bytes, arch + 4), 7u);
    EXPECT_EQ(DoubleAt(bytes, arch + 8), 20.0);
    EXPECT_EQ(MonCfgWordAt(bytes, arch + 16), 1u);
}

// A plan of no measurements sends an empty array (no records needed); a missing record array with a
// count is refused.
TEST_F(JBN1MonCfgTest, EmptyPlan)
{
    ConnectPlan();
    ASSERT_HR(S_OK, m_plan->PutMeasConfig({1, 0}, 0, nullptr));
    JBN1PutMeasConfigStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanPutMeasConfig, &sent));
    EXPECT_EQ(sent.Meas.Meas_len, 0u);
    EXPECT_EQ(sent.MonPlanRev.uMajorRevNo, 1u);
    zp::device::FreeBody(ZP_XDRPROC(xdr_JBN1PutMeasConfigStc), &sent);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_plan->PutMeasConfig({1, 0}, 1, nullptr));
    EXPECT_EQ(Sent(JBN1MONPLANSVR_MonPlanPutMeasConfig), 1u);
}

// What the unit answers is copied field by field into the caller's records; nPercentile keeps the
// caller's value and the revision's 32-bit words are cut to 16 bits.
TEST_F(JBN1MonCfgTest, PlanReadBack)
{
    ConnectPlan();
    std::vector<JBN1MonMeasXdrStc> wire(2);
    CJBN1MonCfg::ToWire(Measurement(10), wire[0]);
    CJBN1MonCfg::ToWire(Measurement(11), wire[1]);
    m_unit.AnswerWith("JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanGetMeasConfig,
                      [&wire](void* p)
                      {
                          auto* r = static_cast<JBN1RetMeasConfigStc*>(p);
                          r->MonPlanRev = {0x10007, 0x20001};
                          r->Meas.Meas_len = static_cast<u_int>(wire.size());
                          r->Meas.Meas_val = wire.data();
                      });
    std::vector<JBN1MonMeasStc> got(kJBN1MaxMeasurements);
    for (auto& m : got)
        m.nPercentile = 50;
    JBN1MonPlanRevStc revision{};
    USHORT count = 0;
    ASSERT_HR(S_OK, m_plan->GetMeasConfig(&revision, &count, got.data()));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(revision.uMajorRevNo, 7);
    EXPECT_EQ(revision.uMinorRevNo, 1);
    for (USHORT i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const JBN1MonMeasStc expected = Measurement(static_cast<USHORT>(10 + i));
        EXPECT_EQ(got[i].uMeasID, expected.uMeasID);
        EXPECT_EQ(got[i].nEnabled, expected.nEnabled);
        EXPECT_EQ(got[i].nPercentile, 50);
        EXPECT_EQ(got[i].dwFreq, expected.dwFreq);
        EXPECT_EQ(got[i].ulDwellTime, expected.ulDwellTime);
        EXPECT_EQ(got[i].nRBW, expected.nRBW);
        EXPECT_EQ(got[i].nVBW, expected.nVBW);
        EXPECT_EQ(got[i].nDetMode, expected.nDetMode);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(got[i].MeasLimit[k].nState, expected.MeasLimit[k].nState);
            EXPECT_EQ(got[i].MeasLimit[k].nRelationalOp, expected.MeasLimit[k].nRelationalOp);
            EXPECT_EQ(got[i].MeasLimit[k].dwLevel, expected.MeasLimit[k].dwLevel);
            EXPECT_EQ(got[i].MeasLimit[k].ulTime, expected.MeasLimit[k].ulTime);
            EXPECT_EQ(got[i].MeasLimit[k].uNumViolations, expected.MeasLimit[k].uNumViolations);
            EXPECT_EQ(got[i].MeasLimit[k].ulResetTime, expected.MeasLimit[k].ulResetTime);
        }
        EXPECT_EQ(got[i].ArchLimit[0].nState, 1);
        EXPECT_EQ(got[i].ArchLimit[0].uStatID, 7);
        EXPECT_EQ(got[i].ArchLimit[0].nRelationalOp, 1);
        EXPECT_EQ(got[i].ArchLimit[0].dwLevel, 20.0);
    }
    EXPECT_EQ(got[2].nPercentile, 50);
    EXPECT_EQ(got[2].uMeasID, 0);
}

// A null argument is refused before any call; a failed status writes nothing; 250 measurements decode,
// 251 do not and count as no reply.
TEST_F(JBN1MonCfgTest, PlanReadFailures)
{
    ConnectPlan();
    std::vector<JBN1MonMeasStc> got(kJBN1MaxMeasurements);
    JBN1MonPlanRevStc revision{9, 9};
    USHORT count = 99;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_plan->GetMeasConfig(&revision, nullptr, got.data()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_plan->GetMeasConfig(nullptr, &count, got.data()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_plan->GetMeasConfig(&revision, &count, nullptr));
    EXPECT_EQ(Sent(JBN1MONPLANSVR_MonPlanGetMeasConfig), 0u);

    m_unit.Answer("JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanGetMeasConfig,
                  zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    EXPECT_HR(DEVERR_NOT_READY, m_plan->GetMeasConfig(&revision, &count, got.data()));
    EXPECT_EQ(count, 99);
    EXPECT_EQ(revision.uMajorRevNo, 9);

    m_unit.AnswerRaw("JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanGetMeasConfig, PlanReply(250));
    ASSERT_HR(S_OK, m_plan->GetMeasConfig(&revision, &count, got.data()));
    EXPECT_EQ(count, 250);
    EXPECT_EQ(got[249].uMeasID, 249);

    count = 99;
    m_unit.AnswerRaw("JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanGetMeasConfig, PlanReply(251));
    EXPECT_HR(DEVERR_COMM_FAILURE, m_plan->GetMeasConfig(&revision, &count, got.data()));
    EXPECT_EQ(count, 99);
}

// Rows: the switches take 0 and 1; limit ids run 0 to 4 and limit types 0 and 1. Refused values send
// nothing; accepted ones go with the card and port.
TEST_F(JBN1MonCfgTest, SwitchesAndLimitIds)
{
    ConnectPlan();
    struct Case
    {
        const char* name;
        HRESULT (*call)(IJBN1MonCfg&);
        std::uint32_t proc;
        bool bSent;
    };
    const Case cases[] = {
        {"mon state 1", [](IJBN1MonCfg& p) { return p.PutMonState(1); }, JBN1MONPLANSVR_MonPlanPutMonState,
         true},
        {"mon state 2", [](IJBN1MonCfg& p) { return p.PutMonState(2); }, JBN1MONPLANSVR_MonPlanPutMonState,
         false},
        {"mon state -1", [](IJBN1MonCfg& p) { return p.PutMonState(-1); }, JBN1MONPLANSVR_MonPlanPutMonState,
         false},
        {"limit state 0", [](IJBN1MonCfg& p) { return p.PutLimitState(0); },
         JBN1MONPLANSVR_MonPlanPutLimitState, true},
        {"limit state 2", [](IJBN1MonCfg& p) { return p.PutLimitState(2); },
         JBN1MONPLANSVR_MonPlanPutLimitState, false},
        {"type of limit 4", [](IJBN1MonCfg& p) { return p.PutLimitType(4, 1); },
         JBN1MONPLANSVR_MonPlanPutLimitType, true},
        {"type of limit 5", [](IJBN1MonCfg& p) { return p.PutLimitType(5, 0); },
         JBN1MONPLANSVR_MonPlanPutLimitType, false},
        {"type 2", [](IJBN1MonCfg& p) { return p.PutLimitType(0, 2); }, JBN1MONPLANSVR_MonPlanPutLimitType,
         false},
        {"read type of limit 4",
         [](IJBN1MonCfg& p)
         {
             SHORT type = 0;
             return p.GetLimitType(4, &type);
         },
         JBN1MONPLANSVR_MonPlanGetLimitType, true},
        {"read type of limit 5",
         [](IJBN1MonCfg& p)
         {
             SHORT type = 0;
             return p.GetLimitType(5, &type);
         },
         JBN1MONPLANSVR_MonPlanGetLimitType, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_unit.ClearRequests();
        EXPECT_HR(c.bSent ? S_OK : DEVERR_BAD_ARGUMENT, c.call(*m_plan.Get()));
        EXPECT_EQ(Sent(c.proc), c.bSent ? 1u : 0u);
        if (c.bSent)
        {
            const std::vector<char> bytes = LastRequestBytes(c.proc);
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(MonCfgWordAt(bytes, 0), kMonCfgCard);
            EXPECT_EQ(MonCfgWordAt(bytes, 4), kPort);
        }
    }
    JBN1LimitTypeStc sent{};
    m_unit.ClearRequests();
    ASSERT_HR(S_OK, m_plan->PutLimitType(4, 1));
    ASSERT_TRUE(LastArgs(m_unit, "JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanPutLimitType, &sent));
    EXPECT_EQ(sent.usLimitID, 4);
    EXPECT_EQ(sent.nType, 1);
}

// Connect on a connected object answers S_OK without a call and keeps the first card and port; an
// unconnected object refuses before it looks at the arguments.
TEST_F(JBN1MonCfgTest, ConnectTwiceAndBeforeConnect)
{
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_plan->PutMeasConfig({0, 0}, 251, nullptr));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_plan->GetMeasConfig(nullptr, nullptr, nullptr));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_plan->PutLimitType(9, 9));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_plan->InitMeasConfig());
    EXPECT_TRUE(m_unit.Requests().empty());

    ConnectPlan();
    EXPECT_HR(S_OK, m_plan->Connect(nullptr, Address(), 7, 7));
    EXPECT_EQ(Sent(JBN1MONPLANSVR_Connect), 1u);
    EXPECT_HR(S_OK, m_plan->InitMeasConfig());
    JBN1PortIdStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanInitMeasConfig, &sent));
    EXPECT_EQ(sent.usJBNID, kMonCfgCard);
    EXPECT_EQ(sent.usPortID, kPort);
    EXPECT_HR(S_OK, m_plan->Disconnect());
    ASSERT_TRUE(LastArgs(m_unit, "JBN1MONPLANSVR", JBN1MONPLANSVR_Disconnect, &sent));
    EXPECT_EQ(sent.usPortID, kPort);
}
