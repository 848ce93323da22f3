// A client of the event list for the process tests: creates an EventListHandler, selects every event (token
// 101), prints "ready PARTS RESULT PID" and holds the object until its standard input ends; killed, it plays
// a client whose connection is lost. The site comes from ZP_SITE. Test code only.
#include "Server/ZPLathmere/LathmereIds.h"

#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "LATHMERELib.h"

#include <Ice/Ice.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace helper::lathmere_list_client
{
// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    using namespace zp::remote;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
    {
        std::printf("failed runtime\n");
        return 1;
    }
    int status = 0;
    {
        std::shared_ptr<CRemoteObject> object;
        RemoteQI qi{"IEventListHandler", nullptr, E_NOINTERFACE};
        const HRESULT hr = CreateInstanceEx(zp::lathmere::CLSID_EventListHandler, {}, 1, &qi, &object);
        if (FAILED(hr) || !qi.itf)
        {
            std::printf("failed create 0x%08X\n", static_cast<unsigned>(hr));
            status = 1;
        }
        else
        {
            auto list = Ice::uncheckedCast<Zephrin::Lathmere::IEventListHandlerPrx>(qi.itf);
            int parts = 0, result = -1;
            list->RetrieveEventList(101, 0, 0, 0, "", 0, {}, 0, 0x20, 2, parts, result);
            std::printf("ready %d %d %d\n", parts, result, static_cast<int>(::getpid()));
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line))
            {
            }
        }
    }
    CRemoteRuntime::Uninitialize();
    return status;
}
} // namespace helper::lathmere_list_client
