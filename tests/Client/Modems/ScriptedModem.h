// The central server's modem objects played in the test process: the modems it holds with their records,
// their broadcast lists (the manager's 0x80044014 for a list longer than the room asked for), the default
// broadcast properties, and the answers a test scripts per case, with the calls it saw. The factories hand
// out forwarders to the one object, as the front's objects would reach the one central server. Test code
// only.
#pragma once

#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemRecords.h"

#include "BRENMARSHLibRecords.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zp::client::test
{
namespace MB = Zephrin::Brenmarsh;

// Answers the four call interfaces from plain in-memory maps keyed by uid, so a change made
// through one interface shows in later answers from another. The public fields serve two ways: a
// test fills the result fields before the client runs, and reads the counters and recorded
// arguments afterwards. Most edits record the call first and then apply the scripted result, so
// refused calls are often counted too. The client reaches this object through the forwarders that
// Factories() makes, and these hold only a reference, so it must outlive them and the factories.
class CScriptedModem : public IZdaPropertiesCalls,
                       public IZdaUnitCalls,
                       public IZdaBroadcastCalls,
                       public IZdaBroadcastEditCalls
{
public:
    // GetAll looks a uid up without adding it, but the version query and the setters index the
    // map, so calling them with an unknown uid creates a blank entry that GetAll then finds.
    std::map<long, CZdaRecords> modems;
    std::map<long, std::vector<MB::BROADCASTLIST>> lists;        // own lists
    std::map<long, std::vector<MB::BROADCASTLIST>> virtualLists; // entries of the modems' virtual modems
    // The first added modem gets 900, the next 901. Adding overwrites an entry already stored
    // under that uid, so modems a test places by hand should stay below this range.
    long nextUid = 900;
    // One result is used up per add, physical or virtual, front first; an empty queue means S_OK.
    // With {E_FAIL, S_OK} the first add fails and the second gets uid 900.
    std::deque<HRESULT> addResults;
    HRESULT verifyResult = S_OK; // VerifyAndSetAll's answer (a success code is stored)
    std::string verifyUser;
    // Only a failure code has an effect here: with any success code the call returns plain S_OK.
    // The same holds for getAllResult, deleteResult and removeResult, while verifyResult,
    // addResults and removeAllResult are returned as they stand.
    HRESULT telemetryResult = S_OK;
    HRESULT getAllResult = S_OK;
    HRESULT deleteResult = S_OK;
    HRESULT removeResult = S_OK;
    HRESULT removeAllResult = S_OK;
    // Read each time a factory runs, not when Factories() is called, so a test can change it
    // between two creations.
    HRESULT createResult = S_OK; // the factories' creation
    MB::BROADCASTPROP defaults{5, 50, 100, "default", 45000.0};
    unsigned long defaultVersion = 3;
    HRESULT defaultVerifyResult = S_OK;
    std::vector<int> roomsAsked;
    // Both are filled before the scripted result is looked at, so they also hold the uids of
    // attempts that failed.
    std::vector<long> deleted, removedPorts;
    std::vector<std::pair<long, long>> added; // parent, master (0: physical)
    int nVerifyAll = 0, nSetAll = 0, nVerifyTelemetry = 0, nSetTelemetry = 0, nSetDefault = 0,
        nVerifyDefault = 0;
    // Set by SetTelemetry, and by VerifyAndSetTelemetry only when it succeeds.
    MB::ZDAHARDWAREPROP lastTelemetry{};
    // Set by VerifyAndSetAll even when it refuses; SetAll leaves it alone.
    MB::ZDASTATUSPROP lastStatus{};

    // Add also stores this record for each new modem. The two version numbers differ, 4 and 9, so
    // a test can tell which one it was given.
    static CZdaRecords MakeModem()
    {
        CZdaRecords r;
        r.general.label = "ZDA 1";
        r.general.location = "Headend";
        r.general.lastUser = "oper";
        r.general.creationDate = 45000.5;
        r.general.modifyDate = 45001.25;
        r.status.ZDAEnable = 1;
        r.status.alarmEnable = 1;
        r.status.broadcastEnable = 0;
        r.hardware.modelNumber = "ZDA-1";
        r.hardware.serialNumber = "SN-77";
        r.hardware.firmwareRev = "1.2";
        r.hardware.telemetryFreq = 45.0;
        r.hardware.telemetryLevel = 30;
        r.notes.notes = "rack 2";
        r.versionNumber = 4;
        r.telemetryVersionNumber = 9;
        return r;
    }
    // MakeList(2, 10) gives "Port 1" with uid 10 and "n0", then "Port 2" with uid 11 and "n1": the
    // names count from 1, the last strings from 0. A count of zero or less gives an empty list.
    static std::vector<MB::BROADCASTLIST> MakeList(int n, int firstUid, const std::string& prefix = "Port ")
    {
        std::vector<MB::BROADCASTLIST> list;
        for (int i = 0; i < n; ++i)
            list.push_back(
                {prefix + std::to_string(i + 1), 45000.0 + i, firstUid + i, "n" + std::to_string(i)});
        return list;
    }

    // IZdaPropertiesCalls
    HRESULT GetAll(long, long lUid, CZdaRecords& records) override
    {
        if (FAILED(getAllResult))
            return getAllResult;
        const auto it = modems.find(lUid);
        if (it == modems.end())
            return E_UNEXPECTED;
        records = it->second;
        return S_OK;
    }
    // The caller's version number is ignored; a conflict arises only from verifyResult. The user
    // name is handed out on success as well as on refusal.
    HRESULT VerifyAndSetAll(long, long lUid, unsigned long, const MB::GENERALPROP& general,
                            const MB::ZDASTATUSPROP& status, const MB::NOTESPROP& notes,
                            std::string& lastUser) override
    {
        ++nVerifyAll;
        lastUser = verifyUser;
        lastStatus = status;
        if (FAILED(verifyResult))
            return verifyResult;
        Store(lUid, general, status, notes);
        return verifyResult;
    }
    HRESULT SetAll(long, long lUid, const MB::GENERALPROP& general, const MB::ZDASTATUSPROP& status,
                   const MB::NOTESPROP& notes) override
    {
        ++nSetAll;
        Store(lUid, general, status, notes);
        return S_OK;
    }
    HRESULT GetVersionNumber(long, long lUid, unsigned long& version, unsigned long& telemetry) override
    {
        version = modems[lUid].versionNumber;
        telemetry = modems[lUid].telemetryVersionNumber;
        return S_OK;
    }
    // Success raises only the telemetry version, 9 to 10 for a MakeModem record, and leaves the
    // general one. The user name is written only on refusal, and the double is never written.
    HRESULT VerifyAndSetTelemetry(long, long lUid, unsigned long, const MB::ZDAHARDWAREPROP& hardware,
                                  double&, std::string& lastUser) override
    {
        ++nVerifyTelemetry;
        if (FAILED(telemetryResult))
        {
            lastUser = verifyUser;
            return telemetryResult;
        }
        lastTelemetry = hardware;
        modems[lUid].hardware = hardware;
        ++modems[lUid].telemetryVersionNumber;
        return S_OK;
    }
    // Leaves the telemetry version as it was, unlike the verified call.
    HRESULT SetTelemetry(long, long lUid, const MB::ZDAHARDWAREPROP& hardware, const std::string&,
                         double&) override
    {
        ++nSetTelemetry;
        lastTelemetry = hardware;
        modems[lUid].hardware = hardware;
        return S_OK;
    }
    HRESULT GetReportData(long, long, std::string& label, std::string& location) override
    {
        label = "QNB";
        location = "here";
        return S_OK;
    }
    HRESULT GetMasterUIDs(long, long, long& masterQnb, long& masterZda) override
    {
        masterQnb = masterQnbUid;
        masterZda = masterZdaUid;
        return S_OK;
    }
    HRESULT GetVirtualZDAs(long, long, int, std::vector<long>& uids) override
    {
        uids = virtualUids;
        return S_OK;
    }
    long masterQnbUid = 0, masterZdaUid = 0;
    std::vector<long> virtualUids;

    // IZdaUnitCalls
    HRESULT AddZDA(long, long lParent, long& lUid) override { return Add(lParent, 0, lUid); }
    // The slave is recorded as the parent, so a test finds the pair (slave, master) in added.
    HRESULT AddVirtualZDA(long, long lSlave, long lMaster, long& lUid) override
    {
        return Add(lSlave, lMaster, lUid);
    }
    // Deleting an unknown uid still succeeds, and the modem's entries in lists and virtualLists
    // stay behind.
    HRESULT DeleteZDA(long, long, long lZda) override
    {
        deleted.push_back(lZda);
        if (FAILED(deleteResult))
            return deleteResult;
        modems.erase(lZda);
        return S_OK;
    }

    // IZdaBroadcastCalls
    HRESULT GetBroadcastList(long, long lUid, int nRoom, std::vector<MB::BROADCASTLIST>& entries) override
    {
        // Indexing gives an unknown uid an empty list, so the answer is success with no entries,
        // not an error.
        return Answer(lists[lUid], nRoom, entries);
    }
    HRESULT GetVirtualBroadcast(long, long lUid, int nRoom, std::vector<MB::BROADCASTLIST>& entries) override
    {
        return Answer(virtualLists[lUid], nRoom, entries);
    }
    // Clears the modem's own list only; the comprehensive call below clears its virtual entries
    // too. A scripted failure leaves both untouched.
    HRESULT RemoveAllBroadcast(long, long lUid) override
    {
        if (SUCCEEDED(removeAllResult))
            lists[lUid].clear();
        return removeAllResult;
    }
    HRESULT RemoveAllBroadcastComprehensive(long, long lUid) override
    {
        if (SUCCEEDED(removeAllResult))
        {
            lists[lUid].clear();
            virtualLists[lUid].clear();
        }
        return removeAllResult;
    }

    // IZdaBroadcastEditCalls
    HRESULT RemoveFromBroadcast(long, long lPortUid) override
    {
        removedPorts.push_back(lPortUid);
        if (FAILED(removeResult))
            return removeResult;
        // The loop runs over pointers so that the erasing reaches the members themselves, not
        // copies. The port goes from the lists of all modems, and a port found nowhere still gives
        // S_OK.
        for (auto* map : {&lists, &virtualLists})
            for (auto& [uid, list] : *map)
                std::erase_if(list, [lPortUid](const MB::BROADCASTLIST& e) { return e.uid == lPortUid; });
        return S_OK;
    }
    HRESULT GetDefaultBroadcast(long, unsigned long& version, MB::BROADCASTPROP& prop) override
    {
        version = defaultVersion;
        prop = defaults;
        return S_OK;
    }
    // Raising the version makes a later verified set with the previously read number fail.
    HRESULT SetDefaultBroadcast(long, const MB::BROADCASTPROP& prop) override
    {
        ++nSetDefault;
        defaults = prop;
        ++defaultVersion;
        return S_OK;
    }
    // Here the version really is compared, after the scripted failure. Starting at 3, a call with
    // 3 stores and moves to 4; a second call with 3 is refused and the defaults stay.
    HRESULT VerifyAndSetDefaultBroadcast(long, unsigned long version, const MB::BROADCASTPROP& prop) override
    {
        ++nVerifyDefault;
        if (FAILED(defaultVerifyResult))
            return defaultVerifyResult;
        if (version != defaultVersion)
            return static_cast<HRESULT>(0x80044021);
        defaults = prop;
        ++defaultVersion;
        return S_OK;
    }

    // The factories of the client's code, each object a forwarder to this one.
    CModemCallFactories Factories();

private:
    HRESULT Add(long lParent, long lMaster, long& lUid)
    {
        added.emplace_back(lParent, lMaster);
        const HRESULT hr = addResults.empty() ? S_OK : addResults.front();
        if (!addResults.empty())
            addResults.pop_front();
        // A failed add hands back uid 0, uses up no number from nextUid and stores no modem,
        // though the attempt is already in added.
        lUid = 0;
        if (FAILED(hr))
            return hr;
        lUid = nextUid++;
        modems[lUid] = MakeModem();
        return hr;
    }
    HRESULT Answer(const std::vector<MB::BROADCASTLIST>& list, int nRoom,
                   std::vector<MB::BROADCASTLIST>& entries)
    {
        roomsAsked.push_back(nRoom);
        entries.clear();
        // A list that does not fit is refused whole, never cut short: three entries pass with room
        // for 3, but with room for 2 the caller gets the code and an empty vector.
        if (static_cast<int>(list.size()) > nRoom)
            return static_cast<HRESULT>(0x80044014);
        entries = list;
        return S_OK;
    }
    // Hardware and the telemetry version are kept; only the general version goes up, for example
    // from 4 to 5.
    void Store(long lUid, const MB::GENERALPROP& general, const MB::ZDASTATUSPROP& status,
               const MB::NOTESPROP& notes)
    {
        CZdaRecords& r = modems[lUid];
        r.general = general;
        r.status = status;
        r.notes = notes;
        ++r.versionNumber;
    }
};

// A forwarder that lets the client own "its" object while the test keeps the one scripted server.
template <class Calls> class CForward;

// The primary template is only declared, so asking for a forwarder to an interface without a
// specialisation fails to compile.
template <> class CForward<IZdaPropertiesCalls> final : public IZdaPropertiesCalls
{
public:
    explicit CForward(CScriptedModem& m) : m_m(m) {}
    HRESULT GetAll(long t, long u, CZdaRecords& r) override { return m_m.GetAll(t, u, r); }
    HRESULT VerifyAndSetAll(long t, long u, unsigned long v, const MB::GENERALPROP& g,
                            const MB::ZDASTATUSPROP& s, const MB::NOTESPROP& n, std::string& l) override
    {
        return m_m.VerifyAndSetAll(t, u, v, g, s, n, l);
    }
    HRESULT SetAll(long t, long u, const MB::GENERALPROP& g, const MB::ZDASTATUSPROP& s,
                   const MB::NOTESPROP& n) override
    {
        return m_m.SetAll(t, u, g, s, n);
    }
    HRESULT GetVersionNumber(long t, long u, unsigned long& v, unsigned long& w) override
    {
        return m_m.GetVersionNumber(t, u, v, w);
    }
    HRESULT VerifyAndSetTelemetry(long t, long u, unsigned long v, const MB::ZDAHARDWAREPROP& h, double& d,
                                  std::string& l) override
    {
        return m_m.VerifyAndSetTelemetry(t, u, v, h, d, l);
    }
    HRESULT SetTelemetry(long t, long u, const MB::ZDAHARDWAREPROP& h, const std::string& l,
                         double& d) override
    {
        return m_m.SetTelemetry(t, u, h, l, d);
    }
    HRESULT GetReportData(long t, long u, std::string& a, std::string& b) override
    {
        return m_m.GetReportData(t, u, a, b);
    }
    HRESULT GetMasterUIDs(long t, long u, long& a, long& b) override { return m_m.GetMasterUIDs(t, u, a, b); }
    HRESULT GetVirtualZDAs(long t, long u, int n, std::vector<long>& v) override
    {
        return m_m.GetVirtualZDAs(t, u, n, v);
    }

private:
    // Not owned: destroying the forwarder leaves the scripted modem and its records in place.
    CScriptedModem& m_m;
};

// Uids come from the shared object, so adds made through separate forwarders never receive the
// same number.
template <> class CForward<IZdaUnitCalls> final : public IZdaUnitCalls
{
public:
    explicit CForward(CScriptedModem& m) : m_m(m) {}
    HRESULT AddZDA(long t, long p, long& u) override { return m_m.AddZDA(t, p, u); }
    HRESULT AddVirtualZDA(long t, long s, long m, long& u) override { return m_m.AddVirtualZDA(t, s, m, u); }
    HRESULT DeleteZDA(long t, long q, long z) override { return m_m.DeleteZDA(t, q, z); }

private:
    CScriptedModem& m_m;
};

// The lists read here are the ones that the edit forwarder removes ports from.
template <> class CForward<IZdaBroadcastCalls> final : public IZdaBroadcastCalls
{
public:
    explicit CForward(CScriptedModem& m) : m_m(m) {}
    HRESULT GetBroadcastList(long t, long u, int n, std::vector<MB::BROADCASTLIST>& e) override
    {
        return m_m.GetBroadcastList(t, u, n, e);
    }
    HRESULT GetVirtualBroadcast(long t, long u, int n, std::vector<MB::BROADCASTLIST>& e) override
    {
        return m_m.GetVirtualBroadcast(t, u, n, e);
    }
    HRESULT RemoveAllBroadcast(long t, long u) override { return m_m.RemoveAllBroadcast(t, u); }
    HRESULT RemoveAllBroadcastComprehensive(long t, long u) override
    {
        return m_m.RemoveAllBroadcastComprehensive(t, u);
    }

private:
    CScriptedModem& m_m;
};

// Default properties and their version live in the shared object, so a set through one forwarder
// is seen by the others.
template <> class CForward<IZdaBroadcastEditCalls> final : public IZdaBroadcastEditCalls
{
public:
    explicit CForward(CScriptedModem& m) : m_m(m) {}
    HRESULT RemoveFromBroadcast(long t, long p) override { return m_m.RemoveFromBroadcast(t, p); }
    HRESULT GetDefaultBroadcast(long t, unsigned long& v, MB::BROADCASTPROP& p) override
    {
        return m_m.GetDefaultBroadcast(t, v, p);
    }
    HRESULT SetDefaultBroadcast(long t, const MB::BROADCASTPROP& p) override
    {
        return m_m.SetDefaultBroadcast(t, p);
    }
    HRESULT VerifyAndSetDefaultBroadcast(long t, unsigned long v, const MB::BROADCASTPROP& p) override
    {
        return m_m.VerifyAndSetDefaultBroadcast(t, v, p);
    }

private:
    CScriptedModem& m_m;
};

// Defined after the specialisations because creating a forwarder needs its complete type; inline
// lets several sources include this header.
inline CModemCallFactories CScriptedModem::Factories()
{
    const auto make = [this]<class Calls>(HRESULT& hr) -> std::unique_ptr<Calls>
    {
        // The code is written on both paths, and a null pointer comes back only with a failure
        // code.
        hr = createResult;
        if (FAILED(hr))
            return nullptr;
        return std::make_unique<CForward<Calls>>(*this);
    };
    CModemCallFactories f;
    // The interface type cannot be deduced from the HRESULT argument, hence the explicit template
    // call. Each function holds its own copy of make, so it stays usable after this method
    // returns, as long as the modem lives.
    f.properties = [make](HRESULT& hr) { return make.template operator()<IZdaPropertiesCalls>(hr); };
    f.unit = [make](HRESULT& hr) { return make.template operator()<IZdaUnitCalls>(hr); };
    f.broadcast = [make](HRESULT& hr) { return make.template operator()<IZdaBroadcastCalls>(hr); };
    f.broadcastEdit = [make](HRESULT& hr) { return make.template operator()<IZdaBroadcastEditCalls>(hr); };
    return f;
}
} // namespace zp::client::test
