// The scriptable test unit itself: it answers the null procedure, refuses unknown procedures and
// undecodable arguments as a generated dispatcher would, stays silent when told (the caller times out),
// and records what it got.
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

namespace
{
class TestUnit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HR(S_OK, m_unit.Start("127.0.0.7", 0, {"QNBCFGSVR"}));
        m_client = zp::device::CreateDeviceClient("127.0.0.7", QNBCFGSVR, 1, m_unit.PortMapperPort(), 5);
        ASSERT_NE(m_client, nullptr);
    }
    void TearDown() override
    {
        if (m_client)
            clnt_destroy(m_client);
    }
    clnt_stat Call(std::uint32_t proc, xdrproc_t xdrArg, void* arg, xdrproc_t xdrRes, void* res,
                   int seconds = 5)
    {
        const timeval limit{seconds, 0};
        return clnt_call(m_client, proc, xdrArg, static_cast<caddr_t>(arg), xdrRes, static_cast<caddr_t>(res),
                         limit);
    }
    CTestUnit m_unit;
    CLIENT* m_client = nullptr;
};
} // namespace

// Rows: what a caller sees for the null procedure, a procedure the program lacks and a wrong argument.
TEST_F(TestUnit, AnswersAsAGeneratedDispatcher)
{
    EXPECT_EQ(Call(0, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_void), nullptr), RPC_SUCCESS);
    u_int status = 0;
    EXPECT_EQ(Call(46, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_u_int), &status), RPC_PROCUNAVAIL);
    // PutSlotInfo wants 44 bytes of record; one word is not enough.
    u_int word = 3;
    EXPECT_EQ(Call(QNBCFGSVR_PutSlotInfo, ZP_XDRPROC(xdr_u_int), &word, ZP_XDRPROC(xdr_u_int), &status),
              RPC_CANTDECODEARGS);
    EXPECT_TRUE(m_unit.Requests().empty());
}

// Told to stay silent, the unit answers nothing and the caller's time-out runs out; the request is
// still recorded. A TCP client of the RPC library is not usable after a time-out (its record stream is
// out of step), so the next call goes through a new client, as a driver's next Connect makes one.
TEST_F(TestUnit, SilentProcedureTimesOut)
{
    m_unit.Silent("QNBCFGSVR", QNBCFGSVR_Connect);
    u_int status = 7;
    EXPECT_EQ(Call(QNBCFGSVR_Connect, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_u_int), &status, 1),
              RPC_TIMEDOUT);
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_Connect), 1u);
    clnt_destroy(m_client);
    m_client = zp::device::CreateDeviceClient("127.0.0.7", QNBCFGSVR, 1, m_unit.PortMapperPort(), 5);
    ASSERT_NE(m_client, nullptr);
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetUID, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    QNBRetULongStc uid{};
    EXPECT_EQ(Call(QNBCFGSVR_GetUID, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_QNBRetULongStc), &uid),
              RPC_SUCCESS);
    EXPECT_EQ(uid.ulReturn, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_GetUID), 1u);
}
