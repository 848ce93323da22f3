// The fake JBN3Demod.
#include "FakeDemodDriver.h"

#include "FakeDrivers.h"

#include "Com/Bstr.h"
#include "Com/ClassFactory.h"
#include "Com/UnknownImpl.h"
#include "Drivers/Frame/DriverClasses.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace zp::testing
{
namespace
{
// Plays a demodulator whose records come from the test: Queue appends them to one list shared by
// the objects and ReadTrace hands them out, while the request and halt methods produce no records.
// The settings belong to each object; the Get and Put helpers record the call, follow the script
// and then copy between the argument and m_config. The code below has its top bit clear, so
// SUCCEEDED() accepts an empty-queue answer.
constexpr HRESULT kDemodQueueEmpty = static_cast<HRESULT>(0x0004100Fu);

struct DemodState
{
    std::mutex mutex;
    std::deque<Jbn3DemodReturnStc> queue;
};

DemodState& TheDemodState()
{
    static DemodState state;
    return state;
}

std::atomic<std::size_t> g_demodAlive{0};

std::string DemodText(BSTR text)
{
    return text ? std::string(zp::com::BstrView(text)) : std::string("(null)");
}

class CFakeJBN3Demod final : public zp::com::CUnknownImpl<CFakeJBN3Demod, IJBN3Demod>
{
public:
    CFakeJBN3Demod() { ++g_demodAlive; }
    ~CFakeJBN3Demod() { --g_demodAlive; }

    HRESULT Connect(BSTR server, BSTR unit, USHORT card, USHORT port, USHORT queueSize) override
    {
        if (const HRESULT hr = RecordFakeCall(
                "IJBN3Demod.Connect", DemodText(server) + "," + DemodText(unit) + "," + std::to_string(card) +
                                          "," + std::to_string(port) + "," + std::to_string(queueSize));
            hr != S_OK)
            return hr;
        // The size is checked but does not limit the queue, which grows with each
        // FakeDemodDriver::Queue.
        return queueSize == 0 ? E_INVALIDARG : S_OK;
    }
    HRESULT Disconnect() override { return RecordFakeCall("IJBN3Demod.Disconnect", {}); }
    HRESULT GetFrequency(ULONG* value) override
    {
        return Get("IJBN3Demod.GetFrequency", value, m_config.frequency);
    }
    HRESULT PutFrequency(ULONG value) override
    {
        return Put("IJBN3Demod.PutFrequency", value, true, m_config.frequency);
    }
    HRESULT GetCarrierLevel(SHORT* value) override
    {
        return Get("IJBN3Demod.GetCarrierLevel", value, m_config.carrierLevel);
    }
    HRESULT PutCarrierLevel(SHORT value) override
    {
        return Put("IJBN3Demod.PutCarrierLevel", value, value >= -1500 && value <= 6000,
                   m_config.carrierLevel);
    }
    HRESULT GetSymbolRate(USHORT* value) override
    {
        return Get("IJBN3Demod.GetSymbolRate", value, m_config.symbolRate);
    }
    HRESULT PutSymbolRate(USHORT value) override
    {
        return Put("IJBN3Demod.PutSymbolRate", value, true, m_config.symbolRate);
    }
    HRESULT GetAttenuation(USHORT* value) override
    {
        return Get("IJBN3Demod.GetAttenuation", value, m_config.attenuation);
    }
    HRESULT PutAttenuation(USHORT value) override
    {
        // 50 and 65535 are stored, 51 is refused.
        return Put("IJBN3Demod.PutAttenuation", value, value <= 50 || value == 65535, m_config.attenuation);
    }
    HRESULT GetMode(USHORT* value) override { return Get("IJBN3Demod.GetMode", value, m_config.mode); }
    HRESULT PutMode(USHORT value) override { return Put("IJBN3Demod.PutMode", value, true, m_config.mode); }
    HRESULT ReqSnglTrace() override { return RecordFakeCall("IJBN3Demod.ReqSnglTrace", {}); }
    HRESULT ReqMultTrace(ULONG interval) override
    {
        const HRESULT hr = RecordFakeCall("IJBN3Demod.ReqMultTrace", std::to_string(interval));
        // Kept only on S_OK, so a refused request leaves the interval in m_config as it was.
        if (hr == S_OK)
            m_config.interval = interval;
        return hr;
    }
    HRESULT HaltMultiTrace() override { return RecordFakeCall("IJBN3Demod.HaltMultiTrace", {}); }
    HRESULT AbortSnglTrace() override { return RecordFakeCall("IJBN3Demod.AbortSnglTrace", {}); }
    HRESULT GetConfig(Jbn3DemodReqStc* config) override
    {
        return Get("IJBN3Demod.GetConfig", config, m_config);
    }
    HRESULT ReadTrace(Jbn3DemodReturnStc* record, SHORT mode, USHORT* waiting) override
    {
        if (const HRESULT hr = RecordFakeCall("IJBN3Demod.ReadTrace", std::to_string(mode)); hr != S_OK)
            return hr;
        // Both outputs are required, and the check comes after the recording, so a call with a
        // null pointer still appears in the log.
        if (!record || !waiting)
            return E_POINTER;
        DemodState& s = TheDemodState();
        std::lock_guard lock(s.mutex);
        if (s.queue.empty())
            return kDemodQueueEmpty;
        *waiting = static_cast<USHORT>(s.queue.size());
        // The count was taken before the removal and includes the record returned. With three
        // queued, mode 0 gives the oldest, reports 3 and leaves two; mode 1 gives the newest,
        // reports 3 and leaves none.
        if (mode == 0)
        {
            *record = s.queue.front();
            s.queue.pop_front();
        }
        else
        {
            *record = s.queue.back();
            s.queue.clear();
        }
        return S_OK;
    }

private:
    // T is deduced from the pointer and from the setting, so a settings field must have exactly
    // the type of the interface's parameter. On a failure `out` is not written.
    template <class T> HRESULT Get(std::string_view method, T* out, const T& value)
    {
        if (const HRESULT hr = RecordFakeCall(method, {}); hr != S_OK)
            return hr;
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    // The value is recorded before the range counts, so a refused one is in the log while the
    // setting keeps its old value.
    template <class T> HRESULT Put(std::string_view method, T value, bool inRange, T& setting)
    {
        if (const HRESULT hr = RecordFakeCall(method, std::to_string(value)); hr != S_OK)
            return hr;
        if (!inRange)
            return E_INVALIDARG;
        setting = value;
        return S_OK;
    }

    // Filled by position: the 500 lands in the tenth field, so a change of the structure's field
    // order moves it.
    Jbn3DemodReqStc m_config{0, 0, 0, 0, 0, 0, 0, 0, 0, 500, 0};
};
} // namespace

// For tag 7 the MER is 3007, the constellation starts with 7 and ends with -7, the last FFT value
// is 14 and the last tap 21. Values at the array ends make a copy that stops short visible. The
// MER fits its SHORT up to tag 29767.
Jbn3DemodReturnStc FakeDemodDriver::MakeRecord(int tag)
{
    Jbn3DemodReturnStc record{};
    record.ulMsgSeqNum = static_cast<ULONG>(tag);
    record.mer = static_cast<SHORT>(3000 + tag);
    record.macAddressLow = 0x11223344u;
    record.constellationData.dataLength = 512;
    record.constellationData.constellationData[0] = tag;
    record.constellationData.constellationData[511] = -tag;
    record.fftData.dataLength = 512;
    record.fftData.fftData[511] = tag * 2;
    record.eqData.dataLength = 64;
    record.eqData.eqData[63] = tag * 3;
    return record;
}

void FakeDemodDriver::Queue(const Jbn3DemodReturnStc& record)
{
    std::lock_guard lock(TheDemodState().mutex);
    TheDemodState().queue.push_back(record);
}

std::size_t FakeDemodDriver::Queued()
{
    std::lock_guard lock(TheDemodState().mutex);
    return TheDemodState().queue.size();
}

std::size_t FakeDemodDriver::Alive()
{
    return g_demodAlive.load();
}

zp::com::ObjectMapEntry FakeDemodDriverEntry()
{
    return zp::com::ObjectEntry<CFakeJBN3Demod>(
        zp::driver::RegistrationOf(zp::driver::JBN1ClassRegistrations(), zp::driver::CLSID_JBN3Demod));
}

// Live objects keep their settings and stay counted. FakeDrivers::Reset calls this with the call
// log's mutex held.
void ResetFakeDemodDriver()
{
    std::lock_guard lock(TheDemodState().mutex);
    TheDemodState().queue.clear();
}
} // namespace zp::testing
