// The event channel to the host and the online notification, against an in-process simulator and a fake
// host: numbering, the enable and disable rules, the slot pass, the watchdog, failed connects, broken or
// silent acknowledgements, concurrent senders, and the notification at Boot.
#include "SimTestSupport.h"

#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/CRpcTcpServer.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Interfaces/Device/QNBONLINESVR.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct SimEvents : CSimProgramsTest
{
    CLIENT* evt = nullptr;
    CLIENT* comm = nullptr;
    SimEvents() : CSimProgramsTest({{&evt, QNBEVTSVR}, {&comm, QNBCOMMSVR}}) {}

    u_int Connect(std::uint16_t port, const char* address = "127.0.0.1")
    {
        QNBEventIfaceStc iface{};
        std::strncpy(iface.szIPAddr, address, sizeof iface.szIPAddr - 1);
        iface.usPort = port;
        return SimCall(qnbevtsvr_connect_1, evt, iface);
    }
    static SimEvent Event(std::uint32_t id)
    {
        SimEvent e;
        e.ulEventID = id;
        e.ulSrcUID = 5;
        e.nPriority = 1;
        e.uPayloadLen = 2;
        e.ulPayload[0] = 11;
        e.ulPayload[1] = 22;
        return e;
    }
};

// A free TCP port on 127.0.0.1 where nothing listens.
std::uint16_t PortWithoutListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0) << std::strerror(errno);
    ::close(fd);
    return ntohs(addr.sin_port);
}
} // namespace

// Numbers start at 1; nothing goes while transfer is disabled and no number is used up; the message is 64
// bytes with id 1000; disabling sends 0x20009 first.
TEST_F(SimEvents, NumberingAndTransferRules)
{
    CFakeEventHost host;
    ASSERT_EQ(Connect(host.Port()), 0u);
    sim.Doc().m_events.SendEvent(Event(0x20005)); // transfer still disabled: dropped
    ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
    sim.Doc().m_events.SendEvent(Event(0x20005));
    sim.Doc().m_events.SendEvent(Event(0x20001));
    ASSERT_EQ(SimCall(qnbevtsvr_disableeventtransfer_1, evt), 0u);
    sim.Doc().m_events.SendEvent(Event(0x20003)); // disabled again: dropped
    const auto events = host.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].ulSeqNum, 1u);
    EXPECT_EQ(events[0].ulMsgLen, 64u);
    EXPECT_EQ(events[0].ulMsgId, 1000u);
    EXPECT_EQ(events[0].ulEventID, 0x20005u);
    EXPECT_EQ(events[0].uPayloadLen, 2u);
    EXPECT_EQ(events[0].ulPayload[1], 22u);
    EXPECT_EQ(events[1].ulSeqNum, 2u);
    EXPECT_EQ(events[2].ulSeqNum, 3u);
    EXPECT_EQ(events[2].ulEventID, 0x20009u);
    EXPECT_EQ(events[2].uPayloadLen, 1u);
    EXPECT_NE(events[2].ulTime, 0u);
    EXPECT_EQ(sim.Doc().m_events.NextSequenceNumber(), 4u);
}

// Enabling transfer while connected sends the slot pass.
TEST_F(SimEvents, SlotPassOnEnable)
{
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_qnb.m_ulUID = 900;
        sim.Doc().m_qnb.m_slots[4].usDevTypeDetected = 8;
        sim.Doc().m_qnb.m_slots[5].usDevTypeAssigned = 2;
    }
    CFakeEventHost host;
    ASSERT_EQ(Connect(host.Port()), 0u);
    ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
    const auto events = host.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].ulEventID, 0x20006u);
    EXPECT_EQ(events[0].ulSrcUID, 900u);
    EXPECT_EQ(
        (std::vector<std::uint32_t>{events[0].ulPayload[0], events[0].ulPayload[1], events[0].ulPayload[2]}),
        (std::vector<std::uint32_t>{8, 4, 4}));
    EXPECT_EQ(events[1].ulEventID, 0x20004u);
    EXPECT_EQ(events[1].ulPayload[0], 5u);
    EXPECT_EQ(events[1].ulPayload[1], 5u);
}

// State 1 with interval 0 sends a watchdog event every second from the unit's UID; state 0 sends none.
TEST_F(SimEvents, Watchdog)
{
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_qnb.m_ulUID = 31;
        sim.Doc().m_qnb.m_ulWatchDogInterval = 0;
        sim.Doc().m_qnb.m_nWatchDogState = 0;
    }
    CFakeEventHost host;
    ASSERT_EQ(Connect(host.Port()), 0u);
    ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
    EXPECT_TRUE(host.WaitFor(1, 1500).empty());
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_qnb.m_nWatchDogState = 1;
    }
    const auto events = host.WaitFor(2, 6000);
    ASSERT_GE(events.size(), 2u);
    for (const auto& e : events)
    {
        EXPECT_EQ(e.ulEventID, 0x20007u);
        EXPECT_EQ(e.ulSrcUID, 31u);
    }
}

// A reconnection (reset, then Connect) during the watchdog's sleep keeps one watchdog: never more
// watchdog events than seconds passed, plus one.
TEST_F(SimEvents, ReconnectKeepsOneWatchdog)
{
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_qnb.m_ulWatchDogInterval = 1;
        sim.Doc().m_qnb.m_nWatchDogState = 1;
    }
    CFakeEventHost first;
    ASSERT_EQ(Connect(first.Port()), 0u);
    ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
    ASSERT_EQ(SimCall(qnbcommsvr_resetconnections_1, comm), 0u);
    CFakeEventHost second;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Connect(second.Port()), 0u);
    const auto events = second.WaitFor(3, 8000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(events.size(), 3u);
    EXPECT_LE(static_cast<double>(second.Events().size()), seconds + 1.0);
}

// Nothing listens: 0x80042003, and the channel stays disconnected, so the host's next Connect to a
// listening port succeeds (the keeper of the central server never sends Disconnect after a failure).
TEST_F(SimEvents, FailedConnectLeavesTheChannelFree)
{
    EXPECT_EQ(Connect(PortWithoutListener()), 0x80042003u);
    EXPECT_FALSE(sim.Doc().m_events.IsConnected());
    EXPECT_EQ(Connect(PortWithoutListener()), 0x80042003u);
    EXPECT_EQ(Connect(1, "not an address"), 0x80042003u);
    CFakeEventHost host;
    EXPECT_EQ(Connect(host.Port()), 0u);
    EXPECT_EQ(Connect(host.Port()), 0x80041002u);
    unsigned messages = 0;
    sim.Doc().m_events.SetView([&](unsigned int m) { messages += m == WM_SIM_DOC_MODIFIED; });
    EXPECT_EQ(SimCall(qnbevtsvr_disconnect_1, evt), 0u);
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(Connect(host.Port()), 0u);
}

// An acknowledgement with a bad length, or none in time, drops the connection; the sender is not held
// beyond the time-out and later events are not sent without a socket (they wait in the unit's queue).
TEST_F(SimEvents, BrokenAcknowledgementsDropTheConnection)
{
    struct Row
    {
        const char* name;
        CFakeEventHost::AckMode mode;
    };
    for (const Row row : {Row{"bad length", CFakeEventHost::AckMode::BadLength},
                          Row{"silent", CFakeEventHost::AckMode::Silent}})
    {
        sim.Doc().m_events.SetAckTimeoutMs(300);
        CFakeEventHost host(row.mode);
        ASSERT_EQ(Connect(host.Port()), 0u) << row.name;
        ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
        sim.Doc().m_events.SendEvent(Event(0x20005));
        ASSERT_EQ(host.WaitFor(1).size(), 1u) << row.name;
        for (int i = 0; i < 50 && !host.PeerClosed(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(host.PeerClosed()) << row.name;
        sim.Doc().m_events.SendEvent(Event(0x20005)); // no socket: numbered, not sent
        EXPECT_EQ(host.Events().size(), 1u) << row.name;
        EXPECT_EQ(SimCall(qnbevtsvr_disconnect_1, evt), 0u);
    }
}

// Senders on several threads: each message waits for its acknowledgement before the next one goes, and
// every sequence number is given once.
TEST_F(SimEvents, ConcurrentSendersAreSerialised)
{
    CFakeEventHost host(CFakeEventHost::AckMode::Normal, 5);
    ASSERT_EQ(Connect(host.Port()), 0u);
    ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
    constexpr int kThreads = 4, kEach = 10;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back(
            [&]
            {
                for (int i = 0; i < kEach; ++i)
                    sim.Doc().m_events.SendEvent(Event(0x20005));
            });
    for (auto& s : senders)
        s.join();
    const auto events = host.WaitFor(kThreads * kEach);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::uint32_t> numbers;
    for (const auto& e : events)
    {
        EXPECT_FALSE(e.bOverlapped) << e.ulSeqNum;
        EXPECT_EQ(e.ulMsgLen, 64u);
        numbers.insert(e.ulSeqNum);
    }
    EXPECT_EQ(numbers.size(), events.size());
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), static_cast<std::uint32_t>(kThreads * kEach));
}

// The unit keeps what the host did not acknowledge.
using EventRoadSimQueue = SimEvents;

// An event the host never acknowledged stays first in the unit's queue, with the events after it; once the
// host connects again they go in order, with their numbers and the times they were made.
TEST_F(EventRoadSimQueue, UnacknowledgedEventsGoAgainInOrderOnTheNextConnection)
{
    sim.Doc().m_events.SetAckTimeoutMs(300);
    std::vector<ReceivedEvent> before;
    {
        CFakeEventHost silent(CFakeEventHost::AckMode::Silent);
        ASSERT_EQ(Connect(silent.Port()), 0u);
        ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
        sim.Doc().m_events.SendEvent(Event(0x20005)); // returns once its attempt failed
        sim.Doc().m_events.SendEvent(Event(0x20001)); // no socket: kept
        sim.Doc().m_events.SendEvent(Event(0x20003));
        before = silent.WaitFor(1);
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(sim.Doc().m_events.QueuedEvents(), 3u);
        ASSERT_EQ(SimCall(qnbevtsvr_disconnect_1, evt), 0u);
    }
    EXPECT_EQ(sim.Doc().m_events.QueuedEvents(), 3u);
    CFakeEventHost host;
    ASSERT_EQ(Connect(host.Port()), 0u);
    const auto events = host.WaitFor(3);
    ASSERT_GE(events.size(), 3u);
    const std::uint32_t ids[] = {0x20005, 0x20001, 0x20003};
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(events[i].ulSeqNum, i + 1);
        EXPECT_EQ(events[i].ulEventID, ids[i]);
    }
    EXPECT_EQ(events[0].ulTime, before[0].ulTime);
    EXPECT_TRUE(zp::testing::Eventually([&] { return sim.Doc().m_events.QueuedEvents() == 0; }));
    EXPECT_EQ(sim.Doc().m_events.NextSequenceNumber(), 4u);
}

// The queue is bounded: while the host is away, events past the bound are dropped before they are numbered,
// and the kept ones go when it is back.
TEST_F(EventRoadSimQueue, EventsPastTheBoundAreDroppedUnnumbered)
{
    {
        CFakeEventHost first;
        ASSERT_EQ(Connect(first.Port()), 0u);
        ASSERT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, evt), 0u);
        ASSERT_TRUE(zp::testing::Eventually([&] { return sim.Doc().m_events.QueuedEvents() == 0; }));
        ASSERT_EQ(SimCall(qnbcommsvr_resetconnections_1, comm), 0u); // transfer stays enabled
    }
    const std::uint32_t next = sim.Doc().m_events.NextSequenceNumber();
    sim.Doc().m_events.SetQueueLimit(2);
    for (const std::uint32_t id : {0x20005u, 0x20001u, 0x20003u})
        sim.Doc().m_events.SendEvent(Event(id));
    EXPECT_EQ(sim.Doc().m_events.QueuedEvents(), 2u);
    EXPECT_EQ(sim.Doc().m_events.NextSequenceNumber(), next + 2);
    CFakeEventHost host;
    ASSERT_EQ(Connect(host.Port()), 0u);
    const auto events = host.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].ulSeqNum, next);
    EXPECT_EQ(events[0].ulEventID, 0x20005u);
    EXPECT_EQ(events[1].ulSeqNum, next + 1);
    EXPECT_EQ(events[1].ulEventID, 0x20001u);
}

namespace
{
// The host's side of the online notification: a port mapper on 127.0.0.1 and program 0x2000000f.
struct FakeOnlineHost
{
    zp::device::CPortMapperServer portMapper;
    zp::device::CRpcTcpServer program;
    std::mutex lock;
    std::vector<QNBOnlineNotifyStc> notices;
    u_int answer = 0;

    HRESULT Start()
    {
        HRESULT hr = portMapper.Start("127.0.0.1", 0);
        if (FAILED(hr))
            return hr;
        hr = program.Start("127.0.0.1", 0,
                           [this](const zp::device::RpcCall& call, zp::device::RpcReply& reply)
                           {
                               if (call.ulProgram != QNBONLINESVR || call.ulProc != 1)
                                   return zp::device::RpcAction::NoProc;
                               QNBOnlineNotifyStc notice{};
                               XDR in;
                               xdrmem_create(&in, const_cast<char*>(call.pArgs),
                                             static_cast<u_int>(call.cbArgs), XDR_DECODE);
                               const bool ok = xdr_QNBOnlineNotifyStc(&in, &notice);
                               xdr_destroy(&in);
                               if (!ok)
                                   return zp::device::RpcAction::GarbageArgs;
                               std::lock_guard guard(lock);
                               notices.push_back(notice);
                               reply = {ZP_XDRPROC(xdr_u_int), &answer};
                               return zp::device::RpcAction::Reply;
                           });
        if (SUCCEEDED(hr))
            portMapper.Set(QNBONLINESVR, 1, program.Port());
        return hr;
    }
};
} // namespace

// Every Boot sends the online notification {0, the unit's network address, its UID} to the host's program
// through the host's port mapper; the servers start only once; Boot clears the host's connection flags.
// An address of this test's own, so that no other test and no ./zp run holds the unit's ports.
constexpr const char* kOnlineAddress = "127.0.0.74";

TEST(SimOnline, BootNotifiesTheHost)
{
    FakeOnlineHost host;
    ASSERT_HR(S_OK, host.Start());
    CSimUnderTest sim(kOnlineAddress, host.portMapper.Port());
    ASSERT_TRUE(sim.strBootError.empty()) << "the unit could not start on " << kOnlineAddress << " (port "
                                          << host.portMapper.Port() << "): " << sim.strBootError;
    EXPECT_TRUE(sim.App().LastNotifyReached());
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_qnb.m_ulUID = 4242;
        sim.Doc().m_qnb.m_usCfgConnected = 1;
        sim.Doc().m_qnb.m_zda.m_bCfgConnected = true;
    }
    const std::uint16_t before =
        zp::device::LookUpDeviceProgramPort(kOnlineAddress, QNBCFGSVR, 1, host.portMapper.Port(), 5);
    sim.App().OffLine();
    EXPECT_FALSE(sim.App().IsOnLine());
    std::string error;
    ASSERT_HR(S_OK, sim.App().Boot(error));
    EXPECT_TRUE(sim.App().IsOnLine());
    ASSERT_HR(S_OK, sim.App().Boot(error)); // on line already: only notifies again
    EXPECT_NE(before, 0);
    EXPECT_EQ(zp::device::LookUpDeviceProgramPort(kOnlineAddress, QNBCFGSVR, 1, host.portMapper.Port(), 5),
              before);
    std::lock_guard guard(host.lock);
    ASSERT_EQ(host.notices.size(), 3u);
    EXPECT_EQ(host.notices[0].ulReserved, 0u);
    EXPECT_STREQ(host.notices[0].szIPAddr, kOnlineAddress);
    EXPECT_EQ(host.notices[0].ulUID, 0u);
    EXPECT_EQ(host.notices[2].ulUID, 4242u);
    EXPECT_EQ(sim.Doc().m_qnb.m_usCfgConnected, 0);
    EXPECT_FALSE(sim.Doc().m_qnb.m_zda.m_bCfgConnected);
}
