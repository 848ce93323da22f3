// The enhanced alarm view's launch from the alarm list.
#include "Client/Aldmoor/Alarms/AlarmCommandCalls.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/FellgraveDriver.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Com/Variant.h"
#include "Ui/StringTable.h"

// Creates the viewer, packs ids and names, sets the range, runs it and lets go. The range must be
// set before the run.
bool LaunchEnhancedAlarmView(const EnhancedAlarmLaunch& launch)
{
    AddAlarmStrings();
    CFellgraveDriver driver;
    if (!driver.CreateDispatch(zp::ui::LoadResString(IDS_ALARM_ENHANCED_DOCUMENT)))
        return false;
    VARIANT ids;
    // A failed array does not stop the launch: the viewer gets an empty VARIANT instead. The same
    // holds for the names, and both can be cleared afterwards.
    if (FAILED(MakeEnhancedAlarmIds(launch.ids, &ids)))
        VariantInit(&ids);
    VARIANT names;
    if (FAILED(MakeThresholdNames(launch.thresholdNames, &names)))
        VariantInit(&names);
    driver.SetFreqRange(launch.dStartFreq, launch.dStopFreq);
    driver.RunWithThreshNames(launch.lToken, launch.strServer, launch.strLabel, launch.lPortUid, &ids,
                              launch.lReserved, launch.nUnits, &names);
    (void)VariantClear(&ids);
    (void)VariantClear(&names);
    // The viewer runs on by itself.
    driver.DetachDispatch();
    return true;
}
