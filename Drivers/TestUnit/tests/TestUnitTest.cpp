// The scriptable test unit itself: it answers the null procedure, refuses unknown procedures and
// undecodable arguments as a generated dispatcher would, stays silent when told (the caller times out),
// records what it got, and fails from a given call on for fault loops.
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

namespace
{
// An operation of three calls that stops at the first one that does not succeed, as a driver's would;
// the statuses of the calls it made, RPC failures as the clnt_stat with the top bit set.
std::vector<std::uint32_t> ReadIdentity(CLIENT* client, int seconds)
{
    const timeval limit{seconds, 0};
    std::vector<std::uint32_t> statuses;
    QNBRetString40Stc model{};
    QNBRetString15Stc serial{};
    QNBRetULongStc uid{};
    const std::pair<std::uint32_t, std::pair<xdrproc_t, void*>> calls[] = {
        {QNBCFGSVR_GetModelNo, {ZP_XDRPROC(xdr_QNBRetString40Stc), &model}},
        {QNBCFGSVR_GetSerialNo, {ZP_XDRPROC(xdr_QNBRetString15Stc), &serial}},
        {QNBCFGSVR_GetUID, {ZP_XDRPROC(xdr_QNBRetULongStc), &uid}},
    };
    for (const auto& [proc, result] : calls)
    {
        const clnt_stat rpc = clnt_call(client, proc, ZP_XDRPROC(xdr_void), nullptr, result.first,
                                        static_cast<caddr_t>(result.second), limit);
        // Every result record starts with its status word.
        const std::uint32_t status =
            rpc == RPC_SUCCESS ? *static_cast<u_int*>(result.second) : 0x80000000u | rpc;
        statuses.push_back(status);
        if (status != 0)
            break;
    }
    return statuses;
}
} // namespace

// A fault loop: failing from call n on, the operation sees n - 1 good answers and then the failure, for
// every way of failing; with n past its last call nothing fails and it succeeds.
TEST_F(TestUnit, FaultLoopFailsFromTheNthCallOn)
{
    const auto notReady = static_cast<std::uint32_t>(DEVERR_NOT_READY);
    struct Row
    {
        const char* name;
        CTestUnit::Failure how;
        std::uint32_t seen; // what the caller sees of the failed call
    };
    const Row rows[] = {
        {"status", CTestUnit::Failure::Status, notReady},
        {"silence", CTestUnit::Failure::Silent, 0x80000000u | RPC_TIMEDOUT},
        {"closed connection", CTestUnit::Failure::Close, 0x80000000u | RPC_CANTRECV},
    };
    // A TCP client is not usable after a time-out or a closed connection: a new one each time.
    const auto reconnect = [this]
    {
        clnt_destroy(m_client);
        m_client = zp::device::CreateDeviceClient("127.0.0.7", QNBCFGSVR, 1, m_unit.PortMapperPort(), 5);
        return m_client != nullptr;
    };
    for (const Row& row : rows)
        for (std::size_t n = 1;; ++n)
        {
            SCOPED_TRACE(std::string(row.name) + ", failing from call " + std::to_string(n));
            ASSERT_TRUE(reconnect());
            m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetSerialNo, 0); // overridden by the failure
            m_unit.FailFrom(n, row.how, notReady);
            const std::vector<std::uint32_t> statuses = ReadIdentity(m_client, 1);
            if (m_unit.FailedCalls() == 0)
            {
                EXPECT_EQ(statuses, std::vector<std::uint32_t>(3, 0u));
                EXPECT_EQ(n, 4u);
                break;
            }
            ASSERT_LE(n, 3u);
            std::vector<std::uint32_t> expected(n - 1, 0u);
            expected.push_back(row.seen);
            EXPECT_EQ(statuses, expected)
                << zp::device::DeviceStatusText(static_cast<HRESULT>(statuses.back()));
            EXPECT_EQ(m_unit.FailedCalls(), 1u);
            // Every call after it fails too, not just the n-th.
            ASSERT_TRUE(reconnect());
            EXPECT_EQ(ReadIdentity(m_client, 1), std::vector<std::uint32_t>{row.seen});
            EXPECT_EQ(m_unit.FailedCalls(), 2u);
        }

    // Stopped, the scripts answer again.
    m_unit.StopFailing();
    ASSERT_TRUE(reconnect());
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetUID, notReady);
    EXPECT_EQ(ReadIdentity(m_client, 5), (std::vector<std::uint32_t>{0u, 0u, notReady}));
    EXPECT_EQ(m_unit.FailedCalls(), 0u);
}
