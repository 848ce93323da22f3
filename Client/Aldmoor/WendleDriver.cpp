/*
 * Forwards two calls to the live viewer's remote document, each as a lambda run by the base
 * class's InvokeHelper, whose result is dropped. Both first convert the threshold names to a wire
 * variant, because the proxy takes that form and not a VARIANT.
 */
#include "Client/Aldmoor/WendleDriver.h"

#include "Remote/VariantWire.h"

#include "Wendle.h"

CWendleDriver::CWendleDriver() : CAutomationDriver("IWendle") {}

void CWendleDriver::LaunchMVWithThreshNames(long lUid, const std::string& strServerClassId,
                                            const std::string& strServer, long lToken,
                                            const std::string& strLabel, long lCardUid, short nSeverity,
                                            short nUnits, const VARIANT* thresholdNames)
{
    // Leaves before the names are converted, as that work is of no use without a document.
    if (!IsAttached())
        return;
    std::shared_ptr<Zephrin::Types::Variant> names;
    // Stands in when the caller passes no names: the null pointer then goes over as an empty
    // variant.
    VARIANT empty;
    VariantInit(&empty);
    (void)zp::remote::VariantToWire(thresholdNames ? *thresholdNames : empty, names);
    (void)InvokeHelper<Zephrin::Wendle::IWendlePrx>(
        [&](Zephrin::Wendle::IWendlePrx& viewer)
        {
            viewer.LaunchMVWithThreshNames(static_cast<int>(lUid), strServerClassId, strServer,
                                           static_cast<int>(lToken), strLabel, static_cast<int>(lCardUid),
                                           nSeverity, nUnits, names);
            return S_OK;
        });
}

void CWendleDriver::MVHistoricalWithThreshNames(long lSnapshotUid, long lToken, const std::string& strServer,
                                                const VARIANT* thresholdNames)
{
    // The same early exit as in the launch, ahead of the conversion.
    if (!IsAttached())
        return;
    std::shared_ptr<Zephrin::Types::Variant> names;
    VARIANT empty;
    VariantInit(&empty);
    (void)zp::remote::VariantToWire(thresholdNames ? *thresholdNames : empty, names);
    (void)InvokeHelper<Zephrin::Wendle::IWendlePrx>(
        [&](Zephrin::Wendle::IWendlePrx& viewer)
        {
            viewer.MVHistoricalWithThreshNames(static_cast<int>(lSnapshotUid), static_cast<int>(lToken),
                                               strServer, names);
            return S_OK;
        });
}
