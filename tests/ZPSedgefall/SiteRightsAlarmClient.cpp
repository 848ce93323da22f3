// A client of the alarm server with the certificate its site settings name:
//   zp_siterights_alarmclient [--Zephrin.SiteConfig=FILE] TOKEN
// creates an AlarmManager, raises an alarm with the token and prints the answer as eight hex digits (the
// creation's failure when it could not be made). The site comes from ZP_SITE. Test code only.
#include "Interfaces/Slice/SideServerClasses.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace helper::siterights_alarmclient
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    const int token = argc > 1 ? std::atoi(argv[argc - 1]) : 0;
    RemoteQI qi{"IAlarmManager", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    HRESULT hr = CreateInstanceEx(CLSID_AlarmManager, {}, 1, &qi, &object);
    if (SUCCEEDED(hr))
    {
        auto manager = Ice::uncheckedCast<Zephrin::Sedgefall::IAlarmManagerPrx>(qi.itf);
        int id = 0;
        hr = Modal(
            [&]
            {
                return manager->NewAlarm({77, Zephrin::Sedgefall::ALARMS_MINOR, "by a peer", 24, 40000.0, 1},
                                         token, id);
            });
    }
    std::printf("%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::siterights_alarmclient
