// A caller of the hierarchy model's firmware relay with the certificate its site settings name:
//   zp_siterights_firmwareclient [--Zephrin.SiteConfig=FILE] UID STATUS
// creates a Pimbrookel object, calls QNBFirmwareStatusUpdate(UID, STATUS) and prints the answer as eight hex
// digits (the creation's failure when it could not be made). The site comes from ZP_SITE. Test code only.
#include "Interfaces/Slice/SideServerClasses.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "PIMBROOKLib.h"

#include <Ice/Ice.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace helper::siterights_firmwareclient
{
using namespace zp::remote;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: zp_siterights_firmwareclient UID STATUS\n");
        CRemoteRuntime::Uninitialize();
        return 1;
    }
    const int uid = std::atoi(argv[argc - 2]);
    const int status = std::atoi(argv[argc - 1]);
    RemoteQI qi{"IQNBFirmwareStatusUpdate", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    HRESULT hr = CreateInstanceEx(CLSID_Pimbrookel, {}, 1, &qi, &object);
    if (SUCCEEDED(hr))
    {
        auto firmware = Ice::uncheckedCast<Zephrin::Pimbrook::IQNBFirmwareStatusUpdatePrx>(qi.itf);
        hr = Modal([&] { return firmware->QNBFirmwareStatusUpdate(uid, status); });
    }
    std::printf("%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::siterights_firmwareclient
