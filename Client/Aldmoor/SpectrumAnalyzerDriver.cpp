#include "Client/Aldmoor/SpectrumAnalyzerDriver.h"

#include "SpectrumAnalyzer.h"

CSpectrumAnalyzerDriver::CSpectrumAnalyzerDriver() : CAutomationDriver("ISpectrumAnalyzer") {}

void CSpectrumAnalyzerDriver::LaunchSnapshot(long lSnapshotUid, long lToken, const std::string& strServer)
{
    (void)InvokeHelper<Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx>(
        [&](Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx& viewer)
        {
            viewer.LaunchSnapshot(static_cast<int>(lSnapshotUid), static_cast<int>(lToken), strServer);
            return S_OK;
        });
}
