// zp-test-automation-creator MODE PROGID RESULTFILE: a Qt creator of documents for the automation tests (its
// GUI thread is the apartment). It writes the document program's pid to RESULTFILE (never the document's
// identity to its output), then:
//   hold          keeps the document until it is killed
//   hold-shown    shows the document's window first
//   detach-shown  shows it, detaches the document and exits normally
//   stall         calls Stall(2000) from the GUI thread while a GUI timer runs and the test server
//   (CLSID_TestA
//                 of the site) calls this program's sink; exit code 0 when the timer fired, the sink ran
//                 during the call on the GUI thread and no synchronous call was made on it
// Test code only.
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestDocumentDriver.h"
#include "TestObjects.h"

#include <Ice/Ice.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace zp::remote;

namespace
{
std::atomic<bool> g_stalling{false};
std::atomic<int> g_sinkCallsDuringStall{0};
std::atomic<bool> g_sinkOffGui{false};

class CSink final : public ZpTest::ITestSink
{
public:
    int OnEvent(int, const Ice::Current&) override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            g_sinkOffGui = true;
        if (g_stalling)
            ++g_sinkCallsDuringStall;
        return S_OK;
    }
};

int Fail(const char* what)
{
    std::fprintf(stderr, "creator: %s\n", what);
    return 1;
}

int Stall(CTestDocumentDriver& document)
{
    RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> server;
    if (FAILED(CreateInstanceEx(test::CLSID_TestA, {}, 1, &qi, &server)))
        return Fail("the test server cannot be created");
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
    CObjectFacets sink;
    sink.facets["ITestSink"] = std::make_shared<CSink>();
    auto sinkPrx = Ice::uncheckedCast<ZpTest::ITestSinkPrx>(ExportObject(sink)->ice_facet("ITestSink"));
    if (FAILED(Modal([&] { return calls->Advise(sinkPrx); })))
        return Fail("Advise failed");

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    // Another thread makes the server call the sink while the GUI thread waits on the document.
    std::thread firer(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            (void)Modal([&] { return calls->Fire(1); });
        });
    g_stalling = true;
    const HRESULT hr = document.Stall(2000);
    g_stalling = false;
    (void)PumpWhile(
        [&]
        {
            firer.join();
            return S_OK;
        });
    int failures = 0;
    if (FAILED(hr))
        failures += Fail("Stall failed");
    if (ticks < 10)
        failures += Fail("the GUI timer did not fire during the call");
    if (g_sinkCallsDuringStall != 1)
        failures += Fail("the sink was not served during the call");
    if (g_sinkOffGui)
        failures += Fail("the sink ran off the GUI thread");
    if (SynchronousCallsOnApartment() != 0)
        failures += Fail("a synchronous call was made on the GUI thread");
    return failures;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return Fail("usage: zp-test-automation-creator MODE PROGID RESULTFILE");
    const std::string mode = argv[1];
    int result = 0;
    {
        CQtApartment apartment;
        if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &apartment,
                                              ProcessRole::Client)))
            return Fail("no run time");
        {
            CTestDocumentDriver document;
            if (!document.CreateDispatch(argv[2]))
                result = Fail("the document cannot be created");
            else
            {
                if (mode != "hold" && mode != "stall" && FAILED(document.ShowWindow()))
                    result = Fail("ShowWindow failed");
                std::ofstream(argv[3]) << document.Pid() << "\n";
                if (mode == "stall")
                    result = Stall(document);
                else if (mode == "detach-shown")
                    document.DetachDispatch();
                else
                    for (;;)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        CRemoteRuntime::Uninitialize();
    }
    return result;
}
