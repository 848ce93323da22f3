// The client programs' message filter while they start (login and the loading of the main window): incoming
// calls are accepted, a call that a server refuses as busy is retried for a while and then given up without a
// busy dialog, and the wait cursor stays while an outgoing call waits. Registered by CZPUIMsgFilterScope for
// one scope; the filter that was there before comes back after it.
#pragma once

#include "Remote/MessageFilter.h"

#include <memory>

class CZPUIMsgFilter final : public zp::remote::IMessageFilter
{
public:
    // How long a call refused with "retry later" is tried again, and how long between tries.
    static constexpr DWORD kRetryForMs = 10000;
    static constexpr DWORD kRetryAfterMs = 100;

    DWORD HandleInComingCall(DWORD dwCallType, DWORD dwTickCount,
                             const zp::remote::INTERFACEINFO* pInterfaceInfo) override;
    DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) override;
    DWORD MessagePending(DWORD dwTickCount, DWORD dwPendingType) override;
};

class CZPUIMsgFilterScope
{
public:
    CZPUIMsgFilterScope();
    ~CZPUIMsgFilterScope();
    CZPUIMsgFilterScope(const CZPUIMsgFilterScope&) = delete;
    CZPUIMsgFilterScope& operator=(const CZPUIMsgFilterScope&) = delete;

private:
    std::shared_ptr<zp::remote::IMessageFilter> m_previous;
};
