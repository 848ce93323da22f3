// The client's driver of the outside spectrum analyzer viewer's document ("SpectrumAnalyzer.Document"): the
// stored spectrum-analyzer snapshot and the port launch. No logic of its own; with no document attached a
// call does nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

class CSpectrumAnalyzerDriver : public CAutomationDriver
{
public:
    CSpectrumAnalyzerDriver();

    void Launch(long lUid, const std::string& strServerClassId, const std::string& strServer, long lToken,
                short nUnits, const std::string& strLabel);
    void LaunchSnapshot(long lSnapshotUid, long lToken, const std::string& strServer);
    void SetFreqRange(double dMin, double dMax);
    void SetModelNumber(const std::string& strModel);
};
