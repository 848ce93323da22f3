// The front between remote clients and a fake central server, through IceGrid: answers unchanged, the
// front's own answers, each class's interfaces, a twin that refuses an interface, the twin's release with
// the front object and with its killed client, refused calls retried up to the bound, calls of one client
// answered while another's waits, whose ProgIDs win; and the front without any central server.
#include "YarrowfenSite.h"

#include "Registry/RegistryKey.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibEvents.h"
#include "BRENMARSHLibLiveData.h"
#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibPing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <thread>

namespace zp::front::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::server::test::CSideServerSite;
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;

// The high bit is set, so this is a failure HRESULT. The first test expects it for uid 13 and
// still compares the out values.
constexpr HRESULT kPortDisabled = static_cast<HRESULT>(0x80044024u);

// The site for a suite: the front registered, the retry bound 2 s, this process a client.
CSideServerSite* MakeSite(const std::string& manifest)
{
    // The caller owns the returned site. Each suite keeps it in s_site and deletes it in
    // TearDownTestSuite, after the runtime has been shut down.
    auto* site = new CSideServerSite(manifest, {"Zephrin.IdleExit=5"}, CSideServerSite::Security::None);
    // A site that did not start is returned as it is, so that the ASSERT_TRUE on Started() in the
    // suite's set-up reports it with its path. None of the registry, registration or runtime steps
    // below run in that case.
    if (!site->Started())
        return site;
    zp::reg::CRegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE,
                                                           "Software\\Kestrow\\YD\\Server", KEY_WRITE, key));
    // Written before any front object is created. The retry test measures this bound, expecting a
    // call that is refused for good to take at least 2 s and less than 6 s, so a change here must
    // be matched there.
    EXPECT_EQ(ERROR_SUCCESS, key.WriteDword("FrontRetryLimit", 2));
    // In the suite with the fake central server this must be the latest registration, because the
    // ProgID test starts by expecting the front's classes behind the ProgIDs.
    const auto registered = RunProgram("Yarrowfen", "-RegServer");
    EXPECT_EQ(0, registered.status) << registered.output;
    // A writable static array, because argv needs char* and a string literal is const. The static
    // storage also keeps both arrays valid after this function returns, and the null entry ends
    // argv as it does for main.
    static char arg0[] = "YarrowfenProcessTests";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    EXPECT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                               ProcessRole::Client));
    return site;
}

class YarrowfenProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Both manifest lines are needed here: the fake central server supplies the twins and the
        // control facet, the front supplies the classes under test. YarrowfenNoCentralTest passes
        // only the front's line.
        s_site = MakeSite(CentralLine() + FrontLine());
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        // The control facet of the fake, on an object held for the whole suite.
        s_control = new FrontObject(Create(CLSID_ZDAManagerCentral, {"IFakeCentral"}));
        ASSERT_HR(S_OK, s_control->hr);
    }
    static void TearDownTestSuite()
    {
        // The order is the reverse of the set-up. The control object is a remote reference, so it
        // goes while the runtime is still up, and the site goes last because both depend on it.
        delete s_control;
        CRemoteRuntime::Uninitialize();
        delete s_site;
    }
    void SetUp() override
    {
        // The tests expect absolute counts such as 1 or 2, so calls recorded by an earlier test
        // must not remain in the fake's log.
        ASSERT_HR(S_OK, Modal(
                            [&]
                            {
                                Control()->Clear();
                                return S_OK;
                            }));
    }

    static std::shared_ptr<T::IFakeCentralPrx> Control()
    {
        return s_control->Get<T::IFakeCentralPrx>("IFakeCentral");
    }
    // Fetches the fake's whole log in one remote call. If that call fails, the failure is recorded
    // and the list stays empty, so Count then gives 0.
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        EXPECT_HR(S_OK, Modal(
                            [&]
                            {
                                calls = Control()->Calls();
                                return S_OK;
                            }));
        return calls;
    }
    // Compares whole entries, not prefixes: "refused IWendleData.MVReadTrace" is not counted as
    // "IWendleData.MVReadTrace". The retry test relies on this to tell 3 refusals from 1 answer.
    static long Count(const std::string& call)
    {
        const auto calls = Calls();
        return std::count(calls.begin(), calls.end(), call);
    }

    // Static because the suite's static set-up and tear-down manage them. All tests of the suite
    // share the one site and the one control object.
    static CSideServerSite* s_site;
    static FrontObject* s_control;
};
CSideServerSite* YarrowfenProcessTest::s_site = nullptr;
FrontObject* YarrowfenProcessTest::s_control = nullptr;

struct GetAllResult
{
    // Starts as a failure, so a result that was never filled in cannot pass for success.
    HRESULT hr = E_FAIL;
    B::GENERALPROP general;
    B::PORTHARDWAREPROP hardware;
    B::NOTESPROP notes;
    B::JBNSTATUSPROP status;
    int psvTime = 0;
    int version = 0;
};

// Folds two results into one. The method's own HRESULT is stored in r.hr while the lambda returns
// S_OK, so Modal's result tells only whether the call itself went through; if it did not, that
// failure replaces r.hr. For uid 13 the call is S_OK and r.hr is 0x80044024, with the out values
// kept for comparison.
GetAllResult GetAll(const std::shared_ptr<B::IJBNPortPropertiesPrx>& port, int uid)
{
    GetAllResult r;
    const HRESULT call = Modal(
        [&]
        {
            r.hr = port->GetAll(1234, uid, r.general, r.hardware, r.notes, r.status, r.psvTime, r.version);
            return S_OK;
        });
    if (FAILED(call))
        r.hr = call;
    return r;
}

// Through the front and directly: the same HRESULT (a failure too) and every out value.
TEST_F(YarrowfenProcessTest, GetAllThroughTheFrontIsExactlyWhatTheCentralServerAnswers)
{
    auto front = Create(CLSID_JBNPortManagerFwd, {"IJBNPortProperties", "IWendleData"});
    ASSERT_HR(S_OK, front.hr);
    auto direct = Create(CLSID_JBNPortManagerCentral, {"IJBNPortProperties", "IWendleData"});
    ASSERT_HR(S_OK, direct.hr);
    // One uid that succeeds and one that fails, since the out values must come through the front
    // unchanged in both cases.
    for (int uid : {7, 13})
    {
        const auto viaFront = GetAll(front.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties"), uid);
        const auto bare = GetAll(direct.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties"), uid);
        EXPECT_HR(uid == 13 ? kPortDisabled : S_OK, viaFront.hr);
        EXPECT_EQ(bare.hr, viaFront.hr);
        EXPECT_TRUE(bare.general == viaFront.general) << uid;
        // Here and for the notes and the version, a concrete value is checked besides the
        // equality, because two equally empty answers would also compare equal.
        EXPECT_EQ("port " + std::to_string(uid), viaFront.general.label);
        EXPECT_TRUE(bare.hardware == viaFront.hardware);
        EXPECT_TRUE(bare.notes == viaFront.notes);
        EXPECT_EQ(17u, viaFront.notes.notes.size());
        EXPECT_TRUE(bare.status == viaFront.status);
        EXPECT_EQ(bare.psvTime, viaFront.psvTime);
        // As a signed int this value is negative, so the check also shows that the top bit
        // survives the way through the front.
        EXPECT_EQ(static_cast<int>(0x80000001u), viaFront.version);
    }

    // A live read of 8 x 250 words, with its success code.
    auto read = [](const std::shared_ptr<B::IWendleDataPrx>& live, B::PackedValueSeq& packed)
    {
        short traces = 0, points = 0, waiting = 0;
        B::DoubleSeq base, step;
        B::MonDataInfoSeq info;
        // The method's code is kept apart from Modal's result: the lambda returns S_OK, so the
        // EXPECT_HR below covers only the call, and the code goes back to the caller to be
        // checked.
        int hr = E_FAIL;
        EXPECT_HR(S_OK, Modal(
                            [&]
                            {
                                hr = live->MVReadTrace(3, 7, 8, 0, traces, points, base, step, packed, info,
                                                       waiting);
                                return S_OK;
                            }));
        EXPECT_EQ(8, traces);
        EXPECT_EQ(8u, info.size());
        return static_cast<HRESULT>(hr);
    };
    B::PackedValueSeq viaFront, bare;
    EXPECT_HR(static_cast<HRESULT>(0x00044313), read(front.Get<B::IWendleDataPrx>("IWendleData"), viaFront));
    read(direct.Get<B::IWendleDataPrx>("IWendleData"), bare);
    // 8 traces of 250 words each give 2000 values in one sequence.
    EXPECT_EQ(2000u, viaFront.size());
    EXPECT_EQ(bare, viaFront);
}

// The ping and the modem adds are the front's; boot messages it refuses; device events it forwards.
TEST_F(YarrowfenProcessTest, TheFrontAnswersPingAndModemAddsItselfAndForwardsDeviceEvents)
{
    auto zda = Create(CLSID_ZDAManagerFwd, {"IZDAManagement", "IZephrinPingZP"});
    ASSERT_HR(S_OK, zda.hr);
    // uid starts at -1 so that the 0 expected after AddZDA proves that the out value was written.
    // The same hr is reused by every call below, each of which overwrites it before it is checked.
    int hr = E_FAIL, uid = -1;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            hr = zda.Get<B::IZephrinPingZPPrx>("IZephrinPingZP")->Ping();
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, hr);
    auto modems = zda.Get<B::IZDAManagementPrx>("IZDAManagement");
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            hr = modems->AddZDA(1, 2, 3, 1, uid);
                            return S_OK;
                        }));
    EXPECT_HR(E_NOTIMPL, hr);
    EXPECT_EQ(0, uid);
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            hr = modems->AddVirtualZDA(1, 2, 3, uid);
                            return S_OK;
                        }));
    EXPECT_HR(E_NOTIMPL, hr);
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            // Each refusal arrives as the method's return value, not as a failed
                            // call: Modal gives S_OK and hr holds E_NOTIMPL.
                            hr = modems->PruneBroadcastList(1);
                            return S_OK;
                        }));
    EXPECT_HR(E_NOTIMPL, hr);

    auto sc = Create(CLSID_SystemControllerManagerFwd, {"IProcessEvent"});
    ASSERT_HR(S_OK, sc.hr);
    auto events = sc.Get<B::IProcessEventPrx>("IProcessEvent");
    B::my_QNBEventStc event{0x20001, 42, 1, 1700000000, 0, {0, 0, 0, 0, 0}};
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            hr = events->ProcessBootMessage(event, "10.0.0.9");
                            return S_OK;
                        }));
    EXPECT_HR(E_NOTIMPL, hr);
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            hr = events->ProcessEvent(event);
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, hr);
    // The same event with a zero source UID gets a failure code. The count of 2 below shows that
    // this event reached the central server as well, so the failure was passed back and not made
    // up by the front.
    event.ulSrcUID = 0;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            hr = events->ProcessEvent(event);
                            return S_OK;
                        }));
    EXPECT_HR(static_cast<HRESULT>(0x80044000u), hr);

    // One snapshot serves all the checks below. It is taken after the last call, so the zero
    // counts cover the whole test.
    const auto calls = Calls();
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "IProcessEvent.ProcessEvent"));
    for (const char* never : {"IZephrinPingZP.Ping", "IZDAManagement.AddZDA", "IZDAManagement.AddVirtualZDA",
                              "IZDAManagement.PruneBroadcastList", "IProcessEvent.ProcessBootMessage"})
        EXPECT_EQ(0, std::count(calls.begin(), calls.end(), never)) << never;
}

// Every class answers exactly the interfaces of its map, whatever its twin has; the backup interfaces and
// connection points are not the front's.
TEST_F(YarrowfenProcessTest, EachClassAnswersExactlyItsInterfaces)
{
    // The union of all classes' interfaces plus names that no class may answer. Every class is
    // asked for every name, so an interface that leaks from one class into another is found too.
    std::set<std::string> all;
    for (const FrontClass& c : ForwardingClasses())
        all.insert(c.interfaces.begin(), c.interfaces.end());
    for (const char* missing : {"IQNBBackupCfg", "ISCBackupCfg", "ISCBackupRestore", "IBackupHeartBeat",
                                "IConnectionPointContainer"})
        all.insert(missing);
    for (const FrontClass& c : ForwardingClasses())
    {
        // Created with just its first interface, so the others must be found by QueryInterface on
        // the finished object. A class needs at least one interface in its list, as front() on an
        // empty one is undefined.
        auto made = Create(c.clsid, {std::string(c.interfaces.front())});
        ASSERT_HR(S_OK, made.hr) << c.name;
        for (const std::string& iid : all)
        {
            const bool mine = std::find(c.interfaces.begin(), c.interfaces.end(), iid) != c.interfaces.end();
            std::shared_ptr<Ice::ObjectPrx> itf;
            EXPECT_HR(mine ? S_OK : E_NOINTERFACE, made.object->QueryInterface(iid, itf))
                << c.name << " " << iid;
        }
    }
}

// The twin refuses one interface: the front still has it, its calls are disconnected, the others forwarded.
TEST_F(YarrowfenProcessTest, AnInterfaceTheTwinRefusedIsFoundButItsCallsAreDisconnected)
{
    // Set before the front object is created, so that the twin already lacks the interface
    // whenever the front creates it.
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            Control()->LeaveOut("IWendleData");
                            return S_OK;
                        }));
    auto front = Create(CLSID_JBNPortManagerFwd, {"IJBNPortProperties", "IWendleData"});
    ASSERT_HR(S_OK, front.hr);
    std::shared_ptr<Ice::ObjectPrx> itf;
    // Success here says nothing about the twin: the front answers from its own map, and the
    // missing interface shows only when a method is called.
    EXPECT_HR(S_OK, front.object->QueryInterface("IWendleData", itf));
    EXPECT_HR(RPC_E_DISCONNECTED,
              Modal([&] { return front.Get<B::IWendleDataPrx>("IWendleData")->MVCheckConnection(1, 2); }));
    EXPECT_HR(S_OK, GetAll(front.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties"), 7).hr);
    // The zero shows that the front answered the call itself, while the one GetAll did reach the
    // twin.
    EXPECT_EQ(0, Count("IWendleData.MVCheckConnection"));
    EXPECT_EQ(1, Count("IJBNPortProperties.GetAll"));
}

// The twin goes with the front object: when the client releases it and when the client dies.
TEST_F(YarrowfenProcessTest, TheTwinIsReleasedOnceWithTheFrontObjectAndWithItsDeadClient)
{
    {
        // The inner scope matters: the client's references go at its closing brace, and that is
        // what releases the front object.
        auto front = Create(CLSID_JBNPortManagerFwd, {"IJBNPortProperties", "IWendleData", "IAlarmSetup"});
        ASSERT_HR(S_OK, front.hr);
        EXPECT_HR(S_OK, GetAll(front.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties"), 7).hr);
    }
    // The release reaches the twin some time after the client lets go, so the log is polled for up
    // to 10 s instead of being read once.
    EXPECT_TRUE(zp::testing::Eventually([&] { return Count("released JBNPortManager") == 1; }, 10s));

    zp::remote::test::CChildProcess client({kBin + "/zp_yarrowfen_client"});
    // The client prints its line only after its object has been created, so waiting for it ensures
    // that the kill leaves an object behind. SIGKILL cannot be caught, so the client has no chance
    // to release anything itself.
    const auto line = client.ReadLine(30s);
    ASSERT_TRUE(line && line->starts_with("ready")) << line.value_or("(nothing)");
    client.Signal(SIGKILL);
    client.Wait(5s);
    // The front notices the silent client (Zephrin.ClientTimeout) and lets its object go.
    EXPECT_TRUE(zp::testing::Eventually([&] { return Count("released JBNPortManager") == 2; }, 20s));
    // Eventually stops as soon as the count is 2. Looking again after half a second catches a twin
    // that is released a second time.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(2, Count("released JBNPortManager"));
}

// Unlike the lambda in the first test, this returns the method's code through Modal, so hr holds
// either that code or the failure of the call. The trace count stays 0 if the call never filled
// it.
short ReadTrace(const std::shared_ptr<B::IWendleDataPrx>& live, HRESULT& hr)
{
    short traces = 0, points = 0, waiting = 0;
    B::DoubleSeq base, step;
    B::PackedValueSeq packed;
    B::MonDataInfoSeq info;
    hr = Modal(
        [&]
        {
            return static_cast<HRESULT>(
                live->MVReadTrace(3, 7, 8, 0, traces, points, base, step, packed, info, waiting));
        });
    return traces;
}

// Refused three times, the call is sent again by the front and answered; refused for good, it fails once
// the bound (2 s here) has passed.
TEST_F(YarrowfenProcessTest, RefusedCallsAreRetriedByTheFrontUpToTheBound)
{
    auto front = Create(CLSID_JBNPortManagerFwd, {"IWendleData"});
    ASSERT_HR(S_OK, front.hr);
    auto live = front.Get<B::IWendleDataPrx>("IWendleData");
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            // A positive number is how many calls are refused before one is
                            // answered; -1, used further down, refuses without end.
                            Control()->Refuse("MVReadTrace", 3);
                            return S_OK;
                        }));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(8, ReadTrace(live, hr));
    EXPECT_HR(static_cast<HRESULT>(0x00044313), hr);
    // The client made one call, yet the log holds 4 sends: 3 refused and 1 answered. The repeats
    // therefore came from the front.
    EXPECT_EQ(3, Count("refused IWendleData.MVReadTrace"));
    EXPECT_EQ(1, Count("IWendleData.MVReadTrace"));

    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            Control()->Refuse("MVReadTrace", -1);
                            return S_OK;
                        }));
    const auto started = std::chrono::steady_clock::now();
    ReadTrace(live, hr);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_HR(RPC_E_CALL_REJECTED, hr);
    // The lower limit shows that the front did not give up early. The upper one leaves room for a
    // last attempt and a slow machine but not for endless retrying.
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 6s);
    // The log was not cleared in between, so the 3 refusals of the first part still count. At
    // least 15 more within about 2 s means an average gap of no more than about 130 ms between
    // attempts.
    EXPECT_GE(Count("refused IWendleData.MVReadTrace"), 3 + 15);
}

// While one call is retried or waits on a slow twin, other calls through the front are answered.
TEST_F(YarrowfenProcessTest, OtherCallsAreAnsweredWhileOneIsRetriedOrWaitsOnASlowTwin)
{
    // Two separate front objects stand for two clients: the first one's calls get stuck, and the
    // second one's must still be answered.
    auto first = Create(CLSID_JBNPortManagerFwd, {"IWendleData", "IJBNPortProperties"});
    auto second = Create(CLSID_JBNPortManagerFwd, {"IJBNPortProperties"});
    ASSERT_HR(S_OK, first.hr);
    ASSERT_HR(S_OK, second.hr);
    auto other = second.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties");

    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            Control()->Refuse("MVReadTrace", -1);
                            return S_OK;
                        }));
    // Runs on its own thread because the call blocks until the retry bound has passed. The future
    // is declared after the objects it uses, and a future from std::async waits in its destructor,
    // so even an early return by ASSERT_TRUE below cannot leave the thread with dangling
    // references.
    auto retried = std::async(std::launch::async,
                              [&]
                              {
                                  HRESULT hr = E_FAIL;
                                  ReadTrace(first.Get<B::IWendleDataPrx>("IWendleData"), hr);
                                  return hr;
                              });
    // Two refusals prove that the first call is already being retried; without this wait GetAll
    // could run before it had even been sent.
    ASSERT_TRUE(zp::testing::Eventually([&] { return Count("refused IWendleData.MVReadTrace") >= 2; }, 5s));
    EXPECT_HR(S_OK, GetAll(other, 7).hr);
    // The zero wait only asks whether the call is finished. It must still be pending after GetAll
    // was answered, otherwise the two never overlapped and the test would show nothing.
    EXPECT_EQ(std::future_status::timeout, retried.wait_for(0s));
    EXPECT_HR(RPC_E_CALL_REJECTED, retried.get());

    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            Control()->Delay("GetVersionNumber", 3000);
                            return S_OK;
                        }));
    auto slow = std::async(std::launch::async,
                           [&]
                           {
                               int version = 0;
                               return Modal(
                                   [&]
                                   {
                                       return static_cast<HRESULT>(
                                           first.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties")
                                               ->GetVersionNumber(1, 7, version));
                                   });
                           });
    // The call must be in the log before the clock starts, so that it has reached the twin and is
    // being held there while GetAll runs.
    ASSERT_TRUE(
        zp::testing::Eventually([&] { return Count("IJBNPortProperties.GetVersionNumber") == 1; }, 5s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_HR(S_OK, GetAll(other, 8).hr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // As above, the slow call must still be open now that GetAll has returned. The get() after it
    // waits for the end and checks that the delayed call succeeds after all.
    EXPECT_EQ(std::future_status::timeout, slow.wait_for(0s));
    EXPECT_HR(S_OK, slow.get());
}

// A ProgID names the class of whichever program registered last.
TEST_F(YarrowfenProcessTest, TheProgIdsAreThoseOfTheLastRegistration)
{
    // With true, each ProgID must lead to the front's class, with false to its twin in the central
    // server. The versioned and the version-independent name are both checked, since a
    // registration has to take over both.
    auto progIds = [](bool front)
    {
        for (const FrontClass& c : ForwardingClasses())
        {
            CLSID clsid{};
            EXPECT_HR(S_OK, CLSIDFromText(std::string(c.registration.progId), &clsid)) << c.name;
            EXPECT_EQ(front ? c.clsid : c.twin, clsid) << c.name;
            EXPECT_HR(S_OK, CLSIDFromText(std::string(c.registration.versionIndependentProgId), &clsid));
            EXPECT_EQ(front ? c.clsid : c.twin, clsid) << c.name;
        }
    };
    progIds(true);
    ASSERT_EQ(0, RunProgram("zp_yarrowfen_fakecentral", "-RegServer").status);
    progIds(false);
    // Besides testing the way back, this leaves the ProgIDs as MakeSite set them for whatever test
    // of the suite runs next.
    ASSERT_EQ(0, RunProgram("Yarrowfen", "-RegServer").status);
    progIds(true);
}

// Without a central server: the front's objects exist, answer the ping and fail every forwarded call.
class YarrowfenNoCentralTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // With only the front's line in the manifest there is no program to supply a twin.
        // MakeSite initializes the runtime again here, which relies on the other suite having
        // uninitialized it in its tear-down.
        s_site = MakeSite(FrontLine());
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
    }
    static void TearDownTestSuite()
    {
        CRemoteRuntime::Uninitialize();
        delete s_site;
    }
    static CSideServerSite* s_site;
};
CSideServerSite* YarrowfenNoCentralTest::s_site = nullptr;

TEST_F(YarrowfenNoCentralTest, PingAnswersAndForwardedCallsAreDisconnected)
{
    for (const FrontClass& c : ForwardingClasses())
    {
        std::vector<std::string> iids(c.interfaces.begin(), c.interfaces.end());
        // Asks for all the interfaces of the class at once: creation must succeed for each of them
        // although no twin can be had.
        auto made = Create(c.clsid, iids);
        ASSERT_HR(S_OK, made.hr) << c.name;
        int hr = E_FAIL;
        EXPECT_HR(S_OK, Modal(
                            [&]
                            {
                                // Every class is pinged, so each one's map must contain
                                // IZephrinPingZP.
                                hr = made.Get<B::IZephrinPingZPPrx>("IZephrinPingZP")->Ping();
                                return S_OK;
                            }));
        EXPECT_HR(S_OK, hr) << c.name;
    }
    auto port = Create(CLSID_JBNPortManagerFwd, {"IJBNPortProperties"});
    // The same code as for an interface that the twin refused: to the client, having no twin at
    // all looks like a lost connection, and only when a method is called.
    EXPECT_HR(RPC_E_DISCONNECTED, GetAll(port.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties"), 7).hr);
    auto sc = Create(CLSID_SystemControllerManagerFwd, {"IProcessEvent"});
    B::my_QNBEventStc event{1, 2, 3, 4, 0, {0, 0, 0, 0, 0}};
    EXPECT_HR(RPC_E_DISCONNECTED,
              Modal([&] { return sc.Get<B::IProcessEventPrx>("IProcessEvent")->ProcessEvent(event); }));
}
} // namespace
} // namespace zp::front::test
