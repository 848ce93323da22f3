// The export of the four 3D graphs: the Export command (no dialog before a graph was requested, the dialog in
// the export folder, the current directory left alone) and the file the holder of a graph type's set writes,
// read back. The holders are filled as a completed fetch leaves them; the file is written through the
// command.
#include "KestlingViewer2Rig.h"
#include "KestlingViewer3Csv.h"

#include "Client/Kestling/PSVExport.h"

#include "Ui/RecordingUiService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

namespace
{
constexpr double kKv3eMissing = kPSVMissingValue;
const long kKv3eNewest = static_cast<long>(KestlingUtc(2026, 6, 10, 22, 0));

// A set of rows, slot 0 the newest, of the record kind of the graph type.
void Kv3eHold(CKv2Rig& rig, int type, bool percentage, const std::vector<std::vector<double>>& rows)
{
    rig.app.SetPortUid(7);
    CGraphRequest request = Kv2Request(type, percentage ? 3 : 0);
    rig.frame->CurrentRequest() = request;
    const bool window = type == PSV_MULTI_DAY || type == PSV_MULTI_DAY_TIME_WINDOW;
    const long spacing = window ? 86400 : 3600;
    if (window)
    {
        std::vector<PSVMultDTWTrace> traces;
        for (std::size_t k = 0; k < rows.size(); ++k)
        {
            const long start = kKv3eNewest - spacing * static_cast<long>(k);
            PSVMultDTWTrace t = Kv2Trace<PSVMultDTWTrace>(start, start + spacing, rows[k]);
            t.windowOpen = 0;
            t.windowClose = 86400;
            traces.push_back(t);
        }
        rig.Holder(type).HoldTraces(request, percentage, traces);
    }
    else
        rig.Holder(type).HoldTraces(request, percentage, Kv2RowTraces(rows, kKv3eNewest, spacing));
}

// The Export command answered with path; the file read back.
CViewerCsvReadBack Kv3eExport(CKv2Rig& rig, const std::string& path)
{
    zp::ui::CRecordingUiService ui;
    ui.QueueFileName(path);
    rig.Command(CPSVMainFrame::ID_EXPORT);
    return ViewerReadCsv(path);
}

std::string Kv3eJoin(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "|";
    return text;
}
} // namespace

class KestlingViewer3Export : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        ::tzset();
    }

    void TheExportBeforeAnyGraphShowsNoDialog()
    {
        CKv2Rig rig;
        QTemporaryDir dir;
        const std::string path = dir.filePath("nothing.csv").toStdString();
        zp::ui::CRecordingUiService ui;
        ui.QueueFileName(path);
        rig.Command(CPSVMainFrame::ID_EXPORT);
        QVERIFY(ui.fileDialogs.empty());
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    // The dialog's start: the export folder when it is there, else the program's folder; the process's
    // current directory never moves.
    void TheDialogStartsInTheExportFolderAndLeavesTheCurrentDirectory()
    {
        CKv2Rig rig;
        Kv3eHold(rig, PSV_24_HOUR, false, {{1, 2, 3}});
        QTemporaryDir site;
        const std::string root = site.path().toStdString();
        const std::string program = QCoreApplication::applicationDirPath().toStdString() + "/";
        const QString before = QDir::currentPath();
        struct Case
        {
            bool exportsThere;
            std::string expected;
        };
        const Case cases[] = {{true, root + "/Exports/*.csv"}, {false, program + "*.csv"}};
        for (const Case& c : cases)
        {
            QVERIFY(Kv2UseClientFolder(root + "/Client"));
            std::filesystem::remove_all(root + "/Exports");
            if (c.exportsThere)
                QVERIFY(std::filesystem::create_directory(root + "/Exports"));
            zp::ui::CRecordingUiService ui;
            const std::string path = root + "/day.csv";
            ui.QueueFileName(path);
            rig.Command(CPSVMainFrame::ID_EXPORT);
            QCOMPARE(ui.fileDialogs.size(), std::size_t{1});
            const zp::ui::FileDialogRequest& asked = ui.fileDialogs[0].request;
            QCOMPARE(asked.fileName, c.expected);
            QVERIFY(!asked.bOpen);
            QCOMPARE(asked.defaultExt, std::string("csv"));
            QCOMPARE(asked.filter, std::string("Comma Delimited Format (*.csv) | *.csv ||"));
            QVERIFY(asked.bOverwritePrompt);
            QCOMPARE(QDir::currentPath(), before);
            QCOMPARE(ViewerReadCsv(path).lines.at(2), std::string("24 Hour"));
        }

        // The rule itself: a relative folder lies under the program's folder.
        QVERIFY(QDir(site.path()).mkpath("bin/Exports"));
        const std::string bin = root + "/bin";
        QCOMPARE(PSVExportStartName("Exports/", bin), bin + "/Exports/*.csv");
        QCOMPARE(PSVExportStartName("", bin), bin + "/*.csv");
        QCOMPARE(PSVExportStartName(root + "/gone/Exports/", bin), bin + "/*.csv");
        QCOMPARE(PSVExportStartName(bin + "/Exports", bin + "/"), bin + "/Exports/*.csv");
    }

    // The layout, under a decimal-comma locale: the header, the frequencies, the rows from slot n - 1 to
    // slot 0 (a row without values left out, missing cells empty), "%g" numbers, the empty last line.
    void TheFileHoldsTheHeaderTheFrequenciesAndTheRowsOldestFirst()
    {
        CKv2Rig rig;
        const double m = kKv3eMissing;
        Kv3eHold(rig, PSV_24_HOUR, false, {{5.5, 1000, 1000000}, {m, m, m}, {m, -3.25, m}, {1, 2, 3}});
        const CGetDataDialog& day = rig.Holder(PSV_24_HOUR);
        QTemporaryDir dir;
        const std::string path = dir.filePath("day.csv").toStdString();
        zp::ui::testing::CDecimalCommaLocale comma;
        QVERIFY2(comma.Error().empty(), comma.Error().c_str());
        const CViewerCsvReadBack csv = Kv3eExport(rig, path);
        comma.Restore();
        QVERIFY(csv.bom);
        QVERIFY(csv.crlfOnly);
        const std::vector<std::string> expected = {"Node 7 Port 1",
                                                   "UID: 7",
                                                   "24 Hour",
                                                   " ,5,10,15",
                                                   day.FirstLabel(3) + ",1,2,3",
                                                   day.FirstLabel(2) + ",,-3.25,",
                                                   day.FirstLabel(0) + ",5.5,1000,1e+06",
                                                   ""};
        QCOMPARE(Kv3eJoin(csv.lines), Kv3eJoin(expected));
        QVERIFY(ViewerFileBytes(path).size() > 4 &&
                ViewerFileBytes(path).substr(ViewerFileBytes(path).size() - 4) == "\r\n\r\n");
    }

    // Every amplitude in the user's unit, whatever the graph type; percentages as held.
    void EveryAmplitudeCarriesTheLevelOffsetAndPercentagesDoNot()
    {
        const char* names[] = {"Time Window Detail", "24 Hour", "Multi Day", "Multi Day Time Window"};
        const std::vector<double> held = {-10.5, 0, 12.25};
        for (int type = PSV_TIME_WINDOW_DETAIL; type <= PSV_MULTI_DAY_TIME_WINDOW; ++type)
            for (double offset : {0.0, -48.75, 60.0})
                for (bool percentage : {false, true})
                {
                    const std::string what = std::string(names[type - 2]) + " offset " +
                                             std::to_string(offset) + (percentage ? " %" : " level");
                    CKv2Rig rig;
                    rig.app.SetLevelOffset(offset);
                    Kv3eHold(rig, type, percentage, {held});
                    QTemporaryDir dir;
                    const CViewerCsvReadBack csv = Kv3eExport(rig, dir.filePath("graph.csv").toStdString());
                    QVERIFY2(csv.rows.size() == 6, what.c_str());
                    QCOMPARE(csv.lines[2], std::string(names[type - 2]));
                    const std::vector<std::string>& row = csv.rows[4];
                    QCOMPARE(row.at(0), rig.Holder(type).FirstLabel(0));
                    for (std::size_t j = 0; j < held.size(); ++j)
                        QVERIFY2(row.at(j + 1) == ViewerCFormat("%g", held[j] + (percentage ? 0.0 : offset)),
                                 (what + ": " + csv.lines[4]).c_str());
                }
    }

    // A larger set read back: every frequency and every value exact to "%g", missing cells empty, one row
    // per trace that has a value.
    void TheFileReadsBackAsTheHeldGrid()
    {
        CKv2Rig rig;
        rig.app.SetLevelOffset(60.0);
        std::vector<std::vector<double>> rows;
        for (int k = 0; k < 6; ++k)
        {
            std::vector<double> row;
            for (int j = 0; j < 9; ++j)
                row.push_back((j + k) % 5 == 0 ? kKv3eMissing
                                               : -37.123456789 + 3.3333333 * k + 0.0123457 * j);
            rows.push_back(row);
        }
        Kv3eHold(rig, PSV_MULTI_DAY_TIME_WINDOW, false, rows);
        const CGetDataDialog& set = rig.Holder(PSV_MULTI_DAY_TIME_WINDOW);
        QTemporaryDir dir;
        const CViewerCsvReadBack csv = Kv3eExport(rig, dir.filePath("window.csv").toStdString());
        QVERIFY(csv.bom);
        QVERIFY(csv.crlfOnly);
        QCOMPARE(csv.rows.size(), std::size_t{4 + 6 + 1});
        QCOMPARE(csv.rows[3].size(), std::size_t{10});
        QCOMPARE(csv.rows[3][0], std::string(" "));
        for (int j = 0; j < 9; ++j)
            QCOMPARE(Kv3Number(csv.rows[3][std::size_t(j + 1)]), std::optional<double>(5.0 + 5.0 * j));
        for (int r = 0; r < 6; ++r)
        {
            const int slot = 5 - r;
            const std::vector<std::string>& row = csv.rows[std::size_t(4 + r)];
            QCOMPARE(row.size(), std::size_t{10});
            QCOMPARE(row[0], set.FirstLabel(slot));
            for (int j = 0; j < 9; ++j)
            {
                const double v = set.Trace(slot)->stat[std::size_t(j)];
                const std::string& cell = row[std::size_t(j + 1)];
                if (v >= kKv3eMissing)
                    QVERIFY2(cell.empty(), cell.c_str());
                else
                    QCOMPARE(Kv3Number(cell), std::optional<double>(Kv3AsWritten(v + 60.0)));
            }
        }
        QCOMPARE(csv.lines.back(), std::string());
    }

    // A file that cannot be written to the end is reported as a file error, not left cut without a word.
    void AWriteFailureIsReported()
    {
        QVERIFY2(std::filesystem::exists("/dev/full"), "/dev/full (the device whose writes fail) is missing");
        CKv2Rig rig;
        Kv3eHold(rig, PSV_24_HOUR, false, {{1, 2, 3}});
        zp::ui::CRecordingUiService ui;
        rig.doc.ExportGraph(PSV_24_HOUR, "/dev/full");
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text,
                 std::string("There was not enough space on the disk to write /dev/full."));
    }
};

ZP_QTEST_SUITE(KestlingViewer3Export, KestlingViewer3Export)

#include "KestlingViewer3Export.moc"
