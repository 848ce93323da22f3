/*
 * Forwards the 3D view's calls to its remote document. Each method puts one proxy call in a lambda
 * and hands it to the base class's InvokeHelper; the result is dropped, so callers get no error
 * code back. LaunchWendle3D first turns its three arrays into wire variants.
 */
#include "Client/Aldmoor/Wendle3DDriver.h"

#include "Com/Variant.h"
#include "Remote/VariantWire.h"

#include "Wendle3D.h"

#include <memory>

namespace
{
using Wendle3DPrx = Zephrin::Wendle3D::IWendle3DPrx;

// Gives a null pointer the same path as a value: it is converted as an empty variant, so an
// omitted array needs no special case in the caller.
std::shared_ptr<Zephrin::Types::Variant> Wendle3DWire(const VARIANT* value)
{
    std::shared_ptr<Zephrin::Types::Variant> wire;
    VARIANT empty;
    VariantInit(&empty);
    (void)zp::remote::VariantToWire(value ? *value : empty, wire);
    return wire;
}
} // namespace

CWendle3DDriver::CWendle3DDriver() : CAutomationDriver("IWendle3D") {}

void CWendle3DDriver::FATMV3DHistorical(long lSnapshotUid, long lToken, const std::string& strServer)
{
    (void)InvokeHelper<Wendle3DPrx>(
        [&](Wendle3DPrx& viewer)
        {
            viewer.FATMV3DHistorical(static_cast<int>(lSnapshotUid), static_cast<int>(lToken), strServer);
            return S_OK;
        });
}

void CWendle3DDriver::FAPMV3DHistorical(long lSnapshotUid, long lToken, const std::string& strServer)
{
    (void)InvokeHelper<Wendle3DPrx>(
        [&](Wendle3DPrx& viewer)
        {
            viewer.FAPMV3DHistorical(static_cast<int>(lSnapshotUid), static_cast<int>(lToken), strServer);
            return S_OK;
        });
}

void CWendle3DDriver::LaunchWendle3D(long lUid, const std::string& strServerClassId,
                                     const std::string& strServer, long lToken, const VARIANT* portNames,
                                     const VARIANT* cardUids, const VARIANT* portUids, short nPortCount,
                                     short nUnits)
{
    // Checked before the conversions, so no array is converted when there is no document to
    // receive it. The two historical calls convert nothing and go straight to InvokeHelper.
    if (!IsAttached())
        return;
    const auto names = Wendle3DWire(portNames);
    const auto cards = Wendle3DWire(cardUids);
    const auto ports = Wendle3DWire(portUids);
    (void)InvokeHelper<Wendle3DPrx>(
        [&](Wendle3DPrx& viewer)
        {
            viewer.LaunchWendle3D(static_cast<int>(lUid), strServerClassId, strServer,
                                  static_cast<int>(lToken), names, cards, ports, nPortCount, nUnits);
            return S_OK;
        });
}
