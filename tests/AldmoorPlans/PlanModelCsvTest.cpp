// Plan CSV files through CMonitoringPlanPersist against the recording plan editing in process: export then
// import, the file's form (mark, CR LF, 34 fields as Python's csv module reads them), every refusal of the
// reader as a table, and numbers under a decimal-comma locale.
#include "PlanModelFakes.h"

#include "Client/Aldmoor/Plans/MonitoringPlanPersist.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/PlanCsv.h"
#include "Common/ServerVersion.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace zp::client::test::plans;

namespace
{
constexpr int kCsvPort = 8411;
constexpr int kCsvTargetPort = 8412;
// The literals join without a separator, so a blank at the end of a piece belongs to the column
// name: "T2 " and "Status" give "T2 Status". Only the generated import files use this line; no
// test compares an exported heading with it.
constexpr const char* kCsvColumnsLine =
    "Freq Status,Frequency,Dwell,RBW,VBW,Detector Mode,T1 Status,Trigger T1 When,T1 Level,T1 Z,T1 X,T1 Y,T2 "
    "Status, Trigger T2 When,T2 Level,T2 Z,T2 X,T2 Y,T3 Status, Trigger T3 When,T3 Level,T3 Z,T3X,T3 Y,T4 "
    "Status, Trigger T4 When,T4 Level,T4 Z,T4 X,T4 Y,Int Thresh Status,Int. Thresh Metric,Trigger Int. "
    "Thresh "
    "When,Int.Thresh. Level";

// One measurement line: the 34 fields, some replaced (field index -> text).
std::string CsvLine(const std::string& freq, std::map<int, std::string> replaced = {})
{
    // Fields 0 to 5. Threshold t then starts at index 6 + 6 * t with status, when, level, Z, X and
    // Y, so the first threshold has its level at 8, Z at 9, X at 10 and Y at 11. The table rows
    // address fields by these indexes.
    std::vector<std::string> f = {"Enabled", freq, "20", "300", "100", "Maximum"};
    for (int t = 0; t < 4; ++t)
        f.insert(f.end(), {"Enabled", "Above", "10.00", "1", "0", "0"});
    // The integrated threshold takes fields 30 to 33, which completes 6 + 4 * 6 + 4 = 34.
    f.insert(f.end(), {"Disabled", "Average", "Above", "0.00"});
    // The index is not checked, so keys must stay within 0 to 33.
    for (const auto& [i, text] : replaced)
        f[static_cast<size_t>(i)] = text;
    std::string line;
    // The comma goes before each field but the first, as a trailing one would make a 35th field.
    // Nothing is quoted, so a replacement text that holds a comma would shift the fields after it.
    for (size_t i = 0; i < f.size(); ++i)
        line += (i ? "," : "") + f[i];
    return line;
}

// Two heading lines come before the rows and each line ends with eol, so n rows make n + 2 lines:
// no rows is the "2 lines" case and 250 rows are the "252 lines" case.
std::string CsvFile(const std::vector<std::string>& rows, const std::string& unit = "dBmV", bool bMark = true,
                    const char* eol = "\r\n")
{
    std::string text = bMark ? "\xEF\xBB\xBF" : "";
    text += "Units Of Measurement :," + unit + ",Monitoring :,Enabled" + eol;
    text += std::string(kCsvColumnsLine) + eol;
    for (const auto& r : rows)
        text += r + eol;
    return text;
}

// Distinct frequencies from 5.000 in steps of 0.2 MHz. Row 250 is 54.800 and row 251 is 55.000,
// both inside the card's 5 to 65 MHz, so the row count is the only thing an import can object to.
std::vector<std::string> CsvRows(int n)
{
    std::vector<std::string> rows;
    char f[32];
    for (int i = 0; i < n; ++i)
    {
        // The format follows the C locale. Under a decimal comma "5.200" would become "5,200" and
        // split into two fields, so this must run with a decimal point in force.
        std::snprintf(f, sizeof f, "%0.3f", 5.0 + 0.2 * i);
        rows.push_back(CsvLine(f));
    }
    return rows;
}

// Binary mode keeps the mark and each CR LF as written. A file that cannot be opened gives an
// empty string, not an error.
std::string CsvBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

class AldmoorPlanModelCsvTest : public QObject
{
    Q_OBJECT

    CPlanFakeSite m_site;
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    QTemporaryDir m_dir;

    // An unknown uid gets a new port with 250 free slots, which is how init creates the ports. The
    // reference holds until the ports are cleared.
    FakePlanPort& Port(int uid) { return m_site.plans->ports[uid]; }
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }
    void Write(const std::string& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before an import opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Imports the file onto the target port; the messages shown.
    std::vector<std::string> Import(const std::string& bytes)
    {
        const std::string path = Path("import.csv");
        Write(path, bytes);
        // Queued first, because the name has to be waiting when Import asks for a file.
        m_ui->QueueFileName(path);
        CMonitoringPlanPersist(kCsvTargetPort, m_site.PlanEdit()).Import();
        // Holds each message since m_ui was made or its list was last cleared. A test that exports
        // first has to clear the list or look at the last entry only.
        std::vector<std::string> texts;
        for (const auto& box : m_ui->messageBoxes)
            texts.push_back(box.text);
        return texts;
    }
    void Export(const std::string& path, int uid = kCsvPort)
    {
        m_ui->QueueFileName(path);
        CMonitoringPlanPersist(uid, m_site.PlanEdit()).Export();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_site.Start("127.0.84.11"), "the plan stand-ins in process");
        // Static because the override is given an address and is used long after this function has
        // returned.
        static const ZPServerVersion version{2, 5, 0};
        SetServerVersionOverride(&version);
        SetJbnPropertiesInterface(m_site.Properties());
    }
    void cleanupTestCase()
    {
        // The proxy and the override are withdrawn before Stop ends the run time that the proxy
        // belongs to.
        SetJbnPropertiesInterface(nullptr);
        SetServerVersionOverride(nullptr);
        m_site.Stop();
    }
    void init()
    {
        m_site.plans->ports.clear();
        m_site.plans->saves.clear();
        Port(kCsvPort);
        // An old measurement in slot 3, so that a successful import has something to delete. If it
        // were left behind, the count of present slots would come out one too high.
        Port(kCsvTargetPort).meas[3] = PlanPoint(3, 44.0);
        m_site.properties->minFreq = 5.0;
        m_site.properties->maxFreq = 65.0;
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
    }
    void cleanup() { m_ui.reset(); }

    // Export then import: the same measurements (levels to 0.01, frequencies to 0.001 MHz), renumbered by
    // frequency, the target's old measurement deleted, the monitoring state carried.
    void exportThenImport()
    {
        FakePlanPort& source = Port(kCsvPort);
        source.header.enabled = 0;
        // Slot order gives 10, 30.0004 and 20.5 MHz, which is not frequency order, so the import
        // has to sort before it fills slots 0 to 2.
        source.meas[5] = PlanPoint(5, 30.0004);
        source.meas[2] = PlanPoint(2, 10.0);
        source.meas[9] = PlanPoint(9, 20.5);
        // The values below differ from those PlanPoint sets (dwell 20, RBW 2, VBW 3, detector 1),
        // so a field that was dropped on the way would show as a default.
        auto& m = source.meas[2];
        m.enabled = 0;
        m.dwellTime = 1234;
        m.rbw = 3;
        m.vbw = 5;
        m.detMode = 0;
        // Two decimals cannot hold -12.345. It returns as -12.34 or -12.35, and the tolerance of
        // 0.0051 accepts either.
        m.measLimit[1] = B::MONITORING_PLAN_MEAS_LIMIT_TAG{1, 0, -12.345, 7, 3, 9};
        // 98.996 is written as 99.00, the edge of the accepted range, and must still be imported.
        m.measLimit[3] = B::MONITORING_PLAN_MEAS_LIMIT_TAG{0, 1, 98.996, 1000, 1000, 1000};
        m.archLimit[0] = B::MONITORING_PLAN_ARCH_LIMIT_TAG{1, 2, 0, 3.333};
        const std::string path = Path("roundtrip.csv");
        Export(path);
        QCOMPARE(m_ui->messageBoxes.back().text, std::string("Monitoring Plan Successfully Exported!"));
        QCOMPARE(m_ui->fileDialogs.back().request.bOpen, false);
        QCOMPARE(m_ui->fileDialogs.back().request.defaultExt, std::string("csv"));
        // Removes the export's message so that the comparison below sees the import's alone.
        m_ui->messageBoxes.clear();
        const auto texts = Import(CsvBytes(path));
        QCOMPARE(texts, std::vector<std::string>{"Monitoring Plan Successfully Imported!"});
        const FakePlanPort& target = Port(kCsvTargetPort);
        QCOMPARE(target.PresentCount(), 3);
        QCOMPARE(target.header.enabled, 0);
        const double freqs[] = {10.0, 20.5, 30.0};
        for (size_t i = 0; i < 3; ++i)
        {
            QCOMPARE(target.meas[i].present, 1);
            QVERIFY(std::fabs(target.meas[i].freq - freqs[i]) < 0.0005);
        }
        const auto& back = target.meas[0];
        QCOMPARE(back.enabled, short(0));
        QCOMPARE(back.dwellTime, 1234);
        QCOMPARE(back.rbw, short(3));
        QCOMPARE(back.vbw, short(5));
        QCOMPARE(back.detMode, short(0));
        QCOMPARE(back.measLimit[1].state, short(1));
        QCOMPARE(back.measLimit[1].relationalOp, short(0));
        QVERIFY(std::fabs(back.measLimit[1].level - -12.345) <= 0.0051);
        QCOMPARE(back.measLimit[1].time, 7);
        QCOMPARE(back.measLimit[1].numViolations, short(3));
        QCOMPARE(back.measLimit[1].resetTime, 9);
        QVERIFY(std::fabs(back.measLimit[3].level - 98.996) <= 0.0051);
        QCOMPARE(back.archLimit[0].state, short(1));
        QCOMPARE(back.archLimit[0].statID, short(2));
        QCOMPARE(back.archLimit[0].relationalOp, short(0));
        QVERIFY(std::fabs(back.archLimit[0].level - 3.333) <= 0.0051);
        QCOMPARE(target.meas[3].present, 0); // the old measurement
    }

    // The exported file: the mark, CR LF, and 34 fields on every measurement line as Python's csv module
    // reads it; the same file without the mark imports alike.
    void exportedFileForm()
    {
        Port(kCsvPort).meas[0] = PlanPoint(0, 12.0);
        Port(kCsvPort).meas[1] = PlanPoint(1, 13.0);
        const std::string path = Path("form.csv");
        Export(path);
        const std::string bytes = CsvBytes(path);
        QVERIFY(bytes.rfind("\xEF\xBB\xBF", 0) == 0);
        size_t lf = 0, crlf = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n')
            {
                ++lf;
                crlf += i > 0 && bytes[i - 1] == '\r';
            }
        // Two heading lines and two measurements.
        QCOMPARE(lf, size_t(4));
        QCOMPARE(crlf, lf);
        QProcess python;
        // The utf-8-sig encoding drops the mark, so the first cell is the bare label, and
        // newline='' leaves the line ends to the csv module. The first two rows are skipped
        // because they are headings.
        python.start("python3", {"-c",
                                 "import csv,sys\n"
                                 "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
                                 "print(rows[0][0]+'|'+' '.join(str(len(r)) for r in rows[2:]))",
                                 QString::fromStdString(path)});
        // Without a python3 on the path the process never finishes properly and the test fails
        // here.
        QVERIFY2(python.waitForFinished(30000) && python.exitCode() == 0, "python3 reads the file");
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("Units Of Measurement :|34 34"));
        m_ui->messageBoxes.clear();
        // Cuts the three bytes of the mark.
        const auto texts = Import(bytes.substr(3));
        QCOMPARE(texts, std::vector<std::string>{"Monitoring Plan Successfully Imported!"});
        QCOMPARE(Port(kCsvTargetPort).PresentCount(), 2);
    }

    void importTable_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message"); // empty: imported
        // In an imported row an empty list stands for the full plan of 250 measurements; in a
        // refused row it is not looked at.
        QTest::addColumn<QList<double>>("freqs");
        const QString ok;
        auto b = [](const std::string& s) { return QByteArray::fromStdString(s); };
        QTest::newRow("2 lines")
            << b(CsvFile({}))
            << "Cannot import the Monitoring Plan since there are no frequencies available in "
               "the selected file! "
            << QList<double>{};
        QTest::newRow("3 lines") << b(CsvFile({CsvLine("12.000")})) << ok << QList<double>{12.0};
        QTest::newRow("252 lines") << b(CsvFile(CsvRows(250))) << ok << QList<double>{};
        QTest::newRow("253 lines")
            << b(CsvFile(CsvRows(251)))
            << "Cannot import the Monitoring Plan since there are more than 250 frequencies "
               "available in the selected file! "
            << QList<double>{};
        // The line still has 34 fields, but the empty dwell leaves two commas side by side, and
        // that alone gets the message about the parameter count.
        QTest::newRow("two commas")
            << b(CsvFile({CsvLine("12.000", {{2, ""}})}))
            << "The file contains incorrect number of measurement parameters . Please verify!"
            << QList<double>{};
        QTest::newRow("enabled in any case")
            << b(CsvFile({CsvLine("12.000", {{0, "eNaBlEd"}, {6, "ENABLED"}})})) << ok << QList<double>{12.0};
        // RBW must match one of the listed texts exactly; a leading number followed by a blank is
        // not enough.
        QTest::newRow("RBW with a blank")
            << b(CsvFile({CsvLine("12.000", {{3, "1000 "}})}))
            << "At least one of the monitoring plan measurements contains an invalid "
               "RBW. The value should be one of the following : 1000/300/30."
            << QList<double>{};
        // The step is not the nearest one: 2.9 kHz above 10 MHz falls back to 10.0, whereas 3.4
        // kHz in the next row goes up to 10.005.
        QTest::newRow("10.0029 cut") << b(CsvFile({CsvLine("10.0029")})) << ok << QList<double>{10.0};
        QTest::newRow("10.0034 up") << b(CsvFile({CsvLine("10.0034")})) << ok << QList<double>{10.005};
        // A level in dBuV is 60 above the same level in dBmV, so 159 is +99 dBmV and just fits,
        // while 160 in the next row is +100 and is refused.
        QTest::newRow("dBuV 159") << b(CsvFile({CsvLine("12.000", {{8, "159"}})}, "dBuV")) << ok
                                  << QList<double>{12.0};
        QTest::newRow("dBuV 160")
            << b(CsvFile({CsvLine("12.000", {{8, "160"}})}, "dBuV"))
            << "At least one of the monitoring plan measurements contains an invalid Threshold 1 "
               "level. The value should lie within the range of -99 dBmV to +99 dBmV."
            << QList<double>{};
        // The equal frequencies are not on neighbouring lines, so comparing each line with the one
        // before it would miss them.
        QTest::newRow("one frequency twice")
            << b(CsvFile({CsvLine("12.000"), CsvLine("30.000"), CsvLine("12.000")}))
            << "Duplicate frequencies in Plan not allowed!" << QList<double>{};
        // Neither the mark nor CR LF is required. The rows are in falling order and are expected
        // in slots 0 and 1 in rising order.
        QTest::newRow("LF only") << b(CsvFile({CsvLine("12.000"), CsvLine("11.000")}, "dBmV", false, "\n"))
                                 << ok << QList<double>{11.0, 12.0};
        QTest::newRow("out of the card's range")
            << b(CsvFile({CsvLine("65.004")}))
            << "At least one of the monitoring plan measurements contains an invalid Frequency value.\nThe "
               "frequency value should be within the range of 5.0 MHz to 65.0 MHz."
            << QList<double>{};
        // Z "abc" counts as 0, and X 9 is above the line's Y of 0; neither stops the import.
        QTest::newRow("no number reads 0, X above Y kept")
            << b(CsvFile({CsvLine("12.000", {{9, "abc"}, {10, "9"}})})) << ok << QList<double>{12.0};
        QTest::newRow("unit") << b(CsvFile({CsvLine("12.000")}, "mV"))
                              << "The file contains invalid unit of measurement. Please verify!"
                              << QList<double>{};
    }
    void importTable()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(QList<double>, freqs);
        const auto texts = Import(file.toStdString());
        // An import shows exactly one message, whether it succeeds or is refused.
        QCOMPARE(texts.size(), size_t(1));
        const FakePlanPort& target = Port(kCsvTargetPort);
        if (!message.isEmpty())
        {
            QCOMPARE(QString::fromStdString(texts[0]), message);
            QVERIFY(m_site.plans->saves.empty());                // nothing saved
            QCOMPARE(m_ui->messageBoxes[0].type & 0xF0u, 0x10u); // the error icon
            return;
        }
        QCOMPARE(texts[0], std::string("Monitoring Plan Successfully Imported!"));
        if (freqs.isEmpty())
        {
            QCOMPARE(target.PresentCount(), 250);
            return;
        }
        QCOMPARE(target.PresentCount(), static_cast<int>(freqs.size()));
        // The tolerance is far below 5 kHz, so a frequency that missed its step fails.
        for (int i = 0; i < freqs.size(); ++i)
            QVERIFY2(std::fabs(target.meas[static_cast<size_t>(i)].freq - freqs[i]) < 1e-9,
                     std::to_string(target.meas[static_cast<size_t>(i)].freq).c_str());
    }

    // A level written under a locale with a decimal comma still has a point; the file reads back alike.
    void decimalCommaLocale()
    {
        zp::ui::testing::CDecimalCommaLocale comma;
        QVERIFY2(comma.Error().empty(), comma.Error().c_str());
        char probe[32];
        // Shows that the locale really changes number formatting; otherwise the test could pass
        // without testing anything.
        std::snprintf(probe, sizeof probe, "%0.1f", 1.5);
        Port(kCsvPort).meas[0] = PlanPoint(0, 12.25);
        Port(kCsvPort).meas[0].measLimit[0].level = -3.5;
        const std::string path = Path("comma.csv");
        Export(path);
        const std::string bytes = CsvBytes(path);
        const auto texts = Import(bytes);
        // Restored before the comparisons, because a failing one returns from the function at
        // once.
        comma.Restore();
        QCOMPARE(std::string(probe), std::string("1,5")); // the locale was in force
        // PlanPoint's RBW 2, VBW 3 and detector 1 appear as 300, 100 and Maximum, and its first
        // threshold, with state 0 and operator 1, as Disabled and Above.
        QVERIFY2(bytes.find("Enabled,12.250,20,300,100,Maximum,Disabled,Above,-3.50,") != std::string::npos,
                 bytes.c_str());
        // The export's message is still first in the list, hence the last one. The level can be
        // compared exactly below because -3.5 has no rounding in two decimals or in binary.
        QCOMPARE(texts.back(), std::string("Monitoring Plan Successfully Imported!"));
        QCOMPARE(Port(kCsvTargetPort).meas[0].measLimit[0].level, -3.5);
    }

    // Nothing to export: the message and no file, no file dialog.
    void emptyPlanExportsNothing()
    {
        const std::string path = Path("nothing.csv");
        Export(path);
        QCOMPARE(m_ui->messageBoxes.size(), size_t(1));
        QCOMPARE(m_ui->messageBoxes[0].text,
                 std::string("The selected port does not have any monitoring plans to export!"));
        QVERIFY(m_ui->fileDialogs.empty());
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    // The file dialog's folder: the client folder cut before its last "Client", then Exports.
    void proposedName()
    {
        // Only the last "Client" is cut, so the folder of the same name further up stays. A path
        // without the word, as below, is kept whole.
        QCOMPARE(CMonitoringPlanPersist::ProposedName("/opt/zp/Client/bin/Client"),
                 std::string("/opt/zp/Client/bin/Exports/*.csv"));
        QCOMPARE(CMonitoringPlanPersist::ProposedName("/srv/site"), std::string("/srv/site/Exports/*.csv"));
    }

    // The leading-number reading and the 5 kHz step on their own.
    void leadingNumbers()
    {
        // Leading blanks and one sign are accepted and reading stops at the first character that
        // does not fit. With no digits after that, as in "dB" or "+-3", the result is 0 and not an
        // error.
        QCOMPARE(PlanCsvLeadingDouble("  -12.5dB"), -12.5);
        QCOMPARE(PlanCsvLeadingDouble("+3"), 3.0);
        QCOMPARE(PlanCsvLeadingDouble("dB"), 0.0);
        QCOMPARE(PlanCsvLeadingDouble("+-3"), 0.0);
        QCOMPARE(PlanCsvLeadingWhole(" 42x"), 42LL);
        QCOMPARE(PlanCsvFiveKhzStep(10.0029), 10.0);
        QCOMPARE(PlanCsvFiveKhzStep(10.0034), 10.005);
        QCOMPARE(PlanCsvFiveKhzStep(10.0011), 10.0);
        QCOMPARE(PlanCsvFiveKhzStep(10.0049), 10.005);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
ZP_QTEST_SUITE(AldmoorPlanModelCsv, AldmoorPlanModelCsvTest)
#include "PlanModelCsvTest.moc"
