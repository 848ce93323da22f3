// The front's own message filter (class MessageFilter): every incoming call is handled; a call that the
// central server asks to retry later is tried again after 101 ms, for at most the retry limit, after which
// the caller reads RPC_E_CALL_REJECTED; pending messages wait.
#pragma once

#include "Remote/MessageFilter.h"

namespace zp::front
{
// The retry limit: the DWORD value "FrontRetryLimit" (seconds) under HKLM "Software\Kestrow\YD\Server";
// 180 s when it is missing or 0, the limit the viewers' own filters keep.
inline constexpr DWORD kDefaultRetryLimitSeconds = 180;
DWORD ReadRetryLimitMs();

class CFrontMessageFilter final : public zp::remote::IMessageFilter
{
public:
    explicit CFrontMessageFilter(DWORD retryLimitMs) : m_retryLimitMs(retryLimitMs) {}

    DWORD HandleInComingCall(DWORD dwCallType, DWORD dwTickCount,
                             const zp::remote::INTERFACEINFO* pInterfaceInfo) override;
    DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) override;
    DWORD MessagePending(DWORD dwTickCount, DWORD dwPendingType) override;

private:
    DWORD m_retryLimitMs;
};
} // namespace zp::front
