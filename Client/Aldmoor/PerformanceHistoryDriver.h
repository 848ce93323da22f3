// The client's driver of the performance history viewer's document ("PerformanceHistoryView.Document"): the
// three methods the client calls. No logic of its own; results are not checked, and with no document
// attached (the creation failed) a call does nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include "Com/Types.h"

#include <string>

struct VARIANT;

class CPerformanceHistoryDriver : public CAutomationDriver
{
public:
    CPerformanceHistoryDriver();

    // thresholdNames: a VARIANT holding a 1-D array of the four threshold names (BSTRs).
    void LaunchPSVWithThreshNames(long lUID, const std::string& strServerClassId,
                                  const std::string& strServer, long lToken, const std::string& strLabel,
                                  short nUnits, const VARIANT* thresholdNames);
    void LaunchWithDatesAndThreshNames(long lUID, const std::string& strServerClassId,
                                       const std::string& strServer, long lToken, const std::string& strLabel,
                                       DATE dtStart, DATE dtStop, short nUnits,
                                       const VARIANT* thresholdNames);
    void SetFreqRange(double dStart, double dStop);
};
