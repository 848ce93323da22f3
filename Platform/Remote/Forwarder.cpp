// The relay itself: one asynchronous re-send per request. Neither the request nor the reply waits on the
// apartment thread beyond the dispatch that receives the request.
#include "Remote/Forwarder.h"

#include "Remote/CallBounds.h"
#include "Remote/MessageFilter.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"

#include "ZpRemote.h"

#include <Ice/ObjectAdapter.h>
#include <IceUtil/Timer.h>

#include <algorithm>
#include <chrono>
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

using Response = std::function<void(bool, const std::pair<const Ice::Byte*, const Ice::Byte*>&)>;
using Error = std::function<void(std::exception_ptr)>;

// A relayed request that may be sent again: its own copy of the arguments, since Ice's end only during the
// dispatch that received them.
struct RetriedRequest
{
    std::shared_ptr<Ice::ObjectPrx> facet;
    std::string operation;
    Ice::OperationMode mode = Ice::OperationMode::Normal;
    Ice::Context context;
    std::vector<Ice::Byte> inParams;
    Response response;
    Error error;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The process's one timer of delayed re-sends; never destroyed, so that no re-send outlives it at exit.
IceUtil::Timer& RetryTimer()
{
    static IceUtil::TimerPtr* timer = new IceUtil::TimerPtr(new IceUtil::Timer());
    return **timer;
}

// True when a user-exception reply is the layer's "retry later".
bool IsRetryLaterReply(const std::shared_ptr<Ice::ObjectPrx>& facet, const std::vector<Ice::Byte>& bytes)
{
    try
    {
        Ice::InputStream in(facet->ice_getCommunicator(), bytes);
        in.startEncapsulation();
        in.throwException();
    }
    catch (...)
    {
        return IsRetryLater(std::current_exception());
    }
    return false;
}

void SendRetried(const std::shared_ptr<RetriedRequest>& request);

class CRetryTask final : public IceUtil::TimerTask
{
public:
    explicit CRetryTask(std::shared_ptr<RetriedRequest> request) : m_request(std::move(request)) {}
    void runTimerTask() override { SendRetried(m_request); }

private:
    std::shared_ptr<RetriedRequest> m_request;
};

// After a "retry later": what this process's filter says.
void RetryOrGiveUp(const std::shared_ptr<RetriedRequest>& request)
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - request->started);
    const auto filter = CurrentMessageFilter();
    const DWORD answer =
        filter ? filter->RetryRejectedCall(static_cast<DWORD>(waited.count()), REJECT_RETRYLATER)
               : 0xFFFFFFFFu;
    if (answer == 0xFFFFFFFFu)
    {
        request->error(std::make_exception_ptr(Zephrin::Remote::CallRejected()));
        return;
    }
    if (answer < 100)
    {
        SendRetried(request);
        return;
    }
    try
    {
        RetryTimer().schedule(std::make_shared<CRetryTask>(request),
                              IceUtil::Time::milliSeconds(static_cast<IceUtil::Int64>(answer)));
    }
    catch (...)
    {
        request->error(std::make_exception_ptr(Zephrin::Remote::CallRejected()));
    }
}

void SendRetried(const std::shared_ptr<RetriedRequest>& request)
{
    CDirectCallScope direct;
    try
    {
        const std::pair<const Ice::Byte*, const Ice::Byte*> in{
            request->inParams.data(), request->inParams.data() + request->inParams.size()};
        request->facet
            ->ice_invokeAsync<CRelayPromise>(request->operation, request->mode, in, request->context)
            .Then(
                [request](Ice::Object::Ice_invokeResult&& result)
                {
                    const auto& bytes = result.outParams;
                    if (!result.returnValue && IsRetryLaterReply(request->facet, bytes))
                    {
                        RetryOrGiveUp(request);
                        return;
                    }
                    request->response(result.returnValue, {bytes.data(), bytes.data() + bytes.size()});
                },
                [request](std::exception_ptr e) { request->error(e); });
    }
    catch (...)
    {
        request->error(std::current_exception());
    }
}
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

void CForwarder::AnswerTypeLocally(const std::string& iid, const std::string& typeId)
{
    m_localTypes[iid] = typeId;
}

bool CForwarder::AnswerType(std::pair<const Ice::Byte*, const Ice::Byte*> inParams, const Response& response,
                            const Ice::Current& current)
{
    const auto type = m_localTypes.find(current.facet);
    if (type == m_localTypes.end())
        return false;
    const std::string& op = current.operation;
    if (op != "ice_isA" && op != "ice_ids" && op != "ice_id" && op != "ice_ping")
        return false;
    const auto communicator = current.adapter->getCommunicator();
    Ice::OutputStream out(communicator, current.encoding);
    out.startEncapsulation(current.encoding, Ice::FormatType::DefaultFormat);
    if (op == "ice_isA")
    {
        Ice::InputStream in(communicator, current.encoding, inParams);
        in.startEncapsulation();
        std::string asked;
        in.read(asked);
        in.endEncapsulation();
        out.write(asked == type->second || asked == Ice::Object::ice_staticId());
    }
    else if (op == "ice_ids")
    {
        std::vector<std::string> ids{Ice::Object::ice_staticId(), type->second};
        std::sort(ids.begin(), ids.end());
        out.write(ids);
    }
    else if (op == "ice_id")
        out.write(type->second);
    out.endEncapsulation();
    response(true, out.finished());
    return true;
}

std::shared_ptr<Ice::ObjectPrx> CForwarder::TwinFacet(const std::string& facet, const std::string& operation)
{
    // The forwarded call keeps the bound its operation has for the caller (CallBounds.h): the caller's
    // longer bound would be cut by the front's default otherwise. Its operation's own row, not its
    // interface's largest (which the twin's proxy may carry from its creation); without a row the twin's
    // own bound.
    const int bound = OperationCallBound(facet, operation);
    std::lock_guard lock(m_facetsMutex);
    auto& proxy = m_facets[{facet, bound}];
    if (!proxy)
    {
        proxy = facet == m_twin->ice_getFacet() ? m_twin : m_twin->ice_facet(facet);
        if (bound > 0 && proxy->ice_getInvocationTimeout() != bound)
            proxy = proxy->ice_invocationTimeout(bound);
    }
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
    if (AnswerType(inParams, response, current))
        return;
    if (!m_twin)
    {
        error(std::make_exception_ptr(
            Ice::ObjectNotExistException(__FILE__, __LINE__, current.id, current.facet, current.operation)));
        return;
    }
    if (m_retry)
    {
        auto request = std::make_shared<RetriedRequest>();
        request->facet = TwinFacet(current.facet, current.operation);
        request->operation = current.operation;
        request->mode = current.mode;
        request->context = current.ctx;
        request->inParams.assign(inParams.first, inParams.second);
        request->response = std::move(response);
        request->error = std::move(error);
        SendRetried(request);
        return;
    }
    // Asynchronous: nothing blocks, so the apartment check does not apply.
    CDirectCallScope direct;
    try
    {
        TwinFacet(current.facet, current.operation)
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
