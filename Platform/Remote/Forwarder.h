// The forwarding front's generic relay: every request on an object's forwarded interfaces is passed
// unchanged (identity facet, operation, mode, context, encoded arguments) to the twin object in another
// process, and the twin's reply (results, HRESULT, exceptions) comes back untouched. Operations the front
// answers itself or refuses are listed per interface.
#pragma once

#include "Com/HResult.h"

#include <Ice/Config.h>
#include <Ice/Current.h>
#include <Ice/Object.h>
#include <Ice/OutputStream.h>
#include <Ice/Proxy.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zp::remote
{
class CForwarder final : public Ice::BlobjectArrayAsync
{
public:
    // Writes a whole reply (out parameters, then the HRESULT) for an operation answered by the front.
    using LocalAnswer = std::function<void(const Ice::Current&, Ice::OutputStream&)>;

    // twin: the twin object (any facet); null when the twin could not be made: every forwarded call then
    // fails with ObjectNotExist (the caller reads RPC_E_DISCONNECTED) and the front runs on.
    explicit CForwarder(std::shared_ptr<Ice::ObjectPrx> twin);

    // The operation of the interface answers this HRESULT alone (for operations without out parameters).
    void AnswerLocally(const std::string& iid, const std::string& operation, HRESULT hr);
    void AnswerLocally(const std::string& iid, const std::string& operation, LocalAnswer answer);
    // The operation is refused: the caller reads RPC_S_PROCNUM_OUT_OF_RANGE.
    void Refuse(const std::string& iid, const std::string& operation);
    // The facet answers the object checks of its interface itself (ice_isA, ice_ids, ice_id, ice_ping):
    // typeId is the interface's Slice type id. For a facet without twin, so that QueryInterface still finds
    // the interface while its calls fail.
    void AnswerTypeLocally(const std::string& iid, const std::string& typeId);
    // A call that the twin's message filter asks to retry later is sent again as this process's message
    // filter says (RetryRejectedCall with the milliseconds since the first try): after that many
    // milliseconds from a timer, or at once below 100; when the filter gives up (or there is none) the
    // caller reads RPC_E_CALL_REJECTED. No thread waits meanwhile. Off: the twin's answer reaches the caller
    // as it came, and the caller's own Modal retries it.
    void RetryRefusedCalls(bool on) { m_retry = on; }

    void
    ice_invokeAsync(std::pair<const Ice::Byte*, const Ice::Byte*> inParams,
                    std::function<void(bool, const std::pair<const Ice::Byte*, const Ice::Byte*>&)> response,
                    std::function<void(std::exception_ptr)> error, const Ice::Current& current) override;

private:
    // The twin's proxy for a facet with the bound of the operation (CallBounds.h), made once per bound: a
    // proxy keeps its connection, and a new one would look its connection up again at every call. Any
    // thread.
    std::shared_ptr<Ice::ObjectPrx> TwinFacet(const std::string& facet, const std::string& operation);

    bool AnswerType(
        std::pair<const Ice::Byte*, const Ice::Byte*> inParams,
        const std::function<void(bool, const std::pair<const Ice::Byte*, const Ice::Byte*>&)>& response,
        const Ice::Current& current);

    std::shared_ptr<Ice::ObjectPrx> m_twin;
    // Set before the object is served:
    std::map<std::pair<std::string, std::string>, LocalAnswer> m_local;
    std::map<std::string, std::string> m_localTypes; // facet -> Slice type id
    bool m_retry = false;
    std::mutex m_facetsMutex; // guards m_facets
    // (facet, bound) -> the twin's proxy; the object's served facets only.
    std::map<std::pair<std::string, int>, std::shared_ptr<Ice::ObjectPrx>> m_facets;
};
} // namespace zp::remote
