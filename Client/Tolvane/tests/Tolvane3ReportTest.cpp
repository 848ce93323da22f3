// The analyzer's report across processes: the recording test document registered as "Report.Document" for
// the calls and their order (Tolvane3Report), and the report program itself printing templates 32 and 33
// headless to PDFs, rendered to PNG pages for a person to look at (Tolvane3ReportProcess).
#include "Tolvane3Support.h"

#include "Client/Tolvane/DemodAnalyzerView.h"
#include "Client/Tolvane/Extra.h"

#include "Com/ClassRegistration.h"
#include "Com/Guid.h"
#include "Registry/Registry.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "TestSite.h"
#include "UiTesting.h"

#include "Carrowmoss.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace
{
namespace fs = std::filesystem;

// QPSK and 16QAM packets whose symbols sit on their constellations' points.
DemodPacket ReportPacket(int mode, int k)
{
    // The outer 16QAM level lands on the QPSK amplitude: 3 * 140 * 32 and 210 * 64 are both 13440.
    const int scale = mode == DEMOD_QPSK ? 210 * 64 : 140 * 32;
    std::vector<std::pair<int, int>> symbols;
    for (int s = 0; s < 64; ++s)
    {
        // For 16QAM, a follows s through -3, -1, 1, 3 and b moves one step on after every four
        // symbols. QPSK has the single level 1, and its four points come from the signs chosen
        // below.
        const int a = mode == DEMOD_QPSK ? 1 : (s % 4) * 2 - 3,
                  b = mode == DEMOD_QPSK ? 1 : (s / 4 % 4) * 2 - 3;
        // The jitter runs from -4 to 4 and depends on s and k alone, so the same k gives the same
        // packet in each run. For QPSK with s = 5 and k = 0 it is 185 % 9 - 4 = 1, and the symbol
        // becomes (13440 + 60, -13440 + 50) = (13500, -13390).
        const int jitter = (s * 37 + k * 11) % 9 - 4;
        symbols.emplace_back((s % 2 ? a : -a) * scale / (mode == DEMOD_QPSK ? 1 : 1) + jitter * 60,
                             (s / 2 % 2 ? b : -b) * scale + jitter * 50);
    }
    // The second argument stays within 2900 to 3599 and the third within 500 to 899, while the
    // last grows by one per packet. The values vary between packets without any random source,
    // which picturesIgnoreTheScreensColours needs to compare two runs.
    return Tolvane2Packet(mode, 2900 + (k * 53) % 700, 500 + (k * 31) % 400, symbols,
                          1780315200 + static_cast<std::uint32_t>(k));
}

// Writes text as it stands in a recorded call: in double quotes, with a backslash before each
// quote or backslash. Tabs pass through unchanged, so the label "\tAvg:" keeps its real tab
// character.
std::string ReportQuote(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Opens the key, or creates it if it is absent, and writes one string value. A failing QCOMPARE
// returns from this helper alone, so the caller runs on with the test already marked as failed.
void ReportSetString(HKEY root, const std::string& path, const std::string& name, const std::string& value)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    // REG_SZ data includes the terminating null, hence size() + 1.
    QCOMPARE(RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

zp::com::ClassRegistration ReportRegistration()
{
    zp::com::ClassRegistration registration;
    (void)GUIDFromString(Zephrin::Carrowmoss::CLSIDReportDocument, &registration.clsid);
    // The string is static so that it outlives the call, whichever way the registration refers to
    // it.
    static const std::string versioned = Zephrin::Carrowmoss::ProgIDReportDocument + ".1";
    registration.progId = versioned;
    registration.versionIndependentProgId = Zephrin::Carrowmoss::ProgIDReportDocument;
    return registration;
}

// A paused live run in the form view: packets of one mode, or of two.
struct ReportRun
{
    // Collection is stopped before packets are added, so the run holds the scripted ones. With two
    // modes, even k gives QPSK and odd k 16QAM: the default 30 packets split into 15 and 15, while
    // one mode puts them all in QPSK.
    explicit ReportRun(bool twoModes, int packets = 30)
    {
        run.Launch();
        run.doc.StopCollection();
        view.resize(1000, 700);
        view.OnInitialUpdate();
        for (int k = 0; k < packets; ++k)
        {
            const int mode = twoModes && k % 2 ? DEMOD_16QAM : DEMOD_QPSK;
            run.Add(ReportPacket(mode, k));
            // The view is told about each packet by a direct call, the mode going along as the
            // first parameter, so nothing depends on when a posted message would arrive.
            view.OnDocumentMessage(WM_DEMOD_PACKET, static_cast<WPARAM>(mode), 0);
        }
        // Gives the event loop a turn before the final update, so that events already waiting are
        // handled before a test reads the controls or prints.
        QTest::qWait(1);
        view.OnUpdate();
    }
    // Declaration order matters: the recording service exists before the document and the view are
    // built and outlives both, and the view, which is built on run.doc, goes first.
    zp::ui::CRecordingUiService ui;
    Tolvane3Doc run;
    CDemodAnalyzerView view{run.doc};
};

// The site, the client run time and the temporary folder that every report suite needs.
class CReportSite
{
public:
    // Prepares the surroundings in a fixed order: site, environment variables, registration of the
    // report program, then the client run time. Returns false at the first step that fails; Stop
    // copes with such a half-finished start.
    bool Start(const std::string& registerCommand)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_site = std::make_unique<zp::remote::test::CTestSite>("", std::vector<std::string>{}, "ssl");
        if (!m_site->Started())
            return false;
        qputenv("ZP_SITE", m_site->Path().c_str());
        // The pictures get a folder of their own inside the temporary directory, so a test can
        // count them and see when they are gone. It has to exist before TMPDIR points to it.
        fs::create_directories(Dir() / "tmp");
        qputenv("TMPDIR", (Dir() / "tmp").c_str());
        // Registration runs as a separate command and comes after ZP_SITE is set, so that it is
        // made with this test's site in the environment. On failure the command's output is
        // logged, since the caller sees just false.
        const auto registered = zp::remote::test::RunCommand(registerCommand);
        if (registered.status != 0)
        {
            qWarning("%s: %s", registerCommand.c_str(), registered.output.c_str());
            return false;
        }
        // The argument array is static and so stays valid after Start returns, for as long as the
        // run time may look at it.
        static char arg0[] = "Tolvane3Tests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        m_apartment = std::make_unique<zp::remote::CQtApartment>();
        return SUCCEEDED(
            zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                   m_apartment.get(), zp::remote::ProcessRole::Client));
    }
    void Stop()
    {
        // Start may have failed before the run time was initialized, so this is asked first.
        // Resetting the empty pointers below does no harm.
        if (zp::remote::CRemoteRuntime::IsInitialized())
            zp::remote::CRemoteRuntime::Uninitialize();
        // The run time was given a raw pointer to the apartment, so the apartment may be destroyed
        // only after Uninitialize.
        m_apartment.reset();
        m_site.reset();
        qunsetenv("TMPDIR");
        qunsetenv("ZP_SITE");
    }
    fs::path Dir() const { return fs::path(m_dir.path().toStdString()); }

private:
    // Declared first and therefore destroyed last: QTemporaryDir deletes the folder with its
    // contents, after the site and the apartment are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<zp::remote::test::CTestSite> m_site;
    std::unique_ptr<zp::remote::CQtApartment> m_apartment;
};
} // namespace

// Each test prints through the view, and the recording document writes the calls it receives as
// text lines into the Streams folder. As that happens in another process, tests poll the folder
// with Tolvane3WaitFor before they compare.
class Tolvane3Report : public QObject
{
    Q_OBJECT

    CReportSite m_site;

    // initTestCase hands this same path to the document in ZP_TEST_DOCUMENT_REPORT_DIR; reader and
    // writer must agree on it.
    fs::path Streams() const { return m_site.Dir() / "reports"; }
    // The one stream the report program wrote (empty: none).
    std::vector<std::string> Stream()
    {
        // Reads the folder afresh on each call, so a poll sees what has been written so far. Lines
        // of several files are simply joined in directory order, which is unspecified; the order
        // of lines therefore means something only after a single report.
        std::vector<std::string> lines;
        // With an error code, a missing folder gives an empty result instead of an exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Streams(), ec))
        {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }
        return lines;
    }
    void ClearStreams()
    {
        // Removes the folder as a whole and makes it anew, so that no file of an earlier report
        // can satisfy the next wait.
        std::error_code ec;
        fs::remove_all(Streams(), ec);
        fs::create_directories(Streams());
    }
    static std::vector<std::string> Images(const std::vector<std::string>& stream)
    {
        // Cuts the path out of each AddImage line by dropping the head and the closing quote and
        // bracket, two characters. Escapes are not undone, so the paths must hold no quotes or
        // backslashes.
        std::vector<std::string> paths;
        const std::string head = "IReportDocument.AddImage(\"";
        for (const std::string& line : stream)
            if (line.compare(0, head.size(), head) == 0)
                paths.push_back(line.substr(head.size(), line.size() - head.size() - 2));
        return paths;
    }
    // The value cell after a label cell.
    static std::string Cell(const std::vector<std::string>& stream, const std::string& label)
    {
        // The whole line must match, so "Time:" does not find the marker's "\tTime:" row. The
        // result is the complete recorded AddCell call of the first match, not the bare value, and
        // it is empty while the value line has not been written.
        const std::string line = "IReportDocument.AddCell(" + ReportQuote(label) + ")";
        // Writing n + 1 < size() keeps an empty stream from wrapping below zero and skips a label
        // on the last line, which has no value after it yet.
        for (std::size_t n = 0; n + 1 < stream.size(); ++n)
            if (stream[n] == line)
                return stream[n + 1];
        return {};
    }
    // The stream the report's call order gives for the run (the local clock's time cell as it was sent).
    static std::vector<std::string> Expected(ReportRun& r, const std::vector<std::string>& stream, bool two)
    {
        std::vector<std::string> e;
        // With text set the argument is quoted, as in AddCell("17"); without it the argument goes
        // in bare, as in StartRow() or PublishReport(32).
        const auto call =
            [&e](const std::string& op, const std::string& arg = std::string(), bool text = true)
        { e.push_back("IReportDocument." + op + "(" + (text ? ReportQuote(arg) : arg) + ")"); };
        const auto row = [&](const std::string& label, const std::string& value)
        {
            call("StartRow", "", false);
            call("AddCell", label);
            call("AddCell", value);
            call("EndRow", "", false);
        };
        // File names are made up at run time, so they are taken from the actual stream. Their
        // position is still checked, because they are expected together between the first two
        // tables; their number is checked by callsInOrder.
        const auto images = Images(stream);
        call("AddTitle", "Lumivex Analyzer");
        call("InitReport", "", false);
        call("AddHeader", "03/15/23 12:00:00  Lumivex Analyzer");
        call("AddFooter", " ");
        call("StartTable", "", false);
        row("JBN 3 Port 2", "Node 12");
        call("EndTable", "", false);
        for (const std::string& image : images)
            call("AddImage", image);
        call("StartTable", "", false);
        // The values are read from the form's controls, so the comparison proves that report and
        // form agree, not that the figures themselves are right.
        const auto text = [&r](int id) { return r.view.ControlText(id); };
        row("MER (dB)", " ");
        row("\tAvg:", text(1011));
        row("\tMax:", text(1012));
        row("\tMin:", text(1013));
        row("Level (dBmV):", " ");
        row("\tAvg:", text(1018));
        row("\tMax:", text(1019));
        row("\tMin:", text(1020));
        row("Marker", " ");
        row("\tTime:", text(1028));
        row("\tMER (dB):", text(1030));
        row("\tLevel (dBmV):", text(1032));
        row("\tSymbols:", text(1034));
        call("EndTable", "", false);
        call("StartTable", "", false);
        // The recorded time cell is copied into the expectation and so matches with any value. If
        // the cell is missing, an empty line stands here and the comparison fails.
        const std::string time = Cell(stream, "Time:");
        e.push_back("IReportDocument.StartRow()");
        e.push_back("IReportDocument.AddCell(\"Time:\")");
        e.push_back(time);
        e.push_back("IReportDocument.EndRow()");
        row("Level Units:", "dBmV");
        row("Symbol Rate:", "5.12");
        row("Frequency:", "35.000");
        row("Test Point Compensation:", "-1.5 dB");
        // Total and percentage assume the default 30 packets of ReportRun, none of them filtered.
        row("Total Packets:", "30");
        row("Filtered Packets:", "0 (0%)");
        call("EndTable", "", false);
        call("StartTable", "", false);
        row("ID Number:", "17");
        row("Physical Location:", "Unit 7");
        row("", "Headend A");
        row("", "Slot 3");
        row("", "Port 2");
        call("EndTable", "", false);
        call("EndData", "", false);
        call("PublishReport", two ? "33" : "32", false);
        return e;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(fs::exists(ZP_TOLVANE3_DOCUMENT), ZP_TOLVANE3_DOCUMENT " is not built");
        QVERIFY(m_site.Start(std::string("'") + ZP_TOLVANE3_DOCUMENT + "' -Regserver " +
                             Zephrin::Carrowmoss::ProgIDReportDocument + " '" +
                             Zephrin::Carrowmoss::CLSIDReportDocument + "'"));
        // Must be set before the first OnPrint, so that a document process started for the report
        // finds it in its environment.
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", Streams().c_str());
    }
    void cleanupTestCase()
    {
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
        m_site.Stop();
    }
    // Qt Test runs init before each test function and again before each data row, so each starts
    // with an empty stream folder.
    void init() { ClearStreams(); }

    // One mode: two pictures and template 32; two modes: three pictures, first graph, second, strip chart,
    // and template 33; every call in the report's order. The pictures are PNG files of the printed widths.
    void callsInOrder_data()
    {
        QTest::addColumn<bool>("two");
        QTest::newRow("one mode") << false;
        QTest::newRow("two modes") << true;
    }
    void callsInOrder()
    {
        QFETCH(bool, two);
        ReportRun r(two);
        // A mode of -1 means that the second graph is unused; this confirms that the packets
        // really produced the wanted case before anything is printed.
        QCOMPARE(r.view.SecondGraph().Mode() != -1, two);
        r.view.OnPrint();
        // PublishReport is the last call of a report, so once it ends the stream the earlier lines
        // are complete and can be compared.
        QVERIFY(Tolvane3WaitFor(
            [&] { return !Stream().empty() && Stream().back().find("Publish") != std::string::npos; }));
        const auto stream = Stream();
        QCOMPARE(stream, Expected(r, stream, two));
        const auto images = Images(stream);
        QCOMPARE(images.size(), std::size_t(two ? 3 : 2));
        const std::vector<int> widths = two ? std::vector<int>{270, 270, 600} : std::vector<int>{270, 600};
        for (std::size_t n = 0; n < images.size(); ++n)
        {
            QCOMPARE(fs::path(images[n]).parent_path(), m_site.Dir() / "tmp");
            QVERIFY(fs::path(images[n]).filename().string().compare(0, 3, "ima") == 0);
            const QImage image(QString::fromStdString(images[n]), "PNG");
            // An unreadable file gives a null image of width 0, so this check also proves that the
            // PNG could be loaded.
            QCOMPARE(image.width(), widths[n]);
        }
        // Only the pictures stay for the report program, which deletes them at its end.
        std::size_t left = 0;
        // Counts whatever lies in the folder, so this test must run before those that leave their
        // pictures behind. Qt Test runs the slots in the order of their declaration.
        for (const auto& entry : fs::directory_iterator(m_site.Dir() / "tmp"))
            left += entry.is_regular_file() ? 1 : 0;
        QCOMPARE(left, images.size());
        QVERIFY(r.ui.messageBoxes.empty());
        zp::ui::testing::SaveScreenshot(&r.view, two ? "tolvane3-form-two-modes" : "tolvane3-form-one-mode");
        // The strip chart is the last picture and a constellation the first, with one mode as with
        // two.
        const QImage strip(QString::fromStdString(images.back()), "PNG");
        QVERIFY(strip.save(QString::fromStdString(std::string(ZP_TOLVANE3_SHOTS) + "/tolvane3-report-strip" +
                                                  (two ? "-two" : "-one") + ".png")));
        QVERIFY(QImage(QString::fromStdString(images[0]), "PNG")
                    .save(QString::fromStdString(std::string(ZP_TOLVANE3_SHOTS) +
                                                 "/tolvane3-report-constellation" + (two ? "-two" : "-one") +
                                                 ".png")));
        // The recording document leaves the pictures in place, and init does not empty this
        // folder. Without the removal the next data row would count these files too.
        for (const std::string& image : images)
            fs::remove(image);
    }

    // A running collection stops for the report and starts again; a stopped one stays stopped.
    void collectionAroundTheReport()
    {
        ReportRun r(false, 5);
        r.run.doc.StartCollection();
        QVERIFY(!r.run.doc.IsCollectionStopped());
        // Counts the scripted calls that begin with the given name, whatever their arguments.
        const auto count = [&](const std::string& call)
        {
            const auto calls = r.run.factory->script->Calls();
            return std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.compare(0, call.size(), call) == 0; });
        };
        // Both baselines are taken after StartCollection, so its own request is already included
        // and the print should add exactly one halt and one request.
        const auto halts = count("DemodHaltMultTrace"), requests = count("DemodReqMultTrace");
        r.view.OnPrint();
        // Checked without waiting: the collection must be running again by the time OnPrint
        // returns.
        QVERIFY(!r.run.doc.IsCollectionStopped());
        QCOMPARE(count("DemodHaltMultTrace"), halts + 1);
        QCOMPARE(count("DemodReqMultTrace"), requests + 1);
        r.run.doc.StopCollection();
        // A new baseline, because the second print starts from a stopped collection and must add
        // no request.
        const auto stopped = count("DemodReqMultTrace");
        r.view.OnPrint();
        QVERIFY(r.run.doc.IsCollectionStopped());
        QCOMPARE(count("DemodReqMultTrace"), stopped);
        // Two reports with two pictures each make four. Waiting for them also keeps the reports
        // from writing into the next test's freshly cleared folder.
        QVERIFY(Tolvane3WaitFor([&] { return Images(Stream()).size() == 4; }));
    }

    // The filtered cell with its percentage, truncated; with no packet counted 0% (mended).
    void filteredPercentage_data()
    {
        QTest::addColumn<uint>("filtered");
        QTest::addColumn<uint>("count");
        QTest::addColumn<QString>("cell");
        QTest::newRow("50 of 200") << 50u << 200u << "50 (25%)";
        QTest::newRow("3 of 200") << 3u << 200u << "3 (1%)";
        QTest::newRow("none counted (mended)") << 0u << 0u << "0 (0%)";
    }
    void filteredPercentage()
    {
        QFETCH(uint, filtered);
        QFETCH(uint, count);
        QFETCH(QString, cell);
        ReportRun r(false, 2);
        // Overwrites the counters after the run has added its two packets, so the percentage
        // depends on the row's numbers alone: 3 of 200 is 1.5 and is shown as 1%.
        r.run.doc.Store().Statistics().packetCount = count;
        r.run.doc.Store().Statistics().filteredPacketCount = filtered;
        r.view.OnPrint();
        QVERIFY(Tolvane3WaitFor([&] { return !Cell(Stream(), "Filtered Packets:").empty(); }));
        QCOMPARE(Cell(Stream(), "Filtered Packets:"),
                 "IReportDocument.AddCell(" + ReportQuote(cell.toStdString()) + ")");
    }

    // In snapshot mode the header names the snapshot's label.
    void snapshotHeader()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        // The label is set before the launch, as the document takes it over while launching the
        // snapshot.
        run.factory->snapshots.label = "Evening check";
        CDemodAnalyzerView view(run.doc);
        view.OnInitialUpdate();
        run.doc.LaunchDemodAnalyzerSnapshot(5, 1, "srv");
        QCOMPARE(run.doc.SnapshotLabel(), std::string("Evening check"));
        view.OnPrint();
        // The header is the third call, after AddTitle and InitReport. Waiting for a fourth line
        // makes sure that the third is complete.
        QVERIFY(Tolvane3WaitFor([&] { return Stream().size() > 3; }));
        QCOMPARE(Stream()[2], std::string("IReportDocument.AddHeader(\"03/15/23 12:00:00  Evening check\")"));
    }

    // The report's pictures do not depend on the colours chosen for the screen's charts in the restyled
    // areas: backgrounds, axis and label texts, marker line, grid and the latest symbols.
    void picturesIgnoreTheScreensColours()
    {
        std::vector<QImage> shots[2];
        // Both passes use the same packets, the first with the charts as they come and the second
        // with changed colours, so any difference between the pictures stems from the styling.
        for (int style = 0; style < 2; ++style)
        {
            // init runs just once for both passes; without this the second wait would be met at
            // once by the first pass's three pictures.
            ClearStreams();
            ReportRun r(true);
            if (style == 1)
            {
                for (int id : {1000, 1001, 1039})
                {
                    zp::chart::CChart2D& c = *r.view.ChartControl(id);
                    c.SetBorderType(2);
                    c.SetInterior(0x00203040, c.Model().interiorFg);
                    c.SetChartAreaInterior(0x00405060, 0x0000FFFF);
                    c.SetPlotAreaInterior(0x00102030, c.Model().plotAreaFg);
                    // The strip chart's grid is restyled; the constellations' grid keeps the screen's colour.
                    if (id == 1039)
                        for (zp::chart::Axis a :
                             {zp::chart::Axis::X, zp::chart::Axis::Y, zp::chart::Axis::Y2})
                        {
                            zp::chart::LineStyle grid = c.AxisOf(a).grid;
                            grid.color = 0x000000FF;
                            c.SetGridLine(a, grid);
                        }
                    // Numbers without a label are skipped. On the strip chart just labels 3, 4 and
                    // 7 to 33 are recoloured, on the constellations each one that exists.
                    for (int n = 1; n <= 34; ++n)
                        if (c.LabelOf(n) && (id != 1039 || n == 3 || n == 4 || (n >= 7 && n <= 33)))
                            c.SetLabelColor(n, 0x0000FF00);
                    if (id == 1039)
                    {
                        // The series vector counts from 0 and the setters from 1, so series[2]
                        // here and series 3 below are the same; likewise series[1] and 2 for the
                        // symbols.
                        zp::chart::LineStyle marker = c.GroupOf(1).series[2].line;
                        marker.color = 0x00FF00FF;
                        c.SetLineStyle(1, 3, marker);
                    }
                    else
                        c.SetSymbolStyle(1, 2,
                                         {c.GroupOf(1).series[1].symbol.shape,
                                          c.GroupOf(1).series[1].symbol.size, 0x0000FFFF});
                }
            }
            r.view.OnPrint();
            QVERIFY(Tolvane3WaitFor([&] { return Images(Stream()).size() == 3; }));
            for (const std::string& path : Images(Stream()))
                shots[style].emplace_back(QString::fromStdString(path), "PNG");
        }
        QCOMPARE(shots[0].size(), std::size_t{3});
        for (std::size_t n = 0; n < 3; ++n)
        {
            // Two null images compare as equal, so unreadable pictures have to be ruled out first.
            QVERIFY(!shots[0][n].isNull());
            // On a difference both versions are saved before the check fails, the last number in
            // the name being 0 for the plain and 1 for the recoloured one.
            if (shots[0][n] != shots[1][n])
                for (int k = 0; k < 2; ++k)
                    shots[k][n].save(
                        QString("%1/tolvane3-restyled-%2-%3.png").arg(ZP_TOLVANE3_SHOTS).arg(n).arg(k));
            QVERIFY2(shots[0][n] == shots[1][n], qPrintable(QString("picture %1").arg(n)));
        }
    }

    // Not registered: no report, no message, and the collection runs again.
    void reportProgramMissing()
    {
        // The registration is not restored, so this test has to stay the last one that prints in
        // this suite.
        QCOMPARE(zp::remote::UnregisterAutomationDocument(ReportRegistration()), S_OK);
        ReportRun r(false, 3);
        r.run.doc.StartCollection();
        r.view.OnPrint();
        QVERIFY(!r.run.doc.IsCollectionStopped());
        // There is no event to wait for when nothing should happen, so a stray report gets 200 ms
        // to show itself.
        QTest::qWait(200);
        QVERIFY(Stream().empty());
        QVERIFY(r.ui.messageBoxes.empty());
    }
};

// The report program itself with "PdfFolder" set: templates 32 and 33 print to PDFs, whose pages are rendered
// with pdftoppm into the screenshots folder; the program deletes the pictures when it ends.
class Tolvane3ReportProcess : public QObject
{
    Q_OBJECT

    CReportSite m_site;

private slots:
    void initTestCase()
    {
        QVERIFY2(fs::exists(ZP_TOLVANE3_REPORT), ZP_TOLVANE3_REPORT " is not built");
        // The path comes from the build and is empty if the tool was not found there.
        QVERIFY2(std::string(ZP_TOLVANE3_PDFTOPPM).size() > 0, "pdftoppm (poppler-utils) is not installed");
        QVERIFY(m_site.Start(std::string("'") + ZP_TOLVANE3_REPORT + "' -Regserver"));
        fs::create_directories(m_site.Dir() / "pdf");
        // Both values must be in place before the first print: one names the folder with the
        // templates, the other sends the output to PDF files.
        ReportSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client", "TemplateDir",
                        ZP_TOLVANE3_TEMPLATES);
        ReportSetString(HKEY_CURRENT_USER, "Software\\Kestrow\\Carrowmoss\\All Versions", "PdfFolder",
                        (m_site.Dir() / "pdf").string());
    }
    void cleanupTestCase() { m_site.Stop(); }

    void templatesPrintToPdf_data()
    {
        QTest::addColumn<bool>("two");
        QTest::newRow("template 32") << false;
        QTest::newRow("template 33") << true;
    }
    void templatesPrintToPdf()
    {
        QFETCH(bool, two);
        const int number = two ? 33 : 32;
        std::error_code removed;
        // A PDF left from the template 32 row would otherwise satisfy the wait in the template 33
        // row at once.
        for (const auto& entry : fs::directory_iterator(m_site.Dir() / "pdf", removed))
            fs::remove(entry.path(), removed);
        ReportRun r(two, 60);
        r.view.OnPrint();
        fs::path pdf;
        QVERIFY(Tolvane3WaitFor(
            [&]
            {
                std::error_code ec;
                // An empty file may only just have been created, so it does not count yet. A file
                // with content may still be growing; the wait for the deleted pictures below
                // covers that.
                for (const auto& entry : fs::directory_iterator(m_site.Dir() / "pdf", ec))
                    if (entry.path().extension() == ".pdf" && entry.file_size(ec) > 0)
                        pdf = entry.path();
                return !pdf.empty();
            },
            60000));
        // The program ends after printing and deletes the pictures it was handed.
        QVERIFY(Tolvane3WaitFor(
            [&]
            {
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(m_site.Dir() / "tmp", ec))
                    if (entry.is_regular_file())
                        return false;
                return true;
            },
            30000));
        const std::string prefix =
            std::string(ZP_TOLVANE3_SHOTS) + "/tolvane3-report-" + std::to_string(number);
        fs::create_directories(ZP_TOLVANE3_SHOTS);
        // At 70 dots per inch a page 8.27 inches wide comes out about 579 pixels wide, which is
        // what the check for more than 500 rests on.
        const auto rendered = zp::remote::test::RunCommand(
            std::string("'") + ZP_TOLVANE3_PDFTOPPM + "' -png -r 70 '" + pdf.string() + "' '" + prefix + "'");
        QCOMPARE(rendered.status, 0);
        // pdftoppm appends the page number to the prefix and pads it with zeros from ten pages on,
        // so the name "-1.png" holds for reports of up to nine pages.
        QVERIFY(fs::exists(prefix + "-1.png"));
        QVERIFY(QImage(QString::fromStdString(prefix + "-1.png")).width() > 500);
        QVERIFY(r.ui.messageBoxes.empty());
    }
};

// The two classes are separate suites, each with its own site and registration. The moc include
// must follow them, because classes with Q_OBJECT defined in a .cpp file need their generated code
// there.
ZP_QTEST_SUITE(Tolvane3Report, Tolvane3Report)
ZP_QTEST_SUITE(Tolvane3ReportProcess, Tolvane3ReportProcess)
#include "Tolvane3ReportTest.moc"
