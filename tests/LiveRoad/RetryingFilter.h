// The message filter of the live road's test processes: a call that the central server refuses while its
// main thread waits on an outgoing call ("retry later") is made again every 100 ms for up to 20 s, as the
// clients' own filters do; every incoming call is taken. Test code only.
#pragma once

#include "Remote/MessageFilter.h"

namespace zp::server::test
{
class CRetryingFilter final : public zp::remote::IMessageFilter
{
public:
    static constexpr DWORD kRetryForMs = 20000;
    static constexpr DWORD kRetryAfterMs = 100;

    DWORD HandleInComingCall(DWORD, DWORD, const zp::remote::INTERFACEINFO*) override
    {
        return zp::remote::SERVERCALL_ISHANDLED;
    }
    DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) override
    {
        return dwRejectType == zp::remote::REJECT_RETRYLATER && dwTickCount < kRetryForMs
                   ? kRetryAfterMs
                   : static_cast<DWORD>(-1);
    }
    DWORD MessagePending(DWORD, DWORD) override { return zp::remote::PENDINGMSG_WAITDEFPROCESS; }
};
} // namespace zp::server::test
