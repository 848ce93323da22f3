/*
 * Fetches a list of units through one lambda, ask, run once or twice with different room. The
 * outputs are emptied before the null check, so E_POINTER leaves them empty too, and they are
 * filled only after a successful answer.
 */
#include "Client/Aldmoor/Reports/QnbListCall.h"

#include "Remote/Modal.h"

#include "BRENMARSHLibController.h"

#include <algorithm>

HRESULT GetWholeQNBList(const std::shared_ptr<Zephrin::Brenmarsh::IConfigReportPrx>& pReport, long lToken,
                        int& count, std::string& strAddress, std::vector<Zephrin::Brenmarsh::QNBINFO>& units,
                        short nFirstRoom)
{
    count = 0;
    strAddress.clear();
    units.clear();
    if (!pReport)
        return E_POINTER;
    auto ask = [&](short nRoom)
    {
        int size = 0;
        std::string address;
        Zephrin::Brenmarsh::QNBInfoSeq info;
        const HRESULT hr = zp::remote::Modal(
            [&] {
                return static_cast<HRESULT>(
                    pReport->GetQNBList(static_cast<int>(lToken), nRoom, size, address, info));
            });
        if (FAILED(hr))
        {
            count = 0;
            strAddress.clear();
            units.clear();
            return hr;
        }
        // Never more units than the answer carries.
        count = std::max(0, std::min(size, static_cast<int>(info.size())));
        // Drops entries beyond the reported size: size 3 with 5 entries keeps 3, while size 120
        // with 99 entries gives a count of 99.
        info.resize(static_cast<size_t>(count));
        strAddress = std::move(address);
        units = std::move(info);
        return hr;
    };
    HRESULT hr = ask(nFirstRoom);
    if (hr == kQnbListTooSmall && nFirstRoom < kQnbListLargestRoom)
        hr = ask(kQnbListLargestRoom);
    return hr;
}
