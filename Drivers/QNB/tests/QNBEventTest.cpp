// QNBEvent against the test unit and a test pusher playing the unit's side of the event socket: events
// acknowledged and fired in order, the offline event when the unit drops the socket and none after
// Disconnect, payloads cut to five words, bodies that do not decode, the results of a failed Connect, and an
// object whose call timed out.
#include "Drivers/QNB/QNBEvent.h"
#include "Drivers/TestUnit/CTestDataPusher.h"

#include "QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Interfaces/Drivers/QNBEventStore.h"

#include "ZpTesting.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kEventUnit = "127.0.9.2";
constexpr const char* kQnbEventServer = "127.0.0.1";

// A sink that keeps every event it is given (on the listener thread) for the test thread.
class CEventSink final : public zp::com::CUnknownImpl<CEventSink, IQNBEventCP>
{
public:
    HRESULT EventNotify(QNBEventStc Event) override
    {
        m_events.Add(Event);
        return S_OK;
    }
    // The events once there are at least n, or what arrived within ten seconds.
    std::vector<QNBEventStc> WaitFor(std::size_t n) { return m_events.WaitFor(n, std::chrono::seconds(10)); }
    std::vector<QNBEventStc> Events() { return m_events.All(); }

private:
    zp::testing::CArrivals<QNBEventStc> m_events;
};

std::vector<char> QnbEventMessage(std::uint32_t seq, std::uint32_t id, std::uint16_t payloadLen = 0,
                                  std::uint16_t priority = 0)
{
    QNBEventMsgStc message{};
    message.ulSeqNum = seq;
    message.ulEventID = id;
    message.ulSrcUID = 300 + seq;
    message.Time = 1000000 + seq;
    message.nPriority = priority;
    message.uPayloadLen = payloadLen;
    for (std::uint32_t i = 0; i < 5; ++i)
        message.ulPayload[i] = 10 * seq + i + 1;
    return CTestDataPusher::Frame(1000, CTestDataPusher::Body(ZP_XDRPROC(xdr_QNBEventMsgStc), &message), 7, 8,
                                  9);
}

class QNBEventTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kEventUnit, {"QNBEVTSVR"});
        ASSERT_HR(S_OK, CQNBEvent::CreateInstance(nullptr, IID_PPV_ARGS(&m_event)));
        ASSERT_HR(S_OK, CEventSink::CreateInstance(nullptr, IID_PPV_ARGS(&m_sink)));
        ComPtr<IConnectionPointContainer> container;
        ASSERT_HR(S_OK, m_event->QueryInterface(IID_PPV_ARGS(&container)));
        ASSERT_HR(S_OK, container->FindConnectionPoint(IID_IQNBEventCP, &m_point));
        ASSERT_HR(S_OK, m_point->Advise(m_sink.Get(), &m_cookie));
    }
    void TearDown() override
    {
        m_pusher.Close();
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Reset();
        m_event.Reset();
        UnitFixture::TearDown();
    }
    HRESULT Connect(const char* server, ULONG uid)
    {
        CBstr bstrServer(server);
        return m_event->Connect(bstrServer.Get(), Address(), uid);
    }
    // The listening port the unit was told in procedure 1.
    std::uint16_t AnnouncedPort()
    {
        QNBEventIfaceStc iface{};
        EXPECT_TRUE(LastArgs(m_unit, "QNBEVTSVR", QNBEVTSVR_Connect, &iface));
        EXPECT_STREQ(iface.szIPAddr, kQnbEventServer);
        return iface.usPort;
    }
    void ConnectAndAttach(ULONG uid)
    {
        ASSERT_HR(S_OK, Connect(kQnbEventServer, uid));
        ASSERT_TRUE(m_pusher.Connect(kQnbEventServer, AnnouncedPort(), m_address.c_str()));
    }

    ComPtr<IQNBEvent> m_event;
    ComPtr<CEventSink> m_sink;
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    CTestDataPusher m_pusher;
};
} // namespace

// Three events are acknowledged with their sequence numbers and the header words, fired in order, and
// the unit's close gives one offline event with the UID of the last Connect (a second Connect on a
// connected object only replaces the UID); the socket is then no longer valid.
TEST_F(QNBEventTest, ThreeEventsThenTheUnitCloses)
{
    ASSERT_HR(S_OK, Connect(kQnbEventServer, 1));
    ASSERT_HR(S_OK, Connect(kQnbEventServer, 4711));
    EXPECT_EQ(m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect), 1u);
    ASSERT_TRUE(m_pusher.Connect(kQnbEventServer, AnnouncedPort(), m_address.c_str()));
    EXPECT_HR(S_OK, m_event->IsSocketValid());
    for (std::uint32_t seq : {21u, 22u, 23u})
    {
        ASSERT_TRUE(m_pusher.Send(QnbEventMessage(seq, 0x20001 + seq, 2, 0xFFFF)));
        const auto ack = m_pusher.ReadAck();
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(WordAt(*ack, 0), 24u);
        EXPECT_EQ(WordAt(*ack, 4), 0u);
        EXPECT_EQ(WordAt(*ack, 8), 7u);
        EXPECT_EQ(WordAt(*ack, 16), 9u);
        EXPECT_EQ(WordAt(*ack, 20), seq);
    }
    m_pusher.Close();
    const auto events = m_sink->WaitFor(4);
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const std::uint32_t seq = 21 + static_cast<std::uint32_t>(i);
        EXPECT_EQ(events[i].ulEventID, 0x20001 + seq);
        EXPECT_EQ(events[i].ulSrcUID, 300 + seq);
        EXPECT_EQ(events[i].Time, static_cast<LONG>(1000000 + seq));
        EXPECT_EQ(events[i].nPriority, 65535); // 16 bits widened without sign
        EXPECT_EQ(events[i].uPayloadLen, 2);
        EXPECT_EQ(events[i].ulPayload[1], 10 * seq + 2);
        EXPECT_EQ(events[i].ulPayload[2], 0u);
    }
    EXPECT_EQ(events[3].ulEventID, 0x20002u);
    EXPECT_EQ(events[3].ulSrcUID, 4711u);
    EXPECT_EQ(events[3].nPriority, 0);
    EXPECT_EQ(events[3].uPayloadLen, 1);
    EXPECT_EQ(events[3].ulPayload[0], 0u);
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
    // Broken, not idle: the unit is still reached over RPC.
    EXPECT_HR(S_OK, m_event->EnableEventTransfer());
    EXPECT_HR(S_OK, m_event->Disconnect());
}

// Disconnect while the data connection is up closes it and fires no offline event.
TEST_F(QNBEventTest, DisconnectFiresNoOfflineEvent)
{
    ConnectAndAttach(5);
    ASSERT_TRUE(m_pusher.Send(QnbEventMessage(1, 0x20010)));
    ASSERT_TRUE(m_pusher.ReadAck().has_value());
    ASSERT_EQ(m_sink->WaitFor(1).size(), 1u);
    EXPECT_HR(S_OK, m_event->Disconnect());
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    EXPECT_EQ(m_sink->Events().size(), 1u);
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->EnableEventTransfer());
}

// A payload length of 7 is delivered as 5 with five words; a body cut short is acknowledged by its
// sequence number but not fired, and the events after it still are; a message dribbled one byte at a
// time arrives whole.
TEST_F(QNBEventTest, PayloadCutAndBodiesThatDoNotDecode)
{
    ConnectAndAttach(5);
    ASSERT_TRUE(m_pusher.Send(QnbEventMessage(1, 0x20020, 7)));
    ASSERT_TRUE(m_pusher.ReadAck().has_value());

    auto cut = QnbEventMessage(2, 0x20021);
    cut.resize(20 + 24); // the record needs 44 bytes
    const std::uint32_t length = static_cast<std::uint32_t>(cut.size());
    cut[0] = static_cast<char>(length >> 24);
    cut[1] = static_cast<char>(length >> 16);
    cut[2] = static_cast<char>(length >> 8);
    cut[3] = static_cast<char>(length);
    ASSERT_TRUE(m_pusher.Send(cut));
    const auto ack = m_pusher.ReadAck();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(WordAt(*ack, 20), 2u);

    ASSERT_TRUE(m_pusher.Send(QnbEventMessage(3, 0x20022), true));
    ASSERT_TRUE(m_pusher.ReadAck().has_value());
    const auto events = m_sink->WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].uPayloadLen, 5);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(events[0].ulPayload[i], 10 + i + 1);
    EXPECT_EQ(events[1].ulEventID, 0x20022u);
    EXPECT_HR(S_OK, m_event->IsSocketValid());
}

// A header that announces a body longer than the listener's 1024 bytes is not read on: the connection
// is dropped, which the caller sees as the offline event, and nothing of the message is fired.
TEST_F(QNBEventTest, OversizedBodyDropsTheConnection)
{
    ConnectAndAttach(8);
    std::vector<char> huge = CTestDataPusher::Frame(1000, std::vector<char>(2000, 0));
    ASSERT_TRUE(m_pusher.Send(huge));
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    const auto events = m_sink->WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ulEventID, 0x20002u);
    EXPECT_EQ(events[0].ulSrcUID, 8u);
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
}

// A unit that refuses procedure 1 gives DEVERR_NOT_CONNECTED (not its status), and the listening socket
// started for it is closed at once: nothing can connect to the announced port.
TEST_F(QNBEventTest, RefusedConnectLeavesNoListener)
{
    m_unit.Answer("QNBEVTSVR", QNBEVTSVR_Connect, zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    EXPECT_HR(DEVERR_NOT_CONNECTED, Connect(kQnbEventServer, 5));
    EXPECT_FALSE(m_pusher.Connect(kQnbEventServer, AnnouncedPort(), m_address.c_str()));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
    EXPECT_HR(S_OK, m_event->Disconnect()) << "the unit is told to let its earlier channel go";
    EXPECT_TRUE(m_sink->Events().empty());
}

using EventRoadQNBEventChannelTest = QNBEventTest;

// The unit refuses a second Connect while it holds the channel of an earlier host (one that crashed): the
// Disconnect of the refused object tells it to let go (procedure 2 once, its status the answer), after which
// a Connect works. An object whose Connect was not refused (never made, or unanswered) sends nothing.
TEST_F(EventRoadQNBEventChannelTest, DisconnectAfterARefusedConnectTellsTheUnitToLetGo)
{
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->Disconnect()) << "never connected";
    EXPECT_EQ(0u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));

    m_unit.Answer("QNBEVTSVR", QNBEVTSVR_Connect, zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    m_unit.Answer("QNBEVTSVR", QNBEVTSVR_Disconnect, zp::device::DeviceStatusWord(DEVERR_BAD_ARGUMENT));
    EXPECT_HR(DEVERR_NOT_CONNECTED, Connect(kQnbEventServer, 5));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_event->Disconnect()) << "the unit's answer to procedure 2";
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->Disconnect()) << "told once";
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));

    m_unit.Answer("QNBEVTSVR", QNBEVTSVR_Connect, 0);
    ConnectAndAttach(6);
    EXPECT_HR(S_OK, m_event->IsSocketValid());

    // Unanswered: nothing to let go of is known.
    ComPtr<IQNBEvent> silent;
    ASSERT_HR(S_OK, CQNBEvent::CreateInstance(nullptr, IID_PPV_ARGS(&silent)));
    m_unit.Silent("QNBEVTSVR", QNBEVTSVR_Connect);
    zp::driver::SetCallTimeoutForTesting(1);
    CBstr server(kQnbEventServer);
    EXPECT_HR(DEVERR_NOT_CONNECTED, silent->Connect(server.Get(), Address(), 7));
    zp::driver::SetCallTimeoutForTesting(0);
    EXPECT_HR(DEVERR_NOT_CONNECTED, silent->Disconnect());
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
}

// Rows: failures of Connect before procedure 1 and the code each gives; none sends procedure 1.
TEST_F(QNBEventTest, ConnectFailuresBeforeTheUnitIsAsked)
{
    struct Case
    {
        const char* name;
        const char* server;
        const char* unit;
        HRESULT expected;
    };
    const Case cases[] = {
        {"server address not the host's", "192.0.2.1", kEventUnit, SOCKERR_SOCKET},
        {"server address a host name", "localhost", kEventUnit, DEVERR_BAD_ARGUMENT},
        {"unit address of 16 characters", kQnbEventServer, "127.000.000.0001", DEVERR_BAD_ARGUMENT},
        {"no unit there", kQnbEventServer, "127.0.9.250", DEVERR_COMM_FAILURE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBstr server(c.server), unit(c.unit);
        EXPECT_HR(c.expected, m_event->Connect(server.Get(), unit.Get(), 5));
        EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
    }
    EXPECT_EQ(m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect), 0u);
}

// A unit that does not answer procedure 1 is "not connected" as well.
TEST_F(QNBEventTest, SilentConnect)
{
    m_unit.Silent("QNBEVTSVR", QNBEVTSVR_Connect);
    EXPECT_HR(DEVERR_NOT_CONNECTED, Connect(kQnbEventServer, 5));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
}

// SetConnected sets the socket-valid flag, and the object's own EventNotify does nothing.
TEST_F(QNBEventTest, SetConnectedAndOwnEventNotify)
{
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
    EXPECT_HR(S_OK, m_event->SetConnected(7));
    EXPECT_HR(S_OK, m_event->IsSocketValid());
    EXPECT_HR(S_OK, m_event->SetConnected(0));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_event->IsSocketValid());
    ComPtr<IQNBEventCP> own;
    ASSERT_HR(S_OK, m_event->QueryInterface(IID_PPV_ARGS(&own)));
    EXPECT_HR(S_OK, own->EventNotify(QNBEventStc{}));
    EXPECT_TRUE(m_sink->Events().empty());
}

// Releasing a connected event object tells the unit (procedure 2) and ends its listener without an
// offline event; releasing a connected configuration object does not call its disconnect procedure.
TEST_F(QNBEventTest, ReleaseWhileConnected)
{
    ConnectAndAttach(5);
    m_point->Unadvise(m_cookie);
    m_point.Reset();
    m_event.Reset();
    EXPECT_EQ(m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect), 1u);
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    EXPECT_TRUE(m_sink->Events().empty());
}

// The event channel takes only its unit: a peer on another loopback address that reaches the listening
// port first is closed at once and fires nothing; the unit's connection that follows is taken, its event
// is acknowledged and fired, and the socket stays valid throughout.
class SilentUnitEventChannelTest : public QNBEventTest
{
};

TEST_F(SilentUnitEventChannelTest, AStrangerIsClosedAndTheUnitsEventsArrive)
{
    ASSERT_HR(S_OK, Connect(kQnbEventServer, 42));
    CTestDataPusher stranger;
    ASSERT_TRUE(stranger.Connect(kQnbEventServer, AnnouncedPort(), "127.121.9.9"));
    EXPECT_TRUE(stranger.WaitPeerClosed());
    EXPECT_HR(S_OK, m_event->IsSocketValid());
    EXPECT_TRUE(m_sink->Events().empty()); // neither a forged event nor an offline event

    ASSERT_TRUE(m_pusher.Connect(kQnbEventServer, AnnouncedPort(), m_address.c_str()));
    ASSERT_TRUE(m_pusher.Send(QnbEventMessage(5, 0x20007)));
    const auto ack = m_pusher.ReadAck();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(WordAt(*ack, 20), 5u);
    const auto events = m_sink->WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ulEventID, 0x20007u);
    EXPECT_HR(S_OK, m_event->IsSocketValid());
}

// After a call timed out the unit's event object sends nothing more: its Disconnect, or its release while
// connected, closes the client and the event socket at once without the disconnect procedure.
TEST_F(SilentUnitEventChannelTest, ATimedOutObjectEndsWithoutTheDisconnectProcedure)
{
    for (const bool bDisconnect : {true, false})
    {
        SCOPED_TRACE(bDisconnect ? "Disconnect" : "release");
        m_pusher.Close();
        m_unit.Answer("QNBEVTSVR", QNBEVTSVR_EnableEventTransfer, 0);
        ConnectAndAttach(9); // the second time on the object that timed out: a fresh connection
        EXPECT_HR(S_OK, m_event->EnableEventTransfer());
        m_unit.Silent("QNBEVTSVR", QNBEVTSVR_EnableEventTransfer);
        m_unit.Silent("QNBEVTSVR", QNBEVTSVR_Disconnect);
        EXPECT_HR(DEVERR_COMM_FAILURE, m_event->EnableEventTransfer());

        const auto start = std::chrono::steady_clock::now();
        if (bDisconnect)
            EXPECT_HR(DEVERR_COMM_FAILURE, m_event->Disconnect());
        else
        {
            m_point->Unadvise(m_cookie);
            m_point.Reset(); // the last reference to the object is the test's own
            m_event.Reset();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect), 0u);
        EXPECT_TRUE(m_pusher.WaitPeerClosed());
    }
}

namespace
{
// A sink that stores events: it answers as told and keeps what it was handed, with the sequence numbers.
class CStoringSink final : public zp::com::CUnknownImpl<CStoringSink, IQNBEventCP, IQNBEventStoreCP>
{
public:
    struct Stored
    {
        QNBEventStc event;
        ULONG seq;
        LONG numbered;
    };
    HRESULT EventNotify(QNBEventStc) override { return E_UNEXPECTED; } // never: the driver stores
    HRESULT StoreEvent(QNBEventStc Event, ULONG ulSeqNum, LONG bNumbered) override
    {
        m_stored.Add(Stored{Event, ulSeqNum, bNumbered});
        return m_answer;
    }
    std::vector<Stored> WaitFor(std::size_t n) { return m_stored.WaitFor(n, std::chrono::seconds(10)); }
    std::vector<Stored> All() { return m_stored.All(); }
    std::atomic<HRESULT> m_answer{S_OK};

private:
    zp::testing::CArrivals<Stored> m_stored;
};

// The plain sink of QNBEventTest beside a storing one.
class EventRoadQNBEventTest : public QNBEventTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QNBEventTest::SetUp());
        ASSERT_HR(S_OK, CStoringSink::CreateInstance(nullptr, IID_PPV_ARGS(&m_storeItf)));
        m_store = static_cast<CStoringSink*>(m_storeItf.Get());
        ASSERT_HR(S_OK, m_point->Advise(m_storeItf.Get(), &m_storeCookie));
    }
    void TearDown() override
    {
        m_pusher.Close();
        if (m_point)
            m_point->Unadvise(m_storeCookie);
        QNBEventTest::TearDown();
    }
    ComPtr<IQNBEventStoreCP> m_storeItf;
    CStoringSink* m_store = nullptr; // the object m_storeItf holds
    DWORD m_storeCookie = 0;
};
} // namespace

// An event is acknowledged only after the storing sink stored it, with the unit's sequence number; the plain
// sink still gets EventNotify.
TEST_F(EventRoadQNBEventTest, AnEventIsAcknowledgedOnceStored)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndAttach(77));
    for (const std::uint32_t seq : {5u, 6u})
    {
        ASSERT_TRUE(m_pusher.Send(QnbEventMessage(seq, 0x20005)));
        const auto ack = m_pusher.ReadAck();
        ASSERT_TRUE(ack.has_value()) << seq;
        EXPECT_EQ(WordAt(*ack, 20), seq);
        // Stored before the acknowledgement went: it is there as soon as the acknowledgement is.
        const auto stored = m_store->All();
        ASSERT_EQ(stored.size(), seq - 4);
        EXPECT_EQ(stored.back().seq, seq);
        EXPECT_EQ(stored.back().numbered, 1);
        EXPECT_EQ(stored.back().event.ulEventID, 0x20005u);
    }
    EXPECT_EQ(m_sink->WaitFor(2).size(), 2u);
}

// An event the storing sink did not store is not acknowledged: the connection ends at once (so the unit
// keeps the event), the offline event follows unnumbered, and the socket is no longer valid.
TEST_F(EventRoadQNBEventTest, ARefusedEventIsNotAcknowledgedAndEndsTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndAttach(78));
    m_store->m_answer = static_cast<HRESULT>(0x80030070);
    ASSERT_TRUE(m_pusher.Send(QnbEventMessage(9, 0x20005)));
    EXPECT_FALSE(m_pusher.ReadAck(3000).has_value());
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    const auto stored = m_store->WaitFor(2);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].seq, 9u);
    EXPECT_EQ(stored[1].event.ulEventID, 0x20002u);
    EXPECT_EQ(stored[1].event.ulSrcUID, 78u);
    EXPECT_EQ(stored[1].numbered, 0);
    EXPECT_TRUE(zp::testing::Eventually([&] { return m_event->IsSocketValid() != S_OK; }));
}
