// The central server's message filter: which calls its main thread runs while it waits on an outgoing call.
// A new top-level call on one of the listed interfaces of the server's type library is told to retry later,
// except the three trace reads and the control-unit manager's IsInitialized; every other interface, and
// what stands for IUnknown (an object's default facet with its release, the class factories, and Ice's
// ice_isA, ice_ping, ice_id and ice_ids on any facet), runs. While the thread waits on a control unit (a
// device call, not an outgoing call to a peer) with no update transaction open, the units' events
// (IProcessEvent) run as well, so that one silent unit does not hold back every other unit's events. The
// filter keeps no state: it asks the waiting thread.
#pragma once

#include "Remote/MessageFilter.h"

#include <string_view>

namespace zp::server
{
class MessageFilter final : public zp::remote::IMessageFilter
{
public:
    // CALLTYPE_TOPLEVEL_CALLPENDING: SERVERCALL_ISHANDLED for an accepted call, else (and for a missing
    // interface info) SERVERCALL_RETRYLATER. Every other call type: SERVERCALL_ISHANDLED.
    DWORD HandleInComingCall(DWORD dwCallType, DWORD dwTickCount,
                             const zp::remote::INTERFACEINFO* pInterfaceInfo) override;
    // 101: a refused outgoing call of the server is tried again after 101 ms, without limit.
    DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) override;
    // PENDINGMSG_WAITNOPROCESS.
    DWORD MessagePending(DWORD dwTickCount, DWORD dwPendingType) override;

    // Whether a call on the interface (facet) and operation runs while the main thread waits.
    static bool accepts(std::string_view iid, std::string_view operation);
    // Whether the calling thread's wait lets IProcessEvent in as well: its innermost wait is a device call
    // and it holds no update transaction open (the event's writes would otherwise join it).
    static bool acceptsEventsNow();
};
} // namespace zp::server
