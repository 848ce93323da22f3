// The interval maximum recording offscreen: Start and its dialog, the minute's line through the frame's
// timer 1, the two-day bounds, a second recording in one run, the file that cannot be opened, the header and
// the lines as a CSV reader reads them. The lines' clock is the test's.
#include "Wendle3Rig.h"

#include "Client/Wendle/IntervalMaxTrace.h"

#include <QTemporaryDir>

namespace
{
using F = CMainFrame;

// The rig launched, with the recorder's clock at 2011-01-12 10:00 UTC plus the minutes of the counter.
struct W3rRig
{
    W3rRig()
    {
        QVERIFY(rig.Launch());
        rig.app.Recorder().SetClock(
            [this]
            {
                CZPDateTime t;
                t.SetOleDate(40555.0 + 10.0 / 24.0 + minute / 1440.0);
                return t;
            });
    }
    // Start Recording with the dialog answered by path (empty: Cancel).
    void Start(const std::string& path)
    {
        rig.ui.QueueFileName(path);
        rig.frame.UpdateCommands(); // as the menu does when it opens
        rig.Command(F::ID_START_RECORDING)->trigger();
    }
    // One minute: the traces, then timer 1.
    void Minute(int traces, const TraceRecord& rec)
    {
        for (int t = 0; t < traces; ++t)
            rig.Feed(rec);
        rig.frame.OnTimer(CMainFrame::kRecordingTimer);
        ++minute;
    }
    std::string Path(const char* name) const { return dir.path().toStdString() + "/" + name; }

    W2Rig rig;
    QTemporaryDir dir;
    int minute = 0;
};

TraceRecord W3rRecord(double base)
{
    return W2Record(3, [base](int p) { return base + p; });
}
} // namespace

class Wendle3Recording : public QObject
{
    Q_OBJECT

private slots:
    void theHeaderAndTheLinesAreReadBackByACsvReader()
    {
        W3rRig r;
        r.rig.app.Units().SetUnits(1);
        r.Start(r.Path("minutes.csv"));
        QVERIFY(r.rig.app.Recorder().IsRecording());
        QVERIFY(r.rig.frame.IsRecordingTimerOn());
        QCOMPARE(r.rig.ui.fileDialogs.size(), std::size_t(1));
        const zp::ui::FileDialogRequest& asked = r.rig.ui.fileDialogs[0].request;
        QCOMPARE(asked.filter, std::string("Comma Delimited Format (*.csv) | *.csv ||"));
        QCOMPARE(asked.defaultExt, std::string("csv"));
        QVERIFY(!asked.bOpen);
        QVERIFY(asked.bOverwritePrompt);
        // A point without a value in one trace: the others hold its maximum.
        TraceRecord holey = W3rRecord(-5.0);
        holey.values[1][1] = kWendleMissingValue;
        r.rig.Feed(W3rRecord(-10.0));
        r.rig.Feed(holey);
        r.Minute(1, W3rRecord(-8.0));
        r.Minute(0, W3rRecord(0.0)); // no traces: no line, but the minute counts
        r.Minute(2, W3rRecord(1.25));
        QCOMPARE(r.rig.app.Recorder().IntervalsCounted(), 3);
        r.rig.frame.UpdateCommands();
        r.rig.Command(F::ID_STOP_RECORDING)->trigger();
        QVERIFY(!r.rig.app.Recorder().IsRecording());
        QVERIFY(!r.rig.frame.IsRecordingTimerOn());

        const CViewerCsvReadBack csv = ViewerReadCsv(r.Path("minutes.csv"));
        QVERIFY(csv.bom);
        QVERIFY(csv.crlfOnly);
        QCOMPARE(csv.rows.size(), std::size_t(6)); // the header's four, then two lines
        QCOMPARE(csv.rows[0], (std::vector<std::string>{"Port 1"}));
        QCOMPARE(csv.rows[1], (std::vector<std::string>{"100"}));
        QCOMPARE(csv.rows[2], (std::vector<std::string>{"Units: dBm"}));
        QCOMPARE(csv.rows[3], (std::vector<std::string>{"", "50.000000", "51.000000", "52.000000", ""}));
        const auto stamp = [](int minute)
        {
            CZPDateTime t;
            t.SetOleDate(40555.0 + 10.0 / 24.0 + minute / 1440.0);
            std::string date;
            std::string time;
            (void)CZPDateTime::FormatDateOf(date, &t, TRUE, TRUE);
            (void)CZPDateTime::FormatTimeOf(time, &t, FALSE, TRUE);
            return date + " " + time;
        };
        // -5 - 48.75 = -53.75 at point 0; point 1 only from the two complete traces; point 2 -3 - 48.75.
        QCOMPARE(csv.rows[4],
                 (std::vector<std::string>{stamp(0) + " (3)", "-53.75", "-55.75", "-51.75", ""}));
        QCOMPARE(csv.rows[5], (std::vector<std::string>{stamp(2) + " (2)", "-47.5", "-46.5", "-45.5", ""}));
        QVERIFY(r.rig.ui.messageBoxes.empty());
    }

    void aPointMissingAllMinuteIsAnEmptyCell()
    {
        W3rRig r;
        r.Start(r.Path("holes.csv"));
        TraceRecord rec = W3rRecord(2.0);
        rec.values[1][2] = kWendleMissingValue;
        r.Minute(2, rec);
        r.rig.frame.OnStopRecording();
        const CViewerCsvReadBack csv = ViewerReadCsv(r.Path("holes.csv"));
        QCOMPARE(csv.rows.at(4).size(), std::size_t(5));
        QCOMPARE(csv.rows[4][1], std::string("2"));
        QCOMPARE(csv.rows[4][3], std::string(""));
    }

    void startThenCancelOpensNoFileAndRecordsNothing()
    {
        W3rRig r;
        r.Start("");
        QVERIFY(!r.rig.app.Recorder().IsRecording());
        QVERIFY(!r.rig.frame.IsRecordingTimerOn());
        r.Minute(1, W3rRecord(0.0));
        QCOMPARE(r.rig.app.Recorder().IntervalsCounted(), 0);
        QVERIFY(QDir(r.dir.path()).isEmpty());
        QVERIFY(r.rig.Command(F::ID_START_RECORDING)->isEnabled());
    }

    void aFileThatCannotBeOpenedIsToldAtStartAndNothingRecords()
    {
        W3rRig r;
        r.Start(r.Path("no-such-folder/minutes.csv"));
        QVERIFY(!r.rig.app.Recorder().IsRecording());
        QVERIFY(!r.rig.frame.IsRecordingTimerOn());
        QCOMPARE(r.rig.ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(r.rig.ui.messageBoxes[0].text,
                 r.Path("no-such-folder/minutes.csv") + "\nThe file or its folder was not found.");
    }

    void twoDaysEndTheRecordingBeforeLine2881()
    {
        // Traces every minute: 2880 minutes since the first line end it.
        {
            W3rRig r;
            r.Start(r.Path("days.csv"));
            for (int m = 0; m < 2885; ++m)
                r.Minute(1, W3rRecord(0.0));
            QVERIFY(!r.rig.app.Recorder().IsRecording());
            QCOMPARE(ViewerReadCsv(r.Path("days.csv")).rows.size(), std::size_t(4 + 2880));
        }
        // The first ten minutes without traces: more than 2880 counted intervals end it first.
        {
            W3rRig r;
            r.Start(r.Path("count.csv"));
            for (int m = 0; m < 10; ++m)
                r.Minute(0, W3rRecord(0.0));
            for (int m = 10; m < 2885; ++m)
                r.Minute(1, W3rRecord(0.0));
            QVERIFY(!r.rig.app.Recorder().IsRecording());
            QVERIFY(!r.rig.frame.IsRecordingTimerOn());
            QCOMPARE(ViewerReadCsv(r.Path("count.csv")).rows.size(), std::size_t(4 + 2871));
            // A second recording of the same run counts its own intervals.
            r.Start(r.Path("again.csv"));
            QVERIFY(r.rig.app.Recorder().IsRecording());
            r.Minute(1, W3rRecord(0.0));
            r.Minute(1, W3rRecord(0.0));
            QVERIFY(r.rig.app.Recorder().IsRecording());
            r.rig.frame.OnStopRecording();
            QCOMPARE(ViewerReadCsv(r.Path("again.csv")).rows.size(), std::size_t(4 + 2));
        }
    }

    void pauseStopsTheRecording()
    {
        W3rRig r;
        r.Start(r.Path("paused.csv"));
        r.rig.frame.UpdateCommands();
        r.rig.Command(F::ID_PAUSE)->trigger();
        QVERIFY(!r.rig.app.Recorder().IsRecording());
        QVERIFY(!r.rig.frame.IsRecordingTimerOn());
        r.rig.frame.UpdateCommands();
        QVERIFY(!r.rig.Command(F::ID_START_RECORDING)->isEnabled()); // halted
    }
};

ZP_QTEST_SUITE(Wendle3Recording, Wendle3Recording)

#include "Wendle3Recording.moc"
