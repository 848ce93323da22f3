// The recording fake drivers.
#include "FakeDrivers.h"

#include "FakeAnalyzerDriver.h"
#include "FakeArchiveDriver.h"
#include "FakeDemodDriver.h"
#include "FakeLiveDriver.h"
#include "FakeModemDrivers.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "Com/ClassFactory.h"
#include "Com/ClassRegistration.h"
#include "Com/Module.h"
#include "Com/ThreadWait.h"
#include "Com/UnknownImpl.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <type_traits>

namespace zp::testing
{
namespace
{
// Holds the recorder behind the fakes, and the configuration, monitoring, service and QNB classes
// themselves. A test scripts failures and out values by method name; a fake method then passes its
// name and arguments to FakeCall, which logs and counts the call and picks the result, and
// OutValue or OutBstr write the scripted value to the caller. Log, counts and scripts share one
// State under a mutex that is not recursive, so code here releases it before calling another
// function that locks it. FakeObjectMap lists the classes for registration and for the library's
// exported entry points.
struct Script
{
    HRESULT hr = S_OK;
    // Counted from 1: with 3 the first two calls go through and the third and later ones get `hr`.
    int fromCall = 1;
};

struct State
{
    std::mutex mutex;
    std::vector<FakeDriverCall> calls;
    // The transparent std::less<> lets the string_view of a method be looked up without building a
    // std::string.
    std::map<std::string, int, std::less<>> counts;
    std::map<std::string, Script, std::less<>> failures;
    std::map<std::string, FakeOut, std::less<>> outs;
    std::vector<JBN1MonMeasStc> measurements;
    // Written by a test and by PutSlotInfo alike; a slot without an entry gets the default of
    // SlotInfo.
    std::map<USHORT, QNBSlotInfoStc> slots;
    std::vector<std::string> firmwareFiles;
    // Objects made since the last Reset; releasing one does not lower it.
    std::size_t objects = 0;
    std::size_t factories = 0;
};

State& TheState()
{
    static State state;
    return state;
}

// A null string is logged as "(null)", which keeps it apart from an empty one.
std::string ArgText(BSTR text)
{
    return text ? std::string(zp::com::BstrView(text)) : std::string("(null)");
}
// %g keeps six significant digits and drops trailing zeros: 5.50 becomes "5.5" and 1234567 becomes
// "1.23457e+06". Expected strings in a test have to use this form.
std::string ArgText(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}
// The constraint sends integers of each width here and not through the double overload, where a
// ULONG of 4294967295 would be logged as "4.29497e+09".
template <class T>
requires std::is_integral_v<T> std::string ArgText(T value)
{
    return std::to_string(value);
}

// The fold goes from left to right, so Args(server, unit, 3) with "a" and a null unit gives
// "a,(null),3".
template <class... A> std::string Args(const A&... args)
{
    std::string text;
    ((text += (text.empty() ? "" : ",") + ArgText(args)), ...);
    return text;
}

// Records the call; its scripted result, and the method's out values in `out` when it succeeds.
HRESULT FakeCall(std::string_view method, std::string args, FakeOut* out = nullptr)
{
    State& s = TheState();
    // One lock covers the log entry, the count and the script lookup, so two threads calling the
    // same method get different counts.
    std::lock_guard lock(s.mutex);
    // Logged before the script is looked at, so failed calls are in the log too. The last field
    // keeps whether OpenUpdateTransactions() was above zero at the time of the call.
    s.calls.push_back({std::string(method), std::move(args), zp::com::OpenUpdateTransactions() > 0});
    auto count = s.counts.find(method);
    if (count == s.counts.end())
        count = s.counts.emplace(std::string(method), 0).first;
    const int n = ++count->second;
    // The failure lasts: with fromCall 3, calls 1 and 2 pass and each later one gets the code
    // until Reset or another Fail. A scripted success code also returns here and leaves `out` at
    // its defaults.
    if (const auto failure = s.failures.find(method);
        failure != s.failures.end() && n >= failure->second.fromCall)
        return failure->second.hr;
    // Without scripted values the caller gets a default FakeOut, not the values of an earlier
    // call.
    if (out)
    {
        const auto scripted = s.outs.find(method);
        *out = scripted != s.outs.end() ? scripted->second : FakeOut{};
    }
    return S_OK;
}

// The string is a new allocation that the caller must release with SysFreeString. On a failed call
// the target keeps its value.
HRESULT OutBstr(HRESULT hr, const FakeOut& out, BSTR* target)
{
    if (SUCCEEDED(hr) && target)
        *target = SysAllocString(out.text.c_str());
    return hr;
}
// T has to come out the same for `value` and `target`, hence the casts of the FakeOut fields at
// the callers.
template <class T> HRESULT OutValue(HRESULT hr, T value, T* target)
{
    if (SUCCEEDED(hr) && target)
        *target = value;
    return hr;
}

// Counts the objects made (either road).
template <class Derived, class... I> class CFake : public zp::com::CUnknownImpl<Derived, I...>
{
public:
    HRESULT FinalConstruct()
    {
        std::lock_guard lock(TheState().mutex);
        ++TheState().objects;
        return S_OK;
    }
};

// Keeps no settings: what a Put method receives goes to the log alone, and the matching Get
// answers the FakeOut scripted under its own name. A test that expects a value to come back must
// script it.
class CFakeJBN1Cfg final : public CFake<CFakeJBN1Cfg, IJBN1Cfg>
{
    static constexpr std::string_view N = "IJBN1Cfg.";

    // Builds the key, such as "IJBN1Cfg.Connect", under which the call is logged and scripted.
    // Fail and Out do not check names, so a misspelt one simply does not apply.
    static std::string M(const char* name) { return std::string(N) + name; }

public:
    HRESULT Connect(BSTR server, BSTR unit, USHORT card) override
    {
        return FakeCall(M("Connect"), Args(server, unit, card));
    }
    HRESULT Disconnect() override { return FakeCall(M("Disconnect"), {}); }
    HRESULT PutUID(ULONG uid) override { return FakeCall(M("PutUID"), Args(uid)); }
    HRESULT GetUID(ULONG* uid) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetUID"), {}, &o);
        // `o` keeps its defaults when the call fails, but OutValue looks at `hr` and writes
        // nothing then.
        return OutValue(hr, static_cast<ULONG>(o.integer), uid);
    }
    HRESULT GetModelNo(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetModelNo"), {}, &o);
        return OutBstr(hr, o, text);
    }
    // One FakeOut carries both ends, `number` the minimum and `second` the maximum, so a test
    // scripts them together with Out.
    HRESULT GetFreqRange(double* minimum, double* maximum) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetFreqRange"), {}, &o);
        (void)OutValue(hr, o.number, minimum);
        return OutValue(hr, o.second, maximum);
    }
    HRESULT GetSerialNo(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetSerialNo"), {}, &o);
        return OutBstr(hr, o, text);
    }
    HRESULT GetFirmwareRev(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetFirmwareRev"), {}, &o);
        return OutBstr(hr, o, text);
    }
    // `type` shows up in the log only; scripts are kept per method, so every type gets the same
    // text.
    HRESULT GetFirmware3000Rev(SHORT type, BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetFirmware3000Rev"), Args(type), &o);
        return OutBstr(hr, o, text);
    }
    HRESULT PutPortState(USHORT port, SHORT state) override
    {
        return FakeCall(M("PutPortState"), Args(port, state));
    }
    // The port does not select the answer: one script serves all ports.
    HRESULT GetPortState(USHORT port, SHORT* state) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortState"), Args(port), &o);
        return OutValue(hr, static_cast<SHORT>(o.integer), state);
    }
    HRESULT PutPortLabel(USHORT port, BSTR text) override
    {
        return FakeCall(M("PutPortLabel"), Args(port, text));
    }
    HRESULT GetPortLabel(USHORT port, BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortLabel"), Args(port), &o);
        return OutBstr(hr, o, text);
    }
    HRESULT PutPortNotes(USHORT port, BSTR text) override
    {
        return FakeCall(M("PutPortNotes"), Args(port, text));
    }
    HRESULT GetPortNotes(USHORT port, BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortNotes"), Args(port), &o);
        return OutBstr(hr, o, text);
    }
    HRESULT PutPortTestPntComp(USHORT port, double value) override
    {
        return FakeCall(M("PutPortTestPntComp"), Args(port, value));
    }
    HRESULT GetPortTestPntComp(USHORT port, double* value) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortTestPntComp"), Args(port), &o);
        return OutValue(hr, o.number, value);
    }
    HRESULT PutPortUID(USHORT port, ULONG uid) override { return FakeCall(M("PutPortUID"), Args(port, uid)); }
    HRESULT GetPortUID(USHORT port, ULONG* uid) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortUID"), Args(port), &o);
        return OutValue(hr, static_cast<ULONG>(o.integer), uid);
    }
    HRESULT PutState(SHORT state) override { return FakeCall(M("PutState"), Args(state)); }
    HRESULT GetState(SHORT* state) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetState"), {}, &o);
        return OutValue(hr, static_cast<SHORT>(o.integer), state);
    }
    HRESULT GetCalibTime(LONG* time) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetCalibTime"), {}, &o);
        return OutValue(hr, static_cast<LONG>(o.integer), time);
    }
    HRESULT GetCalibDueTime(LONG* time) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetCalibDueTime"), {}, &o);
        return OutValue(hr, static_cast<LONG>(o.integer), time);
    }
    HRESULT PutLabel(BSTR text) override { return FakeCall(M("PutLabel"), Args(text)); }
    HRESULT GetLabel(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetLabel"), {}, &o);
        return OutBstr(hr, o, text);
    }
    HRESULT PutNotes(BSTR text) override { return FakeCall(M("PutNotes"), Args(text)); }
    HRESULT GetNotes(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetNotes"), {}, &o);
        return OutBstr(hr, o, text);
    }
    HRESULT GetNumPorts(USHORT* ports) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetNumPorts"), {}, &o);
        return OutValue(hr, static_cast<USHORT>(o.integer), ports);
    }
    HRESULT PutPortLocation(USHORT port, BSTR text) override
    {
        return FakeCall(M("PutPortLocation"), Args(port, text));
    }
    HRESULT GetPortLocation(USHORT port, BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortLocation"), Args(port), &o);
        return OutBstr(hr, o, text);
    }
    HRESULT GetBootFirmwareRev(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetBootFirmwareRev"), {}, &o);
        return OutBstr(hr, o, text);
    }
    HRESULT PutPortMaxInputPower(USHORT port, double value) override
    {
        return FakeCall(M("PutPortMaxInputPower"), Args(port, value));
    }
    HRESULT GetPortMaxInputPower(USHORT port, double* value) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetPortMaxInputPower"), Args(port), &o);
        return OutValue(hr, o.number, value);
    }
    HRESULT SyncConfig() override { return FakeCall(M("SyncConfig"), {}); }
    HRESULT SyncPortConfig(USHORT port) override { return FakeCall(M("SyncPortConfig"), Args(port)); }
};

class CFakeJBN1MonCfg final : public CFake<CFakeJBN1MonCfg, IJBN1MonCfg>
{
    static std::string M(const char* name) { return std::string("IJBN1MonCfg.") + name; }

public:
    HRESULT Connect(BSTR server, BSTR unit, USHORT card, USHORT port) override
    {
        return FakeCall(M("Connect"), Args(server, unit, card, port));
    }
    HRESULT Disconnect() override { return FakeCall(M("Disconnect"), {}); }
    HRESULT PutMonState(SHORT state) override { return FakeCall(M("PutMonState"), Args(state)); }
    HRESULT GetMonState(SHORT* state) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetMonState"), {}, &o);
        return OutValue(hr, static_cast<SHORT>(o.integer), state);
    }
    HRESULT PutLimitState(SHORT state) override { return FakeCall(M("PutLimitState"), Args(state)); }
    HRESULT GetLimitState(SHORT* state) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetLimitState"), {}, &o);
        return OutValue(hr, static_cast<SHORT>(o.integer), state);
    }
    HRESULT PutLimitType(USHORT limit, SHORT type) override
    {
        return FakeCall(M("PutLimitType"), Args(limit, type));
    }
    HRESULT GetLimitType(USHORT limit, SHORT* type) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetLimitType"), Args(limit), &o);
        return OutValue(hr, static_cast<SHORT>(o.integer), type);
    }
    HRESULT InitMeasConfig() override { return FakeCall(M("InitMeasConfig"), {}); }
    // Recorded as the revision and the count, then each measurement's id, enabled flag and frequency.
    HRESULT PutMeasConfig(JBN1MonPlanRevStc revision, USHORT count, JBN1MonMeasStc* meas) override
    {
        // Revision 1.2 with one measurement of id 7, enabled 1 and frequency 500 is logged as
        // "1,2,1,7,1,500".
        std::string args = Args(revision.uMajorRevNo, revision.uMinorRevNo, count);
        // A null array logs the revision and the count alone.
        for (USHORT i = 0; meas && i < count; ++i)
            args += "," + Args(meas[i].uMeasID, meas[i].nEnabled, meas[i].dwFreq);
        return FakeCall(M("PutMeasConfig"), std::move(args));
    }
    // The revision (number, second) and the scripted measurements (none unless scripted); the
    // percentile never travels, so each record keeps the caller's.
    HRESULT GetMeasConfig(JBN1MonPlanRevStc* revision, USHORT* count, JBN1MonMeasStc* meas) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetMeasConfig"), {}, &o);
        // Nothing is written on a failure, the revision included, as the outputs follow only after
        // this check.
        if (FAILED(hr))
            return hr;
        // The doubles are cut to whole numbers, so 3 and 1 make revision 3.1.
        if (revision)
            *revision = {static_cast<USHORT>(o.number), static_cast<USHORT>(o.second)};
        // Copied in a scope of its own so the mutex is free again while the caller's memory is
        // written.
        std::vector<JBN1MonMeasStc> scripted;
        {
            std::lock_guard lock(TheState().mutex);
            scripted = TheState().measurements;
        }
        // `count` is not read as a capacity: the caller's array must have room for all the
        // scripted records.
        for (std::size_t i = 0; meas && i < scripted.size(); ++i)
        {
            const SHORT percentile = meas[i].nPercentile;
            meas[i] = scripted[i];
            meas[i].nPercentile = percentile;
        }
        // Set also when `meas` is null, so a caller can learn the number first.
        return OutValue(hr, static_cast<USHORT>(scripted.size()), count);
    }
};

class CFakeJBN1MonEvnt final : public CFake<CFakeJBN1MonEvnt, IJBN1MonEvnt>
{
    static std::string M(const char* name) { return std::string("IJBN1MonEvnt.") + name; }

public:
    HRESULT Connect(BSTR server, BSTR unit) override { return FakeCall(M("Connect"), Args(server, unit)); }
    HRESULT Disconnect() override { return FakeCall(M("Disconnect"), {}); }
    HRESULT ReqLimitStatus() override { return FakeCall(M("ReqLimitStatus"), {}); }
    HRESULT EnableLimitEvents() override { return FakeCall(M("EnableLimitEvents"), {}); }
    HRESULT DisableLimitEvents() override { return FakeCall(M("DisableLimitEvents"), {}); }
    HRESULT AckLimit(USHORT card, USHORT port, USHORT limit) override
    {
        return FakeCall(M("AckLimit"), Args(card, port, limit));
    }
    HRESULT AckAllLimits() override { return FakeCall(M("AckAllLimits"), {}); }
    // No statistics: the counts 0.
    HRESULT ReqThresholdStats(USHORT card, USHORT port, LONG*, JBN1MonPlanRevStc*, USHORT* thresholds,
                              USHORT* points, JBN1TSStc*, JBN1TSPointStc (*)[kJBN1MaxMeasurements]) override
    {
        // The remaining outputs keep the caller's contents; with both counts 0 there is nothing in
        // the arrays to read.
        const HRESULT hr = FakeCall(M("ReqThresholdStats"), Args(card, port));
        (void)OutValue(hr, static_cast<USHORT>(0), thresholds);
        return OutValue(hr, static_cast<USHORT>(0), points);
    }
};

// A firmware file record as the fake lists it: the name, every other field 0.
HRESULT OutFirmwareFile(HRESULT hr, std::size_t index, JBN1FirmwareFileInfoStc* info)
{
    if (FAILED(hr) || !info)
        return hr;
    std::string name;
    {
        std::lock_guard lock(TheState().mutex);
        // Ends the listing: an index past the last name is a failure and leaves `info` as it was.
        if (index >= TheState().firmwareFiles.size())
            return E_FAIL;
        name = TheState().firmwareFiles[index];
    }
    *info = JBN1FirmwareFileInfoStc{};
    // The caller owns this string and has to free it.
    info->bstrFileName = SysAllocString(name.c_str());
    return hr;
}

class CFakeJBN1Service final : public CFake<CFakeJBN1Service, IJBN1Service>
{
    static std::string M(const char* name) { return std::string("IJBN1Service.") + name; }

public:
    HRESULT Connect(BSTR server, BSTR unit, USHORT card) override
    {
        return FakeCall(M("Connect"), Args(server, unit, card));
    }
    HRESULT Disconnect() override { return FakeCall(M("Disconnect"), {}); }
    HRESULT GetFirmwareRev(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetFirmwareRev"), {}, &o);
        return OutBstr(hr, o, text);
    }
    HRESULT GetBootFirmwareRev(BSTR* text) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetBootFirmwareRev"), {}, &o);
        return OutBstr(hr, o, text);
    }
    HRESULT TransferFirmwareFile(BSTR file) override
    {
        return FakeCall(M("TransferFirmwareFile"), Args(file));
    }
    HRESULT FindFirmwareFileFirst(JBN1FirmwareFileInfoStc* info) override
    {
        // Starts the listing over. With files a and b, First gives a, and the next two Next calls
        // give b and then E_FAIL.
        m_next = 0;
        return OutFirmwareFile(FakeCall(M("FindFirmwareFileFirst"), {}), m_next++, info);
    }
    HRESULT FindFirmwareFileNext(JBN1FirmwareFileInfoStc* info) override
    {
        // The index moves on even when the call is scripted to fail, so the file at that position
        // is passed over and not given by the following call.
        return OutFirmwareFile(FakeCall(M("FindFirmwareFileNext"), {}), m_next++, info);
    }
    HRESULT InstallFirmware(JBN1FirmwareFileInfoStc info) override
    {
        return FakeCall(M("InstallFirmware"), Args(info.bstrFileName));
    }
    HRESULT TransferStatus(USHORT* status, USHORT* progress) override
    {
        // `integer` is the status and `number` the progress; a test sets both in one Out, since a
        // second one would replace the first.
        FakeOut o;
        const HRESULT hr = FakeCall(M("TransferStatus"), {}, &o);
        (void)OutValue(hr, static_cast<USHORT>(o.integer), status);
        return OutValue(hr, static_cast<USHORT>(o.number), progress);
    }

private:
    // Per object, whereas the file names are shared, so two service objects list independently.
    std::size_t m_next = 0;
};

// The slot number comes first; usDevId is left out of the log text.
std::string SlotArgs(USHORT slot, const QNBSlotInfoStc& info)
{
    return Args(slot, info.usDefaultVMECfg, info.usAutoDetect, info.usDevTypeDetected,
                info.usDevTypeAssigned);
}

// Put methods are only logged, except PutSlotInfo and PutIoPortInfo, which store the record so
// that the matching Get returns it.
class CFakeQNBConfig final : public CFake<CFakeQNBConfig, IQNBConfig>
{
    static std::string M(const char* name) { return std::string("IQNBConfig.") + name; }
    static HRESULT Text(const char* name, BSTR* text)
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M(name), {}, &o);
        return OutBstr(hr, o, text);
    }
    // The scripted integer is narrowed to T, so a test has to stay within the range of the
    // interface's type, 65535 for a USHORT.
    template <class T> static HRESULT Number(const char* name, T* value, std::string args = {})
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M(name), std::move(args), &o);
        return OutValue(hr, static_cast<T>(o.integer), value);
    }

public:
    HRESULT Connect(BSTR server, BSTR unit) override { return FakeCall(M("Connect"), Args(server, unit)); }
    HRESULT Disconnect() override { return FakeCall(M("Disconnect"), {}); }
    HRESULT GetModelNo(BSTR* text) override { return Text("GetModelNo", text); }
    HRESULT GetSerialNo(BSTR* text) override { return Text("GetSerialNo", text); }
    HRESULT GetSBCModelNo(BSTR* text) override { return Text("GetSBCModelNo", text); }
    HRESULT GetSBCFlashSize(BSTR* text) override { return Text("GetSBCFlashSize", text); }
    HRESULT GetSBCDRAMSize(BSTR* text) override { return Text("GetSBCDRAMSize", text); }
    HRESULT GetSBCFirmwareRev(BSTR* text) override { return Text("GetSBCFirmwareRev", text); }
    HRESULT GetSoftwareRev(BSTR* text) override { return Text("GetSoftwareRev", text); }
    HRESULT GetHardDiskInfo(USHORT disk, QNBHardDiskInfoStc* info) override
    {
        const HRESULT hr = FakeCall(M("GetHardDiskInfo"), Args(disk));
        // Any disk answers a zeroed record; a script can change the result code but not the
        // contents.
        return OutValue(hr, QNBHardDiskInfoStc{}, info);
    }
    HRESULT PutLabel(BSTR text) override { return FakeCall(M("PutLabel"), Args(text)); }
    HRESULT GetLabel(BSTR* text) override { return Text("GetLabel", text); }
    HRESULT PutLocation(BSTR text) override { return FakeCall(M("PutLocation"), Args(text)); }
    HRESULT GetLocation(BSTR* text) override { return Text("GetLocation", text); }
    HRESULT PutNotes(BSTR text) override { return FakeCall(M("PutNotes"), Args(text)); }
    HRESULT GetNotes(BSTR* text) override { return Text("GetNotes", text); }
    HRESULT PutUID(ULONG uid) override { return FakeCall(M("PutUID"), Args(uid)); }
    HRESULT GetUID(ULONG* uid) override { return Number("GetUID", uid); }
    HRESULT PutQNBPhoneAddr(BSTR phone, BSTR address) override
    {
        return FakeCall(M("PutQNBPhoneAddr"), Args(phone, address));
    }
    HRESULT GetQNBPhoneAddr(BSTR* phone, BSTR* address) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetQNBPhoneAddr"), {}, &o);
        (void)OutBstr(hr, o, phone);
        // Phone and address get the same scripted text, each as an allocation of its own that the
        // caller frees.
        return OutBstr(hr, o, address);
    }
    HRESULT PutQNBNetworkIPAddr(BSTR address) override
    {
        return FakeCall(M("PutQNBNetworkIPAddr"), Args(address));
    }
    HRESULT GetQNBNetworkIPAddr(BSTR* address) override { return Text("GetQNBNetworkIPAddr", address); }
    HRESULT PutSCPhoneAddr(USHORT id, BSTR phone, BSTR address) override
    {
        return FakeCall(M("PutSCPhoneAddr"), Args(id, phone, address));
    }
    HRESULT GetSCPhoneAddr(USHORT id, BSTR* phone, BSTR* address) override
    {
        FakeOut o;
        const HRESULT hr = FakeCall(M("GetSCPhoneAddr"), Args(id), &o);
        (void)OutBstr(hr, o, phone);
        return OutBstr(hr, o, address);
    }
    HRESULT PutSCNetworkIPAddr(BSTR address) override
    {
        return FakeCall(M("PutSCNetworkIPAddr"), Args(address));
    }
    HRESULT GetSCNetworkIPAddr(BSTR* address) override { return Text("GetSCNetworkIPAddr", address); }
    HRESULT PutWatchDogState(SHORT state) override { return FakeCall(M("PutWatchDogState"), Args(state)); }
    HRESULT GetWatchDogState(SHORT* state) override { return Number("GetWatchDogState", state); }
    HRESULT PutWatchDogInterval(ULONG interval) override
    {
        return FakeCall(M("PutWatchDogInterval"), Args(interval));
    }
    HRESULT GetWatchDogInterval(ULONG* interval) override { return Number("GetWatchDogInterval", interval); }
    HRESULT GetNumSlots(USHORT* slots) override { return Number("GetNumSlots", slots); }
    HRESULT GetSlotInfo(USHORT slot, QNBSlotInfoStc* info) override
    {
        const HRESULT hr = FakeCall(M("GetSlotInfo"), Args(slot));
        // SlotInfo takes the mutex itself, which works because FakeCall has released it. The slot
        // is looked up even for a failed call, but then not written out.
        return OutValue(hr, FakeDrivers::SlotInfo(slot), info);
    }
    HRESULT PutTime(LONG time) override { return FakeCall(M("PutTime"), Args(time)); }
    HRESULT GetTime(LONG* time) override { return Number("GetTime", time); }
    HRESULT GetNumHardDisk(USHORT* disks) override { return Number("GetNumHardDisk", disks); }
    HRESULT PutSlotInfo(USHORT slot, QNBSlotInfoStc info) override
    {
        const HRESULT hr = FakeCall(M("PutSlotInfo"), SlotArgs(slot, info));
        if (SUCCEEDED(hr))
            FakeDrivers::OutSlotInfo(slot, info);
        return hr;
    }
    HRESULT PutSerialNo(BSTR text) override { return FakeCall(M("PutSerialNo"), Args(text)); }
    HRESULT PutSCGatewayIPAddr(BSTR address) override
    {
        return FakeCall(M("PutSCGatewayIPAddr"), Args(address));
    }
    HRESULT GetSCGatewayIPAddr(BSTR* address) override { return Text("GetSCGatewayIPAddr", address); }
    HRESULT SyncConfig() override { return FakeCall(M("SyncConfig"), {}); }
    HRESULT GetNumIoPorts(USHORT* ports) override { return Number("GetNumIoPorts", ports); }
    HRESULT PutIoPortInfo(USHORT port, QNBIoPortInfoStc info) override
    {
        const HRESULT hr =
            FakeCall(M("PutIoPortInfo"), Args(port, info.usAutoDetect, info.usDevTypeAssigned));
        // Stored with the modem fakes and not in State; GetIoPortInfo reads it back from there.
        if (SUCCEEDED(hr))
            FakeModemDrivers::OutIoPortInfo(port, info);
        return hr;
    }
    HRESULT GetIoPortInfo(USHORT port, QNBIoPortInfoStc* info) override
    {
        const HRESULT hr = FakeCall(M("GetIoPortInfo"), Args(port));
        return OutValue(hr, FakeModemDrivers::IoPortInfo(port), info);
    }
    HRESULT PutSNMPEnabled(LONG enabled) override { return FakeCall(M("PutSNMPEnabled"), Args(enabled)); }
    HRESULT GetSNMPEnabled(LONG* enabled) override { return Number("GetSNMPEnabled", enabled); }
};

std::span<const zp::com::ObjectMapEntry> FakeObjectMap()
{
    using namespace zp::driver;
    // The class ids come from the drivers' own registration tables, so a client creates the fakes
    // with the CLSIDs it uses for the real classes.
    const auto registration = [](REFCLSID clsid) { return RegistrationOf(JBN1ClassRegistrations(), clsid); };
    // Built once, on the first call; being static it keeps the returned span valid for later
    // users.
    static const std::vector<zp::com::ObjectMapEntry> map = [&]
    {
        std::vector<zp::com::ObjectMapEntry> entries = {
            zp::com::ObjectEntry<CFakeJBN1Cfg>(registration(CLSID_JBN1Cfg)),
            zp::com::ObjectEntry<CFakeJBN1MonCfg>(registration(CLSID_JBN1MonCfg)),
            zp::com::ObjectEntry<CFakeJBN1MonEvnt>(registration(CLSID_JBN1MonEvnt)),
            zp::com::ObjectEntry<CFakeJBN1Service>(registration(CLSID_JBN1Service)),
            zp::com::ObjectEntry<CFakeQNBConfig>(RegistrationOf(QNBClassRegistrations(), CLSID_QNBConfig)),
        };
        // The modem driver's classes (FakeModemDrivers.cpp).
        for (const auto& entry : FakeModemDrivers::ObjectMap())
            entries.push_back(entry);
        // The demodulator and archive classes are in unnamed namespaces of their own files, so
        // their entries come through functions.
        entries.push_back(FakeLiveDriverEntry());
        entries.push_back(FakeDemodDriverEntry());
        entries.push_back(FakeAnalyzerDriverEntry());
        entries.push_back(FakeArchiveDriverEntry());
        return entries;
    }();
    return map;
}

// Only its address counts: RegisterFakeDrivers passes it to LibraryPathOf to find the library that
// contains it.
const int kModuleAnchor = 0;
} // namespace

// The way into FakeCall for fakes in other files, since FakeCall itself has internal linkage;
// their calls land in the same ordered log.
HRESULT RecordFakeCall(std::string_view method, std::string args, FakeOut* out)
{
    return FakeCall(method, std::move(args), out);
}

// For fakes that do not derive from CFake, which counts by itself.
void CountFakeObject()
{
    std::lock_guard lock(TheState().mutex);
    ++TheState().objects;
}

void FakeDrivers::Reset()
{
    FakeModemDrivers::Reset();
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.counts.clear();
    s.failures.clear();
    s.outs.clear();
    s.measurements.clear();
    s.slots.clear();
    s.firmwareFiles.clear();
    // Zeroed even if objects are still alive, since it counts makings and not lives.
    s.objects = 0;
    s.factories = 0;
    // These run with the state's mutex held, and the archive and demodulator ones take their own
    // mutex inside it. None of them may call RecordFakeCall or CountFakeObject, which would lock
    // this mutex a second time.
    ResetFakeLiveDriver();
    ResetFakeDemodDriver();
    ResetFakeAnalyzerDriver();
    ResetFakeArchiveDriver();
}

// `fromCall` counts from the last Reset and not from this call: after two calls of a method, 3
// hits the next one, and 1 hits it as well. A new script for a method replaces the old one.
void FakeDrivers::Fail(std::string_view method, HRESULT hr, int fromCall)
{
    std::lock_guard lock(TheState().mutex);
    TheState().failures[std::string(method)] = {hr, fromCall};
}

// Replaces the whole FakeOut of the method, so values for one method have to be set together.
void FakeDrivers::Out(std::string_view method, FakeOut out)
{
    std::lock_guard lock(TheState().mutex);
    TheState().outs[std::string(method)] = std::move(out);
}

void FakeDrivers::OutText(std::string_view method, std::string text)
{
    FakeOut out;
    out.text = std::move(text);
    Out(method, std::move(out));
}

// Calling this after OutText for the same method loses the text, because a fresh FakeOut is
// stored.
void FakeDrivers::OutNumber(std::string_view method, double value)
{
    FakeOut out;
    out.number = value;
    Out(method, std::move(out));
}

void FakeDrivers::OutInteger(std::string_view method, long value)
{
    FakeOut out;
    out.integer = value;
    Out(method, std::move(out));
}

// GetMeasConfig gives these records in this order, apart from the percentile.
void FakeDrivers::OutMeasurements(std::vector<JBN1MonMeasStc> measurements)
{
    std::lock_guard lock(TheState().mutex);
    TheState().measurements = std::move(measurements);
}

void FakeDrivers::OutSlotInfo(USHORT slot, const QNBSlotInfoStc& info)
{
    std::lock_guard lock(TheState().mutex);
    TheState().slots[slot] = info;
}

// An unscripted slot is not an error: SlotInfo(4) gives a zeroed record with usDevId 4.
QNBSlotInfoStc FakeDrivers::SlotInfo(USHORT slot)
{
    std::lock_guard lock(TheState().mutex);
    if (const auto found = TheState().slots.find(slot); found != TheState().slots.end())
        return found->second;
    QNBSlotInfoStc info{};
    info.usDevId = slot;
    return info;
}

void FakeDrivers::OutFirmwareFiles(std::vector<std::string> names)
{
    std::lock_guard lock(TheState().mutex);
    TheState().firmwareFiles = std::move(names);
}

// A copy, so a test can walk it while other threads keep calling.
std::vector<FakeDriverCall> FakeDrivers::Calls()
{
    std::lock_guard lock(TheState().mutex);
    return TheState().calls;
}

std::vector<std::string> FakeDrivers::ArgsOf(std::string_view method)
{
    std::vector<std::string> args;
    for (const auto& call : Calls())
        if (call.method == method)
            args.push_back(call.args);
    return args;
}

// Calls that were scripted to fail count too, as they are logged before the script applies.
std::size_t FakeDrivers::Count(std::string_view method)
{
    return ArgsOf(method).size();
}

std::vector<std::string> FakeDrivers::Methods()
{
    std::vector<std::string> names;
    for (const auto& call : Calls())
        names.push_back(call.method);
    return names;
}

// Covers classes built on CFake and those reported through CountFakeObject; the archive and
// demodulator fakes do neither and have their own Alive().
std::size_t FakeDrivers::ObjectsMade()
{
    std::lock_guard lock(TheState().mutex);
    return TheState().objects;
}

std::size_t FakeDrivers::FactoriesHandedOut()
{
    std::lock_guard lock(TheState().mutex);
    return TheState().factories;
}

HRESULT RegisterFakeDrivers()
{
    const std::string path = zp::com::LibraryPathOf(&kModuleAnchor);
    // Without a path there is nothing to register the classes under.
    if (path.empty())
        return E_UNEXPECTED;
    // Stops at the first failure and leaves the entries written before it registered.
    for (const auto& entry : FakeObjectMap())
        if (const HRESULT hr = zp::com::RegisterInprocServer(entry.registration, path); FAILED(hr))
            return hr;
    return S_OK;
}

std::vector<CLSID> FakeDriverClasses()
{
    std::vector<CLSID> classes;
    for (const auto& entry : FakeObjectMap())
        classes.push_back(entry.registration.clsid);
    return classes;
}
} // namespace zp::testing

// Exported with default visibility so that it can be found by name once the library is loaded.
extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    const HRESULT hr = zp::com::ModuleGetClassObject(zp::testing::FakeObjectMap(), clsid, iid, ppv);
    // Counted only on success, and a repeated request for the same class counts again.
    if (SUCCEEDED(hr))
    {
        std::lock_guard lock(zp::testing::TheState().mutex);
        ++zp::testing::TheState().factories;
    }
    return hr;
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow()
{
    return zp::com::ModuleCanUnloadNow();
}

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer()
{
    return zp::testing::RegisterFakeDrivers();
}

// Works from the same map as the registration, so both cover the same classes.
extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer()
{
    return zp::com::ModuleUnregisterServer(zp::testing::FakeObjectMap());
}
