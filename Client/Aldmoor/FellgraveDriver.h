// The client's driver of the enhanced alarm view's document ("Fellgrave.Document"): the port launch. No
// logic of its own; results are not checked, and with no document attached a call does nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

struct VARIANT;

class CFellgraveDriver : public CAutomationDriver
{
public:
    CFellgraveDriver();

    void SetFreqRange(double dStart, double dStop);
    // portAlarmIds: the port's alarm ids or an empty VARIANT (the client's launch sends none);
    // thresholdNames: a VARIANT holding a 1-D array of the four threshold names.
    void RunWithThreshNames(long lToken, const std::string& strServer, const std::string& strLabel,
                            long lPortUid, const VARIANT* portAlarmIds, long lExistOnly, short nUnits,
                            const VARIANT* thresholdNames);
};
