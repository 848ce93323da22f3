/*
 * Forwards four calls to the outside spectrum analyzer viewer through the base class's
 * InvokeHelper. Each method wraps one proxy call in a lambda, to which InvokeHelper passes the
 * typed viewer proxy. The result is dropped, so a caller does not learn whether the viewer took
 * the call.
 */
#include "Client/Aldmoor/SpectrumAnalyzerDriver.h"

#include "SpectrumAnalyzer.h"

CSpectrumAnalyzerDriver::CSpectrumAnalyzerDriver() : CAutomationDriver("ISpectrumAnalyzer") {}

void CSpectrumAnalyzerDriver::LaunchSnapshot(long lSnapshotUid, long lToken, const std::string& strServer)
{
    (void)InvokeHelper<Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx>(
        [&](Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx& viewer)
        {
            // The proxy call takes ints, so both longs are narrowed; where long has 64 bits, a
            // value above 2147483647 would not arrive unchanged.
            viewer.LaunchSnapshot(static_cast<int>(lSnapshotUid), static_cast<int>(lToken), strServer);
            return S_OK;
        });
}

void CSpectrumAnalyzerDriver::Launch(long lUid, const std::string& strServerClassId,
                                     const std::string& strServer, long lToken, short nUnits,
                                     const std::string& strLabel)
{
    (void)InvokeHelper<Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx>(
        [&](Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx& viewer)
        {
            viewer.Launch(static_cast<int>(lUid), strServerClassId, strServer, static_cast<int>(lToken),
                          nUnits, strLabel);
            // Reached only when the proxy call returned without throwing.
            return S_OK;
        });
}

void CSpectrumAnalyzerDriver::SetFreqRange(double dMin, double dMax)
{
    (void)InvokeHelper<Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx>(
        [&](Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx& viewer)
        {
            viewer.SetFreqRange(dMin, dMax);
            return S_OK;
        });
}

void CSpectrumAnalyzerDriver::SetModelNumber(const std::string& strModel)
{
    (void)InvokeHelper<Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx>(
        [&](Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx& viewer)
        {
            viewer.SetModelNumber(strModel);
            return S_OK;
        });
}
