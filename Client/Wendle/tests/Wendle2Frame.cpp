// The live viewer's main window offscreen: menu 128 and its rules, the accelerators, the tool bar, Run and
// Pause, Collapse Controls, the keep-alive timer, the threshold names and the placement kept under
// "Settings\Frame", with the scripted server side of WendleFakes.h.
#include "Wendle2Rig.h"

#include "Client/Wendle/WendleDocument.h"

#include "Com/Variant.h"
#include "Registry/RegistryKey.h"

#include <Ice/Current.h>

#include "Wendle.h"

#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <optional>

namespace
{
using F = CMainFrame;

// One expected row per command. The first test walks the table twice, before and after the first
// trace, so a new command or a changed enabling rule needs its row changed here.
struct W2CommandRow
{
    UINT id;
    // A null text skips the comparison of the title; the enabled state is still checked.
    const char* text;
    // While the first trace is pending, then after it: enabled, and checked (nullopt: not checkable).
    bool enabledPending;
    bool enabledAfter;
    // An empty value only skips the check. The test does not assert that such a command cannot be
    // checked. A value given here must hold both before and after the first trace.
    std::optional<bool> checked;
};

// Every command of the menu, and those only the keys reach, in a live view with only the normal trace.
const W2CommandRow kW2Commands[] = {
    {F::ID_RUN, "Ru&n", false, false, {}},
    {F::ID_PAUSE, "P&ause", true, true, {}},
    {F::ID_SAVE_SNAPSHOT, "&Save Snapshot...\tCtrl+S", true, true, {}},
    {F::ID_COPY, "&Copy\tCtrl+C", true, true, {}},
    {F::ID_EXPORT, "&Export...", true, true, {}},
    {F::ID_START_RECORDING, "S&tart Recording...", true, true, {}},
    {F::ID_STOP_RECORDING, "St&op Recording", false, false, {}},
    {F::ID_PAGE_SETUP, "Page Set&up...", true, true, {}},
    {F::ID_PRINT_PREVIEW_REPORT, "Print Pre&view...", true, true, {}},
    {F::ID_PRINT_REPORT, "&Print...\tCtrl+P", true, true, {}},
    {F::ID_EXIT, "E&xit", true, true, {}},
    {F::ID_COLLAPSE, "C&ollapse Controls", true, true, false},
    {F::ID_ZOOM_IN, "&Increase Zoom\tCtrl+I", true, true, {}},
    {F::ID_ZOOM_OUT, "&Decrease Zoom\tCtrl+D", false, false, {}},
    {F::ID_LEVEL_UP, "I&ncrease Ref Level\tCtrl+Down Arrow", true, true, {}},
    {F::ID_LEVEL_DOWN, "De&crease Ref Level\tCtrl+Up Arrow", true, true, {}},
    {F::ID_AUTO_LEVEL, "&Auto Reference", false, true, {}},
    {F::ID_RESET, "&Reset", true, true, {}},
    {F::ID_RESET_CHART_PROPERTIES, "Reset &Chart Properties", true, true, {}},
    {F::ID_THRESHOLDS_DISPLAY, "&Display", false, true, false},
    {F::ID_THRESHOLDS_ALL, "&All", false, false, {}},
    {F::ID_THRESHOLD_1, "Threshold &1", false, false, true},
    {F::ID_THRESHOLD_1 + 1, "Threshold &2", false, false, true},
    {F::ID_THRESHOLD_1 + 2, "Threshold &3", false, false, true},
    {F::ID_THRESHOLD_1 + 3, "Threshold &4", false, false, true},
    {F::ID_THRESHOLD_INTERVAL, "&Interval Threshold", false, false, true},
    {F::ID_TOOLBAR_STANDARD, "&Standard", true, true, true},
    {F::ID_STATUS_BAR, "Status &Bar", true, true, true},
    {F::ID_PROPERTIES, "&Properties\tAlt+Enter", true, true, {}},
    {F::ID_TRACE_NORMAL, "&Normal", false, false, true}, // the only trace shown
    {F::ID_TRACE_AVERAGE, "&Average", true, true, false},
    {F::ID_TRACE_MAXHOLD, "Ma&ximum Hold", true, true, false},
    {F::ID_RESET_MAXHOLD, "&Reset Max Hold", false, false, {}},
    {F::ID_MARKER_NORMAL, "&Normal Trace", false, true, false},
    {F::ID_MARKER_AVERAGE, "&Average Trace", false, false, false},
    {F::ID_MARKER_MAXHOLD, "&Max Hold Trace", false, false, false},
    {F::ID_CENTER_MARKER, "&Center Marker", false, false, {}},
    {F::ID_DELTA, "&Delta", false, false, false},
    {F::ID_HELP_CONTENTS, "Morvane Monitoring View &Help", true, true, {}},
    {F::ID_ABOUT, "&About Morvane Monitoring View", true, true, {}},
    {F::ID_HELP_INDEX, nullptr, true, true, {}},
    {F::ID_HELP_FINDER, nullptr, true, true, {}},
    {F::ID_HELP_USING, nullptr, true, true, {}},
    {F::ID_HELP, nullptr, true, true, {}},
    {F::ID_DEFAULT_HELP, nullptr, true, true, {}},
    {F::ID_PRINT, nullptr, true, true, {}},
    {F::ID_PRINT_SETUP, nullptr, false, false, {}},
    {F::ID_3D_VIEW, "Switch to a three dimensional view\n3D Graph", true, true, {}},
    {F::ID_NEXT_PANE, nullptr, true, true, {}},
    {F::ID_PREV_PANE, nullptr, true, true, {}},
};

// The close test compares the number of stored values with this list as well as each name, so a
// value added to the stored placement must be added here too.
std::vector<std::string> W2FrameValueNames()
{
    return {"Collapsed", "Flags",        "ShowCmd",      "Left",         "Top",         "Right",
            "Bottom",    "MinPositionX", "MinPositionY", "MaxPositionX", "MaxPositionY"};
}

// The tests write and read the placement through this one path, so the key they prepare is the key
// they look at after closing.
std::string W2FrameKey()
{
    return std::string(kW2SettingsKey) + "\\Frame";
}
} // namespace

// Qt Test runs each private slot as a test. A slot builds its own rig, usually launches the
// viewer, triggers commands by their id and then compares the window, the application and the
// counters of the scripted server. Nothing is shared between slots, so they do not depend on their
// order. Work done by the live thread or by a delayed close is waited for with a time limit; the
// rest is checked directly after the call.
class Wendle2Frame : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandFollowsItsRuleBeforeAndAfterTheFirstTrace()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        // The pending pass must come first: the trace fed at the start of the second pass ends the
        // pending state, and this rig does not go back to it.
        for (bool after : {false, true})
        {
            if (after)
                rig.Feed(W2Record(21, [](int p) { return double(p); }));
            QCOMPARE(rig.app.IsFirstTracePending(), !after);
            // The states are worked out by this call, so it has to follow the feed and come before
            // the actions are read.
            rig.frame.UpdateCommands();
            for (const W2CommandRow& row : kW2Commands)
            {
                QAction* action = rig.Command(row.id);
                // The id is used as the failure text, because the loop would otherwise not tell
                // which row failed.
                QVERIFY2(action, std::to_string(row.id).c_str());
                const std::string what = std::to_string(row.id) + (after ? " after" : " pending");
                if (row.text)
                    QCOMPARE(action->text(), QString(row.text));
                QVERIFY2(action->isEnabled() == (after ? row.enabledAfter : row.enabledPending),
                         what.c_str());
                if (row.checked)
                {
                    QVERIFY2(action->isCheckable(), what.c_str());
                    QVERIFY2(action->isChecked() == *row.checked, what.c_str());
                }
            }
        }
        // The accelerators of the table.
        QCOMPARE(rig.Command(F::ID_SAVE_SNAPSHOT)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(rig.Command(F::ID_COPY)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(rig.Command(F::ID_ZOOM_IN)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
        QCOMPARE(rig.Command(F::ID_ZOOM_OUT)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
        QCOMPARE(rig.Command(F::ID_LEVEL_UP)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Down));
        QCOMPARE(rig.Command(F::ID_LEVEL_DOWN)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
        QCOMPARE(rig.Command(F::ID_PROPERTIES)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Enter));
        QCOMPARE(rig.Command(F::ID_PRINT)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(rig.Command(F::ID_HELP)->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(rig.Command(F::ID_3D_VIEW)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_3));
        QCOMPARE(rig.Command(F::ID_NEXT_PANE)->shortcut(), QKeySequence(Qt::Key_F6));
        QCOMPARE(rig.Command(F::ID_PREV_PANE)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
        // The title of this item names Ctrl+P, but the key belongs to the print command checked
        // above. Qt treats a shortcut held by two enabled actions in one window as ambiguous and
        // triggers neither, so only one of them may own it.
        QVERIFY(rig.Command(F::ID_PRINT_REPORT)->shortcut().isEmpty());
        // The tool bar: 18 entries in order, docked at the top and dockable everywhere.
        const QList<QAction*> bar = rig.frame.StandardBar()->actions();
        // A zero stands for a separator. Separators count as entries, which is how 13 commands and
        // 5 separators make 18.
        const std::vector<UINT> order = {F::ID_RUN,
                                         F::ID_PAUSE,
                                         0,
                                         F::ID_PROPERTIES,
                                         0,
                                         F::ID_ZOOM_IN,
                                         F::ID_ZOOM_OUT,
                                         F::ID_LEVEL_DOWN,
                                         F::ID_LEVEL_UP,
                                         F::ID_AUTO_LEVEL,
                                         0,
                                         F::ID_CENTER_MARKER,
                                         0,
                                         F::ID_THRESHOLDS_DISPLAY,
                                         0,
                                         F::ID_SAVE_SNAPSHOT,
                                         F::ID_PRINT_REPORT,
                                         F::ID_HELP_CONTENTS};
        // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past the end of
        // the shorter list.
        QCOMPARE(bar.size(), qsizetype(order.size()));
        for (std::size_t i = 0; i < order.size(); ++i)
        {
            if (order[i] == 0)
                QVERIFY(bar[qsizetype(i)]->isSeparator());
            else
            {
                // The bar must hold the very same action as the menu, not a copy. Enabling,
                // checking and renaming then reach both places at once.
                QCOMPARE(bar[qsizetype(i)], rig.Command(order[i]));
                QVERIFY(!bar[qsizetype(i)]->icon().isNull());
                // Tool tips do not treat the ampersand as a mnemonic mark, so one left in would be
                // shown to the user.
                QVERIFY(!bar[qsizetype(i)]->toolTip().contains('&'));
            }
        }
        // The tip is the menu title without its mnemonic mark and without the key after the tab:
        // "&Increase Zoom\tCtrl+I" becomes "Increase Zoom".
        QCOMPARE(rig.Command(F::ID_ZOOM_IN)->toolTip(), QString("Increase Zoom"));
        QCOMPARE(rig.frame.toolBarArea(rig.frame.StandardBar()), Qt::TopToolBarArea);
        QCOMPARE(rig.frame.StandardBar()->allowedAreas(), Qt::AllToolBarAreas);
        zp::ui::testing::SaveScreenshot(&rig.frame, "Wendle2Frame");
    }

    // The rule moves with the traces. With only the normal trace shown its item is disabled;
    // showing the maximum hold frees it; hiding the normal trace then locks the maximum hold item
    // instead. So at least one trace remains on the chart.
    void theOnlyShownTraceCannotBeHidden()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        rig.Feed(W2Record(21, [](int p) { return double(p); }));
        rig.frame.UpdateCommands();
        QVERIFY(!rig.Command(F::ID_TRACE_NORMAL)->isEnabled());
        rig.Command(F::ID_TRACE_MAXHOLD)->trigger();
        QVERIFY(rig.app.MaxHoldTrace().IsShown());
        // The test does not call UpdateCommands again after a trigger, so the new states must be
        // in place once the command has run.
        QVERIFY(rig.Command(F::ID_TRACE_NORMAL)->isEnabled());
        QVERIFY(rig.Command(F::ID_RESET_MAXHOLD)->isEnabled());
        rig.Command(F::ID_TRACE_NORMAL)->trigger();
        QVERIFY(!rig.app.NormalTrace().IsShown());
        QVERIFY(!rig.Command(F::ID_TRACE_MAXHOLD)->isEnabled());
    }

    // The key is bound to an enabled command, as the table and the accelerator checks show, yet
    // pressing it must leave no trace: same chart state, no request, no halt, no message, and the
    // view still runs.
    void ctrl3DoesNothing()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        rig.Feed(W2Record(21, [](int p) { return double(p); }));
        // The whole saved state is compared, so a change to a chart property that is part of it is
        // noticed without listing the properties.
        const QByteArray before = rig.Chart().SaveState();
        const int requests = rig.server.manager->requests;
        const int halts = rig.server.manager->halts;
        QTest::keyClick(&rig.frame, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(rig.Chart().SaveState(), before);
        QCOMPARE(rig.server.manager->requests, requests);
        QCOMPARE(rig.server.manager->halts, halts);
        QVERIFY(rig.ui.messageBoxes.empty());
        QVERIFY(!rig.frame.IsClosed());
        QVERIFY(rig.frame.IsRunning());
    }

    void pauseHaltsAndStopsTheThreadAndRunRequestsAgain()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        QVERIFY(rig.app.LiveThread().HasThread());
        rig.Command(F::ID_PAUSE)->trigger();
        // The launch itself must not have halted anything, since the count is compared with 1 and
        // not with an earlier reading.
        QCOMPARE(rig.server.manager->halts, 1);
        QVERIFY(!rig.app.LiveThread().HasThread());
        QVERIFY(rig.app.IsHalted());
        QVERIFY(!rig.frame.IsRunning());
        QVERIFY(rig.Command(F::ID_RUN)->isEnabled());
        QVERIFY(!rig.Command(F::ID_PAUSE)->isEnabled());
        // The thread is already gone at this point, so no read can slip in between. The count is
        // therefore also the index of the first read after Run.
        const int reads = rig.server.manager->ReadCount();
        rig.Command(F::ID_RUN)->trigger();
        // One request comes from the launch and the second from Run.
        QCOMPARE(rig.server.manager->requests, 2);
        QCOMPARE(rig.server.manager->lastInterval, 200000ul);
        QVERIFY(rig.app.LiveThread().HasThread());
        QVERIFY(!rig.app.IsHalted());
        // The reads come from the live thread, so the new one is waited for; qWaitFor keeps
        // handling events meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return rig.server.manager->ReadCount() > reads; }, 5000));
        // The first read after a new request must use mode 1. With 5 reads before the pause, for
        // example, this looks at index 5, the sixth read.
        QCOMPARE(rig.server.manager->Modes().at(std::size_t(reads)), short(1));
        QVERIFY(rig.ui.messageBoxes.empty());
    }

    // The two refusals differ in what they leave behind, but both show one message and end with a
    // closed window. Each has its own block, so the first rig is gone before the second is built.
    void refusedRunEndsTheProgramAndRefusedPauseLeavesTheThread()
    {
        {
            W2Rig rig;
            QVERIFY(rig.Launch());
            rig.Command(F::ID_PAUSE)->trigger();
            // The refusal is set only after the launch and the pause, because the launch needs its
            // own request to succeed.
            rig.server.manager->requestHr = static_cast<HRESULT>(0x80044317u);
            rig.Command(F::ID_RUN)->trigger();
            QCOMPARE(rig.ui.messageBoxes.size(), std::size_t(1));
            QCOMPARE(rig.ui.messageBoxes[0].text, std::string("Request not made. Unable to request data."));
            // The window may close some time after the command returns, so the test waits instead
            // of checking at once.
            QVERIFY(QTest::qWaitFor([&] { return rig.frame.IsClosed(); }, 5000));
        }
        {
            W2Rig rig;
            QVERIFY(rig.Launch());
            rig.server.manager->haltHr = static_cast<HRESULT>(0x80044316u);
            rig.Command(F::ID_PAUSE)->trigger();
            QCOMPARE(rig.ui.messageBoxes.size(), std::size_t(1));
            QCOMPARE(rig.ui.messageBoxes[0].text,
                     std::string("There is another request in process. Request failed."));
            // A refused halt leaves the live thread in place, but the frame already counts as not
            // running. The two states must not be taken for one another here.
            QVERIFY(rig.app.LiveThread().HasThread());
            QVERIFY(!rig.frame.IsRunning());
            QVERIFY(QTest::qWaitFor([&] { return rig.frame.IsClosed(); }, 5000));
        }
    }

    // No launch is needed, as the bars belong to the window and not to the data. Collapsing hides
    // both bars, and the second trigger must bring both back.
    void collapseControlsHidesAndShowsTheBars()
    {
        W2Rig rig;
        QVERIFY(rig.frame.statusBar()->isVisible());
        QVERIFY(rig.frame.StandardBar()->isVisible());
        rig.Command(F::ID_COLLAPSE)->trigger();
        QVERIFY(rig.frame.IsCollapsed());
        QVERIFY(!rig.frame.statusBar()->isVisible());
        QVERIFY(!rig.frame.StandardBar()->isVisible());
        QVERIFY(rig.Command(F::ID_COLLAPSE)->isChecked());
        // The tool bar's own item follows its visibility, so it loses its check mark even though
        // it was not the command used.
        QVERIFY(!rig.Command(F::ID_TOOLBAR_STANDARD)->isChecked());
        rig.Command(F::ID_COLLAPSE)->trigger();
        QVERIFY(!rig.frame.IsCollapsed());
        QVERIFY(rig.frame.statusBar()->isVisible());
        QVERIFY(rig.frame.StandardBar()->isVisible());
        QVERIFY(!rig.Command(F::ID_COLLAPSE)->isChecked());
        // The bars' own toggles.
        rig.Command(F::ID_TOOLBAR_STANDARD)->trigger();
        QVERIFY(!rig.frame.StandardBar()->isVisible());
        // Each bar can also be switched alone. The check mark of the status bar has to follow here
        // too, without the collapse command taking part.
        rig.Command(F::ID_STATUS_BAR)->trigger();
        QVERIFY(!rig.frame.statusBar()->isVisible());
        QVERIFY(!rig.Command(F::ID_STATUS_BAR)->isChecked());
    }

    void timer7700PingsThePortManagerOnce()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        // The count is taken after the launch, so pings made while starting do not disturb the
        // comparison.
        const int pings = rig.server.manager->pings;
        // The timer handler is called directly, so the test neither waits for the interval nor
        // depends on it.
        rig.frame.OnTimer(F::kKeepAliveTimer);
        QCOMPARE(rig.server.manager->pings.load(), pings + 1);
        // The other timer goes through the same handler and must not ping, so the handler has to
        // tell the ids apart.
        rig.frame.OnTimer(F::kRecordingTimer);
        QCOMPARE(rig.server.manager->pings.load(), pings + 1);
    }

    void thresholdNamesRetitleTheItemsOnce()
    {
        W2Rig rig;
        // The launch with names, as the main client makes it.
        const auto document =
            std::dynamic_pointer_cast<Zephrin::Wendle::IWendle>(MakeWendleDocument(rig.app, rig.frame));
        // The cast gives a null pointer when the document does not implement the interface, and
        // this stops the test before the call through it.
        QVERIFY(document);
        auto names = std::make_shared<Zephrin::Types::Variant>();
        // The names travel as an array of strings. The length in the bounds has to match the four
        // texts given below.
        names->vt = VT_ARRAY | VT_BSTR;
        names->bounds = {{4, 0}};
        names->texts = {"A", "B", "C", "D"};
        document->LaunchMVWithThreshNames(100, kWendleFrontPortManagerClass, "", 5, "Port 1", 42, 0, 0, names,
                                          Ice::Current{});
        // The last name is checked, which shows that the whole array was taken over and not only
        // its first entry.
        QCOMPARE(rig.app.ThresholdNames()[3], std::string("D"));
        for (int n = 0; n < 4; ++n)
            QCOMPARE(rig.Command(F::ID_THRESHOLD_1 + UINT(n))->text(), QString(QChar('A' + n)));
        // The second set must be ignored. The items have lost their original titles by then, and
        // the first names stay for the life of the window.
        rig.frame.ApplyThresholdNames({"E", "F", "G", "H"});
        for (int n = 0; n < 4; ++n)
            QCOMPARE(rig.Command(F::ID_THRESHOLD_1 + UINT(n))->text(), QString(QChar('A' + n)));
        // Four names are passed for the four numbered thresholds, so the interval item keeps its
        // own title.
        QCOMPARE(rig.Command(F::ID_THRESHOLD_INTERVAL)->text(), QString("&Interval Threshold"));
    }

    // With nothing stored the window opens at its default size with the controls shown, and
    // closing it writes the complete set of values.
    void aFirstStartWritesTheWholePlacementAtClose()
    {
        W2Rig rig(true);
        QCOMPARE(rig.frame.size(), QSize(F::kWidth, F::kHeight));
        QVERIFY(!rig.frame.IsCollapsed());
        // The registry is read directly after this call, so the placement must be written during
        // the close and not later.
        rig.frame.close();
        zp::reg::CRegistryKey key;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, W2FrameKey(), KEY_READ, key), ERROR_SUCCESS);
        // The equal count together with the presence of each name means that the key holds exactly
        // this set, with no additional value.
        QCOMPARE(key.ValueNames().size(), W2FrameValueNames().size());
        // The binary read serves here as a test of presence that fits strings and numbers alike;
        // the contents are compared separately below.
        for (const std::string& name : W2FrameValueNames())
            QVERIFY2(key.ReadBinary(name).has_value(), name.c_str());
        QCOMPARE(key.ReadString("Collapsed").value_or(""), std::string("0"));
        QCOMPARE(key.ReadString("MinPositionX").value_or(""), std::string("0"));
        // The difference is taken in unsigned 32-bit numbers, so it is right even for a window
        // left of the origin: from -10 to 630 still gives 640.
        QCOMPARE(key.ReadDword("Right").value_or(0) - key.ReadDword("Left").value_or(0), DWORD(F::kWidth));
        QCOMPARE(key.ReadDword("Bottom").value_or(0) - key.ReadDword("Top").value_or(0), DWORD(F::kHeight));
        zp::reg::CRegistryKey profile;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER,
                                             "Software\\Kestrow\\Morvane Monitoring View\\All Versions",
                                             KEY_READ, profile),
                 ERROR_SUCCESS);
        // The layout of the bars is kept outside the "Settings\Frame" key, so it needs a check of
        // its own.
        QVERIFY(profile.ReadBinary(F::kBarSettings).has_value());
    }

    void aStoredPlacementComesBackAndAnIncompleteOneOnlyMovesDown()
    {
        // The test holds the registry hives itself, because several rigs in turn must see the same
        // stored values. Declared first, they outlive the last rig.
        zp::ui::testing::CScratchHives hives;
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(
                zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, W2FrameKey(), KEY_READ | KEY_WRITE, key),
                ERROR_SUCCESS);
            (void)key.WriteString("Collapsed", "0");
            zp::ui::WINDOWPLACEMENT placement;
            // The rectangle is given as left, top, right, bottom: 630 - 30 by 540 - 40 makes the
            // 600 by 500 window expected below.
            placement.rcNormalPosition = {30, 40, 630, 540};
            QVERIFY(zp::ui::WritePlacementValues(key.Handle(), placement));
            // The minimised and maximised positions are set to -1, and the normal rectangle must
            // come back unaffected by them.
            for (const char* name : {"MinPositionX", "MinPositionY", "MaxPositionX", "MaxPositionY"})
                (void)key.WriteString(name, "-1");
        }
        {
            W2Rig rig(true, false, false);
            rig.Show();
            QCOMPARE(rig.frame.geometry(), QRect(30, 40, 600, 500));
        }
        // "Collapsed" "1" without "Bottom": the placement stays (one pixel lower), the controls collapse.
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, W2FrameKey(), KEY_READ | KEY_WRITE, key),
                     ERROR_SUCCESS);
            (void)key.WriteString("Collapsed", "1");
            (void)key.DeleteValue("Bottom");
        }
        // The default place is measured on a window without a profile and not written as a number,
        // since it depends on the platform the test runs on.
        QRect unplaced;
        {
            W2Rig plain(false, true, false); // no profile: no placement at all
            unplaced = plain.frame.geometry();
        }
        W2Rig rig(true, false, false);
        rig.Show();
        // Left, top and right are still stored, but without "Bottom" none of them is used. The
        // window keeps its default place and size and only moves down by one pixel.
        QCOMPARE(rig.frame.geometry(), unplaced.translated(0, 1));
        QCOMPARE(rig.frame.size(), QSize(F::kWidth, F::kHeight));
        QVERIFY(rig.frame.IsCollapsed());
        QVERIFY(!rig.frame.statusBar()->isVisible());
        QVERIFY(!rig.frame.StandardBar()->isVisible());
        rig.frame.close();
        zp::reg::CRegistryKey key;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, W2FrameKey(), KEY_READ, key), ERROR_SUCCESS);
        // The collapsed state survives the round trip: it was read as "1" and is written back as
        // "1" on closing.
        QCOMPARE(key.ReadString("Collapsed").value_or(""), std::string("1"));
    }
};

ZP_QTEST_MAIN(Wendle2Frame)
#include "Wendle2Frame.moc"
