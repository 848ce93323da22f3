#include "Client/Aldmoor/DemodAnalyzerDriver.h"

#include "Tolvane.h"

CDemodAnalyzerDriver::CDemodAnalyzerDriver() : CAutomationDriver("IDemodAnalyzer") {}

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
