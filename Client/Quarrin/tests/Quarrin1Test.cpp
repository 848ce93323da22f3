// The 3D view's logic without widgets: the unpacking of a read and the raw store, the preparation and
// interpolation, the view update and its grid, the level scale, the launch and connect step, the settings
// and the live thread, against the stand-ins of QuarrinFakes.h.
#include "QuarrinFakes.h"

#include "Client/Quarrin/ConnectDialog.h"
#include "Client/Quarrin/QuarrinCommandLine.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/RawData.h"
#include "Client/Quarrin/ReferenceLevel.h"

#include "ScratchHives.h"

#include "Common/RegistryUtil.h"
#include "Ui/RecordingUiService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// The condition is tested before the clock, so it runs at least once even with a zero bound, and a
// condition that turns true during the last sleep still counts. The steady clock keeps a change of
// the system time from shortening or stretching the wait.
template <class F> bool Q1Eventually(F&& condition, std::chrono::milliseconds bound = 10s)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The owner of a raw store in the tests: a fixed window and ribbon choice, posts counted.
class CQ1Owner final : public IRawDataOwner
{
public:
    bool IsRibbon() const override { return ribbon; }
    int NumTraces() const override { return traces; }
    int PortCount() const override { return ports; }
    double StartFrequency() const override { return start; }
    double StopFrequency() const override { return stop; }
    // The range handed in replaces the owner's own window, so a later read that asks for
    // StartFrequency or StopFrequency sees the data's range and not the initial 0 to 100.
    void OnNewFrequencyRange(double first, double last) override
    {
        start = first;
        stop = last;
        ++ranges;
    }
    void SetPlanChanged() override { ++planChanges; }
    // Accepts the post but runs no update, so nothing here lowers the store's pending count. The
    // test of the third pending read relies on that.
    bool PostUpdate() override
    {
        ++posts;
        return true;
    }
    bool ribbon = true;
    int traces = 5;
    int ports = 1;
    double start = 0;
    double stop = 100;
    int ranges = 0;
    int planChanges = 0;
    int posts = 0;
};

// A record of n points at 5.0, 5.5, ... with the given level rows (each value for every point).
RawTraceRecord Q1Record(int n, const std::vector<double>& levels)
{
    // Row 0 holds the frequencies, so levels[0] lands in row 1 and a record made from two levels
    // has three rows. The missing flags are not set here, even for a level equal to
    // kQuarrinMissingValue; a test that needs them sets them itself.
    RawTraceRecord rec;
    for (int p = 0; p < n; ++p)
    {
        rec.value[0][p] = 5.0 + 0.5 * p;
        for (std::size_t t = 0; t < levels.size(); ++t)
            rec.value[t + 1][p] = levels[t];
    }
    // The point count is kept per row, the frequency row included, so each row's info gets it.
    for (auto& info : rec.info)
        info.numDataPoints = static_cast<std::uint16_t>(n);
    return rec;
}

// ---- the unpacking of one read ---------------------------------------------------------------------------

TEST(Quarrin1Test, RawWordsGiveHolesOnlyFor65535AndLevelsKeptToThreeDecimals)
{
    // Raw 200 is the level 0 (-50 + 200 / 4), and the four points lie at 5.0, 5.5, 6.0 and 6.5.
    // The next two lines put the highest raw word beside the one below it to show where the hole
    // marker begins.
    QuarrinReadReply reply = MakeQuarrinReply(4, {200});
    SetQuarrinRaw(reply, 1, 1, 65535);
    SetQuarrinRaw(reply, 1, 2, 65534);
    RawTraceRecord rec;
    int traces = 0;
    int points = 0;
    ASSERT_EQ(S_OK, DecodeQuarrinReply(reply, rec, traces, points));
    // The count includes the frequency row: one level array gives two traces.
    EXPECT_EQ(2, traces);
    EXPECT_EQ(4, points);
    EXPECT_EQ(kQuarrinMissingValue, rec.value[1][1]);
    EXPECT_EQ(1, rec.missing[1][1]);
    // 65534 is an ordinary level, however large: -50 + 16383.5 = 16333.5, with its missing flag
    // clear. Only the raw word itself decides what a hole is, not the size of the level.
    EXPECT_DOUBLE_EQ(-50.0 + 65534 * 0.25, rec.value[1][2]);
    EXPECT_EQ(0, rec.missing[1][2]);
    EXPECT_DOUBLE_EQ(0.0, rec.value[1][0]);
    EXPECT_DOUBLE_EQ(6.5, rec.value[0][3]);

    struct Case
    {
        double level;
        double stored;
    };
    // Rounding adds 0.0005 and cuts toward zero at three decimals, so it is not symmetric:
    // -12.3456 becomes -12.3451 and is cut to -12.345, while 12.3456 becomes 12.3461 and is cut to
    // 12.346. -0.0004 becomes 0.0001 and ends as 0.
    for (const Case& c : {Case{-12.3456, -12.345}, Case{12.3456, 12.346}, Case{-0.0004, 0.0}, Case{7.0, 7.0}})
        EXPECT_DOUBLE_EQ(c.stored, QuarrinRoundLevel(c.level)) << c.level;
    // Through a read: base -12.3456, raw 0.
    reply.base[1] = -12.3456;
    // With raw 0 the step adds nothing, so the level is the base alone and the result shows the
    // rounding by itself.
    SetQuarrinRaw(reply, 1, 0, 0);
    ASSERT_EQ(S_OK, DecodeQuarrinReply(reply, rec, traces, points));
    EXPECT_DOUBLE_EQ(-12.345, rec.value[1][0]);
}

TEST(Quarrin1Test, AReplysCountsAreCutToNineArraysAndFiveHundredPointsAndAShortBlockIsAReadError)
{
    // Nine level arrays and the frequency array make ten, so the cut to nine rows drops a real
    // array here, not just an inflated count. The counts are raised to 12 and 700 by hand, beyond
    // what the block holds, and the decode still succeeds because it cuts them before it measures
    // the block.
    QuarrinReadReply reply = MakeQuarrinReply(kQuarrinMaxPoints, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    reply.numArrays = 12;
    reply.numPoints = 700;
    RawTraceRecord rec;
    int traces = 0;
    int points = 0;
    ASSERT_EQ(S_OK, DecodeQuarrinReply(reply, rec, traces, points));
    EXPECT_EQ(9, traces);
    EXPECT_EQ(500, points);

    // One word short of the counts, a base or a step missing: E_UNEXPECTED and the record untouched.
    const RawTraceRecord before = rec;
    // Three arrays (the frequencies and two levels) of eleven points: at two points to a word the
    // last array needs six words, and the resize leaves it five. An odd point count shows that the
    // half-filled last word is counted too.
    QuarrinReadReply shortBlock = MakeQuarrinReply(11, {3, 4});
    shortBlock.packed.resize(2 * kQuarrinPackedWords + 5);
    EXPECT_EQ(E_UNEXPECTED, DecodeQuarrinReply(shortBlock, rec, traces, points));
    // Ten points and a full block, so the missing step entry is the only thing that can fail the
    // decode.
    QuarrinReadReply noStep = MakeQuarrinReply(10, {3, 4});
    noStep.step.pop_back();
    EXPECT_EQ(E_UNEXPECTED, DecodeQuarrinReply(noStep, rec, traces, points));
    // The record still holds the values of the earlier good decode, and the trace count is still
    // 9: a refused reply changes neither the record nor the counts passed by reference.
    EXPECT_EQ(before.value, rec.value);
    EXPECT_EQ(9, traces);
}

// ---- preparation, columns, interpolation
// -------------------------------------------------------------------

TEST(Quarrin1Test, OnePointGetsItsEdgeColumnsInRibbonModeAndTheHoleInSurfaceMode)
{
    CRawData data;
    CQ1Owner owner;
    data.SetOwner(&owner);
    for (bool ribbon : {true, false})
    {
        // A fresh record for each mode, since PrepareRecord changes the record and the point count
        // in place.
        RawTraceRecord rec = Q1Record(1, {-3.0});
        int points = 1;
        // The 2 counts the frequency row and the one level row, as the trace count of a decode
        // does.
        data.PrepareRecord(rec, 2, points, ribbon, true);
        if (ribbon)
        {
            ASSERT_EQ(3, points);
            // The edge column at 6.0 makes the span 1.0, and two hundredths of it above 5.0 is
            // 5.02. The copy therefore sits between the measured point and the edge.
            EXPECT_DOUBLE_EQ(5.02, rec.value[0][1]);
            EXPECT_DOUBLE_EQ(-3.0, rec.value[1][1]) << "the copy of the one value";
            EXPECT_DOUBLE_EQ(6.0, rec.value[0][2]);
            EXPECT_EQ(kQuarrinMissingValue, rec.value[1][2]);
            // Only the measured column is marked real; the copy and the edge are not, which is how
            // added columns can be told from data later.
            EXPECT_EQ((std::array<std::int32_t, 3>{1, 0, 0}),
                      (std::array<std::int32_t, 3>{rec.real[0], rec.real[1], rec.real[2]}));
        }
        else
        {
            ASSERT_EQ(2, points);
            EXPECT_DOUBLE_EQ(6.0, rec.value[0][1]);
            EXPECT_EQ(kQuarrinMissingValue, rec.value[1][1]);
        }
        // The new count has to reach the info of the frequency row as well as that of the level
        // row, or readers of the two would disagree on the length.
        EXPECT_EQ(points, rec.info[0].numDataPoints);
        EXPECT_EQ(points, rec.info[1].numDataPoints);
    }
}

TEST(Quarrin1Test, ARowWithASingleValueGetsACopyTwoHundredthsOfTheSpanAboveIt)
{
    CRawData data;
    CQ1Owner owner;
    data.SetOwner(&owner);
    // 10 points 5.0 ... 9.5, row 1 only point 3 (6.5) has a value; row 2 full. Span 4.5 (reset).
    RawTraceRecord rec = Q1Record(10, {kQuarrinMissingValue, 2.0});
    rec.value[1][3] = -7.5;
    int points = 10;
    // Three rows: the frequencies, the row with one value and the full row. Only the row with one
    // value calls for a copy, yet the new column runs through all three.
    data.PrepareRecord(rec, 3, points, true, true);
    ASSERT_EQ(11, points);
    // 0.02 * 4.5 is 0.09, so the copy lies at 6.59, between 6.5 and 7.0, and takes index 4. The
    // old points from 7.0 on move up by one.
    EXPECT_DOUBLE_EQ(6.5 + 0.02 * 4.5, rec.value[0][4]);
    EXPECT_DOUBLE_EQ(-7.5, rec.value[1][4]);
    EXPECT_EQ(kQuarrinMissingValue, rec.value[2][4]) << "the other rows get a hole there";
    // An added column is not real data, although its row 1 holds a proper level.
    EXPECT_EQ(0, rec.real[4]);
    // Surface mode adds nothing.
    RawTraceRecord surface = Q1Record(10, {kQuarrinMissingValue});
    surface.value[1][3] = -7.5;
    int surfacePoints = 10;
    data.PrepareRecord(surface, 2, surfacePoints, false, true);
    EXPECT_EQ(10, surfacePoints);
}

TEST(Quarrin1Test, InsertingIntoAFullRecordDropsTheLastPointAndKeepsFiveHundred)
{
    RawTraceRecord rec = Q1Record(kQuarrinMaxPoints, {1.0});
    // The last point gets a level of its own so that its loss can be seen: after the insertion 99
    // must be gone from the row.
    rec.value[1][499] = 99.0;
    int points = kQuarrinMaxPoints;
    // 5.25 falls between 5.0 and 5.5, so it takes index 1 and everything from 5.5 on moves up. The
    // point at 254.5 has no slot left, and the one at 254.0 becomes the last.
    const int at = QuarrinInsertColumn(rec, 5.25, 2, points);
    EXPECT_EQ(1, at);
    EXPECT_EQ(500, points);
    EXPECT_DOUBLE_EQ(5.25, rec.value[0][1]);
    EXPECT_DOUBLE_EQ(5.0 + 0.5 * 498, rec.value[0][499]) << "the old last point fell off";
    EXPECT_DOUBLE_EQ(1.0, rec.value[1][499]);
    // A frequency already there changes nothing.
    EXPECT_EQ(2, QuarrinInsertColumn(rec, 5.5, 2, points));
    EXPECT_EQ(500, points);
}

TEST(Quarrin1Test, MissingFlagsMoveWithTheirColumnsThroughInsertionAndRemoval)
{
    // Points 0 and 2 of the level row have no value; then two edge columns go in before them.
    RawTraceRecord rec = Q1Record(4, {1.0});
    for (int p : {0, 2})
    {
        rec.value[1][p] = kQuarrinMissingValue;
        // Level and flag are set together because Q1Record leaves the flags alone; the loop
        // further down checks that the two still agree.
        rec.missing[1][p] = 1;
    }
    for (int p = 0; p < 4; ++p)
        rec.real[p] = 1;
    int points = 4;
    // The columns become 4.0, 5.0, 5.5, 6.0, 6.5 and then, with 5.75 at index 3, six in all. One
    // insertion at the front and one in the middle move different parts of the rows.
    ASSERT_EQ(0, QuarrinInsertColumn(rec, 4.0, 2, points));
    ASSERT_EQ(3, QuarrinInsertColumn(rec, 5.75, 2, points));
    ASSERT_EQ(6, points);
    // Whatever level an inserted column receives, its flag has to match it. A flag row that did
    // not move with its levels would mark the wrong columns as holes.
    for (int p = 0; p < points; ++p)
        EXPECT_EQ(rec.value[1][p] >= kQuarrinMissingValue ? 1 : 0, rec.missing[1][p]) << "column " << p;
    // Both inserted columns go and the measured ones close up, so the flags are back at points 0
    // and 2, and the last frequency is 6.5 again.
    QuarrinRemoveEdgeColumns(rec, 2, points);
    ASSERT_EQ(4, points);
    EXPECT_EQ((std::array<std::int32_t, 4>{1, 0, 1, 0}),
              (std::array<std::int32_t, 4>{rec.missing[1][0], rec.missing[1][1], rec.missing[1][2],
                                           rec.missing[1][3]}));
    EXPECT_DOUBLE_EQ(6.5, rec.value[0][3]);
    EXPECT_EQ(4, rec.info[1].numDataPoints);
}

TEST(Quarrin1Test, GapsAreInterpolatedAlongTheFrequencyAndLeadingHolesFilledOnlyInSurfaceMode)
{
    for (bool ribbon : {false, true})
    {
        RawTraceRecord rec = Q1Record(6, {kQuarrinMissingValue});
        rec.value[1][2] = 10.0;
        rec.value[1][5] = 40.0;
        // The values 10 at 6.0 and 40 at 7.5 enclose two holes. Each step of 0.5 is a third of the
        // way, which gives 20 at 6.5 and 30 at 7.0. Both modes fill such inner gaps; they differ
        // only for the holes before the first value.
        QuarrinInterpolateHoles(rec, 2, 6, kQuarrinMissingValue, ribbon);
        EXPECT_DOUBLE_EQ(20.0, rec.value[1][3]);
        EXPECT_DOUBLE_EQ(30.0, rec.value[1][4]);
        for (int p : {0, 1})
            EXPECT_EQ(ribbon ? kQuarrinMissingValue : 10.0, rec.value[1][p])
                << (ribbon ? "ribbon " : "surface ") << p;
    }
    // Surface mode fills at the front but not at the end, so the last value is not drawn on over
    // frequencies without data.
    RawTraceRecord tail = Q1Record(4, {kQuarrinMissingValue});
    tail.value[1][0] = 3.0;
    QuarrinInterpolateHoles(tail, 2, 4, kQuarrinMissingValue, false);
    EXPECT_EQ(kQuarrinMissingValue, tail.value[1][3]) << "holes after the last value stay";
}

// ---- the reads and the store
// -------------------------------------------------------------------------------

TEST(Quarrin1Test, AReadWithoutPointsNeitherShiftsNorPostsAndAThirdPendingReadIsStoredWithoutAPost)
{
    CRawData data;
    CQ1Owner owner;
    data.SetOwner(&owner);
    CFakeQuarrinPortManager manager;
    std::atomic<bool> readMode{true};
    QuarrinReadReply empty = MakeQuarrinReply(3, {200});
    // The reply still carries its packed levels; only the point counts say that it is empty, and
    // the store has to go by those.
    for (auto& info : empty.info)
        info.numDataPoints = 0;
    manager.reads.push_back({S_OK, empty});
    ASSERT_EQ(S_OK, data.ReadFAT(manager, 7, 100, readMode));
    EXPECT_EQ(0, owner.posts);
    // Still the hole level the store began with: a shift or a store of this read would have put
    // another level here.
    EXPECT_EQ(kQuarrinHoleLevel, data.History(0).value[1][0]) << "no shift";
    // The read mode flag is used up by this read even though it brought no points, so the reads
    // that follow ask with mode 0.
    EXPECT_EQ((std::vector<short>{1}), manager.modes) << "the first read empties the queue";

    // Raw 200, 204 and 208 are the levels 0, 1 and 2, so each history slot shows which read it
    // came from.
    for (std::uint16_t raw : {200, 204, 208})
        manager.reads.push_back({S_OK, MakeQuarrinReply(3, {raw})});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, data.ReadFAT(manager, 7, 100, readMode));
    // At most two updates wait at a time. The third read still goes into the history, so the next
    // update to run finds the newest data without a message of its own.
    EXPECT_EQ(2, owner.posts);
    EXPECT_EQ(2, data.Pending());
    EXPECT_DOUBLE_EQ(2.0, data.History(0).value[1][0]) << "the third read is stored";
    EXPECT_DOUBLE_EQ(1.0, data.History(1).value[1][0]);
    EXPECT_DOUBLE_EQ(0.0, data.History(2).value[1][0]);
    EXPECT_EQ((std::vector<short>{1, 0, 0, 0}), manager.modes);
}

TEST(Quarrin1Test, TheReadsTellNoDataFromErrorsAsEachViewDoes)
{
    struct Case
    {
        bool fap;
        HRESULT answer;
        HRESULT result;
    };
    // A rejected call counts as "no data yet" for the time view but comes back as an error from
    // the port view. The queue and point answers are success codes without data, and another error
    // code passes through unchanged.
    const Case cases[] = {
        {false, ZPQ_S_NOTHING_QUEUED, S_OK},
        {false, ZPQ_S_NO_POINTS, S_OK},
        {false, ZPQ_E_CALL_REJECTED, S_OK},
        {true, ZPQ_S_NOTHING_QUEUED, S_OK},
        {true, ZPQ_E_CALL_REJECTED, ZPQ_E_CALL_REJECTED},
        {false, static_cast<HRESULT>(0x80044311u), static_cast<HRESULT>(0x80044311u)},
    };
    for (const Case& c : cases)
    {
        CRawData data;
        CQ1Owner owner;
        owner.ports = 3;
        data.SetOwner(&owner);
        CFakeQuarrinPortManager manager;
        manager.reads.push_back({c.answer, {}});
        std::atomic<bool> readMode{false};
        EXPECT_EQ(c.result,
                  c.fap ? data.ReadFAP(manager, 7, 100, readMode) : data.ReadFAT(manager, 7, 100, readMode))
            << std::hex << c.answer;
        // The room asked for counts the frequency row: three ports need 4, while the time view
        // reads one port and needs 2, whatever the owner's port count is.
        EXPECT_EQ(c.fap ? 4 : 2, manager.rooms.at(0));
        EXPECT_EQ(0, owner.posts);
    }
}

TEST(Quarrin1Test, AFapReadKeepsTheUnpackedSetAndPreparesAndInterpolatesThePortRows)
{
    CRawData data;
    CQ1Owner owner;
    owner.ports = 2;
    owner.ribbon = false;
    data.SetOwner(&owner);
    CFakeQuarrinPortManager manager;
    QuarrinReadReply reply = MakeQuarrinReply(5, {200, 240});
    // One hole at the start of row 1 and one inside row 2, so that the filling at the front and
    // the interpolation between neighbours are both needed.
    SetQuarrinRaw(reply, 1, 0, 65535);
    SetQuarrinRaw(reply, 2, 2, 65535);
    manager.reads.push_back({S_OK, reply});
    std::atomic<bool> readMode{true};
    ASSERT_EQ(S_OK, data.ReadFAP(manager, 7, 100, readMode));
    // The unpacked set is kept apart from the prepared one: the hole is still in history 0, while
    // the same place in FAPRecord is filled.
    EXPECT_EQ(kQuarrinMissingValue, data.History(0).value[1][0]) << "history 0: as unpacked";
    EXPECT_DOUBLE_EQ(0.0, data.FAPRecord().value[1][0]) << "a leading hole takes the first value (surface)";
    // The hole lies between two levels of 10 (raw 240), so the interpolated value is 10 as well.
    EXPECT_DOUBLE_EQ(10.0, data.FAPRecord().value[2][2]);
    EXPECT_EQ(1, owner.ranges) << "first data: the window becomes the data's range";
    // Five points in steps of 0.5 run from 5.0 to 7.0, and that range replaces the owner's 0 to
    // 100.
    EXPECT_DOUBLE_EQ(5.0, owner.start);
    EXPECT_DOUBLE_EQ(7.0, owner.stop);
    EXPECT_EQ(1, owner.posts);
}

// ---- the live read and the window
// --------------------------------------------------------------------------

TEST(Quarrin1Test, TheWindowUpdatesWhileALiveReadWaitsOnASlowServer)
{
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
    ASSERT_EQ(S_OK, rig.Launch(1));
    // The test makes its reads by hand, so the live thread must not take the replies queued below.
    rig.app.SetMonitoring(false);
    rig.server.live.reads.push_back({S_OK, MakeQuarrinReply(20, {200})});
    std::atomic<bool> first{true};
    // This first read gives the store something to show; the update further down draws it while
    // the second read is held.
    ASSERT_EQ(S_OK, rig.app.RawData().ReadFAT(rig.server.live, 7, 100, first));
    // Set before the reader starts, so the next read stops inside the fake server until Release.
    rig.server.live.holdReads = true;
    rig.server.live.reads.push_back({S_OK, MakeQuarrinReply(20, {220})});
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            std::atomic<bool> mode{true};
            (void)rig.app.RawData().ReadFAT(rig.server.live, 7, 100, mode);
            done = true;
        });
    ASSERT_TRUE(rig.server.live.WaitForHeldRead());
    // The read is inside the server call: the data lock is free and the update runs to its end.
    if (!rig.app.RawData().Lock().try_lock())
    {
        // The reader has to be released and joined before FAIL returns from the test: joining a
        // held read would wait forever, and destroying a joinable std::thread ends the process.
        rig.server.live.Release();
        reader.join();
        FAIL() << "the read holds the data lock during the server call";
    }
    rig.app.RawData().Lock().unlock();
    rig.app.OnNewData();
    EXPECT_EQ(1, rig.chart.valueSets);
    // Checked before Release, so the update demonstrably finished while the read was still
    // waiting.
    EXPECT_FALSE(done);
    rig.server.live.Release();
    reader.join();
    EXPECT_TRUE(done);
    // One post from the first read and one from the held read, which stores and posts once it is
    // released.
    EXPECT_EQ(2, rig.frame.posts);
}

// ---- the view update and the grid
// ----------------------------------------------------------------------------

class Quarrin1TestView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One port opens the time view, so the tests of this fixture work with FAT reads and the
        // five traces of that view.
        ASSERT_EQ(S_OK, rig.Launch(1));
        rig.app.SetMonitoring(false);
    }
    // One FAT read of n points at the given raw level (level = -50 + raw / 4), then its update.
    void PushFAT(std::uint16_t raw, int n = 10, QuarrinPlanRevision rev = {1, 0})
    {
        rig.server.live.reads.push_back({S_OK, MakeQuarrinReply(n, {raw}, 5.0, rev)});
        std::atomic<bool> mode{false};
        ASSERT_EQ(S_OK, rig.app.RawData().ReadFAT(rig.server.live, 7, 100, mode));
        // The rig's frame only counts posts, so the update is run by hand, as the posted message
        // would run it.
        rig.app.OnNewData();
    }
    // Declared before the rig and so destroyed after it: a message shown while the app is taken
    // down still finds its recorder.
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
};

TEST_F(Quarrin1TestView, FiveRibbonsMakeFifteenRowsWithEveryThirdAHole)
{
    PushFAT(200);
    // Five traces of three rows each: two rows with the same levels give the ribbon its width and
    // the third is the gap to the next. A change to this layout moves the row numbers and label
    // positions that the tests here count on.
    ASSERT_EQ(15, rig.chart.model.group.rows);
    ASSERT_EQ(10, rig.chart.model.group.columns);
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 10; ++c)
            if (r % 3 == 2)
            {
                EXPECT_EQ(kQuarrinHoleLevel, rig.app.GridValue(r, c)) << r << "," << c;
            }
    EXPECT_DOUBLE_EQ(0.0, rig.app.GridValue(0, 0));
    EXPECT_DOUBLE_EQ(0.0, rig.app.GridValue(1, 9));
    EXPECT_EQ(kQuarrinHoleLevel, rig.app.GridValue(3, 0)) << "older traces not read yet";
    // Grid row r is chart row 15 - r (1-based): the newest trace is the last chart row.
    EXPECT_DOUBLE_EQ(0.0, rig.chart.At(15, 1));
    EXPECT_DOUBLE_EQ(0.0, rig.chart.At(14, 1));
    EXPECT_EQ(kQuarrinHoleLevel, rig.chart.At(13, 1));
    EXPECT_EQ(1000.0, rig.chart.model.group.hole);
    EXPECT_EQ(2, rig.chart.model.group.mode);
    EXPECT_EQ("Amplitude (dBmV)", rig.chart.model.axes[2].title);
    EXPECT_EQ("Frequency (MHz)", rig.chart.model.axes[1].title);
    // The spacing of a column is the distance between neighbouring frequencies, 0.5 in these
    // replies.
    EXPECT_DOUBLE_EQ(0.5, rig.chart.spacings.at(1));
    EXPECT_EQ("5.000", rig.chart.model.group.columnLabels.at(1));
    EXPECT_EQ("9.500", rig.chart.model.group.columnLabels.at(10));
    EXPECT_EQ("MP Ver.: 1.0", rig.frame.panes[3]);
    // Each batch that was opened was closed again. An open one would leave the chart holding back
    // its redraw.
    EXPECT_EQ(rig.chart.batchOn, rig.chart.batchOff);
}

TEST_F(Quarrin1TestView, ALevelAbove200CountsForTheViewButNotTheDataSpanAndHolesAreNotShown)
{
    rig.server.live.reads.push_back({S_OK, MakeQuarrinReply(10, {200})});
    std::atomic<bool> mode{false};
    ASSERT_EQ(S_OK, rig.app.RawData().ReadFAT(rig.server.live, 7, 100, mode));
    {
        // The store is changed under its lock, and the scope gives the lock back before the update
        // runs.
        std::lock_guard lock(rig.app.RawData().Lock());
        RawTraceRecord& rec = rig.app.RawData().HistoryForTest(0);
        rec.value[1][4] = 250.0;
        // 1000 is the hole level itself, so this point must count neither for the maximum, which
        // stays at 250, nor for the span.
        rec.value[1][5] = 1000.0;
        rec.value[1][6] = -20.0;
    }
    rig.app.OnNewData();
    EXPECT_EQ(20, rig.app.Level().GetDataSpan()) << "0 down to -20: 250 is not in the span";
    EXPECT_DOUBLE_EQ(250.0, rig.app.MaxLevel()) << "the view's own maximum takes it";
    EXPECT_DOUBLE_EQ(-20.0, rig.app.MinLevel());
    EXPECT_EQ(kQuarrinHoleLevel, rig.app.GridValue(0, 5));
    // Point 5 of grid row 0 is column 6 of chart row 15, since the chart counts from 1 and from
    // the other end.
    EXPECT_EQ(kQuarrinHoleLevel, rig.chart.At(15, 6)) << "the chart's hole value: nothing drawn";
}

TEST_F(Quarrin1TestView, MovingTheStartFrequencyByTenMovesTheFrequencyAxisMinimumByTen)
{
    PushFAT(200, 100);
    const double before = rig.chart.model.axes[1].min;
    // The axis counts from the first data frequency and not from 0 MHz: 100 points from 5.0 to
    // 54.5 give 0 to 49.5.
    EXPECT_DOUBLE_EQ(0.0, before);
    EXPECT_DOUBLE_EQ(49.5, rig.chart.model.axes[1].max);
    rig.app.SetStartFrequency(15.0);
    // No read comes in between, so the rebuild is asked for and the second update works on the
    // data already stored.
    rig.app.SetRebuild();
    rig.app.OnNewData();
    EXPECT_DOUBLE_EQ(before + 10.0, rig.chart.model.axes[1].min);
    EXPECT_DOUBLE_EQ(49.5, rig.chart.model.axes[1].max);
    // The start index is the distance from the first point in steps: (15 - 5) / 0.5 = 20.
    EXPECT_EQ(20, rig.app.StartIndex());
}

TEST_F(Quarrin1TestView, TheSeventhUpdateNumbersTheFiveTimeRowsSevenToEleven)
{
    for (int i = 0; i < 7; ++i)
        PushFAT(200);
    const auto& labels = rig.chart.model.axes[0].valueLabels;
    ASSERT_EQ(5u, labels.size());
    // The newest row has the number of the update, here 7, and older rows count upward from it.
    // The labels sit at 2, 5, 8, 11 and 14, the last row of each group of three. Exactly five
    // labels also means that those of the earlier updates were cleared.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::to_string(7 + i), labels.at(3 * i + 2));
    EXPECT_DOUBLE_EQ(15.0, rig.chart.model.axes[0].max);
}

TEST_F(Quarrin1TestView, EachPlanChangeShowsItsMessageOnce)
{
    const auto planMessages = [this]
    {
        // Counts only the boxes with this text, since the recorder collects every message of the
        // app.
        return std::count_if(ui.messageBoxes.begin(), ui.messageBoxes.end(),
                             [](const auto& box) { return box.text == quarrin_text::kPlanChanged; });
    };
    PushFAT(200, 10, {1, 0});
    PushFAT(200, 10, {1, 0});
    EXPECT_EQ(0, planMessages()) << "the first data is no change";
    // A change in either number of the revision counts: 1.0 to 1.1 here and 1.1 to 2.0 at the end.
    // The new revision is then the one compared against, so repeating it stays silent.
    PushFAT(200, 10, {1, 1});
    EXPECT_EQ(1, planMessages());
    PushFAT(200, 10, {1, 1});
    PushFAT(200, 10, {1, 1});
    EXPECT_EQ(1, planMessages());
    PushFAT(200, 10, {2, 0});
    EXPECT_EQ(2, planMessages());
    EXPECT_EQ("MP Ver.: 2.0", rig.frame.panes[3]);
}

TEST_F(Quarrin1TestView, ResetOrientationAndResetZoomPutTheDefaultViewBack)
{
    // The starting view differs from the defaults in each value, so a reset that left one of them
    // alone would be noticed.
    rig.chart.SetView(10, 1, 20);
    rig.chart.SetZoom(2.5, 0.3, -0.2);
    rig.app.ResetOrientation();
    EXPECT_DOUBLE_EQ(45.0, rig.chart.model.tilt);
    EXPECT_DOUBLE_EQ(3.0, rig.chart.model.perspective);
    EXPECT_DOUBLE_EQ(225.0, rig.chart.model.turn);
    EXPECT_EQ(15, rig.chart.model.location[1].value);
    EXPECT_EQ(12, rig.chart.model.location[0].value);
    EXPECT_DOUBLE_EQ(2.5, rig.chart.model.magnification) << "orientation leaves the zoom";
    rig.app.ResetZoom();
    EXPECT_DOUBLE_EQ(1.0, rig.chart.model.magnification);
    EXPECT_DOUBLE_EQ(0.0, rig.chart.model.translateX);
    EXPECT_DOUBLE_EQ(0.0, rig.chart.model.translateY);
}

TEST(Quarrin1TestGrid, AGridOfThreeRowsIsHandedReversedAndColumnMajor)
{
    QuarrinRig rig;
    // Static keeps an array of the full grid size off the stack. SetGridData takes the whole array
    // and is told how much of it is in use.
    static double grid[CWendle3DApp::kGridRows][CWendle3DApp::kGridColumns];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            grid[r][c] = 10.0 * r + c;
    rig.app.SetGridData(grid, 3, 4, true);
    ASSERT_EQ(12u, rig.chart.model.group.values.size());
    // A flat list stored column by column can only be addressed with the row count, which is set
    // by hand here before At is used. The first chart column reads 20, 10, 0 from row 1 to row 3.
    rig.chart.model.group.rows = 3;
    EXPECT_DOUBLE_EQ(0.0, rig.chart.At(3, 1)) << "grid row 0 is chart row 3";
    EXPECT_DOUBLE_EQ(23.0, rig.chart.At(1, 4));
    EXPECT_DOUBLE_EQ(11.0, rig.chart.At(2, 2));
    // HandedRows gives the same cells in grid order again, row by row from grid row 0, with the
    // reversal and the column order undone.
    EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}), rig.app.HandedRows());
}

TEST(Quarrin1TestGrid, APortViewShowsEachPortsNewestRowWithTheNamesReversedOnTheAxis)
{
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
    ASSERT_EQ(S_OK, rig.Launch(3));
    rig.app.SetMonitoring(false);
    // The raw words are the levels 0, 5 and 10, so the level tells which port a grid row belongs
    // to.
    QuarrinReadReply reply = MakeQuarrinReply(6, {200, 220, 240});
    rig.server.live.reads.push_back({S_OK, reply});
    std::atomic<bool> mode{true};
    ASSERT_EQ(S_OK, rig.app.RawData().ReadFAP(rig.server.live, 7, 100, mode));
    rig.app.OnNewData();
    // Three ports of three rows, the same layout as for the traces of the time view.
    EXPECT_EQ(9, rig.chart.model.group.rows);
    for (int port = 0; port < 3; ++port)
        EXPECT_DOUBLE_EQ(5.0 * port, rig.app.GridValue(3 * port, 0)) << port;
    // Grid rows are turned round on the way to the chart, so port 1 ends up at the far end of the
    // axis. The names have to be reversed with them, or each port would carry another one's name.
    EXPECT_EQ("Port 3", rig.chart.model.axes[0].valueLabels.at(2));
    EXPECT_EQ("Port 1", rig.chart.model.axes[0].valueLabels.at(8));
    EXPECT_EQ("Ports", rig.chart.model.axes[0].title);
    EXPECT_EQ("*", rig.frame.panes[3]);
}

// ---- the level scale
// ---------------------------------------------------------------------------------------

struct Q1LevelCase
{
    double maximum, minimum;
    int top, bottom; // before Apply; 0, 0: Auto
    int wantTop, wantBottom, wantRange;
};

TEST(Quarrin1TestLevel, TheScaleLandsOnTheStepGridAroundTheDataWithAtLeastFortyDecibels)
{
    // Auto goes one step beyond the data, drops the fraction and moves to the grid toward the
    // data: 23.4 gives 33 and then 30, -31.2 gives -41 and then -40. In the last case 10 and -10
    // span only 20 dB, so a step is added at each end to reach 20 and -20.
    const Q1LevelCase cases[] = {
        {23.4, -31.2, 0, 0, 30, -40, 70},   // Auto: 33 and -41, then onto the grid
        {29.5, -5.0, 0, 0, 30, -10, 40},    // (int)39.5 = 39 lowered to 30
        {30.0, -5.0, 40, -20, 40, -20, 60}, // a top on the grid stays
        {5.0, -5.0, 0, 0, 20, -20, 40},     // a span under 40: 40 dB
    };
    for (const Q1LevelCase& c : cases)
    {
        CFakeQuarrinChart chart;
        CReferenceLevel level;
        level.SetChart(&chart);
        // The source is asked for the maximum first and the minimum second. Capturing the case by
        // reference holds because the table outlives the level object.
        level.SetLevelSource([&c] { return std::pair<double, double>{c.maximum, c.minimum}; });
        if (c.top == 0 && c.bottom == 0)
            level.Auto();
        else
        {
            level.SetTop(c.top);
            level.SetBottom(c.bottom);
            level.Apply();
        }
        EXPECT_EQ(c.wantTop, level.GetTop()) << c.maximum;
        EXPECT_EQ(c.wantBottom, level.GetBottom()) << c.maximum;
        EXPECT_EQ(c.wantRange, level.GetRange()) << c.maximum;
        EXPECT_EQ(c.wantTop, chart.model.axes[2].max);
        EXPECT_EQ(c.wantBottom, chart.model.axes[2].min);
        // Both ends count as levels: from -40 to 30 in steps of 10 there are 70 / 10 + 1 = 8.
        EXPECT_EQ(static_cast<std::size_t>((c.wantTop - c.wantBottom) / 10 + 1),
                  chart.model.group.levels.size());
        EXPECT_EQ(std::to_string(c.wantTop), chart.model.axes[2].valueLabels.at(c.wantTop));
        EXPECT_EQ(0u, chart.model.axes[2].valueLabels.count(c.wantBottom)) << "the bottom has no label";
    }
}

TEST(Quarrin1TestLevel, TheBandsStopAtTwoHundredAndAreReplacedOnEachApply)
{
    CFakeQuarrinChart chart;
    CReferenceLevel level;
    level.SetChart(&chart);
    // At 2 dB a step, a span of about 600 dB would need some 300 levels, which is well past the
    // limit of 200.
    ASSERT_TRUE(level.SetStep(2));
    level.SetLevelSource([] { return std::pair<double, double>{300.0, -300.0}; });
    level.Auto();
    EXPECT_EQ(200u, chart.model.group.levels.size());
    EXPECT_EQ(200u, level.Bands().size());
    level.SetLevelSource([] { return std::pair<double, double>{10.0, -10.0}; });
    level.SetRange(40);
    level.Auto();
    // If the bands of the first scale had stayed on the chart, it would now hold more levels than
    // Bands lists, and its first one would lie far below the new bottom.
    EXPECT_EQ(level.Bands().size(), chart.model.group.levels.size());
    EXPECT_EQ(level.GetBottom(), chart.model.group.levels.front());
}

class Quarrin1TestSettings : public ScratchHivesTest
{
};

TEST_F(Quarrin1TestSettings, OnlyTheStepsTwoFiveAndTenAreReadAndTheTracesStayWithinTheGrid)
{
    const std::string path = "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions\\Settings";
    struct Case
    {
        DWORD step;
        int want;
    };
    // A value other than 2, 5 or 10 falls back to 10. The last case is a DWORD that would be -1 as
    // a signed number.
    for (const Case& c : {Case{0, 10}, Case{7, 10}, Case{5, 5}, Case{0xFFFFFFFF, 10}})
    {
        HKEY settings = CreateKey(HKEY_CURRENT_USER, path);
        HKEY key = CreateKey(settings, "Reference Level");
        ASSERT_TRUE(CRegistryUtil::WriteDword(key, "Reference Level", c.step));
        RegCloseKey(key);
        CReferenceLevel level;
        // Load gets the Settings key and finds its own subkey below it, so the test passes the
        // parent and not the key it has just written.
        level.Load(settings);
        EXPECT_EQ(c.want, level.GetStep()) << c.step;
        RegCloseKey(settings);
    }
    struct TracesCase
    {
        DWORD ribbon;
        DWORD traces;
        int want;
    };
    // Ribbons may number 1 to 15 and a surface needs at least 2 traces; a stored count outside
    // that gives the default of 5, not the nearest limit. The count 1 shows the difference: kept
    // for ribbons, replaced for a surface.
    for (const TracesCase& c : {TracesCase{1, 15, 15}, TracesCase{1, 16, 5}, TracesCase{1, 0, 5},
                                TracesCase{0, 1, 5}, TracesCase{0, 2, 2}, TracesCase{1, 1, 1}})
    {
        HKEY settings = CreateKey(HKEY_CURRENT_USER, path);
        HKEY key = CreateKey(settings, "Ribbon");
        ASSERT_TRUE(CRegistryUtil::WriteDword(key, "Ribbon", c.ribbon));
        ASSERT_TRUE(CRegistryUtil::WriteDword(key, "Traces", c.traces));
        RegCloseKey(key);
        CFakeQuarrinServer server;
        CWendle3DApp app(server);
        app.LoadSettings(settings);
        EXPECT_EQ(c.want, app.GetNumTraces()) << c.ribbon << " " << c.traces;
        EXPECT_EQ(c.ribbon == 1, app.IsRibbonMode());
        RegCloseKey(settings);
    }
}

TEST_F(Quarrin1TestSettings, ExitStoresTheStepTheRibbonAndTheTracesOfATimeView)
{
    const std::string path = "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions\\Settings";
    zp::ui::CRecordingUiService ui;
    {
        QuarrinRig rig;
        ASSERT_EQ(S_OK, rig.Launch(1));
        ASSERT_TRUE(rig.app.Level().SetStep(5));
        rig.app.SetNumTraces(9);
        // The path is set only now, after the step and the trace count were changed, so what
        // ExitInstance writes under it are the values of this test.
        rig.app.SetSettingsKeyPath(path);
        rig.app.ExitInstance();
        EXPECT_EQ(1, rig.server.gui.halts);
        EXPECT_EQ(1, rig.server.gui.disconnects);
    }
    // The rig is gone by now, so the values read here come from the registry and not from the app.
    // CreateKey opens the key if it is already there.
    HKEY settings = CreateKey(HKEY_CURRENT_USER, path);
    HKEY key = CreateKey(settings, "Ribbon");
    EXPECT_EQ(9u, CRegistryUtil::ReadDword(key, "Traces"));
    EXPECT_EQ(1u, CRegistryUtil::ReadDword(key, "Ribbon"));
    RegCloseKey(key);
    key = CreateKey(settings, "Reference Level");
    EXPECT_EQ(5u, CRegistryUtil::ReadDword(key, "Reference Level"));
    RegCloseKey(key);
    RegCloseKey(settings);
}

// ---- launch and connect
// --------------------------------------------------------------------------------------

TEST(Quarrin1TestApp, ALaunchOutsideOneToEightPortsOrBeyondAnArrayCreatesNothingAndEnds)
{
    struct Case
    {
        int count;
        std::size_t names, cards, ports;
    };
    // The first three cases break the count itself, and nine ports are refused even with arrays of
    // matching length. In the other three the count is allowed but one array is too short: the
    // cards, the names and the ports in turn.
    for (const Case& c : {Case{9, 9, 9, 9}, Case{0, 1, 1, 1}, Case{-1, 1, 1, 1}, Case{3, 3, 2, 3},
                          Case{3, 2, 3, 3}, Case{2, 2, 2, 1}})
    {
        zp::ui::CRecordingUiService ui;
        QuarrinRig rig;
        const HRESULT hr = rig.app.LaunchWendle3D(
            100, kQuarrinFrontPortManagerClass, "localhost", 77, std::vector<std::string>(c.names, "P"),
            std::vector<long>(c.cards, 40), std::vector<long>(c.ports, 100), static_cast<short>(c.count), 0);
        EXPECT_EQ(E_INVALIDARG, hr) << c.count;
        ASSERT_EQ(1u, ui.messageBoxes.size());
        EXPECT_EQ("Invalid argument. Unable to connect.", ui.messageBoxes[0].text);
        EXPECT_GE(rig.frame.quits, 1);
        // The arguments are checked before the first call to the server, so a refused launch
        // leaves nothing to close.
        EXPECT_EQ(0, rig.server.managersMade) << "nothing is created";
    }
}

TEST(Quarrin1TestApp, OnePortOpensTheTimeViewAndSeveralThePortViewWithAsManyTraces)
{
    zp::ui::CRecordingUiService ui;
    {
        QuarrinRig rig;
        ASSERT_EQ(S_OK, rig.Launch(1, 3));
        EXPECT_EQ("3D Monitoring View - Port 1", rig.frame.title);
        EXPECT_EQ(0, rig.app.GetViewMode());
        // The time view starts with the default of 5 traces, while the port view takes its trace
        // count from the number of ports, 3 in the second launch.
        EXPECT_EQ(5, rig.app.GetNumTraces());
        EXPECT_EQ("dBmV", rig.app.GetUnitsText(false)) << "units 3 count as dBmV";
        EXPECT_EQ(1, rig.server.gui.lastPorts.numPorts);
        EXPECT_EQ(10, rig.server.gui.lastQueue);
        EXPECT_EQ(1500000u, rig.server.gui.lastInterval);
    }
    QuarrinRig rig;
    ASSERT_EQ(S_OK, rig.Launch(3, 2));
    EXPECT_EQ("3D Monitoring View - Multiports", rig.frame.title);
    EXPECT_EQ(1, rig.app.GetViewMode());
    EXPECT_EQ(3, rig.app.GetNumTraces());
    EXPECT_EQ(3, rig.server.gui.lastPorts.numPorts);
    // Port and card ids are matched by index: the third port has id 102 and sits on card 40.
    EXPECT_EQ(102, rig.server.gui.lastPorts.portID[2]);
    EXPECT_EQ(40, rig.server.gui.lastPorts.jbnID[2]);
    EXPECT_EQ("dBuV", rig.app.GetUnitsText(true));
    EXPECT_EQ(0u, ui.messageBoxes.size());
}

TEST(Quarrin1TestApp, TheConnectionLimitShowsItsTextAloneAndAWaitThatGivesUpIsUnableToConnect)
{
    {
        zp::ui::CRecordingUiService ui;
        QuarrinRig rig;
        rig.server.gui.connectHr = ZPQ_E_NO_FREE_CONNECTION;
        EXPECT_EQ(ZPQ_E_NO_FREE_CONNECTION, rig.Launch(1));
        ASSERT_EQ(1u, ui.messageBoxes.size());
        EXPECT_EQ("The maximum number of connections has been reached.  Please try again later. ",
                  ui.messageBoxes[0].text);
        EXPECT_GE(rig.frame.quits, 1);
    }
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
    // The failure count is shared by all waits, so it is cleared first; otherwise the 35 further
    // down would depend on what ran before.
    CQuarrinConnectWait::ResetFailures();
    int ticks = 0;
    // Stands in for the connect dialog: the ticks follow each other without pauses until Tick says
    // to stop, and the result tells the launch whether the connection came up.
    rig.app.SetConnectWait(
        [&ticks](IQuarrinPortManager& manager, unsigned id, long uid)
        {
            CQuarrinConnectWait wait(manager, id, uid);
            while (wait.Tick())
                ++ticks;
            return wait.IsConnected();
        });
    // The one answer is given to each check. "Still connecting" ends the quick checks after the
    // first and moves on to the wait.
    rig.server.gui.checkAnswers = {ZPQ_E_CONNECTING};
    EXPECT_EQ(ZPQ_E_CONNECTING, rig.Launch(1));
    EXPECT_EQ(1 + 35, rig.server.gui.checks) << "one quick check, then 35 failed ticks";
    EXPECT_EQ(35, CQuarrinConnectWait::Failures());
    ASSERT_EQ(1u, ui.messageBoxes.size());
    EXPECT_EQ("  Unable to connect.", ui.messageBoxes[0].text);
    // Nothing was requested from the server, so the exit below has nothing to halt and only closes
    // the connection.
    EXPECT_EQ(0, rig.server.gui.requests);
    rig.app.ExitInstance();
    EXPECT_EQ(1, rig.server.gui.disconnects) << "the opened connection is closed at exit";
    EXPECT_EQ(0, rig.server.gui.halts);
}

TEST(Quarrin1TestApp, FifteenQuickChecksThenTheFailureIsReported)
{
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
    rig.server.gui.checkAnswers = {static_cast<HRESULT>(0x80044024u)};
    EXPECT_EQ(static_cast<HRESULT>(0x80044024u), rig.Launch(1));
    // An error other than "still connecting" is tried again by the quick checks and never reaches
    // the wait; after the fifteenth it is reported.
    EXPECT_EQ(15, rig.server.gui.checks);
    ASSERT_EQ(1u, ui.messageBoxes.size());
    EXPECT_EQ("The network element is disabled. Unable to connect.", ui.messageBoxes[0].text);
}

TEST(Quarrin1TestApp, TheLiveThreadReadsStoresAndPostsAndItsReadErrorIsReportedOnce)
{
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
    // Both answers are queued before the launch, because the launch starts the live thread and
    // that thread reads at once.
    rig.server.live.reads.push_back({S_OK, MakeQuarrinReply(8, {200})});
    rig.server.live.reads.push_back({static_cast<HRESULT>(0x80044311u), {}});
    ASSERT_EQ(S_OK, rig.Launch(1));
    // Once the thread has ended, its posts and the permission calls are final and can be checked
    // without a race.
    ASSERT_TRUE(Q1Eventually([&] { return rig.app.LiveThread().Ended(); }));
    EXPECT_EQ(1, rig.frame.posts);
    EXPECT_GE(rig.frame.wakes, 1);
    EXPECT_EQ((std::vector<long>{16}), rig.server.permission.bits);
    // The thread does not show its error itself: it wakes the window, and the message appears on
    // the GUI side in OnIdle. The second call shows that the error is taken only once.
    rig.app.OnIdle();
    rig.app.OnIdle();
    ASSERT_EQ(1u, ui.messageBoxes.size());
    EXPECT_EQ("The connection was dropped. ", ui.messageBoxes[0].text);
}

TEST(Quarrin1TestApp, AFailedFirstPermissionStepEndsTheProgramInsteadOfTheThreadAlone)
{
    struct Case
    {
        HRESULT createHr;
        HRESULT checkHr;
        long granted, code;
        bool report, noPermission, loggedOff;
    };
    // In order: the permission object cannot be made, its check fails, the permission is refused,
    // and the check answers with the code for a logged-off user. Exactly one of the three flags is
    // set in each case, so a quit is expected in all four.
    const Case cases[] = {
        {static_cast<HRESULT>(0x800706BAu), S_OK, 1, 0, true, false, false},
        {S_OK, static_cast<HRESULT>(0x80044000u), 1, 0, true, false, false},
        {S_OK, S_OK, 0, 0, false, true, false},
        {S_OK, S_OK, 1, 30, false, false, true},
    };
    for (const Case& c : cases)
    {
        zp::ui::CRecordingUiService ui;
        QuarrinRig rig;
        rig.server.permissionCreateHr = c.createHr;
        rig.server.permission.hr = c.checkHr;
        rig.server.permission.grantedAnswer = c.granted;
        rig.server.permission.codeAnswer = c.code;
        ASSERT_EQ(S_OK, rig.Launch(1));
        ASSERT_TRUE(Q1Eventually([&] { return rig.app.LiveThread().Ended(); }));
        rig.app.OnIdle();
        // Only the two failed calls are reported at this point. The refused permission and the
        // log-off have shown nothing yet; their texts appear during ExitInstance.
        EXPECT_EQ(c.report ? 1u : 0u, ui.messageBoxes.size());
        EXPECT_EQ(c.report || c.noPermission || c.loggedOff, rig.frame.quits >= 1);
        rig.app.ExitInstance();
        const auto shown = [&ui](const char* text)
        {
            return std::any_of(ui.messageBoxes.begin(), ui.messageBoxes.end(),
                               [text](const auto& box) { return box.text == text; });
        };
        EXPECT_EQ(c.noPermission, shown(quarrin_text::kNoPermission));
        EXPECT_EQ(c.loggedOff, shown(quarrin_text::kLoggedOff));
    }
}

TEST(Quarrin1TestApp, AServerThatIsGoneReadsAsSuchAndExitCallsItNoMore)
{
    zp::ui::CRecordingUiService ui;
    QuarrinRig rig;
    ASSERT_EQ(S_OK, rig.Launch(1));
    // The report does more than show the text: the app remembers that the server is gone, and so
    // the exit skips the disconnect that it makes after a normal launch.
    rig.app.ReportError(static_cast<HRESULT>(0x800706BAu), "");
    ASSERT_EQ(1u, ui.messageBoxes.size());
    EXPECT_EQ(quarrin_text::kServerGone, ui.messageBoxes[0].text);
    rig.app.ExitInstance();
    EXPECT_EQ(0, rig.server.gui.disconnects);
}

// ---- the command line
// ----------------------------------------------------------------------------------------

TEST(Quarrin1TestApp, TheCommandLineTakesOneToEightPortCardPairsWithTheirLabels)
{
    QuarrinCommandLine line;
    std::string error;
    // The label belongs to the port given before it, so only port 12 gets "A" replaced by nothing
    // of its own: here the sole label follows the second pair.
    ASSERT_TRUE(ParseQuarrinCommandLine({"--port", "11", "--card", "4", "--port", "12", "--card", "4",
                                         "--label", "A", "--units", "1", "--user", "admin"},
                                        line, error))
        << error;
    EXPECT_EQ((std::vector<long>{11, 12}), line.ports);
    EXPECT_EQ((std::vector<long>{4, 4}), line.cards);
    EXPECT_EQ((std::vector<std::string>{"A", "Port 12"}), line.labels);
    EXPECT_EQ(1, line.units);
    // Complete pairs and a user, so the number of ports is the only thing wrong with this line.
    std::vector<std::string> nine;
    for (int i = 0; i < 9; ++i)
        nine.insert(nine.end(), {"--port", "1", "--card", "2"});
    nine.insert(nine.end(), {"--user", "u"});
    // In order: a port without its card, no user, a password on the command line, two labels for
    // one port, a port that is not a number, and nine ports.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--port", "1", "--user", "u"},
             {"--port", "1", "--card", "2"},
             {"--port", "1", "--card", "2", "--user", "u", "--password", "x"},
             {"--port", "1", "--card", "2", "--label", "a", "--label", "b", "--user", "u"},
             {"--port", "x", "--card", "2", "--user", "u"},
             nine})
        EXPECT_FALSE(ParseQuarrinCommandLine(bad, line, error)) << bad.size();
}
} // namespace
