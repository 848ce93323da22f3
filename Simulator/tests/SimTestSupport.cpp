// The fake hosts stop through an eventfd that each of their polls watches, so no destructor waits on a
// blocked read; the event host reads 64 bytes a message, the fixed size of every event message.
#include "SimTestSupport.h"

#include "Simulator/CSimDataSocket.h"

#include "Interfaces/Device/DeviceCommon.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBRecords.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace
{
// A listening socket on a free loopback port; port is left as it is when binding or listening fails.
int ListenOnLoopback(int nBacklog, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port field is still zero at bind, so the kernel picks a free port, and getsockname reads
    // back the number it chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, nBacklog) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    return fd;
}
} // namespace

CSimUnderTest::CSimUnderTest(const std::string& address, std::uint16_t usPortMapperPort)
    : m_firmware(m_dir / "Firmware"), m_address(address)
{
    SimSettings settings;
    settings.strAddress = address;
    settings.usPortMapperPort = usPortMapperPort;
    settings.firmwareFolder = m_firmware;
    settings.nNotifyTimeoutSeconds = 5;
    m_app = std::make_unique<CBrackwaterApp>(settings);
    // Both event time-outs are set before Boot, so whatever Boot starts already runs with them.
    m_app->Doc().m_events.SetAckTimeoutMs(2000);
    m_app->Doc().m_events.SetConnectTimeoutMs(2000);
    // A static setting: it belongs to the class and not to this simulator, so it outlives this
    // object.
    CSimDataSocket::SetTimeouts(2000, 2000);
    // The tests check strBootError: a failed Boot always leaves a text there.
    if (FAILED(m_app->Boot(strBootError)) && strBootError.empty())
        strBootError = "Boot failed without saying why";
}

// Asks the simulator's own port mapper for version 1 of the program. The caller owns the result;
// CSimProgramsTest releases its clients with clnt_destroy.
CLIENT* CSimUnderTest::Client(std::uint32_t ulProgram) const
{
    return zp::device::CreateDeviceClient(m_address.c_str(), ulProgram, 1, m_app->PortMapperPort(), 5);
}

// The thread starts last because Run polls both descriptors at once. The socket already listens
// when the constructor returns, so a caller that connects before the first accept waits in the
// backlog.
CFakeEventHost::CFakeEventHost(AckMode mode, int nAckDelayMs) : m_mode(mode), m_nAckDelayMs(nAckDelayMs)
{
    m_listenFd = ListenOnLoopback(4, m_usPort);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { Run(); });
}

// Nothing reads the eventfd's counter, so after this write it stays readable and each later poll
// sees the stop too. The descriptors are closed only after the join, since the thread may still be
// polling them.
CFakeEventHost::~CFakeEventHost()
{
    const std::uint64_t one = 1;
    (void)::write(m_stopFd, &one, sizeof one); // fails only when the counter is full: already woken
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

namespace
{
// Acknowledges one message: the header, then its sequence number. The encoding cannot fail in 24 bytes, and
// a send that fails shows to the test as the unit's own time-out.
void SendAck(int fd, MsgHeaderStc header, u_int seq)
{
    std::uint8_t ack[24];
    XDR xdrs;
    // Both encodes advance the same stream, so their order is the order on the wire.
    xdrmem_create(&xdrs, reinterpret_cast<char*>(ack), sizeof ack, XDR_ENCODE);
    (void)xdr_MsgHeaderStc(&xdrs, &header); // 20 of the 24 bytes
    (void)xdr_u_int(&xdrs, &seq);           // the last 4
    xdr_destroy(&xdrs);
    (void)::send(fd, ack, sizeof ack, MSG_NOSIGNAL); // a failure shows as the unit's time-out
}

// Reads n bytes unless the stop descriptor fires or the peer closes; false then.
bool ReadAll(int fd, int stopFd, std::uint8_t* p, std::size_t n)
{
    // A message may arrive in parts: if 40 of 64 bytes come first, the next recv asks for 24 at p
    // + 40. A stop wins over bytes that are ready at the same time.
    std::size_t got = 0;
    while (got < n)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents)
            return false;
        const ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}
} // namespace

// Serves one connection at a time: while fd is -1 it waits for a caller, otherwise it reads
// messages from that one. A further caller stays in the backlog until the current connection ends.
void CFakeEventHost::Run()
{
    int fd = -1;
    for (;;)
    {
        if (fd < 0)
        {
            pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0 || fds[1].revents)
                break;
            fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept leaves fd negative, so the next pass simply waits for a caller
            // again.
            continue;
        }
        std::uint8_t message[64];
        if (!ReadAll(fd, m_stopFd, message, sizeof message))
        {
            m_bPeerClosed = true;
            ::close(fd);
            fd = -1;
            // ReadAll gives the same false for a stop and for a closed peer; this poll, which does
            // not wait, tells them apart.
            pollfd stop{m_stopFd, POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0)
                break;
            continue;
        }
        ReceivedEvent e;
        XDR xdrs;
        MsgHeaderStc header{};
        QNBEventMsgStc body{};
        xdrmem_create(&xdrs, reinterpret_cast<char*>(message), sizeof message, XDR_DECODE);
        // Fixed-size fields from a buffer that holds them all: the decodes cannot run short.
        (void)xdr_MsgHeaderStc(&xdrs, &header);
        (void)xdr_QNBEventMsgStc(&xdrs, &body);
        xdr_destroy(&xdrs);
        e.ulMsgLen = header.ulMsgLen;
        e.ulMsgId = header.ulMsgId;
        e.ulSeqNum = body.ulSeqNum;
        e.ulEventID = body.ulEventID;
        e.ulSrcUID = body.ulSrcUID;
        e.ulTime = body.Time;
        e.nPriority = body.nPriority;
        e.uPayloadLen = body.uPayloadLen;
        // The whole payload array is copied whatever uPayloadLen says, so readers of the event
        // must bound their index themselves, as DescribeEvent does.
        std::memcpy(e.ulPayload, body.ulPayload, sizeof e.ulPayload);
        if (m_nAckDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nAckDelayMs));
        // No acknowledgement has gone out yet, so bytes waiting here mean the sender did not wait
        // for one. The delay above widens the window in which that can show.
        pollfd pending{fd, POLLIN, 0};
        e.bOverlapped = ::poll(&pending, 1, 0) > 0;
        // Recorded before the acknowledgement, so a test that sees the unit acknowledged will find
        // the event here.
        m_events.Add(e);
        if (m_mode == AckMode::Silent)
            continue;
        // BadLength changes only the announced length, 2147483632; SendAck still sends 24 bytes
        // with the right sequence number.
        SendAck(fd, {m_mode == AckMode::BadLength ? 0x7FFFFFF0u : 24u, 1000, 0, 0, 0}, body.ulSeqNum);
    }
    if (fd >= 0)
        ::close(fd);
}

void CSimProgramsTest::SetUp()
{
    ASSERT_EQ(sim.strBootError, "");
    for (const auto& [client, program] : m_clients)
    {
        *client = sim.Client(program);
        ASSERT_NE(*client, nullptr) << std::hex << program;
    }
}

void CSimProgramsTest::TearDown()
{
    // TearDown also runs after a SetUp that stopped at a failed assertion, so some clients may be
    // null here.
    for (const auto& [client, program] : m_clients)
        if (*client)
        {
            clnt_destroy(*client);
            *client = nullptr;
        }
}

// Two values share a word, the low half first: the words 0x00020001 and 0x00000003 with nValues 3
// give 1, 2, 3. pWords must hold nValues / 2 words, rounded up.
std::vector<std::uint16_t> UnpackValues(const u_int* pWords, u_int nValues)
{
    std::vector<std::uint16_t> values;
    for (u_int i = 0; i < nValues; ++i)
        values.push_back(
            static_cast<std::uint16_t>(i % 2 == 0 ? pWords[i / 2] & 0xFFFF : pWords[i / 2] >> 16));
    return values;
}

std::string DescribeEvent(const ReceivedEvent& e)
{
    std::ostringstream out;
    out << "0x" << std::hex << e.ulEventID << std::dec << " from " << e.ulSrcUID << " priority "
        << e.nPriority << " payload ";
    // At most five payload words are printed, even if the received length claims more.
    for (std::uint32_t i = 0; i < e.uPayloadLen && i < 5; ++i)
        out << (i ? "," : "") << e.ulPayload[i];
    return out.str();
}

JBN1ConnectReqStc ConnectRequest(u_short usCard, u_short usPort, const CFakeDataHost& host)
{
    return JBN1ConnectReqStc{usCard, usPort, "127.0.0.1", host.Port()};
}

CFakeDataHost::CFakeDataHost(int nAckDelayMs) : m_nAckDelayMs(nAckDelayMs)
{
    m_listenFd = ListenOnLoopback(16, m_usPort);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_acceptor = std::thread([this] { Accept(); });
}

CFakeDataHost::~CFakeDataHost()
{
    const std::uint64_t one = 1;
    (void)::write(m_stopFd, &one, sizeof one); // fails only when the counter is full: already woken
    // Only the acceptor adds to m_readers, so once it is joined the list can be walked without a
    // lock.
    m_acceptor.join();
    for (std::thread& t : m_readers)
        t.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

void CFakeDataHost::Accept()
{
    for (;;)
    {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int index = m_nAccepted++;
        // The descriptor and index are captured by value, as both locals are gone when the loop
        // moves on. Serve closes the descriptor.
        m_readers.emplace_back([this, fd, index] { Serve(fd, index); });
    }
}

void CFakeDataHost::Serve(int fd, int index)
{
    for (;;)
    {
        std::uint8_t header[20];
        if (!ReadAll(fd, m_stopFd, header, sizeof header))
            break;
        MsgHeaderStc h{};
        XDR xdrs;
        xdrmem_create(&xdrs, reinterpret_cast<char*>(header), sizeof header, XDR_DECODE);
        (void)xdr_MsgHeaderStc(&xdrs, &h); // five words from the 20 bytes read
        xdr_destroy(&xdrs);
        // The length counts the 20-byte header, so 24 is the least that leaves room for a sequence
        // number. The upper bound keeps a bad length from sizing the buffer below.
        if (h.ulMsgLen < 24 || h.ulMsgLen > 65536)
            break;
        ReceivedData m;
        m.nConnection = index;
        m.ulMsgId = h.ulMsgId;
        m.body.resize(h.ulMsgLen - 20);
        if (!ReadAll(fd, m_stopFd, reinterpret_cast<std::uint8_t*>(m.body.data()), m.body.size()))
            break;
        // Decoding does not shorten the body: the recorded message still begins with its sequence
        // number.
        xdrmem_create(&xdrs, m.body.data(), static_cast<u_int>(m.body.size()), XDR_DECODE);
        u_int seq = 0;
        (void)xdr_u_int(&xdrs, &seq); // the body holds at least 4 bytes (length checked above)
        xdr_destroy(&xdrs);
        m.ulSeqNum = seq;
        if (m_nAckDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nAckDelayMs));
        pollfd pending{fd, POLLIN, 0};
        m.bOverlapped = ::poll(&pending, 1, 0) > 0;
        // m is moved from here, so the acknowledgement uses seq. Reader threads of several
        // connections may call Add at the same time.
        m_messages.Add(std::move(m));
        // The message is recorded, but the connection closes without an acknowledgement.
        if (m_bClose)
            break;
        SendAck(fd, {24, 0, 0, 0, 0}, seq);
    }
    ::close(fd);
}

// Appends the word with its high byte first, as RPC expects: 0x80000028 becomes 80 00 00 28.
void PutRpcWord(RpcBytes& out, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(word >> shift));
}

// The deadline covers the whole read, so a trickle of bytes cannot extend it. For n of 0 it
// returns true without waiting; after false, out may be partly filled.
bool ReadExactly(int fd, unsigned char* out, std::size_t n, std::chrono::steady_clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < n)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd p{fd, POLLIN, 0};
        // The check for time left must come first, because poll takes a negative time-out as no
        // limit. Less than a whole millisecond rounds down to 0 and counts as expired.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1)
            return false;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}
