// The limit lines offscreen: the switches in the registry, the plan of each trace's revision drawn as the
// ten limit series, the fetch's failure, the Thresholds menu, the snapshot words and the history viewer's
// build on a chart of its own; and the main window with markers, the average trace and limit lines.
#include "Wendle2Rig.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/Wendle/TraceMarkers.h"

#include "Registry/RegistryKey.h"

#include <QApplication>

namespace
{
using F = CMainFrame;

// A plan of n points from 50 MHz in steps of 1 MHz: threshold k at 10 + 5k dBmV, all on, but threshold 2
// off at odd points.
std::vector<LimitPlanPoint> W2Plan(int n)
{
    // Thresholds count from 1 and the array from 0. Levels run 10, 15, 20, 25, 30 for k from 0 to
    // 4, and at point 1 (51 MHz) only the entry with index 1 is off.
    std::vector<LimitPlanPoint> plan(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
    {
        LimitPlanPoint& p = plan[std::size_t(j)];
        p.enabled = 1;
        p.freq = 50.0 + j;
        for (int k = 0; k < 5; ++k)
        {
            p.state[std::size_t(k)] = 1;
            p.level[std::size_t(k)] = 10.0 + 5.0 * k;
        }
        if (j % 2 == 1)
            p.state[1] = 0;
    }
    return plan;
}

// The 21 points match the 21 points of the plans used with it. Levels run from -20 to 0, and the
// revision decides whether the plan is fetched again.
TraceRecord W2LimitRecord(WendlePlanRevision rev = {3, 1})
{
    return W2Record(
        21, [](int p) { return -20.0 + p; }, rev);
}

// QCOMPARE in a helper leaves only the helper. The failure is recorded, but the calling test goes
// on.
void W2WriteLimits(const std::vector<std::pair<std::string, std::string>>& values)
{
    zp::reg::CRegistryKey key;
    QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, std::string(kW2SettingsKey) + "\\Limits",
                                           KEY_READ | KEY_WRITE, key),
             ERROR_SUCCESS);
    for (const auto& [name, text] : values)
        QCOMPARE(key.WriteString(name, text, false), ERROR_SUCCESS);
}

// The application's settings as start-up reads them.
void W2LoadSettings(W2Rig& rig)
{
    // The key is created when it does not exist, so the case without stored values can load its
    // settings as well.
    zp::reg::CRegistryKey settings;
    QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, kW2SettingsKey, KEY_READ | KEY_WRITE, settings),
             ERROR_SUCCESS);
    rig.app.LoadSettings(settings.Handle());
}
} // namespace

// Most slots give the scripted server a plan, feed traces and then look at three things: how often
// the plan was fetched, what the ten limit series hold, and whether they are displayed. Line i
// owns series 2i+3 and 2i+4, which makes series 5 to 14. In these tests display 1 is a series that
// is switched on and 3 one that is switched off. The history case works without a rig, on a bare
// chart with a plan supplied by a function.
class Wendle2Limits : public QObject
{
    Q_OBJECT

private slots:
    void theSwitchesComeFromTheRegistryAndGoBackAsOneCharacter()
    {
        struct Case
        {
            const char* what;
            std::vector<std::pair<std::string, std::string>> stored;
            bool display;
            std::array<bool, 5> lines;
        };
        // A value that is not stored keeps its default: the display off, each line on. The second
        // case shows that a stored line switch counts even when the display value is absent.
        const Case cases[] = {
            {"no key", {}, false, {true, true, true, true, true}},
            {"no \"Limits on\"", {{"Limit 1", "0"}}, false, {false, true, true, true, true}},
            {"all stored",
             {{"Limits on", "1"}, {"Limit 3", "0"}, {"Limit 5", "0"}},
             true,
             {true, true, false, true, false}},
        };
        for (const Case& c : cases)
        {
            // Fresh hives for each case keep the values of one case out of the next. They are set
            // up before the rig, which reads them.
            zp::ui::testing::CScratchHives hives;
            if (!c.stored.empty())
                W2WriteLimits(c.stored);
            W2Rig rig(true, false, false);
            W2LoadSettings(rig);
            CLimitLines& limits = *rig.app.Limits();
            QVERIFY2(limits.IsDisplayed() == c.display, c.what);
            for (int i = 1; i <= 5; ++i)
                QVERIFY2(limits.IsLineOn(i) == c.lines[std::size_t(i - 1)], c.what);
            limits.ShowLimitLineSeries(2, false);
            zp::reg::CRegistryKey settings;
            QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, kW2SettingsKey, KEY_READ | KEY_WRITE,
                                                 settings),
                     ERROR_SUCCESS);
            limits.SaveLimits(settings.Handle());
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Open(settings.Handle(), "Limits", KEY_READ, key), ERROR_SUCCESS);
            DWORD type = 0;
            // The raw bytes are read because the length matters: one byte means that the text is
            // stored without a terminating zero.
            const auto on = key.ReadBinary("Limits on", &type);
            QVERIFY(on.has_value());
            QCOMPARE(type, DWORD(REG_SZ));
            QCOMPARE(on->size(), std::size_t(1));
            QCOMPARE(char((*on)[0]), c.display ? '1' : '0');
            QCOMPARE(key.ReadBinary("Limit 2")->size(), std::size_t(1));
            QCOMPARE(key.ReadString("Limit 2").value_or(""), std::string("0"));
        }
    }

    void thePlanOfEachRevisionIsFetchedOnceAndDrawn()
    {
        W2Rig rig;
        rig.server.manager->plan = W2Plan(21);
        // The switch is set before the launch, so the first trace already asks for its plan.
        rig.app.Limits()->SetLimitsVisible(true); // as the stored switch, before any trace
        QVERIFY(rig.Launch());
        rig.Feed(W2LimitRecord({3, 1}));
        // The number of fetches so far is only a base. What counts is that the same revision adds
        // none and a new one adds exactly one.
        const int fetched = rig.server.manager->planCalls;
        QVERIFY(fetched >= 1);
        QCOMPARE(rig.server.manager->lastPlanUid, 100l);
        QCOMPARE(rig.server.manager->lastPlanCapacity, 250);
        QCOMPARE(rig.server.manager->lastPlanRevision, (WendlePlanRevision{3, 1}));
        rig.Feed(W2LimitRecord({3, 1}));
        QCOMPARE(rig.server.manager->planCalls, fetched);
        // Only the second number of the revision changes, and that alone must lead to a new fetch.
        rig.Feed(W2LimitRecord({3, 2}));
        // The expected message is removed here, so the check at the end covers the later steps
        // only.
        rig.ui.messageBoxes.clear(); // "The monitoring plan has changed."
        QCOMPARE(rig.server.manager->planCalls, fetched + 1);
        QCOMPARE(rig.server.manager->lastPlanRevision, (WendlePlanRevision{3, 2}));
        // Line i on series 2i+3 where active, 2i+4 where not.
        const double hole = rig.Chart().GroupOf(1).hole;
        for (int i = 1; i <= 5; ++i)
        {
            const auto& active = rig.Series(2 * i + 3);
            const auto& inactive = rig.Series(2 * i + 4);
            QCOMPARE(active.points, 21);
            QCOMPARE(active.display, 1);
            QCOMPARE(inactive.display, 1);
            for (int j = 0; j < 21; ++j)
            {
                QCOMPARE(active.x[std::size_t(j)], 50.0 + j);
                const bool on = i != 2 || j % 2 == 0;
                QCOMPARE(active.y[std::size_t(j)], on ? 10.0 + 5.0 * (i - 1) : hole);
                QCOMPARE(inactive.y[std::size_t(j)], on ? hole : 10.0 + 5.0 * (i - 1));
            }
        }
        QCOMPARE(rig.Series(7).line.pattern, 2);
        QCOMPARE(rig.Series(8).line.pattern, 4);
        // The line switches and the menu.
        rig.frame.UpdateCommands();
        QVERIFY(rig.Command(F::ID_THRESHOLDS_DISPLAY)->isChecked());
        // The command switches on the lines that are off, so it has nothing to do while all five
        // are on.
        QVERIFY(!rig.Command(F::ID_THRESHOLDS_ALL)->isEnabled());
        rig.Command(F::ID_THRESHOLD_1 + 2)->trigger();
        QCOMPARE(rig.Series(9).display, 3);
        QCOMPARE(rig.Series(10).display, 3);
        QVERIFY(!rig.Command(F::ID_THRESHOLD_1 + 2)->isChecked());
        rig.Command(F::ID_THRESHOLD_INTERVAL)->trigger();
        QCOMPARE(rig.Series(13).display, 3);
        QVERIFY(rig.Command(F::ID_THRESHOLDS_ALL)->isEnabled());
        rig.Command(F::ID_THRESHOLDS_ALL)->trigger();
        for (int s = 5; s <= 14; ++s)
            QCOMPARE(rig.Series(s).display, 1);
        QVERIFY(!rig.Command(F::ID_THRESHOLDS_ALL)->isEnabled());
        // The display switch hides all ten series while the single lines are still on. The items
        // of the lines are disabled as long as it is off.
        rig.Command(F::ID_THRESHOLDS_DISPLAY)->trigger();
        for (int s = 5; s <= 14; ++s)
            QCOMPARE(rig.Series(s).display, 3);
        QVERIFY(!rig.Command(F::ID_THRESHOLD_1)->isEnabled());
        QVERIFY(rig.ui.messageBoxes.empty());
    }

    void aPlanOfOnePointIsAShortSegment()
    {
        W2Rig rig;
        std::vector<LimitPlanPoint> plan = W2Plan(1);
        plan[0].state[3] = 0;
        rig.server.manager->plan = plan;
        rig.app.Limits()->SetLimitsVisible(true);
        QVERIFY(rig.Launch());
        rig.Feed(W2Record(1, [](int) { return 0.0; }));
        const double hole = rig.Chart().GroupOf(1).hole;
        for (int s = 5; s <= 14; ++s)
        {
            QCOMPARE(rig.Series(s).points, 2);
            QCOMPARE(rig.Series(s).x[0], 50.0 - 0.00025);
            QCOMPARE(rig.Series(s).x[1], 50.0 + 0.00025);
        }
        QCOMPARE(rig.Series(11).y[0], hole);
        QCOMPARE(rig.Series(12).y[1], 25.0);
        QCOMPARE(rig.Series(5).y[1], 10.0);
    }

    void aFailedFetchIsReportedAfterTheTraceWasDrawn()
    {
        W2Rig rig;
        // The failure is set before the launch, so no fetch succeeds and no older plan can be
        // drawn.
        rig.server.manager->planHr = static_cast<HRESULT>(0x80044312u);
        rig.app.Limits()->SetLimitsVisible(true);
        QVERIFY(rig.Launch());
        rig.Feed(W2LimitRecord());
        // The trace must be on the chart although its plan could not be had; the limit series stay
        // empty, and the window closes afterwards.
        QCOMPARE(rig.Series(1).points, 21);
        QCOMPARE(rig.Series(1).y[0], -20.0);
        QVERIFY(!rig.ui.messageBoxes.empty());
        QCOMPARE(rig.ui.messageBoxes.back().text, std::string("Failed to retrieve monitoring plan. "));
        QCOMPARE(rig.Series(5).points, 0);
        QVERIFY(QTest::qWaitFor([&] { return rig.frame.IsClosed(); }, 5000));
    }

    void switchingTheDisplayOnFetchesThePlanOfTheHeldTrace()
    {
        W2Rig rig;
        rig.server.manager->plan = W2Plan(21);
        QVERIFY(rig.Launch());
        rig.Feed(W2LimitRecord({5, 0}));
        // With the display off a trace does not cause a fetch, which saves the call to the server.
        QCOMPARE(rig.server.manager->planCalls, 0);
        rig.frame.UpdateCommands();
        QVERIFY(rig.Command(F::ID_THRESHOLDS_DISPLAY)->isEnabled());
        // Switching the display on needs a trace in the buffer, because the revision to fetch is
        // taken from it.
        rig.app.TraceBuffer().Put(W2LimitRecord({5, 0})); // held, not yet handled
        rig.Command(F::ID_THRESHOLDS_DISPLAY)->trigger();
        QCOMPARE(rig.server.manager->planCalls, 1);
        QCOMPARE(rig.server.manager->lastPlanRevision, (WendlePlanRevision{5, 0}));
        QCOMPARE(rig.app.Limits()->CachedRevision(), (LimitPlanRevision{5, 0}));
        QCOMPARE(rig.Series(5).points, 21);
        QVERIFY(rig.Command(F::ID_THRESHOLDS_DISPLAY)->isChecked());
        // Off and on again: fetched again for the trace at hand.
        rig.Command(F::ID_THRESHOLDS_DISPLAY)->trigger();
        rig.app.TraceBuffer().Put(W2LimitRecord({5, 0}));
        rig.Command(F::ID_THRESHOLDS_DISPLAY)->trigger();
        // The revision is the same {5, 0} as before, so the second fetch shows that the plan is
        // not reused after the display was switched off. While the display stays on, an unchanged
        // revision adds no fetch.
        QCOMPARE(rig.server.manager->planCalls, 2);
        QVERIFY(rig.ui.messageBoxes.empty());
    }

    void theSnapshotWordsDrawTheLinesOnceWhenNeverDrawn()
    {
        W2Rig rig;
        rig.server.manager->plan = W2Plan(21);
        QVERIFY(rig.Launch());
        rig.Feed(W2LimitRecord());
        rig.app.TraceBuffer().Put(W2LimitRecord());
        CLimitLines& limits = *rig.app.Limits();
        // One line is switched off, so that the words can show which position belongs to it.
        limits.ShowLimitLineSeries(4, false);
        QCOMPARE(rig.Chart().PointCount(1, 5), 0);
        std::array<std::int32_t, 6> words{};
        // The copy first draws the lines because series 5 has no points yet; this takes one fetch,
        // although the display is off.
        limits.CopyToSnapshot(words);
        QCOMPARE(rig.server.manager->planCalls, 1);
        QCOMPARE(rig.Chart().PointCount(1, 5), 21);
        QCOMPARE(words, (std::array<std::int32_t, 6>{0, 1, 1, 1, 0, 1}));
        QVERIFY(!limits.IsDisplayed());
        // The drawing must not leave the view held, and the series must remain hidden, so the user
        // sees no change.
        QVERIFY(!rig.frame.View().IsHeld());
        for (int s = 5; s <= 14; ++s)
            QCOMPARE(rig.Series(s).display, 3);
        limits.CopyToSnapshot(words); // drawn now: no second fetch
        QCOMPARE(rig.server.manager->planCalls, 1);
        limits.CopyFromSnapshot({1, 0, 1, 1, 1, 1});
        QVERIFY(limits.IsDisplayed());
        QCOMPARE(rig.Series(5).display, 3);
        QCOMPARE(rig.Series(7).display, 1);
    }

    void theHistoryBuildDrawsOnePointPerFrequency()
    {
        zp::chart::CChart2D chart;
        // The hole value is set before the lines are drawn, so that points without a level show as
        // gaps on this chart.
        chart.SetHoleValue(1, kWendleMissingValue);
        std::vector<LimitPlanPoint> plan = W2Plan(3);
        // The records at index 0 and 1 now share 50 MHz and must give one point. Index 2 is not
        // present but has its states, so it remains as a point without a level. Indexes 3 to 6
        // give nothing, and index 7 adds 57 MHz. That leaves the three points 50, 52 and 57.
        plan[1].freq = plan[0].freq; // a second record of one frequency
        plan[2].present = 0;
        plan.resize(250); // the rest of the document's records: neither present nor with a state
        for (std::size_t j = 3; j < plan.size(); ++j)
            plan[j].present = 0;
        // A measurement after an empty slot is drawn too.
        plan[7] = W2Plan(1)[0];
        plan[7].freq = 57.0;
        CLimitLines limits(EChartBuild::History, chart, {});
        // The function refers to the local plan, which is declared earlier and so outlives the
        // limit lines. It has to be set before the display is switched on, since that draws the
        // lines.
        limits.SetDocumentPlan([&plan] { return plan; });
        limits.SetLimitsVisible(true);
        QVERIFY(chart.IsBatched()); // the caller ends it
        chart.SetBatch(false);
        QCOMPARE(chart.SeriesCount(1), 15);
        for (int s = 5; s <= 14; ++s)
        {
            const auto& series = chart.GroupOf(1).series[std::size_t(s - 1)];
            QCOMPARE(series.points, 3);
            QCOMPARE(series.x[0], 50.0);
            QCOMPARE(series.x[1], 52.0);
            QCOMPARE(series.x[2], 57.0);
            QCOMPARE(series.y[1], kWendleMissingValue); // not present: missing in both
            QCOMPARE(series.display, 1);
            QCOMPARE(series.symbol.shape, zp::chart::kShapeNone);
        }
        QCOMPARE(chart.GroupOf(1).series[4].y[0], 10.0);
        QCOMPARE(chart.GroupOf(1).series[4].y[2], 10.0);
        QCOMPARE(chart.GroupOf(1).series[5].y[0], kWendleMissingValue);
    }

    void theMainFrameWithMarkersTheAverageAndLimitLines()
    {
        W2Rig rig;
        // Threshold 2 off over 58 to 62 MHz, the interval threshold not enabled from 66 MHz.
        std::vector<LimitPlanPoint> plan = W2Plan(21);
        // Index 8 to 12 is 58 to 62 MHz and index 16 is 66 MHz. The gaps let the screenshot show
        // both parts of a line next to each other.
        for (std::size_t j = 0; j < plan.size(); ++j)
        {
            plan[j].state[1] = j >= 8 && j <= 12 ? 0 : 1;
            plan[j].state[4] = j >= 16 ? 0 : 1;
        }
        rig.server.manager->plan = plan;
        rig.frame.resize(720, 480);
        QVERIFY(rig.Launch());
        // Average and maximum hold are switched on before the feeds, so that they have several
        // different traces to work on.
        rig.Command(F::ID_TRACE_AVERAGE)->trigger();
        rig.Command(F::ID_TRACE_MAXHOLD)->trigger();
        for (int i = 0; i < 6; ++i)
            rig.Feed(
                W2Record(21, [i](int p) { return -5.0 + 0.8 * p + ((p + i) % 4) * 2.0 - (i % 2) * 3.0; }));
        // The trace is put in the buffer without being handled, because switching the limit lines
        // on looks there for the plan to fetch.
        rig.app.TraceBuffer().Put(W2LimitRecord());
        rig.Command(F::ID_THRESHOLDS_DISPLAY)->trigger();
        // The marker comes before the delta command, which is disabled as long as no marker is
        // set.
        rig.Command(F::ID_MARKER_AVERAGE)->trigger();
        rig.Command(F::ID_DELTA)->trigger();
        // The keys go to the widget inside the chart and not to the frame, and they carry the
        // keypad modifier that tells them from the digit 6 of the main keys.
        QTest::keyClick(rig.Chart().findChild<QWidget*>(), Qt::Key_6, Qt::KeypadModifier);
        QTest::keyClick(rig.Chart().findChild<QWidget*>(), Qt::Key_6, Qt::KeypadModifier);
        rig.Feed(W2Record(21, [](int p) { return -4.0 + 0.8 * p; }));
        QVERIFY(rig.ui.messageBoxes.empty());
        // Series 3 is the average trace and series 5 the first limit line; both must have the full
        // 21 points after the last feed.
        QCOMPARE(rig.Series(3).points, 21);
        QCOMPARE(rig.Series(5).points, 21);
        QCOMPARE(rig.Series(4).display, 1);
        QCOMPARE(rig.Series(15).display, 1);
        const std::string path = zp::ui::testing::SaveScreenshot(&rig.frame, "Wendle2MainFrame");
        // An empty path would mean that no picture was saved, so the test fails then.
        QVERIFY(!path.empty());
    }
};

ZP_QTEST_MAIN(Wendle2Limits)
#include "Wendle2Limits.moc"
