// One process with a single-threaded apartment: own threads' calls land on the apartment, refused calls are
// retried as the caller's filter says, plain synchronous calls on the apartment are caught, window work waits
// for the end of an outgoing call, and the forwarder relays replies unchanged.
#include "Remote/Forwarder.h"
#include "Remote/InterfaceTable.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "ZpTesting.h"

#include <Ice/Ice.h>

#include <thread>

namespace
{
using namespace zp::remote;

// The process's apartment is the test's main thread; the run time starts once for all tests here.
class ApartmentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_loop = new CMessageLoop();
        static char arg0[] = "RemoteTests";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.0.1";
        static char* argv[] = {arg0, arg1, nullptr};
        int argc = 2;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Server));
        CRemoteRuntime::ActivateAdapter();
    }
    static void TearDownTestSuite()
    {
        (void)CoRegisterMessageFilter(nullptr);
        CRemoteRuntime::Uninitialize();
        delete s_loop;
    }
    void TearDown() override { (void)CoRegisterMessageFilter(nullptr); }

    static std::shared_ptr<Ice::ObjectPrx> NewTestObject()
    {
        CObjectFacets made;
        EXPECT_HR(S_OK, test::MakeTestObject(made));
        return ExportObject(made);
    }

    static CMessageLoop* s_loop;
};
CMessageLoop* ApartmentTest::s_loop = nullptr;

// Answers every call to ITestFiltered with "retry later"; its own retries follow a script.
class CScriptedFilter final : public IMessageFilter
{
public:
    explicit CScriptedFilter(std::vector<DWORD> answers) : m_answers(std::move(answers)) {}
    DWORD HandleInComingCall(DWORD type, DWORD, const INTERFACEINFO* info) override
    {
        lastCallType = type;
        return info->iid == "ITestFiltered" ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
    }
    DWORD RetryRejectedCall(DWORD, DWORD) override
    {
        return retries < m_answers.size() ? m_answers[retries++] : 0xFFFFFFFFu;
    }
    DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }
    size_t retries = 0;
    DWORD lastCallType = 0;

private:
    std::vector<DWORD> m_answers;
};

TEST_F(ApartmentTest, CallFromOwnThreadRunsOnTheApartmentThread)
{
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    bool onApartment = false;
    int pid = 0;
    HRESULT hr = E_FAIL;
    std::thread own([&] { hr = Modal([&] { return calls->WhereAmI(onApartment, pid); }); });
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            own.join();
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, hr);
    EXPECT_TRUE(onApartment);
    EXPECT_EQ(0, SynchronousCallsOnApartment());
}

TEST_F(ApartmentTest, RefusedCallIsRetriedAsTheCallersFilterSays)
{
    // Retry twice after 100 ms, then give up: three attempts, then RPC_E_CALL_REJECTED.
    auto filter = std::make_shared<CScriptedFilter>(std::vector<DWORD>{100, 100});
    ASSERT_HR(S_OK, CoRegisterMessageFilter(filter));
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(NewTestObject()->ice_facet("ITestFiltered"));
    int pid = 0;
    EXPECT_HR(RPC_E_CALL_REJECTED, Modal([&] { return filtered->Touch(pid); }));
    EXPECT_EQ(3u, filter->retries + 1);
    EXPECT_EQ(zp::remote::CALLTYPE_NESTED, filter->lastCallType)
        << "the apartment's own call comes back nested";
}

TEST_F(ApartmentTest, PlainThreadGetsRefusalAtOnce)
{
    auto filter = std::make_shared<CScriptedFilter>(std::vector<DWORD>{100});
    ASSERT_HR(S_OK, CoRegisterMessageFilter(filter));
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(NewTestObject()->ice_facet("ITestFiltered"));
    HRESULT hr = E_FAIL;
    std::thread plain(
        [&]
        {
            int pid = 0;
            hr = Modal([&] { return filtered->Touch(pid); });
        });
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    EXPECT_HR(RPC_E_CALL_REJECTED, hr);
    EXPECT_EQ(0u, filter->retries) << "no filter is asked on a thread without apartment";
}

TEST_F(ApartmentTest, PlainSynchronousCallOnTheApartmentIsCounted)
{
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    const long before = SynchronousCallsOnApartment();
    int doubled = 0;
    EXPECT_HR(S_OK, calls->Echo(2, doubled)); // collocated: runs inline, but is not the modal form
    EXPECT_EQ(before + 1, SynchronousCallsOnApartment());
    EXPECT_HR(S_OK, Modal([&] { return calls->Echo(3, doubled); }));
    EXPECT_EQ(6, doubled);
    EXPECT_EQ(before + 1, SynchronousCallsOnApartment());
}

TEST_F(ApartmentTest, WindowWorkWaitsUntilTheOutgoingCallEnds)
{
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    bool ranDuringCall = false;
    bool callRunning = false;
    s_loop->PostMessage(
        [&]
        {
            ranDuringCall = callRunning;
            s_loop->Quit();
        });
    callRunning = true;
    ASSERT_HR(S_OK, Modal([&] { return calls->Sleep(50); }));
    callRunning = false;
    s_loop->Run(); // the message runs now
    EXPECT_FALSE(ranDuringCall);
}

TEST_F(ApartmentTest, ForwarderAnswersWhatTheTwinAnswers)
{
    auto twin = NewTestObject();
    auto forwarder = std::make_shared<CForwarder>(twin);
    forwarder->AnswerLocally("ITestCalls", "Sleep", E_NOTIMPL);
    forwarder->Refuse("ITestCalls", "Fire");
    CObjectFacets front;
    front.facets["ITestCalls"] = forwarder;
    auto viaFront = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(ExportObject(front)->ice_facet("ITestCalls"));

    int doubled = 0;
    EXPECT_HR(S_OK, Modal([&] { return viaFront->Echo(21, doubled); }));
    EXPECT_EQ(42, doubled);
    // Success codes other than S_OK and failure codes come back unchanged.
    for (HRESULT code : {static_cast<HRESULT>(0x00044313), static_cast<HRESULT>(0x00042207),
                         static_cast<HRESULT>(0x8004200Cu)})
        EXPECT_HR(code, Modal([&] { return viaFront->ReturnCode(code); }));
    EXPECT_HR(E_NOTIMPL, Modal([&] { return viaFront->Sleep(1000); }));
    EXPECT_HR(RPC_S_PROCNUM_OUT_OF_RANGE_HR, Modal([&] { return viaFront->Fire(1); }));

    CObjectFacets orphan;
    orphan.facets["ITestCalls"] = std::make_shared<CForwarder>(nullptr);
    auto noTwin = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(ExportObject(orphan)->ice_facet("ITestCalls"));
    EXPECT_HR(RPC_E_DISCONNECTED, Modal([&] { return noTwin->Echo(1, doubled); }));
}

TEST_F(ApartmentTest, InterfaceTableHandsEntriesToAnyThread)
{
    CInterfaceTable table;
    const DWORD proxyCookie = table.RegisterInterfaceInGlobal(NewTestObject());
    const DWORD localCookie = table.RegisterInProcessInGlobal(std::make_shared<int>(7));
    EXPECT_NE(0u, proxyCookie);
    std::shared_ptr<Ice::ObjectPrx> proxy;
    std::shared_ptr<void> local;
    std::thread other(
        [&]
        {
            EXPECT_HR(S_OK, table.GetInterfaceFromGlobal(proxyCookie, proxy));
            EXPECT_HR(S_OK, table.GetInProcessFromGlobal(localCookie, local));
        });
    other.join();
    EXPECT_TRUE(proxy);
    EXPECT_EQ(7, *std::static_pointer_cast<int>(local));
    EXPECT_HR(E_INVALIDARG, table.GetInProcessFromGlobal(proxyCookie, local));
    EXPECT_HR(S_OK, table.RevokeInterfaceFromGlobal(proxyCookie));
    EXPECT_HR(E_INVALIDARG, table.GetInterfaceFromGlobal(proxyCookie, proxy));
    EXPECT_HR(E_INVALIDARG, table.RevokeInterfaceFromGlobal(0));
}
} // namespace
