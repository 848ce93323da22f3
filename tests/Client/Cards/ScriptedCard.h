// A card manager played in the test process: the cards it holds, the slot table of one unit, the restore,
// and the answers a test scripts per case, with the calls it saw. Test code only.
#pragma once

#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardRecords.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zp::client::test
{
// Answers the card property, card management and restore calls from memory, so a test can drive
// their caller without a server. The property calls read and write the cards map by card uid, and
// AddJBN and DeleteJBN grow and shrink that same map. A test sets the result fields beforehand and
// reads the counters and lists afterwards. Queued results are used up one per call, while the
// other results stand until the test changes them. Tokens are never checked.
class CScriptedCard : public ICardPropertiesCalls, public ICardManagementCalls, public IQnbRestoreCalls
{
public:
    std::map<long, CCardRecords> cards;
    std::map<long, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP> hardwareEx;
    // Each call takes the front entry, so {E_FAIL, S_OK} fails the first add and lets the second
    // through.
    std::deque<HRESULT> addResults;     // AddJBN (none: S_OK)
    std::deque<HRESULT> versionResults; // GetVersionNumber (none: S_OK)
    // Used and raised only by an add that answers S_OK: the first new card is 700, the next 701.
    // Cards a test puts in itself should keep clear of these uids, or an add replaces them.
    long nextUid = 700;
    HRESULT getAllResult = S_OK;
    HRESULT verifyResult = S_OK;
    std::string verifyUser;
    HRESULT setAllResult = S_OK;
    HRESULT liveHwResult = S_OK;
    Zephrin::Brenmarsh::JBNHARDWAREPROP liveHw{};
    std::map<long, HRESULT> deleteResults; // by card
    std::map<long, HRESULT> enableResults; // by card
    HRESULT reportDataResult = S_OK;
    HRESULT slotResult = S_OK;
    // The index is the slot number, which AddJBN relies on when it marks a slot as assigned.
    std::vector<Zephrin::Brenmarsh::SLOT_TABLE> slotTable;
    HRESULT restoreResult = S_OK;
    // Runs inside Restore, after the call is recorded and before its result goes back, so a test
    // can act while the restore is under way.
    std::function<void()> duringRestore;

    int nVerifyCalls = 0, nSetAllCalls = 0, nSlotCalls = 0, nVersionCalls = 0;
    std::vector<std::pair<long, short>> added; // unit, slot
    std::vector<std::string> addedLabels;
    std::vector<std::pair<long, long>> deleted; // unit, card (every call)
    std::vector<long> enabled;
    std::vector<long> restored;

    static CCardRecords MakeCard(const std::string& label, const std::string& model = "JBN2")
    {
        CCardRecords r;
        r.general.label = label;
        r.general.location = "Rack";
        r.general.lastUser = "oper";
        r.general.creationDate = 45000.5;
        r.general.modifyDate = 45001.25;
        r.hardware.modelNumber = model;
        r.hardware.serialNumber = "SN-7";
        r.hardware.firmwareRev = "3.1";
        r.hardware.calibrationDate = 45000.0;
        r.hardware.calibrationDueDate = 45365.0;
        r.hardware.minFreq = 5.0;
        r.hardware.maxFreq = 65.0;
        r.notes.notes = "a\nb";
        r.status.JBNEnable = 1;
        r.status.alarmEnable = 1;
        r.status.limitEnable = 1;
        r.version = 3;
        return r;
    }
    // A unit's slot table of nSlots entries, all empty.
    static std::vector<Zephrin::Brenmarsh::SLOT_TABLE> EmptySlots(int nSlots)
    {
        // nSlots must be at least 1, because entry 0 is filled in without a check.
        std::vector<Zephrin::Brenmarsh::SLOT_TABLE> table(static_cast<size_t>(nSlots));
        table[0].detDevType = 7; // the controller board
        return table;
    }

    HRESULT GetAll(long, long lUid, CCardRecords& records) override
    {
        if (FAILED(getAllResult))
            return getAllResult;
        const auto it = cards.find(lUid);
        // An unknown card answers a code with the high bit set, which FAILED recognises, and
        // records stays as the caller passed it.
        if (it == cards.end())
            return static_cast<HRESULT>(0x80044020);
        records = it->second;
        return S_OK;
    }
    HRESULT VerifyAndSetAll(long, long lUid, const CCardRecords& records, std::string& lastUser) override
    {
        ++nVerifyCalls;
        // Filled in before the result is looked at, so a scripted refusal can still name the user.
        lastUser = verifyUser;
        if (FAILED(verifyResult))
            return verifyResult;
        Store(lUid, records);
        return S_OK;
    }
    HRESULT SetAll(long, long lUid, const CCardRecords& records) override
    {
        ++nSetAllCalls;
        if (FAILED(setAllResult))
            return setAllResult;
        Store(lUid, records);
        return S_OK;
    }
    HRESULT GetVersionNumber(long, long lUid, unsigned long& version) override
    {
        ++nVersionCalls;
        const HRESULT hr = versionResults.empty() ? S_OK : versionResults.front();
        if (!versionResults.empty())
            versionResults.pop_front();
        // The version is handed out even when the scripted result is a failure.
        version = cards[lUid].version;
        return hr;
    }
    HRESULT EnableAllPorts(long, long lUid) override
    {
        // Recorded before the result is looked up, so refused calls show in the list too.
        enabled.push_back(lUid);
        const auto it = enableResults.find(lUid);
        return it != enableResults.end() ? it->second : S_OK;
    }
    HRESULT GetReportData(long, long, std::string& unitLabel, std::string& unitLocation, short& slot) override
    {
        unitLabel = "Unit 1";
        unitLocation = "Headend";
        slot = 4;
        return reportDataResult;
    }
    HRESULT GetLiveHWProperties(long, long, Zephrin::Brenmarsh::JBNHARDWAREPROP& hw) override
    {
        if (SUCCEEDED(liveHwResult))
            hw = liveHw;
        return liveHwResult;
    }
    HRESULT GetHardwareEx(long, long lUid, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hw) override
    {
        const auto it = hardwareEx.find(lUid);
        // A card without an entry in hardwareEx fails, so a test scripts this failure by leaving
        // the entry out.
        if (it == hardwareEx.end())
            return E_FAIL;
        hw = it->second;
        return S_OK;
    }
    HRESULT GetLiveHWPropertiesEx(long lToken, long lUid, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hw) override
    {
        return GetHardwareEx(lToken, lUid, hw);
    }
    HRESULT AddJBN(long, long lUnitUid, short nSlot, const std::string& label, long& lUid) override
    {
        const HRESULT hr = addResults.empty() ? S_OK : addResults.front();
        if (!addResults.empty())
            addResults.pop_front();
        // Every attempt is recorded, also one that adds no card.
        added.emplace_back(lUnitUid, nSlot);
        addedLabels.push_back(label);
        lUid = 0;
        // Compared with S_OK and not tested with SUCCEEDED, so a scripted S_FALSE adds no card and
        // leaves lUid at 0.
        if (hr == S_OK)
        {
            lUid = nextUid++;
            cards[lUid] = MakeCard(label);
            // A negative slot turns into a huge size_t and fails this test too. With three
            // entries, slot 2 is marked and slot 3 is passed over.
            if (static_cast<size_t>(nSlot) < slotTable.size())
                slotTable[static_cast<size_t>(nSlot)].assignDevType =
                    slotTable[static_cast<size_t>(nSlot)].detDevType;
        }
        return hr;
    }
    HRESULT DeleteJBN(long, long lUnitUid, long lCardUid) override
    {
        deleted.emplace_back(lUnitUid, lCardUid);
        const auto it = deleteResults.find(lCardUid);
        const HRESULT hr = it != deleteResults.end() ? it->second : S_OK;
        // Any success code removes the card, S_FALSE included; a failed delete leaves it in the
        // map.
        if (SUCCEEDED(hr))
            cards.erase(lCardUid);
        return hr;
    }
    HRESULT GetSlotTable(long, long, int, std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table) override
    {
        ++nSlotCalls;
        if (SUCCEEDED(slotResult))
            table = slotTable;
        return slotResult;
    }
    HRESULT Restore(long, long lUnitUid) override
    {
        restored.push_back(lUnitUid);
        if (duringRestore)
            duringRestore();
        return restoreResult;
    }

private:
    void Store(long lUid, const CCardRecords& records)
    {
        CCardRecords stored = records;
        // Counts on from the caller's records, not from the stored card: saving records of version
        // 3 stores version 4, which GetVersionNumber then reports.
        stored.version = records.version + 1;
        cards[lUid] = stored;
    }
};
} // namespace zp::client::test
