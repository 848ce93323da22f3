// The 3D view's main frame: the placement's first start and a key without "Top", menu 103's texts and keys,
// the tool bar's entries, the enable and check rules live running, paused and historical, Surface with one
// trace, the zoom steps against the magnification, the reference level against the last data shown, the
// rotations, Ctrl+E, and Print in a historical view.
#include "Quarrin2Rig.h"

#include "Registry/RegistryKey.h"

#include <QMenuBar>
#include <QToolBar>

#include <map>

namespace
{
using F = CMainFrame;
// Relative to HKEY_CURRENT_USER; the tests both seed the frame's placement here and read back what
// the frame wrote on closing.
constexpr const char* kQ2FrameKey =
    "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions\\Settings\\Frame";

// Opens the key anew on each call, so it sees what the frame has written by then. A key that
// cannot be opened gives nullopt, which lets the caller report the value's name instead of
// stopping here.
std::optional<DWORD> Q2FrameDword(const char* name)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, kQ2FrameKey, KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    return key.ReadDword(name);
}
} // namespace

// Each test drives a real frame through its menu actions and then looks at the application, the
// chart model or the fake server's counters. The UI service is shared by the whole class; the
// registry is not, because a frame that closes writes its placement and the next test would start
// from it.
class Quarrin2Frame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_ui = std::make_unique<zp::ui::CRecordingUiService>(); }
    // QtTest calls this before every test and before every data row, so the three rows of the
    // rules test also start with separate hives.
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    void firstStartWithAnEmptyRegistryPlacesTheFrameAndClosingWritesAllTenValues()
    {
        {
            Q2Window w;
            // The comparison is retried while events are processed, because the window's geometry
            // may settle only after the frame is shown.
            QTRY_COMPARE(w.frame->geometry(), QRect(50, 50, 480, 420));
            QCOMPARE(w.frame->AppliedShow(), 1u);
            // Closing is what writes the placement and the bar state, so it must come before the
            // registry checks below.
            w.frame->close();
        }
        // These six are DWORD values; the four position values checked further down are strings,
        // which makes the ten.
        for (const char* name : {"Flags", "ShowCmd", "Left", "Top", "Right", "Bottom"})
            QVERIFY2(Q2FrameDword(name).has_value(), name);
        QCOMPARE(*Q2FrameDword("Left"), 50u);
        // The registry holds edges, not sizes: top 50 plus height 420 gives 470. QRect::bottom()
        // would give 469, one less, so it must not be used for this value.
        QCOMPARE(*Q2FrameDword("Bottom"), 470u);
        zp::reg::CRegistryKey key;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, kQ2FrameKey, KEY_READ, key), ERROR_SUCCESS);
        for (const char* name : {"MinPositionX", "MinPositionY", "MaxPositionX", "MaxPositionY"})
        {
            DWORD type = 0;
            // Read as raw bytes because a string read could hide whether a terminating zero was
            // stored. The type is checked separately to be REG_SZ.
            const auto bytes = key.ReadBinary(name, &type);
            QVERIFY2(bytes && type == REG_SZ, name);
            QVERIFY2(bytes->empty() || bytes->back() != 0, "written without a terminating zero");
        }
        // The bar state is the window's own saved state.
        zp::reg::CRegistryKey profile;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, CWendle3DView::kAppKey, KEY_READ, profile),
                 ERROR_SUCCESS);
        const auto bars = profile.ReadBinary(F::kBarSettings);
        QVERIFY(bars && !bars->empty());
    }

    void aFrameKeyWithoutTopTakesLeftAndRightAndTheDefaults()
    {
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, kQ2FrameKey, KEY_READ | KEY_WRITE, key),
                     ERROR_SUCCESS);
            QCOMPARE(key.WriteDword("Flags", 0), ERROR_SUCCESS);
            // 3 is SW_SHOWMAXIMIZED. It is stored to differ from the 1 (SW_SHOWNORMAL) that the
            // frame is expected to apply in the end.
            QCOMPARE(key.WriteDword("ShowCmd", 3), ERROR_SUCCESS);
            QCOMPARE(key.WriteDword("Left", 120), ERROR_SUCCESS);
            QCOMPARE(key.WriteDword("Right", 720), ERROR_SUCCESS);
            QCOMPARE(key.WriteDword("Bottom", 600), ERROR_SUCCESS); // after the missing "Top": not read
        }
        Q2Window w;
        // Left 120 and Right 720 give x 120 and a width of 600. Top 50 and height 420 are the
        // defaults; had Bottom 600 been used with top 50, the height would be 550.
        QTRY_COMPARE(w.frame->geometry(), QRect(120, 50, 600, 420));
        QCOMPARE(w.frame->AppliedShow(), 1u); // the requested state stays
    }

    void theMenuHoldsEveryTextAndKeyOfTheTableAndExportHasNoKey()
    {
        Q2Window w;
        // The part of a text after the tab is only what the menu displays, and the key sequence is
        // what works, so both are listed and must be kept in step. An empty sequence demands that
        // the command has no key. The map is ordered by command number, so the order of the
        // entries in the menu is not tested here.
        const std::map<UINT, std::pair<QString, QKeySequence>> table = {
            {F::ID_RUN, {"Ru&n", {}}},
            {F::ID_PAUSE, {"P&ause", {}}},
            {F::ID_SAVE_SNAPSHOT, {"&Save Snapshot\tCtrl+S", QKeySequence("Ctrl+S")}},
            {F::ID_COPY, {"&Copy\tCtrl+C", QKeySequence("Ctrl+C")}},
            {F::ID_EXPORT, {"&Export...", {}}},
            {F::ID_PAGE_SETUP, {"Page Set&up...", {}}},
            {F::ID_PRINT_PREVIEW, {"Print Pre&view", {}}},
            {F::ID_PRINT, {"&Print...\tCtrl+P", QKeySequence("Ctrl+P")}},
            {F::ID_EXIT, {"E&xit", {}}},
            {F::ID_INCREASE_ZOOM, {"&Increase Zoom\tCtrl+I", QKeySequence("Ctrl+I")}},
            {F::ID_DECREASE_ZOOM, {"&Decrease Zoom\tCtrl+D", QKeySequence("Ctrl+D")}},
            {F::ID_INCREASE_REF, {"I&ncrease Ref Level\tCtrl+Down Arrow", QKeySequence("Ctrl+Down")}},
            {F::ID_DECREASE_REF, {"De&crease Ref Level\tCtrl+Up Arrow", QKeySequence("Ctrl+Up")}},
            {F::ID_AUTO_REFERENCE, {"&Auto Reference", {}}},
            {F::ID_ROTATE_UP, {"Rotate &Up\tAlt+Up Arrow", QKeySequence("Alt+Up")}},
            {F::ID_ROTATE_DOWN, {"Rotate Do&wn\tAlt+Down Arrow", QKeySequence("Alt+Down")}},
            {F::ID_ROTATE_RIGHT, {"Rotate &Right\tAlt+Right Arrow", QKeySequence("Alt+Right")}},
            {F::ID_ROTATE_LEFT, {"Rotate &Left\tAlt+Left Arrow", QKeySequence("Alt+Left")}},
            {F::ID_RESET_ORIENTATION, {"Reset &Orientation", {}}},
            {F::ID_RESET_ZOOM, {"Reset &Zoom", {}}},
            {F::ID_RESET_CHART_PROPERTIES, {"Reset Chart Properties", {}}},
            {F::ID_TOOLBAR_STANDARD, {"S&tandard", {}}},
            {F::ID_STATUS_BAR, {"&Status Bar", {}}},
            {F::ID_PROPERTIES, {"&Properties\tAlt+Enter", QKeySequence("Alt+Return")}},
            {F::ID_SURFACE, {"&Surface", {}}},
            {F::ID_RIBBON, {"&Ribbon", {}}},
            {F::ID_HELP_CONTENTS, {"Morvane 3D Monitoring View &Help", {}}},
            {F::ID_ABOUT, {"&About Morvane 3D Monitoring View", {}}},
        };
        for (const auto& [id, expected] : table)
        {
            QAction* action = w.Command(id);
            QVERIFY2(action, std::to_string(id).c_str());
            QCOMPARE(action->text(), expected.first);
            QCOMPARE(action->shortcut(), expected.second);
        }
        // The two pane commands stand outside the table: only their keys are checked, not a menu
        // text.
        QCOMPARE(w.Command(F::ID_NEXT_PANE)->shortcut(), QKeySequence("F6"));
        QCOMPARE(w.Command(F::ID_PREV_PANE)->shortcut(), QKeySequence("Shift+F6"));
        // The tool bar: its twenty entries in order.
        QStringList bar;
        // Separators are turned into "-" so that the grouping is compared along with the order.
        // Moving a button or a separator therefore needs the same change in this list.
        for (QAction* action : w.frame->StandardBar()->actions())
            bar << (action->isSeparator() ? QString("-") : action->iconText());
        QCOMPARE(bar, QStringList({"Run",
                                   "Pause",
                                   "-",
                                   "Properties",
                                   "-",
                                   "Increase Zoom",
                                   "Decrease Zoom",
                                   "Decrease Ref Level",
                                   "Increase Ref Level",
                                   "Auto Reference",
                                   "-",
                                   "Rotate Up",
                                   "Rotate Down",
                                   "Rotate Right",
                                   "Rotate Left",
                                   "Reset Orientation",
                                   "-",
                                   "Save Snapshot",
                                   "Print",
                                   "Morvane 3D Monitoring View Help"}));
        QCOMPARE(w.frame->StandardBar()->windowTitle(), QString(F::kToolBarTitle));
    }

    void theRulesLiveRunningPausedAndHistorical_data()
    {
        QTest::addColumn<int>("state"); // 0 running, 1 paused, 2 historical
        QTest::addColumn<bool>("run");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("snapshot");
        // Run and Pause are opposites only in a live view; a historical view has both disabled,
        // and Save Snapshot as well, since there is no acquisition to steer.
        QTest::newRow("live running") << 0 << false << true << true;
        QTest::newRow("live paused") << 1 << true << false << true;
        QTest::newRow("historical") << 2 << false << false << false;
    }
    void theRulesLiveRunningPausedAndHistorical()
    {
        QFETCH(int, state);
        QFETCH(bool, run);
        QFETCH(bool, pause);
        QFETCH(bool, snapshot);
        Q2Window w;
        if (state == 2)
        {
            // A stored snapshot shown by a historical launch.
            Q2Window live;
            QCOMPARE(live.Launch(1), S_OK);
            live.PushFAT(5);
            live.frame->Snapshots().SetLabelPrompt([](std::string& label) { return label = "A", true; });
            QVERIFY(live.frame->Snapshots().SaveFAT());
            // The live window exists only to produce a stored snapshot. Its catalogue is handed
            // over before OnHistorical, and the window is gone again by the time the rules are
            // checked.
            w.server.catalogue = live.server.catalogue;
            QVERIFY(w.frame->OnHistorical(false, 1, 77, "localhost"));
        }
        else
        {
            // The third argument starts the view running; the paused state is then reached through
            // the Pause command itself, so that command is tested on the way.
            QCOMPARE(w.Launch(1, 0, true), S_OK);
            if (state == 1)
                w.Command(F::ID_PAUSE)->trigger();
        }
        w.frame->UpdateCommands();
        QCOMPARE(w.Command(F::ID_RUN)->isEnabled(), run);
        QCOMPARE(w.Command(F::ID_PAUSE)->isEnabled(), pause);
        QCOMPARE(w.Command(F::ID_SAVE_SNAPSHOT)->isEnabled(), snapshot);
        // Print is expected in all three states, unlike the three commands above, whose expected
        // values come from the data row.
        QVERIFY(w.Command(F::ID_PRINT)->isEnabled());
        // Ribbon on show: Surface enabled, Ribbon not; the bars' checks follow what is visible.
        QVERIFY(w.Command(F::ID_SURFACE)->isEnabled());
        QVERIFY(!w.Command(F::ID_RIBBON)->isEnabled());
        QVERIFY(w.Command(F::ID_TOOLBAR_STANDARD)->isChecked());
        // Triggering hides the bar, and the check mark must go with it, while the status bar's own
        // check stays as it was.
        w.Command(F::ID_TOOLBAR_STANDARD)->trigger();
        QVERIFY(!w.frame->StandardBar()->isVisible());
        QVERIFY(!w.Command(F::ID_TOOLBAR_STANDARD)->isChecked());
        QVERIFY(w.Command(F::ID_STATUS_BAR)->isChecked());
        // Surface and Ribbon exclude each other: the mode on show has its command disabled, so
        // this trigger must swap the two states.
        w.Command(F::ID_SURFACE)->trigger();
        QVERIFY(!w.Command(F::ID_SURFACE)->isEnabled());
        QVERIFY(w.Command(F::ID_RIBBON)->isEnabled());
        if (state == 1)
        {
            w.Command(F::ID_RUN)->trigger();
            QCOMPARE(w.server.gui.requests, 2); // the launch's and Run's
            QVERIFY(w.app.IsMonitoring());
        }
    }

    void surfaceWithOneTraceShowsTwo()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1), S_OK);
        // Starts from a single trace so that the command has to raise the count itself.
        w.app.SetNumTraces(1);
        // Two traces are pushed although only one is shown, so the second surface row has data to
        // draw.
        w.PushFAT(2);
        w.Command(F::ID_SURFACE)->trigger();
        QCOMPARE(w.app.GetNumTraces(), 2);
        QVERIFY(!w.app.IsRibbonMode());
        // A paused view is drawn at once: two surface rows.
        QCOMPARE(w.frame->View().Chart().Model().group.rows, 2);
    }

    void theZoomStepsFollowTheMagnification()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1), S_OK);
        w.PushFAT(3);
        // A reference into the chart, not a copy, so each later read of m sees the magnification
        // after the latest command.
        const auto& m = w.frame->View().Chart().Model();
        QCOMPARE(m.magnification, 1.0);
        // Three steps give about 1.95 and the fourth about 2.44. Increase Zoom is therefore still
        // enabled before the fourth step and disabled after it, once the magnification has passed
        // 2.
        for (int i = 0; i < 4; ++i)
        {
            QVERIFY2(w.Command(F::ID_INCREASE_ZOOM)->isEnabled(), std::to_string(i).c_str());
            w.Command(F::ID_INCREASE_ZOOM)->trigger();
        }
        QVERIFY(m.magnification > 2.0);
        QVERIFY(std::abs(m.magnification - std::pow(1.25, 4)) < 0.1); // four steps of about 1.25
        QVERIFY(!w.Command(F::ID_INCREASE_ZOOM)->isEnabled());
        int steps = 0;
        // The limit of 50 ends the loop if the command never becomes disabled; the checks after
        // the loop would then have to tell what went wrong.
        while (w.Command(F::ID_DECREASE_ZOOM)->isEnabled() && steps < 50)
        {
            QVERIFY(m.magnification >= 0.25);
            w.Command(F::ID_DECREASE_ZOOM)->trigger();
            ++steps;
        }
        // The limit is tested before a step, not after it, so the last step may go below 0.25.
        // With a factor of 1.25 down from about 2.44, ten steps leave about 0.26 and the eleventh
        // about 0.21.
        QVERIFY(m.magnification < 0.25);
        QVERIFY(steps >= 10);
        w.Command(F::ID_RESET_ZOOM)->trigger();
        QCOMPARE(m.magnification, 1.0);
    }

    void theRefLevelCommandsKeepTheLimitsOfTheLastDataShown()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1), S_OK);
        w.PushFAT(1, 12, -10.0);
        // Kept for the end of the test, where Auto Reference has to bring back exactly this top.
        const int automatic = w.app.Level().GetTop();
        // Lowered while the top stays at or above the data's highest level plus a step.
        int lowered = 0;
        while (w.Command(F::ID_DECREASE_REF)->isEnabled() && lowered < 20)
        {
            // A looser check than the command's own rule: it only makes sure that a step of 10
            // does not put the top below the data. Where the lowering ends is settled by the
            // comparison with 0 after the loop.
            QVERIFY(w.app.Level().GetTop() - 10 >= QuarrinRoundLevel(-10.0));
            w.Command(F::ID_DECREASE_REF)->trigger();
            ++lowered;
        }
        // At least one step must have been possible, and the loop must have ended by the command's
        // rule, not by the limit of 20.
        QVERIFY(lowered > 0 && lowered < 20);
        // With the highest level at about -10 and a step of 10, the last allowed top is -10 + 10 =
        // 0; one more step would put it at -10, level with the data.
        QCOMPARE(w.app.Level().GetTop(), 0);
        // The last direction is 1 after lowering and 0 after raising, as the check after Increase
        // Ref Level shows.
        QCOMPARE(w.app.Level().GetLastDirection(), 1);
        // A trace without values: the rule keeps the limits of the data shown before.
        w.Push(MakeQuarrinReply(12, {kQuarrinRawMissing}));
        // If the trace without values had reset the limits, this command could have become enabled
        // again at top 0.
        QVERIFY(!w.Command(F::ID_DECREASE_REF)->isEnabled());
        w.Command(F::ID_INCREASE_REF)->trigger();
        QCOMPARE(w.app.Level().GetLastDirection(), 0);
        QCOMPARE(w.app.Level().GetTop(), 10);
        w.Command(F::ID_AUTO_REFERENCE)->trigger();
        // The newest trace has no values at this point, yet the automatic top equals the one found
        // from the earlier data.
        QCOMPARE(w.app.Level().GetTop(), automatic);
    }

    void theRotationsTurnByFiveWithoutLimits()
    {
        Q2Window w;
        // No launch is needed: the orientation belongs to the chart model and can be changed
        // without data.
        const auto& m = w.frame->View().Chart().Model();
        for (int i = 0; i < 30; ++i)
            w.Command(F::ID_ROTATE_DOWN)->trigger();
        // Thirty steps of 5 add 150 to the starting tilt of 45. The result of 195 is past both 90
        // and 180, so a clamp or a wrap at either would fail here.
        QCOMPARE(m.tilt, 45.0 + 150.0);
        w.Command(F::ID_ROTATE_UP)->trigger();
        QCOMPARE(m.tilt, 190.0);
        w.Command(F::ID_ROTATE_LEFT)->trigger();
        QCOMPARE(m.turn, 220.0);
        // Sent as keys and not through the action, so the Alt+Right binding is tested too. Two
        // steps take the turn from 220 to 230, which is 5 beyond its start at 225.
        QTest::keyClick(w.frame.get(), Qt::Key_Right, Qt::AltModifier);
        QTest::keyClick(w.frame.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(m.turn, 230.0);
        w.Command(F::ID_RESET_ORIENTATION)->trigger();
        QCOMPARE(m.tilt, 45.0);
        QCOMPARE(m.turn, 225.0);
    }

    void ctrlEDoesNothingAndPrintInAHistoricalViewLeavesTheAcquisition()
    {
        Q2Window live;
        QCOMPARE(live.Launch(1, 0, true), S_OK);
        const std::size_t dialogs = m_ui->fileDialogs.size();
        QTest::keyClick(live.frame.get(), Qt::Key_E, Qt::ControlModifier);
        // Ctrl+E must not open the export's save dialog; the count is compared with the one taken
        // before the key, because the UI service keeps the dialogs of earlier tests.
        QCOMPARE(m_ui->fileDialogs.size(), dialogs);
        QVERIFY(live.app.IsMonitoring());
        // The acquisition is switched off before traces are pushed by hand and a snapshot is saved
        // from them.
        live.app.SetMonitoring(false);
        live.PushFAT(3);
        live.frame->Snapshots().SetLabelPrompt([](std::string& label) { return label = "B", true; });
        QVERIFY(live.frame->Snapshots().SaveFAT());

        Q2Window historical;
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.frame->OnHistorical(false, 1, 77, "localhost"));
        std::vector<std::string> records;
        // The report writes into the test's own list through the reference, so its calls can still
        // be read after the report is gone. The factory must be set before Print is triggered.
        historical.frame->SetReportFactory([&records] { return std::make_unique<CQ2Report>(records); });
        historical.Command(F::ID_PRINT)->trigger();
        // Detach() as the last recorded call shows that printing went through to its end.
        QCOMPARE(records.back(), std::string("Detach()"));
        // A live view that is running is halted and requested again around a dialog; here both
        // counters must stay at 0, since a historical view has no acquisition to pause or restart.
        QCOMPARE(historical.server.gui.halts, 0);
        QCOMPARE(historical.server.gui.requests, 0);
        QVERIFY(!historical.app.IsMonitoring());
        QVERIFY(!historical.Command(F::ID_SAVE_SNAPSHOT)->isEnabled());
    }

private:
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

ZP_QTEST_SUITE(Quarrin2Frame, Quarrin2Frame)
#include "Quarrin2Frame.moc"
