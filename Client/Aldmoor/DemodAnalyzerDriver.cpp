/*
 * Forwards each call to the demodulation analyzer through InvokeHelper, which is handed a lambda
 * that makes the one remote call on the typed proxy. The result of InvokeHelper is discarded, so
 * callers get no sign of whether a call reached the analyzer. The lambdas capture the parameters
 * by reference and therefore must run before the method returns.
 */
#include "Client/Aldmoor/DemodAnalyzerDriver.h"

#include "Tolvane.h"

CDemodAnalyzerDriver::CDemodAnalyzerDriver() : CAutomationDriver("IDemodAnalyzer") {}

void CDemodAnalyzerDriver::LaunchDemodAnalyzerSnapshot(long lSnapshotUid, long lToken,
                                                       const std::string& strServer)
{
    (void)InvokeHelper<Zephrin::Tolvane::IDemodAnalyzerPrx>(
        [&](Zephrin::Tolvane::IDemodAnalyzerPrx& analyzer)
        {
            // The token comes before the server here, but after it in LaunchDemodAnalyzer. The
            // casts narrow to the interface's int, so values must fit in it.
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
            // The path and the server are both strings, so swapping them would still compile.
            analyzer.LaunchDemodAnalyzerImport(strPath, static_cast<int>(lToken), strServer);
            return S_OK;
        });
}

void CDemodAnalyzerDriver::LaunchDemodAnalyzer(long lUid, const std::string& strServerClassId,
                                               const std::string& strServer, long lToken, short nUnits,
                                               const std::string& strLabel)
{
    (void)InvokeHelper<Zephrin::Tolvane::IDemodAnalyzerPrx>(
        [&](Zephrin::Tolvane::IDemodAnalyzerPrx& analyzer)
        {
            // Three strings are passed here, two of them side by side: class ID first, then
            // server.
            analyzer.LaunchDemodAnalyzer(static_cast<int>(lUid), strServerClassId, strServer,
                                         static_cast<int>(lToken), nUnits, strLabel);
            return S_OK;
        });
}

void CDemodAnalyzerDriver::SetFreqRange(double dMin, double dMax)
{
    (void)InvokeHelper<Zephrin::Tolvane::IDemodAnalyzerPrx>(
        [&](Zephrin::Tolvane::IDemodAnalyzerPrx& analyzer)
        {
            // The limits go through as given, with no check of their order.
            analyzer.SetFreqRange(dMin, dMax);
            return S_OK;
        });
}

void CDemodAnalyzerDriver::SetJBNModelNumber(const std::string& strModel)
{
    (void)InvokeHelper<Zephrin::Tolvane::IDemodAnalyzerPrx>(
        [&](Zephrin::Tolvane::IDemodAnalyzerPrx& analyzer)
        {
            analyzer.SetJBNModelNumber(strModel);
            return S_OK;
        });
}
