// Snapshots offscreen against the scriptable catalogue of WendleFakes.h: "Save Snapshot As", Save's calls and
// refusals, a snapshot opened in a second viewer as a historical view, the growing room of the chart state
// and the date's text in the C locale.
#include "Wendle3Rig.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/Wendle/MVSnapshot.h"
#include "Client/Wendle/TraceMarkers.h"

#include <QLineEdit>
#include <QPushButton>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{
using F = CMainFrame;

// Launches port 100 in the given units and removes the first message box, so the tests can count
// from zero the boxes their own steps cause. The checks below show units 1 as 48.75 under the dBmV
// figure and units 2 as 60 over it.
bool W3sLaunch(W2Rig& rig, short units)
{
    const bool launched =
        rig.app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "JBN 2 Port 1", 42, 0, units) == 0;
    // Erasing from an empty list is undefined, so a launch that showed no box is left alone.
    if (!rig.ui.messageBoxes.empty())
        rig.ui.messageBoxes.erase(rig.ui.messageBoxes.begin()); // the missing server information
    return launched;
}

// A chart state larger than the first room: three series of 600 random points.
std::vector<std::uint8_t> W3sLargeState()
{
    zp::chart::CChart2D chart;
    // The fixed seed gives the same generator sequence in each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-60.0, 60.0);
    chart.SetSeriesCount(1, 3);
    for (int s = 1; s <= 3; ++s)
    {
        // Three series of 600 x and 600 y doubles come to 3 * 1200 * 8 = 28800 bytes of raw
        // values, between the first room of 20000 and the second of 40000.
        std::vector<double> x(600);
        std::vector<double> y(600);
        for (std::size_t p = 0; p < x.size(); ++p)
        {
            x[p] = value(random);
            y[p] = value(random);
        }
        chart.SetXArray(1, s, x);
        chart.SetYArray(1, s, y);
    }
    const QByteArray state = chart.SaveState();
    // A pair of char pointers cannot be a list of bytes, so the braces pick the vector's range
    // constructor and copy the state before the QByteArray goes.
    return {state.begin(), state.end()};
}
} // namespace

// Each test builds its own rigs, so recorded calls, halts and message boxes start fresh. A saved
// snapshot reaches a second viewer only when a test hands the live rig's catalogue on.
class Wendle3Snapshot : public QObject
{
    Q_OBJECT

private slots:
    void cancelInTheLabelDialogStoresNothingAndRunsThePausedViewAgain()
    {
        W2Rig rig;
        QVERIFY(W3sLaunch(rig, 0));
        rig.Feed(W3Record());
        // Shows that the lambda ran. Without it, a dialog that never appeared would pass over the
        // checks inside unnoticed.
        bool shown = false;
        // Has to be armed before the trigger, which comes back only after the dialog is closed.
        W3WhenModal("MVSnapshotLabel",
                    [&](QWidget* dialog)
                    {
                        shown = true;
                        QVERIFY(rig.app.IsHalted()); // paused while the dialog is up
                        QTest::mouseClick(static_cast<zp::ui::CDialog*>(dialog)->GetDlgItem(zp::ui::IDCANCEL),
                                          Qt::LeftButton);
                    });
        rig.Command(F::ID_SAVE_SNAPSHOT)->trigger();
        QVERIFY(shown);
        // Cancel ends Save before its first call, so not even the header reaches the catalogue.
        QVERIFY(rig.server.catalogue->calls.empty());
        QCOMPARE(rig.server.manager->halts, 1);
        QCOMPARE(rig.server.manager->requests, 2); // the launch's, then Run's
        QVERIFY(rig.frame.IsRunning());
        QVERIFY(!rig.app.IsHalted());
    }

    void theLabelTakesAtMost255Characters()
    {
        // The longest label accepted and the first one refused.
        for (const int length : {255, 256})
        {
            zp::ui::CRecordingUiService ui;
            CMVSnapshotLabel dialog;
            bool ended = false;
            W3WhenModal("MVSnapshotLabel",
                        [&](QWidget*)
                        {
                            auto* edit =
                                static_cast<QLineEdit*>(dialog.GetDlgItem(CMVSnapshotLabel::kLabelEdit));
                            QCOMPARE(edit->maxLength(), 255);
                            edit->setMaxLength(1000); // as pasted past the limit: the validation refuses it
                            edit->setText(QString(length, QChar('x')));
                            QTest::mouseClick(dialog.GetDlgItem(zp::ui::IDOK), Qt::LeftButton);
                            // An accepted OK hides the dialog at once, so its visibility right
                            // after the click tells the two cases apart. The refused one is
                            // cancelled to let DoModal return.
                            ended = !dialog.isVisible();
                            if (!ended)
                                dialog.EndDialog(zp::ui::IDCANCEL);
                        });
            const int result = dialog.DoModal();
            if (length == 255)
            {
                QVERIFY(ended);
                QCOMPARE(result, int(zp::ui::IDOK));
                // The label is the whole text, not a shortened one.
                QCOMPARE(dialog.m_strLabel, std::string(255, 'x'));
                QVERIFY(ui.messageBoxes.empty());
            }
            else
            {
                QVERIFY(!ended);
                QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
                QCOMPARE(ui.messageBoxes[0].text, std::string("Please enter no more than 255 characters."));
            }
        }
    }

    void aSavedSnapshotOpensInASecondViewerAsItWasShown()
    {
        W2Rig live;
        // One plan point for each of the record's 21 points, at the same frequencies from 50 to 70
        // MHz, with five levels 5 apart so that no two limit lines coincide.
        live.server.manager->plan.resize(21);
        for (int j = 0; j < 21; ++j)
        {
            LimitPlanPoint& point = live.server.manager->plan[std::size_t(j)];
            point.enabled = 1;
            point.freq = 50.0 + j;
            point.state = {1, 1, 1, 1, 1};
            point.level = {10, 15, 20, 25, 30};
        }
        QVERIFY(W3sLaunch(live, 1));
        live.Feed(W3Record());
        // This record has no value at point 4, where the records before and after it have -28, so
        // the view has met a gap in its data before it is saved.
        live.Feed(W2Record(21, [](int p) { return p == 4 ? kWendleMissingValue : -20.0 + p; }));
        live.app.AverageTrace().Show(true);
        live.app.MaxHoldTrace().Show(true);
        live.Feed(W3Record());
        // From here the settings are moved to chosen values, which the second viewer can show only
        // by taking them from the snapshot.
        live.app.SetAverageCount(7);
        live.app.Zoom().ZoomIn();
        live.app.Scale().SetScale(5);
        live.app.Level().SetLevel(-10.0);
        live.app.Markers()->AssignMarker(CMVTrace::Normal);
        live.app.Limits()->SetLimitsVisible(true);
        // One line is off while the limits as a whole are on, so both kinds of state have to
        // survive the save.
        live.app.Limits()->ShowLimitLineSeries(2, false);
        live.app.Snapshot().SetLabelPrompt(
            [](std::string& label)
            {
                label = "Node 12 evening";
                return true;
            });
        live.Command(F::ID_SAVE_SNAPSHOT)->trigger();
        const CFakeSnapshotCatalogue& c = *live.server.catalogue;
        // The order matters: the header first, then the chart state, then the properties. The
        // refusal test below relies on it to tell how far Save came.
        QCOMPARE(c.calls, (std::vector<std::string>{"LogSnapshot", "LogOCData", "LogProperties"}));
        QCOMPARE(c.header.sourceId, 100L);
        QCOMPARE(c.header.label, std::string("Node 12 evening"));
        // The snapshot carries the time of the trace on show, not the moment of saving.
        QCOMPARE(c.header.time, live.app.TraceTime().m_dtValue.m_dt);
        QVERIFY(c.properties.time.empty());
        QCOMPARE(c.properties.location, std::string("QNB 7"));
        // The server's 20.0 dBmV is stored as 20 - 48.75 = -28.75, because the view was launched
        // in units 1.
        QCOMPARE(c.properties.maxInputLevel, 20.0 - 48.75); // in the units on show
        QVERIFY(live.frame.IsRunning());
        QVERIFY(live.ui.messageBoxes.empty());

        (void)zp::ui::testing::SaveScreenshot(&live.frame, "Wendle3SnapshotLive");
        W2Rig historical(false, true, false);
        // The second viewer reads from the very catalogue the first one wrote to, so this must be
        // set before WendleHistorical.
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.app.WendleHistorical(61, 5, "zephrin"));
        QCOMPARE(historical.server.catalogue->retrievedUid, 61L);
        // Brings the commands up to date with the historical view; the enabled checks further down
        // read the states set here.
        historical.frame.UpdateCommands();
        // The three traces exactly.
        for (int s = 1; s <= 3; ++s)
        {
            QCOMPARE(historical.Series(s).display, live.Series(s).display);
            QCOMPARE(historical.Series(s).points, live.Series(s).points);
            QCOMPARE(historical.Series(s).x, live.Series(s).x);
            QCOMPARE(historical.Series(s).y, live.Series(s).y);
        }
        // The average trace has a type of its own, and a braced list needs one common type, hence
        // the cast.
        for (CMVTrace* trace : {&historical.app.NormalTrace(), &historical.app.MaxHoldTrace(),
                                static_cast<CMVTrace*>(&historical.app.AverageTrace())})
            QVERIFY(trace->IsShown());
        QCOMPARE(historical.app.NormalTrace().Values(), live.app.NormalTrace().Values());
        QCOMPARE(historical.app.Scale().GetScale(), 5);
        QCOMPARE(historical.app.Level().GetLevel(), live.app.Level().GetLevel());
        QCOMPARE(historical.app.Zoom().IsFullRange(), false);
        QCOMPARE(historical.app.AverageCount(), 7);
        QCOMPARE(historical.app.Units().GetUnits(), short(1));
        QCOMPARE(historical.app.Markers()->MarkerTrace(), int(CMVTrace::Normal));
        QCOMPARE(historical.app.Markers()->MarkerFrequency(), live.app.Markers()->MarkerFrequency());
        QVERIFY(historical.app.Limits()->IsDisplayed());
        QVERIFY(!historical.app.Limits()->IsLineOn(2));
        for (int n = 1; n <= CLimitLines::kLines; ++n)
            QCOMPARE(historical.app.Limits()->IsLineOn(n), live.app.Limits()->IsLineOn(n));
        for (int pane = 0; pane <= 4; ++pane)
            QCOMPARE(historical.frame.PaneText(pane), live.frame.PaneText(pane));
        QCOMPARE(historical.frame.Title(), std::string("Monitoring View - JBN 2 Port 1"));
        // The port is the snapshot's source, 100, not the snapshot's own id 61 given to
        // WendleHistorical.
        QCOMPARE(historical.app.PortUid(), 100L);
        QCOMPARE(historical.app.Snapshot().Label(), std::string("Node 12 evening"));
        // The user is the one stored with the snapshot, not the name passed to WendleHistorical.
        QCOMPARE(historical.app.Snapshot().User(), std::string("admin"));
        QCOMPARE(historical.app.Snapshot().QnbLocation(), std::string("Headend 3"));
        QVERIFY(historical.app.IsHistorical());
        // A historical view has no running traces, so the commands that run, pause, save, switch
        // traces or record are off. The message gives the id of one that is not.
        for (UINT id : {F::ID_RUN, F::ID_PAUSE, F::ID_SAVE_SNAPSHOT, F::ID_TRACE_NORMAL, F::ID_TRACE_AVERAGE,
                        F::ID_TRACE_MAXHOLD, F::ID_RESET_MAXHOLD, F::ID_START_RECORDING})
            QVERIFY2(!historical.Command(id)->isEnabled(), std::to_string(id).c_str());
        QVERIFY(historical.Command(F::ID_EXPORT)->isEnabled());
        QVERIFY(historical.Command(F::ID_PRINT_PREVIEW_REPORT)->isEnabled());
        QCOMPARE(historical.server.managersMade.load(), 0); // no port manager, no live thread
        QVERIFY(historical.ui.messageBoxes.size() <= 1);    // at most the missing server information
        // Equal axis ranges show that zoom, scale and level took effect on the chart as well as in
        // their own objects.
        for (zp::chart::Axis axis : {zp::chart::Axis::X, zp::chart::Axis::Y})
        {
            QCOMPARE(historical.Chart().AxisOf(axis).min, live.Chart().AxisOf(axis).min);
            QCOMPARE(historical.Chart().AxisOf(axis).max, live.Chart().AxisOf(axis).max);
        }
        (void)zp::ui::testing::SaveScreenshot(&historical.frame, "Wendle3SnapshotHistorical");
    }

    void theChartStateIsReadInARoomThatDoublesUpToItsBound()
    {
        {
            W2Rig rig;
            // Put straight into the catalogue without a Save, so the size of the state is the
            // test's choice.
            rig.server.catalogue->block = W3sLargeState();
            rig.server.catalogue->haveBlock = true;
            const std::size_t size = rig.server.catalogue->block.size();
            // Guards the test's own premise: outside this range the expected rooms, 20000 refused
            // and 40000 accepted, would not apply.
            QVERIFY2(size > 20000 && size <= 40000, std::to_string(size).c_str());
            QVERIFY(rig.app.WendleHistorical(3, 5, ""));
            QCOMPARE(rig.server.catalogue->rooms, (std::vector<unsigned long>{20000, 40000}));
            QCOMPARE(rig.Series(1).points, 600);
        }
        {
            W2Rig rig;
            rig.server.catalogue->tooSmallForever = true;
            QVERIFY(!rig.app.WendleHistorical(3, 5, ""));
            // The room doubles from 20000 up to 2560000. The next doubling, 5120000, would pass
            // the bound of 4194304, so the ninth and last try uses the bound itself.
            const std::vector<unsigned long> rooms = {20000,  40000,   80000,   160000, 320000,
                                                      640000, 1280000, 2560000, 4194304};
            QCOMPARE(rig.server.catalogue->rooms, rooms);
            // No further call follows the last refused room, so the properties are not asked for.
            QCOMPARE(rig.server.catalogue->calls.back(), std::string("RetrieveOCData"));
            // The last box, since the missing server information may have been shown before it.
            QCOMPARE(rig.ui.messageBoxes.back().text, std::string("Failed to retrieve snapshot."));
            QCoreApplication::processEvents(); // the quit
            QVERIFY(rig.frame.IsClosed());
            QVERIFY(!rig.app.IsHistorical());
        }
    }

    void aRefusedCallEndsSaveWithItsText()
    {
        // The call that is refused, its code, the calls made up to and including it, and the text
        // shown. Codes 30 and 1 have texts of their own, while 16 shows the plain failure.
        struct Case
        {
            const char* call;
            long code;
            std::vector<std::string> calls;
            const char* text;
        } cases[] = {
            {"LogOCData", 16, {"LogSnapshot", "LogOCData"}, "Failed to save snapshot."},
            {"LogSnapshot",
             30,
             {"LogSnapshot"},
             "The administrator has logged you off the system. Please exit the application and log back "
             "in. "},
            {"LogSnapshot",
             1,
             {"LogSnapshot"},
             "You do not have access to this command.  Please contact your system administrator for more "
             "information."},
        };
        for (const Case& c : cases)
        {
            W2Rig rig;
            QVERIFY(W3sLaunch(rig, 0));
            rig.Feed(W3Record());
            rig.server.catalogue->codes[c.call] = c.code;
            rig.app.Snapshot().SetLabelPrompt(
                [](std::string& label)
                {
                    label = "x";
                    return true;
                });
            QVERIFY(!rig.app.Snapshot().Save());
            QCOMPARE(rig.server.catalogue->calls, c.calls);
            // Save stops at the refused call and takes nothing back: when LogOCData is refused,
            // the header is already stored and stays there.
            QCOMPARE(rig.server.catalogue->haveHeader, std::string(c.call) != "LogSnapshot");
            QVERIFY(!rig.server.catalogue->haveBlock);
            QVERIFY(!rig.server.catalogue->haveProperties);
            // One box in all, as W3sLaunch has removed the launch's own.
            QCOMPARE(rig.ui.messageBoxes.size(), std::size_t(1));
            QCOMPARE(rig.ui.messageBoxes[0].text, std::string(c.text));
            QCoreApplication::processEvents(); // the quit
            QVERIFY2(rig.frame.IsClosed(), c.call);
        }
    }

    void thePortDataOfAFailedReportCallAreEmpty()
    {
        W2Rig rig;
        QVERIFY(W3sLaunch(rig, 2));
        rig.Feed(W3Record());
        rig.server.reportHr = E_FAIL;
        rig.app.Snapshot().SetLabelPrompt(
            [](std::string& label)
            {
                label = "x";
                return true;
            });
        // A failed report call does not stop Save; the port data are stored empty or zero instead.
        QVERIFY(rig.app.Snapshot().Save());
        const WendleSnapshotProperties& p = rig.server.catalogue->properties;
        QVERIFY(p.location.empty() && p.address.empty() && p.defaultLocation.empty());
        QCOMPARE(p.slot, 0);
        QCOMPARE(p.portNumber, 0);
        QCOMPARE(p.maxInputLevel, 0.0 + 60.0); // no power, in the units on show
    }

    void theDateIsTextInTheCLocale()
    {
        zp::ui::testing::CDecimalCommaLocale comma;
        // A machine on which the comma locale cannot be set fails the test here with the reason.
        QVERIFY2(comma.Error().empty(), comma.Error().c_str());
        char plain[32];
        // The control: snprintf follows the locale in force, so its text must show the comma.
        std::snprintf(plain, sizeof plain, "%lf", 40544.5);
        const std::string text = CMVSnapshot::DateText(40544.5); // noon, 1 January 2011
        // Both texts are made by now, so the locale is put back before the comparisons.
        comma.Restore();
        // Without this check, the next one would also pass if the comma locale had never been in
        // force.
        QCOMPARE(std::string(plain), std::string("40544,500000")); // the locale took
        QCOMPARE(text, std::string("40544.500000"));
    }
};

ZP_QTEST_SUITE(Wendle3Snapshot, Wendle3Snapshot)

#include "Wendle3Snapshot.moc"
