// The trusted-caller test server: serves the probe class, whose methods answer the trusted-caller check for
// their caller, as IceGrid starts it. Test code only.
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "TrustedCallerIds.h"
#include "TrustedCallerProbeServant.h"

#include <cstdio>

namespace helper::trustedcaller_testserver
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    CMessageLoop loop;
    const HRESULT hr =
        CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop, ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "trusted-caller test server: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    const HRESULT registered = CoRegisterClassObject(zp::server::test::CLSID_TrustedCallerProbe,
                                                     zp::server::test::make_trusted_caller_probe, nullptr);
    if (FAILED(registered))
    {
        std::fprintf(stderr, "trusted-caller test server: cannot register its class\n");
        return 1;
    }
    RunServer(&loop);
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::trustedcaller_testserver
