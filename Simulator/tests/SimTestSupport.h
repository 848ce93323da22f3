// Test helpers for the simulator's programs: an in-process simulator booted on a loopback address, RPC
// clients through its port mapper, and a fake host that takes the event connection and acknowledges.
#pragma once

#include "Simulator/CBrackwaterApp.h"

#include "ZpTesting.h"

#include <rpc/rpc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    std::vector<ReceivedEvent> WaitFor(std::size_t n, int nTimeoutMs = 5000);
    std::vector<ReceivedEvent> Events();
    // Whether the unit closed the connection.
    bool PeerClosed() const { return m_bPeerClosed; }

private:
    void Run();
    AckMode m_mode;
    int m_nAckDelayMs;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::uint16_t m_usPort = 0;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<ReceivedEvent> m_events;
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
    std::vector<ReceivedData> WaitFor(std::size_t n, int nTimeoutMs = 5000);
    std::vector<ReceivedData> Messages();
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
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<ReceivedData> m_messages;
    std::vector<std::thread> m_readers; // accept thread only
    std::thread m_acceptor;
};
