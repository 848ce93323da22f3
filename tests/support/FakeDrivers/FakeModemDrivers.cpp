// The recording fakes of the headend-modem driver.
#include "FakeModemDrivers.h"

#include "FakeDrivers.h"

#include "Com/Bstr.h"
#include "Com/ClassFactory.h"
#include "Com/Module.h"
#include "Com/UnknownImpl.h"
#include "Outside/ZDADriver/ZDAClasses.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <type_traits>

namespace zp::testing
{
namespace
{
// State shared by the fake objects and the static functions of FakeModemDrivers. The mutex guards
// the three containers, so hold it for each access to them and hand out copies, not references.
struct ModemState
{
    std::mutex mutex;
    std::vector<std::string> firmwareFiles;
    std::map<USHORT, QNBIoPortInfoStc> ioPorts;
    std::vector<ZDARouteParameterStc> routes;
};

// The state is a function-local static: it is made on the first call, whichever thread or static
// initialiser that is, and the language makes that first call thread-safe.
ModemState& Modem()
{
    static ModemState state;
    return state;
}

// One argument as text: a BSTR as its characters ("(null)" for null), a double with "%g", an integer.
template <class T> std::string Text(const T& value)
{
    // The BSTR case comes before the number cases because std::to_string takes no string pointer.
    // The null test keeps a BstrView from being made of a null BSTR.
    if constexpr (std::is_same_v<T, BSTR>)
        return value ? std::string(zp::com::BstrView(value)) : std::string("(null)");
    else if constexpr (std::is_floating_point_v<T>)
    {
        // "%g" keeps six significant digits, so 1234567.0 is recorded as "1.23457e+06". A test
        // must expect the rounded text.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }
    else
        return std::to_string(value);
}

// The fold over the comma operator runs left to right, so the parts stand in argument order:
// Joined(1, 2.5) gives "1,2.5".
template <class... A> std::string Joined(const A&... args)
{
    std::string line;
    const auto add = [&line](std::string part)
    {
        if (!line.empty())
            line += ',';
        line += part;
    };
    (add(Text(args)), ...);
    return line;
}

// The order here is the order in the recorded text of Route and ModifyRoute. Moving or adding a
// field changes what tests must compare with.
std::string RouteText(const ZDARouteParameterStc& r)
{
    return Joined(r.usJbnId, r.usPortId, r.ulPortUID, r.ulDwell, r.dStartFreq, r.dStopFreq, r.nDetMode,
                  r.nVBW, r.nRBW);
}

// The three interfaces connect and disconnect alike.
template <class Derived, class I> class CModemFake : public zp::com::CUnknownImpl<Derived, I>
{
public:
    HRESULT FinalConstruct()
    {
        CountFakeObject();
        return S_OK;
    }
    HRESULT Connect(BSTR server, BSTR unit, USHORT device) override
    {
        return Call("Connect", Joined(server, unit, device));
    }
    HRESULT Disconnect() override { return Call("Disconnect"); }

protected:
    // kName is read from Derived, so each class built on this template must declare it publicly.
    // Pass `out` only where the method hands back a scripted value; the others need just the
    // HRESULT.
    static HRESULT Call(const char* method, std::string args = {}, FakeOut* out = nullptr)
    {
        return RecordFakeCall(std::string(Derived::kName) + "." + method, std::move(args), out);
    }
    // The text is written only on success and to a non-null pointer, so a scripted failure leaves
    // the caller's variable as it was. The string is a fresh allocation that the caller frees with
    // SysFreeString.
    static HRESULT GetText(const char* method, BSTR* text)
    {
        FakeOut o;
        const HRESULT hr = Call(method, {}, &o);
        if (SUCCEEDED(hr) && text)
            *text = SysAllocString(o.text.c_str());
        return hr;
    }
    // The scripted integer is cut to the getter's own type: 65537 read through a SHORT getter
    // arrives as 1. As in GetText, a failure writes nothing.
    template <class T> static HRESULT GetInteger(const char* method, T* value)
    {
        FakeOut o;
        const HRESULT hr = Call(method, {}, &o);
        if (SUCCEEDED(hr) && value)
            *value = static_cast<T>(o.integer);
        return hr;
    }
};

class CFakeZDAConfig final : public CModemFake<CFakeZDAConfig, IZDAConfig>
{
public:
    static constexpr const char* kName = "IZDAConfig";

    HRESULT GetSerialNumber(BSTR* text) override { return GetText("GetSerialNumber", text); }
    HRESULT GetFirmwareRevision(BSTR* text) override { return GetText("GetFirmwareRevision", text); }
    HRESULT PutTelemetryFrequency(double frequency) override
    {
        return Call("PutTelemetryFrequency", Joined(frequency));
    }
    HRESULT GetTelemetryFrequency(double* frequency) override
    {
        // The frequency comes from the script's floating-point value, not its integer, which is
        // why GetInteger does not serve here.
        FakeOut o;
        const HRESULT hr = Call("GetTelemetryFrequency", {}, &o);
        if (SUCCEEDED(hr) && frequency)
            *frequency = o.number;
        return hr;
    }
    HRESULT PutTelemetryLevel(ULONG level) override { return Call("PutTelemetryLevel", Joined(level)); }
    HRESULT GetTelemetryLevel(ULONG* level) override { return GetInteger("GetTelemetryLevel", level); }
    HRESULT PutState(SHORT state) override { return Call("PutState", Joined(state)); }
    HRESULT GetState(SHORT* state) override { return GetInteger("GetState", state); }
    HRESULT PutUid(LONG uid) override { return Call("PutUid", Joined(uid)); }
    HRESULT GetBroadcastState(SHORT* state) override { return GetInteger("GetBroadcastState", state); }
    HRESULT PutBroadcastState(SHORT state) override { return Call("PutBroadcastState", Joined(state)); }
    HRESULT GetModelNumber(BSTR* text) override { return GetText("GetModelNumber", text); }
    HRESULT GetLabel(BSTR* text) override { return GetText("GetLabel", text); }
    HRESULT PutLabel(BSTR text) override { return Call("PutLabel", Joined(text)); }
    HRESULT GetNotes(BSTR* text) override { return GetText("GetNotes", text); }
    HRESULT PutNotes(BSTR text) override { return Call("PutNotes", Joined(text)); }
    HRESULT GetLocation(BSTR* text) override { return GetText("GetLocation", text); }
    HRESULT PutLocation(BSTR text) override { return Call("PutLocation", Joined(text)); }
    HRESULT PutMasterAddress(BSTR address) override { return Call("PutMasterAddress", Joined(address)); }
    HRESULT ClearMaster() override { return Call("ClearMaster"); }
};

class CFakeZDARoute final : public CModemFake<CFakeZDARoute, IZDARoute>
{
public:
    static constexpr const char* kName = "IZDARoute";

    HRESULT Route(ZDARouteParameterStc route) override { return Keep("Route", route); }
    HRESULT StopRoute(USHORT slot, USHORT port) override { return Call("StopRoute", Joined(slot, port)); }
    HRESULT ModifyRoute(ZDARouteParameterStc route) override { return Keep("ModifyRoute", route); }
    HRESULT RemoveAllRoutes() override { return Call("RemoveAllRoutes"); }
    HRESULT RemoveAllRoutesWithVirtual() override { return Call("RemoveAllRoutesWithVirtual"); }

private:
    // The record is stored before the call is answered, so a route shows up in Routes() even when
    // the script makes the call fail. The inner block ends the lock first, so the modem mutex is
    // not held while the call is recorded.
    static HRESULT Keep(const char* method, const ZDARouteParameterStc& route)
    {
        {
            std::lock_guard lock(Modem().mutex);
            Modem().routes.push_back(route);
        }
        return Call(method, RouteText(route));
    }
};

class CFakeZDAService final : public CModemFake<CFakeZDAService, IZDAService>
{
public:
    static constexpr const char* kName = "IZDAService";

    HRESULT TransferFile(BSTR file) override { return Call("TransferFile", Joined(file)); }
    HRESULT FindFirstFile(ZDAFirmwareFileInfoStc* info) override
    {
        // The rewind comes before the scripted answer is known. If FindFirstFile is scripted to
        // fail, a following FindNextFile therefore lists the first file.
        m_next = 0;
        return Listed(Call("FindFirstFile"), info);
    }
    HRESULT FindNextFile(ZDAFirmwareFileInfoStc* info) override { return Listed(Call("FindNextFile"), info); }
    HRESULT InstallFirmware(ZDAFirmwareFileInfoStc info) override
    {
        // Only the file name goes into the record; a test cannot see the other fields of `info`
        // there.
        return Call("InstallFirmware", Joined(info.bstrFileName));
    }

private:
    // The next listed file into the record; E_FAIL past the last.
    HRESULT Listed(HRESULT hr, ZDAFirmwareFileInfoStc* info)
    {
        // A scripted failure or a null record returns before the position moves, so no file is
        // skipped by it.
        if (FAILED(hr) || !info)
            return hr;
        std::string name;
        {
            std::lock_guard lock(Modem().mutex);
            // The position is checked against the current list on each call. With two names, the
            // first two calls take indexes 0 and 1, and the third finds 2 >= 2 and answers E_FAIL.
            // The name is copied under the lock because OutFirmwareFiles may replace the list.
            if (m_next >= Modem().firmwareFiles.size())
                return E_FAIL;
            name = Modem().firmwareFiles[m_next++];
        }
        *info = ZDAFirmwareFileInfoStc{};
        // The caller owns this string and frees it.
        info->bstrFileName = SysAllocString(name.c_str());
        return hr;
    }
    // The position belongs to the object while the list is shared, so two service objects walk the
    // same files independently.
    std::size_t m_next = 0;
};
} // namespace

// Replaces the whole list. Objects already listing keep their position and go on from that index
// in the new list.
void FakeModemDrivers::OutFirmwareFiles(std::vector<std::string> names)
{
    std::lock_guard lock(Modem().mutex);
    Modem().firmwareFiles = std::move(names);
}

void FakeModemDrivers::OutIoPortInfo(USHORT port, const QNBIoPortInfoStc& info)
{
    std::lock_guard lock(Modem().mutex);
    Modem().ioPorts[port] = info;
}

// Looks up with find, since operator[] would add an empty record for a port that was merely asked
// about.
QNBIoPortInfoStc FakeModemDrivers::IoPortInfo(USHORT port)
{
    std::lock_guard lock(Modem().mutex);
    const auto found = Modem().ioPorts.find(port);
    return found != Modem().ioPorts.end() ? found->second : QNBIoPortInfoStc{};
}

std::vector<ZDARouteParameterStc> FakeModemDrivers::Routes()
{
    std::lock_guard lock(Modem().mutex);
    return Modem().routes;
}

// One lock covers all three containers, so no other thread sees them half cleared. The list
// position of a service object still alive is not touched.
void FakeModemDrivers::Reset()
{
    std::lock_guard lock(Modem().mutex);
    Modem().firmwareFiles.clear();
    Modem().ioPorts.clear();
    Modem().routes.clear();
}

// The array is static because the span only points into it and must stay valid after the return.
// Each entry ties a fake to the registration of the driver class it stands in for; a further class
// also needs the array size raised.
std::span<const zp::com::ObjectMapEntry> FakeModemDrivers::ObjectMap()
{
    static const std::array<zp::com::ObjectMapEntry, 3> map = {
        zp::com::ObjectEntry<CFakeZDAConfig>(zp::zda::kZDAConfigRegistration),
        zp::com::ObjectEntry<CFakeZDARoute>(zp::zda::kZDARouteRegistration),
        zp::com::ObjectEntry<CFakeZDAService>(zp::zda::kZDAServiceRegistration),
    };
    return map;
}
} // namespace zp::testing
