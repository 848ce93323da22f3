// The central server's message filter and its table.
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include "Com/ThreadWait.h"

#include <algorithm>
#include <array>

namespace zp::server
{
namespace
{
struct Refused
{
    std::string_view iid;
    std::string_view accepted; // the one operation accepted all the same, or empty
};

constexpr std::array<Refused, 21> kRefused{{
    {"ISpectrumAnalyzerData", "SAReadTrace"},
    {"IWendleData", "MVReadTrace"},
    {"IDemodulationData", "DemodReadTrace"},
    {"IProcessEvent", {}},
    {"IMonitoringPlanEdit", {}},
    {"IQNBManagement", "IsInitialized"},
    {"IAlarmClear", {}},
    {"IPerformanceDataView", {}},
    {"ISystemControllerProperties", {}},
    {"IAlarmSetup", {}},
    {"IConfigReport", {}},
    {"IFirmwareUpdate", {}},
    {"IQNBProperties", {}},
    {"IJBNProperties", {}},
    {"IJBNPortProperties", {}},
    {"IJBNManagement", {}},
    {"IJBNPortManagement", {}},
    {"IZDAProperties", {}},
    {"IZDAManagement", {}},
    {"IZDABroadcast", {}},
    {"IBroadcastEdit", {}},
}};

// The operations that every facet answers for the run time: what IUnknown's QueryInterface stands for.
bool IsUnknownOperation(std::string_view operation)
{
    return operation == "ice_isA" || operation == "ice_ping" || operation == "ice_id" ||
           operation == "ice_ids";
}
} // namespace

bool MessageFilter::accepts(std::string_view iid, std::string_view operation)
{
    if (IsUnknownOperation(operation))
        return true;
    const auto it =
        std::find_if(kRefused.begin(), kRefused.end(), [&](const Refused& r) { return r.iid == iid; });
    if (it == kRefused.end())
        return true;
    return !it->accepted.empty() && it->accepted == operation;
}

bool MessageFilter::acceptsEventsNow()
{
    // Asked on the waiting thread itself: its innermost wait and the transactions of the code that waits.
    return zp::com::BlockingWaitDepth() > 0 && zp::com::InnermostWait() == zp::com::WaitKind::Device &&
           zp::com::OpenUpdateTransactions() == 0;
}

DWORD MessageFilter::HandleInComingCall(DWORD dwCallType, DWORD,
                                        const zp::remote::INTERFACEINFO* pInterfaceInfo)
{
    if (dwCallType != zp::remote::CALLTYPE_TOPLEVEL_CALLPENDING)
        return zp::remote::SERVERCALL_ISHANDLED;
    if (!pInterfaceInfo)
        return zp::remote::SERVERCALL_RETRYLATER;
    if (accepts(pInterfaceInfo->iid, pInterfaceInfo->operation))
        return zp::remote::SERVERCALL_ISHANDLED;
    if (pInterfaceInfo->iid == "IProcessEvent" && acceptsEventsNow())
        return zp::remote::SERVERCALL_ISHANDLED;
    return zp::remote::SERVERCALL_RETRYLATER;
}

DWORD MessageFilter::RetryRejectedCall(DWORD, DWORD)
{
    return 101;
}

DWORD MessageFilter::MessagePending(DWORD, DWORD)
{
    return zp::remote::PENDINGMSG_WAITNOPROCESS;
}
} // namespace zp::server
