// The remoting layer across real processes: an IceGrid node with its registry in a temporary site (TLS
// with the site's CA), test servers started on demand, this test process as a single-threaded client.
#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/UnknownImpl.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteActivator.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <Ice/Ice.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
using namespace zp::remote;
using namespace zp::remote::test;
using namespace std::chrono_literals;

const std::string kManifest = "TestA zp_remote_testserver sta " + StringFromGUID(CLSID_TestA) + "\n" +
                              "TestB zp_remote_testserver sta " + StringFromGUID(CLSID_TestB) + "\n" +
                              "TestMta zp_remote_testserver mta " + StringFromGUID(CLSID_TestMta) + "\n" +
                              "TestFront zp_remote_testserver sta " + StringFromGUID(CLSID_TestFront) + "\n";

class RemoteProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_site = new CTestSite(kManifest, {"Zephrin.IdleExit=3", "Zephrin.SinkTimeout=1000"}, "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        ::setenv("ZP_SITE", s_site->Path().c_str(), 1);
        s_loop = new CMessageLoop();
        static char arg0[] = "RemoteProcessTests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Client));
        (void)CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>());
        ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        InstallRemoteActivator();
    }
    static void TearDownTestSuite()
    {
        zp::com::SetOutOfProcessActivator(nullptr);
        CoUninitialize();
        CRemoteRuntime::Uninitialize();
        delete s_loop;
        delete s_site;
    }
    void TearDown() override { EXPECT_EQ(0, SynchronousCallsOnApartment()); }

    struct Made
    {
        HRESULT hr = E_FAIL;
        std::shared_ptr<CRemoteObject> object;
        std::shared_ptr<ZpTest::ITestCallsPrx> calls;
    };
    static Made Create(REFCLSID clsid, std::string_view where = {})
    {
        Made made;
        RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
        made.hr = CreateInstanceEx(clsid, where, 1, &qi, &made.object);
        made.calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
        return made;
    }
    struct Counters
    {
        HRESULT hr = E_FAIL;
        int live = -1, sinks = -1, syncCalls = -1, pid = 0;
    };
    static Counters Read(const std::shared_ptr<ZpTest::ITestCallsPrx>& calls)
    {
        Counters c;
        c.hr = Modal([&] { return calls->Counters(c.live, c.sinks, c.syncCalls, c.pid); });
        return c;
    }

    // True while the server's apartment waits on an outgoing call: a caller without apartment (no retries)
    // is then refused at once.
    static bool ApartmentBusy(const std::shared_ptr<ZpTest::ITestFilteredPrx>& filtered)
    {
        HRESULT hr = E_FAIL;
        std::thread plain(
            [&]
            {
                int pid = 0;
                hr = Modal([&] { return filtered->Touch(pid); });
            });
        (void)Modal(
            [&]
            {
                plain.join();
                return S_OK;
            });
        return hr == RPC_E_CALL_REJECTED;
    }

    static CTestSite* s_site;
    static CMessageLoop* s_loop;
};
CTestSite* RemoteProcessTest::s_site = nullptr;
CMessageLoop* RemoteProcessTest::s_loop = nullptr;

// Cold start through IceGrid, then a warm creation in the same process; both interfaces of a RemoteQI,
// a missing one, and the machine named in several forms.
TEST_F(RemoteProcessTest, ColdAndWarmActivation)
{
    RemoteQI qi[3] = {
        {"ITestCalls", nullptr, E_FAIL}, {"ITestFiltered", nullptr, E_FAIL}, {"INoSuch", nullptr, S_OK}};
    std::shared_ptr<CRemoteObject> cold;
    ASSERT_HR(CO_S_NOTALLINTERFACES, CreateInstanceEx(CLSID_TestA, {}, 3, qi, &cold));
    EXPECT_HR(S_OK, qi[0].hr);
    EXPECT_HR(S_OK, qi[1].hr);
    EXPECT_HR(E_NOINTERFACE, qi[2].hr);
    EXPECT_FALSE(qi[2].itf);
    auto first = Read(Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi[0].itf));
    ASSERT_HR(S_OK, first.hr);

    for (const char* machine : {"", "localhost", "127.0.0.1"})
    {
        SCOPED_TRACE(machine);
        auto warm = Create(CLSID_TestA, machine);
        ASSERT_HR(S_OK, warm.hr);
        auto c = Read(warm.calls);
        EXPECT_EQ(first.pid, c.pid) << "a warm creation reuses the running server";
        EXPECT_EQ(2, c.live);
    }
    std::shared_ptr<Ice::ObjectPrx> itf;
    EXPECT_HR(S_OK, cold->QueryInterface("ITestFiltered", itf));
    EXPECT_HR(E_NOINTERFACE, cold->QueryInterface("IWendleData", itf));
    EXPECT_HR(S_OK,
              Read(Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi[0].itf)).syncCalls == 0 ? S_OK : E_FAIL);
}

// HRESULTs cross unchanged, success codes included; the reply of 8 x 250 words comes back whole.
TEST_F(RemoteProcessTest, ResultsCrossUnchanged)
{
    auto a = Create(CLSID_TestA);
    ASSERT_HR(S_OK, a.hr);
    for (HRESULT code : {S_OK, S_FALSE, static_cast<HRESULT>(0x00044313), static_cast<HRESULT>(0x00042207),
                         static_cast<HRESULT>(0x80044023u), E_NOTIMPL})
        EXPECT_HR(code, Modal([&] { return a.calls->ReturnCode(code); }));
    ZpTest::IntSeqSeq words;
    ZpTest::SmallSeq records;
    ASSERT_HR(S_OK, Modal([&] { return a.calls->Big(words, records); }));
    ASSERT_EQ(8u, words.size());
    EXPECT_EQ(250u, words[7].size());
    EXPECT_EQ(7249, words[7][249]);
    EXPECT_EQ(10u, records.size());
}

// Releasing the last object ends the server; the next creation starts a new process.
TEST_F(RemoteProcessTest, ServerExitsAtLockCountZeroAndStartsAgain)
{
    auto a = Create(CLSID_TestB);
    ASSERT_HR(S_OK, a.hr);
    const int pid = Read(a.calls).pid;
    ASSERT_GT(pid, 0);
    auto stale = a.calls;
    a = Made{};
    EXPECT_TRUE(WaitFor([&] { return !ProcessExists(pid); }, 10s)) << "server " << pid << " still runs";
    int doubled = 0;
    EXPECT_HR(RPC_S_SERVER_UNAVAILABLE_HR, Modal([&] { return stale->Echo(1, doubled); }))
        << "a call to an object of an ended server fails, and says so";
    auto again = Create(CLSID_TestB);
    ASSERT_HR(S_OK, again.hr);
    const int newPid = Read(again.calls).pid;
    EXPECT_NE(pid, newPid);
}

// A server started by a lookup that creates nothing ends after the idle time (3 s here).
TEST_F(RemoteProcessTest, ServerStartedByALookupAloneExitsWhenIdle)
{
    auto factory = CRemoteRuntime::Communicator()
                       ->stringToProxy("ClassFactory")
                       ->ice_identity(Ice::Identity{StringFromGUID(CLSID_TestMta), "ClassFactory"});
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            factory->ice_ping();
                            return S_OK;
                        }));
    // The node starts servers with their configuration under the site: find this one by it.
    auto serverPid = [&]() -> pid_t
    {
        const std::string mark = (s_site->Path() / "icegrid/node/servers/TestMta/").string();
        for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        {
            std::ifstream cmdline(entry.path() / "cmdline");
            std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
            if (text.find(mark) != std::string::npos &&
                text.find("zp_remote_testserver") != std::string::npos)
                return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        }
        return 0;
    };
    const pid_t pid = serverPid();
    ASSERT_GT(pid, 0) << "the lookup started the server";
    EXPECT_TRUE(WaitFor([&] { return !ProcessExists(pid); }, 15s)) << "the idle server still runs";
}

// A creation that arrives while the server exits (it has just released its last object) succeeds, in a
// single-threaded server and in a multithreaded one, where the release and the creation run at once.
TEST_F(RemoteProcessTest, ActivationDuringExitSucceeds)
{
    struct Row
    {
        const char* name;
        CLSID clsid;
    };
    for (const Row& row : {Row{"single-threaded", CLSID_TestB}, Row{"multithreaded", CLSID_TestMta}})
    {
        SCOPED_TRACE(row.name);
        int restarts = 0;
        int lastPid = 0;
        for (int round = 0; round < 40; ++round)
        {
            SCOPED_TRACE(round);
            auto a = Create(row.clsid);
            ASSERT_HR(S_OK, a.hr);
            int doubled = 0;
            ASSERT_HR(S_OK, Modal([&] { return a.calls->Echo(round, doubled); }));
            const int pid = Read(a.calls).pid;
            restarts += pid != lastPid ? 1 : 0;
            lastPid = pid;
        } // each release ends the server while the next creation is on its way
        EXPECT_GT(restarts, 1);
    }
}

// A's apartment waits on slow B; meanwhile an admitted call to A is answered, a refused one is retried by
// this client's filter and succeeds after B answered; A's own thread's call runs on A's apartment.
TEST_F(RemoteProcessTest, ApartmentServesAdmittedCallsWhileWaiting)
{
    auto a = Create(CLSID_TestA);
    ASSERT_HR(S_OK, a.hr);
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(a.calls->ice_facet("ITestFiltered"));
    int pid = 0;
    ASSERT_HR(S_OK, Modal([&] { return filtered->Touch(pid); })) << "an idle apartment admits every call";

    std::atomic<bool> peerDone{false};
    HRESULT peerHr = E_FAIL;
    std::thread caller(
        [&]
        {
            // A plain thread: a direct call.
            peerHr = Modal([&] { return a.calls->CallPeer(StringFromGUID(CLSID_TestB), 1500); });
            peerDone = true;
        });
    // Wait until A's apartment is inside its outgoing call: then A refuses ITestFiltered.
    const bool busy = WaitFor([&] { return ApartmentBusy(filtered); }, 20s);
    EXPECT_TRUE(busy);
    if (!busy)
    {
        caller.join();
        return;
    }

    int doubled = 0;
    EXPECT_HR(S_OK, Modal([&] { return a.calls->Echo(5, doubled); }));
    EXPECT_EQ(10, doubled);
    EXPECT_FALSE(peerDone) << "the admitted call was answered during the wait";

    EXPECT_HR(S_OK, Modal([&] { return filtered->Touch(pid); })) << "refused, retried, then admitted";
    EXPECT_TRUE(WaitFor([&] { return peerDone.load(); }, 10s));
    caller.join();
    EXPECT_HR(S_OK, peerHr);

    bool ranOnApartment = false;
    EXPECT_HR(S_OK, Modal([&] { return a.calls->CallSelfFromThread(ranOnApartment); }));
    EXPECT_TRUE(ranOnApartment);
    EXPECT_EQ(0, Read(a.calls).syncCalls);
}

// A refused call whose caller's filter gives up fails with RPC_E_CALL_REJECTED.
TEST_F(RemoteProcessTest, CallerGivesUpOnRefusedCall)
{
    (void)CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>(200));
    auto a = Create(CLSID_TestA);
    ASSERT_HR(S_OK, a.hr);
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(a.calls->ice_facet("ITestFiltered"));
    std::thread caller(
        [&] { (void)Modal([&] { return a.calls->CallPeer(StringFromGUID(CLSID_TestB), 2000); }); });
    if (WaitFor([&] { return ApartmentBusy(filtered); }, 20s))
    {
        int pid = 0;
        EXPECT_HR(RPC_E_CALL_REJECTED, Modal([&] { return filtered->Touch(pid); }));
    }
    else
    {
        ADD_FAILURE() << "A's apartment never waited on B";
    }
    (void)CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>());
    caller.join();
}

// A multithreaded server runs calls on its pool, not on an apartment.
TEST_F(RemoteProcessTest, MultithreadedServerDispatchesOnItsPool)
{
    auto m = Create(CLSID_TestMta);
    ASSERT_HR(S_OK, m.hr);
    bool onApartment = true;
    int pid = 0;
    ASSERT_HR(S_OK, Modal([&] { return m.calls->WhereAmI(onApartment, pid); }));
    EXPECT_FALSE(onApartment);
}

// A live but silent server (stopped): the calls that wait on it fail after the silence limit (4 s), long
// before their own bound, both this process's call and the one that a single-threaded server makes on its
// behalf. That server then answers its caller, goes on serving, and ends as usual when released.
TEST_F(RemoteProcessTest, SilentServerFailsPendingCalls)
{
    zp::log::CCapture log;
    auto a = Create(CLSID_TestA);
    ASSERT_HR(S_OK, a.hr);
    auto b = Create(CLSID_TestB);
    ASSERT_HR(S_OK, b.hr);
    const int pidA = Read(a.calls).pid;
    const int pidB = Read(b.calls).pid;
    ASSERT_GT(pidB, 0);
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(a.calls->ice_facet("ITestFiltered"));

    std::atomic<bool> peerDone{false};
    HRESULT peerHr = E_FAIL;
    std::thread caller(
        [&]
        {
            // A asks B (the same server process) for a sleep of 15 s, within the calls' 20 s bound.
            peerHr = Modal([&] { return a.calls->CallPeer(StringFromGUID(CLSID_TestB), 15000); });
            peerDone = true;
        });
    // B runs the sleep on its apartment thread: from then on a call to B with a short bound gets no answer.
    auto probe = b.calls->ice_invocationTimeout(300);
    const bool busy = WaitFor(
        [&]
        {
            int doubled = 0;
            return ApartmentBusy(filtered) && Modal([&] { return probe->Echo(0, doubled); }) == RPC_E_TIMEOUT;
        },
        20s);
    EXPECT_TRUE(busy) << "B never ran A's call";
    if (busy)
    {
        ::kill(pidB, SIGSTOP);
        int doubled = 0;
        auto bounded = b.calls->ice_invocationTimeout(12000); // bounds a failing run
        EXPECT_HR(RPC_S_CALL_FAILED_HR, Modal([&] { return bounded->Echo(1, doubled); }));
        EXPECT_TRUE(WaitFor([&] { return peerDone.load(); }, 15s));
    }
    ::kill(pidB, SIGKILL); // also ends a failing run's wait
    caller.join();
    EXPECT_HR(RPC_S_CALL_FAILED_HR, peerHr) << "A's own wait ended by the silence, not by the bound";
    EXPECT_GE(log.Count({"warning", "remote", "Echo", "no heartbeat"}), 1u);
    EXPECT_GE(log.Count({"warning", "remote", "Echo", "failed"}), 1u);

    int doubled = 0;
    EXPECT_HR(S_OK, Modal([&] { return a.calls->Echo(2, doubled); }));
    a = Made{};
    EXPECT_TRUE(WaitFor([&] { return !ProcessExists(pidA); }, 15s)) << "A still runs after its last release";
}

// A live server that takes longer than the silence limit keeps its caller waiting (its heartbeats say it
// lives); a call past its own bound ends with RPC_E_TIMEOUT.
TEST_F(RemoteProcessTest, SlowServerIsNotSilent)
{
    auto a = Create(CLSID_TestA);
    ASSERT_HR(S_OK, a.hr);
    struct Row
    {
        const char* name;
        int sleepMs;
        int boundMs; // 0: the setting's
        HRESULT expected;
    };
    const Row rows[] = {
        {"longer than the silence limit", 6000, 0, S_OK},
        {"past its own bound", 3000, 500, RPC_E_TIMEOUT},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto calls = row.boundMs ? a.calls->ice_invocationTimeout(row.boundMs) : a.calls;
        EXPECT_HR(row.expected, Modal([&] { return calls->Sleep(row.sleepMs); }));
    }
}

// A sink call that a multithreaded server makes while it serves this process's call reaches this process's
// filter as nested, as one from a single-threaded server does.
TEST_F(RemoteProcessTest, SinkCallOfAServerIsNested)
{
    struct CRecorder final : IMessageFilter
    {
        DWORD HandleInComingCall(DWORD type, DWORD, const INTERFACEINFO* info) override
        {
            if (info->iid == "ITestSink")
                sinkCallType = type;
            return SERVERCALL_ISHANDLED;
        }
        DWORD RetryRejectedCall(DWORD, DWORD) override { return 0xFFFFFFFFu; }
        DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }
        std::atomic<DWORD> sinkCallType{0};
    };
    struct CSink final : ZpTest::ITestSink
    {
        int OnEvent(int, const Ice::Current&) override { return S_OK; }
    };
    CObjectFacets sinkObject;
    sinkObject.facets["ITestSink"] = std::make_shared<CSink>();
    auto sinkProxy = ExportObject(sinkObject);
    auto sink = Ice::uncheckedCast<ZpTest::ITestSinkPrx>(sinkProxy->ice_facet("ITestSink"));
    struct Row
    {
        const char* name;
        CLSID clsid;
    };
    for (const Row& row : {Row{"multithreaded", CLSID_TestMta}, Row{"single-threaded", CLSID_TestA}})
    {
        SCOPED_TRACE(row.name);
        auto recorder = std::make_shared<CRecorder>();
        auto server = Create(row.clsid);
        ASSERT_HR(S_OK, server.hr);
        ASSERT_HR(S_OK, Modal([&] { return server.calls->Advise(sink); }));
        (void)CoRegisterMessageFilter(recorder);
        EXPECT_HR(S_OK, Modal([&] { return server.calls->Fire(7); }));
        (void)CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>());
        EXPECT_EQ(CALLTYPE_NESTED, recorder->sinkCallType.load());
    }
    UnexportObject(sinkProxy);
}

// A killed or stopped client's objects and sinks are freed within seconds (connection loss, heartbeats).
TEST_F(RemoteProcessTest, LostClientFreesItsObjectsAndSinks)
{
    struct Row
    {
        const char* name;
        int signal;
    };
    for (const Row& row : {Row{"killed", SIGKILL}, Row{"stopped", SIGSTOP}})
    {
        SCOPED_TRACE(row.name);
        auto mine = Create(CLSID_TestA);
        ASSERT_HR(S_OK, mine.hr);
        CChildProcess client({ZP_BIN_DIR "/zp_remote_testclient", "hold"});
        ASSERT_EQ("S_OK", client.ReadLine(15s).value_or("none"));
        ASSERT_EQ("ready S_OK", client.ReadLine(15s).value_or("none"));
        auto before = Read(mine.calls);
        EXPECT_EQ(2, before.live);
        EXPECT_EQ(1, before.sinks);
        client.Signal(row.signal);
        EXPECT_TRUE(WaitFor(
            [&]
            {
                auto c = Read(mine.calls);
                return c.live == 1 && c.sinks == 0;
            },
            15s));
        client.Signal(SIGKILL);
    }
}

// A sink that never answers costs the server one sink time-out, not its apartment.
TEST_F(RemoteProcessTest, StuckSinkDoesNotStallTheServer)
{
    auto mine = Create(CLSID_TestA);
    ASSERT_HR(S_OK, mine.hr);
    CChildProcess client({ZP_BIN_DIR "/zp_remote_testclient", "stuck"});
    ASSERT_EQ("S_OK", client.ReadLine(15s).value_or("none"));
    ASSERT_EQ("ready S_OK", client.ReadLine(15s).value_or("none"));
    EXPECT_HR(RPC_E_TIMEOUT, Modal([&] { return mine.calls->Fire(1); }));
    int doubled = 0;
    EXPECT_HR(S_OK, Modal([&] { return mine.calls->Echo(4, doubled); }));
}

// A Qt client's sink, fired by the server during the client's call, runs on the GUI thread first.
TEST_F(RemoteProcessTest, QtClientSinkRunsOnGuiThreadDuringCall)
{
    CChildProcess client({ZP_BIN_DIR "/zp_remote_qtclient"});
    EXPECT_EQ(0, client.Wait(60s).value_or(-1));
}

// Through the forwarding front a call answers exactly what the twin answers.
TEST_F(RemoteProcessTest, ForwardedCallsAnswerWhatTheTwinAnswers)
{
    auto front = Create(CLSID_TestFront);
    ASSERT_HR(S_OK, front.hr);
    auto twin = Create(CLSID_TestB);
    ASSERT_HR(S_OK, twin.hr);
    for (HRESULT code : {S_OK, static_cast<HRESULT>(0x00044313), static_cast<HRESULT>(0x8004200Cu)})
        EXPECT_HR(Modal([&] { return twin.calls->ReturnCode(code); }),
                  Modal([&] { return front.calls->ReturnCode(code); }));
    int viaFront = 0, direct = 0;
    EXPECT_HR(S_OK, Modal([&] { return front.calls->Echo(17, viaFront); }));
    EXPECT_HR(S_OK, Modal([&] { return twin.calls->Echo(17, direct); }));
    EXPECT_EQ(direct, viaFront);
    auto viaFrontCounters = Read(front.calls);
    EXPECT_EQ(Read(twin.calls).pid, viaFrontCounters.pid) << "the front's call ran in the twin's process";
    EXPECT_HR(E_NOTIMPL, Modal([&] { return front.calls->Sleep(10); })) << "answered by the front itself";
}

// A COM interface of the test object as system code would call it, and its proxy over the Slice proxy.
struct ITestEcho : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6B3F2A10-51C4-4E0B-9A77-2D1C5E0F7AE1}");
    virtual HRESULT Echo(LONG value, LONG* doubled) = 0;

protected:
    ~ITestEcho() = default;
};

class CTestEchoProxy final : public zp::com::CUnknownImpl<CTestEchoProxy, ITestEcho>
{
public:
    CTestEchoProxy(std::shared_ptr<ZpTest::ITestCallsPrx> calls, IUnknown* owner)
        : m_calls(std::move(calls)), m_owner(owner)
    {
    }
    HRESULT Echo(LONG value, LONG* doubled) override
    {
        if (!doubled)
            return E_POINTER;
        int out = 0;
        const HRESULT hr = Modal([&] { return m_calls->Echo(value, out); });
        *doubled = out;
        return hr;
    }

private:
    std::shared_ptr<ZpTest::ITestCallsPrx> m_calls;
    zp::com::ComPtr<IUnknown> m_owner; // keeps the remote object
};

// The COM core's CoCreateInstanceEx with a local-server context creates through IceGrid; interfaces with a
// proxy maker come back as COM pointers, the others as E_NOINTERFACE; the last Release frees the object.
TEST_F(RemoteProcessTest, ComCoreActivationGoesThroughTheLayer)
{
    RegisterRemoteInterface(ITestEcho::kIID, "ITestCalls",
                            [](const std::shared_ptr<Ice::ObjectPrx>& proxy, IUnknown* owner)
                            {
                                ITestEcho* itf = nullptr;
                                (void)zp::com::CUnknownImpl<CTestEchoProxy, ITestEcho>::CreateInstance(
                                    nullptr, ITestEcho::kIID, reinterpret_cast<void**>(&itf),
                                    Ice::uncheckedCast<ZpTest::ITestCallsPrx>(proxy), owner);
                                return itf;
                            });
    auto mine = Create(CLSID_TestA);
    ASSERT_HR(S_OK, mine.hr);

    const IID unknownIid = MakeGuid("{6B3F2A10-51C4-4E0B-9A77-2D1C5E0F7AE2}");
    ::MULTI_QI qi[3] = {{&ITestEcho::kIID, nullptr, E_FAIL},
                        {&IRemoteObject::kIID, nullptr, E_FAIL},
                        {&unknownIid, nullptr, E_FAIL}};
    ::COSERVERINFO where;
    where.pwszName = "localhost";
    ASSERT_HR(CO_S_NOTALLINTERFACES,
              ::CoCreateInstanceEx(CLSID_TestA, nullptr, CLSCTX_LOCAL_SERVER, &where, 3, qi));
    EXPECT_HR(E_NOINTERFACE, qi[2].hr);
    zp::com::ComPtr<ITestEcho> echo;
    echo.Attach(static_cast<ITestEcho*>(qi[0].pItf));
    zp::com::ComPtr<IRemoteObject> remote;
    remote.Attach(static_cast<IRemoteObject*>(qi[1].pItf));
    LONG doubled = 0;
    EXPECT_HR(S_OK, echo->Echo(21, &doubled));
    EXPECT_EQ(42, doubled);
    std::shared_ptr<Ice::ObjectPrx> filteredFacet;
    EXPECT_HR(S_OK, remote->GetInterfaceProxy("ITestFiltered", &filteredFacet));
    EXPECT_EQ(2, Read(mine.calls).live);
    echo = nullptr;
    remote = nullptr;
    EXPECT_TRUE(WaitFor([&] { return Read(mine.calls).live == 1; }, 10s))
        << "the last Release frees the object";
}

// A client that does not hold a certificate of the site's authority creates nothing.
TEST_F(RemoteProcessTest, ClientWithoutSiteCertificateIsRefused)
{
    auto mine = Create(CLSID_TestA);
    ASSERT_HR(S_OK, mine.hr);
    const int before = Read(mine.calls).live;

    // A second site has its own CA; its client certificate is not the first site's.
    zp::testing::ScratchDir other;
    ASSERT_TRUE(RunSiteScript({"certs", other.path().string()}));
    std::filesystem::create_directories(other / "icegrid");
    std::ifstream in(s_site->Path() / "icegrid/client.cfg");
    std::ofstream out(other / "icegrid/client.cfg");
    for (std::string line; std::getline(in, line);)
        out << (line.rfind("IceSSL.DefaultDir=", 0) == 0
                    ? "IceSSL.DefaultDir=" + (other / "certificates").string()
                    : line)
            << "\n";
    out.close();
    CChildProcess client({ZP_BIN_DIR "/zp_remote_testclient", "create"},
                         {"ZP_SITE=" + other.path().string()});
    const auto answer = client.ReadLine(30s);
    EXPECT_EQ(1, client.Wait(30s).value_or(-1));
    ASSERT_TRUE(answer);
    EXPECT_NE("S_OK", *answer);
    EXPECT_EQ(before, Read(mine.calls).live);
}
} // namespace
