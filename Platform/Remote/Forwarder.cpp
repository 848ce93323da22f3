// The relay itself: one asynchronous re-send per request; the apartment thread never waits on it.
#include "Remote/Forwarder.h"

#include "Remote/Modal.h"

namespace zp::remote
{
CForwarder::CForwarder(std::shared_ptr<Ice::ObjectPrx> twin) : m_twin(std::move(twin)) {}

void CForwarder::AnswerLocally(const std::string& iid, const std::string& operation, HRESULT hr)
{
    m_local[{iid, operation}] = [hr](const Ice::Current&, Ice::OutputStream& out) { out.write(hr); };
}

void CForwarder::AnswerLocally(const std::string& iid, const std::string& operation, LocalAnswer answer)
{
    m_local[{iid, operation}] = std::move(answer);
}

void CForwarder::Refuse(const std::string& iid, const std::string& operation)
{
    m_local[{iid, operation}] = nullptr;
}

void CForwarder::ice_invokeAsync(
    std::pair<const Ice::Byte*, const Ice::Byte*> inParams,
    std::function<void(bool, const std::pair<const Ice::Byte*, const Ice::Byte*>&)> response,
    std::function<void(std::exception_ptr)> error, const Ice::Current& current)
{
    if (auto it = m_local.find({current.facet, current.operation}); it != m_local.end())
    {
        if (!it->second)
        {
            error(std::make_exception_ptr(Ice::OperationNotExistException(__FILE__, __LINE__, current.id,
                                                                          current.facet, current.operation)));
            return;
        }
        Ice::OutputStream out(current.adapter->getCommunicator(), current.encoding);
        out.startEncapsulation(current.encoding, Ice::FormatType::DefaultFormat);
        it->second(current, out);
        out.endEncapsulation();
        response(true, out.finished());
        return;
    }
    if (!m_twin)
    {
        error(std::make_exception_ptr(
            Ice::ObjectNotExistException(__FILE__, __LINE__, current.id, current.facet, current.operation)));
        return;
    }
    // Asynchronous: nothing blocks, so the apartment check does not apply.
    CDirectCallScope direct;
    auto target = current.facet == m_twin->ice_getFacet() ? m_twin : m_twin->ice_facet(current.facet);
    target->ice_invokeAsync(
        current.operation, current.mode, inParams,
        [response](bool ok, std::pair<const Ice::Byte*, const Ice::Byte*> out) { response(ok, out); },
        [error](std::exception_ptr e) { error(e); }, nullptr, current.ctx);
}
} // namespace zp::remote
