// The relay itself: one asynchronous re-send per request. Neither the request nor the reply waits on the
// apartment thread beyond the dispatch that receives the request.
#include "Remote/Forwarder.h"

#include "Remote/Modal.h"

#include <mutex>
#include <optional>
#include <vector>

namespace zp::remote
{
namespace
{
// The promise of a relayed request. Ice completes a future-style invocation on the thread that reads the
// reply, without the dispatcher, whereas a callback-style invocation would be posted to the apartment thread
// and wait there behind whatever the apartment is doing. The relay touches no apartment state, so the
// twin's answer goes straight on to the caller from the thread that read it.
//
// Ice fills the promise (set_value or set_exception, once) on the thread that completes the call. Then may
// come before or after that, from the thread that started the call; its handler runs exactly once, on
// whichever of the two threads comes second. State::mutex guards the rest of State.
template <class T> class CRelayPromise
{
    struct State
    {
        std::mutex mutex;
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::function<void(T&&)> onValue; // set together by Then
        std::function<void(std::exception_ptr)> onError;
    };

public:
    class Future
    {
    public:
        explicit Future(std::shared_ptr<State> state) : m_state(std::move(state)) {}

        void Then(std::function<void(T&&)> onValue, std::function<void(std::exception_ptr)> onError)
        {
            std::unique_lock lock(m_state->mutex);
            if (!m_state->done)
            {
                m_state->onValue = std::move(onValue);
                m_state->onError = std::move(onError);
                return;
            }
            lock.unlock();
            if (m_state->error)
                onError(m_state->error);
            else
                onValue(std::move(*m_state->value));
        }

    private:
        std::shared_ptr<State> m_state;
    };

    CRelayPromise() = default;
    CRelayPromise(const CRelayPromise&) = delete;
    CRelayPromise& operator=(const CRelayPromise&) = delete;

    // A request that Ice let go without an answer must not leave its caller waiting for ever.
    ~CRelayPromise()
    {
        bool done = false;
        {
            std::lock_guard lock(m_state->mutex);
            done = m_state->done;
        }
        if (!done)
            set_exception(std::make_exception_ptr(
                Ice::UnknownLocalException(__FILE__, __LINE__, "relayed request ended without a reply")));
    }

    Future get_future() { return Future(m_state); }

    void set_value(T value)
    {
        std::function<void(T &&)> onValue;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->done = true;
            if (!m_state->onValue)
            {
                m_state->value = std::move(value);
                return;
            }
            onValue = std::move(m_state->onValue);
            m_state->onError = nullptr;
        }
        onValue(std::move(value));
    }

    void set_exception(std::exception_ptr error)
    {
        std::function<void(std::exception_ptr)> onError;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->done = true;
            if (!m_state->onError)
            {
                m_state->error = error;
                return;
            }
            onError = std::move(m_state->onError);
            m_state->onValue = nullptr;
        }
        onError(error);
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
} // namespace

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

std::shared_ptr<Ice::ObjectPrx> CForwarder::TwinFacet(const std::string& facet)
{
    if (facet == m_twin->ice_getFacet())
        return m_twin;
    std::lock_guard lock(m_facetsMutex);
    auto& proxy = m_facets[facet];
    if (!proxy)
        proxy = m_twin->ice_facet(facet);
    return proxy;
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
    try
    {
        TwinFacet(current.facet)
            ->ice_invokeAsync<CRelayPromise>(current.operation, current.mode, inParams, current.ctx)
            .Then(
                [response](Ice::Object::Ice_invokeResult&& result)
                {
                    const auto& bytes = result.outParams;
                    response(result.returnValue, {bytes.data(), bytes.data() + bytes.size()});
                },
                [error](std::exception_ptr e) { error(e); });
    }
    catch (...)
    {
        // Ice throws at once (rather than through the promise) when the communicator is destroyed.
        error(std::current_exception());
    }
}
} // namespace zp::remote
