// Connect and Disconnect of a class that takes pushed data, against the test unit: the unit is told the
// server address and the listening port, connects back, pushes events that are acknowledged in order,
// and closes; refusals and a foreign server address leave nothing open.
#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBEVTSVR.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zp::driver;
using namespace zp::device;

namespace
{
class DataSocketConnection : public ::testing::Test
{
protected:
    static constexpr const char* kUnit = "127.0.0.5";
    void SetUp() override
    {
        ASSERT_HR(S_OK, m_unit.Start(kUnit, 0, {"QNBEVTSVR"}));
        SetDevicePortMapperPort(m_unit.PortMapperPort());
    }
    void TearDown() override
    {
        m_connection.Close();
        SetDevicePortMapperPort(0);
    }
    HRESULT Connect(const char* server)
    {
        return m_connection.Connect(
            server, kUnit, 1024,
            [this](const MsgHeaderStc& header, const char* body, std::size_t cb, CSocketSvr& socket)
            {
                QNBEventMsgStc event{};
                if (!DecodeBody(ZP_XDRPROC(xdr_QNBEventMsgStc), body, cb, &event))
                    return false;
                const HRESULT hr = socket.SendAck(header, event.ulSeqNum);
                std::lock_guard guard(m_lock);
                m_events.push_back(event);
                m_changed.notify_all();
                return SUCCEEDED(hr);
            },
            [this](HRESULT hr)
            {
                std::lock_guard guard(m_lock);
                m_hrEnd = hr;
                m_ended = true;
                m_changed.notify_all();
            },
            [](CLIENT* client, const char* szServer, std::uint16_t port, std::uint32_t& status)
            {
                QNBEventIfaceStc iface{};
                std::strncpy(iface.szIPAddr, szServer, sizeof iface.szIPAddr - 1);
                iface.usPort = port;
                u_int result = 0;
                const clnt_stat stat = qnbevtsvr_connect_1(&iface, &result, client);
                status = result;
                return stat;
            });
    }
    bool WaitEnded()
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_ended; });
    }

    CTestUnit m_unit;
    CDataSocketConnection m_connection{QNBEVTSVR};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QNBEventMsgStc> m_events;
    bool m_ended = false;
    HRESULT m_hrEnd = S_OK;
};

std::vector<char> Event(std::uint32_t seq)
{
    QNBEventMsgStc event{};
    event.ulSeqNum = seq;
    event.ulEventID = 0x20005;
    event.uPayloadLen = 7;
    return CTestDataPusher::Frame(kEventMsgId, CTestDataPusher::Body(ZP_XDRPROC(xdr_QNBEventMsgStc), &event),
                                  seq);
}
} // namespace

// The unit learns the server address and port, connects, sends three events and closes: three
// acknowledgements with the three sequence numbers, the events in order, then the thread ends while the
// object stays connected.
TEST_F(DataSocketConnection, UnitConnectsBackPushesAndCloses)
{
    ASSERT_HR(S_OK, Connect("127.0.0.1"));
    ASSERT_TRUE(m_connection.IsReceiving());
    const auto requests = m_unit.Requests();
    ASSERT_EQ(requests.size(), 1u);
    QNBEventIfaceStc iface{};
    ASSERT_TRUE(CTestUnit::DecodeArgs(requests[0], &iface));
    EXPECT_STREQ(iface.szIPAddr, "127.0.0.1");
    EXPECT_EQ(iface.usPort, m_connection.Port());

    CTestDataPusher pusher;
    ASSERT_TRUE(pusher.Connect(iface.szIPAddr, iface.usPort, kUnit));
    for (std::uint32_t seq : {11u, 12u, 13u})
    {
        ASSERT_TRUE(pusher.Send(Event(seq)));
        const auto ack = pusher.ReadAck();
        ASSERT_TRUE(ack.has_value()) << seq;
        EXPECT_EQ(WordAt(*ack, 8), seq);  // word 3 of the header, echoed
        EXPECT_EQ(WordAt(*ack, 20), seq); // the sequence number
    }
    pusher.Close();
    ASSERT_TRUE(WaitEnded());
    EXPECT_HR(SOCKERR_CLOSED, m_hrEnd);
    ASSERT_EQ(m_events.size(), 3u);
    EXPECT_EQ(m_events[2].ulSeqNum, 13u);
    EXPECT_EQ(m_events[2].uPayloadLen, 7u); // the record as sent; the event object cuts it to 5
    // The thread clears its running flag as its very last act, just after the end handler.
    for (int i = 0; i < 1000 && m_connection.IsReceiving(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(m_connection.IsReceiving());
    EXPECT_TRUE(m_connection.IsConnected());
}

// Rows: a unit that refuses, a server address that is not the host's, and one that is not an address.
// None leaves a listening socket or a connection behind.
TEST_F(DataSocketConnection, FailedConnectLeavesNothingOpen)
{
    struct Row
    {
        const char* name;
        const char* server;
        std::uint32_t unitStatus;
        HRESULT expected;
        std::size_t connectCalls;
    };
    const Row rows[] = {
        {"refused", "127.0.0.1", zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS),
         DEVERR_TOO_MANY_CONNECTIONS, 1},
        {"foreign server address", "192.0.2.1", 0, SOCKERR_SOCKET, 0},
        {"server host name", "localhost", 0, DEVERR_BAD_ARGUMENT, 0},
    };
    for (const auto& row : rows)
    {
        m_unit.ClearRequests();
        m_unit.Answer("QNBEVTSVR", QNBEVTSVR_Connect, row.unitStatus);
        EXPECT_HR(row.expected, Connect(row.server)) << row.name;
        EXPECT_FALSE(m_connection.IsConnected()) << row.name;
        EXPECT_FALSE(m_connection.IsReceiving()) << row.name;
        EXPECT_EQ(m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect), row.connectCalls) << row.name;
    }
    // The refused connection's port is closed again: nobody accepts there any more.
    m_unit.Answer("QNBEVTSVR", QNBEVTSVR_Connect, zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    ASSERT_HR(DEVERR_TOO_MANY_CONNECTIONS, Connect("127.0.0.1"));
    QNBEventIfaceStc iface{};
    ASSERT_TRUE(CTestUnit::DecodeArgs(m_unit.Requests().back(), &iface));
    CTestDataPusher pusher;
    EXPECT_FALSE(pusher.Connect("127.0.0.1", iface.usPort, kUnit));
}

// Close while the unit is connected and silent: the thread ends and the unit sees its connection close.
TEST_F(DataSocketConnection, CloseEndsTheThreadPromptly)
{
    ASSERT_HR(S_OK, Connect("127.0.0.1"));
    CTestDataPusher pusher;
    ASSERT_TRUE(pusher.Connect("127.0.0.1", m_connection.Port(), kUnit));
    ASSERT_TRUE(pusher.Send(Event(1)));
    ASSERT_TRUE(pusher.ReadAck().has_value());
    m_connection.Close();
    EXPECT_FALSE(m_connection.IsReceiving());
    EXPECT_FALSE(m_connection.IsConnected());
    EXPECT_TRUE(pusher.WaitPeerClosed());
    EXPECT_HR(S_OK, m_hrEnd);
}
