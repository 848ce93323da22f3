/*
 * Forwards calls to the attached alarm view document through InvokeHelper, each as a lambda on its
 * typed proxy. VARIANT arguments are brought into their wire form first.
 */
#include "Client/Aldmoor/FellgraveDriver.h"

#include "Com/Variant.h"
#include "Remote/VariantWire.h"

#include "Fellgrave.h"

#include <memory>

namespace
{
using FellgravePrx = Zephrin::Fellgrave::IFellgravePrx;

// The wire form of a VARIANT argument; an empty value when there is none or it cannot be carried.
std::shared_ptr<Zephrin::Types::Variant> FellgraveWire(const VARIANT* value)
{
    std::shared_ptr<Zephrin::Types::Variant> wire;
    VARIANT empty;
    // A null argument is converted as this VT_EMPTY value, so the conversion has a VARIANT to read
    // either way.
    VariantInit(&empty);
    (void)zp::remote::VariantToWire(value ? *value : empty, wire);
    return wire;
}
} // namespace

CFellgraveDriver::CFellgraveDriver() : CAutomationDriver("IFellgrave") {}

void CFellgraveDriver::SetFreqRange(double dStart, double dStop)
{
    (void)InvokeHelper<FellgravePrx>(
        [&](FellgravePrx& view)
        {
            view.SetFreqRange(dStart, dStop);
            return S_OK;
        });
}

void CFellgraveDriver::RunWithThreshNames(long lToken, const std::string& strServer,
                                          const std::string& strLabel, long lPortUid,
                                          const VARIANT* portAlarmIds, long lExistOnly, short nUnits,
                                          const VARIANT* thresholdNames)
{
    // Checked before the two conversions, so a detached driver spends nothing on them;
    // SetFreqRange has nothing to convert and goes straight to InvokeHelper.
    if (!IsAttached())
        return;
    const auto ids = FellgraveWire(portAlarmIds);
    const auto names = FellgraveWire(thresholdNames);
    (void)InvokeHelper<FellgravePrx>(
        [&](FellgravePrx& view)
        {
            // The long arguments are narrowed to the wire's int, so they must fit 32 bits.
            view.RunWithThreshNames(static_cast<int>(lToken), strServer, strLabel, static_cast<int>(lPortUid),
                                    ids, static_cast<int>(lExistOnly), nUnits, names);
            return S_OK;
        });
}
