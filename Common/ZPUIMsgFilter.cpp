#include "Common/ZPUIMsgFilter.h"

DWORD CZPUIMsgFilter::HandleInComingCall(DWORD /*dwCallType*/, DWORD /*dwTickCount*/,
                                         const zp::remote::INTERFACEINFO* /*pInterfaceInfo*/)
{
    return zp::remote::SERVERCALL_ISHANDLED;
}

DWORD CZPUIMsgFilter::RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType)
{
    // No busy dialog: a server busy for longer than the retry time fails the call.
    if (dwRejectType != zp::remote::REJECT_RETRYLATER || dwTickCount >= kRetryForMs)
        return 0xFFFFFFFFu;
    return kRetryAfterMs;
}

DWORD CZPUIMsgFilter::MessagePending(DWORD /*dwTickCount*/, DWORD /*dwPendingType*/)
{
    // The wait cursor is the application's override cursor, which the nested wait of a call leaves as it
    // is; no user input runs meanwhile, so nothing else could change it.
    return zp::remote::PENDINGMSG_WAITDEFPROCESS;
}

CZPUIMsgFilterScope::CZPUIMsgFilterScope()
{
    (void)zp::remote::CoRegisterMessageFilter(std::make_shared<CZPUIMsgFilter>(), &m_previous);
}

CZPUIMsgFilterScope::~CZPUIMsgFilterScope()
{
    (void)zp::remote::CoRegisterMessageFilter(m_previous);
}
