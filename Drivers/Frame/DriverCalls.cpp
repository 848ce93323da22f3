/*
 * Non-template helpers for the remote-call templates: a process-wide test time-out applied to new
 * clients, a transfer status that is complete at once, and two texts made as one result.
 */
#include "Drivers/Frame/DriverCalls.h"

#include <atomic>

namespace zp::driver
{
namespace
{
// Read when a client is set up, so a later change does not reach a client that already has its
// time-out.
std::atomic<int> g_nTestTimeoutSeconds{0};
} // namespace

void SetCallTimeoutForTesting(int nSeconds)
{
    g_nTestTimeoutSeconds = nSeconds;
}

void ApplyCallTimeout(CLIENT* client)
{
    const int seconds = g_nTestTimeoutSeconds.load();
    if (!client || seconds <= 0)
        return;
    // A time-out set on the client takes the place of the one each generated stub passes.
    timeval limit{seconds, 0};
    clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&limit));
}

HRESULT TransferComplete(USHORT* pusStatus, USHORT* pusProgress)
{
    if (!pusStatus || !pusProgress)
        return E_POINTER;
    *pusStatus = 0;
    *pusProgress = 100;
    return S_OK;
}

HRESULT TwoBstrsFromFields(const char* first, std::size_t cbFirst, BSTR* pFirst, const char* second,
                           std::size_t cbSecond, BSTR* pSecond)
{
    BSTR made = nullptr;
    HRESULT hr = BstrFromField(first, cbFirst, &made);
    if (FAILED(hr))
        return hr;
    // The first text waits in made, so a failure here can free it with *pFirst still untouched.
    hr = BstrFromField(second, cbSecond, pSecond);
    if (FAILED(hr))
    {
        SysFreeString(made);
        return hr;
    }
    *pFirst = made;
    return S_OK;
}
} // namespace zp::driver
