// The unit's side of live monitoring data, as the benches that read data sets play it: a CTestUnit that
// serves the monitoring-data program and answers the driver's connect, and a peer that connects back to
// the data socket the driver named and pushes sets of eight ports (the frequency trace and eight traces of
// 500 points, nine records), each record sent once fewer than a window of records are unacknowledged, or
// a whole set in one write. A thread of the peer takes the acknowledgements and counts them.
#pragma once

#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/ComPtr.h"
#include "Interfaces/Drivers/JBN1DataLib.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::bench
{
inline constexpr USHORT kLivePorts = 8;
inline constexpr std::size_t kLiveRecordsPerSet = kLivePorts + 1;

double ThreadCpuSeconds();
double ProcessCpuSeconds();
// The CPU time (user and system) of one thread of a process, from /proc (in clock ticks); -1 when it
// cannot be read.
double TaskCpuSeconds(int pid, int tid);
// The CPU time of a thread of this process, to the nanosecond (its CPU clock); -1 once it ended.
double OwnTaskCpuSeconds(int tid);
// The CPU time of a whole process, from /proc; -1 when it cannot be read.
double ProcessCpuSecondsOf(int pid);
// The calling thread's id (as /proc names it).
int CurrentTid();
// The ids of the threads of this process.
std::vector<int> OwnTids();

// One record of a set, framed: the trace of `port` on `card` (card 0: the frequency trace).
std::vector<char> LiveRecord(std::uint32_t seq, std::uint16_t card, std::uint16_t port);

// The decoded connect request the driver sent to the unit (its data socket's port), or 0.
std::uint16_t RequestedDataPort(const CTestUnit& unit);

class CLivePeer
{
public:
    CLivePeer() = default;
    ~CLivePeer();
    CLivePeer(const CLivePeer&) = delete;
    CLivePeer& operator=(const CLivePeer&) = delete;

    // Connects to the data socket on szServer from the unit's address szUnit (the driver takes no other
    // peer) and starts taking acknowledgements; the set holds the frequency trace and the given number of
    // port traces of card 1.
    bool Connect(const char* szServer, std::uint16_t usPort, const char* szUnit, USHORT ports = kLivePorts);
    // Sends one set, each record once fewer than window records are unacknowledged.
    bool SendSet(std::size_t window);
    // One write of the whole set.
    bool SendSetAtOnce();
    void WaitAllAcked();
    // The CPU time of the acknowledgement thread, known once it ended (after the peer's destruction or
    // Close).
    double DrainCpu() const { return m_dDrainCpu; }
    int DrainTid() const { return m_drainTid; }
    std::size_t RecordsPerSet() const { return m_set.size(); }
    void Close();

private:
    const std::vector<char>& JoinedSet();
    bool SendAll(const std::vector<char>& bytes);
    void DrainAcks();

    int m_fd = -1;
    std::vector<std::vector<char>> m_set;
    std::vector<char> m_joined;
    std::size_t m_sent = 0; // sender only
    std::atomic<std::size_t> m_acked{0};
    bool m_bClosed = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_acks;
    std::atomic<double> m_dDrainCpu{0.0};
    std::atomic<int> m_drainTid{0};
};

// A connected JBN1MonDat of eight ports (or fewer) of card 1 on a CTestUnit at szUnit, with the peer
// attached to its data socket; the server's side on szServer.
struct CBareLiveLink
{
    CBareLiveLink(const char* szUnit, const char* szServer, USHORT portCount = kLivePorts)
        : unit(szUnit), server(szServer), ports(portCount)
    {
    }
    ~CBareLiveLink();

    bool Open();
    // Polls until a set is read: yielding between polls (latency), or pausing as a viewer's poll would
    // (rate: the pause leaves the core to the receive thread).
    bool ReadOne(bool bPause = false);

    const char* unit;
    const char* server;
    USHORT ports;
    CTestUnit testUnit;
    zp::com::ComPtr<IJBN1MonDat> mon;
    std::unique_ptr<CLivePeer> peer = std::make_unique<CLivePeer>();
    std::vector<ULONG> words = std::vector<ULONG>(9 * 250);
    double base[9] = {}, step[9] = {};
    JBN1MonDataInfoStc info[9] = {};
    double dReadCpu = 0.0; // CPU time of the ReadTrace calls that returned a set
};

// The peer's sender on a thread of its own: one set after another (each record once fewer than `window`
// are unacknowledged), at most eight sets ahead of the reader's count, so that no queue drops one.
class CPacedSender
{
public:
    CPacedSender(CLivePeer& peer, std::size_t window, const std::atomic<std::size_t>& read);
    ~CPacedSender() { Stop(); }
    CPacedSender(const CPacedSender&) = delete;
    CPacedSender& operator=(const CPacedSender&) = delete;
    // Ends the thread; its CPU time.
    double Stop();
    // The thread's id, once it runs (0 before).
    int Tid() const { return m_tid; }

private:
    CLivePeer& m_peer;
    const std::size_t m_window;
    const std::atomic<std::size_t>& m_read;
    std::atomic<std::size_t> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_tid{0};
    double m_cpu = 0.0;
    std::thread m_thread;
};

// Sets read from the bare driver as fast as the paced peer sends them, while `more` says so (polls paused
// as a viewer's would). The driver's CPU time is what the process used, less the peer's two threads and
// the reader's own polling (the successful reads count as the driver's). Ends the peer.
struct BareRate
{
    std::size_t sets = 0;
    double driverCpuSeconds = 0.0;
    bool cut = false; // a set was missing or cut
};
BareRate MeasureBareRate(CBareLiveLink& link, std::size_t window, const std::function<bool()>& more);
} // namespace zp::bench
