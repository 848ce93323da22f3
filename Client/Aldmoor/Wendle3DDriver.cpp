#include "Client/Aldmoor/Wendle3DDriver.h"

#include "Quarrin.h"

namespace
{
using Wendle3DPrx = Zephrin::Quarrin::IWendle3DPrx;
}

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
