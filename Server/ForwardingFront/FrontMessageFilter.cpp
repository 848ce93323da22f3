// The front's message filter.
#include "Server/ForwardingFront/FrontMessageFilter.h"

#include "Registry/RegistryKey.h"

namespace zp::front
{
// Decides how long the front goes on retrying calls that the central server rejects, and accepts
// every incoming call. The limit is read from the registry in seconds and handed to the filter's
// constructor in milliseconds, so a changed value needs a new filter.
DWORD ReadRetryLimitMs()
{
    zp::reg::CRegistryKey key;
    DWORD seconds = 0;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_READ, key) ==
        ERROR_SUCCESS)
        seconds = key.ReadDword("FrontRetryLimit").value_or(0);
    if (seconds == 0)
        seconds = kDefaultRetryLimitSeconds;
    // At most a day, so that the milliseconds fit.
    if (seconds > 86400)
        seconds = 86400;
    return seconds * 1000;
}

DWORD CFrontMessageFilter::HandleInComingCall(DWORD, DWORD, const zp::remote::INTERFACEINFO*)
{
    return zp::remote::SERVERCALL_ISHANDLED;
}

DWORD CFrontMessageFilter::RetryRejectedCall(DWORD dwTickCount, DWORD)
{
    // With the default limit of 180000, a call rejected after 179999 ms is retried and one at
    // 180000 is given up.
    return dwTickCount < m_retryLimitMs ? 101 : 0xFFFFFFFFu;
}

DWORD CFrontMessageFilter::MessagePending(DWORD, DWORD)
{
    return zp::remote::PENDINGMSG_WAITNOPROCESS;
}
} // namespace zp::front
