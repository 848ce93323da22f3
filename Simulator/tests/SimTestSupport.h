// Test helpers for the simulator's programs: an in-process simulator booted on a loopback address, RPC
// clients through its port mapper, the fixture and the call helper of the program tests, and fake hosts
// that take the event and data connections and acknowledge.
#pragma once

#include "Simulator/CBrackwaterApp.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1Records.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ios>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Raw ONC RPC records for the wire tests: big-endian words, and reads of exactly n bytes within a deadline
// (false on time-out, error or end of stream).
using RpcBytes = std::vector<unsigned char>;
void PutRpcWord(RpcBytes& out, std::uint32_t word);
bool ReadExactly(int fd, unsigned char* out, std::size_t n, std::chrono::steady_clock::time_point deadline);

// Device errors in the programs' replies (the DEVERR_ codes of Interfaces/Device/DeviceStatus.h).
inline constexpr u_int kBad = 0x80041001, kTooMany = 0x80041002, kNotReady = 0x80041005, kNoFile = 0x8004100e;

// A booted simulator on 127.0.0.2 with its own port mapper (a port the system chooses).
class CSimUnderTest
{
public:
    explicit CSimUnderTest(const std::string& address = "127.0.0.2", std::uint16_t usPortMapperPort = 0);
    CBrackwaterApp& App() { return *m_app; }
    CBrackwaterDoc& Doc() { return m_app->Doc(); }
    const std::filesystem::path& Firmware() const { return m_firmware; }
    // A TCP client of the program; null when it cannot be reached.
    CLIENT* Client(std::uint32_t ulProgram) const;
    std::string strBootError;

private:
    zp::testing::ScratchDir m_dir;
    std::filesystem::path m_firmware;
    std::string m_address;
    std::unique_ptr<CBrackwaterApp> m_app;
};

// The fixture of the program tests: a booted simulator and a client of each program the test names (the
// variable it goes into, and the program), made before each test and destroyed after it. A simulator that
// did not boot or a program that cannot be reached fails the test in SetUp; a SetUp of its own calls this
// one first and returns on HasFatalFailure().
class CSimProgramsTest : public ::testing::Test
{
protected:
    using ClientOf = std::pair<CLIENT**, std::uint32_t>;
    explicit CSimProgramsTest(std::initializer_list<ClientOf> clients) : m_clients(clients) {}
    void SetUp() override;
    void TearDown() override;

    CSimUnderTest sim;

private:
    std::vector<ClientOf> m_clients;
};

// One call through a generated client stub, which must go through; its result record. The record starts
// zeroed, a bare status word as 0xDEAD, so that a status the program did not write shows.
template <typename Res> Res UnwrittenResult()
{
    if constexpr (std::is_same_v<Res, u_int>)
        return 0xDEAD;
    else
        return Res{};
}
template <typename Arg, typename Res>
Res SimCall(enum clnt_stat (*stub)(Arg*, Res*, CLIENT*), CLIENT* c, Arg arg)
{
    Res r = UnwrittenResult<Res>();
    EXPECT_EQ(stub(&arg, &r, c), RPC_SUCCESS);
    return r;
}
// A procedure without argument.
template <typename Res> Res SimCall(enum clnt_stat (*stub)(void*, Res*, CLIENT*), CLIENT* c)
{
    Res r = UnwrittenResult<Res>();
    EXPECT_EQ(stub(nullptr, &r, c), RPC_SUCCESS);
    return r;
}

// One decoded event message as the fake host received it.
struct ReceivedEvent
{
    std::uint32_t ulMsgLen = 0, ulMsgId = 0;
    std::uint32_t ulSeqNum = 0, ulEventID = 0, ulSrcUID = 0, ulTime = 0;
    std::uint32_t nPriority = 0, uPayloadLen = 0;
    std::uint32_t ulPayload[5] = {};
    bool bOverlapped = false; // another message's bytes were there before this one was acknowledged
};

// The host's side of the event channel: listens on 127.0.0.1, accepts the unit's connection and
// acknowledges each message as told.
class CFakeEventHost
{
public:
    enum class AckMode
    {
        Normal,    // 24-byte acknowledgement with the sequence number
        BadLength, // a header claiming a huge body
        Silent,    // never acknowledges
    };
    explicit CFakeEventHost(AckMode mode = AckMode::Normal, int nAckDelayMs = 0);
    ~CFakeEventHost();
    std::uint16_t Port() const { return m_usPort; }
    // Waits (bounded) until at least n events arrived; returns what arrived.
    std::vector<ReceivedEvent> WaitFor(std::size_t n, int nTimeoutMs = 5000)
    {
        return m_events.WaitFor(n, std::chrono::milliseconds(nTimeoutMs));
    }
    std::vector<ReceivedEvent> Events() { return m_events.All(); }
    // Whether the unit closed the connection.
    bool PeerClosed() const { return m_bPeerClosed; }

private:
    void Run();
    AckMode m_mode;
    int m_nAckDelayMs;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::uint16_t m_usPort = 0;
    zp::testing::CArrivals<ReceivedEvent> m_events;
    std::atomic<bool> m_bPeerClosed{false};
    std::thread m_thread;
};

// One message as the fake data host received it.
struct ReceivedData
{
    int nConnection = 0; // the order of the host's accepted connections, from 0
    std::uint32_t ulMsgId = 0;
    std::uint32_t ulSeqNum = 0; // the body's first word
    std::vector<char> body;
    bool bOverlapped = false; // the next message was there before this one was acknowledged
};

// The host's side of the card data sockets: listens on 127.0.0.1, takes any number of connections and
// acknowledges every message with its sequence number (after a delay, or never once told to stop).
class CFakeDataHost
{
public:
    explicit CFakeDataHost(int nAckDelayMs = 0);
    ~CFakeDataHost();
    std::uint16_t Port() const { return m_usPort; }
    // Waits (bounded) until at least n messages arrived; returns what arrived.
    std::vector<ReceivedData> WaitFor(std::size_t n, int nTimeoutMs = 5000)
    {
        return m_messages.WaitFor(n, std::chrono::milliseconds(nTimeoutMs));
    }
    std::vector<ReceivedData> Messages() { return m_messages.All(); }
    // From now on nothing is acknowledged and every connection is closed at its next message.
    void CloseOnNextMessage() { m_bClose = true; }
    int Accepted() const { return m_nAccepted; }

private:
    void Accept();
    void Serve(int fd, int index);
    int m_nAckDelayMs;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::uint16_t m_usPort = 0;
    std::atomic<bool> m_bClose{false};
    std::atomic<int> m_nAccepted{0};
    zp::testing::CArrivals<ReceivedData> m_messages;
    std::vector<std::thread> m_readers; // accept thread only
    std::thread m_acceptor;
};

// A card data connection (analyzer, archive) of the card's port to the fake data host.
JBN1ConnectReqStc ConnectRequest(u_short usCard, u_short usPort, const CFakeDataHost& host);

// A message's body decoded into rec (free it with zp::device::FreeBody); false, and the test failed, when it
// does not decode.
template <typename Rec> bool DecodeMessage(const ReceivedData& m, xdrproc_t proc, Rec& rec)
{
    if (zp::device::DecodeBody(proc, m.body.data(), m.body.size(), &rec))
        return true;
    ADD_FAILURE() << "message 0x" << std::hex << m.ulMsgId << std::dec << " (sequence " << m.ulSeqNum
                  << ") does not decode";
    return false;
}

// A message's body decoded into its record and freed with it; false (the test failed) when it does not
// decode.
template <typename Rec> class CDecodedMessage
{
public:
    CDecodedMessage(const ReceivedData& m, xdrproc_t proc)
        : m_proc(proc), m_bDecoded(DecodeMessage(m, proc, m_rec))
    {
    }
    ~CDecodedMessage()
    {
        if (m_bDecoded)
            zp::device::FreeBody(m_proc, &m_rec);
    }
    CDecodedMessage(const CDecodedMessage&) = delete;
    CDecodedMessage& operator=(const CDecodedMessage&) = delete;
    explicit operator bool() const { return m_bDecoded; }
    const Rec* operator->() const { return &m_rec; }

private:
    xdrproc_t m_proc;
    Rec m_rec{};
    bool m_bDecoded;
};

// The 16-bit values of a trace, two to a word (the first in the low half).
std::vector<std::uint16_t> UnpackValues(const u_int* pWords, u_int nValues);

// An event in one line, to compare with what a test expects: "0x30008 from 3002 priority 1 payload 1,0,0".
std::string DescribeEvent(const ReceivedEvent& e);
