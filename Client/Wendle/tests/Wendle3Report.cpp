// The report offscreen, handed to the recording test document registered as "Report.Document" in a
// temporary site (one report program a report, its calls in one stream): Print Preview of a live and of a
// historical view, the short title, the port data that cannot be had; Page Setup's three builds; the image.
#include "Wendle3Rig.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/tests/ViewerReportStream.h"
#include "Client/ViewerCommon/ViewerReport.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"
#include "Client/Wendle/MVReport.h"
#include "Client/Wendle/MVSnapshot.h"

#include "Registry/RegistryKey.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <filesystem>

namespace
{
using F = CMainFrame;
// Handed to the test document's -Regserver call in initTestCase, so that "Report.Document"
// resolves to this class while the site is up.
constexpr const char* kW3ReportDocument = "{7367F951-4ACD-11D1-B752-00A0C905D11B}";

// The port data a test expects in the report. It is filled by position, so the order of the
// members is the order in which callers of CheckStream list their nine strings.
struct W3pPort
{
    std::string portLabel, portLocation, maxInput, qnbLabel, qnbLocation, slot, port, label, author;
};

// The stream the report makes, but for the header (the server clock's time) and the image's path.
std::vector<std::string> W3pExpected(W2Rig& rig, const W3pPort& p)
{
    // "<header>" and "<image>" stand for lines that differ from run to run. CheckStream matches
    // those two by prefix and the others word for word.
    std::vector<std::string> out = {ViewerStreamCall("AddTitle", "Monitoring View"),
                                    ViewerStreamBare("InitReport"), "<header>",
                                    ViewerStreamCall("AddFooter", " ")};
    ViewerStreamTable(out, {{p.portLabel, p.portLocation}});
    out.push_back(ViewerStreamCall("AddTextBlock", p.label));
    out.push_back(ViewerStreamCall("AddTextBlock", p.author));
    out.push_back("<image>");
    // The time is read from panes 0 and 1 when the check runs, so a test must not feed another
    // trace between making the report and checking it. The units, compensation and plan revision
    // are fixed, which ties each checked view to dBmV and 1.5 dB.
    ViewerStreamTable(out, {{"Time:", rig.frame.PaneText(0) + " " + rig.frame.PaneText(1)},
                            {"Level Units:", "dBmV"},
                            {"Test Point Compensation:", "1.5 dB"},
                            {"Max Input Level:", p.maxInput},
                            {"Monitoring Plan Rev:", "3.1"}});
    // Rows with an empty first cell carry on the "Physical Location:" row above them. They are
    // expected even when the port data are empty.
    ViewerStreamTable(out, {{"ID Number:", "100"},
                            {"Physical Location:", p.qnbLabel},
                            {"", p.qnbLocation},
                            {"", p.slot},
                            {"", p.port}});
    out.push_back(ViewerStreamBare("EndData"));
    out.push_back("IReportDocument.PublishReport(26)");
    return out;
}
} // namespace

// The document site is started once for all tests, while its stream folder is emptied before each
// one. That lets CheckStream demand exactly one stream file for the report its test has just made.
class Wendle3Report : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The started document programs are Qt programs without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_site.Start("Wendle3Report");
        // A check that fails inside Start ends only Start, not this function, so the failure is
        // asked for here before anything is registered.
        if (QTest::currentTestFailed())
            return;
        // The single quotes keep the program's path and the braces of the class id whole when the
        // shell reads the command.
        const std::string command = std::string("'") + ZP_BIN_DIR +
                                    "/zp-test-document' -Regserver Report.Document '" + kW3ReportDocument +
                                    "'";
        // std::system waits for the command to end, so the registration is done before the first
        // test asks for a report.
        QVERIFY2(std::system(command.c_str()) == 0, "the test document registered as Report.Document");
        m_streams = m_site.Streams();
    }

    void cleanupTestCase() { m_site.Stop(); }

    void init()
    {
        // With the error code, a folder that cannot be opened gives an empty loop, and a file that
        // cannot be removed is passed over, both without an exception.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_streams, ec))
            std::filesystem::remove(entry.path(), ec);
    }

    void printPreviewOfARunningLiveViewPausesItAndRunsItAgain()
    {
        W2Rig rig(false, true, false); // the site's hives hold the class registry
        QVERIFY(rig.Launch());
        rig.Feed(W3Record());
        rig.frame.UpdateCommands();
        rig.Command(F::ID_PRINT_PREVIEW_REPORT)->trigger();
        // The preview halts the port manager once. The two requests are the launch's and the one
        // that sets the view running again afterwards.
        QCOMPARE(rig.server.manager->halts, 1);
        QCOMPARE(rig.server.manager->requests, 2);
        QVERIFY(rig.frame.IsRunning());
        QCOMPARE(rig.server.reportCalls.load(), 1);
        // The last two strings, label and author, are empty because a live view has no snapshot
        // behind it.
        CheckStream(
            rig, {"Port 1", "Node 12 return", "20.0 dBmV", "QNB 7", "Headend 3", "Slot 2", "Port 1", "", ""});
    }

    void printPreviewOfAHistoricalViewShowsTheSnapshotsData()
    {
        W2Rig live(false, true, false);
        QVERIFY(live.Launch());
        live.Feed(W3Record());
        // Answers the label question in code, so Save opens no dialog; returning true stands for
        // OK.
        live.app.Snapshot().SetLabelPrompt(
            [](std::string& label)
            {
                label = "Node 12 evening";
                return true;
            });
        QVERIFY(live.app.Snapshot().Save());
        W2Rig historical(false, true, false);
        // Both rigs now share one catalogue, so the second viewer reads what the first one saved.
        // This has to come before WendleHistorical, which retrieves from it.
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.app.WendleHistorical(4, 5, ""));
        historical.frame.UpdateCommands();
        historical.Command(F::ID_PRINT_PREVIEW_REPORT)->trigger();
        QCOMPARE(historical.server.reportCalls.load(), 0); // no server call
        QCOMPARE(historical.server.manager->halts, 0);
        // The port cells equal those of the live report although the server was not asked; they
        // come from the snapshot, as do its label and the user who saved it.
        CheckStream(historical, {"Port 1", "Node 12 return", "20.0 dBmV", "QNB 7", "Headend 3", "Slot 2",
                                 "Port 1", "Node 12 evening", "admin"});
    }

    void aShortTitleAndMissingPortDataGiveEmptyCells()
    {
        W2Rig rig(false, true, false); // the site's hives hold the class registry
        QVERIFY(rig.Launch());
        rig.Feed(W3Record());
        rig.frame.SetTitle("Monitoring View"); // 15 characters
        // From here the server's report call fails. With the title cut to its fixed words as well,
        // the nine port cells are expected empty, but the tables keep their rows and the stream
        // still runs through to PublishReport.
        rig.server.reportHr = E_FAIL;
        rig.frame.OnReport(true);
        CheckStream(rig, {"", "", "", "", "", "", "", "", ""});
    }

    void theImageIsTheChartOnWhitePaper()
    {
        W2Rig rig;
        QVERIFY(rig.Launch());
        rig.Feed(W3Record());
        rig.app.Markers()->AssignMarker(CMVTrace::Normal);
        // A copy of the whole model, compared after the image is made, shows that the report's
        // white colours were not set on the chart on screen.
        const zp::chart::Chart2DModel before = rig.Chart().Model();
        const std::string path = WendleReportImage(rig.Chart());
        QVERIFY(!path.empty());
        QVERIFY(rig.Chart().Model() == before); // the screen chart unchanged
        QCOMPARE(std::filesystem::path(path).parent_path().string(), GetUserTempFolderForTest());
        QVERIFY(std::filesystem::path(path).filename().string().rfind("ima", 0) == 0);
        const QImage image(QString::fromStdString(path));
        // The QImage has already read the pixels, so the file can go now, before a failing check
        // below leaves the function.
        std::remove(path.c_str());
        QCOMPARE(image.size(), QSize(600, 440));
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));     // the control
        QCOMPARE(image.pixelColor(597, 220), QColor(Qt::white)); // the chart area
        // The image holds only pixels. The same dialog filled from the same chart gives the
        // colours, the labels and the place of the plot area to compare them with.
        CExtraDialog extra;
        QVERIFY(extra.FillFrom(rig.Chart()));
        const zp::chart::Rect plot = extra.Chart().PlotArea();
        QCOMPARE(extra.Chart().Model().plotAreaBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(extra.Chart().Model().chartAreaBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(extra.Chart().Model().interiorBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(extra.Chart().Model().borderType, 0);
        for (int label = 1; label <= 3; ++label)
        {
            QVERIFY(extra.Chart().LabelOf(label));
            QCOMPARE(extra.Chart().LabelOf(label)->fg, zp::chart::Colorref(0));
        }
        // Three pixels inside the corner, so the sample falls within the plot area and not on its
        // edge.
        QCOMPARE(image.pixelColor(plot.left + 3, plot.top + 3), QColor(Qt::white)); // the plot area
        image.save(QString::fromStdString(std::string(ZP_SCREENSHOT_DIR_W3) + "/Wendle3ReportImage.png"));
    }

    void pageSetupKeepsEachBuildsLabel()
    {
        // Declared before the keys, so it is destroyed after them and the keys are closed while
        // the scratch hives still exist.
        zp::ui::testing::CScratchHives hives;
        zp::reg::CRegistryKey settings;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\Kestrow\\Test\\Settings",
                                               KEY_READ | KEY_WRITE, settings),
                 ERROR_SUCCESS);
        // For each build: the label before anything is stored, the registry value it keeps its
        // label in, and whether the stored bytes include the terminating zero.
        struct Case
        {
            EReportSetupBuild build;
            const char* label;
            const char* value;
            bool terminator;
        } cases[] = {
            {EReportSetupBuild::Wendle, "Monitoring View", "Title", false},
            {EReportSetupBuild::Quarrin, "3D Monitoring View Report", "Quarrin - ", false},
            {EReportSetupBuild::Kestling, "", "Performance History - ", true},
        };
        // The builds share one settings key. Each default is checked after the builds before it
        // have saved, so a shared value name would show up here as a wrong default.
        for (const Case& c : cases)
        {
            CViewerReportSetup setup(c.build);
            setup.LoadSettings(settings.Handle());
            QCOMPARE(setup.GetReportTitle(), std::string(c.label)); // nothing stored: the default
            setup.SetTitle(std::string("Label of ") + c.value);
            setup.SaveSettings(settings.Handle());
        }
        zp::reg::CRegistryKey report;
        QCOMPARE(zp::reg::CRegistryKey::Open(settings.Handle(), "Report", KEY_READ, report), ERROR_SUCCESS);
        for (const Case& c : cases)
        {
            DWORD type = 0;
            // Read as raw bytes because a string read could hide whether the terminating zero was
            // stored.
            const auto bytes = report.ReadBinary(c.value, &type);
            QVERIFY(bytes);
            QCOMPARE(type, DWORD(REG_SZ));
            const std::string text = std::string("Label of ") + c.value;
            // "Label of Title" is 14 bytes for Wendle. "Label of Performance History - " is 31
            // characters and Kestling stores 32 bytes.
            QCOMPARE(bytes->size(), text.size() + (c.terminator ? 1 : 0));
            CViewerReportSetup again(c.build);
            again.LoadSettings(settings.Handle());
            QCOMPARE(again.GetReportTitle(), text); // each reads its own
        }
        // Wendle's edit refuses 256 characters; the others take them.
        for (const Case& c : cases)
        {
            // A new service for each build, so its message boxes are counted from none.
            zp::ui::CRecordingUiService ui;
            CViewerReportSetup setup(c.build);
            bool refused = false;
            // Set up before DoModal, which returns only once the dialog has ended; the timer runs
            // the lambda from the dialog's own event loop.
            W3WhenModal("ViewerReportSetup",
                        [&](QWidget*)
                        {
                            auto* edit =
                                static_cast<QLineEdit*>(setup.GetDlgItem(CViewerReportSetup::kLabelEdit));
                            edit->setMaxLength(1000); // as pasted past the limit
                            edit->setText(QString(256, QChar('p')));
                            QTest::mouseClick(setup.GetDlgItem(zp::ui::IDOK), Qt::LeftButton);
                            // A refused OK leaves the dialog on screen. It must then be cancelled
                            // here, or DoModal would not return.
                            refused = setup.isVisible();
                            if (refused)
                                setup.EndDialog(zp::ui::IDCANCEL);
                        });
            (void)setup.DoModal();
            QCOMPARE(refused, c.build == EReportSetupBuild::Wendle);
            if (refused)
            {
                // The refusal shows one message and leaves the label as it was: the default, since
                // this setup loaded no settings.
                QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
                QCOMPARE(ui.messageBoxes[0].text, std::string("Please enter no more than 255 characters."));
                QCOMPARE(setup.GetReportTitle(), std::string("Monitoring View"));
            }
            else
                QCOMPARE(setup.GetReportTitle(), std::string(256, 'p'));
        }
        {
            CViewerReportSetup setup(EReportSetupBuild::Wendle);
            W3WhenModal("ViewerReportSetup",
                        [&](QWidget*)
                        {
                            (void)zp::ui::testing::SaveScreenshot(&setup, "Wendle3PageSetup");
                            setup.EndDialog(zp::ui::IDOK);
                        });
            (void)setup.DoModal();
        }
    }

private:
    static std::string GetUserTempFolderForTest()
    {
        // A TMPDIR that is set but empty counts as not set.
        const char* dir = std::getenv("TMPDIR");
        return dir && *dir ? std::string(dir) : std::string("/tmp");
    }

    // The one report stream: the records in order, the header's printed label, the image made and left for
    // the report program.
    void CheckStream(W2Rig& rig, const std::vector<std::string>& port)
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_streams))
            files.push_back(entry.path());
        // A failed comparison leaves the function, so files[0] exists below. More than one file
        // would mean a second report or a leftover stream.
        QCOMPARE(files.size(), std::size_t(1));
        std::vector<std::string> lines = ViewerTextLines(files[0]);
        const std::vector<std::string> expected = W3pExpected(
            rig, {port[0], port[1], port[2], port[3], port[4], port[5], port[6], port[7], port[8]});
        // Equal lengths let the loop index both lists with i.
        QCOMPARE(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (expected[i] == "<header>")
            {
                QVERIFY2(lines[i].rfind("IReportDocument.AddHeader(\"", 0) == 0, lines[i].c_str());
                // The opening text is 27 characters and the ending 19, so a line of 46 or more
                // holds both without overlap. The length is tested first because size() - 19 would
                // wrap round on a shorter line.
                QVERIFY2(lines[i].size() > 45 &&
                             lines[i].substr(lines[i].size() - 19) == "  Monitoring View\")",
                         lines[i].c_str());
            }
            else if (expected[i] == "<image>")
            {
                const std::string prefix = "IReportDocument.AddImage(\"";
                QVERIFY2(lines[i].rfind(prefix, 0) == 0, lines[i].c_str());
                // The 2 takes off the closing quote and bracket, which leaves the bare path.
                const std::string image = lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 2);
                QCOMPARE(QImage(QString::fromStdString(image)).size(), QSize(600, 440));
                std::remove(image.c_str()); // the recording document merges nothing
            }
            else
                QCOMPARE(lines[i], expected[i]);
        }
    }

    CViewerReportDocumentSite m_site;
    std::filesystem::path m_streams;
};

ZP_QTEST_SUITE(Wendle3Report, Wendle3Report)

#include "Wendle3Report.moc"
