// The data socket and its receive thread against a unit that behaves badly: closes at once, dribbles a
// message a byte at a time, streams messages back to back, sends an empty body, announces a body longer than
// the buffer or shorter than the header; and owners that stop while their thread waits in accept or in
// receive.
#include "Drivers/Frame/CDataReceiver.h"
#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/TestUnit/CTestDataPusher.h"

#include "Log/Log.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zp::device;

namespace
{
// A receiver whose handler decodes event bodies, acknowledges them and records what it saw.
struct EventListener
{
    CDataReceiver receiver;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QNBEventMsgStc> events;
    std::vector<std::size_t> bodySizes;
    bool ended = false;
    HRESULT hrEnd = S_OK;

    HRESULT Start(std::size_t cbBody = 1024)
    {
        return receiver.Start(
            "127.0.0.1", "127.0.0.1", cbBody,
            [this](const MsgHeaderStc& header, const char* body, std::size_t cb, CSocketSvr& socket)
            {
                QNBEventMsgStc event{};
                if (cb)
                    DecodeBody(ZP_XDRPROC(xdr_QNBEventMsgStc), body, cb, &event);
                const HRESULT hr = socket.SendAck(header, event.ulSeqNum);
                std::lock_guard guard(lock);
                events.push_back(event);
                bodySizes.push_back(cb);
                changed.notify_all();
                return SUCCEEDED(hr);
            },
            [this](HRESULT hr)
            {
                std::lock_guard guard(lock);
                ended = true;
                hrEnd = hr;
                changed.notify_all();
            });
    }
    bool WaitEnded()
    {
        std::unique_lock guard(lock);
        // An upper bound only: the stalled-sender case takes about five seconds by design.
        return changed.wait_for(guard, std::chrono::seconds(30), [this] { return ended; });
    }
    bool WaitEvents(std::size_t n)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= n; });
    }
};

std::vector<char> EventMessage(std::uint32_t seq, std::uint32_t word3 = 0, std::uint32_t word4 = 0,
                               std::uint32_t word5 = 0)
{
    QNBEventMsgStc event{};
    event.ulSeqNum = seq;
    event.ulEventID = 0x20001;
    event.ulSrcUID = 4711;
    event.uPayloadLen = 1;
    event.ulPayload[0] = 99;
    return CTestDataPusher::Frame(kEventMsgId, CTestDataPusher::Body(ZP_XDRPROC(xdr_QNBEventMsgStc), &event),
                                  word3, word4, word5);
}
} // namespace

// A unit that connects and closes at once: the receive fails with SOCKERR_CLOSED and the thread ends.
TEST(SocketSvr, PeerClosesAtOnce)
{
    EventListener listener;
    ASSERT_HR(S_OK, listener.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort()));
    unit.Close();
    ASSERT_TRUE(listener.WaitEnded());
    EXPECT_HR(SOCKERR_CLOSED, listener.hrEnd);
    EXPECT_TRUE(listener.events.empty());
    listener.receiver.Stop();
    EXPECT_FALSE(listener.receiver.IsRunning());
}

// A message sent one byte at a time arrives whole and is acknowledged with exactly 24 bytes: length 24,
// id 0, the received words 3 to 5, then the sequence number.
TEST(SocketSvr, DribbledMessageIsReassembledAndAcknowledged)
{
    EventListener listener;
    ASSERT_HR(S_OK, listener.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort()));
    const auto message = EventMessage(77, 0xA, 0xB, 0xC);
    ASSERT_EQ(message.size(), 64u);
    ASSERT_TRUE(unit.Send(message, /*bDribble*/ true));
    const auto ack = unit.ReadAck();
    ASSERT_TRUE(ack.has_value());
    ASSERT_EQ(ack->size(), 24u);
    EXPECT_EQ(WordAt(*ack, 0), 24u);
    EXPECT_EQ(WordAt(*ack, 4), 0u);
    EXPECT_EQ(WordAt(*ack, 8), 0xAu);
    EXPECT_EQ(WordAt(*ack, 12), 0xBu);
    EXPECT_EQ(WordAt(*ack, 16), 0xCu);
    EXPECT_EQ(WordAt(*ack, 20), 77u);
    ASSERT_TRUE(listener.WaitEvents(1));
    EXPECT_EQ(listener.events[0].ulSrcUID, 4711u);
    EXPECT_EQ(listener.events[0].ulPayload[0], 99u);
    // Nothing follows the acknowledgement.
    EXPECT_FALSE(unit.ReadAck(100).has_value());
}

// Messages sent back to back in one write, more than one read takes at a time, arrive whole and in order,
// including the one that straddles two reads, each acknowledged by its own number.
TEST(SocketSvr, StreamedMessagesArriveInOrder)
{
    EventListener listener;
    ASSERT_HR(S_OK, listener.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort()));
    std::vector<char> stream;
    constexpr std::uint32_t kCount = 400; // 64 bytes each: 25,600 bytes
    for (std::uint32_t seq = 0; seq < kCount; ++seq)
    {
        const auto message = EventMessage(1000 + seq);
        stream.insert(stream.end(), message.begin(), message.end());
    }
    ASSERT_TRUE(unit.Send(stream));
    ASSERT_TRUE(listener.WaitEvents(kCount));
    for (std::uint32_t seq = 0; seq < kCount; ++seq)
    {
        EXPECT_EQ(listener.events[seq].ulSeqNum, 1000 + seq);
        EXPECT_EQ(listener.bodySizes[seq], 44u);
    }
    for (std::uint32_t seq = 0; seq < kCount; ++seq)
    {
        const auto ack = unit.ReadAck();
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(WordAt(*ack, 20), 1000 + seq);
    }
}

// A 20-byte message has an empty body and is acknowledged with its header words.
TEST(SocketSvr, EmptyBodyIsAcknowledgedWithItsHeaderWords)
{
    EventListener listener;
    ASSERT_HR(S_OK, listener.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort()));
    ASSERT_TRUE(unit.Send(CTestDataPusher::Frame(7, {}, 1, 2, 3)));
    const auto ack = unit.ReadAck();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(WordAt(*ack, 8), 1u);
    EXPECT_EQ(WordAt(*ack, 12), 2u);
    EXPECT_EQ(WordAt(*ack, 16), 3u);
    ASSERT_TRUE(listener.WaitEvents(1));
    EXPECT_EQ(listener.bodySizes[0], 0u);
}

// Headers the buffer cannot follow end the connection before anything is written past the buffer: rows
// are a body one byte over the buffer, a huge length, and lengths below the header's own 20 bytes.
TEST(SocketSvr, MalformedHeaderDropsTheConnection)
{
    struct Row
    {
        const char* name;
        std::uint32_t ulMsgLen;
    };
    const Row rows[] = {
        {"one over the buffer", 20 + 65}, {"huge", 0xFFFFFFF0u}, {"shorter than a header", 8}, {"zero", 0}};
    for (const auto& row : rows)
    {
        EventListener listener;
        ASSERT_HR(S_OK, listener.Start(64)) << row.name;
        CTestDataPusher unit;
        ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort())) << row.name;
        auto message = CTestDataPusher::Frame(kEventMsgId, std::vector<char>(65, 'x'));
        for (int i = 0; i < 4; ++i)
            message[i] = static_cast<char>((row.ulMsgLen >> (24 - 8 * i)) & 0xFF);
        ASSERT_TRUE(unit.Send(message)) << row.name;
        EXPECT_TRUE(unit.WaitPeerClosed()) << row.name;
        ASSERT_TRUE(listener.WaitEnded()) << row.name;
        EXPECT_HR(SOCKERR_RECV, listener.hrEnd) << row.name;
        EXPECT_TRUE(listener.events.empty()) << row.name;
    }
}

// A unit that closes inside a message: SOCKERR_CLOSED, nothing handed on.
TEST(SocketSvr, PeerClosesInsideAMessage)
{
    EventListener listener;
    ASSERT_HR(S_OK, listener.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort()));
    ASSERT_TRUE(unit.SendPrefixAndClose(EventMessage(1), 30));
    ASSERT_TRUE(listener.WaitEnded());
    EXPECT_HR(SOCKERR_CLOSED, listener.hrEnd);
    EXPECT_TRUE(listener.events.empty());
}

// Stopping an owner whose thread waits in accept, or in receive, returns once the thread has ended.
TEST(SocketSvr, StopWakesTheThreadInAcceptAndInReceive)
{
    EventListener waitingInAccept;
    ASSERT_HR(S_OK, waitingInAccept.Start());
    EXPECT_TRUE(waitingInAccept.receiver.IsRunning());
    waitingInAccept.receiver.Stop();
    EXPECT_FALSE(waitingInAccept.receiver.IsRunning());
    EXPECT_TRUE(waitingInAccept.ended);

    EventListener waitingInReceive;
    ASSERT_HR(S_OK, waitingInReceive.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", waitingInReceive.receiver.GetPort()));
    ASSERT_TRUE(unit.Send(EventMessage(5)));
    ASSERT_TRUE(waitingInReceive.WaitEvents(1));
    waitingInReceive.receiver.Stop();
    EXPECT_FALSE(waitingInReceive.receiver.IsRunning());
    EXPECT_HR(S_OK, waitingInReceive.hrEnd);
    EXPECT_TRUE(unit.WaitPeerClosed());
}

// Listening fails with SOCKERR_BIND on an address that is not the host's or not a dotted address.
TEST(SocketSvr, ListenOnForeignAddressFails)
{
    for (const char* address : {"192.0.2.1", "not-an-address", ""})
    {
        CSocketSvr socket;
        EXPECT_HR(SOCKERR_BIND, socket.Listen(address)) << address;
    }
    CSocketSvr socket;
    MsgHeaderStc header{};
    std::size_t cb = 0;
    char body[4];
    EXPECT_HR(SOCKERR_RECV, socket.Receive(header, body, sizeof body, cb));
    EXPECT_HR(SOCKERR_ACCEPT, socket.Accept());
    EXPECT_HR(SOCKERR_SEND, socket.SendAck(header, 1));
}

// A unit that stops sending inside a message (and keeps the connection open) ends the receive after the
// limit of consecutive would-block results, about five seconds, with SOCKERR_RECV and a time-out line.
TEST(SocketSvr, SenderStalledInsideAMessage)
{
    zp::log::CCapture capture;
    EventListener listener;
    ASSERT_HR(S_OK, listener.Start());
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", listener.receiver.GetPort()));
    const auto message = EventMessage(3);
    ASSERT_TRUE(unit.Send(std::vector<char>(message.begin(), message.begin() + 30)));
    ASSERT_TRUE(listener.WaitEnded());
    EXPECT_HR(SOCKERR_RECV, listener.hrEnd);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(unit.WaitPeerClosed());
    EXPECT_EQ(
        capture.Count({"warning data socket: time-out: 127.0.0.1:", "inside a message (10 of 44 bytes)"}),
        1u);
}

namespace
{
std::size_t CountLines(const zp::log::CCapture& capture, const std::vector<std::string>& pieces)
{
    std::size_t count = 0;
    for (const auto& line : capture.Lines())
    {
        bool all = true;
        for (const auto& piece : pieces)
            all = all && line.find(piece) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

// A unit connected to a receiver that refuses every body as undecodable (acknowledging its first word),
// as the driver classes do.
void SendRefusedBodies(const std::vector<std::uint32_t>& ulMsgLens, std::size_t cbBuffer, bool bExpectAcks)
{
    CDataReceiver receiver;
    ASSERT_HR(S_OK, receiver.Start(
                        "127.0.0.1", "127.0.0.1", cbBuffer,
                        [](const MsgHeaderStc& header, const char* body, std::size_t cb, CSocketSvr& socket)
                        { return zp::driver::AckUndecodable(header, body, cb, socket); }));
    CTestDataPusher unit;
    ASSERT_TRUE(unit.Connect("127.0.0.1", receiver.GetPort()));
    for (const std::uint32_t ulMsgLen : ulMsgLens)
    {
        auto message = CTestDataPusher::Frame(kEventMsgId, std::vector<char>(8, 0));
        for (int i = 0; i < 4; ++i)
            message[i] = static_cast<char>((ulMsgLen >> (24 - 8 * i)) & 0xFF);
        ASSERT_TRUE(unit.Send(message));
        if (bExpectAcks)
        {
            ASSERT_TRUE(unit.ReadAck().has_value());
        }
    }
    if (!bExpectAcks)
    {
        EXPECT_TRUE(unit.WaitPeerClosed());
    }
    receiver.Stop();
}
} // namespace

// Every refused frame and failed OS call of the data socket writes one line that names the call, the
// address or the peer, and the errno text; a refusal that repeats on one connection writes once. Rows: a
// listen on an address that is not the host's (bind's errno), on a text that is no address, a header that
// announces more than the buffer (the connection ends), and two undecodable bodies on one connection.
TEST(SocketSvr, FaultsWriteOneLogLineEach)
{
    struct Row
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> pieces;
    };
    const Row rows[] = {
        {"listen on a foreign address",
         []
         {
             CSocketSvr socket;
             EXPECT_HR(SOCKERR_BIND, socket.Listen("192.0.2.1"));
         },
         {"error data socket: bind on 192.0.2.1: Cannot assign requested address"}},
        {"listen on no address",
         []
         {
             CSocketSvr socket;
             EXPECT_HR(SOCKERR_BIND, socket.Listen("not-an-address"));
         },
         {"error data socket: cannot listen on \"not-an-address\": not a dotted IPv4 address"}},
        {"header longer than the buffer",
         [] { SendRefusedBodies({20 + 65}, 64, false); },
         {"warning data socket: refused a frame from 127.0.0.1:", "announces 85 bytes (20 to 84 taken)",
          "connection closed"}},
        {"undecodable body twice",
         [] {
             SendRefusedBodies({28, 28}, 64, true);
         },
         {"warning data socket: refused a frame from 127.0.0.1:",
          "undecodable body (message id 1000, 8 body bytes)"}},
    };
    for (const auto& row : rows)
    {
        zp::log::CCapture capture;
        row.act();
        EXPECT_EQ(CountLines(capture, row.pieces), 1u) << row.name;
    }
}

// A failed listen leaves errno as the failed call set it, for a caller that reports it its own way.
TEST(SocketSvr, FailedListenKeepsErrno)
{
    CSocketSvr socket;
    errno = 0;
    EXPECT_HR(SOCKERR_BIND, socket.Listen("192.0.2.1"));
    EXPECT_EQ(errno, EADDRNOTAVAIL);
}
