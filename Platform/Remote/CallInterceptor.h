// Wraps each servant (one per interface facet) of the process: in a single-threaded apartment every
// incoming call is first offered to the message filter, and the call's causality is kept so that the
// apartment's own outgoing calls carry it on and calls back from their callees count as nested.
#pragma once

#include <Ice/DispatchInterceptor.h>

#include <memory>
#include <string>

namespace zp::remote
{
class CCallInterceptor final : public Ice::DispatchInterceptor
{
public:
    CCallInterceptor(std::shared_ptr<Ice::Object> servant, std::string interfaceName);

    bool dispatch(Ice::Request& request) override;

    const std::shared_ptr<Ice::Object>& Servant() const { return m_servant; }

private:
    std::shared_ptr<Ice::Object> m_servant;
    std::string m_interface;
};

// The causality of the incoming call that the calling thread runs in a multithreaded process (empty outside
// one): its outgoing calls carry it on, so that calls back from their callees count as nested.
const std::string& DispatchCausalityOfThread();
} // namespace zp::remote
