// Pimbrook, the hierarchy model server: the class Pimbrookel on the side-server frame, single-threaded.
#include "Server/ZPPimbrookel/Maintenance.h"
#include "Server/ZPPimbrookel/Pimbrookel.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/SideServer/SideServerFrame.h"

#include "Interfaces/Slice/SideServerClasses.h"

namespace
{
using namespace zp::server;

constexpr const char* kAppId = "{9D40269F-8769-11D1-854C-00A024165DD0}";
constexpr const char* kLibId = "{5D9C0FE0-4C92-11D1-8019-00E029058E5A}";
} // namespace

int main(int argc, char* argv[])
{
    SideServerDescription description;
    description.variant = SideServerVariant::Pimbrook;
    // The object registry and the cached members in Pimbrookel.cpp take no lock of their own, so
    // they depend on calls being made one at a time.
    description.apartment = zp::remote::ApartmentModel::SingleThreaded;
    description.appId = {kAppId, "Pimbrook", {}};
    description.typeLib = {kLibId, "1.0", "Pimbrookel 1.0 Type Library"};
    zp::com::ClassRegistration pimbrookel{.clsid = CLSID_Pimbrookel,
                                          .description = "Pimbrookel Class",
                                          .progId = "Pimbrookel.Pimbrookel.1",
                                          .versionIndependentProgId = "Pimbrookel.Pimbrookel",
                                          .typeLib = kLibId};
    // The factory is paired with its registration here; MakePimbrookel runs for a new object and
    // supplies its interfaces.
    description.classes = {{pimbrookel, pimbrook::MakePimbrookel}};

    // The description is moved into the frame, so it must be complete by now and must not be read
    // afterwards.
    CSideServerFrame frame(std::move(description));
    // Both switches have to be known before Run scans the command line. This one ignores its
    // operands, because the path comes from the server settings.
    frame.OnSwitch("dbinit", [](const ScannedSwitch&) { return pimbrook::CreateHierarchyDatabase(); });
    frame.OnSwitch(kEvolveDB,
                   [](const ScannedSwitch& scanned)
                   {
                       // The console exists only while the switch is being handled.
                       CMaintenanceConsole console;
                       return pimbrook::EvolveHierarchyDatabase(scanned.operands, console);
                   });
    return frame.Run(argc, argv);
}
