// Live data sets through JBN1MonDat: a peer on loopback plays the unit's side of the data socket and
// pushes sets of eight ports (the frequency trace and eight traces of 500 points, nine acknowledged
// records), and the benchmark thread reads them with ReadTrace. Everything the driver does per set is in
// the measurement: receive, decode, acknowledge, gather, queue, read out.
//   BM_SetsPerSecond/1    the peer sends each record after the previous one's acknowledgement, as a unit does
//   BM_SetsPerSecond/36   the peer keeps up to four sets of records in flight (the driver's own limit)
//   BM_SendToRead/0       latency from the peer's write of a whole set to the read that returns it
//   BM_SendToRead/1       the same with every record waiting for its acknowledgement
// The rate benchmarks also give the CPU time of the driver's own work per set (its receive thread and the
// reads that returned a set) and what one core would carry of it, apart from the peer's share.
// Run it pinned to one core (taskset -c 0) to see what a single core carries.
#include "Drivers/JBN1/JBN1MonDat.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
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

// The CPU time of the peer's acknowledgement thread, written as it ends (read after its join).
double g_dDrainCpu = 0.0;

constexpr const char* kUnit = "127.0.11.30";
constexpr const char* kServer = "127.0.0.1";
constexpr USHORT kPorts = 8;
constexpr std::size_t kRecordsPerSet = kPorts + 1;

std::vector<char> Record(std::uint32_t seq, std::uint16_t card, std::uint16_t port)
{
    std::array<std::uint16_t, 500> codes{};
    for (std::size_t k = 0; k < codes.size(); ++k)
        codes[k] = static_cast<std::uint16_t>((k * 131 + port) % 65535);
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
    std::vector<char> frame(20 + cb);
    const MsgHeaderStc header{static_cast<u_int>(frame.size()), 0, 0, 0, 0};
    (void)zp::device::EncodeMsgHeader(header, frame.data());
    std::copy_n(body, cb, frame.data() + 20);
    return frame;
}

// The unit's side: its data connection, the records of one set, and a thread that takes the
// acknowledgements and counts them, so that the sender can hold a window of unacknowledged records.
class CPeer
{
public:
    bool Connect(std::uint16_t usPort)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(usPort);
        ::inet_pton(AF_INET, kServer, &addr.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        for (std::size_t i = 0; i < kRecordsPerSet; ++i)
            m_set.push_back(Record(0, i == 0 ? 0 : 1, static_cast<std::uint16_t>(i == 0 ? 0 : i - 1)));
        m_acks = std::thread([this] { DrainAcks(); });
        return true;
    }
    ~CPeer()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_acks.joinable())
            m_acks.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Sends one set, each record once fewer than window records are unacknowledged.
    bool SendSet(std::size_t window)
    {
        for (const std::vector<char>& record : m_set)
        {
            {
                std::unique_lock guard(m_lock);
                m_changed.wait(guard, [&] { return m_sent - m_acked.load() < window || m_bClosed; });
            }
            if (!SendAll(record))
                return false;
            ++m_sent;
        }
        return true;
    }
    // One write of the whole set.
    bool SendSetAtOnce()
    {
        m_sent += kRecordsPerSet;
        return SendAll(JoinedSet());
    }
    void WaitAllAcked()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_acked.load() >= m_sent || m_bClosed; });
    }

private:
    const std::vector<char>& JoinedSet()
    {
        if (m_joined.empty())
            for (const auto& record : m_set)
                m_joined.insert(m_joined.end(), record.begin(), record.end());
        return m_joined;
    }
    bool SendAll(const std::vector<char>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void DrainAcks()
    {
        char buffer[24 * 64];
        std::size_t pending = 0;
        for (;;)
        {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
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
        g_dDrainCpu = ThreadCpuSeconds();
        m_bClosed = true;
        m_changed.notify_all();
    }

    int m_fd = -1;
    std::vector<std::vector<char>> m_set;
    std::vector<char> m_joined;
    std::size_t m_sent = 0; // sender only
    std::atomic<std::size_t> m_acked{0};
    bool m_bClosed = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_acks;
};

// A connected JBN1MonDat of eight ports with the peer attached to its data socket.
struct CLiveLink
{
    CTestUnit unit;
    zp::com::ComPtr<IJBN1MonDat> mon;
    std::unique_ptr<CPeer> peer = std::make_unique<CPeer>();
    std::vector<ULONG> words = std::vector<ULONG>(9 * 250);
    double base[9] = {}, step[9] = {};
    JBN1MonDataInfoStc info[9] = {};
    double dReadCpu = 0.0; // CPU time of the ReadTrace calls that returned a set

    bool Open()
    {
        if (FAILED(unit.Start(kUnit, 0, {"JBN1MONDATASVR"})))
            return false;
        zp::device::SetDevicePortMapperPort(unit.PortMapperPort());
        if (FAILED(CJBN1MonDat::CreateInstance(nullptr, IID_PPV_ARGS(&mon))))
            return false;
        JBN1MonPortStc ports{};
        ports.usNumPorts = kPorts;
        for (USHORT i = 0; i < kPorts; ++i)
        {
            ports.usJBNID[i] = 1;
            ports.usPortID[i] = i;
        }
        zp::com::CBstr server(kServer), address(kUnit);
        if (mon->Connect(server.Get(), address.Get(), &ports, 50) != S_OK)
            return false;
        JBN1MonConnectReqStc request{};
        for (const auto& r : unit.Requests())
            if (r.ulProc == JBN1MONDATASVR_Connect)
                (void)CTestUnit::DecodeArgs(r, &request); // an undecoded request leaves port 0: Connect fails
        return peer->Connect(request.usSocketPort);
    }
    ~CLiveLink()
    {
        if (mon)
            (void)mon->Disconnect(); // teardown; nothing is measured after it
        peer.reset();
        mon.Reset();
        unit.Stop();
        zp::device::SetDevicePortMapperPort(0);
    }
    // Polls until a set is read: yielding between polls (latency), or pausing as a viewer's poll would
    // (rate: the pause leaves the core to the receive thread).
    bool ReadOne(bool bPause = false)
    {
        USHORT numTrace = 0, numPnts = 0, inQueue = 0;
        for (;;)
        {
            const double t0 = ThreadCpuSeconds();
            const HRESULT hr =
                mon->ReadTrace(&numTrace, &numPnts, base, step, words.data(), info, 0, &inQueue);
            if (hr == S_OK)
            {
                dReadCpu += ThreadCpuSeconds() - t0;
                return numTrace == kRecordsPerSet && numPnts == 500;
            }
            if (hr != DEVSTAT_QUEUE_EMPTY)
                return false;
            if (bPause)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            else
                std::this_thread::yield();
        }
    }
};

void BM_SetsPerSecond(benchmark::State& state)
{
    CLiveLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live-data connection");
        return;
    }
    const std::size_t window = static_cast<std::size_t>(state.range(0));
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> setsSent{0};
    std::atomic<std::size_t> setsRead{0};
    double dSenderCpu = 0.0;
    // The peer runs ahead of the reader by at most eight sets, so that the queue of 50 never drops one.
    std::thread sender(
        [&]
        {
            while (!stop)
            {
                if (setsSent - setsRead >= 8)
                {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                if (!link.peer->SendSet(window))
                    break;
                ++setsSent;
            }
            dSenderCpu = ThreadCpuSeconds();
        });
    const double dProcess0 = ProcessCpuSeconds();
    const double dMain0 = ThreadCpuSeconds();
    for (auto _ : state)
    {
        if (!link.ReadOne(true))
        {
            state.SkipWithError("set missing or cut");
            break;
        }
        ++setsRead;
    }
    stop = true;
    sender.join();
    const double dMain = ThreadCpuSeconds() - dMain0;
    const double dDriverReadCpu = link.dReadCpu;
    link.peer.reset();            // ends the acknowledgement thread, whose CPU time is then known
    (void)link.mon->Disconnect(); // teardown; the driver's CPU time is taken above
    // The driver's receive thread: what the process used, less the peer's two threads and the reader's
    // own polling (the successful reads count as the driver's).
    const double dProcess = ProcessCpuSeconds() - dProcess0;
    const double dDriver = dProcess - dSenderCpu - g_dDrainCpu - (dMain - dDriverReadCpu);
    const double sets = static_cast<double>(state.iterations());
    state.counters["sets_per_s"] = benchmark::Counter(sets, benchmark::Counter::kIsRate);
    state.counters["driver_cpu_us_per_set"] = sets ? 1e6 * dDriver / sets : 0.0;
    state.counters["driver_sets_per_core_s"] = dDriver > 0 ? sets / dDriver : 0.0;
}
BENCHMARK(BM_SetsPerSecond)->Arg(1)->Arg(36)->UseRealTime()->MinTime(2.0);

void BM_SendToRead(benchmark::State& state)
{
    CLiveLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live-data connection");
        return;
    }
    const bool bStopAndWait = state.range(0) != 0;
    for (auto _ : state)
    {
        link.peer->WaitAllAcked();
        const auto t0 = std::chrono::steady_clock::now();
        const bool sent = bStopAndWait ? link.peer->SendSet(1) : link.peer->SendSetAtOnce();
        if (!sent || !link.ReadOne())
        {
            state.SkipWithError("set missing or cut");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_SendToRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
