// The connection-point tests' server: serves the event-source class under the class ids named by
// Zephrin.ClassIds, single-threaded or (Zephrin.Apartment=mta) multithreaded, as IceGrid starts it. Test code
// only.
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "EventSourceObject.h"

#include <Ice/Ice.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace helper::sideserver_events_server
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    Ice::StringSeq args(argv, argv + argc);
    const bool sta = Ice::createProperties(args)->getPropertyWithDefault("Zephrin.Apartment", "sta") != "mta";
    std::unique_ptr<CMessageLoop> loop = sta ? std::make_unique<CMessageLoop>() : nullptr;
    const HRESULT hr = CRemoteRuntime::Initialize(
        argc, argv, sta ? ApartmentModel::SingleThreaded : ApartmentModel::MultiThreaded, loop.get(),
        ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "events test server: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    std::istringstream ids(CRemoteRuntime::Setting("Zephrin.ClassIds"));
    for (std::string text; ids >> text;)
    {
        CLSID clsid;
        if (FAILED(GUIDFromString(text, &clsid)) ||
            FAILED(CoRegisterClassObject(clsid, zp::sideserver::test::MakeEventSource, nullptr)))
            std::fprintf(stderr, "events test server: cannot register %s\n", text.c_str());
    }
    RunServer(loop.get());
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::sideserver_events_server
