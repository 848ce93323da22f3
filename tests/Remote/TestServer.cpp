// The remoting tests' server: serves the test classes named by Zephrin.ClassIds in the apartment named by
// Zephrin.Apartment, as IceGrid starts it. Test code only.
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "TestObjects.h"

#include <Ice/Ice.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace helper::remote_testserver
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    // The apartment model is a setting of the server descriptor, read before the run time starts.
    Ice::StringSeq args(argv, argv + argc);
    const bool sta = Ice::createProperties(args)->getPropertyWithDefault("Zephrin.Apartment", "sta") != "mta";

    std::unique_ptr<CMessageLoop> loop = sta ? std::make_unique<CMessageLoop>() : nullptr;
    const HRESULT hr = CRemoteRuntime::Initialize(
        argc, argv, sta ? ApartmentModel::SingleThreaded : ApartmentModel::MultiThreaded, loop.get(),
        ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "test server: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    if (sta)
        if (const HRESULT filtered = CoRegisterMessageFilter(std::make_shared<test::CTestMessageFilter>());
            FAILED(filtered))
        {
            std::fprintf(stderr, "test server: no message filter: %s\n", HResultText(filtered).c_str());
            return 1;
        }

    std::istringstream ids(CRemoteRuntime::Setting("Zephrin.ClassIds"));
    for (std::string text; ids >> text;)
    {
        CLSID clsid;
        if (FAILED(GUIDFromString(text, &clsid)))
            continue;
        const bool front = clsid == test::CLSID_TestFront;
        if (FAILED(CoRegisterClassObject(
                clsid, front ? ObjectMaker(test::MakeFrontObject) : ObjectMaker(test::MakeTestObject),
                nullptr)))
            std::fprintf(stderr, "test server: cannot register %s\n", text.c_str());
    }
    RunServer(loop.get());
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::remote_testserver
