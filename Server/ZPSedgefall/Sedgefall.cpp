// Sedgefall, the alarm server: the classes AlarmManager and EnhancedAlarm on the side-server frame
// (multithreaded), its switches DBINIT, ConvertTime, RegServer and UnregServer (each on the line carried out
// in line order; of RegServer and UnregServer only the first).
#include "AlarmDatabase.h"
#include "AlarmServer.h"
#include "EnhancedAlarm.h"

#include "Server/SideServer/SideServerFrame.h"

#include "Interfaces/Slice/SideServerClasses.h"

#include <string>
#include <utility>

namespace
{
using namespace zp::server;

// Describes the alarm server process (its application id, type library and two classes) and hands
// that description to a side-server frame, which runs the command line. The frame is given
// everything before Run: the two classes with their makers, the handlers of the database switches
// and the callback that stops the alarm server. What Run returns is the exit status.
constexpr const char* kAlarmAppId = "{529BC3C5-55B0-11D1-BD87-0000C019D9E8}";
constexpr const char* kAlarmLibId = "{529BC3C4-55B0-11D1-BD87-0000C019D9E8}";
} // namespace

int main(int argc, char* argv[])
{
    // Declared before the frame and so destroyed after it; the AfterRun callback holds a reference
    // to this object.
    zp::sedgefall::CAlarmServer server;

    SideServerDescription description;
    description.variant = SideServerVariant::Sedgefall;
    description.apartment = zp::remote::ApartmentModel::MultiThreaded;
    description.appId = {kAlarmAppId, "Sedgefall", {}};
    description.typeLib = {kAlarmLibId, "1.0", "Sedgefall 1.0 Type Library"};
    zp::com::ClassRegistration manager{.clsid = CLSID_AlarmManager,
                                       .description = "AlarmManager Class",
                                       .progId = "AlarmManager.AlarmManager.1",
                                       .versionIndependentProgId = "AlarmManager.AlarmManager",
                                       .programmable = true};
    zp::com::ClassRegistration enhanced{.clsid = CLSID_EnhancedAlarm,
                                        .description = "EnhancedAlarm Class",
                                        .progId = "Sedgefall.EnhancedAlarm.1",
                                        .versionIndependentProgId = "Sedgefall.EnhancedAlarm",
                                        .programmable = true};
    // AlarmManager's maker comes from the server object above, while EnhancedAlarm's comes from a
    // free function and does not involve that object.
    description.classes = {{manager, server.AlarmManagerMaker()},
                           {enhanced, zp::sedgefall::EnhancedAlarmMaker()}};

    CSideServerFrame frame(std::move(description));
    // Both switch handlers ignore the scanned switch, so nothing written with it on the line
    // changes what they do.
    frame.OnSwitch(kDbInit, [](const ScannedSwitch&) { return zp::sedgefall::CreateAlarmDatabase(); });
    frame.OnSwitch(kConvertTime, [](const ScannedSwitch&) { return zp::sedgefall::ConvertAlarmTimes(); });
    frame.AfterRun([&server] { server.Stop(); });
    return frame.Run(argc, argv);
}
