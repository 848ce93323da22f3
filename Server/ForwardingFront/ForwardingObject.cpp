// The forwarding objects.
#include "Server/ForwardingFront/ForwardingObject.h"

#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Forwarder.h"

#include <Ice/Current.h>
#include <Ice/OutputStream.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zp::front
{
namespace
{
using zp::remote::CForwarder;

// What the front answers itself, on whichever forwarder serves the interface.
void AnswerFrontOperations(CForwarder& forwarder)
{
    // Both forwarders get this entry, but pings reach the one without a twin, because
    // MakeForwardingObject never gives the ping interface to the relay. A ping therefore says that
    // the front is alive and tells nothing about the twin.
    forwarder.AnswerLocally(std::string(kPingInterface), "Ping", S_OK);
    // Not offered by the front: the out modem uid is written empty before the code.
    const CForwarder::LocalAnswer notImplementedWithUid = [](const Ice::Current&, Ice::OutputStream& out)
    {
        out.write(0);
        out.write(E_NOTIMPL);
    };
    // These answers are set on the relay too, so an IZDAManagement that the twin gave still has
    // AddZDA answered here while its other operations go on to the twin.
    forwarder.AnswerLocally("IZDAManagement", "AddZDA", notImplementedWithUid);
    forwarder.AnswerLocally("IZDAManagement", "AddVirtualZDA", notImplementedWithUid);
    forwarder.AnswerLocally("IZDAManagement", "PruneBroadcastList", E_NOTIMPL);
    forwarder.AnswerLocally("IProcessEvent", "ProcessBootMessage", E_NOTIMPL);
}
} // namespace

HRESULT MakeForwardingObject(const FrontClass& frontClass, zp::remote::CObjectFacets& made)
{
    // Each entry starts as refused (null pointer, E_NOINTERFACE), so an interface counts as given
    // only once creation has filled in its entry.
    std::vector<zp::remote::RemoteQI> asked;
    asked.reserve(frontClass.twinInterfaces.size());
    for (std::string_view iid : frontClass.twinInterfaces)
        asked.push_back({std::string(iid), nullptr, E_NOINTERFACE});
    std::shared_ptr<zp::remote::CRemoteObject> twin;
    const HRESULT created = zp::remote::CreateInstanceEx(
        frontClass.twin, {}, static_cast<DWORD>(asked.size()), asked.data(), &twin);
    // A failed creation is logged and does not fail the object. The empty twin then leaves relay
    // null, which sends every interface to the orphan below.
    if (FAILED(created))
    {
        twin.reset();
        zp::log::Write(
            zp::log::Level::Warning, "front", "%.*s: the central server's object could not be made: %s",
            static_cast<int>(frontClass.name.size()), frontClass.name.data(), HResultText(created).c_str());
    }

    std::shared_ptr<CForwarder> relay;
    if (twin)
    {
        relay = std::make_shared<CForwarder>(twin->Object());
        relay->RetryRefusedCalls(true);
        AnswerFrontOperations(*relay);
    }
    // The interfaces without twin (refused, or no twin at all) and the front's own ping.
    auto orphan = std::make_shared<CForwarder>(nullptr);
    AnswerFrontOperations(*orphan);

    // Sorts each interface to one of the two forwarders. For QNBManager with a twin,
    // IQNBProperties goes to the relay if the twin gave it; IZephrinPingZP is not among the
    // interfaces asked for and goes to the orphan.
    for (std::string_view iid : frontClass.interfaces)
    {
        const std::string name(iid);
        const auto given = std::find_if(asked.begin(), asked.end(),
                                        [&](const zp::remote::RemoteQI& qi)
                                        { return qi.iid == name && SUCCEEDED(qi.hr) && qi.itf; });
        if (relay && given != asked.end() && iid != kPingInterface)
        {
            made.facets[name] = relay;
            continue;
        }
        orphan->AnswerTypeLocally(name, SliceTypeId(iid));
        made.facets[name] = orphan;
    }
    // The twin lives exactly as long as the front's object.
    made.destroyed = [twin]() mutable { twin.reset(); };
    return S_OK;
}

zp::remote::ObjectMaker ForwardingMaker(const FrontClass& frontClass)
{
    // The maker keeps a reference, not a copy, so frontClass must outlive it. The elements of
    // ForwardingClasses() do, as they sit in a static vector that is not changed after it is
    // built.
    return [&frontClass](zp::remote::CObjectFacets& made) { return MakeForwardingObject(frontClass, made); };
}
} // namespace zp::front
