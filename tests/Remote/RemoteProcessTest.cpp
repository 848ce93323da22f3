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

#include "ChildProcess.h"
#include "RemoteTest.h"
#include "TestObjects.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <Ice/Communicator.h>
#include <Ice/Current.h>
#include <Ice/Exception.h>
#include <Ice/Identity.h>
#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Locator.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>
#include <IceSSL/IceSSL.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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
        ASSERT_HR(S_OK, CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>()));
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
        EXPECT_HR(S_OK, PumpWhile(
                            [&]
                            {
                                plain.join();
                                return S_OK;
                            }));
        return hr == RPC_E_CALL_REJECTED;
    }

public:
    static const std::filesystem::path& SitePath() { return s_site->Path(); }

protected:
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
    ASSERT_HR(S_OK, CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>(200)));
    auto a = Create(CLSID_TestA);
    ASSERT_HR(S_OK, a.hr);
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(a.calls->ice_facet("ITestFiltered"));
    std::thread caller(
        [&]
        {
            // Only keeps A's apartment waiting on B; how the call ends is not what this test checks.
            (void)Modal([&] { return a.calls->CallPeer(StringFromGUID(CLSID_TestB), 2000); });
        });
    if (WaitFor([&] { return ApartmentBusy(filtered); }, 20s))
    {
        int pid = 0;
        EXPECT_HR(RPC_E_CALL_REJECTED, Modal([&] { return filtered->Touch(pid); }));
    }
    else
    {
        ADD_FAILURE() << "A's apartment never waited on B";
    }
    EXPECT_HR(S_OK, CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>()));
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
        ASSERT_TRUE(zp::testing::StopProcess(pidB));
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
        ASSERT_HR(S_OK, CoRegisterMessageFilter(recorder));
        EXPECT_HR(S_OK, Modal([&] { return server.calls->Fire(7); }));
        EXPECT_HR(S_OK, CoRegisterMessageFilter(std::make_shared<CTestMessageFilter>()));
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
                                // A failure leaves itf null: the maker's way to say it made nothing.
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
    ASSERT_TRUE(MakeForeignSiteCertificates(other.path().string()));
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

// A communicator of the test's own (not the run time's) with the site's client settings changed as given
// ("" removes a setting): for links that no program of the site would make.
std::shared_ptr<Ice::Communicator>
OwnCommunicator(const std::vector<std::pair<std::string, std::string>>& changes)
{
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->load((RemoteProcessTest::SitePath() / "icegrid/client.cfg").string());
    for (const auto& [name, value] : changes)
        init.properties->setProperty(name, value);
    return Ice::initialize(init);
}

// Counts the servers whose certificate the communicator's own checks accepted (the application's check
// runs after IceSSL's: chain, trusted subject).
void CountAcceptedServers(const std::shared_ptr<Ice::Communicator>& communicator, int& accepted)
{
    auto ssl =
        std::dynamic_pointer_cast<IceSSL::Plugin>(communicator->getPluginManager()->getPlugin("IceSSL"));
    ASSERT_TRUE(ssl);
    ssl->setCertificateVerifier(
        [&accepted](const std::shared_ptr<IceSSL::ConnectionInfo>& info)
        {
            if (!info->incoming)
                ++accepted;
            return true;
        });
}

// The text of the failure of a ping, or "" when it was answered.
std::string PingFailure(const std::shared_ptr<Ice::ObjectPrx>& proxy)
{
    try
    {
        proxy->ice_ping();
        return {};
    }
    catch (const Ice::Exception& e)
    {
        return std::string(e.ice_id()) + ": " + e.what();
    }
}

// The servers themselves refuse a client that trusts the site's CA but presents no certificate of it: the
// registry and a server reached on its direct proxy. The TLS alert the server sent shows that it was the
// server that refused, not the client's own check of the server (which the site's certificate passes).
TEST_F(RemoteProcessTest, ServersRefuseClientsWithoutACertificateOfTheSite)
{
    auto mine = Create(CLSID_TestA);
    ASSERT_HR(S_OK, mine.hr);
    zp::testing::ScratchDir other;
    ASSERT_TRUE(MakeForeignSiteCertificates(other.path().string()));
    const std::string siteCerts = (SitePath() / "certificates").string();
    const std::string port = CRemoteRuntime::Setting("Zephrin.RegistryPort");
    struct Client
    {
        const char* what;
        std::string certFile, keyFile;
        bool accepted;
    };
    const Client clients[] = {
        {"the site's client certificate", siteCerts + "/client.pem", siteCerts + "/client.key", true},
        {"no certificate", "", "", false},
        {"a certificate of another CA", (other / "certificates/client.pem").string(),
         (other / "certificates/client.key").string(), false},
    };
    for (const auto& client : clients)
    {
        // TLS 1.3: the client ends its part of the handshake (and its own checks of the server) before the
        // server has judged the client's certificate.
        auto communicator = OwnCommunicator({{"IceSSL.CertFile", client.certFile},
                                             {"IceSSL.KeyFile", client.keyFile},
                                             {"IceSSL.Protocols", "tls1_3"},
                                             {"Ice.RetryIntervals", "-1"}, // one connection per ping
                                             {"Ice.Default.Locator", ""}});
        int accepted = 0;
        CountAcceptedServers(communicator, accepted);
        const std::shared_ptr<Ice::ObjectPrx> targets[] = {
            communicator->stringToProxy("IceGrid/Locator:ssl -h 127.0.0.1 -p " + port),
            communicator->stringToProxy(mine.calls->ice_toString()),
        };
        for (const auto& target : targets)
        {
            accepted = 0;
            const std::string failure = PingFailure(target->ice_timeout(10000));
            SCOPED_TRACE(std::string(client.what) + " -> " + target->ice_toString());
            EXPECT_EQ(1, accepted) << "the client checked the server's certificate and took it";
            if (client.accepted)
            {
                EXPECT_EQ("", failure);
                continue;
            }
            EXPECT_NE("", failure);
            // The client's own refusals are security exceptions raised here; the server's is the end of
            // the connection.
            EXPECT_EQ(std::string::npos, failure.find("SecurityException")) << failure;
        }
        communicator->destroy();
    }
}

// A client trusts only the site's servers: a peer presenting the site's client certificate (of the right
// CA) is refused by the client before anything is sent to it.
TEST_F(RemoteProcessTest, ClientRefusesAServerPresentingTheClientCertificate)
{
    const std::string certs = (SitePath() / "certificates").string();
    for (const char* presented : {"server", "client"})
    {
        SCOPED_TRACE(std::string("a server presenting ") + presented + ".pem");
        auto rogue = OwnCommunicator({{"IceSSL.CertFile", certs + "/" + presented + ".pem"},
                                      {"IceSSL.KeyFile", certs + "/" + presented + ".key"},
                                      {"IceSSL.VerifyPeer", "0"},
                                      {"Ice.Default.Locator", ""}});
        auto adapter = rogue->createObjectAdapterWithEndpoints("", "ssl -h 127.0.0.1");
        auto proxy = adapter->add(std::make_shared<Ice::Object>(), Ice::stringToIdentity("rogue"));
        adapter->activate();

        // The site's own client settings, unchanged.
        auto client = OwnCommunicator({});
        int accepted = 0;
        CountAcceptedServers(client, accepted);
        const std::string failure =
            PingFailure(client->stringToProxy(proxy->ice_toString())->ice_timeout(10000));
        if (std::string(presented) == "server")
        {
            EXPECT_EQ("", failure);
            EXPECT_EQ(1, accepted);
        }
        else
        {
            EXPECT_NE(std::string::npos, failure.find("::Ice::SecurityException")) << failure;
            EXPECT_EQ(0, accepted) << "IceSSL's own checks refused the server";
        }
        client->destroy();
        rogue->destroy();
    }
}

// The registry's side for servers (where they register their endpoints) takes only the site's own processes:
// a client machine's certificate, good for the locator, does not reach it.
TEST_F(RemoteProcessTest, OnlyTheSitesProcessesReachTheRegistrysServerSide)
{
    const std::string certs = (SitePath() / "certificates").string();
    const std::string port = CRemoteRuntime::Setting("Zephrin.RegistryPort");
    for (const char* who : {"server", "client"})
    {
        SCOPED_TRACE(std::string("presenting ") + who + ".pem");
        auto communicator = OwnCommunicator({{"IceSSL.CertFile", certs + "/" + who + ".pem"},
                                             {"IceSSL.KeyFile", certs + "/" + who + ".key"},
                                             {"Ice.RetryIntervals", "-1"},
                                             {"Ice.Default.Locator", ""}});
        auto locator = Ice::uncheckedCast<Ice::LocatorPrx>(
            communicator->stringToProxy("IceGrid/Locator:ssl -h 127.0.0.1 -p " + port));
        std::shared_ptr<Ice::LocatorRegistryPrx> registry;
        ASSERT_NO_THROW(registry = locator->getRegistry()) << "the locator answers both";
        ASSERT_TRUE(registry);
        const std::string failure = PingFailure(registry->ice_timeout(10000));
        if (std::string(who) == "server")
            EXPECT_EQ("", failure);
        else
            EXPECT_NE("", failure);
        communicator->destroy();
    }
}

// IceGrid's administration through the registry, as icegridadmin runs it with a settings file of the site
// and a file holding the password (a password is never given on the command line).
CommandResult Administer(const std::string& settings, const std::string& user,
                         const std::filesystem::path& passwordFile, const std::string& command)
{
    const auto site = RemoteProcessTest::SitePath();
    return RunCommand("icegridadmin --Ice.Config='" + (site / "icegrid" / settings).string() + "," +
                      passwordFile.string() + "' -u '" + user + "' -e '" + command + "' </dev/null");
}

// Only the site's administrator administers IceGrid: a holder of a certificate of the site (a client
// machine's or the site's own) without the administrator's password is refused; with it, servers are
// listed and stopped, and the site's script deploys again.
TEST_F(RemoteProcessTest, AdministrationNeedsTheAdministratorsPassword)
{
    const auto site = SitePath();
    const auto wrong = site / "wrong-password.cfg", right = site / "admin-password.cfg";
    {
        std::ofstream(wrong) << "IceGridAdmin.Password=zp\n";
    }
    ASSERT_EQ(0, RunCommand("ZP_SITE='" + site.string() + "' '" ZP_BIN_DIR "/zp-reg' secret property " +
                            "IceGridAdminPassword IceGridAdmin.Password '" + right.string() + "'")
                     .status);

    struct Case
    {
        const char* settings;
        const char* user;
        std::filesystem::path password;
    };
    const Case refused[] = {
        {"client.cfg", "zpadmin", wrong},
        {"client.cfg", "zp", wrong},
        {"site.cfg", "zpadmin", wrong},
        {"client.cfg", "someone", right},
    };
    for (const auto& c : refused)
    {
        const auto result = Administer(c.settings, c.user, c.password, "server list");
        EXPECT_NE(0, result.status) << c.settings << " " << c.user << " " << c.password;
        EXPECT_NE(std::string::npos, result.output.find("permission denied")) << result.output;
        EXPECT_EQ(std::string::npos, result.output.find("TestA")) << result.output;
    }

    const auto listed = Administer("client.cfg", "zpadmin", right, "server list");
    EXPECT_EQ(0, listed.status) << listed.output;
    EXPECT_NE(std::string::npos, listed.output.find("TestA")) << listed.output;

    // The node stops a server through the server's administrative adapter, which is TLS on loopback and
    // takes only the site's processes; a stop that failed would end in a kill after the 10 s deactivation.
    auto mine = Create(CLSID_TestB);
    ASSERT_HR(S_OK, mine.hr);
    const int pid = Read(mine.calls).pid;
    ASSERT_GT(pid, 0);
    std::ifstream config(site / "icegrid/node/servers/TestB/config/config");
    const std::string text{std::istreambuf_iterator<char>(config), std::istreambuf_iterator<char>()};
    EXPECT_NE(std::string::npos, text.find("\nIce.Admin.Endpoints=ssl -h 127.0.0.1\n")) << text;
    const auto stopped = Administer("client.cfg", "zpadmin", right, "server stop TestB");
    EXPECT_EQ(0, stopped.status) << stopped.output;
    EXPECT_TRUE(WaitFor([&] { return !ProcessExists(pid); }, 8s));
    mine = {};

    EXPECT_TRUE(RunSiteScript({"start", site.string()})) << "the application is deployed again";
    std::filesystem::remove(right);
}

// A program without its site's TLS settings does not fall back to plain TCP: it refuses to start and names
// the setting that is missing. Asked for TCP (the site's or its own setting Zephrin.Transport=tcp), it
// starts.
TEST_F(RemoteProcessTest, ProgramWithoutTlsSettingsRefusesToStart)
{
    zp::testing::ScratchDir dir;
    auto siteWith = [&](const std::string& name, const std::string& dropped, const std::string& added)
    {
        std::filesystem::create_directories(dir / name / "icegrid");
        std::ifstream in(SitePath() / "icegrid/client.cfg");
        std::ofstream out(dir / name / "icegrid/client.cfg");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(dropped, 0) != 0)
                out << line << "\n";
        out << added << "\n";
        return (dir / name).string();
    };
    struct Case
    {
        const char* what;
        std::string site, args;
        const char* named; // in the refusal; nullptr: the program starts
    };
    const Case cases[] = {
        {"no site settings", "", "", "Zephrin.Transport"},
        {"no site settings", "", "", "Ice.Plugin.IceSSL"},
        {"a site without a certificate", siteWith("nocert", "IceSSL.CertFile=", ""), "", "IceSSL.CertFile"},
        {"a transport of no kind", siteWith("udp", "Zephrin.Transport=", "Zephrin.Transport=udp"), "",
         "must be ssl or tcp"},
        {"no site settings, TCP asked for", "", " --Zephrin.Transport=tcp", nullptr},
    };
    for (const auto& c : cases)
    {
        const auto result =
            RunCommand("ZP_SITE='" + c.site + "' '" ZP_BIN_DIR "/zp_remote_testclient' create" + c.args);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1, result.status) << result.output;
        if (c.named)
        {
            EXPECT_NE(std::string::npos, result.output.find("zp_remote: ")) << result.output;
            EXPECT_NE(std::string::npos, result.output.find(c.named)) << result.output;
        }
        else
        {
            EXPECT_EQ(std::string::npos, result.output.find("zp_remote: ")) << result.output;
            EXPECT_NE("", result.output) << "it started and reported its creation";
        }
    }
}

// A site made before the site's processes and its clients had certificates of their own kinds (one "site"
// and one "client" certificate, each good for serving and for clients) is brought up to date in place: the
// CA stays, so client machines that hold it keep working; the client certificate can no longer serve; the
// administrator is made once and then kept.
TEST_F(RemoteProcessTest, SiteOfTheEarlierKindIsUpgradedInPlace)
{
    zp::testing::ScratchDir old;
    const std::string dir = (old / "certificates").string();
    std::filesystem::create_directories(dir);
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string make = "cd '" + dir + "' && openssl req -x509 " + ec +
                       " -days 30 -subj '/O=Old/CN=Site CA' -keyout ca.key -out ca.pem";
    for (const char* who : {"site", "client"})
        make += std::string(" && openssl req ") + ec + " -subj /O=Old/CN=" + who + " -keyout " + who +
                ".key -out " + who + ".csr && printf 'extendedKeyUsage=serverAuth,clientAuth\\n' >" + who +
                ".ext && openssl x509 -req -in " + who + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
                " -days 30 -extfile " + who + ".ext -out " + who + ".pem";
    ASSERT_EQ(0, RunCommand(make).status);
    auto read = [](const std::filesystem::path& path)
    {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    auto usage = [&](const char* who)
    {
        return RunCommand("openssl x509 -noout -subject -ext extendedKeyUsage -in '" + dir + "/" + who +
                          ".pem'")
            .output;
    };
    const std::string ca = read(old / "certificates/ca.pem");
    ASSERT_NE(std::string::npos, usage("client").find("TLS Web Server Authentication"));

    ASSERT_TRUE(RunSiteScript({"certs", old.path().string()}));
    EXPECT_EQ(ca, read(old / "certificates/ca.pem"));
    EXPECT_EQ(std::string::npos, usage("client").find("TLS Web Server Authentication")) << usage("client");
    EXPECT_NE(std::string::npos, usage("client").find("CN = zp-site-client")) << usage("client");
    EXPECT_NE(std::string::npos, usage("server").find("CN = zp-site-server")) << usage("server");
    EXPECT_FALSE(std::filesystem::exists(old / "certificates/site.pem"));
    EXPECT_EQ(0, RunCommand("openssl verify -CAfile '" + dir + "/ca.pem' '" + dir + "/server.pem' '" + dir +
                            "/client.pem'")
                     .status);

    ASSERT_TRUE(RunSiteScript({"admin", old.path().string(), ZP_BIN_DIR}));
    const auto passwords = old / "icegrid/admin-passwords";
    const std::string hash = read(passwords);
    EXPECT_EQ(0, hash.rfind("zpadmin $6$", 0)) << "a SHA-512 crypt line";
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(passwords).permissions());
    ASSERT_TRUE(RunSiteScript({"admin", old.path().string(), ZP_BIN_DIR}));
    EXPECT_EQ(hash, read(passwords)) << "made once, then kept";
}
} // namespace
