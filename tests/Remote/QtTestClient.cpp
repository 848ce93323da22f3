// A Qt client for the remoting tests: its GUI thread is the apartment. It advises a sink on a test object
// and calls Fire, which makes the server call the sink during the call: the sink must run on the GUI thread
// before Fire returns, and a GUI timer keeps ticking while the call waits; an exit of the application
// during a call does not end the call's wait. Exit code 0 when all holds.
// Test code only.
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"

#include <Ice/Ice.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace helper::remote_qtclient
{
using namespace zp::remote;

namespace
{
std::atomic<bool> g_inFire{false};
std::atomic<int> g_sinkCalls{0};
std::atomic<bool> g_sinkOnGui{true};
std::atomic<bool> g_sinkDuringFire{true};

class CSink final : public ZpTest::ITestSink
{
public:
    int OnEvent(int, const Ice::Current&) override
    {
        ++g_sinkCalls;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            g_sinkOnGui = false;
        if (!g_inFire)
            g_sinkDuringFire = false;
        return S_OK;
    }
};

int Check(bool ok, const char* what)
{
    if (!ok)
        std::fprintf(stderr, "qt client: %s\n", what);
    return ok ? 0 : 1;
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        CQtApartment apartment;
        if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &apartment,
                                              ProcessRole::Client)))
            return 1;
        RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> object;
        HRESULT hr = CreateInstanceEx(test::CLSID_TestA, {}, 1, &qi, &object);
        failures += Check(SUCCEEDED(hr), "creation failed");
        if (SUCCEEDED(hr))
        {
            auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
            CObjectFacets sink;
            sink.facets["ITestSink"] = std::make_shared<CSink>();
            auto sinkPrx =
                Ice::uncheckedCast<ZpTest::ITestSinkPrx>(ExportObject(sink)->ice_facet("ITestSink"));
            failures += Check(SUCCEEDED(Modal([&] { return calls->Advise(sinkPrx); })), "Advise failed");

            int ticks = 0;
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start(10);
            for (int round = 0; round < 20; ++round)
            {
                g_inFire = true;
                hr = Modal([&] { return calls->Fire(round); });
                g_inFire = false;
                failures += Check(SUCCEEDED(hr), "Fire failed");
                failures += Check(g_sinkCalls == round + 1, "the sink had not run when Fire returned");
            }
            hr = Modal([&] { return calls->Sleep(100); });
            failures += Check(SUCCEEDED(hr), "Sleep failed");
            failures += Check(ticks > 0, "the GUI timer did not tick during the calls");
            failures += Check(g_sinkOnGui, "a sink ran off the GUI thread");
            failures += Check(g_sinkDuringFire, "a sink ran outside Fire");
            failures += Check(SynchronousCallsOnApartment() == 0, "synchronous call on the GUI thread");

            // The application is told to exit while a call is out (as a viewer is on SIGTERM): its wait
            // ends only with the call, whose lambda still writes here. Last, since no loop runs after it.
            bool ended = false;
            QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
            hr = Modal(
                [&]
                {
                    const HRESULT slept = calls->Sleep(400);
                    ended = true;
                    return slept;
                });
            failures +=
                Check(SUCCEEDED(hr) && ended, "a wait ended by the application's exit before its call");
            hr = Modal([&] { return calls->Sleep(10); });
            failures += Check(SUCCEEDED(hr), "a call after the application's exit failed");
            object.reset();
        }
        CRemoteRuntime::Uninitialize();
    }
    return failures == 0 ? 0 : 1;
}
} // namespace helper::remote_qtclient
