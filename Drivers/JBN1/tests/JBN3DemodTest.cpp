// JBN3Demod against the test unit and a pusher playing the card's side of the data socket: the bounds of
// the carrier level and the attenuation, what a request carries (attenuation 0, time-out 500), the request
// flag, results whose arrays are longer than the record (cut, the rest 0) or not all there (not queued),
// the read modes, and the address checks that answer E_INVALIDARG.
#include "Drivers/JBN1/JBN3Demod.h"

#include "JBN1DataTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;
using zp::jbn1::testing::DemodResultMessage;
using zp::jbn1::testing::Fence;
using zp::jbn1::testing::kServer;
using zp::jbn1::testing::PushAndAck;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kDemodUnit = "127.0.11.4";
constexpr const char* kDemodProgram = "JBN1SASVR";

class JBN3DemodTest : public zp::jbn1::testing::DataObjectFixture<CJBN3Demod, IJBN3Demod>
{
protected:
    void SetUp() override { StartFor(kDemodUnit, kDemodProgram); }
    HRESULT Connect(const char* server = kServer, USHORT usQueueSize = 5)
    {
        CBstr bstrServer(server);
        return m_demod->Connect(bstrServer.Get(), Address(), 2, 4, usQueueSize);
    }
    void ConnectAndAttach()
    {
        ASSERT_HR(S_OK, Connect());
        AttachPortPusher(JBN1SASVR_DemodConnect, 2, 4);
    }

    ComPtr<IJBN3Demod>& m_demod = m_object;
};
} // namespace

// Rows: the carrier level's and the attenuation's bounds; a refused value leaves the stored one. Both
// work without a connection.
TEST_F(JBN3DemodTest, LevelAndAttenuationBounds)
{
    struct Case
    {
        const char* name;
        bool bLevel;
        int value;
        HRESULT expected;
        int stored;
    };
    const Case cases[] = {
        {"level -1500", true, -1500, S_OK, -1500},
        {"level 6000", true, 6000, S_OK, 6000},
        {"level -1501", true, -1501, E_INVALIDARG, 6000},
        {"level 6001", true, 6001, E_INVALIDARG, 6000},
        {"attenuation 50", false, 50, S_OK, 50},
        {"attenuation 65535", false, 65535, S_OK, 65535},
        {"attenuation 51", false, 51, E_INVALIDARG, 65535},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.bLevel)
        {
            EXPECT_HR(c.expected, m_demod->PutCarrierLevel(static_cast<SHORT>(c.value)));
            SHORT level = 0;
            ASSERT_HR(S_OK, m_demod->GetCarrierLevel(&level));
            EXPECT_EQ(level, c.stored);
        }
        else
        {
            EXPECT_HR(c.expected, m_demod->PutAttenuation(static_cast<USHORT>(c.value)));
            USHORT attenuation = 0;
            ASSERT_HR(S_OK, m_demod->GetAttenuation(&attenuation));
            EXPECT_EQ(attenuation, c.stored);
        }
    }
}

// A request after PutAttenuation(20) carries attenuation 0 and time-out 500 with the stored frequency,
// level, symbol rate and mode; GetConfig still reports 20. The flag: a second request is pending, Abort is
// refused while results repeat, Halt without them sends nothing.
TEST_F(JBN3DemodTest, RequestsCarryAttenuation0AndTimeout500)
{
    Jbn3DemodReqStc config{};
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_demod->GetConfig(&config));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_demod->ReqSnglTrace());
    ASSERT_HR(S_OK, Connect());
    ASSERT_HR(S_OK, m_demod->PutAttenuation(20));
    ASSERT_HR(S_OK, m_demod->PutFrequency(42000000));
    ASSERT_HR(S_OK, m_demod->PutCarrierLevel(-100));
    ASSERT_HR(S_OK, m_demod->PutSymbolRate(2560));
    ASSERT_HR(S_OK, m_demod->PutMode(3));
    EXPECT_HR(DEVERR_NO_REQUEST, m_demod->HaltMultiTrace());
    EXPECT_EQ(m_unit.CountOf(kDemodProgram, JBN1SASVR_DemodHaltMultiTrace), 0u);

    ASSERT_HR(S_OK, m_demod->ReqSnglTrace());
    Jbn3DemodReqXdrStc request{};
    ASSERT_TRUE(LastArgs(m_unit, kDemodProgram, JBN1SASVR_DemodReqSnglTrace, &request));
    EXPECT_EQ(request.attenuation, 0);
    EXPECT_EQ(request.timeout, 500u);
    EXPECT_EQ(request.interval, 0u);
    EXPECT_EQ(request.frequency, 42000000u);
    EXPECT_EQ(request.carrierLevel, -100);
    EXPECT_EQ(request.symbolRate, 2560);
    EXPECT_EQ(request.mode, 3);
    EXPECT_EQ(request.usJBNID, 2);
    EXPECT_EQ(request.usPortID, 4);

    ASSERT_HR(S_OK, m_demod->ReqMultTrace(750));
    ASSERT_TRUE(LastArgs(m_unit, kDemodProgram, JBN1SASVR_DemodReqMultTrace, &request));
    EXPECT_EQ(request.attenuation, 0);
    EXPECT_EQ(request.timeout, 500u);
    EXPECT_EQ(request.interval, 750u);
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_demod->ReqSnglTrace());
    EXPECT_HR(DEVERR_NO_REQUEST, m_demod->AbortSnglTrace());
    ASSERT_HR(S_OK, m_demod->GetConfig(&config));
    EXPECT_EQ(config.attenuation, 20);
    EXPECT_EQ(config.interval, 500u);
    EXPECT_HR(S_OK, m_demod->HaltMultiTrace());
    EXPECT_HR(S_OK, m_demod->AbortSnglTrace());
    EXPECT_HR(S_OK, m_demod->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_demod->Disconnect());
}

// A result of 600 constellation points is queued with 512 and 0 beyond; FFT and equalizer values above
// their maxima are cut as well; a body whose announced values are not all there is acknowledged but not
// queued. Mode 1 with three results reads the newest, reports 3 and empties the queue.
TEST_F(JBN3DemodTest, LongArraysCutAndReadModes)
{
    ConnectAndAttach();
    ASSERT_EQ(PushAndAck(m_pusher, DemodResultMessage(1, 600, 513, 65)), 1u);
    ASSERT_EQ(PushAndAck(m_pusher, DemodResultMessage(2, 10, 3, 2, true)), 2u);
    ASSERT_EQ(PushAndAck(m_pusher, DemodResultMessage(3, 4)), 3u);
    ASSERT_EQ(PushAndAck(m_pusher, DemodResultMessage(4, 5)), 4u);
    ASSERT_TRUE(Fence(m_pusher));

    auto result = std::make_unique<Jbn3DemodReturnStc>();
    USHORT inQueue = 0;
    ASSERT_HR(S_OK, m_demod->ReadTrace(result.get(), 0, &inQueue));
    EXPECT_EQ(inQueue, 3);
    EXPECT_EQ(result->ulMsgSeqNum, 1u);
    EXPECT_EQ(result->timeStamp, 1234u);
    EXPECT_EQ(result->Config.usSocketPort, 5555);
    EXPECT_EQ(result->Config.frequency, 36000000u);
    EXPECT_EQ(result->carrierOffset, -3);
    EXPECT_EQ(result->mer, 355);
    EXPECT_EQ(result->macAddressLow, 0xA1B2C3D4u);
    EXPECT_EQ(result->constellationData.numErredSymbols, 9);
    EXPECT_EQ(result->constellationData.dataLength, 512u);
    EXPECT_EQ(result->constellationData.constellationData[511], 512);
    EXPECT_EQ(result->fftData.startFreq, 5000000u);
    EXPECT_EQ(result->fftData.dataLength, 512u);
    EXPECT_EQ(result->eqData.dataLength, 64u);
    EXPECT_EQ(result->eqData.eqData[63], 2063);

    ASSERT_HR(S_OK, m_demod->ReadTrace(result.get(), 1, &inQueue));
    EXPECT_EQ(inQueue, 2);
    EXPECT_EQ(result->ulMsgSeqNum, 4u);
    EXPECT_EQ(result->constellationData.dataLength, 5u);
    EXPECT_EQ(result->constellationData.constellationData[4], 5);
    EXPECT_EQ(result->constellationData.constellationData[5], 0);
    EXPECT_EQ(result->fftData.fftData[3], 0);
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, m_demod->ReadTrace(result.get(), 0, &inQueue));
    EXPECT_EQ(inQueue, 0);

    m_pusher.Close();
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return m_demod->ReadTrace(result.get(), 0, &inQueue) == DEVERR_NO_RESULT; }));
}

// Rows: Connect's failures and the codes they give; addresses are argument errors (E_INVALIDARG), the
// unit's own refusal passes unchanged even when it is the device's bad-argument code.
TEST_F(JBN3DemodTest, ConnectFailures)
{
    struct Case
    {
        const char* name;
        const char* server;
        USHORT usQueueSize;
        std::uint32_t ulUnitStatus;
        HRESULT expected;
    };
    const Case cases[] = {
        {"server address of 16 characters", "127.000.000.0001", 5, 0, E_INVALIDARG},
        {"server address a host name", "localhost", 5, 0, E_INVALIDARG},
        {"queue of 0", kServer, 0, 0, E_INVALIDARG},
        {"unit refuses with bad argument", kServer, 5, zp::device::DeviceStatusWord(DEVERR_BAD_ARGUMENT),
         DEVERR_BAD_ARGUMENT},
        {"unit has too many connections", kServer, 5,
         zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS), DEVERR_TOO_MANY_CONNECTIONS},
        {"queue of 1", kServer, 1, 0, S_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_unit.Answer(kDemodProgram, JBN1SASVR_DemodConnect, c.ulUnitStatus);
        EXPECT_HR(c.expected, Connect(c.server, c.usQueueSize));
    }
    CBstr server(kServer), unit("127.0.11.4.5");
    EXPECT_HR(S_OK, m_demod->Disconnect());
    EXPECT_HR(E_INVALIDARG, m_demod->Connect(server.Get(), unit.Get(), 2, 4, 5));
}

// Rows: every [out] pointer of the demodulator given as null answers E_POINTER; a result queued before
// the refused read is still there for the next one.
TEST_F(JBN3DemodTest, NullOutPointersAnswerEPointer)
{
    struct Row
    {
        const char* name;
        HRESULT (*call)(IJBN3Demod*);
    };
    const Row rows[] = {
        {"GetFrequency", [](IJBN3Demod* d) { return d->GetFrequency(nullptr); }},
        {"GetCarrierLevel", [](IJBN3Demod* d) { return d->GetCarrierLevel(nullptr); }},
        {"GetSymbolRate", [](IJBN3Demod* d) { return d->GetSymbolRate(nullptr); }},
        {"GetAttenuation", [](IJBN3Demod* d) { return d->GetAttenuation(nullptr); }},
        {"GetMode", [](IJBN3Demod* d) { return d->GetMode(nullptr); }},
        {"GetConfig", [](IJBN3Demod* d) { return d->GetConfig(nullptr); }},
        {"ReadTrace without a result",
         [](IJBN3Demod* d)
         {
             USHORT inQueue = 0;
             return d->ReadTrace(nullptr, 0, &inQueue);
         }},
        {"ReadTrace without a count",
         [](IJBN3Demod* d)
         {
             auto result = std::make_unique<Jbn3DemodReturnStc>();
             return d->ReadTrace(result.get(), 0, nullptr);
         }},
    };
    ConnectAndAttach();
    ASSERT_EQ(PushAndAck(m_pusher, DemodResultMessage(1, 4)), 1u);
    ASSERT_TRUE(Fence(m_pusher));
    for (const Row& row : rows)
        EXPECT_HR(E_POINTER, row.call(m_demod.Get())) << row.name;
    auto result = std::make_unique<Jbn3DemodReturnStc>();
    USHORT inQueue = 0;
    EXPECT_HR(S_OK, m_demod->ReadTrace(result.get(), 0, &inQueue));
    EXPECT_EQ(inQueue, 1);
}
