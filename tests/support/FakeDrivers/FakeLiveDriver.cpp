// The fake JBN1MonDat.
#include "FakeLiveDriver.h"

#include "FakeDrivers.h"

#include "Com/Bstr.h"
#include "Com/ClassFactory.h"
#include "Com/UnknownImpl.h"
#include "Drivers/Frame/DriverClasses.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace zp::testing
{
namespace
{
// The severity bit is clear, so SUCCEEDED holds for this code too. A caller of ReadTrace has to
// compare with S_OK before it uses the outputs.
constexpr HRESULT kQueueEmpty = static_cast<HRESULT>(0x0004100Fu);
constexpr USHORT kSmallestQueue = 5;

// One instance serves the test that queues sets and the objects that read them, possibly on
// different threads. Hold the mutex for every access to the queue or its size.
struct LiveState
{
    std::mutex mutex;
    std::deque<FakeLiveSet> queue;
    USHORT queueSize = kSmallestQueue;
};

LiveState& TheLiveState()
{
    static LiveState state;
    return state;
}

// Atomic because the constructor and destructor change it without taking the state's mutex.
std::atomic<std::size_t> g_alive{0};

std::string LiveText(BSTR text)
{
    return text ? std::string(zp::com::BstrView(text)) : std::string("(null)");
}

// Two ports, card 3 port 1 and card 4 port 2, give "2:3/1;4/2". The count is written as the caller
// passed it, while the loop also stops at kJBN1MaxMonPorts so that a larger count cannot read past
// the arrays.
std::string PortsText(const JBN1MonPortStc* ports)
{
    if (!ports)
        return "(null)";
    std::string text = std::to_string(ports->usNumPorts) + ":";
    for (USHORT k = 0; k < ports->usNumPorts && k < kJBN1MaxMonPorts; ++k)
        text += (k ? ";" : "") + std::to_string(ports->usJBNID[k]) + "/" + std::to_string(ports->usPortID[k]);
    return text;
}

class CFakeJBN1MonDat final : public zp::com::CUnknownImpl<CFakeJBN1MonDat, IJBN1MonDat>
{
public:
    CFakeJBN1MonDat() { ++g_alive; }
    ~CFakeJBN1MonDat() { --g_alive; }

    HRESULT Connect(BSTR server, BSTR unit, JBN1MonPortStc* ports, USHORT queueSize) override
    {
        const HRESULT hr =
            RecordFakeCall("IJBN1MonDat.Connect", LiveText(server) + "," + LiveText(unit) + "," +
                                                      PortsText(ports) + "," + std::to_string(queueSize));
        // A scripted failure leaves the earlier size in force. On success a request for 3 becomes
        // 5, and a request for 8 stays 8.
        if (SUCCEEDED(hr))
        {
            std::lock_guard lock(TheLiveState().mutex);
            TheLiveState().queueSize = std::max(queueSize, kSmallestQueue);
        }
        return hr;
    }
    HRESULT Disconnect() override { return RecordFakeCall("IJBN1MonDat.Disconnect", {}); }
    HRESULT ReqSnglTrace() override { return RecordFakeCall("IJBN1MonDat.ReqSnglTrace", {}); }
    HRESULT ReqMultTrace(ULONG interval) override
    {
        return RecordFakeCall("IJBN1MonDat.ReqMultTrace", std::to_string(interval));
    }
    HRESULT HaltMultTrace() override { return RecordFakeCall("IJBN1MonDat.HaltMultTrace", {}); }
    HRESULT ReadTrace(USHORT* numTrace, USHORT* numPoints, double* base, double* step, ULONG* packed,
                      JBN1MonDataInfoStc* info, SHORT mode, USHORT* tracesInQueue) override
    {
        // Compared with S_OK rather than tested with FAILED, so a scripted success code such as
        // 0x0004100F also returns before any output or the queue is touched.
        if (const HRESULT hr = RecordFakeCall("IJBN1MonDat.ReadTrace", std::to_string(mode)); hr != S_OK)
            return hr;
        LiveState& s = TheLiveState();
        std::lock_guard lock(s.mutex);
        if (s.queue.empty())
            return kQueueEmpty;
        // Counted before the set is taken, so it includes the set being returned: with three
        // queued, either mode reports 3, then leaves 2 or 0.
        const auto waiting = static_cast<USHORT>(s.queue.size());
        FakeLiveSet set;
        if (mode == 0)
        {
            set = std::move(s.queue.front());
            s.queue.pop_front();
        }
        else
        {
            set = std::move(s.queue.back());
            s.queue.clear();
        }
        // Traces beyond kJBN1MaxMonTraces are dropped, and numTrace reports the reduced count.
        const auto traces = static_cast<USHORT>(std::min<std::size_t>(set.traces.size(), kJBN1MaxMonTraces));
        for (USHORT t = 0; t < traces; ++t)
        {
            const FakeLiveTrace& trace = set.traces[t];
            base[t] = trace.base;
            step[t] = trace.step;
            // Each trace starts at a fixed stride, trace 2 at word 2 * kJBN1PackedWords, however
            // few words it has. The rest of a short trace's slot keeps what the caller's array
            // held.
            std::copy_n(trace.packed.begin(), std::min<std::size_t>(trace.packed.size(), kJBN1PackedWords),
                        packed + std::size_t{t} * kJBN1PackedWords);
            info[t] = trace.info;
        }
        *numTrace = traces;
        *numPoints = set.numPoints;
        *tracesInQueue = waiting;
        return S_OK;
    }
};
} // namespace

FakeLiveSet FakeLiveDriver::MakeSet(USHORT traces, USHORT points, int tag)
{
    FakeLiveSet set;
    set.numPoints = points;
    // Two points share a word, rounded up: 4 points need 2 words, 5 need 3. Zero is handled apart
    // because the unsigned subtraction would wrap.
    const std::size_t words = points == 0 ? 0 : (points - 1u) / 2u + 1u;
    for (USHORT t = 0; t < traces; ++t)
    {
        FakeLiveTrace trace;
        trace.base = tag + t;
        trace.step = 0.5;
        for (std::size_t w = 0; w < words; ++w)
            trace.packed.push_back(static_cast<ULONG>(tag * 1000 + t * 250 + w));
        trace.info.nNumDataPnts = points;
        trace.info.usJBNID = t;
        trace.info.usPortID = t;
        trace.info.dwTestPntComp = t ? 1.5 : 0.0;
        trace.info.MonPlanRev = {1, static_cast<USHORT>(tag)};
        set.traces.push_back(std::move(trace));
    }
    return set;
}

void FakeLiveDriver::Queue(FakeLiveSet set)
{
    LiveState& s = TheLiveState();
    std::lock_guard lock(s.mutex);
    // The size is never below kSmallestQueue, so a full queue always has a set to drop.
    if (s.queue.size() >= s.queueSize)
        s.queue.pop_front();
    s.queue.push_back(std::move(set));
}

std::size_t FakeLiveDriver::Queued()
{
    std::lock_guard lock(TheLiveState().mutex);
    return TheLiveState().queue.size();
}

std::size_t FakeLiveDriver::Alive()
{
    return g_alive.load();
}

zp::com::ObjectMapEntry FakeLiveDriverEntry()
{
    return zp::com::ObjectEntry<CFakeJBN1MonDat>(
        zp::driver::RegistrationOf(zp::driver::JBN1ClassRegistrations(), zp::driver::CLSID_JBN1MonDat));
}

// The count of living objects is left alone, since objects still held across a reset will
// decrement it on release.
void ResetFakeLiveDriver()
{
    LiveState& s = TheLiveState();
    std::lock_guard lock(s.mutex);
    s.queue.clear();
    s.queueSize = kSmallestQueue;
}
} // namespace zp::testing
