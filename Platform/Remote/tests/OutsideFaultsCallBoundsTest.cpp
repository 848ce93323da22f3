// Per-operation call bounds in one process with a single-threaded apartment (Zephrin.CallTimeout 2 s here):
// the rows of the settings, the bound a proxy of an interface carries, and a call through a forwarder that
// keeps its operation's bound for the call it forwards, so that a call longer than the default completes.
#include "Remote/CallBounds.h"
#include "Remote/Forwarder.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "ZpTesting.h"

#include <Ice/Communicator.h>
#include <Ice/Identity.h>
#include <Ice/Initialize.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Properties.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;

class OutsideFaultsCallBoundsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_loop = new CMessageLoop();
        static char arg0[] = "OutsideFaultsCallBoundsTests";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.0.1";
        static char arg2[] = "--Zephrin.Transport=tcp"; // one process, no site: plain TCP, asked for
        static char arg3[] = "--Zephrin.CallTimeout=2000";
        static char arg4[] = "--Zephrin.ServerTimeout=60"; // the twin sends no heartbeats
        static char arg5[] = "--Zephrin.CallBound.ITestCalls.Big=7000";
        static char* argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, nullptr};
        int argc = 6;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Server));
        CRemoteRuntime::ActivateAdapter();
    }
    static void TearDownTestSuite()
    {
        CRemoteRuntime::Uninitialize();
        delete s_loop;
    }
    void TearDown() override { LoadCallBounds(CRemoteRuntime::Communicator()->getProperties()); }

    static CMessageLoop* s_loop;
};
CMessageLoop* OutsideFaultsCallBoundsTest::s_loop = nullptr;

// The run time read the row of its command line; rows of settings replace the table, an operation's row wins
// over its interface's, and a row that is no positive number is left out.
TEST_F(OutsideFaultsCallBoundsTest, RowsComeFromTheSettings)
{
    EXPECT_EQ(7000, OperationCallBound("ITestCalls", "Big"));
    EXPECT_EQ(0, OperationCallBound("ITestCalls", "Echo"));

    auto settings = Ice::createProperties();
    settings->setProperty("Zephrin.CallBound.IQNBProperties", "30000");
    settings->setProperty("Zephrin.CallBound.IQNBManagement", "30000");
    settings->setProperty("Zephrin.CallBound.IQNBManagement.AddQNB", "600000");
    settings->setProperty("Zephrin.CallBound.IQNBRestore.Restore", "600000");
    settings->setProperty("Zephrin.CallBound.IWendleData", "soon");
    settings->setProperty("Zephrin.CallBound.IZDAProperties", "-5");
    settings->setProperty("Zephrin.CallBound.IZDAManagement.AddZDA.More", "1000");
    LoadCallBounds(settings);
    struct Row
    {
        const char* facet;
        const char* operation;
        int operationBound;
        int interfaceBound;
    };
    const Row rows[] = {
        {"IQNBProperties", "GetAll", 30000, 30000},
        {"IQNBManagement", "AddQNB", 600000, 600000},
        {"IQNBManagement", "IsInitialized", 30000, 600000},
        {"IQNBRestore", "Restore", 600000, 600000},
        {"IQNBRestore", "Other", 0, 600000},
        {"IWendleData", "MVReadTrace", 0, 0},
        {"IZDAProperties", "GetAll", 0, 0},
        {"IZDAManagement", "AddZDA", 0, 0},
        {"ITestCalls", "Big", 0, 0}, // replaced with the rest
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.facet) + "." + row.operation);
        EXPECT_EQ(row.operationBound, OperationCallBound(row.facet, row.operation));
        EXPECT_EQ(row.interfaceBound, InterfaceCallBound(row.facet));
    }
}

// A proxy of an interface carries the interface's largest bound when that is longer than its own; a bound of
// its own that is longer, or none at all, stays.
TEST_F(OutsideFaultsCallBoundsTest, AProxyCarriesItsInterfacesLongestBound)
{
    SetCallBound("ITestCalls", "", 5000);
    SetCallBound("ITestCalls", "Sleep", 9000);
    const auto base = CRemoteRuntime::Communicator()->stringToProxy("o:tcp -h 127.0.0.1 -p 9");
    ASSERT_EQ(2000, base->ice_getInvocationTimeout()) << "the process's default";
    struct Row
    {
        const char* name;
        int own;
        const char* facet;
        int expected;
    };
    const Row rows[] = {
        {"the default", 2000, "ITestCalls", 9000},
        {"a longer bound of its own", 20000, "ITestCalls", 20000},
        {"no bound", -1, "ITestCalls", -1},
        {"an interface without rows", 2000, "ITestSink", 2000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            row.expected,
            WithInterfaceBound(base->ice_invocationTimeout(row.own), row.facet)->ice_getInvocationTimeout());
    }
}

// A communicator of its own without apartment or heartbeats, serving one test object: the twin.
struct CBoundTwin
{
    CBoundTwin()
    {
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        init.properties->setProperty("Ice.ThreadPool.Server.Size", "4");
        communicator = Ice::initialize(init);
        auto adapter = communicator->createObjectAdapterWithEndpoints("Twin", "tcp -h 127.0.0.1");
        CObjectFacets object;
        EXPECT_HR(S_OK, test::MakeTestObject(object));
        auto proxy =
            adapter->addFacet(object.facets.at("ITestCalls"), Ice::Identity{"twin", "o"}, "ITestCalls");
        adapter->activate();
        twin = CRemoteRuntime::Communicator()->stringToProxy(communicator->proxyToString(proxy));
    }
    ~CBoundTwin() { communicator->destroy(); }
    std::shared_ptr<Ice::Communicator> communicator;
    std::shared_ptr<Ice::ObjectPrx> twin; // through this process's communicator, with its default bound
};

// A call of 3 s through the front, longer than the default bound of 2 s: with a row for it (or its
// interface) both the caller's proxy and the front's forwarded call keep that bound and the call completes;
// without one, or with a row for another operation only, the front's own call is cut at the default.
TEST_F(OutsideFaultsCallBoundsTest, AForwardedCallKeepsItsOperationsBound)
{
    CBoundTwin twin;
    struct Row
    {
        const char* name;
        const char* operation; // the row's ("" the interface's); null: none
        bool completes;
    };
    const Row rows[] = {
        {"no row", nullptr, false},
        {"the operation's row", "Sleep", true},
        {"the interface's row", "", true},
        {"another operation's row", "Echo", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LoadCallBounds(Ice::createProperties());
        if (row.operation)
            SetCallBound("ITestCalls", row.operation, 8000);
        CObjectFacets front;
        front.facets["ITestCalls"] = std::make_shared<CForwarder>(twin.twin);
        const auto frontProxy = ExportObject(front);
        // As a remote caller's proxy: the process's default bound, then the interface's.
        const auto viaFront = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(WithInterfaceBound(
            frontProxy->ice_facet("ITestCalls")->ice_invocationTimeout(2000), "ITestCalls"));
        auto call =
            std::async(std::launch::async, [&] { return Modal([&] { return viaFront->Sleep(3000); }); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < limit)
            s_loop->PumpFor(std::chrono::milliseconds(10));
        ASSERT_EQ(std::future_status::ready, call.wait_for(std::chrono::seconds(0)));
        const HRESULT hr = call.get();
        if (row.completes)
            EXPECT_HR(S_OK, hr);
        else
            EXPECT_TRUE(FAILED(hr)) << HResultText(hr);
        UnexportObject(frontProxy);
    }
}
} // namespace
