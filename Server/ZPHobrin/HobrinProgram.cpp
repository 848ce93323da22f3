// Hobrin, the snapshot catalogue: a single-threaded side server whose five snapshot logs save and open the
// viewers' snapshots, with its maintenance switches.
#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/HobrinMaintenance.h"
#include "Server/ZPHobrin/SnapshotLogs.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ServerCommon/SwitchScanner.h"
#include "Server/SideServer/SideServerFrame.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include <string>

int main(int argc, char* argv[])
{
    using namespace zp::server;
    SideServerDescription description;
    description.variant = SideServerVariant::Hobrin;
    description.apartment = zp::remote::ApartmentModel::SingleThreaded;
    description.appId = {zp::hobrin::kAppId, "Hobrin", {}};
    description.typeLib = {zp::hobrin::kLibId, "1.0", "Hobrin 1.0 Type Library"};
    description.classes = zp::hobrin::HobrinClasses();

    // EvolveDB counts the command line's entries; the run time's own arguments are not among them.
    std::size_t entries = 0;
    for (int i = 0; i < argc; ++i)
        entries += IsRuntimeArgument(argv[i]) ? 0 : 1;

    CSideServerFrame frame(std::move(description));
    frame.OnSwitch(kDbInit, [](const ScannedSwitch&) { return zp::hobrin::CreateHobrinDatabase(); });
    frame.OnSwitch(kConvertTime,
                   [](const ScannedSwitch&)
                   {
                       // A database that cannot be opened ends the switch silently; an error of the
                       // database fails it.
                       return zp::hobrin::ConvertHobrinTime() == CALL_MISC_OSTORE_ERROR ? E_FAIL : S_OK;
                   });
    // RegServer removes the old entries first.
    frame.OnSwitch(kRegServer,
                   [&frame](const ScannedSwitch&)
                   {
                       const std::string self = ExecutablePath();
                       (void)frame.UnregisterServer(self);
                       return frame.RegisterServer(self);
                   });
    frame.OnSwitch(kEvolveDB,
                   [entries](const ScannedSwitch& s)
                   {
                       CMaintenanceConsole console;
                       return zp::hobrin::EvolveHobrinDatabase(entries, s.operands, console);
                   });
    return frame.Run(argc, argv);
}
