// IBroadcastEdit played in the test process: the entries of the ports on the list, the answers a test
// scripts per call, and the calls it saw. Test code only.
#pragma once

#include "Client/Aldmoor/Ports/BroadcastCalls.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zp::client::test
{
class CScriptedBroadcast final : public IBroadcastEditCalls
{
public:
    // Answers of the coming Add and Remove calls, in order (none left: S_OK).
    std::deque<HRESULT> addResults;
    std::deque<HRESULT> removeResults;
    HRESULT getResult = S_OK;
    HRESULT verifyResult = S_OK;
    HRESULT setResult = S_OK;
    std::map<long, CBroadcastRecord> entries;
    unsigned long editToken = 11;

    std::vector<std::string> calls; // "Add 7", "Remove 7", "Get 7", "Verify 7 11", "Set 7"
    std::vector<CBroadcastRecord> written;

    HRESULT AddToBroadcast(long, long lUid) override
    {
        calls.push_back("Add " + std::to_string(lUid));
        return Next(addResults);
    }
    HRESULT RemoveFromBroadcast(long, long lUid) override
    {
        calls.push_back("Remove " + std::to_string(lUid));
        return Next(removeResults);
    }
    HRESULT GetBroadcastProperties(long, long lUid, unsigned long& token, CBroadcastRecord& record) override
    {
        calls.push_back("Get " + std::to_string(lUid));
        if (FAILED(getResult))
            return getResult;
        token = editToken;
        record = entries[lUid];
        return S_OK;
    }
    HRESULT SetBroadcastProperties(long, long lUid, const CBroadcastRecord& record) override
    {
        calls.push_back("Set " + std::to_string(lUid));
        if (SUCCEEDED(setResult))
        {
            entries[lUid] = record;
            written.push_back(record);
        }
        return setResult;
    }
    HRESULT VerifyAndSetBroadcastProperties(long, long lUid, unsigned long token,
                                            const CBroadcastRecord& record) override
    {
        calls.push_back("Verify " + std::to_string(lUid) + " " + std::to_string(token));
        if (SUCCEEDED(verifyResult))
        {
            entries[lUid] = record;
            written.push_back(record);
        }
        return verifyResult;
    }

private:
    static HRESULT Next(std::deque<HRESULT>& results)
    {
        if (results.empty())
            return S_OK;
        const HRESULT hr = results.front();
        results.pop_front();
        return hr;
    }
};
} // namespace zp::client::test
