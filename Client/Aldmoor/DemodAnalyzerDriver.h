// The client's driver of the demodulation analyzer's document ("DemodAnalyzer.Document"): the port launch,
// the import launch of Import QAM Data and the stored snapshot of the Snapshots dialog. No logic of its own;
// with no document attached (the creation failed) a call does nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

class CDemodAnalyzerDriver : public CAutomationDriver
{
public:
    CDemodAnalyzerDriver();

    void LaunchDemodAnalyzer(long lUid, const std::string& strServerClassId, const std::string& strServer,
                             long lToken, short nUnits, const std::string& strLabel);
    void SetFreqRange(double dMin, double dMax);
    void SetJBNModelNumber(const std::string& strModel);
    void LaunchDemodAnalyzerSnapshot(long lSnapshotUid, long lToken, const std::string& strServer);
    void LaunchDemodAnalyzerImport(const std::string& strPath, long lToken, const std::string& strServer);
};
