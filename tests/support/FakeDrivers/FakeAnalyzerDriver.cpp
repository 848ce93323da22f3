// The fake JBN1SA.
#include "FakeAnalyzerDriver.h"

#include "FakeDrivers.h"

#include "Com/Bstr.h"
#include "Com/UnknownImpl.h"
#include "Drivers/Frame/DriverClasses.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>

namespace zp::testing
{
namespace
{
constexpr HRESULT kAnalyzerBadValue = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT kAnalyzerMultRunning = static_cast<HRESULT>(0x8004100Au);
constexpr HRESULT kAnalyzerNoMultRunning = static_cast<HRESULT>(0x8004100Bu);
// Connect refuses a queue of 4 with kAnalyzerBadValue and accepts 5.
constexpr USHORT kSmallestAnalyzerQueue = 5;

// Common to all fake analyzers, because a test queues traces without having the object the
// driver's user created. The mutex guards the queue, which the test and the reader may use from
// different threads.
struct AnalyzerState
{
    std::mutex mutex;
    std::deque<_SAPackedTrace> queue;
};

AnalyzerState& TheAnalyzerState()
{
    static AnalyzerState state;
    return state;
}

// Counted up and down by the constructor and destructor, on whatever thread they run, and read by
// Alive.
std::atomic<std::size_t> g_aliveAnalyzers{0};

// A null string is recorded as "(null)", so a test can tell it from an empty one.
std::string AnalyzerText(BSTR text)
{
    return text ? std::string(zp::com::BstrView(text)) : std::string("(null)");
}

// Uses the stream's default format, which keeps six significant digits: 1234567.0 is recorded as
// 1.23457e+06, and a test comparing recorded calls has to expect that text.
template <class T> std::string AnalyzerArg(T value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Each interface method records its call first, and an answer other than S_OK from RecordFakeCall
// is returned before any state changes or any output is written. The settings and the running flag
// belong to one object, while the trace queue is shared by all of them.
class CFakeJBN1SA final : public zp::com::CUnknownImpl<CFakeJBN1SA, IJBN1SA>
{
public:
    CFakeJBN1SA() { ++g_aliveAnalyzers; }
    ~CFakeJBN1SA() { --g_aliveAnalyzers; }

    // The arguments are recorded, joined by commas, even when the queue size is then refused.
    HRESULT Connect(BSTR server, BSTR unit, USHORT card, USHORT port, USHORT queue) override
    {
        const HRESULT hr = RecordFakeCall(
            "IJBN1SA.Connect", AnalyzerText(server) + "," + AnalyzerText(unit) + "," + AnalyzerArg(card) +
                                   "," + AnalyzerArg(port) + "," + AnalyzerArg(queue));
        if (hr != S_OK)
            return hr;
        return queue < kSmallestAnalyzerQueue ? kAnalyzerBadValue : S_OK;
    }
    HRESULT Disconnect() override { return RecordFakeCall("IJBN1SA.Disconnect", {}); }
    HRESULT SetFreqRange(double minimum, double maximum) override
    {
        return RecordFakeCall("IJBN1SA.SetFreqRange", AnalyzerArg(minimum) + "," + AnalyzerArg(maximum));
    }
    HRESULT SetModelNumber(BSTR model) override
    {
        return RecordFakeCall("IJBN1SA.SetModelNumber", AnalyzerText(model));
    }

    // Only checks that no multiple trace is running; it produces no trace. What ReadTrace returns
    // comes from FakeAnalyzerDriver::Queue alone.
    HRESULT ReqSnglTrace() override
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA.ReqSnglTrace", {});
        return hr != S_OK ? hr : (m_multRunning ? kAnalyzerMultRunning : S_OK);
    }
    HRESULT ReqMultTrace(ULONG interval) override
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA.ReqMultTrace", AnalyzerArg(interval));
        if (hr != S_OK)
            return hr;
        // A second start is refused until HaltMultTrace has reset the flag, and a halt without a
        // start is refused in the same way. The interval is recorded but has no other effect.
        if (m_multRunning)
            return kAnalyzerMultRunning;
        m_multRunning = true;
        return S_OK;
    }
    HRESULT HaltMultTrace() override
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA.HaltMultTrace", {});
        if (hr != S_OK)
            return hr;
        if (!m_multRunning)
            return kAnalyzerNoMultRunning;
        m_multRunning = false;
        return S_OK;
    }
    HRESULT AbortSnglTrace() override
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA.AbortSnglTrace", {});
        return hr != S_OK ? hr : (m_multRunning ? kAnalyzerNoMultRunning : S_OK);
    }
    // The waiting count is taken before a trace is removed, so it includes the one being returned.
    // With three queued, mode 0 reports 3, returns the oldest and leaves two; any other mode
    // reports 3, returns the newest and drops the rest.
    HRESULT ReadTrace(_SAPackedTrace* trace, SHORT mode, USHORT* waiting) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1SA.ReadTrace", AnalyzerArg(mode)); hr != S_OK)
            return hr;
        AnalyzerState& s = TheAnalyzerState();
        std::lock_guard lock(s.mutex);
        *waiting = static_cast<USHORT>(s.queue.size());
        // An empty queue is no error: the caller gets S_OK and must look at nDataValid, the only
        // trace field written here.
        if (s.queue.empty())
        {
            trace->nDataValid = 0;
            return S_OK;
        }
        if (mode == 0)
        {
            *trace = s.queue.front();
            s.queue.pop_front();
        }
        else
        {
            *trace = s.queue.back();
            s.queue.clear();
        }
        return S_OK;
    }
    HRESULT GetConfig(JBN1SAConfigStc* config) override
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA.GetConfig", {});
        if (hr == S_OK)
            *config = m_config;
        return hr;
    }

    // Each pair below stores and returns one field of m_config, the same record GetConfig copies
    // out. Values are neither checked nor linked: after PutCenterFreq(100), GetStartFreq still
    // returns whatever was last put there, or 0.
    HRESULT PutCenterFreq(double v) override { return Put("PutCenterFreq", m_config.dwCenterFreq, v); }
    HRESULT GetCenterFreq(double* v) override { return Get("GetCenterFreq", m_config.dwCenterFreq, v); }
    HRESULT PutFreqSpan(double v) override { return Put("PutFreqSpan", m_config.dwFreqSpan, v); }
    HRESULT GetFreqSpan(double* v) override { return Get("GetFreqSpan", m_config.dwFreqSpan, v); }
    HRESULT PutStartFreq(double v) override { return Put("PutStartFreq", m_config.dwStartFreq, v); }
    HRESULT GetStartFreq(double* v) override { return Get("GetStartFreq", m_config.dwStartFreq, v); }
    HRESULT PutStopFreq(double v) override { return Put("PutStopFreq", m_config.dwStopFreq, v); }
    HRESULT GetStopFreq(double* v) override { return Get("GetStopFreq", m_config.dwStopFreq, v); }
    HRESULT PutRBW(SHORT v) override { return Put("PutRBW", m_config.nRBW, v); }
    HRESULT GetRBW(SHORT* v) override { return Get("GetRBW", m_config.nRBW, v); }
    HRESULT PutVBW(SHORT v) override { return Put("PutVBW", m_config.nVBW, v); }
    HRESULT GetVBW(SHORT* v) override { return Get("GetVBW", m_config.nVBW, v); }
    HRESULT PutDetMode(SHORT v) override { return Put("PutDetMode", m_config.nDetMode, v); }
    HRESULT GetDetMode(SHORT* v) override { return Get("GetDetMode", m_config.nDetMode, v); }
    HRESULT PutDwellTime(ULONG v) override { return Put("PutDwellTime", m_config.ulDwellTime, v); }
    HRESULT GetDwellTime(ULONG* v) override { return Get("GetDwellTime", m_config.ulDwellTime, v); }
    HRESULT PutTraceMode(SHORT v) override { return Put("PutTraceMode", m_config.nTraceMode, v); }
    HRESULT GetTraceMode(SHORT* v) override { return Get("GetTraceMode", m_config.nTraceMode, v); }
    HRESULT PutTrigMode(SHORT v) override { return Put("PutTrigMode", m_config.nTrigMode, v); }
    HRESULT GetTrigMode(SHORT* v) override { return Get("GetTrigMode", m_config.nTrigMode, v); }
    HRESULT PutTrigLevel(double v) override { return Put("PutTrigLevel", m_config.dwTrigLevel, v); }
    HRESULT GetTrigLevel(double* v) override { return Get("GetTrigLevel", m_config.dwTrigLevel, v); }
    HRESULT PutTrigDelay(ULONG v) override { return Put("PutTrigDelay", m_config.ulTrigDelay, v); }
    HRESULT GetTrigDelay(ULONG* v) override { return Get("GetTrigDelay", m_config.ulTrigDelay, v); }
    HRESULT PutTimeSpan(ULONG v) override { return Put("PutTimeSpan", m_config.ulTimeSpan, v); }
    HRESULT GetTimeSpan(ULONG* v) override { return Get("GetTimeSpan", m_config.ulTimeSpan, v); }
    HRESULT PutRefLevel(double v) override { return Put("PutRefLevel", m_config.dwRefLevel, v); }
    HRESULT GetRefLevel(double* v) override { return Get("GetRefLevel", m_config.dwRefLevel, v); }

private:
    // T is deduced from both the field and the value, so a setter whose parameter type differs
    // from its field does not compile instead of converting silently.
    template <class T> HRESULT Put(std::string_view method, T& field, T value)
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA." + std::string(method), AnalyzerArg(value));
        if (hr == S_OK)
            field = value;
        return hr;
    }
    // The call is recorded without arguments, and *value keeps its old content unless the answer
    // is S_OK.
    template <class T> HRESULT Get(std::string_view method, const T& field, T* value)
    {
        const HRESULT hr = RecordFakeCall("IJBN1SA." + std::string(method), {});
        if (hr == S_OK)
            *value = field;
        return hr;
    }

    // Zeroed, so a getter called before its setter returns 0.
    JBN1SAConfigStc m_config{};
    bool m_multRunning = false;
};
} // namespace

// Builds a valid trace that can be recognised by its tag: with tag 100 the centre frequency is 100
// and the start 95. The packed values are a ramp 0, 1, 2 and so on over the whole array, whatever
// the number of points.
_SAPackedTrace FakeAnalyzerDriver::MakeTrace(SHORT points, double tag)
{
    _SAPackedTrace trace{};
    trace.nDataValid = 1;
    trace.nSync = 1;
    trace.Config.dwCenterFreq = tag;
    trace.nNumDataPnts = points;
    trace.dwXStart = tag - 5;
    trace.dwXStep = 0.02;
    for (std::size_t w = 0; w < std::size(trace.ulPackedVals); ++w)
        trace.ulPackedVals[w] = static_cast<ULONG>(w);
    return trace;
}

// Stores a copy at the end, where mode 0 reads it last and the other modes read it first. The
// queue size given to Connect sets no limit here.
void FakeAnalyzerDriver::Queue(const _SAPackedTrace& trace)
{
    std::lock_guard lock(TheAnalyzerState().mutex);
    TheAnalyzerState().queue.push_back(trace);
}

// Falls back to 0 once every fake analyzer has been destroyed, which lets a test find an object
// that was not released.
std::size_t FakeAnalyzerDriver::Alive()
{
    return g_aliveAnalyzers.load();
}

// Ties the fake to the registration of CLSID_JBN1SA, so it is created under that class id.
zp::com::ObjectMapEntry FakeAnalyzerDriverEntry()
{
    return zp::com::ObjectEntry<CFakeJBN1SA>(
        zp::driver::RegistrationOf(zp::driver::JBN1ClassRegistrations(), zp::driver::CLSID_JBN1SA));
}

// Empties only the shared queue. Objects still alive keep their settings and running flag, and the
// count of living objects is not touched.
void ResetFakeAnalyzerDriver()
{
    std::lock_guard lock(TheAnalyzerState().mutex);
    TheAnalyzerState().queue.clear();
}
} // namespace zp::testing
