#include "Client/Aldmoor/DemodAnalyzerDriver.h"

#include "Tolvane.h"

CDemodAnalyzerDriver::CDemodAnalyzerDriver() : CAutomationDriver("IDemodAnalyzer") {}

void CDemodAnalyzerDriver::LaunchDemodAnalyzerSnapshot(long lSnapshotUid, long lToken,
                                                       const std::string& strServer)
{
    (void)InvokeHelper<Zephrin::Tolvane::IDemodAnalyzerPrx>(
        [&](Zephrin::Tolvane::IDemodAnalyzerPrx& analyzer)
        {
            analyzer.LaunchDemodAnalyzerSnapshot(static_cast<int>(lSnapshotUid), static_cast<int>(lToken),
                                                 strServer);
            return S_OK;
        });
}

void CDemodAnalyzerDriver::LaunchDemodAnalyzerImport(const std::string& strPath, long lToken,
                                                     const std::string& strServer)
{
    (void)InvokeHelper<Zephrin::Tolvane::IDemodAnalyzerPrx>(
        [&](Zephrin::Tolvane::IDemodAnalyzerPrx& analyzer)
        {
            analyzer.LaunchDemodAnalyzerImport(strPath, static_cast<int>(lToken), strServer);
            return S_OK;
        });
}
