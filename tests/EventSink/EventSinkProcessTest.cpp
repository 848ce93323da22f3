// The control units' event sinks in a client of a site with the side servers' stand-ins: a scriptable unit
// serves QNBEVTSVR and a test pusher plays the unit's end of the event socket, the driver library is loaded
// through the class registry, the failure entries go to the event-log stand-in, and the server's own
// IProcessEvent is a recorder that refuses calls while the "main thread" waits, or holds them as a busy
// main thread would.
#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/EventSink/QNBEventSink.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"

#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/ClassRegistry.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "LATHMERELib.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <initializer_list>
#include <list>
#include <mutex>
#include <thread>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSinkServer = "127.0.57.1";
constexpr LONG kSinkToken = 77;
constexpr LONG kUID = 4711;

// What the recording IProcessEvent saw, shared with the test.
struct Recorder
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<my_QNBEventStc> processed;
    std::vector<std::int64_t> entries; // the journal entry of each processed event (0: none)
    std::vector<Clock::time_point> tries;
    int made = 0;        // IProcessEvent objects made
    int held = 0;        // calls waiting for the busy main thread
    bool refuse = false; // the main thread waits on a call of its own: calls are refused
    bool busy = false;   // the main thread is busy: calls wait for it

    std::size_t TryCount()
    {
        std::lock_guard lock(mutex);
        return tries.size();
    }
    std::size_t ProcessedCount()
    {
        std::lock_guard lock(mutex);
        return processed.size();
    }
    void Set(bool Recorder::*flag, bool value)
    {
        {
            std::lock_guard lock(mutex);
            this->*flag = value;
        }
        changed.notify_all();
    }
};

class CRecordingProcessor final : public IEventProcessor
{
public:
    explicit CRecordingProcessor(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}
    HRESULT ProcessEvent(const my_QNBEventStc& event) override { return ProcessJournalEvent(event, 0); }
    HRESULT ProcessJournalEvent(const my_QNBEventStc& event, std::int64_t entry) override
    {
        std::unique_lock lock(m_recorder->mutex);
        m_recorder->tries.push_back(Clock::now());
        if (m_recorder->refuse)
            return RPC_E_CALL_REJECTED;
        ++m_recorder->held;
        m_recorder->changed.notify_all();
        m_recorder->changed.wait(lock, [&] { return !m_recorder->busy; });
        --m_recorder->held;
        m_recorder->processed.push_back(event);
        m_recorder->entries.push_back(entry);
        m_recorder->changed.notify_all();
        return S_OK;
    }

private:
    std::shared_ptr<Recorder> m_recorder;
};

std::vector<char> EventMessage(std::uint32_t seq, std::uint32_t id, std::uint16_t payloadLen = 0)
{
    QNBEventMsgStc message{};
    message.ulSeqNum = seq;
    message.ulEventID = id;
    message.ulSrcUID = 300 + seq;
    message.Time = 1000000 + seq;
    message.nPriority = 2;
    message.uPayloadLen = payloadLen;
    for (std::uint32_t i = 0; i < 5; ++i)
        message.ulPayload[i] = 10 * seq + i + 1;
    return CTestDataPusher::Frame(1000, CTestDataPusher::Body(ZP_XDRPROC(xdr_QNBEventMsgStc), &message));
}

class EventSinkTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SetServerAddress(kSinkServer));
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
        m_cache = std::make_unique<CServerInterfaceCache>();
        set_interface_cache(m_cache.get());
        set_event_processor_source(
            [recorder = m_recorder](std::unique_ptr<IEventProcessor>& processor)
            {
                {
                    std::lock_guard lock(recorder->mutex);
                    ++recorder->made;
                }
                processor = std::make_unique<CRecordingProcessor>(recorder);
                return S_OK;
            });
    }
    void TearDown() override
    {
        m_recorder->Set(&Recorder::busy, false);
        for (auto& pusher : m_pushers)
            pusher.Close();
        for (const LONG sink : m_sinks)
        {
            (void)disconnect_sink(sink);
            (void)unadvise_sink(sink);
        }
        shutdown_event_sinks();
        set_event_processor_source({});
        set_interface_cache(nullptr);
        m_cache.reset();
        m_unit.Stop();
        StandInTest::TearDown();
    }
    bool SetServerAddress(const std::string& address)
    {
        const auto set = zp::remote::test::RunCommand(
            Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\Server' ServerIPAddress sz " +
            Quoted(address));
        EXPECT_EQ(0, set.status) << set.output;
        return set.status == 0;
    }
    // The unit on an address of the test's own, the driver's port mapper pointed at it (through the site's
    // registry: the driver library has its own copy of the setting).
    void StartUnit(const char* address)
    {
        m_address = address;
        ASSERT_HR(S_OK, m_unit.Start(address, 0, {"QNBEVTSVR"}));
        const auto set = zp::remote::test::RunCommand(
            Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\Device' PortMapperPort dword " +
            std::to_string(m_unit.PortMapperPort()));
        ASSERT_EQ(0, set.status) << set.output;
    }
    LONG NewSink()
    {
        const LONG sink = create_sink();
        EXPECT_GE(sink, 0);
        m_sinks.push_back(sink);
        return sink;
    }
    // The listening port the unit was told at its last Connect.
    std::uint16_t AnnouncedPort()
    {
        const auto requests = m_unit.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->strProgram == "QNBEVTSVR" && it->ulProc == QNBEVTSVR_Connect)
            {
                QNBEventIfaceStc iface{};
                EXPECT_TRUE(CTestUnit::DecodeArgs(*it, &iface));
                EXPECT_STREQ(kSinkServer, iface.szIPAddr);
                return iface.usPort;
            }
        ADD_FAILURE() << "the unit was never told a port";
        return 0;
    }
    // A connected sink with a pusher attached to its event socket.
    LONG ConnectedSink(CTestDataPusher*& pusher)
    {
        const LONG sink = NewSink();
        EXPECT_HR(S_OK, connect_sink(sink, m_address, kSinkToken, kUID));
        pusher = &m_pushers.emplace_back();
        EXPECT_TRUE(pusher->Connect(kSinkServer, AnnouncedPort(), m_address.c_str()));
        return sink;
    }
    // Sends one event and reads its acknowledgement.
    void Push(CTestDataPusher& pusher, std::uint32_t seq, std::uint16_t payloadLen = 0)
    {
        ASSERT_TRUE(pusher.Send(EventMessage(seq, 0x30000 + seq, payloadLen)));
        const auto ack = pusher.ReadAck();
        ASSERT_TRUE(ack.has_value()) << "no acknowledgement of " << seq;
    }
    bool WaitProcessed(std::size_t n)
    {
        return zp::testing::Eventually([&] { return m_recorder->ProcessedCount() >= n; }, 10s);
    }
    std::vector<Zephrin::StandIn::CallRecord> InternalEvents()
    {
        std::vector<Zephrin::StandIn::CallRecord> found;
        for (const auto& call : Control(CLSID_LogEvent)->Calls())
            if (call.operation == "LogInternalEvent")
                found.push_back(call);
        return found;
    }

    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::unique_ptr<CServerInterfaceCache> m_cache;
    CTestUnit m_unit;
    std::string m_address;
    std::list<CTestDataPusher> m_pushers;
    std::vector<LONG> m_sinks;
};

// Events reach IProcessEvent in the unit's order, with the first uPayloadLen words and the others 0.
TEST_F(EventSinkTest, EventsReachProcessEventInOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.10"));
    CTestDataPusher* pusher = nullptr;
    const LONG sink = ConnectedSink(pusher);
    EXPECT_EQ(1, is_sink_socket_valid(sink));
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_EnableEventTransfer));
    for (std::uint32_t seq = 1; seq <= 3; ++seq)
        ASSERT_NO_FATAL_FAILURE(Push(*pusher, seq, static_cast<std::uint16_t>(seq - 1)));
    ASSERT_TRUE(WaitProcessed(3));
    std::lock_guard lock(m_recorder->mutex);
    for (std::uint32_t seq = 1; seq <= 3; ++seq)
    {
        const auto& event = m_recorder->processed[seq - 1];
        EXPECT_EQ(0x30000 + seq, event.ulEventID);
        EXPECT_EQ(300 + seq, event.ulSrcUID);
        EXPECT_EQ(2, event.nPriority);
        EXPECT_EQ(static_cast<LONG>(1000000 + seq), event.Time);
        EXPECT_EQ(seq - 1, event.uPayloadLen);
        for (std::uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(i < seq - 1 ? 10 * seq + i + 1 : 0u, event.ulPayload[i]) << seq << " " << i;
    }
    EXPECT_EQ(1, m_recorder->made);
}

// The unit's event channel takes only the unit: a peer on another loopback address that reaches the
// listening port first is closed at once and forges nothing (neither its events nor an offline event), the
// socket stays valid, and the unit's own connection that follows is taken and its events arrive.
class SilentUnitEventSinkTest : public EventSinkTest
{
};

TEST_F(SilentUnitEventSinkTest, AStrangerIsClosedAndTheUnitsEventsArrive)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.121.0.50"));
    const LONG sink = NewSink();
    ASSERT_HR(S_OK, connect_sink(sink, m_address, kSinkToken, kUID));
    CTestDataPusher stranger;
    ASSERT_TRUE(stranger.Connect(kSinkServer, AnnouncedPort(), "127.121.9.9"));
    EXPECT_TRUE(stranger.WaitPeerClosed());
    EXPECT_EQ(1, is_sink_socket_valid(sink));

    auto& unit = m_pushers.emplace_back();
    ASSERT_TRUE(unit.Connect(kSinkServer, AnnouncedPort(), m_address.c_str()));
    ASSERT_NO_FATAL_FAILURE(Push(unit, 1));
    ASSERT_TRUE(WaitProcessed(1));
    EXPECT_EQ(1, is_sink_socket_valid(sink));
    std::lock_guard lock(m_recorder->mutex);
    ASSERT_EQ(1u, m_recorder->processed.size());
    EXPECT_EQ(0x30001u, m_recorder->processed[0].ulEventID);
}

// A connect on a connected sink drops the connection first (the unit hears Disconnect, the old socket
// closes), then connects anew; the next event makes a new IProcessEvent.
TEST_F(EventSinkTest, ConnectOnAConnectedSinkReconnects)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.11"));
    CTestDataPusher* first = nullptr;
    const LONG sink = ConnectedSink(first);
    ASSERT_NO_FATAL_FAILURE(Push(*first, 1));
    ASSERT_TRUE(WaitProcessed(1));

    ASSERT_HR(S_OK, connect_sink(sink, m_address, kSinkToken, kUID));
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
    EXPECT_EQ(2u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect));
    EXPECT_EQ(2u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_EnableEventTransfer));
    EXPECT_TRUE(first->WaitPeerClosed());
    auto& second = m_pushers.emplace_back();
    ASSERT_TRUE(second.Connect(kSinkServer, AnnouncedPort(), m_address.c_str()));
    ASSERT_NO_FATAL_FAILURE(Push(second, 2));
    ASSERT_TRUE(WaitProcessed(2));
    EXPECT_EQ(1, is_sink_socket_valid(sink));
    std::lock_guard lock(m_recorder->mutex);
    EXPECT_EQ(2, m_recorder->made);
    EXPECT_EQ(0x30002u, m_recorder->processed[1].ulEventID);
}

// disconnect twice: the second answers 0x80044031; the socket is no longer valid.
TEST_F(EventSinkTest, DisconnectTwice)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.12"));
    CTestDataPusher* pusher = nullptr;
    const LONG sink = ConnectedSink(pusher);
    EXPECT_HR(S_OK, disconnect_sink(sink));
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
    EXPECT_HR(static_cast<HRESULT>(0x80044031u), disconnect_sink(sink));
    EXPECT_EQ(1u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect));
    EXPECT_EQ(0, is_sink_socket_valid(sink));
}

// unadvise while active answers 0x80044031 and the advice stays (events still arrive); once disconnected it
// succeeds, and a second one answers 0x80044031.
TEST_F(EventSinkTest, UnadviseWhileActive)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.13"));
    CTestDataPusher* pusher = nullptr;
    const LONG sink = ConnectedSink(pusher);
    EXPECT_HR(static_cast<HRESULT>(0x80044031u), unadvise_sink(sink));
    ASSERT_NO_FATAL_FAILURE(Push(*pusher, 1));
    ASSERT_TRUE(WaitProcessed(1));
    EXPECT_HR(S_OK, disconnect_sink(sink));
    EXPECT_HR(S_OK, unadvise_sink(sink));
    EXPECT_HR(static_cast<HRESULT>(0x80044031u), unadvise_sink(sink));
}

// An event that arrives while the main thread waits on a slow stand-in is refused and tried again every
// 50 ms; it is processed once the wait is over.
TEST_F(EventSinkTest, EventWhileTheMainThreadWaitsIsRetried)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.14"));
    CTestDataPusher* pusher = nullptr;
    ConnectedSink(pusher);
    Control(CLSID_LogEvent)->Delay("LogEvent", 800);
    auto log = MakeAs<Zephrin::Lathmere::ILogEventPrx>(CLSID_LogEvent, "ILogEvent");
    ASSERT_TRUE(log);

    m_recorder->Set(&Recorder::refuse, true);
    std::thread unit([&] { Push(*pusher, 1); });
    int result = 0;
    EXPECT_HR(S_OK,
              zp::remote::Modal([&] { return log->LogEvent(kSinkToken, 0.0, kUID, "slow", 0, result); }));
    const auto waitEnded = Clock::now();
    m_recorder->Set(&Recorder::refuse, false);
    unit.join();

    ASSERT_TRUE(WaitProcessed(1));
    std::lock_guard lock(m_recorder->mutex);
    ASSERT_GE(m_recorder->tries.size(), 4u);
    for (std::size_t i = 1; i < m_recorder->tries.size(); ++i)
        EXPECT_GE(m_recorder->tries[i] - m_recorder->tries[i - 1], 45ms) << i;
    EXPECT_GE(m_recorder->tries.back(), waitEnded);
    EXPECT_EQ(0x30001u, m_recorder->processed[0].ulEventID);
}

// A sink disconnected while its event is being retried retries no more.
TEST_F(EventSinkTest, DisconnectStopsTheRetrying)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.15"));
    CTestDataPusher* pusher = nullptr;
    const LONG sink = ConnectedSink(pusher);
    m_recorder->Set(&Recorder::refuse, true);
    ASSERT_NO_FATAL_FAILURE(Push(*pusher, 1));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_recorder->TryCount() >= 3; }, 10s));
    EXPECT_HR(S_OK, disconnect_sink(sink));
    const std::size_t tries = m_recorder->TryCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tries, m_recorder->TryCount());
    EXPECT_EQ(0u, m_recorder->ProcessedCount());
}

// Without an address of the server's own: 0x80044012 and text 129 at the event log with the token and UID;
// the sink is left disconnected and still advised.
TEST_F(EventSinkTest, NoServerAddress)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.16"));
    ASSERT_TRUE(SetServerAddress("none"));
    const LONG sink = NewSink();
    EXPECT_HR(static_cast<HRESULT>(0x80044012u), connect_sink(sink, m_address, kSinkToken, kUID));
    EXPECT_EQ(0u, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect));
    const auto entries = InternalEvents();
    ASSERT_EQ(1u, entries.size());
    EXPECT_NE(std::string::npos, entries[0].args.find("token=77 "));
    EXPECT_NE(std::string::npos,
              entries[0].args.find(
                  "source=4711 text=Event Sink could not get the IP address type=65536 severity=1"))
        << entries[0].args;
    EXPECT_HR(static_cast<HRESULT>(0x80044031u), disconnect_sink(sink));
    EXPECT_HR(S_OK, unadvise_sink(sink));
}

// Without the driver's class in the registry: text 126 with the activation's code, which connect returns.
TEST_F(EventSinkTest, DriverClassNotRegistered)
{
    ASSERT_HR(S_OK, zp::com::UnregisterServerLibrary(ZP_QNB_MODULE));
    const LONG sink = NewSink();
    const HRESULT hr = connect_sink(sink, "127.0.57.17", kSinkToken, kUID);
    EXPECT_HR(REGDB_E_CLASSNOTREG, hr);
    const auto entries = InternalEvents();
    ASSERT_EQ(1u, entries.size());
    EXPECT_NE(std::string::npos,
              entries[0].args.find("text=Event Sink cannot create interface to QNB (80040154) "))
        << entries[0].args;
    EXPECT_NE(std::string::npos, entries[0].args.find("severity=1")) << entries[0].args;
    EXPECT_HR(static_cast<HRESULT>(0x80044031u), disconnect_sink(sink));
    EXPECT_HR(static_cast<HRESULT>(0x80044031u), unadvise_sink(sink));
}

// A unit that refuses the connection or the transfer: texts 130 and 131 with the code that connect returns;
// the sink is left disconnected and still advised. The unit hears Disconnect either way: once it was
// connected, or, having refused, to let go of the channel it holds.
TEST_F(EventSinkTest, UnitRefusesConnectOrTransfer)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.20"));
    struct Case
    {
        std::uint32_t proc;
        const char* text;
        std::size_t disconnects;
    };
    for (const Case& c :
         {Case{QNBEVTSVR_Connect, "Event Sink could not connect to the event interface", 1},
          Case{QNBEVTSVR_EnableEventTransfer, "Event Sink could not enable event transfer", 1}})
    {
        m_unit.ClearRequests();
        Control(CLSID_LogEvent)->ClearCalls();
        m_unit.Answer("QNBEVTSVR", c.proc, zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
        const LONG sink = NewSink();
        const HRESULT hr = connect_sink(sink, m_address, kSinkToken, kUID);
        EXPECT_TRUE(FAILED(hr)) << c.text;
        char code[16];
        std::snprintf(code, sizeof code, "(%x) ", static_cast<unsigned>(hr));
        const auto entries = InternalEvents();
        ASSERT_EQ(1u, entries.size()) << c.text;
        EXPECT_NE(std::string::npos, entries[0].args.find(std::string("text=") + c.text + " " + code))
            << entries[0].args;
        EXPECT_EQ(c.disconnects, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Disconnect)) << c.text;
        EXPECT_HR(static_cast<HRESULT>(0x80044031u), disconnect_sink(sink)) << c.text;
        EXPECT_HR(S_OK, unadvise_sink(sink)) << c.text;
        m_unit.Answer("QNBEVTSVR", c.proc, 0);
    }
}

// At shutdown a forwarder that retries a refused event ends, though its sink is still active.
TEST_F(EventSinkTest, ShutdownEndsARetryingForwarder)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.21"));
    CTestDataPusher* pusher = nullptr;
    const LONG sink = ConnectedSink(pusher);
    m_recorder->Set(&Recorder::refuse, true);
    ASSERT_NO_FATAL_FAILURE(Push(*pusher, 1));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_recorder->TryCount() >= 2; }, 10s));
    auto shutdown = std::async(std::launch::async, [] { shutdown_event_sinks(); });
    EXPECT_EQ(std::future_status::ready, shutdown.wait_for(20s));
    const std::size_t tries = m_recorder->TryCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tries, m_recorder->TryCount());
    EXPECT_EQ(1, is_sink_socket_valid(sink));
    m_recorder->Set(&Recorder::refuse, false);
}

// Numbers below 0 or never given out find no sink.
TEST_F(EventSinkTest, UnknownSinkNumbers)
{
    const LONG given = NewSink();
    for (const LONG sink : std::initializer_list<LONG>{-1, INT_MIN, given + 1, given + 1000})
    {
        EXPECT_HR(E_UNEXPECTED, connect_sink(sink, "127.0.57.18", kSinkToken, kUID)) << sink;
        EXPECT_HR(E_UNEXPECTED, disconnect_sink(sink)) << sink;
        EXPECT_HR(E_UNEXPECTED, unadvise_sink(sink)) << sink;
        EXPECT_EQ(static_cast<LONG>(E_UNEXPECTED), is_sink_socket_valid(sink)) << sink;
    }
    EXPECT_TRUE(InternalEvents().empty());
}

// The unit pushes without pause while the main thread, busy (so that forwarded calls wait for it),
// disconnects the sink: the disconnect ends, the unit's end sees the close, and the queued events are
// processed in order once the main thread is free.
TEST_F(EventSinkTest, UnitPushingWhileTheMainThreadDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.19"));
    CTestDataPusher* pusher = nullptr;
    const LONG sink = ConnectedSink(pusher);
    m_recorder->Set(&Recorder::busy, true);
    std::atomic<std::uint32_t> sent{0};
    auto unit =
        std::async(std::launch::async,
                   [&]
                   {
                       for (std::uint32_t seq = 1;; ++seq)
                       {
                           if (!pusher->Send(EventMessage(seq, 0x30000 + seq)) || !pusher->ReadAck(5000))
                               return;
                           sent = seq;
                       }
                   });
    ASSERT_TRUE(zp::testing::Eventually(
        [&]
        {
            std::lock_guard lock(m_recorder->mutex);
            return m_recorder->held == 1 && sent >= 20;
        },
        10s));
    const std::uint32_t sentBefore = sent;
    auto disconnect = std::async(std::launch::async, [&] { return disconnect_sink(sink); });
    const bool ended = disconnect.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "disconnect waits on the listener, which waits on the main thread";
    m_recorder->Set(&Recorder::busy, false);
    EXPECT_HR(S_OK, disconnect.get());
    EXPECT_EQ(std::future_status::ready, unit.wait_for(20s));
    unit.get();
    EXPECT_HR(S_OK, unadvise_sink(sink));

    // Every event acknowledged before the disconnect began, but the last, had been fired (the listener fires
    // an event before it reads the next); those the unit sent during the disconnect may be acknowledged
    // without being fired.
    ASSERT_TRUE(WaitProcessed(sentBefore - 1)) << m_recorder->ProcessedCount() << " processed, " << sentBefore
                                               << " sent before, " << sent << " sent";
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(m_recorder->mutex);
    EXPECT_LE(m_recorder->processed.size(), sent + 1);
    for (std::size_t i = 0; i < m_recorder->processed.size(); ++i)
        EXPECT_EQ(0x30001u + i, m_recorder->processed[i].ulEventID) << i;
}
} // namespace
} // namespace zp::server::test

namespace zp::server::test
{
namespace
{
// The sinks with the process's event journal on a database of the test's own, bounded to three entries (the
// recorder consumes none, so they stay).
class EventRoadSinkTest : public EventSinkTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EventSinkTest::SetUp());
        const std::string path = (m_dbDir / "ZPdatabase.db").string();
        DatabasePtr db;
        ASSERT_HR(S_OK, create_database(path, 1, db));
        close_database(db);
        EventJournalSettings settings;
        settings.maxBytes = 3 * kEntryBytes;
        m_journal = std::make_shared<CEventJournal>(path, settings);
        ASSERT_HR(S_OK, m_journal->open());
        set_event_journal(m_journal);
    }
    void TearDown() override
    {
        EventSinkTest::TearDown();
        set_event_journal(nullptr);
        if (m_journal)
            m_journal->close();
    }
    zp::testing::ScratchDir m_dbDir;
    std::shared_ptr<CEventJournal> m_journal;
};

// Each event is stored before it is acknowledged and handed on with its entry; a resend of the unit's last
// stored event is acknowledged, not stored again, and handed on with the same entry (the processing consumes
// an entry once); once the journal is full the next event is not acknowledged, the connection ends (the unit
// keeps the event), and the full journal is told once as an internal event.
TEST_F(EventRoadSinkTest, StoredBeforeAcknowledgedAndRefusedWhenFull)
{
    ASSERT_NO_FATAL_FAILURE(StartUnit("127.0.57.30"));
    CTestDataPusher* pusher = nullptr;
    (void)ConnectedSink(pusher);
    for (std::uint32_t seq = 1; seq <= 3; ++seq)
    {
        ASSERT_NO_FATAL_FAILURE(Push(*pusher, seq));
        EXPECT_EQ(m_journal->entries(), static_cast<std::int64_t>(seq)) << "stored when acknowledged";
    }
    ASSERT_NO_FATAL_FAILURE(Push(*pusher, 3)); // its acknowledgement was lost: the unit sends it again
    ASSERT_TRUE(WaitProcessed(4));
    EXPECT_EQ(m_journal->entries(), 3);
    {
        std::lock_guard lock(m_recorder->mutex);
        EXPECT_EQ(m_recorder->entries, (std::vector<std::int64_t>{1, 2, 3, 3}));
    }

    ASSERT_TRUE(pusher->Send(EventMessage(4, 0x30004)));
    EXPECT_FALSE(pusher->ReadAck(3000).has_value()) << "an event the journal refused was acknowledged";
    EXPECT_TRUE(pusher->WaitPeerClosed());
    const bool told = zp::testing::Eventually([&] { return !InternalEvents().empty(); }, 10s);
    ASSERT_TRUE(told) << "the full journal was never told";
    const auto notices = InternalEvents();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].args.find("The event journal is full"), std::string::npos) << notices[0].args;
    EXPECT_NE(notices[0].args.find("source=" + std::to_string(kUID)), std::string::npos) << notices[0].args;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_recorder->ProcessedCount(), 4u) << "the refused event was handed on";
}
} // namespace
} // namespace zp::server::test
