// The data socket takes one connection, and only from the unit it was opened for: peers on other
// addresses are closed before a byte is read and logged with their address, the wait for the unit goes on,
// and once the unit's connection is taken nobody else gets in.
#include "Drivers/Frame/CDataReceiver.h"
#include "Drivers/TestUnit/CTestDataPusher.h"

#include "Log/Log.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using namespace zp::device;

namespace
{
constexpr const char* kSocketServer = "127.121.0.1";
constexpr const char* kSocketUnit = "127.121.0.2";
constexpr const char* kStranger = "127.121.9.9";

// A receiver for kSocketUnit that acknowledges every event and counts what reached its handler.
class SilentUnitSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HR(S_OK,
                  m_receiver.Start(
                      kSocketServer, kSocketUnit, 1024,
                      [this](const MsgHeaderStc& header, const char* body, std::size_t cb, CSocketSvr& socket)
                      {
                          QNBEventMsgStc event{};
                          if (!DecodeBody(ZP_XDRPROC(xdr_QNBEventMsgStc), body, cb, &event))
                              return false;
                          {
                              // Recorded before the acknowledgement: the test reads once it has it.
                              std::lock_guard guard(m_lock);
                              m_seqs.push_back(event.ulSeqNum);
                          }
                          return SUCCEEDED(socket.SendAck(header, event.ulSeqNum));
                      }));
    }
    void TearDown() override { m_receiver.Stop(); }

    static std::vector<char> Event(std::uint32_t seq)
    {
        QNBEventMsgStc event{};
        event.ulSeqNum = seq;
        event.ulEventID = 0x20001;
        return CTestDataPusher::Frame(1000, CTestDataPusher::Body(ZP_XDRPROC(xdr_QNBEventMsgStc), &event));
    }
    // The acknowledged sequence number of one event sent by pusher.
    static std::uint32_t SendAndAck(CTestDataPusher& pusher, std::uint32_t seq)
    {
        if (!pusher.Send(Event(seq)))
            return 0;
        const auto ack = pusher.ReadAck();
        if (!ack || ack->size() != 24)
            return 0;
        return (static_cast<std::uint32_t>(static_cast<unsigned char>((*ack)[20])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>((*ack)[21])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>((*ack)[22])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>((*ack)[23]));
    }
    std::vector<std::uint32_t> Seqs()
    {
        std::lock_guard guard(m_lock);
        return m_seqs;
    }
    static std::size_t Refusals(const zp::log::CCapture& capture, const std::string& peer)
    {
        std::size_t count = 0;
        for (const auto& line : capture.Lines())
            if (line.find("data socket: refused a connection from " + peer + ":") != std::string::npos &&
                line.find("only the unit 127.121.0.2") != std::string::npos)
                ++count;
        return count;
    }

    CDataReceiver m_receiver;
    std::mutex m_lock;
    std::vector<std::uint32_t> m_seqs;
};
} // namespace

// Two strangers come first, one of them on the server's own address; each is closed without an
// acknowledgement and logged; the unit then connects and its events are taken in order.
TEST_F(SilentUnitSocketTest, StrangersAreClosedUnreadAndTheUnitIsTaken)
{
    zp::log::CCapture capture;
    for (const char* stranger : {kStranger, kSocketServer})
    {
        CTestDataPusher peer;
        ASSERT_TRUE(peer.Connect(kSocketServer, m_receiver.GetPort(), stranger)) << stranger;
        EXPECT_TRUE(peer.WaitPeerClosed()) << stranger;
        EXPECT_EQ(Refusals(capture, stranger), 1u) << stranger;
    }
    EXPECT_TRUE(Seqs().empty());
    EXPECT_TRUE(m_receiver.IsRunning()); // still waiting for the unit

    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect(kSocketServer, m_receiver.GetPort(), kSocketUnit));
    EXPECT_EQ(SendAndAck(unit, 7), 7u);
    EXPECT_EQ(SendAndAck(unit, 8), 8u);
    EXPECT_EQ(Seqs(), (std::vector<std::uint32_t>{7, 8}));
}

// A stranger whose bytes wait in the socket before the listener gets to it: nothing of them reaches the
// handler, and its connection does not count as the unit's.
TEST_F(SilentUnitSocketTest, AStrangersBytesNeverReachTheHandler)
{
    CTestDataPusher peer;
    ASSERT_TRUE(peer.Connect(kSocketServer, m_receiver.GetPort(), kStranger));
    (void)peer.Send(Event(99)); // may already meet the closed connection
    EXPECT_TRUE(peer.WaitPeerClosed());

    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect(kSocketServer, m_receiver.GetPort(), kSocketUnit));
    EXPECT_EQ(SendAndAck(unit, 1), 1u);
    EXPECT_EQ(Seqs(), (std::vector<std::uint32_t>{1}));
}

// Once the unit's connection is taken the socket listens no more: a later peer is refused by the system,
// even one on the unit's own address, and the unit's connection goes on.
TEST_F(SilentUnitSocketTest, NoPeerGetsInAfterTheUnit)
{
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect(kSocketServer, m_receiver.GetPort(), kSocketUnit));
    ASSERT_EQ(SendAndAck(unit, 1), 1u);
    for (const char* late : {kStranger, kSocketUnit})
    {
        CTestDataPusher peer;
        EXPECT_FALSE(peer.Connect(kSocketServer, m_receiver.GetPort(), late)) << late;
    }
    EXPECT_EQ(SendAndAck(unit, 2), 2u);
}

// A unit address that is not dotted IPv4 is refused before anything is opened.
TEST(SilentUnitSocket, AUnitAddressThatIsNoAddressIsRefused)
{
    CSocketSvr socket;
    EXPECT_HR(SOCKERR_BIND, socket.Listen(kSocketServer, "unit.example"));
    EXPECT_EQ(socket.GetPort(), 0);
}
