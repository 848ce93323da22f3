// A client of the trusted-caller test server, with the certificate its site settings name:
//   zp_trustedcaller_testclient [--Zephrin.SiteConfig=FILE] own|backup|own-thread|own-thread-backup
// creates the probe, calls the method and prints the answer as eight hex digits (the creation's failure
// when it could not be made). The site comes from ZP_SITE. Test code only.
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "TrustedCallerIds.h"

#include <Ice/Ice.h>
#include <TrustedCallerProbe.h>

#include <cstdio>
#include <memory>
#include <string>

namespace helper::trustedcaller_testclient
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    CMessageLoop loop;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    const std::string method = argc > 1 ? argv[argc - 1] : "";
    RemoteQI qi{"ITrustedCallerProbe", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    HRESULT hr = CreateInstanceEx(zp::server::test::CLSID_TrustedCallerProbe, {}, 1, &qi, &object);
    if (SUCCEEDED(hr))
    {
        auto probe = Ice::uncheckedCast<ZpTrustedTest::ITrustedCallerProbePrx>(qi.itf);
        hr = Modal(
            [&]() -> HRESULT
            {
                if (method == "own")
                    return probe->OwnThreadsOnly();
                if (method == "backup")
                    return probe->OwnThreadsOrBackupClient();
                if (method == "own-thread")
                    return probe->FromOwnThread(false);
                if (method == "own-thread-backup")
                    return probe->FromOwnThread(true);
                return E_INVALIDARG;
            });
    }
    std::printf("%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::trustedcaller_testclient
