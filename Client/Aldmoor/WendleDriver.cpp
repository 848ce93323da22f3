#include "Client/Aldmoor/WendleDriver.h"

#include "Remote/VariantWire.h"

#include "Wendle.h"

CWendleDriver::CWendleDriver() : CAutomationDriver("IWendle") {}

void CWendleDriver::MVHistoricalWithThreshNames(long lSnapshotUid, long lToken, const std::string& strServer,
                                                const VARIANT* thresholdNames)
{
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
