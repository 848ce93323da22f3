/*
 * Plays synthetic live monitoring data into the real driver over TCP and works out how much CPU
 * the driver itself used. CBareLiveLink starts a test unit, lets the driver connect to it, then
 * has CLivePeer dial the data port the driver asked for. From there CPacedSender pushes sets on
 * its own thread, the peer's second thread counts acknowledgements, and the calling thread reads
 * through the driver. MeasureBareRate runs the three together and subtracts the harness threads'
 * time from the process's. The CPU clocks at the top serve that sum and can also read other
 * processes through /proc.
 */
#include "bench/LivePlay/LivePlay.h"

#include "Drivers/JBN1/JBN1MonDat.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zp::bench
{
double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double ProcessCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

namespace
{
// utime + stime of a stat line (fields 14 and 15, counted after the command's closing parenthesis).
double StatCpuSeconds(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return -1.0;
    // The last parenthesis is the one to find, because the command name may itself contain spaces
    // and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    // Skipping the parenthesis and the space after it makes the first extracted word field 3,
    // which is why the loop counts from 3.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        else if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // The fields are in clock ticks: 150 user and 50 system ticks at 100 a second give 2.0 s.
    // Differences smaller than a tick are lost.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
} // namespace

double TaskCpuSeconds(int pid, int tid)
{
    return StatCpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

// Works only for threads of this process, but with nanosecond fields where TaskCpuSeconds counts
// ticks. For tid 1000 the inverted id is -1001, shifted -8008, and with the low bits -8002. A
// thread that has ended gives -1.0.
double OwnTaskCpuSeconds(int tid)
{
    // The kernel's clock id of a thread's scheduler CPU time (what pthread_getcpuclockid gives for a
    // pthread): the thread id inverted, shifted by three, with the per-thread and scheduler bits.
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0)
        return -1.0;
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double ProcessCpuSecondsOf(int pid)
{
    return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

int CurrentTid()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// The entries "." and ".." convert to 0 and so drop out. Sorting gives a stable order, since
// readdir promises none.
std::vector<int> OwnTids()
{
    std::vector<int> tids;
    if (DIR* dir = ::opendir("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir(dir))
            if (const int tid = std::atoi(entry->d_name); tid > 0)
                tids.push_back(tid);
        ::closedir(dir);
    }
    std::sort(tids.begin(), tids.end());
    return tids;
}

std::vector<char> LiveRecord(std::uint32_t seq, std::uint16_t card, std::uint16_t port)
{
    std::array<std::uint16_t, 500> codes{};
    for (std::size_t k = 0; k < codes.size(); ++k)
        codes[k] = static_cast<std::uint16_t>((k * 131 + port) % 65535);
    // 500 codes of 16 bits fit exactly into 250 words of 32 bits.
    std::uint32_t words[250];
    JBN1MonDataTraceMsgStc message{};
    message.ulSeqNum = seq;
    message.usJBNID = card;
    message.usPortID = port;
    message.dwBase = card ? -20.0 : 0.5;
    message.dwStep = 0.005;
    message.usNumPnts = 500;
    message.ulPackedVals.ulPackedVals_len =
        static_cast<u_int>(zp::device::PackTraceCodes(codes.data(), 500, words));
    message.ulPackedVals.ulPackedVals_val = words;
    char body[4096];
    std::size_t cb = 0;
    // A 500-point trace fits the body and a 20-byte header always encodes: the record is the fixed input.
    (void)zp::device::EncodeBody(ZP_XDRPROC(xdr_JBN1MonDataTraceMsgStc), &message, body, sizeof body, cb);
    // The header's length field counts its own 20 bytes as well as the body.
    std::vector<char> frame(20 + cb);
    const MsgHeaderStc header{static_cast<u_int>(frame.size()), 0, 0, 0, 0};
    (void)zp::device::EncodeMsgHeader(header, frame.data());
    std::copy_n(body, cb, frame.data() + 20);
    return frame;
}

// The last Connect request wins if there are several. Without one the result is 0, which
// CLivePeer::Connect refuses.
std::uint16_t RequestedDataPort(const CTestUnit& unit)
{
    JBN1MonConnectReqStc request{};
    for (const auto& r : unit.Requests())
        if (r.ulProc == JBN1MONDATASVR_Connect)
            (void)CTestUnit::DecodeArgs(r, &request); // an undecoded request leaves port 0
    return static_cast<std::uint16_t>(request.usSocketPort);
}

CLivePeer::~CLivePeer()
{
    Close();
}

// The shutdown wakes the acknowledgement thread from its blocking recv, so the join can finish.
// The descriptor is closed only after that, as its number could otherwise be reused while the
// thread still reads from it. Calling this again does nothing.
void CLivePeer::Close()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_acks.joinable())
        m_acks.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CLivePeer::Connect(const char* szServer, std::uint16_t usPort, const char* szUnit, USHORT ports)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Binding to the unit's address makes the connection come from the unit; the port stays 0, so
    // the kernel picks one.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, szUnit, &from.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    ::inet_pton(AF_INET, szServer, &addr.sin_addr);
    if (usPort == 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    // A set holds one record more than there are ports: first card 0 port 0, then card 1 from port
    // 0 up. Eight ports make nine records.
    for (std::size_t i = 0; i <= ports; ++i)
        m_set.push_back(LiveRecord(0, i == 0 ? 0 : 1, static_cast<std::uint16_t>(i == 0 ? 0 : i - 1)));
    m_acks = std::thread([this] { DrainAcks(); });
    return true;
}

bool CLivePeer::SendSet(std::size_t window)
{
    for (const std::vector<char>& record : m_set)
    {
        {
            std::unique_lock guard(m_lock);
            // The window counts records, not sets: at 1, each record waits until the one before is
            // acknowledged. A closed connection also ends the wait, so the sender cannot hang on
            // acknowledgements that will not come.
            m_changed.wait(guard, [&] { return m_sent - m_acked.load() < window || m_bClosed; });
        }
        if (!SendAll(record))
            return false;
        ++m_sent;
    }
    return true;
}

bool CLivePeer::SendSetAtOnce()
{
    m_sent += m_set.size();
    return SendAll(JoinedSet());
}

void CLivePeer::WaitAllAcked()
{
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [&] { return m_acked.load() >= m_sent || m_bClosed; });
}

const std::vector<char>& CLivePeer::JoinedSet()
{
    if (m_joined.empty())
        for (const auto& record : m_set)
            m_joined.insert(m_joined.end(), record.begin(), record.end());
    return m_joined;
}

bool CLivePeer::SendAll(const std::vector<char>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CLivePeer::DrainAcks()
{
    m_drainTid = CurrentTid();
    char buffer[24 * 64];
    std::size_t pending = 0;
    for (;;)
    {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        // TCP keeps no message boundaries, so a partial 24-byte acknowledgement is carried over:
        // 60 bytes count as two with 12 pending, and 12 more complete the third.
        pending += static_cast<std::size_t>(n);
        const std::size_t acks = pending / 24;
        pending %= 24;
        if (acks)
        {
            std::lock_guard guard(m_lock);
            m_acked += acks;
            m_changed.notify_all();
        }
    }
    std::lock_guard guard(m_lock);
    // A thread's CPU clock must be read by the thread itself, here as its last act, so DrainCpu is
    // complete only after Close has joined it.
    m_dDrainCpu = ThreadCpuSeconds();
    m_bClosed = true;
    m_changed.notify_all();
}

// The order matters: the driver finds the unit through the port mapper set here, and the peer can
// dial only once the driver's Connect has told the unit its data port.
bool CBareLiveLink::Open()
{
    if (FAILED(testUnit.Start(unit, 0, {"JBN1MONDATASVR"})))
        return false;
    zp::device::SetDevicePortMapperPort(testUnit.PortMapperPort());
    if (FAILED(CJBN1MonDat::CreateInstance(nullptr, IID_PPV_ARGS(&mon))))
        return false;
    JBN1MonPortStc list{};
    list.usNumPorts = ports;
    for (USHORT i = 0; i < ports; ++i)
    {
        list.usJBNID[i] = 1;
        list.usPortID[i] = i;
    }
    zp::com::CBstr serverText(server), address(unit);
    if (mon->Connect(serverText.Get(), address.Get(), &list, 50) != S_OK)
        return false;
    return peer->Connect(server, RequestedDataPort(testUnit), unit, ports);
}

// The driver disconnects while the unit and peer still exist to answer it. The port mapper setting
// is process-wide, so it is put back to 0 last.
CBareLiveLink::~CBareLiveLink()
{
    if (mon)
        (void)mon->Disconnect(); // teardown; nothing is measured after it
    peer.reset();
    mon.Reset();
    testUnit.Stop();
    zp::device::SetDevicePortMapperPort(0);
}

bool CBareLiveLink::ReadOne(bool bPause)
{
    USHORT numTrace = 0, numPnts = 0, inQueue = 0;
    for (;;)
    {
        const double t0 = ThreadCpuSeconds();
        const HRESULT hr = mon->ReadTrace(&numTrace, &numPnts, base, step, words.data(), info, 0, &inQueue);
        if (hr == S_OK)
        {
            // Only the call that delivers a set is counted. Empty polls and pauses stay out of
            // dReadCpu, and MeasureBareRate then deducts them as harness time.
            dReadCpu += ThreadCpuSeconds() - t0;
            return numTrace == ports + 1u && numPnts == 500;
        }
        if (hr != DEVSTAT_QUEUE_EMPTY)
            return false;
        if (bPause)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            std::this_thread::yield();
    }
}

CPacedSender::CPacedSender(CLivePeer& peer, std::size_t window, const std::atomic<std::size_t>& read)
    : m_peer(peer), m_window(window), m_read(read)
{
    m_thread = std::thread(
        [this]
        {
            m_tid = CurrentTid();
            while (!m_stop)
            {
                // At most eight sets may be sent but unread, so a slow reader holds the sender
                // back: with 12 sent and 4 read it sleeps. The counter is held by reference and
                // must outlive this object.
                if (m_sent - m_read >= 8)
                {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                if (!m_peer.SendSet(m_window))
                    break;
                ++m_sent;
            }
            m_cpu = ThreadCpuSeconds();
        });
}

double CPacedSender::Stop()
{
    // The flag is checked between sets, so a set in progress is finished first. The join makes
    // m_cpu final before it is returned.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_cpu;
}

// A link serves one measurement, because its peer is closed at the end. When a read fails, cut is
// set and the figures cover only the sets read until then.
BareRate MeasureBareRate(CBareLiveLink& link, std::size_t window, const std::function<bool()>& more)
{
    BareRate rate;
    std::atomic<std::size_t> read{0};
    const double dProcess0 = ProcessCpuSeconds();
    const double dMain0 = ThreadCpuSeconds();
    double dSenderCpu = 0.0;
    {
        CPacedSender sender(*link.peer, window, read);
        while (more())
        {
            if (!link.ReadOne(true))
            {
                rate.cut = true;
                break;
            }
            ++read;
        }
        dSenderCpu = sender.Stop();
    }
    const double dMain = ThreadCpuSeconds() - dMain0;
    link.peer->Close(); // ends the acknowledgement thread, whose CPU time is then known
    rate.sets = read;
    // What remains is the driver's own threads plus the successful reads. With 10 s for the
    // process, 2 for the sender, 1 for acknowledgements and 3 on this thread, 1 of them in reads,
    // the driver used 10 - 2 - 1 - (3 - 1) = 5 s.
    rate.driverCpuSeconds =
        ProcessCpuSeconds() - dProcess0 - dSenderCpu - link.peer->DrainCpu() - (dMain - link.dReadCpu);
    return rate;
}
} // namespace zp::bench
