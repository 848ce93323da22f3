// The message filter's place in dispatch.
#include "Remote/CallInterceptor.h"

#include "Remote/Apartment.h"
#include "Remote/MessageFilter.h"
#include "Remote/Modal.h"
#include "Remote/PeerIdentity.h"

#include "ZpRemote.h"

#include <Ice/Connection.h>
#include <Ice/Current.h>
#include <Ice/Object.h>

#include <map>
#include <utility>

namespace zp::remote
{
CCallInterceptor::CCallInterceptor(std::shared_ptr<Ice::Object> servant, std::string interfaceName)
    : m_servant(std::move(servant)), m_interface(std::move(interfaceName))
{
}

namespace
{
thread_local std::string t_dispatchCausality; // multithreaded dispatch only
}

const std::string& DispatchCausalityOfThread()
{
    return t_dispatchCausality;
}

bool CCallInterceptor::dispatch(Ice::Request& request)
{
    const Ice::Current& current = request.getCurrent();
    std::string causality;
    if (auto it = current.ctx.find("zp.cid"); it != current.ctx.end())
        causality = it->second;

    CApartment* apartment = CApartment::Current();
    if (!apartment)
    {
        // Multithreaded: no filter; the causality stays with the thread for the calls the servant makes.
        std::swap(causality, t_dispatchCausality);
        struct Restore
        {
            std::string& previous;
            ~Restore() { std::swap(previous, t_dispatchCausality); }
        } restore{causality};
        CDispatchConnectionScope caller(current.con);
        return m_servant->ice_dispatch(request);
    }

    if (auto filter = CurrentMessageFilter())
    {
        DWORD callType = CALLTYPE_TOPLEVEL;
        if (apartment->OutgoingDepth() > 0)
            callType =
                apartment->IsNestedCausality(causality) ? CALLTYPE_NESTED : CALLTYPE_TOPLEVEL_CALLPENDING;
        const INTERFACEINFO info{m_interface, current.operation};
        switch (filter->HandleInComingCall(callType, static_cast<DWORD>(apartment->OutgoingWaitMs()), &info))
        {
        case SERVERCALL_RETRYLATER:
            throw Zephrin::Remote::RetryLater();
        case SERVERCALL_REJECTED:
            throw Zephrin::Remote::CallRejected();
        default:
            break;
        }
    }

    // The call's own causality (a new one when the caller sent none) goes on with the calls it makes.
    std::string previous = apartment->DispatchCausality();
    apartment->SetDispatchCausality(causality);
    struct Restore
    {
        CApartment* apartment;
        std::string& previous;
        ~Restore() { apartment->SetDispatchCausality(std::move(previous)); }
    } restore{apartment, previous};
    // The servant's own calls are the system's code: they must use the modal form.
    CDirectCallScope strict(false);
    CDispatchConnectionScope caller(current.con);
    return m_servant->ice_dispatch(request);
}
} // namespace zp::remote
