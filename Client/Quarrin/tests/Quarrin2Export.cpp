// The 3D view's CSV export: the FAT live levels in dBm, the FAP file of three ports, a hole and an
// interpolated cell whose value was missing, the historical FAP file's frequencies, the command's save
// dialog and a file that cannot be made.
#include "Quarrin2Rig.h"

#include "Client/Quarrin/QuarrinExport.h"

#include "Common/ZPInterfaceHelper.h"
#include "Registry/RegistryKey.h"

#include <QTemporaryDir>

namespace
{
using F = CMainFrame;

// "%f" prints six decimals, so -58.75 becomes "-58.750000"; the dBm cells are compared in this
// form, while the dBmV cells use the three decimals of Q2eF3.
std::string Q2eF(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// A level as the reads keep it, written "%.3f".
std::string Q2eF3(double level)
{
    char text[64];
    // The level goes through QuarrinRoundLevel before printing, so the expected text carries that
    // rounding and not only the cut to three decimals.
    std::snprintf(text, sizeof text, "%.3f", QuarrinRoundLevel(level));
    return text;
}
} // namespace

// Each test builds its own Q2Window, while the recording UI service and the temporary folder last
// for the whole class. For that reason each test writes a file name of its own, and the message
// boxes are counted from a number taken beforehand.
class Quarrin2Export : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_ui = std::make_unique<zp::ui::CRecordingUiService>(); }
    void init()
    {
        // New scratch hives come before each test and cleanup() drops them, because the last test
        // writes a value under HKEY_LOCAL_MACHINE that must not reach another test.
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>();
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { m_hives.reset(); }

    void aFatLiveExportInDbmWritesEachLevelLessFortyEightSeventyFive()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1, 1), S_OK);
        w.PushFAT(1, 6, -10.0);
        const std::string path = m_dir.filePath("fat.csv").toStdString();
        QCOMPARE(ExportQuarrinView(w.app, path), 0);
        const CViewerCsvReadBack csv = ViewerReadCsv(path);
        QVERIFY(csv.bom);
        QVERIFY(csv.crlfOnly);
        const std::vector<std::string>& lines = csv.lines;
        // One pushed trace gives four lines: the title, an empty line, the frequencies and the
        // trace.
        QCOMPARE(lines.size(), std::size_t(4));
        QCOMPARE(lines[0], std::string("3D Monitoring View Data"));
        QCOMPARE(lines[1], std::string());
        QCOMPARE(lines[2], std::string("Frequency,5.000,5.500,6.000,6.500,7.000,7.500,"));
        const auto cells = ViewerCsvCells(lines[3]);
        // Each row ends with a comma, so six values split into eight cells: the label, the values
        // at 1 to 6, and an empty last cell.
        QCOMPARE(cells.size(), std::size_t(8));
        QCOMPARE(cells[0], std::string("Amplitude (dBm)"));
        // The offset is taken after rounding: if -10.0 rounds to itself, the cell reads
        // "-58.750000".
        for (int p = 1; p <= 6; ++p)
            QCOMPARE(cells[static_cast<std::size_t>(p)], Q2eF(QuarrinRoundLevel(-10.0) - 48.75));
        QCOMPARE(cells[7], std::string());
    }

    void aFapExportOfThreePortsHasFiveLinesAfterTheTitle()
    {
        Q2Window w;
        QCOMPARE(w.Launch(3), S_OK);
        // One level for each port, repeated over six points, so a cell that lands in the wrong
        // port's line shows up as a different number.
        QuarrinReadReply reply = MakeQuarrinReply(6, {Q2Raw(-10), Q2Raw(-12), Q2Raw(-14)});
        SetQuarrinRaw(reply, 1, 2, kQuarrinRawMissing); // a hole inside port 1's line: interpolated
        w.Push(reply);
        const std::string path = m_dir.filePath("fap.csv").toStdString();
        QCOMPARE(ExportQuarrinView(w.app, path), 0);
        const auto lines = ViewerReadCsv(path).lines;
        QCOMPARE(lines.size(), std::size_t(6));
        QCOMPARE(lines[0], std::string("3D Monitoring View Data"));
        const std::string p1 = Q2eF3(-10.0);
        const std::string p2 = Q2eF3(-12.0);
        // Point index 2 counts from zero, so the gap is the third value after the label: two
        // levels, nothing, then three more levels.
        QCOMPARE(lines[3], "Port 1 (dBmV)," + p1 + "," + p1 + ",," + p1 + "," + p1 + "," + p1 + ",");
        QCOMPARE(lines[4],
                 "Port 2 (dBmV)," + p2 + "," + p2 + "," + p2 + "," + p2 + "," + p2 + "," + p2 + ",");
        // rfind with position 0 can match only at the start of the line, which makes this a
        // "begins with" test; the comma after the level makes sure the whole cell was compared.
        QCOMPARE(lines[5].rfind("Port 3 (dBmV)," + Q2eF3(-14.0) + ",", 0), std::size_t(0));
        // The interpolated cell is a value in the record but its missing flag holds: empty, two separators.
        std::lock_guard lock(w.app.RawData().Lock());
        // A value below kQuarrinMissingValue counts as present. An export that looked at the value
        // and not at the flag would fill this cell, and the check of port 1's line would fail. The
        // lock is declared after the window, so it is released before the window is destroyed.
        QVERIFY(w.app.RawData().FAPRecord().value[1][2] < kQuarrinMissingValue);
    }

    void aHoleOfAFatTraceLeavesTwoSeparatorsSideBySide()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1), S_OK);
        QuarrinReadReply reply = MakeQuarrinReply(5, {Q2Raw(-10)});
        SetQuarrinRaw(reply, 1, 2, kQuarrinRawMissing);
        w.Push(reply);
        const std::string path = m_dir.filePath("hole.csv").toStdString();
        QCOMPARE(ExportQuarrinView(w.app, path), 0);
        const auto cells = ViewerCsvCells(ViewerReadCsv(path).lines[3]);
        QCOMPARE(cells[3], std::string());
        // The filled neighbours show that the empty cell is the hole itself and not the end of a
        // short row.
        QVERIFY(!cells[2].empty() && !cells[4].empty());
    }

    void aHistoricalFapExportWritesAllNFrequencies()
    {
        Q2Window live;
        QCOMPARE(live.Launch(2), S_OK);
        live.Push(MakeQuarrinReply(8, {Q2Raw(-10), Q2Raw(-12)}));
        // Stands in for the label dialog: the comma expression stores the label, then returns true
        // as the accepted answer.
        live.frame->Snapshots().SetLabelPrompt([](std::string& label) { return label = "C", true; });
        QVERIFY(live.frame->Snapshots().SaveFAP());
        Q2Window historical;
        // The historical window has to have the catalogue with the saved snapshot before
        // OnHistorical looks for it.
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.frame->OnHistorical(true, 1, 77, "localhost"));
        const std::string path = m_dir.filePath("hist.csv").toStdString();
        QCOMPARE(ExportQuarrinView(historical.app, path), 0);
        const auto lines = ViewerReadCsv(path).lines;
        QCOMPARE(lines[0], std::string("3D Monitoring View Historical Data"));
        // Eight points in steps of 0.5 from 5.000 end at 5.0 + 7 * 0.5 = 8.500.
        QCOMPARE(lines[2], std::string("Frequency,5.000,5.500,6.000,6.500,7.000,7.500,8.000,8.500,"));
        QCOMPARE(lines.size(), std::size_t(5));
    }

    void theCommandOffersTheExportFolderAndSaysWhyAFileCannotBeMade()
    {
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client",
                                                   KEY_READ | KEY_WRITE, key),
                     ERROR_SUCCESS);
            // The export folder is derived from this value: the last folder, Client, gives way to
            // its sibling Exports, as the dialog's file name shows below.
            QCOMPARE(key.WriteString("ZephrinClientDir", "/srv/zephrin/Client/"), ERROR_SUCCESS);
        }
        Q2Window w;
        QCOMPARE(w.Launch(1, 0, true), S_OK);
        const std::size_t boxes = m_ui->messageBoxes.size();
        // The answer must be queued before the command runs, since the dialog takes it during
        // trigger(). Neither "missing" nor "folder" exists in the temporary directory, so the file
        // cannot be created.
        m_ui->QueueFileName(m_dir.filePath("missing/folder/x.csv").toStdString());
        w.Command(F::ID_EXPORT)->trigger();
        const auto& request = m_ui->fileDialogs.back().request;
        QCOMPARE(request.fileName, std::string("/srv/zephrin/Exports/*.csv"));
        QCOMPARE(request.filter, std::string("Comma Delimited Format (*.csv) | *.csv ||"));
        QCOMPARE(request.defaultExt, std::string("csv"));
        QVERIFY(request.bOverwritePrompt);
        QCOMPARE(m_ui->messageBoxes.size(), boxes + 1);
        QVERIFY(m_ui->messageBoxes.back().text.find("x.csv") != std::string::npos);
        // A running live view was paused for the dialog and runs again.
        QCOMPARE(w.server.gui.halts, 1);
        // One request comes from the launch and one from the restart after the dialog; the failed
        // export must not leave the view paused.
        QCOMPARE(w.server.gui.requests, 2);
        QVERIFY(w.app.IsMonitoring());
    }

private:
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    QTemporaryDir m_dir;
};

ZP_QTEST_SUITE(Quarrin2Export, Quarrin2Export)
#include "Quarrin2Export.moc"
