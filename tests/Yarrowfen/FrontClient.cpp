// A remote client of the front for the dead-client case: creates the front's JBNPortManager, says "ready"
// with its pid and waits to be killed.
#include "Server/ForwardingFront/FrontClasses.h"

#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace helper::yarrowfen_client
{
// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::MultiThreaded,
                                                      nullptr, zp::remote::ProcessRole::Client)))
        return 1;
    zp::remote::RemoteQI qi{"IJBNPortProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(zp::front::CLSID_JBNPortManagerFwd, {}, 1, &qi, &object)))
        return 2;
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
} // namespace helper::yarrowfen_client
