// A client of the central server's whole-unit synchronisations, with the certificate its site settings name:
//   zp_unitsync_testclient [--Zephrin.SiteConfig=FILE] from|to UID
// makes the system controller's object, calls SyncFromQNB (from) or SyncToQNB (to) for the UID and prints the
// answer as eight hex digits (the creation's failure when the object could not be made). The site comes
// from ZP_SITE. Test code only.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/Ice.h>

#include "BRENMARSHLibController.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace helper::unitsync_testclient
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    CMessageLoop loop;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    const std::string direction = argc > 2 ? argv[argc - 2] : "";
    const int uid = argc > 2 ? std::atoi(argv[argc - 1]) : 0;
    RemoteQI qi{"ISCBackupRestore", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    HRESULT hr = CreateInstanceEx(zp::server::CLSID_SystemControllerManager, {}, 1, &qi, &object);
    if (SUCCEEDED(hr))
    {
        auto sync = Ice::uncheckedCast<Zephrin::Brenmarsh::ISCBackupRestorePrx>(qi.itf);
        hr = Modal(
            [&]() -> HRESULT
            {
                if (direction == "from")
                    return sync->SyncFromQNB(uid);
                if (direction == "to")
                    return sync->SyncToQNB(uid);
                return E_INVALIDARG;
            });
    }
    std::printf("%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::unitsync_testclient
