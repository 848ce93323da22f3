// The client's driver of the demodulation analyzer's document ("DemodAnalyzer.Document"): the import launch
// of Import QAM Data. No logic of its own; with no document attached (the creation failed) a call does
// nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

class CDemodAnalyzerDriver : public CAutomationDriver
{
public:
    CDemodAnalyzerDriver();

    void LaunchDemodAnalyzerImport(const std::string& strPath, long lToken, const std::string& strServer);
};
