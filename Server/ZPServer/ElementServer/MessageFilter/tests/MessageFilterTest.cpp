// The message filter alone: every call type, a missing interface info, the table of refused interfaces
// with their exceptions and what stands for IUnknown, and the units' events during the waits of an apartment
// thread (a unit call with and without an open update transaction, an outgoing call, one inside the other).
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include "Com/ThreadWait.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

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

// What the filter answers for a call that reaches the apartment now: the question is posted to the apartment
// as an incoming call is, and answered there by whatever wait pumps it. From any thread but the apartment's.
DWORD AskedOnTheApartment(zp::remote::CMessageLoop& loop, const INTERFACEINFO& info)
{
    std::promise<DWORD> answer;
    auto answered = answer.get_future();
    loop.Post(
        [&]
        { answer.set_value(MessageFilter().HandleInComingCall(CALLTYPE_TOPLEVEL_CALLPENDING, 0, &info)); });
    return answered.get();
}

// A unit call (a blocking call below the remoting layer) whose wait runs `during` on a call thread.
void UnitCall(const std::function<void()>& during)
{
    zp::com::RunBlockingCall("test unit call", during);
}

// An outgoing call to a peer whose wait runs `during` on a call thread.
void PeerCall(const std::function<void()>& during)
{
    EXPECT_EQ(S_OK, zp::remote::Modal(
                        [&]
                        {
                            during();
                            return S_OK;
                        }));
}

// The units' events run while the apartment waits on a unit with no update transaction open, and only then;
// during an outgoing call to a peer, and in the innermost wait of one inside a unit call, the table stays
// as it is; a unit call inside an outgoing call lets them in again. The rest of the table never changes.
TEST(SilentUnitMessageFilterTest, EventsRunDuringAUnitCallOnly)
{
    const INTERFACEINFO event{"IProcessEvent", "ProcessEvent"};
    const INTERFACEINFO boot{"IProcessEvent", "ProcessBootMessage"};
    const INTERFACEINFO refused{"IWendleData", "MVConnect"};
    const INTERFACEINFO read{"IWendleData", "MVReadTrace"};
    struct Answers
    {
        DWORD event = 99, boot = 99, refused = 99, read = 99;
    };
    using Wait = std::function<void(zp::remote::CMessageLoop&, Answers&)>;
    const auto ask = [&](zp::remote::CMessageLoop& loop, Answers& a)
    {
        a.event = AskedOnTheApartment(loop, event);
        a.boot = AskedOnTheApartment(loop, boot);
        a.refused = AskedOnTheApartment(loop, refused);
        a.read = AskedOnTheApartment(loop, read);
    };
    using Call = void (*)(const std::function<void()>&);
    // The inner call made by work that the apartment runs during the outer one; the question in the inner.
    const auto inWork = [&](Call outer, Call inner) -> Wait
    {
        return [&ask, outer, inner](zp::remote::CMessageLoop& loop, Answers& a)
        {
            outer(
                [&]
                {
                    std::promise<void> done;
                    loop.Post(
                        [&]
                        {
                            inner([&] { ask(loop, a); });
                            done.set_value();
                        });
                    done.get_future().wait();
                });
        };
    };
    struct Case
    {
        const char* what;
        Wait wait;
        bool eventsRun;
    };
    const Case cases[] = {
        {"a unit call", [&](auto& loop, Answers& a) { UnitCall([&] { ask(loop, a); }); }, true},
        {"a unit call inside an update transaction",
         [&](auto& loop, Answers& a)
         {
             zp::com::NoteUpdateTransactionBegun();
             UnitCall([&] { ask(loop, a); });
             zp::com::NoteUpdateTransactionEnded();
         },
         false},
        {"an outgoing call", [&](auto& loop, Answers& a) { PeerCall([&] { ask(loop, a); }); }, false},
        {"work that waits",
         [&](auto& loop, Answers& a)
         {
             EXPECT_EQ(S_OK, zp::remote::PumpWhile(
                                 [&]
                                 {
                                     ask(loop, a);
                                     return S_OK;
                                 }));
         },
         false},
        {"an outgoing call made by work during a unit call", inWork(UnitCall, PeerCall), false},
        {"a unit call made by work during an outgoing call", inWork(PeerCall, UnitCall), true},
    };
    for (const auto& c : cases)
    {
        Answers a;
        std::thread(
            [&]
            {
                zp::remote::CMessageLoop loop;
                c.wait(loop, a);
                // Each wait puts the kind of the one outside it back.
                EXPECT_EQ(zp::com::WaitKind::None, zp::com::InnermostWait()) << c.what;
                EXPECT_EQ(0, zp::com::BlockingWaitDepth()) << c.what;
            })
            .join();
        const DWORD events = c.eventsRun ? SERVERCALL_ISHANDLED : SERVERCALL_RETRYLATER;
        EXPECT_EQ(events, a.event) << c.what;
        EXPECT_EQ(events, a.boot) << c.what;
        EXPECT_EQ(SERVERCALL_RETRYLATER, a.refused) << c.what;
        EXPECT_EQ(SERVERCALL_ISHANDLED, a.read) << c.what;
    }
    // Outside every wait the filter is asked with another call type; asked all the same, it refuses.
    EXPECT_FALSE(MessageFilter::acceptsEventsNow());
    EXPECT_EQ(SERVERCALL_RETRYLATER,
              MessageFilter().HandleInComingCall(CALLTYPE_TOPLEVEL_CALLPENDING, 0, &event));
}
} // namespace
} // namespace zp::server
