// The central server's message filter across processes: the test build's probe object, whose facets are
// named after interfaces of the server's type library, while its main thread waits on the alarm stand-in
// (a scripted delay of NewAlarm) and while it does not. Each facet operation answers whether the main thread
// was waiting when it ran, so that "runs at once" and "runs after the wait" are told apart without timing.
#include "ProbeClass.h"
#include "StandInSite.h"

#include "Remote/RemoteError.h"
#include "ZpTesting.h"

#include "FilterProbe.h"
#include "ZpRemote.h"

#include <functional>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
namespace P = Zephrin::FilterProbe;

enum class Outcome
{
    RanWhileWaiting,
    RanNotWaiting,
    RetryLater,
    Failed
};

std::ostream& operator<<(std::ostream& out, Outcome o)
{
    static const char* names[] = {"ran while waiting", "ran, not waiting", "retry later", "failed"};
    return out << names[static_cast<int>(o)];
}

// One call made as a plain client thread makes it: a refusal comes back at once as the layer's RetryLater.
Outcome Try(const std::function<bool()>& call, std::string* error = nullptr)
{
    try
    {
        return call() ? Outcome::RanWhileWaiting : Outcome::RanNotWaiting;
    }
    catch (...)
    {
        if (zp::remote::IsRetryLater(std::current_exception()))
            return Outcome::RetryLater;
        try
        {
            throw;
        }
        catch (const std::exception& e)
        {
            if (error)
                *error = e.what();
        }
        return Outcome::Failed;
    }
}

// The facets and their operations, each called on the probe.
struct FacetCall
{
    const char* facet;
    const char* operation;
    std::function<bool(const std::shared_ptr<Ice::ObjectPrx>&)> call;
};

template <class Prx, class Op> FacetCall On(const char* facet, const char* operation, Op op)
{
    return {facet, operation, [facet, op](const std::shared_ptr<Ice::ObjectPrx>& probe) {
                return op(Ice::uncheckedCast<Prx>(probe->ice_facet(facet)));
            }};
}

const FacetCall kMVReadTrace =
    On<P::IWendleDataPrx>("IWendleData", "MVReadTrace", [](auto p) { return p->MVReadTrace(); });
const FacetCall kMVConnect =
    On<P::IWendleDataPrx>("IWendleData", "MVConnect", [](auto p) { return p->MVConnect(); });
const FacetCall kIsInitialized =
    On<P::IQNBManagementPrx>("IQNBManagement", "IsInitialized", [](auto p) { return p->IsInitialized(); });
const FacetCall kAddQNB =
    On<P::IQNBManagementPrx>("IQNBManagement", "AddQNB", [](auto p) { return p->AddQNB(); });
const FacetCall kBackup =
    On<P::IQNBBackupCfgPrx>("IQNBBackupCfg", "Backup", [](auto p) { return p->Backup(); });
const FacetCall kProcessEvent =
    On<P::IProcessEventPrx>("IProcessEvent", "ProcessEvent", [](auto p) { return p->ProcessEvent(); });

class MessageFilterTest : public StandInTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_FilterProbe);
    }
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        m_probe = MakeAs<P::IFilterProbePrx>(CLSID_FilterProbe, "IFilterProbe");
        ASSERT_NE(nullptr, m_probe) << "the probe class of BrenmarshTestBuild";
        m_alarms = Control(CLSID_AlarmManager);
        ASSERT_NE(nullptr, m_alarms);
    }
    // The probe's main thread begins its wait on the alarm stand-in, delayed by ms.
    std::future<int> BeginWait(int ms, bool ownThread)
    {
        m_alarms->Delay("NewAlarm", ms);
        auto wait = m_probe->WaitOnAlarmServerAsync(ownThread);
        EXPECT_TRUE(zp::testing::Eventually([&] { return m_probe->Waiting(); }, 10s))
            << "the probe's main thread never began its wait";
        return wait;
    }

    std::shared_ptr<P::IFilterProbePrx> m_probe;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_alarms;
};

TEST_F(MessageFilterTest, WhileTheMainThreadWaitsOnlyTheTableRunsAtOnce)
{
    auto wait = BeginWait(5000, true);

    // The release of a second object: made through the class factory and released on its default facet.
    auto second = Make(CLSID_FilterProbe, "IFilterProbe");
    ASSERT_NE(nullptr, second) << "IClassFactory during the wait";
    auto secondObject = m_objects.back();

    struct Row
    {
        FacetCall call;
        Outcome expected;
    };
    const Row rows[] = {
        {kMVReadTrace, Outcome::RanWhileWaiting},   {kMVConnect, Outcome::RetryLater},
        {kIsInitialized, Outcome::RanWhileWaiting}, {kAddQNB, Outcome::RetryLater},
        {kBackup, Outcome::RanWhileWaiting},        {kProcessEvent, Outcome::RetryLater},
    };
    for (const auto& row : rows)
    {
        std::string error;
        EXPECT_EQ(row.expected, Try([&] { return row.call.call(m_probe); }, &error))
            << row.call.facet << "::" << row.call.operation << " " << error;
    }
    // Ice's own operations on the listed facets stand for IUnknown.
    for (const char* facet : {"IWendleData", "IQNBManagement", "IProcessEvent"})
    {
        const auto itf = m_probe->ice_facet(facet);
        EXPECT_EQ(Outcome::RanWhileWaiting,
                  Try(
                      [&] {
                          return itf->ice_isA(std::string("::Zephrin::FilterProbe::") + facet) &&
                                 m_probe->Waiting();
                      }))
            << facet << " ice_isA";
        EXPECT_EQ(Outcome::RanWhileWaiting, Try([&] { return (itf->ice_ping(), m_probe->Waiting()); }))
            << facet << " ice_ping";
    }
    // The release runs: the object is gone at once, while the main thread still waits.
    EXPECT_EQ(
        Outcome::RanWhileWaiting,
        Try(
            [&]
            {
                Ice::uncheckedCast<Zephrin::Remote::ObjectControlPrx>(secondObject->Object())->Release();
                return m_probe->Waiting();
            }));
    secondObject->Detach();
    EXPECT_THROW(Ice::uncheckedCast<P::IFilterProbePrx>(second)->Waiting(), Ice::ObjectNotExistException);
    ASSERT_TRUE(m_probe->Waiting()) << "the wait ended before the table was through: the delay is too short";

    // The client's retries of the refused calls, side by side: refused while the wait lasts, then run.
    const FacetCall refusedCalls[] = {kMVConnect, kAddQNB};
    Outcome outcomes[2] = {Outcome::RetryLater, Outcome::RetryLater};
    int refusals[2] = {0, 0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 2; ++c)
        clients.emplace_back(
            [&, c]
            {
                for (int tries = 0; tries < 300 && outcomes[c] == Outcome::RetryLater; ++tries)
                {
                    outcomes[c] = Try([&] { return refusedCalls[c].call(m_probe); });
                    if (outcomes[c] == Outcome::RetryLater)
                    {
                        ++refusals[c];
                        std::this_thread::sleep_for(101ms);
                    }
                }
            });
    for (auto& t : clients)
        t.join();
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(Outcome::RanNotWaiting, outcomes[c])
            << refusedCalls[c].facet << "::" << refusedCalls[c].operation;
        EXPECT_GT(refusals[c], 0) << refusedCalls[c].facet << "::" << refusedCalls[c].operation;
    }
    EXPECT_EQ(S_OK, wait.get());

    // The server's own thread got the refusal at once (no filter retries for it) and ran after the wait.
    bool done = false, duringWhileWaiting = false;
    int during = 0, after = 0;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            m_probe->OwnThreadCalls(done, during, duringWhileWaiting, after);
            return done;
        },
        20s));
    EXPECT_HR(RPC_E_CALL_REJECTED, during);
    EXPECT_TRUE(duringWhileWaiting);
    EXPECT_HR(S_OK, after);

    // The wait was the main thread's call of the stand-in.
    bool called = false;
    for (const auto& c : m_alarms->Calls())
        called = called || (c.iface == "IAlarmManager" && c.operation == "NewAlarm");
    EXPECT_TRUE(called);
}

TEST_F(MessageFilterTest, WithoutAWaitEveryListedFacetRuns)
{
    for (const FacetCall& call : {kMVReadTrace, kMVConnect, kIsInitialized, kAddQNB, kBackup, kProcessEvent})
        EXPECT_EQ(Outcome::RanNotWaiting, Try([&] { return call.call(m_probe); }))
            << call.facet << "::" << call.operation;
}
} // namespace
} // namespace zp::server::test
