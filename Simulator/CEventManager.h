// The unit's event channel to the host: the TCP connection the host asks for through QNBEVTSVR::Connect,
// numbered event messages each waiting for the host's acknowledgement, the watchdog that sends event
// 0x20007, and the online notification of Boot.
//
// Locks: m_sendLock serialises each message with its acknowledgement (callers on any thread); m_stateLock
// guards the flags, the connection and the watchdog's wait. Order: m_sendLock before m_stateLock; the
// model lock (taken through the unit reader) is never held while waiting for the host.
//
// States: disconnected -> Connect succeeds -> connected (socket) -> Disconnect -> disconnected;
// connected -> ResetConnection -> disconnected (transfer and watchdog flags stay). A failed TCP connect
// leaves the channel disconnected, so that the host's next Connect can succeed. A send or an
// acknowledgement that fails (closed, bad length, time-out) drops the socket; the connected flag stays
// until the host disconnects or resets, as it would for a unit whose link broke.
//
// Unacknowledged events stay the unit's: each numbered event waits in the unit's queue (at most
// kMaxQueuedEvents; past that new events are dropped before they are numbered) until the host has
// acknowledged it. The channel's sender thread sends the queue's front whenever there is a socket, so that
// after a lost connection the events go again, in order, with their numbers and times, once the host
// connects anew.
#pragma once

#include "Simulator/SimMessages.h"

#include "Com/HResult.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CQnb;
class CJbnMgr;
class CModelLock;

// An event as handed to the channel (the time is taken when it is sent).
struct SimEvent
{
    std::uint32_t ulEventID = 0;
    std::uint32_t ulSrcUID = 0;
    std::int32_t nPriority = 0;
    std::uint16_t uPayloadLen = 0;
    std::uint32_t ulPayload[5] = {};
};

inline constexpr std::uint32_t EVENT_QNB_WATCHDOG = 0x20007;
inline constexpr std::uint32_t EVENT_QNB_EVENT_DISABLE = 0x20009;
inline constexpr std::size_t kMaxQueuedEvents = 10000;

class CEventManager
{
public:
    // The watchdog's view of the unit: its UID, watchdog state and interval (read under the model lock).
    using UnitReader =
        std::function<void(std::uint32_t& ulUid, std::int16_t& nState, std::uint32_t& ulInterval)>;

    // modelLock: the lock the reader takes, which no sender may hold (checked).
    CEventManager(UnitReader reader, const CModelLock& modelLock);
    ~CEventManager();
    CEventManager(const CEventManager&) = delete;
    CEventManager& operator=(const CEventManager&) = delete;

    // QNBEVTSVR::Connect, from strOwnAddress (sim_socket::BindToOwnAddress): DEVERR_TOO_MANY_CONNECTIONS
    // when connected; SOCKERR_SOCKET (also a failed bind), SOCKERR_CONNECT (nothing listens, or no answer
    // within the connect time-out) or SOCKERR_IOCTL, leaving the channel disconnected; S_OK, with the
    // watchdog running.
    HRESULT Connect(const std::string& strAddress, std::uint16_t usPort,
                    const std::string& strOwnAddress = {});
    // QNBEVTSVR::Disconnect: closes the socket, clears connected, transfer and watchdog; tells the view.
    void Disconnect();
    // Part of QNBCOMMSVR::ResetConnections: closes the socket and clears connected only.
    void ResetConnection();
    bool IsConnected() const;

    void SetTransferEnabled(bool bEnabled);
    bool IsTransferEnabled() const;
    void SetNotifyMark(std::uint32_t ulMark);
    std::uint32_t NotifyMark() const;
    std::uint32_t NextSequenceNumber() const;

    // Numbers one event, queues it and waits until it is acknowledged or its attempt failed (at most the
    // acknowledgement time-out); without a socket it stays queued and the call returns at once. Dropped
    // while transfer is disabled or the queue is full (no sequence number used). Any thread; never call
    // with the model lock held. The event's sequence number, 0 when it was dropped.
    std::uint32_t SendEvent(const SimEvent& event);
    // Events numbered and not yet acknowledged.
    std::size_t QueuedEvents() const;
    // The last sequence number the host acknowledged (0: none yet); every smaller one was too.
    std::uint32_t AckedThrough() const;
    void SetQueueLimit(std::size_t limit);

    // The events of the slot pass when transfer is enabled (caller holds the model lock).
    static std::vector<SimEvent> SlotPassEvents(const CQnb& qnb, const CJbnMgr& cards);
    // The event 0x20009 that disabling transfer sends first.
    static SimEvent DisableEvent(std::uint32_t ulUnitUid);

    // The online notification to the host's program 0x2000000f at szHostAddress, found through the port
    // mapper there; false when the host could not be reached or did not answer in time.
    static bool OnlineNotify(const std::string& strHostAddress, const std::string& strOwnAddress,
                             std::uint32_t ulUid, std::uint16_t usPortMapperPort, int nTimeoutSeconds = 25);

    void SetAckTimeoutMs(int ms) { m_nAckTimeoutMs = ms; }
    void SetConnectTimeoutMs(int ms) { m_nConnectTimeoutMs = ms; }
    // The slot view that Disconnect tells (null: nobody). Any thread: the window sets it while the host
    // may be disconnecting.
    void SetView(SimNotifySink view);

private:
    struct Connection;
    struct Queued
    {
        std::uint32_t ulSeqNum = 0;
        std::uint32_t ulTime = 0; // taken when the event was numbered; a resend keeps it
        SimEvent event;
    };
    void WatchdogLoop();
    void SenderLoop();
    bool SendAndWaitAck(int fd, const std::uint8_t* msg, std::size_t length);
    // Encodes one queued event as its message; false when it does not encode.
    static bool Encode(const Queued& queued, std::uint8_t (&buffer)[80], std::uint32_t& length);

    UnitReader m_reader;
    const CModelLock& m_modelLock;
    std::mutex m_sendLock;
    mutable std::mutex m_stateLock;
    std::condition_variable m_wake; // the watchdog's sleep; signalled on stop and flag changes
    std::shared_ptr<Connection> m_connection;
    bool m_bConnected = false;
    bool m_bTransferEnabled = false;
    bool m_bWatchdogRunning = false;
    bool m_bStop = false;
    std::uint32_t m_ulNextSeq = 1;
    std::uint32_t m_ulNotifyMark = 100;
    std::uint16_t m_usPort = 0;
    int m_nAckTimeoutMs = 10000;
    int m_nConnectTimeoutMs = 5000;
    std::deque<Queued> m_queue; // numbered, not yet acknowledged, oldest first
    std::size_t m_queueLimit = kMaxQueuedEvents;
    std::uint32_t m_ulAckedThrough = 0;   // the last sequence number acknowledged
    std::uint64_t m_ulFailedAttempts = 0; // sends that ended the socket
    std::condition_variable m_progress;   // an acknowledgement or a failed attempt
    std::thread m_watchdog;               // one for the life of the channel, started by the first Connect
    std::thread m_sender;                 // sends the queue's front; for the life of the channel
    SimNotifySink m_view;                 // guarded by m_stateLock
};
