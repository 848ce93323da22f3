/*
 * Forwards calls to a remote performance statistics view through the proxy handling of
 * CAutomationDriver. Each method passes InvokeHelper a lambda that makes one call on the view, and
 * discards the result, so callers get no sign of failure. The two launch methods first convert the
 * threshold names to their wire form.
 */
#include "Client/Aldmoor/PerformanceHistoryDriver.h"

#include "Com/Variant.h"
#include "Remote/VariantWire.h"

#include "Kestling.h"

#include <memory>

namespace
{
using ViewPrx = Zephrin::Kestling::IPerformanceStatisticsViewPrx;

// The wire form of the names; an empty value when there are none or they cannot be carried.
std::shared_ptr<Zephrin::Types::Variant> Wire(const VARIANT* names)
{
    std::shared_ptr<Zephrin::Types::Variant> wire;
    VARIANT empty;
    // Stands in for a null pointer, so the conversion always has an initialized VARIANT to read.
    VariantInit(&empty);
    (void)zp::remote::VariantToWire(names ? *names : empty, wire);
    return wire;
}
} // namespace

CPerformanceHistoryDriver::CPerformanceHistoryDriver() : CAutomationDriver("IPerformanceStatisticsView") {}

void CPerformanceHistoryDriver::LaunchPSVWithThreshNames(long lUID, const std::string& strServerClassId,
                                                         const std::string& strServer, long lToken,
                                                         const std::string& strLabel, short nUnits,
                                                         const VARIANT* thresholdNames)
{
    // Tested first so that no names are converted when there is no document to receive them.
    if (!IsAttached())
        return;
    const auto names = Wire(thresholdNames);
    (void)InvokeHelper<ViewPrx>(
        [&](ViewPrx& view)
        {
            // The wire takes int, so the id and the token must fit in 32 bits; where long is 64
            // bits wide, a larger value would be cut.
            view.LaunchPSVWithThreshNames(static_cast<int>(lUID), strServerClassId, strServer,
                                          static_cast<int>(lToken), strLabel, nUnits, names);
            // Reports success once the call has returned, as the lambda gets no status value from
            // the view.
            return S_OK;
        });
}

void CPerformanceHistoryDriver::LaunchWithDatesAndThreshNames(long lUID, const std::string& strServerClassId,
                                                              const std::string& strServer, long lToken,
                                                              const std::string& strLabel, DATE dtStart,
                                                              DATE dtStop, short nUnits,
                                                              const VARIANT* thresholdNames)
{
    if (!IsAttached())
        return;
    const auto names = Wire(thresholdNames);
    (void)InvokeHelper<ViewPrx>(
        [&](ViewPrx& view)
        {
            // The start and stop dates go through unchanged and are not compared here, so their
            // order is up to the caller.
            view.LaunchWithDatesAndThreshNames(static_cast<int>(lUID), strServerClassId, strServer,
                                               static_cast<int>(lToken), strLabel, dtStart, dtStop, nUnits,
                                               names);
            return S_OK;
        });
}

// Has no argument to convert, so it leaves the unattached case to InvokeHelper instead of testing
// for it. The two limits are passed on unchecked.
void CPerformanceHistoryDriver::SetFreqRange(double dStart, double dStop)
{
    (void)InvokeHelper<ViewPrx>(
        [&](ViewPrx& view)
        {
            view.SetFreqRange(dStart, dStop);
            return S_OK;
        });
}
