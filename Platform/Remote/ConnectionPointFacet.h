// CConnectionPointFacet: the connection points of an object with outgoing interfaces, as other processes
// reach them through the object's facet "IConnectionPointContainer"
// (Interfaces/Slice/ZPConnectionPoints.ice).
//
//     // while the object is made (ObjectMaker):
//     auto points = std::make_shared<zp::remote::CConnectionPointFacet>();
//     points->AddPoint<Zephrin::Alarms::IAlarmUpdatePrx>();      // the point "IAlarmUpdate"
//     points->AddTo(made);
//     // a fire of one event:
//     HRESULT hr = points->Fire<Zephrin::Alarms::IAlarmUpdatePrx>(
//         [&](const auto& sink) { return sink->AlarmChanged(info); });
//
// Each point keeps its sinks in a zp::com::CConnectionPoint: the first empty slot is reused, cookies are
// non-zero counters, a fire answers the last sink's result (S_OK without sinks) and no lock is held while a
// sink is called, so a stuck client delays only the fire that calls it, never another fire or a subscription.
// Advise binds the sink to the caller's connection with the sink time-out (BindSinkToCaller,
// Zephrin.SinkTimeout) and asks it for the point's interface by a checked cast (none:
// CONNECT_E_CANNOTCONNECT, cookie 0). Every call to a sink goes through Modal; a call that answers 0x800706D3
// (unknown authentication service) is made once more after the sink's blanket is set without authentication.
//
// Threads: any; the facet guards its own state. On an apartment thread the sink calls pump, so calls that the
// apartment lets in meanwhile may advise, unadvise and fire on the same object.
#pragma once

#include "Com/HResult.h"
#include "Remote/ServerObjects.h"

#include <Ice/Proxy.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zp::remote
{
inline constexpr const char* kConnectionPointsFacet = "IConnectionPointContainer";

class CConnectionPointFacet
{
public:
    CConnectionPointFacet();
    ~CConnectionPointFacet();
    CConnectionPointFacet(const CConnectionPointFacet&) = delete;
    CConnectionPointFacet& operator=(const CConnectionPointFacet&) = delete;

    // Adds the point of one outgoing interface, named after it (the last part of its Slice type id). Only
    // while the object is made, before AddTo.
    template <class SinkPrx> void AddPoint() { AddPoint(SinkPrx::ice_staticId()); }
    void AddPoint(const std::string& typeId);

    // Serves the points as the facet "IConnectionPointContainer" of the object.
    void AddTo(CObjectFacets& object) const;

    // Calls call(std::shared_ptr<SinkPrx>) -> HRESULT for every sink of the point of SinkPrx's interface, in
    // slot order: the answer of the last sink called, S_OK when there is none, E_FAIL for an unknown point.
    // A failing sink does not stop the walk and stays connected. The lambda makes one remote call; the facet
    // runs it through Modal.
    template <class SinkPrx, class Call> HRESULT Fire(Call&& call)
    {
        return FireEach(InterfaceName(SinkPrx::ice_staticId()),
                        [&](const std::shared_ptr<Ice::ObjectPrx>& sink) -> HRESULT
                        { return call(Ice::uncheckedCast<SinkPrx>(sink)); });
    }

    // The sinks of the point (0 for an unknown point).
    std::size_t ConnectionCount(const std::string& iid) const;

    // "::Zephrin::Alarms::IAlarmUpdate" -> "IAlarmUpdate"
    static std::string InterfaceName(const std::string& typeId);

    struct State;

private:
    HRESULT FireEach(const std::string& iid,
                     const std::function<HRESULT(const std::shared_ptr<Ice::ObjectPrx>&)>& call);

    std::shared_ptr<State> m_state;
};

// One call to a sink or a client's object through Modal, made once more without authentication when it
// answers 0x800706D3 (the blanket is set on proxy; its result is not looked at). The second answer counts.
HRESULT CallWithAuthenticationFallback(const std::shared_ptr<Ice::ObjectPrx>& proxy,
                                       const std::function<HRESULT()>& call) noexcept;
} // namespace zp::remote
