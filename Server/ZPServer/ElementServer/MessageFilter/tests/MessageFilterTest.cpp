// The message filter alone: every call type, a missing interface info, and the table of refused interfaces
// with their exceptions and what stands for IUnknown.
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace zp::server
{
namespace
{
using namespace zp::remote;

TEST(MessageFilterTest, OnlyAPendingTopLevelCallIsJudged)
{
    MessageFilter filter;
    const INTERFACEINFO refused{"IWendleData", "MVConnect"};
    for (DWORD type : {CALLTYPE_TOPLEVEL, CALLTYPE_NESTED, CALLTYPE_ASYNC, CALLTYPE_ASYNC_CALLPENDING})
    {
        EXPECT_EQ(SERVERCALL_ISHANDLED, filter.HandleInComingCall(type, 0, &refused)) << type;
        EXPECT_EQ(SERVERCALL_ISHANDLED, filter.HandleInComingCall(type, 0, nullptr)) << type;
    }
    EXPECT_EQ(SERVERCALL_RETRYLATER, filter.HandleInComingCall(CALLTYPE_TOPLEVEL_CALLPENDING, 0, &refused));
    EXPECT_EQ(SERVERCALL_RETRYLATER, filter.HandleInComingCall(CALLTYPE_TOPLEVEL_CALLPENDING, 0, nullptr));
    EXPECT_EQ(101u, filter.RetryRejectedCall(0, REJECT_RETRYLATER));
    EXPECT_EQ(PENDINGMSG_WAITNOPROCESS, filter.MessagePending(0, 0));
}

TEST(MessageFilterTest, TheTableWhileTheMainThreadWaits)
{
    struct Case
    {
        const char* iid;
        const char* operation;
        bool runs;
    };
    const Case cases[] = {
        {"IWendleData", "MVReadTrace", true},
        {"IWendleData", "MVConnect", false},
        {"ISpectrumAnalyzerData", "SAReadTrace", true},
        {"ISpectrumAnalyzerData", "SAConnect", false},
        {"IDemodulationData", "DemodReadTrace", true},
        {"IDemodulationData", "DemodConnect", false},
        {"IQNBManagement", "IsInitialized", true},
        {"IQNBManagement", "AddQNB", false},
        // An exception belongs to its own interface only.
        {"IJBNManagement", "IsInitialized", false},
        {"IProcessEvent", "ProcessEvent", false},
        {"IMonitoringPlanEdit", "x", false},
        {"IAlarmClear", "x", false},
        {"IPerformanceDataView", "x", false},
        {"ISystemControllerProperties", "x", false},
        {"IAlarmSetup", "x", false},
        {"IConfigReport", "x", false},
        {"IFirmwareUpdate", "x", false},
        {"IQNBProperties", "x", false},
        {"IJBNProperties", "x", false},
        {"IJBNPortProperties", "x", false},
        {"IJBNPortManagement", "x", false},
        {"IZDAProperties", "x", false},
        {"IZDAManagement", "x", false},
        {"IZDABroadcast", "x", false},
        {"IBroadcastEdit", "x", false},
        // Interfaces not listed run.
        {"IQNBBackupCfg", "GetBackupCfg", true},
        {"IQNBRestore", "x", true},
        {"IPackageFirmwareUpdate", "x", true},
        {"IQNBPropertiesEx", "x", true},
        {"ISCBackupCfg", "x", true},
        {"ISCBackupRestore", "x", true},
        // What stands for IUnknown runs on any facet.
        {"", "Release", true},
        {"IClassFactory", "CreateInstance", true},
        {"IWendleData", "ice_isA", true},
        {"IProcessEvent", "ice_ping", true},
        {"IQNBManagement", "ice_id", true},
        {"IZDAManagement", "ice_ids", true},
        // Names compare whole, in their case.
        {"iwendledata", "MVConnect", true},
        {"IWendleData", "mvreadtrace", false},
    };
    MessageFilter filter;
    for (const auto& c : cases)
    {
        const INTERFACEINFO info{c.iid, c.operation};
        EXPECT_EQ(c.runs ? SERVERCALL_ISHANDLED : SERVERCALL_RETRYLATER,
                  filter.HandleInComingCall(CALLTYPE_TOPLEVEL_CALLPENDING, 10, &info))
            << c.iid << "::" << c.operation;
    }
}
} // namespace
} // namespace zp::server
