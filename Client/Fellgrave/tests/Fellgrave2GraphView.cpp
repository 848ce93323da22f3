// The graph view in the main frame: the two modes and their traces, what the menus grey and check, one
// percentage curve and one marker at a time, the point styles of violations and peaks, the level units, the
// "Traces" settings, the steps, copy; screenshots of both modes.
#include "Fellgrave2Rig.h"

#include "Registry/Registry.h"

#include <QClipboard>

#include <optional>

namespace
{
// Returns nothing when the key or the value is missing, so a trace stored as hidden (0) differs
// from one that was never stored.
std::optional<DWORD> Fg2TraceValue(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, EA_TRACES_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    (void)RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::optional<DWORD>(value) : std::nullopt;
}

// The order is that of the mode's items: Minimum, Maximum, Average, Threshold in Performance, and
// Relative To Threshold, % Exceeded, % Triggered, % Severity in Analysis. The expected lists below
// are written in that order.
std::vector<bool> Fg2Shown(const ZP_CEAGraphMode& mode)
{
    std::vector<bool> shown;
    for (const auto& item : mode.Items())
        shown.push_back(item->IsShown());
    return shown;
}

// Counts the point styles that match in group, series, shape and colour together, so a mark on the
// wrong curve or in the wrong colour is missed and the count comes out too low.
int Fg2Marks(const ZP_CEAChart& chart, int group, int series, int shape, zp::chart::Colorref color)
{
    return static_cast<int>(std::count_if(chart.PointStyles().begin(), chart.PointStyles().end(),
                                          [&](const zp::ea::EAPointStyle& s) {
                                              return s.group == group && s.series == series &&
                                                     s.shape == shape && s.color == color;
                                          }));
}
} // namespace

// The traces' commands are 32802 Threshold, 32804 Minimum, 32805 Maximum, 32806 Average and 32807
// to 32810 for the four analysis curves in their order. The markers used include 32811 Minimum,
// 32814 Average, 32815 Relative To Threshold, 32816 % Exceeded and 32819 % Triggered. OnCommand
// runs a command even when it is greyed, while trigger on the menu's action respects the greying.
class Fellgrave2GraphView : public QObject
{
    Q_OBJECT

private slots:
    // The modes and their charts do not exist until a record has been loaded, so Performance and
    // Analysis return null until then. Commands and other hints may arrive earlier and have to
    // cope with that.
    void NothingBeforeTheFirstRecordHint()
    {
        Fg2ViewRig s;
        QVERIFY(!s.view->IsCreated());
        QVERIFY(s.view->Performance() == nullptr && s.view->Analysis() == nullptr);
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS); // nothing to do yet
        s.rig.doc.UpdateAllViews(nullptr, EA_HINT_LIST);
        QVERIFY(!s.view->IsCreated());
    }

    void AFreshInstallationShowsTheDefaultTraces()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        QVERIFY(s.view->IsCreated());
        QCOMPARE(s.view->Current(), s.view->Performance());
        // Threshold starts hidden, and of the three percentage curves just % Exceeded is shown.
        // The menu's check marks must agree, hence the unchecked 32802 below.
        QCOMPARE(Fg2Shown(*s.view->Performance()), (std::vector<bool>{true, true, true, false}));
        QCOMPARE(Fg2Shown(*s.view->Analysis()), (std::vector<bool>{true, true, false, false}));
        QVERIFY(s.Perf().isVisible());
        QVERIFY(!s.Analy().isVisible());
        QCOMPARE(s.Perf().Control().Model().header.text, std::string("Performance"));
        QCOMPARE(s.Perf().SeriesLabel(1, 4), std::string("Threshold"));
        QCOMPARE(s.Analy().SeriesLabel(2, 3), std::string("% Severity"));
        QVERIFY(s.Checked(32804) && s.Checked(32805) && s.Checked(32806) && !s.Checked(32802));
        // The current mode's command is checked and greyed at the same time, since choosing it
        // again would change nothing.
        QVERIFY(!s.Enabled(EA_CMD_MODE_PERFORMANCE) && s.Checked(EA_CMD_MODE_PERFORMANCE));
        QVERIFY(s.Enabled(EA_CMD_MODE_ANALYSIS));
        QCOMPARE(s.Perf().Control().PointCount(1, 4), 40); // a hidden trace has its data too
        // The frequency axis ends at the stop frequency of the settings, so both are compared with
        // the same 44.
        QCOMPARE(s.view->Settings().Stop(), 44.0f);
        QCOMPARE(s.Perf().Control().AxisOf(zp::chart::Axis::X).max, 44.0);
    }

    // The percentage curves share the right axis, so showing one hides the other. The axis takes
    // its title and its range from the shown curve and disappears along with it.
    void OnePercentageCurveAtATime()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        // The right axis is the shown curve's (80 % exceeded), not a hidden one's (severity's 100 %).
        QVERIFY(s.Analy().Control().AxisOf(zp::chart::Axis::Y2).shown);
        // The largest value is 80 %, and the margin of 5 % makes it 84.
        QCOMPARE(s.Analy().Control().AxisOf(zp::chart::Axis::Y2).max, 84.0);
        QCOMPARE(s.Analy().Control().AxisOf(zp::chart::Axis::Y2).title, std::string("% Exceeded"));
        s.frame->OnCommand(32810); // % Severity
        QCOMPARE(Fg2Shown(*s.view->Analysis()), (std::vector<bool>{true, false, false, true}));
        QVERIFY(!s.Checked(32808) && s.Checked(32810));
        QVERIFY(s.Analy().Control().AxisOf(zp::chart::Axis::Y2).shown);
        QCOMPARE(s.Analy().Control().AxisOf(zp::chart::Axis::Y2).title, std::string("% Severity"));
        QCOMPARE(s.Analy().Control().AxisOf(zp::chart::Axis::Y2).max, 105.0); // 100 % and its margin
        // The same command again hides the curve. Unlike the curve on the left axis, a percentage
        // curve can be switched off with no other taking its place.
        s.frame->OnCommand(32810);
        QVERIFY(!s.Analy().Control().AxisOf(zp::chart::Axis::Y2).shown);
        // Relative To Threshold is then the last curve: it cannot be hidden.
        QVERIFY(!s.Enabled(32807));
        s.Command(32807)->trigger(); // greyed: the menu and the keys do nothing
        QCOMPARE(Fg2Shown(*s.view->Analysis()), (std::vector<bool>{true, false, false, false}));
    }

    // A mode must keep at least one curve besides the threshold. With Minimum and Maximum hidden,
    // Average is locked although Threshold is still shown, and Threshold itself can still be
    // switched off.
    void TheLastCurveIsLockedThresholdNotCounted()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(32802); // Threshold on
        s.frame->OnCommand(32804);
        QVERIFY(s.Enabled(32805));
        s.frame->OnCommand(32805);
        QCOMPARE(Fg2Shown(*s.view->Performance()), (std::vector<bool>{false, false, true, true}));
        QVERIFY(!s.Enabled(32806));
        QVERIFY(s.Enabled(32802));
        // Minimum is shown again, so Average is no longer the last curve and can be hidden.
        s.frame->OnCommand(32804);
        QVERIFY(s.Enabled(32806));
    }

    void SwitchingToAnalysisGreysThePerformanceCommands()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        QCOMPARE(s.view->Current(), s.view->Analysis());
        QVERIFY(s.Analy().isVisible() && !s.Perf().isVisible());
        // The commands of the other mode's traces and markers are greyed as a whole, whatever was
        // shown there. The number is passed as the message so that a failure names its command.
        for (int command : {32802, 32804, 32805, 32806, 32811, 32812, 32814})
            QVERIFY2(!s.Enabled(command), std::to_string(command).c_str());
        QVERIFY(s.Enabled(EA_CMD_MODE_PERFORMANCE) && !s.Checked(EA_CMD_MODE_PERFORMANCE));
        QVERIFY(!s.Enabled(EA_CMD_MODE_ANALYSIS) && s.Checked(EA_CMD_MODE_ANALYSIS));
        // A marker needs its curve on screen: Relative To Threshold is shown, so 32815 is offered,
        // while % Triggered is hidden and 32819 stays greyed.
        QVERIFY(s.Enabled(32807) && s.Enabled(32815) && !s.Enabled(32819));
        s.frame->OnCommand(EA_CMD_MODE_PERFORMANCE);
        QVERIFY(s.Enabled(32804) && !s.Enabled(32807) && !s.Enabled(32815));
    }

    void ModeKeysSwitchTheGraphs()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        // Shortcuts work in the active window, so the test waits for the activation before it
        // sends keys.
        s.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.frame.get()));
        QTest::keyClick(s.frame.get(), Qt::Key_A, Qt::AltModifier);
        QCOMPARE(s.view->Current(), s.view->Analysis());
        QTest::keyClick(s.frame.get(), Qt::Key_A, Qt::AltModifier); // greyed in Analysis: nothing
        QCOMPARE(s.view->Current(), s.view->Analysis());
        QTest::keyClick(s.frame.get(), Qt::Key_P, Qt::AltModifier);
        QCOMPARE(s.view->Current(), s.view->Performance());
        // Copy's key, also while the alarm list has the focus.
        s.frame->Lists()->List()->setFocus();
        QApplication::clipboard()->clear();
        QTest::keyClick(s.frame.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->image().size(), s.Perf().Control().size());
    }

    void MarkersFollowTheirTraces()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(32814); // Average's marker
        QVERIFY(s.Checked(32814));
        QCOMPARE(s.Perf().MarkerSeries(), 3);
        QCOMPARE(s.Perf().Control().LabelOf(s.Perf().LabelTitle())->text, std::string("Marker : Average"));
        s.frame->OnCommand(32811); // Minimum's: one marker per mode
        // A mode has one marker, so showing Minimum's takes away Average's, both in the menu and
        // in the item itself.
        QVERIFY(!s.Checked(32814) && s.Checked(32811));
        QVERIFY(!s.view->Performance()->Items()[2]->IsMarkerShown());
        QCOMPARE(s.Perf().MarkerSeries(), 1);
        // A marker without its curve would have nothing to point at, so it goes with the curve and
        // its command is greyed.
        s.frame->OnCommand(32804); // hiding Minimum hides its marker
        QVERIFY(!s.Perf().Control().Model().marker.shown);
        QVERIFY(!s.view->Performance()->Items()[0]->IsMarkerShown());
        QVERIFY(!s.Enabled(32811));
        s.Command(32811)->trigger(); // greyed: nothing
        QVERIFY(!s.Perf().Control().Model().marker.shown);
        // A marker stays over a new record, re-placed.
        s.frame->OnCommand(32812);
        const int point = s.Perf().MarkerPoint();
        // The new record has 10 points, so a marker beyond the end is clamped: from point 20 it
        // would move to 10, while one at 7 would stay. All points are valid here, so no further
        // search follows.
        s.Load(Fg2Record(10, 5.0, 1.0, [](int, ZP_CEAThresholdPoint&) {}), 0, 22);
        QVERIFY(s.Perf().Control().Model().marker.shown);
        QCOMPARE(s.Perf().MarkerPoint(), std::min(point, 10));
    }

    // A violated lower threshold is marked on the Minimum curve and an upper one on Maximum.
    // Analysis has one relative curve for both, so the two kinds appear there on the same series
    // and differ in shape alone.
    void ViolationsAndPeaksAreMarked()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        // Even indices have lower thresholds, odd ones upper; 8, 10 (lower) and 9, 11, 29 (upper) violated.
        QCOMPARE(Fg2Marks(s.Perf(), 1, 1, 4, 0x000000FF), 3); // 8, 10, 30
        QCOMPARE(Fg2Marks(s.Perf(), 1, 2, 3, 0x000000FF), 3); // 9, 11, 29
        // The marks are kept by series and point, with points counted from 1: index 8 is point 9.
        // The control has its own shape numbers, so style shape 4 becomes 8 and shape 3 becomes 9.
        QCOMPARE(s.Perf().Control().GroupOf(1).pointMarks.at({1, 9}).shape, 8);
        QCOMPARE(s.Perf().Control().GroupOf(1).pointMarks.at({2, 10}).shape, 9);
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        QCOMPARE(Fg2Marks(s.Analy(), 1, 1, 4, 0x000000FF), 3);
        QCOMPARE(Fg2Marks(s.Analy(), 1, 1, 3, 0x000000FF), 3);
        s.frame->OnCommand(32809); // % Triggered
        // The expected number of peaks is taken from the record's own analysis. The count starts
        // at zero, so if no trace were returned the check for at least two peaks would fail, and
        // the comparison after it cannot pass on nothing.
        float labels[EA_MAX_FREQS];
        int count = 0;
        (void)s.rig.doc.CurrentRecord()->analysis.GetTrace(EA_TRACE_LABEL_TRIGGERED, labels, count);
        const int peaks =
            static_cast<int>(std::count_if(labels, labels + count, [](float v) { return v != EA_NO_VALUE; }));
        QVERIFY(peaks >= 2);
        QCOMPARE(Fg2Marks(s.Analy(), 2, 2, 2, 0x00B3DCFF), peaks);
        for (const auto& [where, mark] : s.Analy().Control().GroupOf(2).pointMarks)
            if (where.first == 2)
                QCOMPARE(mark.shape, 14);
        s.frame->OnCommand(32819); // its marker, for the picture
        (void)zp::ui::testing::SaveScreenshot(s.frame.get(), "Fellgrave2Analysis");
        s.frame->OnCommand(EA_CMD_MODE_PERFORMANCE);
        s.frame->OnCommand(32814);
        (void)zp::ui::testing::SaveScreenshot(s.frame.get(), "Fellgrave2Performance");
    }

    // Converting to dBm shifts a level by 48.75, but a difference between two levels has no such
    // shift. Adding it to the relative curve would turn 3 dB into -45.75.
    void RelativeValuesTakeNoUnitsOffset()
    {
        Fg2ViewRig s;
        // Threshold 10 dBmV, maximum 13 dBmV over an upper threshold: 3 dB above it.
        s.Load(Fg2Record(5, 5.0, 1.0, [](int, ZP_CEAThresholdPoint& p) { p.nMaximum = 130; }), 1);
        QCOMPARE(s.Perf().Control().Y(1, 2, 1), 13.0 - 48.75);
        QCOMPARE(s.Perf().Control().AxisOf(zp::chart::Axis::Y).title, std::string("Amplitude (dBm)"));
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        // Compared as float, so that a small rounding remainder from the subtraction in the double
        // does not matter.
        QCOMPARE(static_cast<float>(s.Analy().Control().Y(1, 1, 1)), 3.0f);
        QCOMPARE(s.Analy().Control().AxisOf(zp::chart::Axis::Y).title, std::string("Amplitude (dBm)"));
        s.frame->OnCommand(32815);
        QCOMPARE(s.Analy().Control().LabelOf(s.Analy().LabelY())->text, std::string("3.000 dBm"));
    }

    // The state of the traces is stored under their display names when the program closes. The
    // four commands switch one trace each, and % Triggered also turns % Exceeded off, so its 0 is
    // stored without a command of its own.
    void TracesAreKeptBetweenRuns()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(32802);
        s.frame->OnCommand(32805);
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        s.frame->OnCommand(32809);
        s.Close();
        QCOMPARE(Fg2TraceValue("Threshold"), std::optional<DWORD>(1));
        QCOMPARE(Fg2TraceValue("Maximum"), std::optional<DWORD>(0));
        QCOMPARE(Fg2TraceValue("% Exceeded"), std::optional<DWORD>(0));
        QCOMPARE(Fg2TraceValue("% Triggered"), std::optional<DWORD>(1));
        s.Open();
        s.Load(Fg2PeakRecord());
        QCOMPARE(Fg2Shown(*s.view->Performance()), (std::vector<bool>{true, false, true, true}));
        QCOMPARE(Fg2Shown(*s.view->Analysis()), (std::vector<bool>{true, false, true, false}));
    }

    // The greying looks one step ahead: the command is disabled as soon as the next step would
    // reach the limit of 220, not when the axis is already there.
    void StepsGreyTheirCommandsAtTheLimits()
    {
        Fg2ViewRig s;
        s.Load(Fg2Record(5, 5.0, 1.0,
                         [](int, ZP_CEAThresholdPoint& p)
                         {
                             // In tenths, so the lowest level is 140 dBmV. The axis starts 5 below
                             // it and ends 70 higher.
                             p.nMinimum = 1400;
                             p.nMaximum = 1450;
                             p.nAverage = 1420;
                         }));
        // Minimum 140 dBmV: the axis 135 to 205.
        QCOMPARE(s.Perf().Control().AxisOf(zp::chart::Axis::Y).max, 205.0);
        QVERIFY(s.Enabled(EA_CMD_STEP_UP));
        // Two ordinary steps take the upper end from 205 to 210 and then 215, where the next one
        // is greyed.
        s.frame->OnCommand(EA_CMD_STEP_UP);
        s.frame->OnCommand(EA_CMD_STEP_UP);
        QCOMPARE(s.Perf().Control().AxisOf(zp::chart::Axis::Y).max, 215.0);
        QVERIFY(!s.Enabled(EA_CMD_STEP_UP));
        // Sent directly and so past the greying. The chart still moves its upper end to the limit
        // of 220, as in its own test.
        s.frame->OnCommand(EA_CMD_STEP_UP);
        QCOMPARE(s.Perf().Control().AxisOf(zp::chart::Axis::Y).max, 220.0);
        QVERIFY(!s.Enabled(EA_CMD_STEP_UP));
        QVERIFY(s.Enabled(EA_CMD_STEP_DOWN));
    }

    void CopyAndExportUseTheCurrentChart()
    {
        Fg2ViewRig s;
        s.Load(Fg2PeakRecord());
        s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        QApplication::clipboard()->clear();
        s.frame->OnCommand(EA_CMD_COPY);
        QCOMPARE(QApplication::clipboard()->image().size(), s.Analy().Control().size());
        QTemporaryDir dir;
        // The name is queued before the command, which opens the dialog at once.
        s.ui.QueueFileName(dir.filePath("a.csv").toStdString());
        s.frame->OnCommand(EA_CMD_EXPORT);
        QFile file(dir.filePath("a.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // The amplitude title is added to the curves of the left axis. The percentage curves carry
        // their unit in their names and are written without it.
        QCOMPARE(lines[2],
                 QString("Frequency (Mhz),Relative To Threshold Amplitude (dBmV),% Exceeded,% Triggered,"
                         "% Severity,"));
        // The frequency and four curves make five fields, each followed by a comma, so hidden
        // curves do not change the count. % Triggered and % Severity are hidden and leave their
        // fields empty, which gives the three commas at the end after % Exceeded.
        QCOMPARE(lines[3].count(','), 5);
        QVERIFY(lines[3].endsWith(",,,"));
    }
};

ZP_QTEST_SUITE(Fellgrave2GraphView, Fellgrave2GraphView)

#include "Fellgrave2GraphView.moc"
