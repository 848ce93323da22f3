// KestlingFetchBench: one 24 Hour fetch of 96 traces (900-s increment) by the viewer's wait dialog through
// the front, beside a plain client's bare PSVReqMultTraceNext and PSVReadMultTrace calls of the same set in
// the same run. The client's test site, a headless simulated unit on 127.0.95.2 taken up with port 0 keeping
// history and monitoring on. Both poll a trace that is not ready 100 ms apart (the viewer's first ones
// 500 ms); the time spent in those pauses is counted apart. Rows on stdout; reports only
// (bench/Kestling/README.md). ZP_KESTLING_BENCH_ROUNDS: fetches of each kind (default 3).
#include "ClientTestSite.h"
#include "KestlingFakes.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Remote/Activation.h"
#include "Ui/RecordingUiService.h"

#include <Ice/Proxy.h>

#include "BRENMARSHLibPerformance.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace zp::client::test;
namespace B = Zephrin::Brenmarsh;

namespace
{
using BenchClock = std::chrono::steady_clock;
constexpr const char* kKfbFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKfbUnit = "127.0.95.2";

double KfbMs(BenchClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct CKfbRun
{
    int traces = 0;
    double totalMs = 0;
    double pausedMs = 0;
    double PerTraceMs() const { return traces ? (totalMs - pausedMs) / traces : 0; }
};

// The viewer's fetch: the application connected through the front, the dialog's worker, its pauses timed.
CKfbRun KfbViewerFetch(int token, int port, long start, long stop)
{
    CKfbRun run;
    zp::ui::CRecordingUiService ui;
    CRemotePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app(server);
    app.SetFrame(&frame);
    app.SetPortUid(port);
    app.SetToken(token);
    if (!app.ConnectToServer(port, kKfbFront, "localhost", token, "P"))
        return run;
    CGetDataDialog dialog(app);
    double paused = 0;
    dialog.SetPause(
        [&](int ms)
        {
            const auto before = BenchClock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            paused += KfbMs(BenchClock::now() - before);
        });
    CGraphRequest request;
    request.m_nGraphType = PSV_24_HOUR;
    const time_t s = start;
    const time_t e = stop;
    request.m_dayStart.SetFromTimeT(&s);
    request.m_dayEnd.SetFromTimeT(&e);
    request.m_nIncrement = 0;
    (void)app.MarshalDataInterface();
    dialog.SetRequest(request);
    const auto before = BenchClock::now();
    dialog.RunModal();
    run.totalMs = KfbMs(BenchClock::now() - before);
    // The dialog ends on its first tick or wake-up after the worker: that wait is not the worker's.
    run.pausedMs = paused;
    run.traces = dialog.GetResult() ? dialog.GetTraceCount() : 0;
    app.ExitInstance();
    return run;
}

// A plain client on a plain thread: the data view's proxy through the front, its calls made directly.
CKfbRun KfbBareFetch(int token, int port, long start, long stop)
{
    CKfbRun run;
    CLSID front{};
    (void)GUIDFromString(kKfbFront, &front);
    zp::remote::RemoteQI qi{"IPerformanceDataView", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(front, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return run;
    const auto view = Ice::uncheckedCast<B::IPerformanceDataViewPrx>(qi.itf);
    std::thread plain(
        [&]
        {
            if (view->PSVConnect(token, port) != S_OK)
                return;
            int check = view->PSVCheckConnection();
            for (int i = 0; i < 250 && check != S_OK; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                check = view->PSVCheckConnection();
            }
            if (check != S_OK)
                return;
            double paused = 0;
            const auto read = [&](short handle, B::ArchMultTrace_t& trace)
            {
                int hr = view->PSVReadMultTrace(handle, trace);
                while (hr == kPSVNotReady)
                {
                    const auto before = BenchClock::now();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    paused += KfbMs(BenchClock::now() - before);
                    hr = view->PSVReadMultTrace(handle, trace);
                }
                return hr;
            };
            const auto before = BenchClock::now();
            short handle = 0;
            B::ArchMultTrace_t trace;
            if (view->PSVReqMultTrace(static_cast<int>(start), static_cast<int>(stop), 900, 0, handle) ==
                    S_OK &&
                read(handle, trace) == S_OK)
            {
                const int n = trace.numTraces;
                int got = 1;
                for (; got < n; ++got)
                {
                    short next = handle;
                    if (view->PSVReqMultTraceNext(handle, next) != S_OK)
                        break;
                    handle = next;
                    if (read(handle, trace) != S_OK)
                        break;
                }
                run.traces = got;
            }
            (void)view->PSVAbortMultTrace();
            run.totalMs = KfbMs(BenchClock::now() - before);
            run.pausedMs = paused;
            (void)view->PSVDisconnect();
        });
    plain.join();
    return run;
}
} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const char* roundsText = std::getenv("ZP_KESTLING_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 3;
    auto site = std::make_unique<CClientTestSite>();
    if (!site->Ready() || FAILED(StartClient()) || !site->MakeAccounts())
        return 1;
    CTestSession admin = LoginAs("admin", kAdminPassword);
    CClientTestSite::CTakenUnit unit;
    if (admin.code != 0 || !site->TakeUpUnit(kKfbUnit, {"history 2 0 1"}, unit) ||
        !CClientTestSite::SwitchMonitoringOn(admin.token, unit.ports[0]))
        return 1;
    const long now = static_cast<long>(std::time(nullptr));
    const long stop = now - now % 900;
    const long start = stop - 86400;
    std::printf("%-28s %6s %10s %10s %14s\n", "row", "traces", "total_ms", "paused_ms", "ms_per_trace");
    for (int round = 0; round < rounds; ++round)
    {
        const CKfbRun viewer = KfbViewerFetch(admin.token, unit.ports[0], start, stop);
        const CKfbRun bare = KfbBareFetch(admin.token, unit.ports[0], start, stop);
        std::printf("%-28s %6d %10.1f %10.1f %14.2f\n", "fetch_24h (CGetDataDialog)", viewer.traces,
                    viewer.totalMs, viewer.pausedMs, viewer.PerTraceMs());
        std::printf("%-28s %6d %10.1f %10.1f %14.2f\n", "bare Next+Read (plain)", bare.traces, bare.totalMs,
                    bare.pausedMs, bare.PerTraceMs());
        if (bare.PerTraceMs() > 0)
            std::printf("%-28s %6s %10s %10s %14.2f\n", "ratio", "", "", "",
                        viewer.PerTraceMs() / bare.PerTraceMs());
    }
    admin = {};
    StopClient();
    site.reset();
    return 0;
}
