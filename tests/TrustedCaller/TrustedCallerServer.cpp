// The trusted-caller test server: serves the probe class, whose methods answer the trusted-caller check for
// their caller, as IceGrid starts it. Test code only.
#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"

#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "TrustedCallerIds.h"

#include <Ice/Ice.h>
#include <TrustedCallerProbe.h>

#include <cstdio>
#include <memory>
#include <thread>

using namespace zp::remote;
using zp::server::check_trusted_caller;
using zp::server::TrustedCallers;

namespace
{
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
        auto self = Ice::uncheckedCast<ZpTrustedTest::ITrustedCallerProbePrx>(
            current.adapter->createProxy(current.id)->ice_facet(current.facet));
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
        const HRESULT waited = PumpWhile(
            [&]
            {
                own.join();
                return S_OK;
            });
        return FAILED(waited) ? waited : answer;
    }
};
} // namespace

int main(int argc, char* argv[])
{
    CMessageLoop loop;
    const HRESULT hr =
        CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop, ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "trusted-caller test server: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    const HRESULT registered = CoRegisterClassObject(
        zp::server::test::CLSID_TrustedCallerProbe,
        [](CObjectFacets& made)
        {
            made.facets["ITrustedCallerProbe"] = std::make_shared<CProbe>();
            return S_OK;
        },
        nullptr);
    if (FAILED(registered))
    {
        std::fprintf(stderr, "trusted-caller test server: cannot register its class\n");
        return 1;
    }
    RunServer(&loop);
    CRemoteRuntime::Uninitialize();
    return 0;
}
