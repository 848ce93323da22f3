// The client's driver of the outside spectrum analyzer viewer's document ("SpectrumAnalyzer.Document"): the
// stored spectrum-analyzer snapshot. No logic of its own; with no document attached a call does nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

class CSpectrumAnalyzerDriver : public CAutomationDriver
{
public:
    CSpectrumAnalyzerDriver();

    void LaunchSnapshot(long lSnapshotUid, long lToken, const std::string& strServer);
};
