// The client's driver of the live spectrum viewer's document ("Wendle.Document"): the stored live-view
// snapshot and the port launch. No logic of its own; with no document attached (the creation failed) a call
// does nothing.
#pragma once

#include "Com/Variant.h"
#include "Common/AutomationDriver.h"

#include <string>

class CWendleDriver : public CAutomationDriver
{
public:
    CWendleDriver();

    // thresholdNames: a 1-D array of the four threshold names.
    void LaunchMVWithThreshNames(long lUid, const std::string& strServerClassId, const std::string& strServer,
                                 long lToken, const std::string& strLabel, long lCardUid, short nSeverity,
                                 short nUnits, const VARIANT* thresholdNames);
    void MVHistoricalWithThreshNames(long lSnapshotUid, long lToken, const std::string& strServer,
                                     const VARIANT* thresholdNames);
};
