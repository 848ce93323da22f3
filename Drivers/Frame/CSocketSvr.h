// The data socket of a driver object: a TCP listening socket on the server's own address, the one
// connection the unit opens back to it, messages framed by a 20-byte XDR header, and acknowledgements.
//
// Threads: exactly one thread (the owner's receive thread) calls Accept, Receive and Send. Any thread may
// call Wake to end that thread's waits: on Linux closing a descriptor from another thread does not wake a
// blocked poll (and would let the number be reused under it), so Wake shuts the sockets down and signals
// an eventfd that every wait watches. Close releases the descriptors once no thread uses them.
//
// States: none -> listening (Listen) -> connected (Accept) -> woken (Wake) -> closed (Close).
//
// Peers: the socket takes one connection, and only from the unit it was opened for (the address the
// driver's Connect was given). Any other peer is closed at once, before a byte is read, with a log line
// naming it, and the wait for the unit goes on. Once the unit's connection is taken the listening socket
// stops listening, so that no later peer can queue behind it.
//
// Log ("data socket"): every failed OS call with the address or peer and the errno text, every refused
// frame, and a sender stalled inside a message. A fault that repeats on one connection (a refused body, a
// failed send) writes its first line only.
#pragma once

#include "Com/HResult.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceStatus.h"

#include "Log/Log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <netinet/in.h>

class CSocketSvr
{
public:
    CSocketSvr() = default;
    ~CSocketSvr(); // closes whatever is still open; the receive thread must have ended
    CSocketSvr(const CSocketSvr&) = delete;
    CSocketSvr& operator=(const CSocketSvr&) = delete;

    // Creates an IPv4 TCP socket bound to szServerAddress with a port the system chooses, non-blocking,
    // backlog 2. Accept takes only a peer whose address is szUnitAddress (nullptr: any peer, for tests
    // that play the unit from wherever they are). SOCKERR_SOCKET (creation, reading the address back),
    // SOCKERR_BIND (also for an address that is not the host's or not dotted IPv4, and for a unit address
    // that is not dotted IPv4), SOCKERR_IOCTL, SOCKERR_LISTEN. A failure leaves nothing open, writes the
    // failed call and its errno text to the log, and leaves errno as that call set it.
    [[nodiscard]] HRESULT Listen(const char* szServerAddress, const char* szUnitAddress = nullptr);
    std::uint16_t GetPort() const { return m_usPort; }

    // Waits without a time limit for the unit's connection and keeps it; other peers are refused (see
    // above) and the wait goes on. SOCKERR_ACCEPT when there is no listening socket, the wait fails or is
    // woken.
    [[nodiscard]] HRESULT Accept();

    // Takes an already connected socket as the data socket (tests and fuzzing feed messages this way).
    [[nodiscard]] HRESULT Attach(int fd);

    // Reads one message: its header into header, its body (ulMsgLen - 20 bytes) into body. A header that
    // announces fewer than 20 bytes or a body larger than cbBody is not read on: SOCKERR_RECV, and the
    // connection is to be dropped. SOCKERR_CLOSED when the peer closed, SOCKERR_SELECT when the wait for
    // data failed or was woken, SOCKERR_RECV on other errors, more than 5000 would-block results in a
    // row (a sender stalled for about five seconds inside a message), or a wake inside a message.
    [[nodiscard]] HRESULT Receive(MsgHeaderStc& header, char* body, std::size_t cbBody,
                                  std::size_t& cbReceived);

    // Encodes header over the first 20 bytes of message and sends header.ulMsgLen bytes of it.
    // SOCKERR_SEND when there is no data socket or not everything could be sent.
    [[nodiscard]] HRESULT Send(const MsgHeaderStc& header, char* message);

    // The 24-byte acknowledgement of a received message: length 24, id 0, the received words 3 to 5 and
    // the sequence number.
    [[nodiscard]] HRESULT SendAck(const MsgHeaderStc& received, std::uint32_t ulSeqNum);

    // Receive thread: the peer as "address:port" ("" before a connection), for the owner's log lines.
    const char* Peer() const { return m_szPeer; }
    // Receive thread: the owner refused a message whose body it could not use (why: "undecodable body",
    // "unknown message id"). The first refusal on a connection writes a line; later ones only count.
    void NoteRefusedBody(const MsgHeaderStc& header, std::size_t cbBody, const char* why);

    // Any thread: ends every wait of the receive thread and makes later calls fail. Idempotent.
    void Wake();
    // The thread that used the sockets, or anyone after it ended: closes the descriptors.
    void Close();

private:
    enum class Wait
    {
        Ready,
        Woken,
        Failed,
        TimedOut
    };
    Wait WaitReadable(int fd, int timeoutMs) const;
    HRESULT ReadFull(char* out, std::size_t length, bool bWaitUntimedFirst);
    // Copies up to length bytes of what the inbox holds; returns how many.
    std::size_t TakeBuffered(char* out, std::size_t length);
    void ResetInbox();
    // A new connection on fd: its peer's text and fresh once-per-connection log flags.
    void BeginConnection(int fd);
    // Accept: false (fd closed unread, the refusal logged) when the peer is not the unit.
    bool TakePeer(int fd, const sockaddr_in& peer, socklen_t cbPeer);

    static constexpr std::size_t kInboxSize = 16384;

    // Atomic because Wake (any thread) reads them while the receive thread sets them.
    std::atomic<int> m_listenFd{-1};
    std::atomic<int> m_dataFd{-1};
    std::atomic<int> m_wakeFd{-1};
    std::uint16_t m_usPort = 0;
    std::atomic<bool> m_bWoken{false};
    // The receive thread's read-ahead: bytes read from the data socket that the messages taken so far did
    // not use. m_bDrained: the last read left the socket empty.
    std::vector<char> m_inbox;
    std::size_t m_cbInBegin = 0;
    std::size_t m_cbInEnd = 0;
    bool m_bDrained = false;
    // The listening address and the connected peer, as the log names them (receive thread).
    char m_szAddress[16] = {};
    char m_szPeer[24] = {};
    // The only peer Accept takes (network order), when m_bUnitOnly; its text for the log.
    bool m_bUnitOnly = false;
    std::uint32_t m_ulUnitAddr = 0;
    char m_szUnit[16] = {};
    // Faults logged once per connection; replaced by each new connection.
    struct ConnectionFaults
    {
        zp::log::COnce refusedBody;
        zp::log::COnce sendFailed;
    };
    std::optional<ConnectionFaults> m_faults;
};
