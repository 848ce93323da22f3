// Connect and the watchdog let go of m_stateLock before they connect, read the unit or send, so neither the
// model lock nor m_sendLock is taken under it; Disconnect and reset shut the socket to end a sender's wait.
#include "Simulator/CEventManager.h"

#include "Simulator/CJbnMgr.h"
#include "Simulator/CModelLock.h"
#include "Simulator/CQnb.h"
#include "Simulator/SimSocketIo.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBONLINESVR.h"

#include "Log/Assert.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace
{
constexpr std::uint32_t kEventMsgId = 1000;
// Encode puts the body directly behind this many bytes, so the encoded header has to fill them
// exactly.
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kMaxAckBody = 1024; // the body an acknowledgement may have at most

using sim_socket::Clock;
using sim_socket::ReadFull;
using sim_socket::WriteFull;
} // namespace

// Owns the socket. It is shared so that the sender can keep its copy while Disconnect or a reset
// lets go of the channel's: the descriptor closes with the last copy and its number cannot be
// reused in the middle of a send.
struct CEventManager::Connection
{
    int fd = -1;
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

CEventManager::CEventManager(UnitReader reader, const CModelLock& modelLock)
    : m_reader(std::move(reader)), m_modelLock(modelLock)
{
    // Started in the body, when every member the loop uses has been constructed.
    m_sender = std::thread([this] { SenderLoop(); });
}

CEventManager::~CEventManager()
{
    {
        // The flag is set under the lock so that a thread between testing its condition and going
        // to sleep cannot miss it. The shutdown ends a wait for the host, which would otherwise
        // hold up the join until the acknowledgement time-out. The caller must not hold the model
        // lock, since the watchdog may need it in its reader before it can end.
        std::lock_guard guard(m_stateLock);
        m_bStop = true;
        if (m_connection)
            ::shutdown(m_connection->fd, SHUT_RDWR);
    }
    m_wake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
    if (m_sender.joinable())
        m_sender.join();
}

HRESULT CEventManager::Connect(const std::string& strAddress, std::uint16_t usPort,
                               const std::string& strOwnAddress)
{
    {
        // An early refusal only; the lock is not kept over the connect, which may take the whole
        // connect time-out. The flag also stays set after a failed send has dropped the socket, so
        // the host has to disconnect or reset before it can connect again.
        std::lock_guard guard(m_stateLock);
        if (m_bConnected)
            return DEVERR_TOO_MANY_CONNECTIONS;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    // Takes a dotted IPv4 address only; a host name is not looked up and ends here.
    if (::inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr) != 1)
        return SOCKERR_CONNECT;
    auto connection = std::make_shared<Connection>();
    // Non-blocking, so that the wait for the connection is bounded by poll and not by the system's
    // own time-out.
    connection->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection->fd < 0 || !sim_socket::BindToOwnAddress(connection->fd, strOwnAddress))
        return SOCKERR_SOCKET;
    if (::connect(connection->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    {
        if (errno != EINPROGRESS)
            return SOCKERR_CONNECT;
        // A refused connection makes the socket writable too, so the poll result alone proves
        // nothing; SO_ERROR tells whether the connect succeeded.
        pollfd p{connection->fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, m_nConnectTimeoutMs) != 1 ||
            ::getsockopt(connection->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return SOCKERR_CONNECT;
    }
    {
        std::lock_guard guard(m_stateLock);
        // This second test decides between two simultaneous calls; the loser's socket closes when
        // its Connection goes out of scope.
        if (m_bConnected) // another Connect won meanwhile
            return DEVERR_TOO_MANY_CONNECTIONS;
        m_connection = std::move(connection);
        m_usPort = usPort;
        m_bConnected = true;
        m_bWatchdogRunning = true;
        // The thread outlives a Disconnect, which only parks it through m_bWatchdogRunning, so a
        // later Connect finds it joinable and starts no second one.
        if (!m_watchdog.joinable())
            m_watchdog = std::thread([this] { WatchdogLoop(); });
    }
    // Wakes the sender for events left from an earlier connection, and a parked watchdog.
    m_wake.notify_all();
    return S_OK;
}

void CEventManager::SetView(SimNotifySink view)
{
    std::lock_guard guard(m_stateLock);
    m_view = std::move(view);
}

// The queue is left alone: events not yet acknowledged go out after the next Connect. The view is
// copied under the lock but called after its release, so that it may call back into the channel.
void CEventManager::Disconnect()
{
    SimNotifySink view;
    {
        std::lock_guard guard(m_stateLock);
        view = m_view;
        if (m_connection)
            ::shutdown(m_connection->fd, SHUT_RDWR); // wakes a sender waiting for its acknowledgement
        m_connection.reset();
        m_bConnected = false;
        m_bTransferEnabled = false;
        m_bWatchdogRunning = false;
    }
    m_wake.notify_all();
    if (view)
        view(WM_SIM_DOC_MODIFIED);
}

// The watchdog keeps its rhythm and, with transfer still enabled, its events pile up in the queue
// until the host connects again.
void CEventManager::ResetConnection()
{
    std::lock_guard guard(m_stateLock);
    if (m_connection)
        ::shutdown(m_connection->fd, SHUT_RDWR);
    m_connection.reset();
    m_bConnected = false;
}

bool CEventManager::IsConnected() const
{
    std::lock_guard guard(m_stateLock);
    return m_bConnected;
}

// Governs new events only; those already queued are still sent after transfer is switched off.
void CEventManager::SetTransferEnabled(bool bEnabled)
{
    std::lock_guard guard(m_stateLock);
    m_bTransferEnabled = bEnabled;
}

bool CEventManager::IsTransferEnabled() const
{
    std::lock_guard guard(m_stateLock);
    return m_bTransferEnabled;
}

void CEventManager::SetNotifyMark(std::uint32_t ulMark)
{
    std::lock_guard guard(m_stateLock);
    m_ulNotifyMark = ulMark;
}

std::uint32_t CEventManager::NotifyMark() const
{
    std::lock_guard guard(m_stateLock);
    return m_ulNotifyMark;
}

std::uint32_t CEventManager::NextSequenceNumber() const
{
    std::lock_guard guard(m_stateLock);
    return m_ulNextSeq;
}

// Includes the event being sent at the moment, which leaves the queue only after its
// acknowledgement.
std::size_t CEventManager::QueuedEvents() const
{
    std::lock_guard guard(m_stateLock);
    return m_queue.size();
}

// A limit below the present length discards nothing; new events are refused until the queue has
// shrunk below it.
void CEventManager::SetQueueLimit(std::size_t limit)
{
    std::lock_guard guard(m_stateLock);
    m_queueLimit = limit;
}

std::uint32_t CEventManager::AckedThrough() const
{
    std::lock_guard guard(m_stateLock);
    return m_ulAckedThrough;
}

std::uint32_t CEventManager::SendEvent(const SimEvent& event)
{
    // The wait for the host is bounded, but every RPC procedure and the watchdog would stand still in it.
    ZP_ASSERT(!m_modelLock.HeldByThisThread(), "events are sent without the model lock");
    std::unique_lock guard(m_stateLock);
    if (!m_bTransferEnabled)
        return 0;
    if (m_queue.size() >= m_queueLimit)
    {
        std::fprintf(stderr, "event %u dropped: %zu events wait for the host already\n", event.ulEventID,
                     m_queue.size());
        return 0;
    }
    Queued queued;
    // Numbering and queueing happen under one hold of the lock, so the queue is in sequence order
    // whichever threads send.
    queued.ulSeqNum = m_ulNextSeq++;
    queued.ulTime = static_cast<std::uint32_t>(std::time(nullptr));
    queued.event = event;
    m_queue.push_back(queued);
    // The sender and the watchdog share this condition; waking just one could pick the watchdog,
    // which would go back to sleep and leave the event lying.
    m_wake.notify_all();
    if (!m_connection)
        return queued.ulSeqNum; // it goes once the host connects again
    // As a unit's sender would: the caller goes on once its event is taken, or the attempt failed.
    const std::uint64_t failures = m_ulFailedAttempts;
    // The extra second lets the sender's own deadline expire first, so that the caller normally
    // sees its result. Any failed attempt after this point ends the wait, even one for an earlier
    // event.
    const std::uint32_t seq = queued.ulSeqNum;
    (void)m_progress.wait_for(guard, std::chrono::milliseconds(m_nAckTimeoutMs) + std::chrono::seconds(1),
                              [&]
                              {
                                  // The signed difference keeps the order across a wrap of the
                                  // numbers: acknowledged 5 against 7 gives -2 and waits on, while
                                  // 2 against 0xFFFFFFFE gives 4 and is done.
                                  return m_bStop || m_ulFailedAttempts != failures || !m_connection ||
                                         static_cast<std::int32_t>(m_ulAckedThrough - seq) >= 0;
                              });
    // Returned after a failure or a time-out as well, so a number other than 0 means queued, not
    // acknowledged; AckedThrough tells that.
    return seq;
}

// The body is encoded first, behind the room left for the header, because the header carries the
// total length and that is known only from the body's end position.
bool CEventManager::Encode(const Queued& queued, std::uint8_t (&buffer)[80], std::uint32_t& length)
{
    const SimEvent& event = queued.event;
    QNBEventMsgStc body{};
    body.ulSeqNum = queued.ulSeqNum;
    body.ulEventID = event.ulEventID;
    body.ulSrcUID = event.ulSrcUID;
    body.Time = queued.ulTime;
    // Only the low 16 bits travel: a priority of -1 is sent as 65535.
    body.nPriority = static_cast<u_short>(event.nPriority & 0xFFFF);
    body.uPayloadLen = event.uPayloadLen;
    // All five words are copied whatever uPayloadLen says; SlotPassEvents relies on it for a word
    // beyond the stated length.
    for (int i = 0; i < 5; ++i)
        body.ulPayload[i] = event.ulPayload[i];
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(buffer + kHeaderBytes), sizeof buffer - kHeaderBytes,
                  XDR_ENCODE);
    const bool bodyOk = xdr_QNBEventMsgStc(&xdrs, &body);
    const u_int total = static_cast<u_int>(kHeaderBytes) + xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // The length counts the header too, the same convention that SendAndWaitAck expects of an
    // acknowledgement.
    MsgHeaderStc header{total, kEventMsgId, 0, 0, 0};
    xdrmem_create(&xdrs, reinterpret_cast<char*>(buffer), kHeaderBytes, XDR_ENCODE);
    const bool headerOk = xdr_MsgHeaderStc(&xdrs, &header);
    xdr_destroy(&xdrs);
    length = total;
    return bodyOk && headerOk;
}

void CEventManager::SenderLoop()
{
    std::unique_lock guard(m_stateLock);
    while (!m_bStop)
    {
        if (m_queue.empty() || !m_connection)
        {
            m_wake.wait(guard, [this] { return m_bStop || (!m_queue.empty() && m_connection); });
            continue;
        }
        // Copies, because the queue and the connection may change while the lock is released. It
        // must be released here: the exchange can last the whole acknowledgement time-out, and
        // SendEvent and Disconnect need the lock meanwhile.
        const Queued front = m_queue.front();
        const std::shared_ptr<Connection> connection = m_connection;
        guard.unlock();
        std::uint8_t buffer[80] = {};
        std::uint32_t length = 0;
        const bool encoded = Encode(front, buffer, length);
        bool ok = false;
        if (encoded)
        {
            std::lock_guard send(m_sendLock);
            ok = SendAndWaitAck(connection->fd, buffer, length);
        }
        guard.lock();
        // An event that does not encode leaves the queue like an acknowledged one; kept, it would
        // block all those behind it for good.
        if (ok || !encoded)
        {
            if (!encoded)
                std::fprintf(stderr, "event %u (sequence %u) does not encode: dropped\n",
                             front.event.ulEventID, front.ulSeqNum);
            // A Disconnect meanwhile may have changed nothing of the queue; only this event goes.
            if (!m_queue.empty() && m_queue.front().ulSeqNum == front.ulSeqNum)
                m_queue.pop_front();
            // Moves on for an event that did not encode as well, which releases the caller waiting
            // for it.
            m_ulAckedThrough = front.ulSeqNum;
        }
        else
        {
            // The host closed the link, sent a bad acknowledgement or none in time: drop the socket. The
            // event stays first in the queue.
            std::fprintf(
                stderr,
                "event %u (sequence %u) not acknowledged: event connection dropped, %zu events kept\n",
                front.event.ulEventID, front.ulSeqNum, m_queue.size());
            // The host may have disconnected and connected anew during the send; the fresh
            // connection must survive the failure of the old one.
            if (m_connection == connection)
                m_connection.reset();
            ++m_ulFailedAttempts;
        }
        m_progress.notify_all();
    }
    // Releases callers still waiting in SendEvent when the channel stops. The watchdog can be one
    // of them, and the destructor joins it.
    m_progress.notify_all();
}

bool CEventManager::SendAndWaitAck(int fd, const std::uint8_t* msg, std::size_t length)
{
    // One deadline covers the write, the header and the body together, so a slow peer cannot
    // stretch the wait step by step.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nAckTimeoutMs);
    if (!WriteFull(fd, msg, length, deadline))
        return false;
    std::uint8_t header[kHeaderBytes];
    if (!ReadFull(fd, header, sizeof header, deadline))
        return false;
    MsgHeaderStc ack{};
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(header), sizeof header, XDR_DECODE);
    const bool ok = xdr_MsgHeaderStc(&xdrs, &ack);
    xdr_destroy(&xdrs);
    // The body is one sequence number; a longer body is read and ignored up to a bound, anything
    // shorter or longer than that is a broken peer.
    if (!ok || ack.ulMsgLen < kHeaderBytes + 4 || ack.ulMsgLen - kHeaderBytes > kMaxAckBody)
        return false;
    std::uint8_t body[kMaxAckBody];
    // Read to its end so that the next acknowledgement starts at a header; the content is not
    // examined, as only one message is under way at a time. Accepted total lengths are 24 to 1044,
    // and testing the minimum first keeps the unsigned subtraction from wrapping.
    return ReadFull(fd, body, ack.ulMsgLen - kHeaderBytes, deadline);
}

void CEventManager::WatchdogLoop()
{
    std::unique_lock lock(m_stateLock);
    while (!m_bStop)
    {
        if (!m_bWatchdogRunning)
        {
            m_wake.wait(lock, [this] { return m_bStop || m_bWatchdogRunning; });
            continue;
        }
        // The reader takes the model lock, which must not be waited for under m_stateLock.
        lock.unlock();
        std::uint32_t ulUid = 0, ulInterval = 0;
        std::int16_t nState = 0;
        m_reader(ulUid, nState, ulInterval);
        lock.lock();
        // With an interval of 0 the wait below would expire at once and the loop would spin.
        if (ulInterval == 0)
            ulInterval = 1;
        const auto until = Clock::now() + std::chrono::seconds(ulInterval);
        // True means stop or pause, which the top of the loop sorts out; false means the interval
        // has passed. Wake-ups meant for the sender do not shorten the sleep, since the end time
        // is fixed.
        if (m_wake.wait_until(lock, until, [this] { return m_bStop || !m_bWatchdogRunning; }))
            continue;
        // State and interval were read before the sleep, so a change takes effect in the next
        // round only. In any other state the loop keeps reading once per interval.
        if (nState != 1)
            continue;
        // SendEvent locks m_stateLock itself, and the mutex is not recursive. It also waits for
        // the host, so the next interval starts only after that.
        lock.unlock();
        SimEvent watchdog;
        watchdog.ulEventID = EVENT_QNB_WATCHDOG;
        watchdog.ulSrcUID = ulUid;
        watchdog.uPayloadLen = 1;
        SendEvent(watchdog);
        lock.lock();
    }
}

// Compares the assigned with the detected type of each slot from 1 up; slot 0 is left out, so with
// m_usNumSlots at 4 the slots 1 to 3 are looked at. It only collects, because SendEvent refuses
// callers that hold the model lock: the result has to be sent after the lock is released.
std::vector<SimEvent> CEventManager::SlotPassEvents(const CQnb& qnb, const CJbnMgr& cards)
{
    std::vector<SimEvent> events;
    for (std::uint16_t slot = 1; slot < CQnb::kMaxSlots && slot < qnb.m_usNumSlots; ++slot)
    {
        const std::uint16_t a = qnb.m_slots[slot].usDevTypeAssigned;
        const std::uint16_t d = qnb.m_slots[slot].usDevTypeDetected;
        if (!IsCardType(a) && !IsCardType(d))
            continue;
        SimEvent e;
        e.nPriority = 1;
        // Only a card on one side with 0 on the other makes an event; two cards of different
        // types, or a card against some other type, make none.
        if (IsCardType(d) && a == 0)
        {
            e.ulEventID = 0x20006;
            e.ulSrcUID = qnb.m_ulUID;
            e.uPayloadLen = 3;
            e.ulPayload[0] = d;
            e.ulPayload[1] = slot;
            e.ulPayload[2] = slot;
        }
        else if (d == 0 && IsCardType(a))
        {
            // A card that has a UID is reported as the source itself; with UID 0 the unit reports
            // in its place and names the slot.
            const std::uint32_t ulCardUid = cards.GetUid(slot);
            if (ulCardUid == 0)
            {
                e.ulEventID = 0x20004;
                e.ulSrcUID = qnb.m_ulUID;
                e.uPayloadLen = 1;
                e.ulPayload[0] = slot;
                e.ulPayload[1] = slot; // sent although the length is 1, as the units do
            }
            else
            {
                e.ulEventID = 0x30001;
                e.ulSrcUID = ulCardUid;
                e.uPayloadLen = 1;
            }
        }
        else
            continue;
        events.push_back(e);
    }
    return events;
}

// Has to go out while transfer is still enabled, since SendEvent drops everything once the flag is
// off.
SimEvent CEventManager::DisableEvent(std::uint32_t ulUnitUid)
{
    SimEvent e;
    e.ulEventID = EVENT_QNB_EVENT_DISABLE;
    e.ulSrcUID = ulUnitUid;
    e.uPayloadLen = 1;
    return e;
}

// Uses no state of the channel and needs none of its locks, but blocks its caller while the host
// is slow to answer. The result says only that the call went through; the host's answer value is
// not looked at.
bool CEventManager::OnlineNotify(const std::string& strHostAddress, const std::string& strOwnAddress,
                                 std::uint32_t ulUid, std::uint16_t usPortMapperPort, int nTimeoutSeconds)
{
    CLIENT* client = zp::device::CreateDeviceClient(strHostAddress.c_str(), QNBONLINESVR, QNBONLINESVRVERS,
                                                    usPortMapperPort, nTimeoutSeconds);
    if (!client)
        return false;
    QNBOnlineNotifyStc notice{};
    CopyToField(notice.szIPAddr, strOwnAddress);
    notice.ulUID = ulUid;
    u_int answer = 0;
    timeval limit{nTimeoutSeconds, 0};
    // A time-out set on the client replaces the one the generated call passes, so nTimeoutSeconds
    // applies to the notification itself.
    clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&limit));
    const bool ok = qnbonlinesvr_onlinenotify_1(&notice, &answer, client) == RPC_SUCCESS;
    clnt_destroy(client);
    return ok;
}
