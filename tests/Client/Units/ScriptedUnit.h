// A control-unit manager played in the test process: the records of the units it holds, and the answers
// (AddQNB's, IsInitialized's, the writes') a test scripts per case, with the calls it saw. Test code only.
#pragma once

#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QnbRecords.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zp::client::test
{
// Answers both call interfaces of the control units from memory, so client code can run against it
// without a server. A test sets the results and, where needed, fills units beforehand, runs the
// client code, then reads the counters and lists. Reads and writes meet in the units map: AddQNB
// puts a record in, GetAll copies it out, the write calls replace it and RemoveQNB erases it. A
// scripted failure returns before the map is touched, so the stored records stay as they were.
class CScriptedUnit : public IQnbPropertiesCalls, public IQnbManagementCalls
{
public:
    // AddQNB: the next scripted answer (none: S_OK), a new unit at the address for a success.
    std::deque<HRESULT> addResults;
    // Answers are used up from the front, one for each call; once the queue is empty the calls
    // succeed.
    std::deque<HRESULT> initResults; // IsInitialized (none: S_OK)
    long nextUid = 500;
    HRESULT getAllResult = S_OK;
    HRESULT verifyResult = S_OK;
    // Handed to the caller by VerifyAndSetAll whether or not the write then succeeds.
    std::string verifyUser;
    HRESULT setAllResult = S_OK;
    HRESULT liveHwResult = S_OK;
    Zephrin::Brenmarsh::QNBHARDWAREPROP liveHw{};
    std::map<long, CQnbRecords> units;
    // Starts as a failure, so a test that wants a slot table has to set this as well as slotTable.
    HRESULT slotResult = E_FAIL; // GetSlotTable's answer, with slotTable on success
    std::vector<Zephrin::Brenmarsh::SLOT_TABLE> slotTable;

    int nAddCalls = 0, nVerifyCalls = 0, nSetAllCalls = 0, nSetCommCalls = 0, nSetTimeCalls = 0;
    std::vector<long> removed;
    std::vector<long> initAsked;

    // A unit as the server would describe it after its take-up.
    static CQnbRecords MakeUnit(const std::string& address)
    {
        CQnbRecords r;
        r.comm.connectionType = 3;
        r.comm.IPAddress = address;
        r.general.label = "QNB " + address;
        r.general.location = "Headend";
        r.general.lastUser = "admin";
        r.general.creationDate = 45000.5;
        r.general.modifyDate = 45001.25;
        r.hardware.hardDisks = 1;
        // Two entries against hardDisks = 1: the second is an all-zero place without a disk.
        r.hardware.hardDiskInfo = {{100, 900, 1000}, {0, 0, 0}};
        r.hardware.modelNumber = "QNB4";
        r.hardware.serialNumber = "SN-1";
        r.hardware.SBCModelNumber = "MVME5500";
        r.hardware.ramSize = "512";
        r.hardware.flashSize = "64";
        r.hardware.firmwareRev = "2.5";
        r.hardware.softwareRev = "4.1";
        r.notes.notes = "rack 4";
        r.status.QNBEnable = 1;
        r.status.alarmEnable = 1;
        r.status.limitEnable = 1;
        r.status.snmpAllowed = 1;
        r.status.lastConnected = 0.5;
        r.status.nextConnection = 45002.0;
        r.advanced.watchdogTime = 300;
        r.advanced.notifyMark = 100;
        // Store counts on from this number, so the first full write to a fresh unit leaves version
        // 8.
        r.version = 7;
        return r;
    }

    HRESULT GetAll(long, long lUid, CQnbRecords& records) override
    {
        if (FAILED(getAllResult))
            return getAllResult;
        const auto it = units.find(lUid);
        // The cast is needed because the literal does not fit a signed 32-bit value; as an HRESULT
        // it is negative, so FAILED sees an error.
        if (it == units.end())
            return static_cast<HRESULT>(0x80044020);
        records = it->second;
        return S_OK;
    }
    HRESULT VerifyAndSetAll(long, long lUid, const CQnbRecords& records, std::string& lastUser) override
    {
        ++nVerifyCalls;
        // Set before the result is looked at, so a refused write still tells the caller the user
        // name.
        lastUser = verifyUser;
        if (FAILED(verifyResult))
            return verifyResult;
        Store(lUid, records);
        return S_OK;
    }
    HRESULT SetAll(long, long lUid, const CQnbRecords& records) override
    {
        ++nSetAllCalls;
        if (FAILED(setAllResult))
            return setAllResult;
        Store(lUid, records);
        return S_OK;
    }
    HRESULT SetComm(long, long lUid, const Zephrin::Brenmarsh::QNBCOMMPROP& comm) override
    {
        ++nSetCommCalls;
        // Indexing the map creates an empty record when the uid is unknown, so this call succeeds
        // for any uid. GetVersionNumber does the same and then reports the new record's version.
        units[lUid].comm = comm;
        return S_OK;
    }
    HRESULT GetVersionNumber(long, long lUid, unsigned long& version) override
    {
        version = units[lUid].version;
        return S_OK;
    }
    HRESULT GetLiveHWProperties(long, long, Zephrin::Brenmarsh::QNBHARDWAREPROP& hw) override
    {
        if (SUCCEEDED(liveHwResult))
            hw = liveHw;
        return liveHwResult;
    }
    HRESULT AddQNB(long, const Zephrin::Brenmarsh::QNBCOMMPROP& comm, long& lUid) override
    {
        ++nAddCalls;
        // The front is copied before it is popped, since pop_front returns nothing.
        const HRESULT hr = addResults.empty() ? S_OK : addResults.front();
        if (!addResults.empty())
            addResults.pop_front();
        // A failed add leaves the caller with 0 and uses up no uid: after one failure and two
        // successes the uids are 500 and 501.
        lUid = 0;
        if (SUCCEEDED(hr))
        {
            lUid = nextUid++;
            // Only the address is taken from the caller's record; the rest, connection type
            // included, is MakeUnit's.
            units[lUid] = MakeUnit(comm.IPAddress);
        }
        return hr;
    }
    HRESULT RemoveQNB(long, long lUid) override
    {
        // Noted even for a uid that is not held, where erase does nothing.
        removed.push_back(lUid);
        units.erase(lUid);
        return S_OK;
    }
    HRESULT SetTime(long, long) override
    {
        ++nSetTimeCalls;
        return S_OK;
    }
    HRESULT IsInitialized(long lUid) override
    {
        initAsked.push_back(lUid);
        const HRESULT hr = initResults.empty() ? S_OK : initResults.front();
        if (!initResults.empty())
            initResults.pop_front();
        return hr;
    }
    HRESULT GetSlotTable(long, long, int, std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table) override
    {
        if (SUCCEEDED(slotResult))
            table = slotTable;
        return slotResult;
    }
    HRESULT ResetQNB(long, long) override { return S_OK; }

private:
    void Store(long lUid, const CQnbRecords& records)
    {
        CQnbRecords stored = records;
        // The version comes from the record held, not from the caller's copy, so it rises by one
        // for each full write whatever version the caller sent.
        stored.version = units[lUid].version + 1;
        units[lUid] = stored;
    }
};
} // namespace zp::client::test
