// The fake JBN1ArchDat.
#include "FakeArchiveDriver.h"

#include "FakeDrivers.h"

#include "Com/Bstr.h"
#include "Com/ClassFactory.h"
#include "Com/UnknownImpl.h"
#include "Drivers/Frame/DriverClasses.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace zp::testing
{
namespace
{
// Stands in for an archive driver whose traces come from the test instead of a card. A request
// method records its call, checks its arguments and has Request fill a slot; a Deliver function
// then puts the raw bytes of a trace into that slot, and the matching read has Read copy them out
// and free it. Slots, handle counter and directory live in one ArchiveState under its mutex,
// shared by the objects, so one object can read what another requested. Request and Read expect
// the caller to hold that mutex, while Deliver takes it itself.
constexpr HRESULT kBadArgument = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT kSlotBusy = static_cast<HRESULT>(0x8004100Au);
constexpr HRESULT kNoRequest = static_cast<HRESULT>(0x8004100Bu);
constexpr HRESULT kNoArchiveData = static_cast<HRESULT>(0x8004100Du);
// The top bit is clear, so SUCCEEDED() accepts this code; a reader has to compare with it or look
// at nDataValid to know that no trace came.
constexpr HRESULT kNotArrived = static_cast<HRESULT>(0x0004100Fu);

// Sum and Time have a slot each, while the last two share `mult`; there the kind decides which
// read and which delivery may touch the request.
enum class TraceKind
{
    Sum,
    Time,
    Mult,
    MultDayTimeWindow,
};

// One request slot: the outstanding request's handle, its kind and the trace once it came.
struct Slot
{
    bool pending = false;
    SHORT handle = 0;
    TraceKind kind = TraceKind::Sum;
    bool arrived = false;
    // Bytes of the trace structure that belongs to `kind`, sized by Deliver. Read copies sizeof(R)
    // bytes from it, which fits because both compare the kind first.
    std::vector<unsigned char> trace;
};

struct ArchiveState
{
    std::mutex mutex;
    Slot sum;
    Slot time;
    Slot mult;
    // One counter serves the three slots: a summary request gets 1 and a time request after it 2,
    // so outstanding requests in different slots have different handles.
    SHORT nextHandle = 1;
    std::vector<JBN1ArchDirInfoStc> directory;
};

ArchiveState& TheArchiveState()
{
    static ArchiveState state;
    return state;
}

std::atomic<std::size_t> g_archAlive{0};
std::atomic<bool> g_archCreationFails{false};

std::string ArchText(BSTR text)
{
    return text ? std::string(zp::com::BstrView(text)) : std::string("(null)");
}

// Call with the state's mutex held. A busy slot is refused before the counter moves, so its
// request and handle stay as they were. A null `handle` is accepted and the slot is taken all the
// same.
HRESULT Request(Slot& slot, TraceKind kind, SHORT* handle)
{
    ArchiveState& s = TheArchiveState();
    if (slot.pending)
        return kSlotBusy;
    slot = Slot{true, s.nextHandle++, kind, false, {}};
    if (handle)
        *handle = slot.handle;
    return S_OK;
}

// Call with the state's mutex held, and with the R that Deliver stores for this kind. The kind is
// compared first, so a day-window request in the shared slot looks like no request to
// ReadMultTrace.
template <class R> HRESULT Read(Slot& slot, TraceKind kind, SHORT handle, R* out)
{
    if (!slot.pending || slot.kind != kind)
        return kNoRequest;
    if (handle != slot.handle)
        return kBadArgument;
    if (!slot.arrived)
    {
        if (out)
            out->nDataValid = 0;
        return kNotArrived;
    }
    if (out)
        std::memcpy(out, slot.trace.data(), sizeof(R));
    // Frees the slot even when `out` is null, so a delivered trace can be read once.
    slot = Slot{};
    return S_OK;
}

// Takes a member pointer rather than a Slot reference so that the slot is picked under the lock. A
// second delivery before the read replaces the first trace.
template <class R> bool Deliver(Slot ArchiveState::*which, TraceKind kind, const R& trace)
{
    ArchiveState& s = TheArchiveState();
    std::lock_guard lock(s.mutex);
    Slot& slot = s.*which;
    if (!slot.pending || slot.kind != kind)
        return false;
    slot.arrived = true;
    slot.trace.resize(sizeof(R));
    std::memcpy(slot.trace.data(), &trace, sizeof(R));
    return true;
}

bool BadStat(SHORT stat)
{
    return stat < 0 || stat > 7;
}

class CFakeJBN1ArchDat final : public zp::com::CUnknownImpl<CFakeJBN1ArchDat, IJBN1ArchDat>
{
public:
    CFakeJBN1ArchDat() { ++g_archAlive; }
    ~CFakeJBN1ArchDat() { --g_archAlive; }

    HRESULT Connect(BSTR server, BSTR unit, USHORT card, USHORT port) override
    {
        return RecordFakeCall("IJBN1ArchDat.Connect", ArchText(server) + "," + ArchText(unit) + "," +
                                                          std::to_string(card) + "," + std::to_string(port));
    }
    HRESULT Disconnect() override { return RecordFakeCall("IJBN1ArchDat.Disconnect", {}); }
    // std::to_string writes six decimals, so 5 and 1000 are recorded as "5.000000,1000.000000".
    HRESULT SetFreqRange(double minimum, double maximum) override
    {
        return RecordFakeCall("IJBN1ArchDat.SetFreqRange",
                              std::to_string(minimum) + "," + std::to_string(maximum));
    }
    // `time` is only recorded: the first entry of the list is answered whatever its value.
    HRESULT FindDirInfoFirst(LONG time, JBN1ArchDirInfoStc* info) override
    {
        // Any scripted code but S_OK ends the call here, success codes included. The recording
        // also has to come before the lock: FakeDrivers::Reset holds the call log's mutex while it
        // takes this one, and the opposite order could deadlock.
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.FindDirInfoFirst", std::to_string(time));
            hr != S_OK)
            return hr;
        ArchiveState& s = TheArchiveState();
        std::lock_guard lock(s.mutex);
        if (s.directory.empty() || !info)
            return kNoArchiveData;
        *info = s.directory.front();
        return S_OK;
    }
    // `info` goes both ways: its Reserved word picks an entry and the next entry replaces it. With
    // words 10, 20 and 30, passing 20 gives the entry 30, and passing 30 gives kNoArchiveData.
    HRESULT FindDirInfoNext(JBN1ArchDirInfoStc* info) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.FindDirInfoNext",
                                              info ? std::to_string(info->Reserved) : "(null)");
            hr != S_OK)
            return hr;
        ArchiveState& s = TheArchiveState();
        std::lock_guard lock(s.mutex);
        if (!info)
            return kBadArgument;
        // `k + 1 < size()` avoids the wrap of size() - 1 on an empty list and leaves out the last
        // entry, which has no successor. The first match wins, so a walk needs unique words to
        // move on.
        for (std::size_t k = 0; k + 1 < s.directory.size(); ++k)
            if (s.directory[k].Reserved == info->Reserved)
            {
                *info = s.directory[k + 1];
                return S_OK;
            }
        return kNoArchiveData;
    }
    HRESULT ReqSumTrace(LONG start, LONG stop, SHORT stat, SHORT* handle) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReqSumTrace", std::to_string(start) + "," +
                                                                              std::to_string(stop) + "," +
                                                                              std::to_string(stat));
            hr != S_OK)
            return hr;
        // Equal start and stop pass. The arguments are judged before the slot, so a bad request
        // answers kBadArgument even while the slot is busy.
        if (start > stop || BadStat(stat))
            return kBadArgument;
        std::lock_guard lock(TheArchiveState().mutex);
        return Request(TheArchiveState().sum, TraceKind::Sum, handle);
    }
    HRESULT ReadSumTrace(SHORT handle, JBN1ArchSumTraceStc* trace) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReadSumTrace", std::to_string(handle));
            hr != S_OK)
            return hr;
        std::lock_guard lock(TheArchiveState().mutex);
        return Read(TheArchiveState().sum, TraceKind::Sum, handle, trace);
    }
    HRESULT ReqTimeTrace(LONG start, LONG stop, ULONG interval, SHORT stat, double freq,
                         SHORT* handle) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReqTimeTrace",
                                              std::to_string(start) + "," + std::to_string(stop) + "," +
                                                  std::to_string(interval) + "," + std::to_string(stat) +
                                                  "," + std::to_string(freq));
            hr != S_OK)
            return hr;
        if (start > stop || BadStat(stat))
            return kBadArgument;
        std::lock_guard lock(TheArchiveState().mutex);
        return Request(TheArchiveState().time, TraceKind::Time, handle);
    }
    HRESULT ReadTimeTrace(SHORT handle, JBN1ArchTimeTraceStc* trace) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReadTimeTrace", std::to_string(handle));
            hr != S_OK)
            return hr;
        std::lock_guard lock(TheArchiveState().mutex);
        return Read(TheArchiveState().time, TraceKind::Time, handle, trace);
    }
    HRESULT ReqMultTrace(LONG start, LONG stop, ULONG interval, SHORT stat, SHORT* handle) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReqMultTrace",
                                              std::to_string(start) + "," + std::to_string(stop) + "," +
                                                  std::to_string(interval) + "," + std::to_string(stat));
            hr != S_OK)
            return hr;
        if (start > stop || BadStat(stat))
            return kBadArgument;
        std::lock_guard lock(TheArchiveState().mutex);
        return Request(TheArchiveState().mult, TraceKind::Mult, handle);
    }
    HRESULT ReqMultTraceNext(SHORT* handle) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReqMultTraceNext", {}); hr != S_OK)
            return hr;
        std::lock_guard lock(TheArchiveState().mutex);
        Slot& slot = TheArchiveState().mult;
        // The kind matters only for a free slot, where it is Mult, since Request refuses a pending
        // one before using it. No earlier ReqMultTrace is needed.
        const TraceKind kind = slot.pending ? slot.kind : TraceKind::Mult;
        return Request(slot, kind, handle);
    }
    HRESULT ReadMultTrace(SHORT handle, JBN1ArchMultTraceStc* trace) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReadMultTrace", std::to_string(handle));
            hr != S_OK)
            return hr;
        std::lock_guard lock(TheArchiveState().mutex);
        return Read(TheArchiveState().mult, TraceKind::Mult, handle, trace);
    }
    HRESULT Purge() override { return RecordFakeCall("IJBN1ArchDat.Purge", {}); }
    HRESULT AbortMultTrace() override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.AbortMultTrace", {}); hr != S_OK)
            return hr;
        std::lock_guard lock(TheArchiveState().mutex);
        // Drops a request of either kind, delivered or not; the old handle then reads kNoRequest.
        // A free slot answers S_OK too.
        TheArchiveState().mult = Slot{};
        return S_OK;
    }
    HRESULT ReqMultDayTimeWindowTrace(LONG start, LONG stop, ULONG open, ULONG close, SHORT stat,
                                      SHORT* handle) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReqMultDayTimeWindowTrace",
                                              std::to_string(start) + "," + std::to_string(stop) + "," +
                                                  std::to_string(open) + "," + std::to_string(close) + "," +
                                                  std::to_string(stat));
            hr != S_OK)
            return hr;
        if (start > stop || open > close || BadStat(stat))
            return kBadArgument;
        std::lock_guard lock(TheArchiveState().mutex);
        return Request(TheArchiveState().mult, TraceKind::MultDayTimeWindow, handle);
    }
    HRESULT ReqMultFreqTimeTrace(LONG, LONG, ULONG, SHORT, double, double, SHORT*) override
    {
        return RecordFakeCall("IJBN1ArchDat.ReqMultFreqTimeTrace", {});
    }
    HRESULT ReadMultDayTimeWindow(SHORT handle, JBN1ArchMultDTWTraceStc* trace) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN1ArchDat.ReadMultDayTimeWindow", std::to_string(handle));
            hr != S_OK)
            return hr;
        std::lock_guard lock(TheArchiveState().mutex);
        return Read(TheArchiveState().mult, TraceKind::MultDayTimeWindow, handle, trace);
    }
    HRESULT ReadMultFreqTimeTrace(SHORT, JBN1ArchMultFreqTimeTraceStc*) override
    {
        return RecordFakeCall("IJBN1ArchDat.ReadMultFreqTimeTrace", {});
    }
};
} // namespace

bool FakeArchiveDriver::DeliverSum(const JBN1ArchSumTraceStc& trace)
{
    return Deliver(&ArchiveState::sum, TraceKind::Sum, trace);
}

bool FakeArchiveDriver::DeliverTime(const JBN1ArchTimeTraceStc& trace)
{
    return Deliver(&ArchiveState::time, TraceKind::Time, trace);
}

bool FakeArchiveDriver::DeliverMult(const JBN1ArchMultTraceStc& trace)
{
    return Deliver(&ArchiveState::mult, TraceKind::Mult, trace);
}

bool FakeArchiveDriver::DeliverMultDayTimeWindow(const JBN1ArchMultDTWTraceStc& trace)
{
    return Deliver(&ArchiveState::mult, TraceKind::MultDayTimeWindow, trace);
}

void FakeArchiveDriver::SetDirectory(std::vector<JBN1ArchDirInfoStc> entries)
{
    std::lock_guard lock(TheArchiveState().mutex);
    TheArchiveState().directory = std::move(entries);
}

std::size_t FakeArchiveDriver::Alive()
{
    return g_archAlive.load();
}

// The flag is read when a class object is asked for, so objects that exist already keep working.
void FakeArchiveDriver::FailCreation(bool fail)
{
    g_archCreationFails = fail;
}

zp::com::ObjectMapEntry FakeArchiveDriverEntry()
{
    return {zp::driver::RegistrationOf(zp::driver::JBN1ClassRegistrations(), zp::driver::CLSID_JBN1ArchDat),
            [](REFIID iid, void** ppv) -> HRESULT
            {
                if (g_archCreationFails)
                {
                    // COM expects the out pointer to be null when a class object is refused.
                    if (ppv)
                        *ppv = nullptr;
                    return CLASS_E_CLASSNOTAVAILABLE;
                }
                return zp::com::CClassFactory<CFakeJBN1ArchDat>::GetClassObject(iid, ppv);
            }};
}

// The alive count is left alone because objects may outlive a reset. Handles start at 1 again, so
// one kept from before can match a new request.
void ResetFakeArchiveDriver()
{
    ArchiveState& s = TheArchiveState();
    std::lock_guard lock(s.mutex);
    s.sum = Slot{};
    s.time = Slot{};
    s.mult = Slot{};
    s.nextHandle = 1;
    s.directory.clear();
    g_archCreationFails = false;
}
} // namespace zp::testing
