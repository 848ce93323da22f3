// A client that holds a port manager object of the central server:
//   zp_portmanager_testclient [--Zephrin.SiteConfig=FILE] hold
// makes a JBNPortManager, prints the creation's answer as eight hex digits and then holds the object until
// its standard input ends (a test kills it meanwhile). The site comes from ZP_SITE. Test code only.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"

#include <cstdio>
#include <memory>
#include <string>

namespace helper::portmanager_testclient
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    CMessageLoop loop;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    RemoteQI qi{"IJBNPortProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    const HRESULT hr = CreateInstanceEx(zp::server::CLSID_JBNPortManager, {}, 1, &qi, &object);
    std::printf("%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin))
    {
    }
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::portmanager_testclient
