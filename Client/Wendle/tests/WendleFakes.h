// Stand-ins for the live viewer's tests: a chart of plain values, a port manager and permission check that
// answer from scripts and count their calls, the server side that makes them, a frame that records panes,
// title, quits and posts, and a clock moved by hand.
#pragma once

#include "Client/ViewerCommon/tests/ViewerFakes.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"
#include "Client/Wendle/LiveThread.h"
#include "Client/Wendle/WendleApp.h"
#include "Client/Wendle/WendleChart.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CFakeWendleChart final : public IWendleChart
{
public:
    void SetBatch(bool on, EWendleHold hold) override
    {
        if (hold == EWendleHold::Hold)
            held = true;
        else if (hold == EWendleHold::Release)
            held = false;
        if (on)
            ++batchOn;
        else if (!held)
            ++batchOff;
    }
    WendleRange XData() const override { return xData; }
    WendleRange XShown() const override { return xShown; }
    void SetXData(double lo, double hi) override
    {
        xData = {lo, hi};
        xShown = {lo, hi};
    }
    void SetXShown(double lo, double hi) override { xShown = {lo, hi}; }
    void SetXTicks(double major, double minor) override
    {
        tickMajor = major;
        tickMinor = minor;
    }
    void SetXPrecision(int precision, int dec) override
    {
        labelPrecision = precision;
        decimals = dec;
    }
    WendleRange YShown() const override { return yShown; }
    void SetYRange(double lo, double hi) override { yShown = {lo, hi}; }
    void SetYDivisions(int scale) override { yDivision = scale; }
    void SetSeriesPointCount(int series, int count) override { points[series] = count; }
    void SetSeriesDisplay(int series, int d) override { display[series] = d; }
    void SetSeriesX(int series, std::span<const double> v) override { x[series].assign(v.begin(), v.end()); }
    void SetSeriesY(int series, std::span<const double> v) override { y[series].assign(v.begin(), v.end()); }
    WendleScrollInfo GetScrollInfo() const override { return scroll; }
    void SetScrollInfo(const WendleScrollInfo& info) override { scroll = info; }
    void ShowScrollBar(bool show) override { scrollShown = show; }
    void EnableScrollArrows(bool l, bool r) override
    {
        leftArrow = l;
        rightArrow = r;
    }

    bool held = false;
    int batchOn = 0;
    int batchOff = 0;
    WendleRange xData{0, 10};
    WendleRange xShown{0, 10};
    WendleRange yShown{-60, 40};
    double tickMajor = 0;
    double tickMinor = 0;
    int labelPrecision = 0;
    int decimals = 0;
    int yDivision = 0;
    std::map<int, int> points;
    std::map<int, int> display;
    std::map<int, std::vector<double>> x;
    std::map<int, std::vector<double>> y;
    WendleScrollInfo scroll;
    bool scrollShown = false;
    bool leftArrow = true;
    bool rightArrow = true;
};

// One scripted read answer.
using FakeWendleRead = FakeViewerRead<WendleReadReply>;

// A reply of two arrays of n points: frequencies base f0 step 0.1, levels -10 + raw x 0.5.
WendleReadReply MakeWendleReply(int points, std::uint16_t rawLevel, WendlePlanRevision rev = {1, 0},
                                double tpc = 1.5);

class CFakePortManager final : public CFakeViewerPortManager<IWendlePortManager, WendlePorts, WendleReadReply>
{
public:
    CFakePortManager() : CFakeViewerPortManager(true) {}
    HRESULT MVReadTrace(unsigned, long, int, short mode, WendleReadReply& reply) override
    {
        std::lock_guard lock(m);
        modes.push_back(mode);
        return NextRead(reply);
    }
    HRESULT Ping() override
    {
        ++pings;
        return S_OK;
    }
    HRESULT MVGetMonitoringPlan(long uid, long, WendlePlanRevision revision, int capacity,
                                std::vector<LimitPlanPoint>& out) override
    {
        std::lock_guard lock(m);
        ++planCalls;
        lastPlanUid = uid;
        lastPlanRevision = revision;
        lastPlanCapacity = capacity;
        out.clear();
        if (SUCCEEDED(planHr))
            out = plan;
        return planHr;
    }
    std::vector<short> Modes()
    {
        std::lock_guard lock(m);
        return modes;
    }
    int ReadCount()
    {
        std::lock_guard lock(m);
        return static_cast<int>(modes.size());
    }

    std::vector<short> modes;
    // The monitoring plan every revision answers.
    HRESULT planHr = S_OK;
    std::vector<LimitPlanPoint> plan;
    int planCalls = 0;
    long lastPlanUid = 0;
    int lastPlanCapacity = 0;
    WendlePlanRevision lastPlanRevision;
    std::atomic<int> pings{0};
};

struct FakePermissionAnswer
{
    HRESULT hr = S_OK;
    long granted = 1;
    long code = 0;
};

class CFakePermission final : public IWendlePermission
{
public:
    explicit CFakePermission(std::shared_ptr<std::deque<FakePermissionAnswer>> answers,
                             std::shared_ptr<std::atomic<int>> calls)
        : m_answers(std::move(answers)), m_calls(std::move(calls))
    {
    }
    HRESULT CheckPermission(long, long bit, long& granted, long& code) override;

private:
    std::shared_ptr<std::deque<FakePermissionAnswer>> m_answers; // the last one repeats
    std::shared_ptr<std::atomic<int>> m_calls;
};

// The snapshot catalogue as one scriptable object: what was logged, and per call a return code or HRESULT
// to answer ("LogSnapshot", "LogOCData", ...). Every log object made shares it.
struct CFakeSnapshotCatalogue
{
    std::vector<std::string> calls;
    std::map<std::string, long> codes;
    std::map<std::string, HRESULT> results;
    bool tooSmallForever = false; // RetrieveOCData answers 10 whatever the room
    std::vector<unsigned long> rooms;
    WendleSnapshotHeader header;
    bool haveHeader = false;
    std::vector<std::uint8_t> block;
    bool haveBlock = false;
    WendleSnapshotProperties properties;
    bool haveProperties = false;
    std::string user = "admin";
    long retrievedUid = 0;
};

class CFakeSnapshotLog final : public IWendleSnapshotLog
{
public:
    explicit CFakeSnapshotLog(std::shared_ptr<CFakeSnapshotCatalogue> c) : m_c(std::move(c)) {}
    HRESULT LogSnapshot(long token, const WendleSnapshotHeader& header, long& rc) override;
    HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user, long& rc) override;
    HRESULT LogOCData(long token, const std::vector<std::uint8_t>& block, long& rc) override;
    HRESULT RetrieveOCData(long token, unsigned long& size, std::vector<std::uint8_t>& block,
                           long& rc) override;
    HRESULT LogProperties(long token, const WendleSnapshotProperties& properties, long& rc) override;
    HRESULT RetrieveProperties(long token, WendleSnapshotProperties& properties, long& rc) override;

private:
    // The scripted answer of a call (recorded); rc its code.
    HRESULT Answer(const char* call, long& rc);
    std::shared_ptr<CFakeSnapshotCatalogue> m_c;
};

// Makes the main thread's manager first, then the live threads' (all share one script through the
// shared fake unless liveManager is set).
class CFakeServerSide final : public IWendleServerSide
{
public:
    void SetServer(const std::string& m, CViewerServerInfo*) override { machine = m; }
    HRESULT CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made) override;
    HRESULT CreatePermission(std::unique_ptr<IWendlePermission>& made) override;
    HRESULT CreateSnapshotLog(std::unique_ptr<IWendleSnapshotLog>& made) override;
    HRESULT GetReportData(long token, long uid, WendlePortReport& data) override;

    std::shared_ptr<CFakeSnapshotCatalogue> catalogue = std::make_shared<CFakeSnapshotCatalogue>();
    HRESULT snapshotLogHr = S_OK;
    // The port's report data, or the failure GetReportData answers.
    WendlePortReport report{"QNB 7", "Headend 3", 2, 1, "Node 12 return", 1.5, 20.0};
    HRESULT reportHr = S_OK;
    std::atomic<int> reportCalls{0};

    // The manager every creation hands out (shared; the made objects forward to it).
    std::shared_ptr<CFakePortManager> manager = std::make_shared<CFakePortManager>();
    std::shared_ptr<std::deque<FakePermissionAnswer>> permissions =
        std::make_shared<std::deque<FakePermissionAnswer>>(std::deque<FakePermissionAnswer>{{}});
    std::shared_ptr<std::atomic<int>> permissionCalls = std::make_shared<std::atomic<int>>(0);
    HRESULT managerHr = S_OK;
    HRESULT liveManagerHr = S_OK; // the creations after the first
    HRESULT permissionHr = S_OK;
    std::atomic<int> managersMade{0};
    std::string machine;
    CLSID lastClsid{};
};

class CFakeFrame final : public CFakeViewerFrame<IWendleFrameSink>
{
public:
    std::string PaneText(int pane) const override { return const_cast<CFakeFrame*>(this)->Pane(pane); }
    std::string Title() const override { return title; }
    bool PostTraceReady() override
    {
        ++posts;
        return true;
    }
};

class CManualClock final : public IWendleClock
{
public:
    std::int64_t NowSeconds() override { return seconds.load(); }
    std::atomic<std::int64_t> seconds{1000};
};
