// The process's message filter: which incoming calls a single-threaded apartment runs while it waits on an
// outgoing call, and how its own callers retry calls that a callee refused. The codes are those of the
// platform the system was written for; an interface is named by its Slice interface (= facet) name and a
// method by its operation name.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string_view>

namespace zp::remote
{
// Call types given to HandleInComingCall.
inline constexpr DWORD CALLTYPE_TOPLEVEL = 1; // the apartment is not waiting on an outgoing call
inline constexpr DWORD CALLTYPE_NESTED = 2;   // a call back from the callee of a pending call
inline constexpr DWORD CALLTYPE_ASYNC = 3;
inline constexpr DWORD CALLTYPE_TOPLEVEL_CALLPENDING = 4; // a new call while an outgoing call is pending
inline constexpr DWORD CALLTYPE_ASYNC_CALLPENDING = 5;

// Answers of HandleInComingCall.
inline constexpr DWORD SERVERCALL_ISHANDLED = 0;
inline constexpr DWORD SERVERCALL_REJECTED = 1;
inline constexpr DWORD SERVERCALL_RETRYLATER = 2;

// Reject types given to RetryRejectedCall.
inline constexpr DWORD REJECT_RETRYLATER = SERVERCALL_RETRYLATER;

// Answers of MessagePending.
inline constexpr DWORD PENDINGMSG_CANCELCALL = 0;
inline constexpr DWORD PENDINGMSG_WAITNOPROCESS = 1;
inline constexpr DWORD PENDINGMSG_WAITDEFPROCESS = 2;

struct INTERFACEINFO
{
    std::string_view iid; // the interface (facet) name, e.g. "IWendleData"; empty for the object itself
    std::string_view operation;
};

class IMessageFilter
{
public:
    virtual ~IMessageFilter() = default;
    // Apartment thread. dwTickCount: milliseconds the apartment has waited on its outgoing call.
    virtual DWORD HandleInComingCall(DWORD dwCallType, DWORD dwTickCount,
                                     const INTERFACEINFO* pInterfaceInfo) = 0;
    // Caller's thread. Answer: -1 (0xFFFFFFFF) to give up (the call fails with RPC_E_CALL_REJECTED),
    // 0 to 99 to retry at once, 100 and more to retry after that many milliseconds.
    virtual DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) = 0;
    // Window work never runs during the modal wait here, whatever this answers; kept for the call form.
    virtual DWORD MessagePending(DWORD dwTickCount, DWORD dwPendingType) = 0;
};

// Registers the process's filter (one per process: the apartment is the process's one STA) and returns the
// previous one through previous when given. A null filter removes it. Any thread.
HRESULT CoRegisterMessageFilter(std::shared_ptr<IMessageFilter> filter,
                                std::shared_ptr<IMessageFilter>* previous = nullptr);

// The registered filter, or null. Any thread.
std::shared_ptr<IMessageFilter> CurrentMessageFilter();
} // namespace zp::remote
