// The analyzer's record: the writer's bytes, export then import in a time zone with daylight time and under
// 12-hour and 24-hour locales, the reader's checks, fallbacks and messages on records written by hand, the
// Export command's dialog, and the file's open and write failures.
#include "Tolvane3Support.h"

#include "Client/Tolvane/DemodAnalyzerView.h"

#include "Registry/Registry.h"
#include "Time/LocaleFormat.h"
#include "Time/TimeZone.h"
#include "UiTesting.h"

#include <QTemporaryDir>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// 2026-06-01 12:00:00 UTC and on, one packet a second.
constexpr std::uint32_t kRecordT0 = 1780315200;

// Used by roundTrip, which must pass under both sets: the record's own times stay month-first with
// AM or PM (parseDateTime shows the reader refuses the other forms), so neither side may take its
// date format from the locale.
const LOCALE_TIME_FORMATS kRecord12Hour{"%m/%d/%y", "%A %B %e %Y", "%I:%M:%S %p", "%I:%M %p"};
const LOCALE_TIME_FORMATS kRecord24Hour{"%d.%m.%Y", "%A %e %B %Y", "%H:%M:%S", "%H:%M"};

// Message texts the recording service saw, in order.
std::vector<std::string> RecordTexts(const zp::ui::CRecordingUiService& ui)
{
    // A copy of the texts, so a test can compare the whole list at once; that also proves that no
    // further message came up, and an empty list means there was none.
    std::vector<std::string> texts;
    for (const auto& box : ui.messageBoxes)
        texts.push_back(box.text);
    return texts;
}
} // namespace

// In the import tests a document is exported or a record is built as lines, then read into a
// second document, whose exit codes and recorded messages are compared. Line indexes count from 0:
// 0 to 24 are the header, packets start at 25.
class Tolvane3Record : public QObject
{
    Q_OBJECT

    // A paused live run: settings applied, n packets of two modes, the marker on the given index.
    void FillRun(Tolvane3Doc& run, int packets, int marker, short units = 0)
    {
        // Launch comes first because the settings and packets go into a live document; collection
        // is then stopped so that only the packets added below are in the store. A failed QVERIFY
        // returns from this helper alone, not from the calling test.
        run.Launch(units);
        run.doc.StopCollection();
        // The 456 Hz beyond a whole kilohertz are there on purpose: the record drops them. Level
        // 329 is 3.29 dBmV, in hundredths.
        QVERIFY(run.doc.ApplyQamProperties({22123456, 329, 0, 1280, DEMOD_64QAM}));
        (void)run.doc.ApplyStripChartProperties({0, 5, MER_TRIGGER_FILTER, 2829});
        // Values differ from packet to packet, so a swapped or lost one shows. For k = 1 this
        // gives 64QAM, MER 25.29, level 4.22 and one symbol pair. With 40 packets the 28.29
        // trigger falls between k = 11 (28.19) and k = 12 (28.48), so the filter has packets on
        // both sides.
        for (int k = 0; k < packets; ++k)
            run.Add(Tolvane3Packet(k % 3 == 0 ? DEMOD_QPSK : DEMOD_64QAM, 2500 + 29 * k, 429 - 7 * k,
                                   kRecordT0 + static_cast<std::uint32_t>(k), k % 5));
        // Set directly in the shared state. 0 and negative values are packet indexes: 40 packets
        // are reached as 0 down to -39.
        run.doc.State().marker = marker;
    }
    // One temporary folder serves the whole class, so files stay until its end. A test that needs
    // a missing file must use a name no other test writes.
    std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }
    // The record of a paused run of three packets, as lines to break.
    std::vector<std::string> GoodLines()
    {
        // Three packets after 25 header lines make 28 lines, indexes 0 to 27. The marker is on -1,
        // the middle packet. good.csv is overwritten at each call.
        Tolvane3Doc run;
        FillRun(run, 3, -1);
        run.doc.ExportRecord(Path("good.csv"));
        return Tolvane3Lines(Path("good.csv"));
    }
    // Imports the lines into a new document; its exit codes.
    std::vector<int> Import(Tolvane3Doc& shown, const std::vector<std::string>& lines)
    {
        // An empty result means the import was accepted; {-1} means it was refused.
        Tolvane3WriteLines(Path("in.csv"), lines);
        shown.doc.LaunchDemodAnalyzerImport(Path("in.csv"), 4242, "srv");
        return shown.Quits();
    }

    QTemporaryDir m_dir;
    // Made once with the test object, not per test, so the registry value set by exportCommand is
    // not cleared between tests.
    zp::ui::testing::CScratchHives m_hives;
    // Held by pointer so that the zone rule begins in initTestCase and ends in cleanupTestCase,
    // not with the life of the test object.
    std::unique_ptr<CScopedTimeZoneRule> m_zone;

private slots:
    void initTestCase()
    {
        // Needed before the tests that build a view: Qt widgets cannot be created without an
        // application object.
        EnsureTestApplication();
        // Daylight time in June: local time is not UTC, so every conversion is seen.
        m_zone = std::make_unique<CScopedTimeZoneRule>("EST5EDT,M3.2.0,M11.1.0");
        QVERIFY(m_zone->IsSet());
    }
    void cleanupTestCase() { m_zone.reset(); }

    // The mark, then CR LF after every line; "dBµV" is written as two UTF-8 bytes for the µ.
    void bytesAndLineEnds()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        FillRun(run, 2, 0);
        run.doc.ExportRecord(Path("bytes.csv"));
        const std::string bytes = Tolvane3ReadBytes(Path("bytes.csv"));
        // Checked on the raw bytes, because the line list below comes without the mark and without
        // line ends.
        QCOMPARE(bytes.substr(0, 3), std::string("\xEF\xBB\xBF"));
        QCOMPARE(bytes.substr(bytes.size() - 2), std::string("\r\n"));
        int lines = 0;
        // Looking at the byte before each line feed is within bounds: the three bytes of the mark
        // come before the first line.
        for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at, ++lines)
            QCOMPARE(bytes[at - 1], '\r');
        // 25 header lines and one line for each of the two packets.
        QCOMPARE(lines, 25 + 2);
        QVERIFY(ui.messageBoxes.empty());
        const auto all = Tolvane3Lines(Path("bytes.csv"));
        QCOMPARE(all[0], std::string("Lumivex Analyzer Record"));
        QCOMPARE(all[1], std::string("QNB,srv"));
        QCOMPARE(all[2], std::string("Port,Node 7"));
        QCOMPARE(all[4], std::string("Frequency (MHz),22.123"));
        QCOMPARE(all[5], std::string("Carrier Level (dBmV),3.29"));
        QCOMPARE(all[7], std::string("Sym/BW,1.28 / 1.6"));
        QCOMPARE(all[8], std::string("Mode,64QAM"));
        QCOMPARE(all[9], std::string("MER Top (dB),30.00"));
        QCOMPARE(all[12], std::string("MER Filter Trigger,28.29"));
        QCOMPARE(all[23], std::string("================"));
        QCOMPARE(all[24].substr(0, 52), std::string("Date/Time,Carrier Level (dBmV),Raw MER,Type,Symbols,"));
        // 1028 commas separate 1029 fields: five fixed ones, then 1024, which is room for 512
        // pairs of symbol values.
        QCOMPARE(std::count(all[24].begin(), all[24].end(), ','), 1028);
        // The first packet at 8:00:00 in the morning, daylight time; one symbol pair.
        QCOMPARE(all[25], std::string("6/1/2026 8:00:00 AM,4.29,25.00,QPSK,0"));
        // From FillRun with k = 1: 429 - 7 = 422 gives 4.22 and 2500 + 29 = 2529 gives 25.29. The
        // symbol count is 1, so exactly two values follow it.
        QCOMPARE(all[26], std::string("6/1/2026 8:00:01 AM,4.22,25.29,64QAM,1,0,-1"));
    }

    // Export of a paused run, then import: the same values, packets and marker, in both locale forms.
    void roundTrip_data()
    {
        // Qt Test calls this function first and runs roundTrip once per row; the column names and
        // types must match the QFETCH lines there.
        QTest::addColumn<bool>("twentyFour");
        QTest::addColumn<int>("units");
        QTest::newRow("12-hour locale, dBmV") << false << 0;
        QTest::newRow("24-hour day-first locale (mended), dBm") << true << 1;
    }
    void roundTrip()
    {
        QFETCH(bool, twentyFour);
        QFETCH(int, units);
        // Stays in force to the end of the test, so export and import both run under the same
        // locale.
        CScopedLocaleTimeFormats formats(twentyFour ? kRecord24Hour : kRecord12Hour);
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        FillRun(run, 40, -7, static_cast<short>(units));
        run.doc.ExportRecord(Path("trip.csv"));
        Tolvane3Doc shown;
        // Both documents work in the same units, set here before the launch because the launch
        // itself performs the import.
        shown.doc.State().units = units;
        shown.doc.LaunchDemodAnalyzerImport(Path("trip.csv"), 4242, "srv");
        QCOMPARE(shown.Quits(), std::vector<int>{});
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{});
        QCOMPARE(shown.sink.title, std::string("Lumivex Analyzer - Node 7"));
        QCOMPARE(shown.doc.PortName(), std::string("Node 7"));
        // Compared as whole seconds, the finest the record's time text can hold.
        QCOMPARE(shown.doc.StartDate().GetTimeT(), run.doc.StartDate().GetTimeT());
        // Compared with a fixed number and not with the run, whose 22,123,456 Hz loses its last
        // three digits in the file.
        QCOMPARE(shown.doc.Qam().frequency, 22123000u);
        QCOMPARE(shown.doc.Qam().carrierLevel, run.doc.Qam().carrierLevel);
        QCOMPARE(shown.doc.Qam().symbolRate, std::int16_t{1280});
        QCOMPARE(shown.doc.Qam().mode, int{DEMOD_64QAM});
        QCOMPARE(shown.doc.Strip().merRange, 0);
        QCOMPARE(shown.doc.Strip().levelScale, 5);
        QCOMPARE(shown.doc.Strip().triggerLevel, std::int16_t{2829});
        QCOMPARE(shown.doc.Tpc(), run.doc.Tpc());
        const DemodStatistics& a = run.doc.Store().Statistics();
        const DemodStatistics& b = shown.doc.Store().Statistics();
        QCOMPARE(b.packetCount, a.packetCount);
        QCOMPARE(b.filteredPacketCount, a.filteredPacketCount);
        // Compared as text with two decimals, so a difference smaller than the record's hundredths
        // does not count.
        QCOMPARE(QString::number(b.MerAverage(), 'f', 2), QString::number(a.MerAverage(), 'f', 2));
        QCOMPARE(b.merMax, a.merMax);
        QCOMPARE(b.merMin, a.merMin);
        QCOMPARE(b.levelMax, a.levelMax);
        QCOMPARE(b.levelMin, a.levelMin);
        // Checked before the loop, which dereferences the packet pointers: with fewer packets the
        // test stops here.
        QCOMPARE(shown.doc.Store().StoredCount(), 40);
        for (int index = -39; index <= 0; ++index)
        {
            const DemodPacket& p = *run.doc.Store().GetPacket(index);
            const DemodPacket& q = *shown.doc.Store().GetPacket(index);
            QCOMPARE(q.timeStamp, p.timeStamp);
            QCOMPARE(q.carrierLevel, p.carrierLevel);
            QCOMPARE(q.mer, p.mer);
            QCOMPARE(q.mode, p.mode);
            QCOMPARE(q.symbolCount, p.symbolCount);
            // Only the first symbolCount entries mean anything; the packets carry 0 to 4 pairs, so
            // the empty case is covered as well.
            for (int k = 0; k < p.symbolCount; ++k)
                QVERIFY(q.i[k] == p.i[k] && q.q[k] == p.q[k]);
        }
        // The file holds the marker as a time, not as an index, so -7 has to be found again by
        // searching the packets. This works because they are one second apart and no two share a
        // time.
        QCOMPARE(shown.doc.State().marker.load(), -7);
        // Messages posted to the sink are counted only after they have been delivered.
        shown.sink.Deliver();
        QCOMPARE(shown.sink.Count(WM_DEMOD_IMPORTED), 1);
        // A successful import must close the file too, as an open record refuses the next export.
        QVERIFY(!shown.doc.Record().IsOpenForReading());
        // The form rebuilt from the imported packets: both graphs take their modes, the marker's packet
        // shown.
        CDemodAnalyzerView view(shown.doc);
        view.resize(1000, 700);
        view.OnInitialUpdate();
        // Handed over by hand, since the document reported its import to the test's sink and not
        // to this view.
        view.OnDocumentMessage(WM_DEMOD_IMPORTED, 0, 0);
        QCOMPARE(view.FirstGraph().Mode(), int{DEMOD_QPSK});
        QCOMPARE(view.SecondGraph().Mode(), int{DEMOD_64QAM});
        QCOMPARE(view.ControlText(1030),
                 DemodFormatNumber("%.2f", shown.doc.Store().GetPacket(-7)->mer / 100.0));
        // Lets pending events run so that the view is drawn before the picture is taken.
        QTest::qWait(1);
        zp::ui::testing::SaveScreenshot(&view, twentyFour ? "tolvane3-imported-24h" : "tolvane3-imported");
    }

    // An empty store: 0.00 averages, no packet line; imported empty with the marker on 0. In dBuV the level
    // lines are 0.00 too (mended: -60.00 was below the import's minimum).
    void emptyStore_data()
    {
        QTest::addColumn<int>("units");
        QTest::newRow("dBmV") << 0;
        QTest::newRow("dBuV (mended)") << 2;
    }
    void emptyStore()
    {
        QFETCH(int, units);
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        run.Launch(static_cast<short>(units));
        run.doc.StopCollection();
        run.doc.ExportRecord(Path("empty.csv"));
        const auto lines = Tolvane3Lines(Path("empty.csv"));
        // The header alone: without packets the record ends at the column line, index 24.
        QCOMPARE(lines.size(), std::size_t{25});
        // With a packet count of zero there is nothing to divide by, so the average is written as
        // a plain zero that the import accepts.
        QCOMPARE(lines[17], std::string("MER Average (dB),0.00"));
        // The label says dBmV in both rows: the units chosen for display do not change the text of
        // this line.
        QCOMPARE(lines[20], std::string("Level Average (dBmV),0.00"));
        QCOMPARE(lines[21], std::string("Level Minimum (dBmV),0.00"));
        QCOMPARE(lines[22], std::string("Level Maximum (dBmV),0.00"));
        Tolvane3Doc shown;
        shown.doc.State().units = units;
        shown.doc.LaunchDemodAnalyzerImport(Path("empty.csv"), 1, "srv");
        QCOMPARE(shown.Quits(), std::vector<int>{});
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{});
        QCOMPARE(shown.doc.Store().StoredCount(), 0);
        QCOMPARE(shown.doc.State().marker.load(), 0);
    }

    // The 12-hour clock's markers; a day-first date or a 24-hour text is refused.
    void parseDateTime_data()
    {
        // Hour -1 marks a text that must be refused; the minute and second of such a row are not
        // looked at.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::newRow("12:05:09 AM") << "1/15/2026 12:05:09 AM" << 0 << 5 << 9;
        QTest::newRow("12:05:09 PM") << "1/15/2026 12:05:09 PM" << 12 << 5 << 9;
        QTest::newRow("3:00:00 PM") << "1/15/2026 3:00:00 PM" << 15 << 0 << 0;
        // Accepted as 13: PM adds twelve only to hours below twelve. So 3 PM gives 15, while 12 PM
        // stays 12.
        QTest::newRow("13:00:00 PM") << "1/15/2026 13:00:00 PM" << 13 << 0 << 0;
        // The first number is taken as the month and 15 is out of range. A day-first date with a
        // day up to 12 could not be told apart this way.
        QTest::newRow("day first") << "15/1/2026 3:00:00 PM" << -1 << 0 << 0;
        QTest::newRow("no marker") << "1/15/2026 15:00:00" << -1 << 0 << 0;
        QTest::newRow("lower-case marker") << "1/15/2026 3:00:00 pm" << -1 << 0 << 0;
        QTest::newRow("two blanks") << "1/15/2026  3:00:00 PM" << -1 << 0 << 0;
        // Each number is within its own range here, so only a check against the calendar refuses
        // it.
        QTest::newRow("30 February") << "2/30/2026 3:00:00 PM" << -1 << 0 << 0;
    }
    void parseDateTime()
    {
        QFETCH(QString, text);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        CZPDateTime value;
        const bool ok = CDemodImportExport::ParseDateTime(text.toStdString(), value);
        QCOMPARE(ok, hour >= 0);
        if (!ok)
            return;
        SYSTEMTIME local{};
        // Back to local time for the comparison, since the value itself keeps UTC.
        QVERIFY(value.GetLocalSystemTime(&local) > 0);
        QCOMPARE(int(local.wHour), hour);
        QCOMPARE(int(local.wMinute), minute);
        QCOMPARE(int(local.wSecond), second);
        QCOMPARE(int(local.wDay), 15);
        // January: standard time, five hours behind UTC.
        QCOMPARE(value.GetHour(), (hour + 5) % 24);
    }

    // The number readers: a sign before a zero is taken (mended), other zero texts and stray characters
    // are not.
    void parseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("-0.00 (mended)") << "-0.00" << true << 0.0;
        QTest::newRow("blanks around") << " \t12.5 " << true << 12.5;
        QTest::newRow("exponent") << "1e2" << true << 100.0;
        QTest::newRow("point first zero") << ".0" << false << 0.0;
        QTest::newRow("trailing text") << "12.5dB" << false << 0.0;
        // The C library's strtod takes both this form and "inf", so the reader has to refuse them
        // itself.
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void parseNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // A starting value that no row expects, so a reader that reports success without storing
        // anything is noticed.
        double v = -1.0;
        QCOMPARE(ParseNumber(text.toStdString(), v), ok);
        if (ok)
            QCOMPARE(v, value);
        std::int32_t n = 0;
        // These three do not depend on the row. 2147483648 is one above the 32-bit maximum, while
        // -2147483648 is the minimum and must pass, so the range cannot be checked on the digits
        // without their sign.
        QVERIFY(ParseInteger("-0", n) && n == 0);
        QVERIFY(!ParseInteger("2147483648", n));
        QVERIFY(ParseInteger("-2147483648", n) && n == std::numeric_limits<std::int32_t>::min());
    }

    // Records written by hand: each accepted or refused as the reader's rules say.
    void handWritten_data()
    {
        // Index into the lines of GoodLines, from 0. An empty replacement at 24, 25 or 26 is
        // filled in by the test itself.
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("message"); // empty: imported
        QTest::newRow("day-first start date") << 3 << "Start Date,19/12/2026 9:05:03 PM"
                                              << "Import Format Error: Invalid Start Date Line Format";
        QTest::newRow("-0.00 level average (mended)") << 20 << "Level Average (dBmV),-0.00"
                                                      << "";
        QTest::newRow("port name with a comma (mended)") << 2 << "Port,A,B"
                                                         << "";
        // The divider is one sign short. The expected message really contains a backslash before
        // each quotation mark.
        QTest::newRow("divider wrong") << 23 << "==============="
                                       << "Import Format Error: Expected string: \\\"================\\\"";
        QTest::newRow("label misspelt") << 14 << "TCP,0.000"
                                        << "Import Format Error: Invalid TPC Line Format";
        // A well-formed line with a value out of range gets a message naming the property, unlike
        // the format errors around it.
        QTest::newRow("TPC 101") << 14 << "TPC,101"
                                 << "The imported TPC property is above the maximum value.";
        QTest::newRow("level below")
            << 5 << "Carrier Level (dBmV),-15.01"
            << "The imported Carrier Level (dBmV) property is below the minimum value.";
        QTest::newRow("three fields") << 16 << "Filtered Packet Count,1,2"
                                      << "Import Format Error: Invalid Filtered Packet Count Line Format";
        QTest::newRow("unknown mode") << 8 << "Mode,8PSK"
                                      << "Import Format Error: Invalid Mode Line Format";
        QTest::newRow("header of 1028 fields")
            << 24 << ""
            << "Import Format Error: The packet list header is missing or invalid";
        QTest::newRow("600 symbols") << 25 << ""
                                     << "Import Format Error: Invalid Packet Format";
        QTest::newRow("5 + 2n + 1 fields") << 26 << ""
                                           << "Import Format Error: Invalid Packet Format";
    }
    void handWritten()
    {
        QFETCH(int, line);
        QFETCH(QString, replacement);
        QFETCH(QString, message);
        auto lines = GoodLines();
        std::string changed = replacement.toStdString();
        if (line == 24)
            changed = lines[24].substr(0, lines[24].rfind(','));
        else if (line == 25)
        {
            // Count and fields agree here, 600 and 600 pairs, so the refusal can only come from
            // the count exceeding the 512 pairs the header has room for.
            changed = "6/1/2026 8:00:00 AM,4.29,25.00,QPSK,600";
            for (int k = 0; k < 600; ++k)
                changed += ",1,2";
        }
        else if (line == 26)
            changed = lines[26] + ",7";
        lines[static_cast<std::size_t>(line)] = changed;
        // Made after GoodLines, so the list holds only what the import reports.
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc shown;
        const auto quits = Import(shown, lines);
        if (message.isEmpty())
        {
            QCOMPARE(RecordTexts(ui), std::vector<std::string>{});
            QCOMPARE(quits, std::vector<int>{});
            if (line == 2)
                QCOMPARE(shown.doc.PortName(), std::string("A,B"));
            QCOMPARE(shown.doc.Store().StoredCount(), 3);
        }
        else
        {
            // Exactly one message and one exit code: the reader stops at the first bad line and
            // does not go on to the rest.
            QCOMPARE(RecordTexts(ui), std::vector<std::string>{message.toStdString()});
            QCOMPARE(quits, std::vector<int>{-1});
            QVERIFY(!shown.doc.Record().IsOpenForReading());
        }
    }

    // Ends that cannot be read: an empty file, a folder (a read error: caught and reported, mended), a
    // missing file.
    void unreadable()
    {
        zp::ui::CRecordingUiService ui;
        {
            // Each case gets its own document, so the exit codes of one do not run into the next.
            Tolvane3Doc shown;
            Tolvane3WriteLines(Path("nothing.csv"), {}, false);
            shown.doc.LaunchDemodAnalyzerImport(Path("nothing.csv"), 1, "srv");
            QCOMPARE(shown.Quits(), std::vector<int>{-1});
        }
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{"Failed to read from import file."});
        ui.messageBoxes.clear();
        {
            Tolvane3Doc shown;
            // On Linux a folder can be opened for reading and only the read fails, so this takes a
            // different path from the missing file below.
            QVERIFY(QDir(m_dir.path()).mkpath("folder.csv"));
            shown.doc.LaunchDemodAnalyzerImport(Path("folder.csv"), 1, "srv");
            QCOMPARE(shown.Quits(), std::vector<int>{-1});
        }
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{"Failed to read from import file."});
        ui.messageBoxes.clear();
        {
            Tolvane3Doc shown;
            shown.doc.LaunchDemodAnalyzerImport(Path("missing.csv"), 1, "srv");
            QCOMPARE(shown.Quits(), std::vector<int>{-1});
        }
        // Two messages in this order: first the file error's own text, then the import's, which
        // names the path.
        QCOMPARE(RecordTexts(ui),
                 (std::vector<std::string>{Path("missing.csv") + " was not found.",
                                           "Unable to open the import file:\n" + Path("missing.csv")}));
    }

    // The fallbacks: MER range pairs and a level scale of 7, without a message; 601 packet lines give 600.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("bottom");
        QTest::addColumn<int>("range");
        QTest::newRow("35 and 0") << "35.00"
                                  << "0.00" << 1;
        // Gives range 1 like 35 and 0, while 40 and 10 gives 2: the top alone does not decide.
        QTest::newRow("40 and 5") << "40.00"
                                  << "5.00" << 1;
        QTest::newRow("40 and 10") << "40.00"
                                   << "10.00" << 2;
        QTest::newRow("45 and 15") << "45.00"
                                   << "15.00" << 3;
        QTest::newRow("top 50 falls back to 35") << "50.00"
                                                 << "0.00" << 1;
    }
    void fallbacks()
    {
        QFETCH(QString, top);
        QFETCH(QString, bottom);
        QFETCH(int, range);
        auto lines = GoodLines();
        lines[9] = "MER Top (dB)," + top.toStdString();
        lines[10] = "MER Bottom (dB)," + bottom.toStdString();
        lines[11] = "Level Scale (dB / div),7";
        // Copied before the resize below, which cuts the list to the 25 header lines and drops the
        // packets.
        const std::string packet = lines[25];
        lines.resize(25);
        for (int k = 0; k < 601; ++k)
            lines.push_back(packet);
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc shown;
        QCOMPARE(Import(shown, lines), std::vector<int>{});
        QCOMPARE(shown.doc.Strip().merRange, range);
        QCOMPARE(shown.doc.Strip().levelScale, 10);
        // The 601st line does not make the import fail; the store holds 600.
        QCOMPARE(shown.doc.Store().StoredCount(), 600);
        // Out-of-range MER lines show their message and still fall back.
        QCOMPARE(ui.messageBoxes.size(), std::size_t(top == "50.00" ? 1 : 0));
    }

    // The marker found by its time: the matching packet, or -(k + 1) for k packets without a match.
    void markerByTime()
    {
        auto lines = GoodLines();
        zp::ui::CRecordingUiService ui;
        {
            Tolvane3Doc shown;
            QCOMPARE(Import(shown, lines), std::vector<int>{});
            // The marker line written for index -1 leads back to the same packet.
            QCOMPARE(shown.doc.State().marker.load(), -1);
        }
        // A time before all three packets, so the search finds no match.
        lines[13] = "Marker,1/1/2020 1:00:00 AM";
        Tolvane3Doc shown;
        QCOMPARE(Import(shown, lines), std::vector<int>{});
        // Three packets give -(3 + 1) = -4, outside the stored indexes 0 to -2, and this is
        // accepted without a message.
        QCOMPARE(shown.doc.State().marker.load(), -4);
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{});
    }

    // The Export command: the save dialog proposes the site's Exports folder; the current directory stays.
    void exportCommand()
    {
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\kestrow\\yd\\client", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
                 ERROR_SUCCESS);
        const std::string client = m_dir.path().toStdString() + "/Client/";
        // The size counts the closing zero byte, as a REG_SZ value requires.
        QCOMPARE(RegSetValueEx(key, "ZephrinClientDir", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(client.c_str()),
                               static_cast<DWORD>(client.size() + 1)),
                 ERROR_SUCCESS);
        RegCloseKey(key);
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        FillRun(run, 3, 0);
        CDemodAnalyzerView view(run.doc);
        view.OnInitialUpdate();
        char before[4096];
        QVERIFY(::getcwd(before, sizeof before));
        // Answers one dialog only; the second OnExport finds no name queued and therefore counts
        // as cancelled.
        ui.QueueFileName(Path("chosen.csv"));
        view.OnExport();
        QCOMPARE(ui.fileDialogs.size(), std::size_t{1});
        const zp::ui::FileDialogRequest& r = ui.fileDialogs[0].request;
        QVERIFY(!r.bOpen);
        // The client folder's last part, Client/, is replaced by Exports/, beside it in the same
        // parent folder.
        QCOMPARE(r.fileName, m_dir.path().toStdString() + "/Exports/*.csv");
        QCOMPARE(r.defaultExt, std::string("csv"));
        QCOMPARE(r.filter, std::string("Comma Delimited Format (*.csv) | *.csv ||"));
        QVERIFY(r.bOverwritePrompt);
        char after[4096];
        QVERIFY(::getcwd(after, sizeof after));
        QCOMPARE(std::string(after), std::string(before));
        QCOMPARE(Tolvane3Lines(Path("chosen.csv")).size(), std::size_t{28});
        // Cancelled: nothing written.
        view.OnExport();
        QCOMPARE(ui.fileDialogs.size(), std::size_t{2});
        QCOMPARE(CDemodAnalyzerView::ExportProposedName(""), std::string("Exports/*.csv"));
        // Only the last Client/ is replaced; an earlier folder of the same name stays.
        QCOMPARE(CDemodAnalyzerView::ExportProposedName("/a/Client/b/Client/"),
                 std::string("/a/Client/b/Exports/*.csv"));
    }

    // A file already open refuses the export; a write that fails closes the file (mended), so the next
    // export works.
    void exportFailures()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        FillRun(run, 3, 0);
        Tolvane3WriteLines(Path("open.csv"), {"x"});
        // Left open on purpose: the record handles one file at a time, for reading or for writing.
        QVERIFY(run.doc.Record().OpenImport(Path("open.csv")));
        run.doc.ExportRecord(Path("refused.csv"));
        QCOMPARE(RecordTexts(ui),
                 std::vector<std::string>{"Unable to open Import File.  A file is already open."});
        // The refusal comes before the target is created, so no empty file is left behind.
        QVERIFY(!fs::exists(Path("refused.csv")));
        // Without this the next export would be refused as well and never reach its write.
        run.doc.Record().Close();
        ui.messageBoxes.clear();
        // This Linux device opens normally and fails every write as if the disk were full, which
        // tests the write path and not the open.
        run.doc.ExportRecord("/dev/full");
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{"Failed trying to write to the Export File."});
        QVERIFY(!run.doc.Record().IsOpenForWriting());
        ui.messageBoxes.clear();
        run.doc.ExportRecord(Path("next.csv"));
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{});
        QCOMPARE(Tolvane3Lines(Path("next.csv")).size(), std::size_t{28});
        // A folder that does not exist: the file error's text.
        run.doc.ExportRecord(Path("no/such/folder.csv"));
        QCOMPARE(RecordTexts(ui), std::vector<std::string>{Path("no/such/folder.csv") + " was not found."});
    }

    // 22,123,456 Hz is written as 22.123 and read back as 22,123,000 Hz.
    void frequencyToTheKilohertz()
    {
        zp::ui::CRecordingUiService ui;
        auto lines = GoodLines();
        QCOMPARE(lines[4], std::string("Frequency (MHz),22.123"));
        Tolvane3Doc shown;
        QCOMPARE(Import(shown, lines), std::vector<int>{});
        QCOMPARE(shown.doc.Qam().frequency, 22123000u);
        // The level survives unchanged because it is stored in hundredths and written with two
        // decimals: 329 becomes 3.29 and 329 again.
        QCOMPARE(shown.doc.Qam().carrierLevel, std::int16_t{329});
    }
};

// The moc file included below must stay: the class with Q_OBJECT is declared in this source file,
// and its meta-object code is compiled from there.
ZP_QTEST_SUITE(Tolvane3Record, Tolvane3Record)
#include "Tolvane3RecordTest.moc"
