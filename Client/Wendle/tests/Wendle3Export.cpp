// The trace export offscreen: a live view's last trace with the average and maximum-hold traces shown or
// hidden, in dBmV and dBm, a one-point trace and a point without a value; a historical view's chart series;
// each file read back by a CSV reader.
#include "Wendle3Rig.h"

#include "Client/Wendle/MVSnapshot.h"
#include "Client/Wendle/WendleExport.h"

#include "Registry/RegistryKey.h"

#include <QTemporaryDir>

namespace
{
using F = CMainFrame;

// Gives an expected row a type. A braced list cannot be an argument of QCOMPARE by itself, because
// the preprocessor would split it at its commas; inside this call's parentheses it stays whole.
std::vector<std::string> W3eRow(std::initializer_list<std::string> cells)
{
    return cells;
}

// Export through the command, the dialog answered with path; the file read back.
CViewerCsvReadBack W3eExport(W2Rig& rig, const std::string& path)
{
    // The answer has to be queued before the command runs, since the file is read back as soon as
    // the trigger returns. With nothing queued the dialog counts as cancelled.
    rig.ui.QueueFileName(path);
    rig.Command(F::ID_EXPORT)->trigger();
    return ViewerReadCsv(path);
}
} // namespace

class Wendle3Export : public QObject
{
    Q_OBJECT

private slots:
    // Tells two kinds of missing data apart. A point without a value gives an empty cell in its
    // row, while a hidden trace gives a cell with one space for each point.
    void aLiveExportWithTheOtherTracesHiddenWritesBlankCells()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        TraceRecord rec = W2Record(3, [](int p) { return -10.0 + p / 4.0; });
        // The levels would be -10.000, -9.750 and -9.500; the middle one is taken out and has to
        // leave its column in place, so that -9.500 still stands under 52.000.
        rec.values[1][1] = kWendleMissingValue;
        rig.Feed(rec);
        QTemporaryDir dir;
        const CViewerCsvReadBack csv = W3eExport(rig, dir.path().toStdString() + "/live.csv");
        QVERIFY(csv.bom);
        QVERIFY(csv.crlfOnly);
        QCOMPARE(csv.rows.size(), std::size_t(6));
        QCOMPARE(csv.rows[0], W3eRow({"Monitoring View Data"}));
        QCOMPARE(csv.rows[1], W3eRow({""}));
        // The last, empty cell comes from a separator after the final value. The title row has
        // none.
        QCOMPARE(csv.rows[2], W3eRow({"Frequency", "50.000", "51.000", "52.000", ""}));
        QCOMPARE(csv.rows[3], W3eRow({"Normal (dBmV)", "-10.000", "", "-9.500", ""}));
        QCOMPARE(csv.rows[4], W3eRow({"Average (dBmV)", " ", " ", " ", ""}));
        QCOMPARE(csv.rows[5], W3eRow({"Maximum (dBmV)", " ", " ", " ", ""}));
        // Paused around the dialog, running again.
        QCOMPARE(rig.server.manager->halts, 1);
        QVERIFY(rig.frame.IsRunning());
        // The dialog starts in the site's export folder.
        QCOMPARE(rig.ui.fileDialogs.size(), std::size_t(1));
        QCOMPARE(rig.ui.fileDialogs[0].request.filter,
                 std::string("Comma Delimited Format (*.csv) | *.csv ||"));
    }

    // The rig is made before the key is written, because it brings the scratch registry hives. The
    // folder is found beside the client's own: Client/ is replaced by Exports/.
    void theDialogStartsInTheExportFolder()
    {
        W2Rig rig;
        zp::reg::CRegistryKey key;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client",
                                               KEY_READ | KEY_WRITE, key),
                 ERROR_SUCCESS);
        QCOMPARE(key.WriteString("ZephrinClientDir", "/srv/zephrin/Client/"), ERROR_SUCCESS);
        QVERIFY(rig.Launch());
        rig.Command(F::ID_EXPORT)->trigger(); // Cancel
        QCOMPARE(rig.ui.fileDialogs.at(0).request.fileName, std::string("/srv/zephrin/Exports/*.csv"));
    }

    void dBmShiftsTheNormalRowAndTheOthersAreAsHeld()
    {
        W2Rig rig;
        QVERIFY(rig.app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "Port 1", 42, 0, 1) == 0);
        // Both traces are switched on before the first record, so that both records count in them.
        rig.app.AverageTrace().Show(true);
        rig.app.MaxHoldTrace().Show(true);
        rig.Feed(W2Record(2, [](int p) { return 10.0 + p; }));
        rig.Feed(W2Record(2, [](int p) { return 20.0 - p; }));
        QTemporaryDir dir;
        const CViewerCsvReadBack csv = W3eExport(rig, dir.path().toStdString() + "/dbm.csv");
        // The last record holds 20 and 19 dBmV, and the rows show values 48.75 lower: 20 - 48.75 =
        // -28.75.
        QCOMPARE(csv.rows[3], W3eRow({"Normal (dBm)", "-28.750", "-29.750", ""}));
        // The averages are (10 + 20) / 2 and (11 + 19) / 2, both 15, which gives 15 - 48.75 =
        // -33.75. The maximum row keeps the larger of each pair, 20 and 19, and so equals the
        // normal row. The shift must be applied just once to each row.
        QCOMPARE(csv.rows[4], W3eRow({"Average (dBm)", "-33.750", "-33.750", ""}));
        QCOMPARE(csv.rows[5], W3eRow({"Maximum (dBm)", "-28.750", "-29.750", ""}));
    }

    // The smallest trace: each row has its title, one value and the closing empty cell, and the
    // hidden average still writes its single space.
    void aOnePointTraceGivesOneValuePerRow()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        rig.app.MaxHoldTrace().Show(true);
        rig.Feed(W2Record(1, [](int) { return 3.5; }));
        QTemporaryDir dir;
        const CViewerCsvReadBack csv = W3eExport(rig, dir.path().toStdString() + "/one.csv");
        QCOMPARE(csv.rows[2], W3eRow({"Frequency", "50.000", ""}));
        QCOMPARE(csv.rows[3], W3eRow({"Normal (dBmV)", "3.500", ""}));
        QCOMPARE(csv.rows[4], W3eRow({"Average (dBmV)", " ", ""}));
        QCOMPARE(csv.rows[5], W3eRow({"Maximum (dBmV)", "3.500", ""}));
    }

    void aHistoricalExportWritesTheChartsSeries()
    {
        W2Rig live;
        QVERIFY(live.Launch());
        live.app.MaxHoldTrace().Show(true);
        live.Feed(W2Record(4, [](int p) { return 1.0 + p; }));
        live.Feed(W2Record(4, [](int p) { return 2.0 - p; }));
        // Replaces the label dialog, so that Save gets its label without a window to answer.
        live.app.Snapshot().SetLabelPrompt(
            [](std::string& label)
            {
                label = "x";
                return true;
            });
        QVERIFY(live.app.Snapshot().Save());
        // The second rig makes no hives of its own and works in those of the live rig, which stays
        // alive throughout. The catalogue is handed over after Save, when it holds the snapshot.
        W2Rig historical(false, true, false);
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.app.WendleHistorical(1, 5, ""));
        QTemporaryDir dir;
        const CViewerCsvReadBack csv = W3eExport(historical, dir.path().toStdString() + "/historical.csv");
        // A historical view has no running measurement, so the export has nothing to pause.
        QCOMPARE(historical.server.manager->halts, 0);
        QCOMPARE(csv.rows.size(), std::size_t(6));
        // The frequencies of series 2 (maximum hold), the last of 1 to 3 shown.
        QCOMPARE(csv.rows[2], W3eRow({"Frequency", "50.000", "51.000", "52.000", "53.000", ""}));
        QCOMPARE(csv.rows[3], W3eRow({"Normal (dBmV)", "2.000", "1.000", "0.000", "-1.000", ""}));
        QCOMPARE(csv.rows[4], W3eRow({"Average (dBmV)", ""})); // hidden when saved: no values
        // The records were 1, 2, 3, 4 and 2, 1, 0, -1, so the larger of each pair is 2, 2, 3, 4.
        // The normal row shows the second record alone.
        QCOMPARE(csv.rows[5], W3eRow({"Maximum (dBmV)", "2.000", "2.000", "3.000", "4.000", ""}));
    }
};

ZP_QTEST_SUITE(Wendle3Export, Wendle3Export)

#include "Wendle3Export.moc"
