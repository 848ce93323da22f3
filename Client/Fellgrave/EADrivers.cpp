/*
 * Starts the performance history and spectrum analyzer viewers by driving their automation
 * documents through Ice proxies. Each launch uses a local driver of its own, which creates the
 * document, sends the frequency range, then the launch values, and lets the document go. The
 * launch methods return nothing, and the results of the proxy calls are dropped on the way.
 */
#include "Client/Fellgrave/EADrivers.h"

#include "Common/AutomationDriver.h"

#include "Com/Variant.h"
#include "Remote/VariantWire.h"

#include "Kestling.h"
#include "SpectrumAnalyzer.h"

namespace
{
using EAHistoryPrx = Zephrin::Kestling::IPerformanceStatisticsViewPrx;
using EAAnalyzerPrx = Zephrin::SpectrumAnalyzer::ISpectrumAnalyzerPrx;

class CEAHistoryDriver final : public CAutomationDriver
{
public:
    CEAHistoryDriver() : CAutomationDriver("IPerformanceStatisticsView") {}
    void SetFreqRange(double start, double stop)
    {
        (void)InvokeHelper<EAHistoryPrx>(
            [&](EAHistoryPrx& view)
            {
                // Reaching the return means the proxy call came back without an exception, which
                // is what S_OK reports to InvokeHelper.
                view.SetFreqRange(start, stop);
                return S_OK;
            });
    }
    void LaunchPSVWithThreshNames(long uid, const std::string& classId, const std::string& server, long token,
                                  const std::string& label, short units, const VARIANT* names)
    {
        std::shared_ptr<Zephrin::Types::Variant> wire;
        // Used when names is null, since the conversion is given a VARIANT and not a pointer. It
        // owns nothing, so it needs no VariantClear.
        VARIANT empty;
        VariantInit(&empty);
        (void)zp::remote::VariantToWire(names ? *names : empty, wire);
        (void)InvokeHelper<EAHistoryPrx>(
            [&](EAHistoryPrx& view)
            {
                // The proxy takes 32-bit integers. The document's uid and token came in as int
                // through its own servant, so the casts give back the same values.
                view.LaunchPSVWithThreshNames(static_cast<int>(uid), classId, server, static_cast<int>(token),
                                              label, units, wire);
                return S_OK;
            });
    }
};

class CEAAnalyzerDriver final : public CAutomationDriver
{
public:
    CEAAnalyzerDriver() : CAutomationDriver("ISpectrumAnalyzer") {}
    void SetFreqRange(double start, double stop)
    {
        (void)InvokeHelper<EAAnalyzerPrx>(
            [&](EAAnalyzerPrx& viewer)
            {
                viewer.SetFreqRange(start, stop);
                return S_OK;
            });
    }
    void Launch(long uid, const std::string& classId, const std::string& server, long token, short units,
                const std::string& label)
    {
        (void)InvokeHelper<EAAnalyzerPrx>(
            [&](EAAnalyzerPrx& viewer)
            {
                // Here the units go before the label, the reverse of the history viewer's call.
                viewer.Launch(static_cast<int>(uid), classId, server, static_cast<int>(token), units, label);
                return S_OK;
            });
    }
};
} // namespace

void CEADriverLauncher::LaunchPerformanceHistory(double startMHz, double stopMHz, long uid,
                                                 const std::string& classId, const std::string& server,
                                                 long token, const std::string& label, short units,
                                                 const VARIANT* names)
{
    CEAHistoryDriver driver;
    if (!driver.CreateDispatch(Zephrin::Kestling::ProgIDPerformanceHistoryView))
        return;
    // Sent before the launch, so the range is already there when the launch values arrive.
    driver.SetFreqRange(startMHz, stopMHz);
    driver.LaunchPSVWithThreshNames(uid, classId, server, token, label, units, names);
    driver.DetachDispatch();
}

void CEADriverLauncher::LaunchSpectrumAnalyzer(double startMHz, double stopMHz, long uid,
                                               const std::string& classId, const std::string& server,
                                               long token, short units, const std::string& label)
{
    CEAAnalyzerDriver driver;
    if (!driver.CreateDispatch(Zephrin::SpectrumAnalyzer::ProgIDSpectrumAnalyzer))
        return;
    driver.SetFreqRange(startMHz, stopMHz);
    driver.Launch(uid, classId, server, token, units, label);
    // Comes last, since both calls above go through the dispatch that is given up here.
    driver.DetachDispatch();
}
