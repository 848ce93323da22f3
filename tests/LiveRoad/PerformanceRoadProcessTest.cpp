// The performance history of a port on the real road: the site's ZPSecurity, Brenmarsh and the side
// servers' stand-ins under IceGrid, a headless Brackwater (127.118.N.2) whose card in slot 2 keeps a history
// for port 0, the unit taken up through the control-unit manager. The test process is the viewer: it
// connects the port's archive through a port manager object, polls until the card's connection is open,
// walks the directory, reads a summary, a time trace and a multiple series to its end, and purges.
#include "LiveRoadSite.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "ZpTesting.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPerformance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;

constexpr HRESULT kPerformanceQueueEmpty = static_cast<HRESULT>(0x00044313);
constexpr HRESULT kNoMoreData = static_cast<HRESULT>(0x80044313u);
constexpr HRESULT kRequestPending = static_cast<HRESULT>(0x80044316u);
constexpr HRESULT kNothingRequested = static_cast<HRESULT>(0x80044317u);
constexpr HRESULT kBadArgument = static_cast<HRESULT>(0x80044028u);
constexpr HRESULT kNoConnection = static_cast<HRESULT>(0x80044022u);
constexpr int kPurgeEvent = 0x10000000; // the event log's type of a purged port history

// The card's archive as the simulator keeps it: about one year of entries, newest first, of 900 s for the
// last 15 days, 3600 s up to 31 days and 86400 s beyond.
constexpr int kEntries = 2158;
const std::map<int, int> kEntriesPerInterval{{900, 1441}, {3600, 384}, {86400, 333}};
constexpr int kSummaryPoints = 250;
constexpr int kMaxTimePoints = 500;

class PerformanceRoadProcessTest : public LiveRoadProcessTest
{
protected:
    // A read polled every 100 ms while the card has not delivered it (0x00044313); its last answer.
    static HRESULT PollRead(const std::function<int()>& read)
    {
        HRESULT hr = kPerformanceQueueEmpty;
        (void)zp::testing::Eventually(
            [&]
            {
                hr = Patiently(read);
                if (hr == kPerformanceQueueEmpty)
                    std::this_thread::sleep_for(100ms);
                return hr != kPerformanceQueueEmpty;
            },
            30s);
        return hr;
    }
};

TEST_F(PerformanceRoadProcessTest, AViewerReadsAndPurgesThePortsHistoryThroughTheServer)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.118.1.2", {Args("history", kCardSlot, 0, 1)}));
    // The plan enabled: a purge records the history's new start.
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
    const int port = m_ports[0];
    auto view = MakeAs<B::IPerformanceDataViewPrx>(CLSID_JBNPortManager, "IPerformanceDataView");
    ASSERT_NE(nullptr, view) << "the port manager's IPerformanceDataView";
    const auto patient = view->ice_invocationTimeout(60000);

    // The connect: accepted at once, open once the card's archive connection is made.
    ASSERT_HR(S_OK, Patiently([&] { return patient->PSVConnect(m_token, port); }));
    HRESULT check = E_PENDING;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            check = Patiently([&] { return patient->PSVCheckConnection(); });
            if (check != S_OK)
                std::this_thread::sleep_for(100ms);
            return check == S_OK;
        },
        30s));
    ASSERT_HR(S_OK, check) << "the archive connection did not open";

    // The directory from its oldest entry to the newest.
    B::ArchDirInfo_t entry;
    ASSERT_HR(S_OK, Patiently([&] { return patient->PSVFindDirInfoFirst(0, entry); }));
    std::map<int, int> perInterval;
    int walked = 0;
    int previousBegin = 0;
    HRESULT next = S_OK;
    while (next == S_OK && walked <= kEntries)
    {
        ++walked;
        ++perInterval[entry.intervalTime];
        if (walked > 1)
        {
            ASSERT_LT(previousBegin, entry.beginTime)
                << "entry " << walked << " is not newer than the one before";
        }
        ASSERT_EQ(entry.beginTime + entry.intervalTime, entry.endTime) << "entry " << walked;
        previousBegin = entry.beginTime;
        const B::ArchDirInfo_t from = entry;
        next = Patiently([&] { return patient->PSVFindDirInfoNext(from, entry); });
    }
    EXPECT_HR(kNoMoreData, next) << "the walk's end";
    EXPECT_EQ(kEntries, walked);
    EXPECT_EQ(kEntriesPerInterval, perInterval);
    const int newest = previousBegin;

    // A summary over the whole history. A second request while it waits is refused; a read with another
    // handle leaves it for the right one, which takes it once.
    short handle = -1;
    ASSERT_HR(S_OK, Patiently([&] { return patient->PSVReqSumTrace(0, newest, 0, handle); }));
    short other = -1;
    EXPECT_HR(kRequestPending, Patiently([&] { return patient->PSVReqSumTrace(0, newest, 0, other); }));
    B::ArchSumTrace_t summary;
    EXPECT_HR(kBadArgument,
              PollRead([&] { return patient->PSVReadSumTrace(static_cast<short>(handle + 1), summary); }));
    ASSERT_HR(S_OK, PollRead([&] { return patient->PSVReadSumTrace(handle, summary); }));
    EXPECT_EQ(1, summary.dataValid);
    EXPECT_EQ(0, summary.statID);
    ASSERT_EQ(kSummaryPoints, summary.numDataPnts);
    ASSERT_EQ(static_cast<std::size_t>(kMaxTimePoints), summary.freq.size()) << "the record's full arrays";
    EXPECT_DOUBLE_EQ(5.0, summary.freq[0]);
    EXPECT_NEAR(5.0 + 0.24 * (kSummaryPoints - 1), summary.freq[kSummaryPoints - 1], 1e-9);
    EXPECT_HR(kNothingRequested, Patiently([&] { return patient->PSVReadSumTrace(handle, summary); }))
        << "a summary is read once";

    // A time trace of the 900-s entries (1441 of them) keeps 500 points, one per interval.
    const int fifteenDaysAgo = newest - 900 * 1440;
    ASSERT_HR(
        S_OK,
        Patiently([&] { return patient->PSVReqTimeTrace(fifteenDaysAgo, newest, 900, 1, 27.0, handle); }));
    B::ArchTimeTrace_t timeTrace;
    ASSERT_HR(S_OK, PollRead([&] { return patient->PSVReadTimeTrace(handle, timeTrace); }));
    EXPECT_EQ(1, timeTrace.statID);
    EXPECT_DOUBLE_EQ(27.0, timeTrace.freq);
    EXPECT_EQ(900, timeTrace.intervalTime);
    ASSERT_EQ(kMaxTimePoints, timeTrace.numDataPnts);
    ASSERT_EQ(static_cast<std::size_t>(kMaxTimePoints), timeTrace.time.size());
    EXPECT_EQ(fifteenDaysAgo, timeTrace.time[0]);
    for (int k = 1; k < kMaxTimePoints; ++k)
        ASSERT_EQ(900, timeTrace.time[k] - timeTrace.time[k - 1]) << "point " << k;

    // A multiple series of hours over the last 10 entries' span: each trace in turn, and the request after
    // the last one finds nothing more.
    const int tenEntriesAgo = newest - 900 * 10;
    ASSERT_HR(S_OK,
              Patiently([&] { return patient->PSVReqMultTrace(tenEntriesAgo, newest, 3600, 2, handle); }));
    B::ArchMultTrace_t multiple;
    ASSERT_HR(S_OK, PollRead([&] { return patient->PSVReadMultTrace(handle, multiple); }));
    const int series = multiple.numTraces;
    EXPECT_EQ(3, series) << "eleven quarter hours make three traces of an hour or less";
    EXPECT_EQ(1, multiple.traceNo);
    EXPECT_EQ(3600, multiple.intervalTime);
    EXPECT_EQ(tenEntriesAgo, multiple.startTime);
    for (int trace = 2; trace <= series; ++trace)
    {
        ASSERT_HR(S_OK, Patiently([&] { return patient->PSVReqMultTraceNext(handle, handle); }))
            << "trace " << trace;
        ASSERT_HR(S_OK, PollRead([&] { return patient->PSVReadMultTrace(handle, multiple); }))
            << "trace " << trace;
        EXPECT_EQ(trace, multiple.traceNo);
        EXPECT_EQ(series, multiple.numTraces);
        EXPECT_EQ(kSummaryPoints, multiple.numDataPnts);
    }
    EXPECT_HR(kNoMoreData, Patiently([&] { return patient->PSVReqMultTraceNext(handle, handle); }))
        << "the series' end";

    // The purge through the open connection: the directory is empty, the purge logged with the port.
    ASSERT_HR(S_OK, Patiently([&] { return patient->PSVPurge(); }));
    EXPECT_HR(kNoMoreData, Patiently([&] { return patient->PSVFindDirInfoFirst(0, entry); }))
        << "the purged archive's directory";
    auto log = Control(CLSID_LogEvent);
    ASSERT_NE(nullptr, log) << "the event log's stand-in";
    const auto purgesLogged = [&]
    {
        int logged = 0;
        for (const auto& call : log->Calls())
            if (call.operation == "LogEvent" &&
                call.args.find("source=" + std::to_string(port) + " ") != std::string::npos &&
                call.args.find("type=" + std::to_string(kPurgeEvent)) != std::string::npos)
                ++logged;
        return logged;
    };
    EXPECT_EQ(1, purgesLogged());

    // The view's end frees the port.
    EXPECT_HR(S_OK, Patiently([&] { return patient->PSVDisconnect(); }));
    EXPECT_HR(kNoConnection, Patiently([&] { return patient->PSVCheckConnection(); }));

    // The port manager's purge makes its own connection: logged, and the history's new start returned.
    auto properties = MakeAs<B::IJBNPortPropertiesPrx>(CLSID_JBNPortManager, "IJBNPortProperties");
    ASSERT_NE(nullptr, properties) << "the port manager's IJBNPortProperties";
    const int before = static_cast<int>(std::time(nullptr));
    int start = 0;
    const auto purger = properties->ice_invocationTimeout(60000);
    ASSERT_HR(S_OK, Patiently([&] { return purger->PurgePerformance(m_token, port, start); }));
    EXPECT_GE(start, before);
    EXPECT_LE(start, static_cast<int>(std::time(nullptr)));
    EXPECT_EQ(2, purgesLogged());
}
} // namespace
} // namespace zp::server::test
