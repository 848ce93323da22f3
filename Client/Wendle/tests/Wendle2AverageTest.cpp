// The average trace without widgets: the mean of the last N traces point by point, the restart rules, the
// count kept in the registry, and points without a value, against the plain chart of WendleFakes.h.
#include "WendleFakes.h"

#include "Client/Wendle/MVAverageTrace.h"

#include "ScratchHives.h"

#include "Registry/RegistryKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
// The same value stands for a missing level on the way in and for a gap on the way out. The tests
// compare it exactly, and it has to be finite, because the means test also demands a finite result
// where it expects a gap.
constexpr double kAvgMissing = kWendleMissingValue;

// A record of `points` points (frequencies 10, 11, ...) with every level `level`, or the given levels.
TraceRecord AverageRecord(std::vector<double> levels, WendlePlanRevision rev = {1, 0})
{
    // Array 0 takes the frequencies and array 1 the levels. The point count is set both on the
    // record and on the info of array 1, so the two agree.
    TraceRecord rec;
    rec.numArrays = 2;
    rec.numPoints = static_cast<std::uint16_t>(levels.size());
    rec.info[1].numDataPoints = rec.numPoints;
    // The average compares this revision from trace to trace; the restart test passes {2, 0} here
    // to begin a new average.
    rec.info[1].monPlanRev = rev;
    for (std::size_t p = 0; p < levels.size(); ++p)
    {
        rec.values[0][p] = 10.0 + static_cast<double>(p);
        rec.values[1][p] = levels[p];
    }
    return rec;
}

// The chart is declared before the average because the average is built on a reference to it, and
// members are built in the order of their declaration. The constructor then shows the trace, so
// each test starts with a visible series.
struct AverageRig
{
    AverageRig() { average.Show(true); }
    // What series 3 shows at point p.
    double Shown(std::size_t p = 0) { return chart.y[3].at(p); }
    CFakeWendleChart chart;
    CMVAverageTrace average{chart};
};

struct AverageCase
{
    const char* name;
    int count;
    // The level of point 0 in each successive trace. The list of shown values needs the same
    // length, since the test reads both with one index.
    std::vector<std::optional<double>> levels; // nullopt: no value
    std::vector<std::optional<double>> shown;  // nullopt: a gap
};

// Names the case in the test's listing.
void PrintTo(const AverageCase& c, std::ostream* os)
{
    *os << c.name;
}

class Wendle2AverageMeans : public ::testing::TestWithParam<AverageCase>
{
};

TEST_P(Wendle2AverageMeans, EachTraceShowsTheMeanOfItsWindow)
{
    const AverageCase& c = GetParam();
    AverageRig rig;
    rig.average.SetCount(c.count);
    for (std::size_t i = 0; i < c.levels.size(); ++i)
    {
        // Point 1 is 7.0 in each trace, whatever point 0 carries. Its mean must stay 7.0, which
        // shows that a missing value is counted per point and not for the whole trace.
        rig.average.Update(AverageRecord({c.levels[i].value_or(kAvgMissing), 7.0}));
        if (c.shown[i])
        {
            EXPECT_DOUBLE_EQ(*c.shown[i], rig.Shown()) << "trace " << i;
        }
        else
        {
            EXPECT_EQ(kAvgMissing, rig.Shown()) << "trace " << i;
        }
        EXPECT_DOUBLE_EQ(7.0, rig.Shown(1)) << "the other point keeps its own mean";
        EXPECT_TRUE(std::isfinite(rig.Shown()));
    }
}

// In the eight-trace window the ninth trace gives (7 * 8 + 16) / 8 = 9 and the tenth (6 * 8 + 2 *
// 16) / 8 = 10. With a window of two, {missing, 10} shows 10, {10, 20} shows 15, {20, missing}
// shows 20, two missing show a gap, and {missing, 40} shows 40. The lambda turns the case name
// into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Wendle2Average, Wendle2AverageMeans,
    ::testing::Values(
        AverageCase{"TwoTraces", 2, {10, 20, 30}, {10, 15, 25}},
        AverageCase{
            "WindowOfEightSlides", 8, {8, 8, 8, 8, 8, 8, 8, 8, 16, 16}, {8, 8, 8, 8, 8, 8, 8, 8, 9, 10}},
        // A point without a value leaves its point out of the mean (it used to poison the sums).
        AverageCase{"MissingLeftOut", 3, {10, std::nullopt, 30}, {10, 10, 20}},
        AverageCase{"MissingEverywhereIsAGap",
                    3,
                    {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                    {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        // The missing trace leaves the window again and the point is measured once more.
        AverageCase{"MissingLeavesTheWindow",
                    2,
                    {std::nullopt, 10, 20, std::nullopt, std::nullopt, 40},
                    {std::nullopt, 10, 15, 20, std::nullopt, 40}}),
    [](const ::testing::TestParamInfo<AverageCase>& row) { return std::string(row.param.name); });

TEST(Wendle2Average, TheRingHoldsNPlusOneSlots)
{
    AverageRig rig;
    rig.average.SetCount(2);
    // Seven traces go round the three slots twice and one step further, so both indices wrap. The
    // window then holds levels 5 and 6, and their mean is 5.5.
    for (int i = 0; i < 7; ++i)
    {
        rig.average.Update(AverageRecord({double(i)}));
        EXPECT_LT(rig.average.Next(), 3);
        EXPECT_LT(rig.average.Head(), 3);
        // The fill stops at the count of 2, although the ring has a third slot.
        EXPECT_LE(rig.average.Fill(), 2);
    }
    EXPECT_DOUBLE_EQ(5.5, rig.Shown());
}

TEST(Wendle2Average, RestartsWithTheNextTraceAfterACountOrLayoutChange)
{
    struct Case
    {
        const char* what;
        std::function<void(CMVAverageTrace&)> change;
        WendlePlanRevision revision;
    };
    // Three cases act on the average directly. The revision case does nothing there and differs
    // only in the records that follow. The first case also shows that a count may change while
    // traces are already in the window.
    const Case cases[] = {
        {"a new count", [](CMVAverageTrace& a) { a.SetCount(4); }, {1, 0}},
        {"a new plan revision", [](CMVAverageTrace&) {}, {2, 0}},
        {"shown again", [](CMVAverageTrace& a) { a.Show(true); }, {1, 0}},
        {"a reset before a toggle", [](CMVAverageTrace& a) { a.Reset(); }, {1, 0}},
    };
    for (const Case& c : cases)
    {
        AverageRig rig;
        rig.average.Update(AverageRecord({10.0}));
        rig.average.Update(AverageRecord({20.0}));
        // No count was set, so this relies on a default window of at least two traces: (10 + 20) /
        // 2 = 15.
        ASSERT_DOUBLE_EQ(15.0, rig.Shown()) << c.what;
        c.change(rig.average);
        rig.average.Update(AverageRecord({40.0}, c.revision));
        // Without the restart the old traces would still count, and the mean would be (10 + 20 +
        // 40) / 3, about 23.3.
        EXPECT_DOUBLE_EQ(40.0, rig.Shown()) << c.what << ": the first trace of a new average";
        rig.average.Update(AverageRecord({60.0}, c.revision));
        EXPECT_DOUBLE_EQ(50.0, rig.Shown()) << c.what;
    }
}

TEST(Wendle2Average, ACountBeyondTheRingFromASnapshotStaysInsideIt)
{
    AverageRig rig;
    rig.average.SetCount(150); // not checked where it is set
    // Levels 0 to 129 are fed, more than the 100 traces that the window can hold. Levels 30 to 129
    // remain, with a mean of 79.5, while the count still reads back as the 150 that was set.
    for (int i = 0; i < 130; ++i)
    {
        rig.average.Update(AverageRecord({double(i)}));
        ASSERT_LT(rig.average.Next(), CMVAverageTrace::kSlots);
        ASSERT_LT(rig.average.Head(), CMVAverageTrace::kSlots);
    }
    EXPECT_DOUBLE_EQ((30 + 129) / 2.0, rig.Shown()); // the last 100
    EXPECT_EQ(150, rig.average.GetCount());
}

TEST(Wendle2Average, TheUnitsOffsetIsAddedToTheMeanOnly)
{
    AverageRig rig;
    // The offset comes through a callback and goes once onto the finished mean: 15 - 48.75 =
    // -33.75.
    rig.average.SetOffsetSource([] { return -48.75; });
    rig.average.Update(AverageRecord({10.0}));
    rig.average.Update(AverageRecord({20.0}));
    EXPECT_DOUBLE_EQ(15.0 - 48.75, rig.Shown());
}

class Wendle2AverageSettings : public ScratchHivesTest
{
};

TEST_F(Wendle2AverageSettings, TheCountComesFromTheRegistryOnlyWithin2To100)
{
    struct Case
    {
        std::optional<DWORD> stored;
        int expected;
    };
    // No stored value, 1 and 101 all give the default of 8, while the limits 2 and 100 are
    // accepted themselves.
    const Case cases[] = {{std::nullopt, 8}, {1, 8}, {101, 8}, {2, 2}, {100, 100}, {20, 20}};
    int n = 0;
    for (const Case& c : cases)
    {
        zp::reg::CRegistryKey settings;
        // Each case gets a numbered key of its own, so the 42 saved by one case is not found by
        // the next.
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\W2\\" + std::to_string(++n),
                                                KEY_READ | KEY_WRITE, settings));
        // Without a stored value the "Trace" key is not created here, so loading meets a missing
        // key and saving has to create it.
        if (c.stored)
        {
            zp::reg::CRegistryKey trace;
            ASSERT_EQ(ERROR_SUCCESS,
                      zp::reg::CRegistryKey::Create(settings.Handle(), "Trace", KEY_READ | KEY_WRITE, trace));
            ASSERT_EQ(ERROR_SUCCESS, trace.WriteDword("Trace Count", *c.stored));
        }
        CFakeWendleChart chart;
        CMVAverageTrace average(chart);
        average.LoadSettings(settings.Handle());
        EXPECT_EQ(c.expected, average.GetCount()) << (c.stored ? int(*c.stored) : -1);
        // 42 differs from the expected counts above, so finding it in the registry proves that the
        // current count was saved and not the loaded one.
        average.SetCount(42);
        average.SaveSettings(settings.Handle());
        zp::reg::CRegistryKey trace;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(settings.Handle(), "Trace", KEY_READ, trace));
        EXPECT_EQ(42u, trace.ReadDword("Trace Count").value_or(0));
    }
}

TEST(Wendle2Average, TheApplicationAveragesLiveTracesWhileTheSeriesIsShown)
{
    CFakeServerSide server;
    CWendleApp app(server);
    CFakeWendleChart chart;
    CFakeFrame frame;
    app.Attach(chart, frame);
    app.SetAverageCount(2);
    app.AverageTrace().Show(true);
    // The traces take the live path: each is put in the buffer first, then the application is told
    // to handle it. With a count of 2 the last two remain, (20 + 30) / 2 = 25.
    for (double level : {10.0, 20.0, 30.0})
    {
        TraceRecord rec = AverageRecord({level, level});
        app.TraceBuffer().Put(rec);
        app.OnTraceReady();
    }
    EXPECT_DOUBLE_EQ(25.0, chart.y[3].at(0));
    EXPECT_EQ(2, app.AverageCount());
}
} // namespace
