// The live viewer's logic without widgets: the unpacking of a read and its hand-over, the live thread's
// reads and permission checks, the connect step and the error report, the zoom and scroll rules, the
// reference level and scale, and the trace series, against the stand-ins of WendleFakes.h.
#include "WendleFakes.h"

#include "Client/Wendle/ConnectWait.h"
#include "Client/Wendle/TraceBuffer.h"
#include "Client/Wendle/WendleCommandLine.h"
#include "Client/Wendle/WendleText.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"

#include "ScratchHives.h"

#include "Com/HResult.h"
#include "Common/RegistryUtil.h"
#include "Ui/RecordingUiService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// The class id that Launch passes unless a test gives its own. It has to parse as a class id: with
// "{nonsense}" the launch returns CO_E_CLASSSTRING and makes no port manager.
constexpr const char* kFrontClass = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";

// Waits on a condition with a generous bound.
template <class F> bool Eventually(F&& condition, std::chrono::milliseconds bound = 10s)
{
    // The deadline comes from the steady clock, so a change of the system time neither shortens
    // nor stretches the wait. The condition is tried before the time is looked at, so it runs at
    // least once, and one that already holds returns without a sleep.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- the unpacking of one read --------------------------------------------------------------------------

TEST(WendleTest, RawMissingValueGivesTheMissingPointThereOnly)
{
    WendleReadReply reply = MakeWendleReply(10, 4);
    // The arrays lie one after the other in packed, kWendlePackedWords words each, so the level
    // array starts at that index. A word carries two points: word 3 holds points 6 and 7. Setting
    // only the high half leaves point 6 at raw 4, which decodes to -10 + 4 * 0.5 = -8.
    auto& word = reinterpret_cast<std::uint32_t&>(reply.packed[kWendlePackedWords + 3]);
    word |= 0xFFFF0000u; // point 7 of the level array: the high half of word 3
    TraceRecord rec;
    ASSERT_EQ(S_OK, DecodeWendleReply(reply, rec));
    EXPECT_EQ(kWendleMissingValue, rec.values[1][7]);
    for (int p = 0; p < 10; ++p)
    {
        EXPECT_DOUBLE_EQ(5.0 + p * 0.1, rec.values[0][p]) << p;
        if (p != 7)
        {
            EXPECT_DOUBLE_EQ(-10.0 + 4 * 0.5, rec.values[1][p]) << p;
        }
    }
}

TEST(WendleTest, AReplyReportingMoreArraysAndPointsThanTheRecordHoldsIsCut)
{
    // The reply claims 3 arrays of 600 points, so base, step and packed are first grown to three
    // arrays. Without that the block could be refused as too short, and the test would not reach
    // the cut to 2 arrays and 500 points.
    WendleReadReply reply = MakeWendleReply(kWendleMaxPoints, 8);
    reply.numArrays = 3;
    reply.numPoints = 600;
    reply.base.push_back(0);
    reply.step.push_back(0);
    reply.packed.resize(3 * kWendlePackedWords, 0);
    TraceRecord rec;
    ASSERT_EQ(S_OK, DecodeWendleReply(reply, rec));
    EXPECT_EQ(2, rec.numArrays);
    EXPECT_EQ(500, rec.numPoints);
    EXPECT_DOUBLE_EQ(5.0 + 499 * 0.1, rec.values[0][499]);
}

TEST(WendleTest, ABlockShorterThanItsCountsNeedIsAReadError)
{
    struct Case
    {
        const char* name;
        void (*cut)(WendleReadReply&);
    };
    // Each cut makes one vector too short for two arrays of 20 points. The first leaves the level
    // array 4 words, which is 8 points where 10 words are needed; the others leave one base, or no
    // step at all.
    const Case cases[] = {
        {"packed words", [](WendleReadReply& r) { r.packed.resize(kWendlePackedWords + 4); }},
        {"bases", [](WendleReadReply& r) { r.base.resize(1); }},
        {"steps", [](WendleReadReply& r) { r.step.clear(); }},
    };
    for (const Case& c : cases)
    {
        WendleReadReply reply = MakeWendleReply(20, 1);
        c.cut(reply);
        TraceRecord rec;
        // A marker no reply here would give: if decoding filled in the counts before it had
        // checked the lengths, 77 would be replaced by 20.
        rec.numPoints = 77;
        EXPECT_EQ(E_UNEXPECTED, DecodeWendleReply(reply, rec)) << c.name;
        EXPECT_EQ(77, rec.numPoints) << c.name << ": the record is left as it was";

        // The same short block goes through the buffer as well: the decode error has to come out
        // of ReadFromServer, and the poster must not run, or the window would be told of a record
        // that was not filled.
        CFakePortManager manager;
        manager.reads.push_back({S_OK, reply});
        CTraceBuffer buffer;
        int posts = 0;
        buffer.SetPoster([&] { return ++posts > 0; });
        std::atomic<bool> mode{true};
        EXPECT_EQ(E_UNEXPECTED, buffer.ReadFromServer(manager, 7, 100, mode)) << c.name;
        EXPECT_EQ(0, posts) << c.name;
    }
}

TEST(WendleTest, NothingNewIsNoErrorAndPostsNothing)
{
    // Both codes are success codes of the server, and ReadFromServer turns them into a plain S_OK.
    // A caller therefore can't tell from the result whether a record arrived; the post is the sign
    // of it.
    for (const HRESULT nothing : {ZPW_S_NOTHING_QUEUED, ZPW_S_NO_POINTS})
    {
        CFakePortManager manager;
        manager.reads.push_back({nothing, {}});
        CTraceBuffer buffer;
        int posts = 0;
        buffer.SetPoster([&] { return ++posts > 0; });
        std::atomic<bool> mode{false};
        EXPECT_EQ(S_OK, buffer.ReadFromServer(manager, 7, 100, mode));
        EXPECT_EQ(0, posts);
    }
}

TEST(WendleTest, ThreeReadsWhileTheWindowIsBlockedPostTwiceAndBothShowTheThird)
{
    CFakePortManager manager;
    for (std::uint16_t raw : {1, 2, 3})
        manager.reads.push_back({S_OK, MakeWendleReply(4, raw)});
    manager.repeatLast = false;
    CTraceBuffer buffer;
    int posts = 0;
    buffer.SetPoster([&] { return ++posts > 0; });
    std::atomic<bool> mode{true};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, buffer.ReadFromServer(manager, 7, 100, mode));
    // Nobody calls Get between the reads, so the third read adds no further post and its record
    // replaces what was waiting. Both Get calls then see raw 3, which is -10 + 3 * 0.5 = -8.5, and
    // the pending count is back at 0.
    EXPECT_EQ(2, posts);
    for (int i = 0; i < 2; ++i)
    {
        TraceRecord rec;
        EXPECT_TRUE(buffer.Get(rec));
        EXPECT_DOUBLE_EQ(-10.0 + 3 * 0.5, rec.values[1][0]) << "message " << i;
    }
    EXPECT_EQ(0, buffer.Pending());
}

// ---- the live thread ------------------------------------------------------------------------------------

struct LiveRig
{
    CFakeServerSide server;
    CTraceBuffer buffer;
    CWendleLiveFlags flags;
    CManualClock clock;
    std::atomic<int> quits{0};
    std::atomic<int> posts{0};
    // Declared last, so it is destroyed first: the start data hands the thread pointers to the
    // server side, buffer, flags and clock, and its callbacks count in quits and posts. All of
    // these must outlive it.
    CLiveThread thread;

    void Start()
    {
        // The poster and the monitoring flag are set before the thread starts, since from then on
        // the thread uses both the buffer and the flags.
        buffer.SetPoster([this] { return ++posts > 0; });
        flags.monitoring = true;
        WendleLiveStart start;
        start.factory = &server;
        start.token = 5;
        start.connectionId = 7;
        start.uid = 100;
        start.buffer = &buffer;
        start.flags = &flags;
        start.postQuit = [this] { ++quits; };
        start.clock = &clock;
        start.wait = 20ms;
        thread.Start(start);
    }
};

TEST(WendleTest, TheFirstReadAfterTheRequestIsMadeWithModeOneTheOthersWithZero)
{
    LiveRig rig;
    rig.server.manager->reads.push_back({ZPW_S_NOTHING_QUEUED, {}});
    rig.Start();
    ASSERT_TRUE(Eventually([&] { return rig.server.manager->ReadCount() >= 4; }));
    rig.thread.Stop();
    // The modes are fetched after Stop has joined the thread, so the list no longer grows while it
    // is checked. Having waited for at least four reads, the loop below has later reads to look
    // at.
    const auto modes = rig.server.manager->Modes();
    EXPECT_EQ(1, modes[0]);
    for (std::size_t i = 1; i < modes.size(); ++i)
        EXPECT_EQ(0, modes[i]) << i;
    EXPECT_EQ(0, rig.posts.load()) << "nothing queued: nothing posted, reading goes on";
    EXPECT_FALSE(rig.thread.HasThread());
}

TEST(WendleTest, TheMinuteCheckEndsTheViewWhenThePermissionIsGone)
{
    struct Case
    {
        const char* name;
        FakePermissionAnswer minute;
        bool ends;
        bool noPermission;
        bool loggedOff;
    };
    // The answers are result, granted, code. Granted 0 ends the view only when the code is 0: with
    // code 4 reading goes on. Code 30 counts as a log-off even with granted 1, and a failed call
    // decides nothing, so a short fault on the line doesn't close the view.
    const Case cases[] = {
        {"granted 0", {S_OK, 0, 0}, true, true, false},
        {"code 30", {S_OK, 1, 30}, true, false, true},
        {"the call fails", {static_cast<HRESULT>(0x800706BAu), 0, 0}, false, false, false},
        {"another code", {S_OK, 0, 4}, false, false, false},
    };
    for (const Case& c : cases)
    {
        LiveRig rig;
        *rig.server.permissions = {FakePermissionAnswer{}, c.minute};
        rig.Start();
        // Two reads show that the first check, answered by the default entry, is behind the
        // thread. Only then does the clock jump by 61 seconds, just over the minute, so the second
        // entry is certain to answer the minute check.
        ASSERT_TRUE(Eventually([&] { return rig.server.manager->ReadCount() >= 2; })) << c.name;
        rig.clock.seconds += 61;
        ASSERT_TRUE(Eventually([&] { return rig.server.permissionCalls->load() >= 2; })) << c.name;
        if (c.ends)
        {
            EXPECT_TRUE(Eventually([&] { return rig.thread.Ended(); })) << c.name;
        }
        else
        {
            // The count is taken after the second permission call, and three further reads are
            // asked for, so a read that was already under way can't pass for proof that the thread
            // went on.
            const int reads = rig.server.manager->ReadCount();
            EXPECT_TRUE(Eventually([&] { return rig.server.manager->ReadCount() > reads + 2; }))
                << c.name << ": reading goes on";
            EXPECT_FALSE(rig.thread.Ended()) << c.name;
        }
        // Stop comes before the counters and flags are compared, so the thread can't change them
        // any more. The read error stays S_OK in all four cases, even where the permission call
        // itself failed.
        rig.thread.Stop();
        EXPECT_EQ(c.ends ? 1 : 0, rig.quits.load()) << c.name;
        EXPECT_EQ(c.noPermission, rig.flags.noPermission.load()) << c.name;
        EXPECT_EQ(c.loggedOff, rig.flags.loggedOff.load()) << c.name;
        EXPECT_EQ(S_OK, rig.flags.lastLiveReadError.load()) << c.name;
    }
}

TEST(WendleTest, WithoutItsObjectsOrItsFirstPermissionTheThreadEndsWithAReason)
{
    struct Case
    {
        const char* name;
        HRESULT permissionHr;
        HRESULT managerHr;
        FakePermissionAnswer first;
        HRESULT error;
        bool noPermission;
        bool loggedOff;
    };
    const HRESULT gone = static_cast<HRESULT>(0x800706BAu);
    // A missing object or a failed first call leaves its HRESULT in lastLiveReadError and neither
    // flag set. A refusal or a log-off sets its flag and leaves the error at S_OK. Here a failed
    // permission call does end the thread, unlike the same failure at the minute check.
    const Case cases[] = {
        {"no permission object", E_ACCESSDENIED, S_OK, {}, E_ACCESSDENIED, false, false},
        {"no port manager", S_OK, REGDB_E_CLASSNOTREG, {}, REGDB_E_CLASSNOTREG, false, false},
        {"first check fails", S_OK, S_OK, {gone, 0, 0}, gone, false, false},
        {"first check refused", S_OK, S_OK, {S_OK, 0, 0}, S_OK, true, false},
        {"first check logged off", S_OK, S_OK, {S_OK, 0, 30}, S_OK, false, true},
    };
    for (const Case& c : cases)
    {
        LiveRig rig;
        rig.server.permissionHr = c.permissionHr;
        rig.server.liveManagerHr = c.managerHr;
        rig.server.managersMade = 1; // the GUI thread's was made
        *rig.server.permissions = {c.first};
        rig.Start();
        ASSERT_TRUE(Eventually([&] { return rig.thread.Ended(); })) << c.name;
        EXPECT_EQ(c.error, rig.flags.lastLiveReadError.load()) << c.name;
        EXPECT_EQ(c.noPermission, rig.flags.noPermission.load()) << c.name;
        EXPECT_EQ(c.loggedOff, rig.flags.loggedOff.load()) << c.name;
        // The conditional binds more loosely than ||, so this reads as (noPermission or loggedOff)
        // ? 1 : 0. The thread asks for the quit itself only in those two cases; after a failure it
        // just leaves the code behind, which OnIdle reports.
        EXPECT_EQ(c.noPermission || c.loggedOff ? 1 : 0, rig.quits.load()) << c.name;
        EXPECT_EQ(0, rig.server.manager->ReadCount()) << c.name;
        // Stopping a thread that ended by itself joins it once and forgets it.
        rig.thread.Stop();
        EXPECT_FALSE(rig.thread.HasThread()) << c.name;
        rig.thread.Stop();
    }
}

// ---- the application: connect, error report, trace-ready, exit -------------------------------------------

class WendleTestApp : public ScratchHivesTest
{
protected:
    WendleTestApp() : app(server)
    {
        app.Attach(chart, frame);
        // Replaces the pause between two connect checks, so that a launch that tries to the end
        // takes no real time and the pauses can be counted.
        app.SetCheckPause([this] { ++pauses; });
        app.SetServerInfoSource([](const std::string&) { return nullptr; });
        app.SetLiveClock(&clock, 20ms);
    }
    // The destructor body runs before the members are destroyed, so the live thread is stopped
    // while the server side, frame and clock it works with still exist, also when a test returned
    // early from a failed ASSERT.
    ~WendleTestApp() override { app.LiveThread().Stop(); }

    std::string LastBox() const
    {
        // back() on an empty vector is undefined, so a test without a box gets a text that makes
        // the failed comparison readable.
        return ui.messageBoxes.empty() ? std::string("<none>") : ui.messageBoxes.back().text;
    }
    HRESULT Launch(const std::string& clsid = kFrontClass, short units = 0)
    {
        return app.LaunchWendle(100, clsid, "server", 5, "Port 1", 42, 0, units);
    }

    zp::ui::CRecordingUiService ui;
    CFakeServerSide server;
    CFakeWendleChart chart;
    CFakeFrame frame;
    CManualClock clock;
    // Declared after the server side, chart, frame and clock, because it is built on the first and
    // attached to the others; it is destroyed before them.
    CWendleApp app;
    int pauses = 0;
};

TEST_F(WendleTestApp, ALaunchConnectsRequestsAndReadsTheLiveTraces)
{
    // Three points of raw 10 give -10 + 10 * 0.5 = -5 each. The pair {2, 7} comes out as "MP Ver.:
    // 2.7". The value 1.25 lies exactly halfway between two one-decimal texts and is shown as 1.2,
    // not 1.3.
    server.manager->reads.push_back({S_OK, MakeWendleReply(3, 10, {2, 7}, 1.25)});
    ASSERT_EQ(0, Launch());
    EXPECT_EQ("Monitoring View - Port 1", frame.title);
    EXPECT_EQ(42, server.manager->lastPorts.card);
    EXPECT_EQ(100, server.manager->lastPorts.port);
    EXPECT_EQ(10, server.manager->lastQueue);
    EXPECT_EQ(200000u, server.manager->lastInterval);
    EXPECT_TRUE(app.IsConnected());
    // The frame only counts the post, so the test waits for it and then calls OnTraceReady itself,
    // as the window's message handler would. Calling it earlier could find no record in the
    // buffer.
    ASSERT_TRUE(Eventually([&] { return frame.posts.load() >= 1; }));
    app.OnTraceReady();
    EXPECT_FALSE(app.IsFirstTracePending());
    EXPECT_EQ((std::vector<double>{5.0, 5.1, 5.2}), chart.x[1]);
    EXPECT_EQ((std::vector<double>{-5.0, -5.0, -5.0}), chart.y[1]);
    EXPECT_EQ("TPC: 1.2 dB", frame.Pane(2).substr(0, 8) + frame.Pane(2).substr(8));
    EXPECT_EQ("MP Ver.: 2.7", frame.Pane(4));
    EXPECT_FALSE(frame.Pane(0).empty());
    app.ExitInstance();
    EXPECT_EQ(1, server.manager->halts);
    EXPECT_EQ(1, server.manager->disconnects);
}

TEST_F(WendleTestApp, AConnectionThatNeverStandsIsCheckedFifteenTimesAndStillDisconnected)
{
    server.manager->checkAnswers = {ZPW_E_NO_SUCH_CONNECTION};
    EXPECT_EQ(ZPW_E_NO_SUCH_CONNECTION, Launch());
    EXPECT_EQ(15, server.manager->checks);
    // One pause less than checks: it lies between two checks, and the failure is reported straight
    // after the fifteenth.
    EXPECT_EQ(14, pauses);
    EXPECT_EQ("  Connection failed.", LastBox());
    EXPECT_GE(frame.quits.load(), 1);
    app.ExitInstance();
    // Monitoring was never requested, so there is nothing to halt. The connection id was handed
    // out all the same, and exit must give it back with a disconnect.
    EXPECT_EQ(0, server.manager->halts);
    EXPECT_EQ(1, server.manager->disconnects);
}

TEST_F(WendleTestApp, TheConnectWaitDecidesWhetherTheLaunchGoesOn)
{
    // The server never answers that the connection stands, so only the wait's own true can carry
    // the launch on. The request that follows shows that its result is taken as final.
    server.manager->checkAnswers = {ZPW_E_CONNECTING};
    bool waited = false;
    app.SetConnectWait(
        [&](IWendlePortManager&, unsigned id, long uid)
        {
            waited = id == 7 && uid == 100;
            return true;
        });
    EXPECT_EQ(0, Launch());
    EXPECT_TRUE(waited);
    EXPECT_TRUE(app.IsConnected());
    EXPECT_EQ(1, server.manager->requests);
}

TEST(WendleTest, TheConnectWaitEndsConnectedOrAfterThirtyFiveFailuresInTheProcess)
{
    // The failure count belongs to the process, not to one wait object. It is cleared here and
    // again at the end, so that neither this test nor a later one starts with failures left by
    // another.
    CMVConnectWait::ResetFailures();
    {
        CFakePortManager manager;
        manager.checkAnswers = {ZPW_E_CONNECTING, ZPW_E_CONNECTING, S_OK};
        CMVConnectWait wait(manager, 7, 100);
        EXPECT_TRUE(wait.Tick());
        EXPECT_TRUE(wait.Tick());
        EXPECT_FALSE(wait.Tick());
        EXPECT_TRUE(wait.IsConnected());
    }
    {
        CFakePortManager manager;
        manager.checkAnswers = {ZPW_E_CONNECTING};
        CMVConnectWait wait(manager, 7, 100);
        // Tick returns false on the tick that ends the wait, and the loop doesn't count that one,
        // so counting starts at 1. The first wait left 2 failures, and 2 + 33 reaches the limit of
        // 35.
        int ticks = 1;
        while (wait.Tick())
            ++ticks;
        EXPECT_EQ(33, ticks) << "two failures were counted by the first wait";
        EXPECT_EQ(35, CMVConnectWait::Failures());
        EXPECT_FALSE(wait.IsConnected());
    }
    CMVConnectWait::ResetFailures();
}

TEST_F(WendleTestApp, TheErrorReportShowsEachCodesText)
{
    struct Case
    {
        HRESULT hr;
        std::string text;
        // Left empty where the code has no text of its own; the check then only asks that the
        // message starts with the general heading.
        std::string shown;
        bool serverGone;
    };
    const std::string gone = wendle_text::kServerGone;
    // Where a code has its own text, the caller's text is dropped: neither "x" nor "Connection
    // failed." shows up. 0x800706BA and 0x800706BF count as a lost server, but the neighbouring
    // 0x800706BC doesn't. The plain 30 is the code that the permission check uses for a log-off.
    const Case cases[] = {
        {ZPW_E_NO_FREE_CONNECTION, "",
         "The maximum number of connections has been reached.  Please try again later. ", false},
        {ZPW_E_CONNECTION_DROPPED, "", "The connection was dropped. ", false},
        {ZPW_E_NO_ACCESS, "x",
         "You do not have access to this command. Please contact your system administrator for more "
         "information.\n",
         false},
        {static_cast<HRESULT>(0x800706BAu), "Connection failed.", gone, true},
        {static_cast<HRESULT>(0x800706BFu), "", gone, true},
        {static_cast<HRESULT>(0x800706BCu), "", "", false},
        {30, "",
         "The administrator has logged you off the system. Please exit the application and log back in. ",
         false},
    };
    for (const Case& c : cases)
    {
        bool serverGone = false;
        const std::string shown = CWendleApp::ErrorMessageFor(c.hr, c.text, &serverGone);
        if (!c.shown.empty())
        {
            EXPECT_EQ(c.shown, shown) << std::hex << c.hr;
        }
        else
        {
            EXPECT_EQ(0u, shown.find("A message error occurred.\n")) << std::hex << c.hr;
        }
        EXPECT_EQ(c.serverGone, serverGone) << std::hex << c.hr;
    }
    // A code without an entry still has to be traceable, so its number and facility are spelled
    // out. In 0x80049999 the upper half is 0x8004, whose facility 4 is FACILITY_ITF.
    const std::string generic = CWendleApp::ErrorMessageFor(static_cast<HRESULT>(0x80049999u), "");
    EXPECT_EQ(0u, generic.find("A message error occurred.\n")) << generic;
    EXPECT_NE(std::string::npos, generic.find("HRESULT = 0x80049999, FACILITY_ITF, ")) << generic;
}

TEST_F(WendleTestApp, MVConnectOutOfConnectionsShowsTheTextAndABlank)
{
    server.manager->connectHr = ZPW_E_NO_FREE_CONNECTION;
    // The launch hands the connect's own code back to its caller besides showing the text.
    EXPECT_EQ(ZPW_E_NO_FREE_CONNECTION, Launch());
    EXPECT_EQ("The maximum number of connections has been reached.  Please try again later. ", LastBox());
    EXPECT_FALSE(app.IsConnected());
}

TEST_F(WendleTestApp, AServerLostLaterIsReportedAloneAndExitCallsItNoMore)
{
    // The failing read ends the live thread, which shows no box itself. It leaves the code in the
    // flags, and the next OnIdle turns it into the message and the quit on the GUI side.
    server.manager->reads.push_back({static_cast<HRESULT>(0x800706BAu), {}});
    ASSERT_EQ(0, Launch());
    ASSERT_TRUE(Eventually([&] { return app.LiveThread().Ended(); }));
    app.OnIdle();
    EXPECT_EQ(wendle_text::kServerGone, LastBox());
    EXPECT_GE(frame.quits.load(), 1);
    const std::size_t boxes = ui.messageBoxes.size();
    app.OnIdle();
    EXPECT_EQ(boxes, ui.messageBoxes.size()) << "reported once";
    app.ExitInstance();
    // Neither halt nor disconnect is sent, as both would be calls to a server known to be gone.
    // This differs from a connection that was never established, where the disconnect is still
    // made.
    EXPECT_EQ(0, server.manager->halts);
    EXPECT_EQ(0, server.manager->disconnects);
}

TEST_F(WendleTestApp, AClassIdTextThatIsNoClassIdMakesNothing)
{
    EXPECT_EQ(CO_E_CLASSSTRING, Launch("{nonsense}"));
    // The text is parsed before anything is created, so a bad class id costs no call to the server
    // side.
    EXPECT_EQ(0, server.managersMade.load());
    EXPECT_EQ(0u, LastBox().find("A message error occurred.\n")) << LastBox();
    EXPECT_NE(std::string::npos, LastBox().find("HRESULT = 0x800401f3, FACILITY_ITF, CO_E_CLASSSTRING"))
        << LastBox();
}

TEST_F(WendleTestApp, UnitsOutsideTheirRangeChangeNothing)
{
    ASSERT_TRUE(app.Units().SetUnits(1));
    EXPECT_EQ("dBm", frame.Pane(3));
    // SetUnits reports the refusal by returning false and leaves unit, pane text and offset as
    // they were: still 1, "dBm" and -48.75. The change to 2 afterwards shows that a refused value
    // doesn't block later ones.
    EXPECT_FALSE(app.Units().SetUnits(5));
    EXPECT_EQ(1, app.Units().GetUnits());
    EXPECT_EQ("dBm", frame.Pane(3));
    EXPECT_DOUBLE_EQ(-48.75, app.Units().GetOffset());
    ASSERT_TRUE(app.Units().SetUnits(2));
    EXPECT_DOUBLE_EQ(60.0, app.Units().GetOffset());
}

TEST_F(WendleTestApp, ALostPermissionOrLogOffIsShownAtExit)
{
    struct Case
    {
        const char* name;
        FakePermissionAnswer minute;
        std::vector<std::string> boxes;
        bool first; // the answer is the first check's
    };
    const Case cases[] = {
        {"granted 0", {S_OK, 0, 0}, {wendle_text::kNoPermission}, false},
        {"code 30", {S_OK, 1, 30}, {wendle_text::kLoggedOff}, false},
        {"first check refused", {S_OK, 0, 0}, {wendle_text::kNoPermission}, true},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own server side and viewer, because ExitInstance ends a viewer for
        // good. The box recorder and the clock are shared; the clock just runs on by 61 seconds
        // per minute check.
        CFakeServerSide side;
        if (c.first)
            *side.permissions = {c.minute};
        else
            *side.permissions = {FakePermissionAnswer{}, c.minute};
        side.manager->reads.push_back({ZPW_S_NOTHING_QUEUED, {}});
        CFakeFrame sink;
        CFakeWendleChart plot;
        CWendleApp viewer(side);
        viewer.Attach(plot, sink);
        viewer.SetServerInfoSource([](const std::string&) { return nullptr; });
        viewer.SetLiveClock(&clock, 20ms);
        ASSERT_EQ(0, viewer.LaunchWendle(100, kFrontClass, "", 5, "P", 1, 0, 0)) << c.name;
        // With the first check refused the thread makes no read, so waiting for one would only run
        // into the time limit. The launch still returned 0, since that check is made on the live
        // thread.
        if (!c.first)
        {
            ASSERT_TRUE(Eventually([&] { return side.manager->ReadCount() >= 1; })) << c.name;
            clock.seconds += 61;
        }
        ASSERT_TRUE(Eventually([&] { return sink.quits.load() >= 1; })) << c.name;
        // Cleared so that only the boxes shown by the exit are counted.
        ui.messageBoxes.clear();
        viewer.ExitInstance();
        ASSERT_EQ(c.boxes.size(), ui.messageBoxes.size()) << c.name;
        EXPECT_EQ(c.boxes[0], ui.messageBoxes[0].text) << c.name;
        EXPECT_EQ(1, side.manager->disconnects) << c.name;
    }
}

// ---- zoom and scroll ------------------------------------------------------------------------------------

TEST(WendleTest, ZoomInStopsAtTheSmallestSpan)
{
    CFakeWendleChart chart;
    chart.xData = {5.0, 65.0};
    // The span of 0.008 is close to the limit, so zooming in stops at 0.005 around the old centre
    // 10.004, and a second zoom changes nothing. Zooming out doubles that to 0.01 and lifts the
    // limit again.
    chart.xShown = {10.0, 10.008};
    CChartZoom zoom(chart);
    zoom.ZoomIn();
    EXPECT_NEAR(0.005, chart.xShown.hi - chart.xShown.lo, 1e-12);
    EXPECT_NEAR(10.004, (chart.xShown.lo + chart.xShown.hi) / 2, 1e-12);
    EXPECT_TRUE(zoom.IsZoomInLimit());
    EXPECT_TRUE(chart.scrollShown);
    EXPECT_FALSE(zoom.IsFullRange());
    zoom.ZoomIn();
    EXPECT_NEAR(0.005, chart.xShown.hi - chart.xShown.lo, 1e-12);
    zoom.ZoomOut();
    EXPECT_NEAR(0.01, chart.xShown.hi - chart.xShown.lo, 1e-12);
    EXPECT_FALSE(zoom.IsZoomInLimit());
}

TEST(WendleTest, ZoomOutAtTheLowEndDoublesTheSpanUpwardsUntilTheWholeRangeShows)
{
    CFakeWendleChart chart;
    chart.xData = {5.0, 65.0};
    chart.xShown = {5.0, 25.0};
    chart.scrollShown = true;
    CChartZoom zoom(chart);
    zoom.SetFlags(false, false);
    // Doubling the span of 20 around the centre 15 would give -5 to 35, below the data's start at
    // 5. The low end therefore stays at 5 and the span grows to 45. The next doubling, to 80,
    // exceeds the 60 there are, so the whole range is shown and the scroll bar goes.
    zoom.ZoomOut();
    EXPECT_DOUBLE_EQ(5.0, chart.xShown.lo);
    EXPECT_DOUBLE_EQ(45.0, chart.xShown.hi);
    EXPECT_FALSE(zoom.IsFullRange());
    zoom.ZoomOut();
    EXPECT_DOUBLE_EQ(5.0, chart.xShown.lo);
    EXPECT_DOUBLE_EQ(65.0, chart.xShown.hi);
    EXPECT_TRUE(zoom.IsFullRange());
    EXPECT_FALSE(chart.scrollShown);
}

TEST(WendleTest, ScrollingAndTheUsersOwnZoomFollowTheirRules)
{
    CFakeWendleChart chart;
    chart.xData = {5.0, 65.0};
    chart.xShown = {5.0, 6.0};
    CChartZoom zoom(chart);
    zoom.UpdateScrollBar();
    // One scroll position is 0.005 wide: the data span of 60 makes 12000 positions, numbered 0 to
    // 11999, and the shown span of 1 makes a page of 200.
    EXPECT_EQ(11999, chart.scroll.max);
    EXPECT_EQ(200, chart.scroll.page);
    EXPECT_EQ(0, chart.scroll.pos);
    zoom.Scroll(CChartZoom::LineLeft, 0);
    EXPECT_EQ(0, chart.scroll.pos);
    EXPECT_FALSE(chart.leftArrow);
    EXPECT_DOUBLE_EQ(5.0, chart.xShown.lo);
    zoom.Scroll(CChartZoom::PageRight, 0);
    // A page step moves 166 positions, less than the page of 200, so 34 positions of the old view
    // stay visible. The new low end is 5 + 166 * 0.005 = 5.83.
    EXPECT_EQ(166, chart.scroll.pos);
    EXPECT_TRUE(chart.leftArrow);
    EXPECT_NEAR(5.83, chart.xShown.lo, 1e-9);
    // A thumb position past the end is held back so that the view ends exactly at 65 instead of
    // running beyond the data.
    zoom.Scroll(CChartZoom::ThumbTrack, 20000);
    EXPECT_DOUBLE_EQ(65.0, chart.xShown.hi);
    EXPECT_FALSE(chart.rightArrow);

    // A box narrower than 0.005: 0.005 around its centre; the y range sets level and scale.
    CMVScale scale(chart);
    // Scale and level need each other: the level takes the scale when it is built, and the scale
    // is told of the level afterwards, so the scale has to exist first.
    CMVReferenceLevel level(chart, scale);
    scale.SetLevelObject(&level);
    zoom.SetLevelObjects(&level, &scale);
    chart.xShown = {20.001, 20.003};
    // A height of 30 would need 3 for each of the ten divisions. The scale becomes 5, which covers
    // it with 50, and the top of the box becomes the reference level, 10.
    chart.yShown = {-20.0, 10.0};
    zoom.OnChartZoomed();
    EXPECT_NEAR(0.005, chart.xShown.hi - chart.xShown.lo, 1e-12);
    EXPECT_NEAR(20.002, (chart.xShown.lo + chart.xShown.hi) / 2, 1e-12);
    EXPECT_TRUE(zoom.IsZoomInLimit());
    EXPECT_TRUE(chart.scrollShown);
    EXPECT_EQ(5, scale.GetScale());
    EXPECT_DOUBLE_EQ(10.0, level.GetLevel());
    EXPECT_FALSE(chart.held) << "the hold is released";

    // "R": the whole range, scale 10.
    zoom.ResetZoom();
    EXPECT_DOUBLE_EQ(5.0, chart.xShown.lo);
    EXPECT_DOUBLE_EQ(65.0, chart.xShown.hi);
    EXPECT_TRUE(zoom.IsFullRange());
    EXPECT_FALSE(zoom.IsZoomInLimit());
    EXPECT_EQ(10, scale.GetScale());
}

TEST(WendleTest, TheLabelScaleFollowsTheShownSpan)
{
    struct Case
    {
        double span;
        double period;
        int decimals;
        int precision;
        bool limit;
    };
    // The period is 60 halved until one more halving would fall below the span: 30 stays 30, while
    // 30.1 needs 60. The ticks follow from it, for 30 a major one every 5 and a minor one every 1.
    // The first three spans are 30/4096, 30/1024 and 30/128.
    const Case cases[] = {
        {0.00732421875, 0.00732421875, 3, 3, true},
        {0.029296875, 0.029296875, 3, 3, false},
        {0.234375, 0.234375, 3, 2, false},
        {30, 30, 1, 1, false},
        {30.1, 60, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        CFakeWendleChart chart;
        chart.xData = {0, 100};
        // These small spans are sums of powers of two, so adding 10 and taking it off again loses
        // nothing and the cases sit exactly on the edge of their step.
        chart.xShown = {10, 10 + c.span};
        CChartZoom zoom(chart);
        zoom.UpdateXAxisScale();
        EXPECT_DOUBLE_EQ(c.period, CChartZoom::TickPeriodFor(c.span)) << c.span;
        EXPECT_DOUBLE_EQ(c.period / 6, chart.tickMajor) << c.span;
        EXPECT_DOUBLE_EQ(c.period / 30, chart.tickMinor) << c.span;
        EXPECT_EQ(c.decimals, chart.decimals) << c.span;
        EXPECT_EQ(c.precision, chart.labelPrecision) << c.span;
        EXPECT_EQ(c.limit, zoom.IsZoomInLimit()) << c.span;
    }
}

// ---- reference level and scale --------------------------------------------------------------------------

TEST(WendleTest, TheReferenceLevelStaysInsideItsRange)
{
    CFakeWendleChart chart;
    CMVScale scale(chart);
    CMVReferenceLevel level(chart, scale);
    scale.SetLevelObject(&level);
    struct Case
    {
        int scale;
        double set;
        double level;
    };
    // The top limit is 220 at both scales. The low limit moves with the scale, because the bottom
    // of the chart, ten divisions below the level, must not go under -220: -120 - 100 at scale 10,
    // and -200 - 20 at scale 2.
    const Case cases[] = {{10, -500, -120}, {10, 500, 220}, {2, -500, -200}, {2, 500, 220}};
    for (const Case& c : cases)
    {
        scale.SetScale(c.scale);
        level.SetLevel(c.set);
        EXPECT_DOUBLE_EQ(c.level, level.GetLevel()) << c.scale << " " << c.set;
        EXPECT_DOUBLE_EQ(c.level, chart.yShown.hi);
        EXPECT_DOUBLE_EQ(c.level - 10 * c.scale, chart.yShown.lo);
    }
    scale.SetScale(10);
    // One step of 10 would lead to 225 and is held at 220. Below, with a step of 5, -118 would
    // become -123 and is held at -120. At a limit CanIncrease or CanDecrease turns false.
    level.SetLevel(215);
    level.Increase();
    EXPECT_DOUBLE_EQ(220, level.GetLevel());
    EXPECT_FALSE(level.CanIncrease());
    level.SetStep(5);
    level.SetLevel(-118);
    level.Decrease();
    EXPECT_DOUBLE_EQ(-120, level.GetLevel());
    EXPECT_FALSE(level.CanDecrease());
    // -150 is allowed at scale 2, where the limit is -200, but not at scale 10. The change of
    // scale alone has to lift the level to -120, which works only because the scale was given the
    // level object.
    scale.SetScale(2);
    level.SetLevel(-150);
    scale.SetScale(10);
    EXPECT_DOUBLE_EQ(-120, level.GetLevel());
    EXPECT_EQ(10, chart.yDivision);
}

TEST(WendleTest, AutoLevelPutsTheLevelJustAboveTheBestValue)
{
    struct Case
    {
        double best;
        double level;
    };
    // The best value is rounded up to a multiple of the scale and one more division is added: 23.4
    // goes to 30 and then 40, -15 to -10 and then 0. A value already on a multiple, such as 0,
    // still gets its division. -220 stands for no value and returns the current level, here 33.
    const Case cases[] = {{23.4, 40}, {0, 10}, {-5.2, 10}, {-15, 0}, {-220, 33}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.level, CMVReferenceLevel::AutoLevelFor(c.best, 10, 33)) << c.best;

    CFakeWendleChart chart;
    CMVScale scale(chart);
    CMVReferenceLevel level(chart, scale);
    level.SetMaximaSource([] { return std::array<double, 3>{-220, -220, -220}; });
    level.SetLevel(-30);
    level.AutoLevel();
    EXPECT_DOUBLE_EQ(-30, level.GetLevel()) << "no shown value: unchanged";
    // The highest of the three maxima counts, wherever it stands, and an entry of -220 beside it
    // does no harm.
    level.SetMaximaSource([] { return std::array<double, 3>{-3, -220, 23.4}; });
    level.AutoLevel();
    EXPECT_DOUBLE_EQ(40, level.GetLevel());
}

class WendleTestSettings : public ScratchHivesTest
{
};

TEST_F(WendleTestSettings, StoredValuesOutsideTheirSetsKeepTheDefaults)
{
    HKEY settings =
        CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\Morvane Monitoring View\\All Versions\\Settings");
    HKEY scaleKey = CreateKey(settings, "Scale");
    // The scale is stored as a number and the step size as text. 7 and "3" are well-formed but not
    // among the values offered, so Load has to keep 10 for both.
    ASSERT_TRUE(CRegistryUtil::WriteDword(scaleKey, "Scale", 7));
    HKEY stepKey = CreateKey(settings, "Reference Level");
    ASSERT_TRUE(CRegistryUtil::WriteString(stepKey, "Step Size", "3"));
    CFakeWendleChart chart;
    CMVScale scale(chart);
    CMVReferenceLevel level(chart, scale);
    scale.Load(settings);
    level.Load(settings);
    EXPECT_EQ(10, scale.GetScale());
    EXPECT_DOUBLE_EQ(10.0, level.GetStep());

    ASSERT_TRUE(CRegistryUtil::WriteDword(scaleKey, "Scale", 5));
    ASSERT_TRUE(CRegistryUtil::WriteString(stepKey, "Step Size", "2.000000"));
    scale.Load(settings);
    level.Load(settings);
    EXPECT_EQ(5, scale.GetScale());
    EXPECT_DOUBLE_EQ(2.0, level.GetStep());

    // Written back as they have always been stored, and the trace flags with them.
    CMVTrace maxHold(CMVTrace::MaximumHold, chart);
    maxHold.Show(true);
    // The step is changed before saving, so the "5.000000" read back can't be the "2.000000"
    // written above. The text form always has six decimals here, as in the value that was loaded.
    level.SetStep(5);
    level.Save(settings);
    scale.Save(settings);
    maxHold.Save(settings);
    EXPECT_EQ("5.000000", CRegistryUtil::ReadString(stepKey, "Step Size"));
    EXPECT_EQ(5u, CRegistryUtil::ReadDword(scaleKey, "Scale"));
    // A second object of the same kind starts hidden, so being shown after Load can only come from
    // the stored flag.
    CMVTrace again(CMVTrace::MaximumHold, chart);
    EXPECT_FALSE(again.IsShown());
    again.Load(settings);
    EXPECT_TRUE(again.IsShown());
    RegCloseKey(stepKey);
    RegCloseKey(scaleKey);
    RegCloseKey(settings);
}

// ---- trace series ---------------------------------------------------------------------------------------

TraceRecord WendleRecord(int points, double level, WendlePlanRevision rev = {1, 0})
{
    // The positions run 5, 6, 7 and so on, and the levels rise by 1 from the given one, so each
    // point can be told apart in the checks. The revision and the point count go into the second
    // array's info. Nothing limits points here: it must not exceed what the record holds.
    TraceRecord rec;
    rec.numArrays = 2;
    rec.numPoints = static_cast<std::uint16_t>(points);
    for (int p = 0; p < points; ++p)
    {
        rec.values[0][p] = 5.0 + p;
        rec.values[1][p] = level + p;
    }
    rec.info[1].numDataPoints = static_cast<std::uint16_t>(points);
    rec.info[1].monPlanRev = rev;
    return rec;
}

TEST(WendleTest, MaximumHoldRestartsWithAPlanRevisionAndOnRequest)
{
    CFakeWendleChart chart;
    CChartZoom zoom(chart);
    CMVTrace max(CMVTrace::MaximumHold, chart);
    max.SetZoom(&zoom);
    max.Show(true);
    max.Update(WendleRecord(3, -10));
    // Ten lower at each point, so the held curve must stay at -10, -9, -8.
    max.Update(WendleRecord(3, -20));
    EXPECT_EQ((std::vector<double>{-10, -9, -8}), chart.y[2]);
    // The levels are lower than the held ones, so they can appear only if the hold starts anew.
    // The new plan also has four points instead of three, so the positions are rebuilt and the
    // data range now ends at 8.
    max.Update(WendleRecord(4, -30, {1, 1}));
    EXPECT_EQ((std::vector<double>{-30, -29, -28, -27}), chart.y[2]) << "new plan: rebuilt and restarted";
    EXPECT_EQ((std::vector<double>{5, 6, 7, 8}), chart.x[2]);
    EXPECT_DOUBLE_EQ(8.0, chart.xData.hi);
    // The request takes effect with the next record: under an unchanged plan revision the lower
    // levels from -40 replace the held ones.
    max.RequestRestart();
    max.Update(WendleRecord(4, -40, {1, 1}));
    EXPECT_EQ((std::vector<double>{-40, -39, -38, -37}), chart.y[2]) << "Reset Max Hold";

    CMVTrace one(CMVTrace::Normal, chart);
    // A single point has no width to show, so the range is opened to 0.006 around it, from 4.997
    // to 5.003.
    one.Update(WendleRecord(1, -5, {3, 0}));
    EXPECT_NEAR(0.006, chart.xData.hi - chart.xData.lo, 1e-12);
    EXPECT_NEAR(5.0, (chart.xData.hi + chart.xData.lo) / 2, 1e-12);
}

TEST(WendleTest, MaxInViewTakesTheHighestVisibleValueOrInterpolates)
{
    CFakeWendleChart chart;
    CMVTrace normal(CMVTrace::Normal, chart);
    normal.Update(WendleRecord(5, -10)); // 5..9 MHz, -10..-6 dBmV
    // Points 6 and 7 lie in view with -9 and -8. The call returns the index of the higher one, 2,
    // and puts its value in max.
    chart.xShown = {6.0, 7.5};
    double max = 0;
    EXPECT_EQ(2, normal.MaxInView(max));
    EXPECT_DOUBLE_EQ(-8.0, max);
    // No point lies in view, so the curve's values at the two edges are compared: -7.75 at 7.25
    // and -7.25 at 7.75. The right edge wins.
    chart.xShown = {7.25, 7.75}; // between the points 2 and 3
    normal.MaxInView(max);
    EXPECT_DOUBLE_EQ(-7.25, max);
    normal.Show(false);
    // A hidden trace gives index -1 and -220, the same value that the automatic level takes as
    // nothing shown.
    EXPECT_EQ(-1, normal.MaxInView(max));
    EXPECT_DOUBLE_EQ(-220, max);
    EXPECT_EQ(2, chart.display[1]);
}

// The command line's password: from a pipe the first line as it stands, without a prompt, and nothing after
// it taken; at a terminal a prompt, the typed password not echoed, and the echo on again afterwards.
TEST(WendleTest, ThePasswordIsReadWithoutEchoAtATerminalAndAsItStandsFromAPipe)
{
    int pipeFds[2];
    ASSERT_EQ(0, ::pipe(pipeFds));
    const std::string fed = "pass word\nnext\n";
    ASSERT_EQ(static_cast<ssize_t>(fed.size()), ::write(pipeFds[1], fed.data(), fed.size()));
    ::close(pipeFds[1]);
    char* promptText = nullptr;
    std::size_t promptSize = 0;
    std::FILE* prompt = ::open_memstream(&promptText, &promptSize);
    ASSERT_NE(nullptr, prompt);
    EXPECT_EQ("pass word", ReadViewerPassword(pipeFds[0], prompt));
    std::fflush(prompt);
    EXPECT_EQ(0u, promptSize) << "no prompt for a pipe";
    char rest[16] = {};
    // The five bytes of the second line must still be in the pipe, so the function may not read
    // ahead into a buffer of its own.
    EXPECT_EQ(5, ::read(pipeFds[0], rest, sizeof rest));
    EXPECT_STREQ("next\n", rest);
    ::close(pipeFds[0]);

    // A pseudo-terminal stands for the user's terminal: the test types and watches at the master
    // end, and the function reads from the slave end. O_NOCTTY keeps either from becoming the test
    // process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    int promptFds[2];
    ASSERT_EQ(0, ::pipe(promptFds));
    std::FILE* terminalPrompt = ::fdopen(promptFds[1], "w");
    ASSERT_NE(nullptr, terminalPrompt);
    std::string read;
    // The read blocks until a line is typed, so it runs on a thread of its own while the test
    // plays the user. The string is looked at only after the join.
    std::thread reader([&] { read = ReadViewerPassword(slave, terminalPrompt); });
    // Typed once the prompt is there (the echo is off before it is written).
    char shown[16] = {};
    pollfd promptReady{promptFds[0], POLLIN, 0};
    ASSERT_EQ(1, ::poll(&promptReady, 1, 10000));
    // One byte of the buffer is held back, so the text stays zero-terminated for the string
    // comparison below. The prompt also has to be flushed by the function, or nothing would arrive
    // here before the password is typed.
    EXPECT_EQ(10, ::read(promptFds[0], shown, sizeof shown - 1));
    EXPECT_STREQ("Password: ", shown);
    ASSERT_EQ(7, ::write(master, "secret\n", 7));
    reader.join();
    EXPECT_EQ("secret", read);
    // This also closes the write end promptFds[1], which the stream took over with fdopen, so only
    // the read end is closed by hand.
    std::fclose(terminalPrompt);
    ::close(promptFds[0]);
    std::string echoed;
    // Whatever the terminal echoes can be read at the master end. Reading goes on until nothing
    // has come for 200 ms, so an echo that arrives in pieces is collected whole before it is
    // searched.
    for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 200) > 0;)
    {
        char buffer[64];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        echoed.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(std::string::npos, echoed.find("secret")) << "the terminal showed: " << echoed;
    // The settings are asked for while the slave end is still open, and after the join, when the
    // function has returned and must have put them back.
    termios after{};
    ASSERT_EQ(0, ::tcgetattr(slave, &after));
    EXPECT_NE(0u, after.c_lflag & ECHO) << "the echo is on again";
    ::close(slave);
    ::close(master);
    // The stream owns the buffer until it is closed, and closing may still move it, so the free
    // has to come second.
    std::fclose(prompt);
    std::free(promptText);
}
} // namespace
