// The trusted-caller probe's servant.
#include "TrustedCallerProbeServant.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"

#include "Remote/Modal.h"

#include <Ice/Current.h>
#include <Ice/Exception.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>
#include <TrustedCallerProbe.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace zp::server::test
{
namespace
{
// The methods hand the check's result back as their plain int answer, so a refused caller reads a
// result code rather than catching an Ice exception.
class CProbe final : public ZpTrustedTest::ITrustedCallerProbe
{
public:
    int OwnThreadsOnly(const Ice::Current& current) override
    {
        return check_trusted_caller(current, TrustedCallers::OwnThreads);
    }
    int OwnThreadsOrBackupClient(const Ice::Current& current) override
    {
        return check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
    }
    // A plain thread of this process calls this object through a proxy of its own; the apartment serves
    // that call while it waits for the thread.
    int FromOwnThread(bool backupForm, const Ice::Current& current) override
    {
        // Built from the adapter, identity and facet of the current call, so the proxy leads back
        // to this same object. The unchecked cast makes no remote call.
        auto self = Ice::uncheckedCast<ZpTrustedTest::ITrustedCallerProbePrx>(
            current.adapter->createProxy(current.id)->ice_facet(current.facet));
        // Stays E_FAIL when the call throws an Ice exception, which must be caught in the thread:
        // leaving its function would end the process.
        HRESULT answer = E_FAIL;
        std::thread own(
            [&]
            {
                try
                {
                    answer = backupForm ? self->OwnThreadsOrBackupClient() : self->OwnThreadsOnly();
                }
                catch (const Ice::Exception& e)
                {
                    std::fprintf(stderr, "trusted-caller test server: own call failed: %s\n", e.what());
                }
            });
        // Joining directly would block the apartment that has to serve the thread's call, and
        // neither would finish. The lambdas use locals by reference, so the join must end first.
        const HRESULT waited = zp::remote::PumpWhile(
            [&]
            {
                own.join();
                return S_OK;
            });
        return FAILED(waited) ? waited : answer;
    }
};
} // namespace

HRESULT make_trusted_caller_probe(zp::remote::CObjectFacets& made)
{
    made.facets["ITrustedCallerProbe"] = std::make_shared<CProbe>();
    return S_OK;
}
} // namespace zp::server::test
