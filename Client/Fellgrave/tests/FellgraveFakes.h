// Scripted stand-ins for the enhanced alarm view's tests: the alarm server's EnhancedAlarm object (a list of
// alarms, their records, vanished ids), the permission check, and a launcher that records the two viewers'
// calls as the automation documents would receive them.
#pragma once

#include "Client/Fellgrave/EADocument.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The state shared by the fakes below. A test fills in what the server should answer and reads
// back what was asked; the fakes hold only a reference to it, so it must outlive them, and a
// change takes effect at the next call.
struct FgFakeSite
{
    std::vector<ZP_CEAThresholdList> list;
    // Keyed by alarm id. Asking for an id without an entry adds an empty answer and still
    // succeeds; to make a load fail, put the id in gone.
    std::map<std::uint32_t, ZP_CEAThresholdAnswer> records;
    // Loading or deleting one of these ids fails with 0x80042203, but the id stays in the list,
    // like an alarm that vanished after it was listed.
    std::set<std::uint32_t> gone;
    // Holds the four ids of the latest list request only; each request overwrites them.
    std::vector<std::uint32_t> askedIds;
    // Records each load request, failed ones included, whereas deleted below takes only ids whose
    // deletion succeeded.
    std::vector<std::uint32_t> loaded;
    std::vector<std::uint32_t> deleted;
    HRESULT listHr = S_OK;    // the answer of the next list request, then S_OK
    bool listHrStays = false; // listHr for every request
    long granted = 1;
    long code = 0;
    int listCalls = 0;
};

class FgSiteAlarm final : public IEAEnhancedAlarm
{
public:
    explicit FgSiteAlarm(FgFakeSite& site) : m_site(site) {}
    HRESULT GetThresholdList(long, long, const std::uint32_t ids[4], std::uint32_t& count,
                             std::vector<ZP_CEAThresholdList>& list) override
    {
        ++m_site.listCalls;
        // Reads exactly four ids, so the caller's array must have that many.
        m_site.askedIds.assign(ids, ids + 4);
        list = m_site.list;
        // List and count are filled in even when the answer is a failure code, so a caller that
        // ignores the result would see data.
        count = static_cast<std::uint32_t>(list.size());
        // Taken before the reset below; otherwise a failure set for one request would be lost
        // before it was returned.
        const HRESULT hr = m_site.listHr;
        if (!m_site.listHrStays)
            m_site.listHr = S_OK;
        return hr;
    }
    HRESULT GetThresholdData(std::uint32_t alarmId, std::uint16_t, ZP_CEAThresholdAnswer& answer) override
    {
        m_site.loaded.push_back(alarmId);
        if (m_site.gone.count(alarmId) != 0)
            return static_cast<HRESULT>(0x80042203);
        answer = m_site.records[alarmId];
        return S_OK;
    }
    HRESULT DeleteEnhancedAlarm(std::uint32_t alarmId) override
    {
        if (m_site.gone.count(alarmId) != 0)
            return static_cast<HRESULT>(0x80042203);
        m_site.deleted.push_back(alarmId);
        // The alarm also leaves the list, so a refresh after the deletion no longer shows it. Its
        // record stays in the map.
        m_site.list.erase(std::remove_if(m_site.list.begin(), m_site.list.end(),
                                         [&](const ZP_CEAThresholdList& e)
                                         { return e.ulAlarmId == alarmId; }),
                          m_site.list.end());
        return S_OK;
    }
    HRESULT Ping() override { return S_OK; }

private:
    FgFakeSite& m_site;
};

class FgSitePermission final : public IEAPermission
{
public:
    explicit FgSitePermission(FgFakeSite& site) : m_site(site) {}
    HRESULT CheckPermission(long, long, long& granted, long& code) override
    {
        // The call itself succeeds even when permission is refused; the refusal is carried by
        // granted and code.
        granted = m_site.granted;
        code = m_site.code;
        return S_OK;
    }
    HRESULT Ping() override { return S_OK; }

private:
    FgFakeSite& m_site;
};

class FgSiteFactory final : public IEAServerFactory
{
public:
    explicit FgSiteFactory(FgFakeSite& site) : m_site(site) {}
    // The server name and information are ignored, since each object made here answers from the
    // same site.
    void SetServer(const std::string&, CViewerServerInfo*) override {}
    HRESULT CreatePermission(std::unique_ptr<IEAPermission>& made) override
    {
        made = std::make_unique<FgSitePermission>(m_site);
        return S_OK;
    }
    HRESULT CreateEnhancedAlarm(std::unique_ptr<IEAEnhancedAlarm>& made) override
    {
        made = std::make_unique<FgSiteAlarm>(m_site);
        return S_OK;
    }

private:
    FgFakeSite& m_site;
};

// The calls as the recording test document writes them.
class FgRecordingLauncher final : public IEALauncher
{
public:
    void LaunchPerformanceHistory(double start, double stop, long uid, const std::string& classId,
                                  const std::string& server, long token, const std::string& label,
                                  short units, const VARIANT* names) override
    {
        // Each launch adds two entries, the frequency range first and then the launch, so a test
        // can check their order as well as their arguments.
        calls.push_back("IPerformanceStatisticsView.SetFreqRange(" + Num(start) + ", " + Num(stop) + ")");
        std::string spelled;
        // Only an array of exactly this type is spelled out; a null pointer or any other type
        // leaves the brackets empty.
        if (names != nullptr && names->vt == (VT_ARRAY | VT_BSTR))
            for (LONG i = 0; i < 4; ++i)
            {
                // Four elements are tried, and one that cannot be read is left out.
                BSTR name = nullptr;
                if (SUCCEEDED(SafeArrayGetElement(names->parray, &i, &name)))
                {
                    spelled += (i ? ", " : "") + std::string(zp::com::BstrView(name));
                    // SafeArrayGetElement hands out a copy of the string, which the caller has to
                    // free.
                    SysFreeString(name);
                }
            }
        calls.push_back("IPerformanceStatisticsView.LaunchPSVWithThreshNames(" + std::to_string(uid) + ", " +
                        classId + ", " + server + ", " + std::to_string(token) + ", " + label + ", " +
                        std::to_string(units) + ", [" + spelled + "])");
    }
    void LaunchSpectrumAnalyzer(double start, double stop, long uid, const std::string& classId,
                                const std::string& server, long token, short units,
                                const std::string& label) override
    {
        calls.push_back("ISpectrumAnalyzer.SetFreqRange(" + Num(start) + ", " + Num(stop) + ")");
        calls.push_back("ISpectrumAnalyzer.Launch(" + std::to_string(uid) + ", " + classId + ", " + server +
                        ", " + std::to_string(token) + ", " + std::to_string(units) + ", " + label + ")");
    }
    static std::string Num(double v)
    {
        char text[32];
        // %g drops trailing zeros and keeps six significant digits: 5.0 becomes 5 and 41.8 stays
        // 41.8. Expected strings in tests must be spelled this way.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    std::vector<std::string> calls;
};

// A record of violated upper thresholds at the given MHz (threshold in hundredths of a dBmV).
inline ZP_CEAThresholdAnswer FgRecord(const std::vector<double>& violatedMHz, int threshold = 1000,
                                      bool violated = true)
{
    ZP_CEAThresholdAnswer answer;
    answer.usNumScans = 4;
    for (double mhz : violatedMHz)
    {
        ZP_CEAThresholdPoint p;
        // Frequencies are held in steps of 0.005 MHz. The added 0.5 rounds to the nearest step
        // because the cast cuts off the fraction: 5.2 MHz gives 1040. Sixteen bits reach up to
        // 327.675 MHz.
        p.usFrequency = static_cast<std::uint16_t>(mhz / 0.005 + 0.5);
        p.nThreshold = static_cast<std::int16_t>(threshold);
        p.ulDirection = 1;
        // Only this flag follows the argument; the levels and the exceeded count stay the same in
        // a record without violations.
        p.ulViolated = violated ? 1 : 0;
        p.nMinimum = -50;
        // Levels are in tenths, so 125 is 12.5 and lies above the default threshold of 1000
        // hundredths, which is 10.0.
        p.nMaximum = 125;
        p.nAverage = 30;
        p.usExceeded = 2;
        answer.points.push_back(p);
    }
    answer.usNumFreqs = static_cast<std::uint16_t>(answer.points.size());
    return answer;
}

// A VARIANT of type exactly VT_ARRAY over count 4-byte ids (the client's form of the port's alarm ids), or
// VT_ARRAY | VT_UI4.
struct FgIds
{
    // vt must be one of the two forms named above: anything other than plain VT_ARRAY gets a
    // VT_UI4 array but is still labelled with the vt passed in.
    FgIds(const std::vector<std::uint32_t>& ids, VARTYPE vt)
    {
        VariantInit(&value);
        SAFEARRAYBOUND bound{static_cast<ULONG>(ids.size()), 0};
        // The untyped array has 4-byte elements but records no element type, so a reader must know
        // the size by agreement.
        SAFEARRAY* array = vt == VT_ARRAY ? SafeArrayCreateUntyped(4, 1, &bound)
                                          : SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(ids.size()));
        void* data = nullptr;
        // Access locks the array, and it must be unlocked again, because a locked array cannot be
        // destroyed by the VariantClear in the destructor.
        if (array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data)))
        {
            std::copy(ids.begin(), ids.end(), static_cast<std::uint32_t*>(data));
            (void)SafeArrayUnaccessData(array);
        }
        value.vt = vt;
        value.parray = array;
    }
    ~FgIds() { (void)VariantClear(&value); }
    // A copy would hold the same array pointer, and both destructors would free it.
    FgIds(const FgIds&) = delete;
    FgIds& operator=(const FgIds&) = delete;
    VARIANT value;
};

// The counterpart of FgIds for names: a VARIANT that owns a zero-based array of strings and frees
// it, strings included, when it goes.
struct FgNames
{
    explicit FgNames(const std::vector<std::string>& names)
    {
        VariantInit(&value);
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
        for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i)
        {
            BSTR text = SysAllocString(names[static_cast<std::size_t>(i)].c_str());
            (void)SafeArrayPutElement(array, &i, text);
            // SafeArrayPutElement stores its own copy of the string, so the one allocated here is
            // freed each time round.
            SysFreeString(text);
        }
        value.vt = VT_ARRAY | VT_BSTR;
        value.parray = array;
    }
    ~FgNames() { (void)VariantClear(&value); }
    FgNames(const FgNames&) = delete;
    FgNames& operator=(const FgNames&) = delete;
    VARIANT value;
};

// The document with the fakes and an injected server information.
struct FgRig
{
    // The document keeps using the factory and launcher, and the factory the site, so these are
    // declared ahead of it: they are built first and destroyed after it.
    FgRig() : factory(site), doc(factory, launcher)
    {
        // Supplies an empty server information object, whatever server name is asked for.
        doc.AlarmData().SetServerInfoSource([](const std::string&)
                                            { return std::make_unique<CViewerServerInfo>(); });
        // The hooks capture this, so the rig has to stay at one address while the document lives.
        doc.SetFrameHooks([this](const std::string& t) { title = t; }, [this] { ++quits; });
    }
    FgFakeSite site;
    FgSiteFactory factory;
    FgRecordingLauncher launcher;
    ZP_CEADoc doc;
    std::string title;
    int quits = 0;
};
