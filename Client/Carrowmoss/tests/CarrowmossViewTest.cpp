// The report view in the test process (offscreen): a merged report with a table over pages and two images
// previewed, printed through the Ui service's dialog, and written as a PDF without any dialog.
#include "Client/Carrowmoss/ReportDoc.h"
#include "Client/Carrowmoss/ReportView.h"
#include "Registry/Registry.h"
#include "RichText/RichTextDocument.h"
#include "Ui/RecordingUiService.h"
#include "Ui/UiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPageLayout>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

// The shape of a report template: heading, header and footer records, a text block, a 3-column table with
// its heading row of its own, and two image places.
const char* const kTemplate = R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Liberation Sans;}}
\paperw12240\paperh15840\margl1440\margr1440\margt1440\margb1440
{\header\pard\qc\fs16 ***header***\par}{\footer\pard\qc\fs16 ***footer***\par}
\pard\qc\fs32\b ***name***\b0\par
\pard\fs20 ***rawtext***\par
\trowd\trgaph60\cellx3000\cellx6000\cellx9000\pard\intbl\b Net\cell\pard\intbl Port\cell\pard\intbl Level\cell\b0\intbl\row
***table***\trowd\trgaph60\cellx3000\cellx6000\cellx9000\pard\intbl ***column***\cell\pard\intbl ***column***\cell\pard\intbl ***column***\cell\intbl\row\pard ***endtable***
\pard\par ***image***\par ***image***\par}
)";

// A failed tool does not fail the test here. Its error output comes back in brackets as the text,
// so the caller's search for an expected text misses and its message shows the reason.
std::string RunTool(const char* tool, const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromLatin1(tool), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "(" + std::string(tool) + " failed: " + process.readAllStandardError().toStdString() + ")";
    return process.readAllStandardOutput().toStdString();
}

// Returns the path it was given, so that the call can stand directly as the argument of AddImage.
std::string MakeImage(const QColor& colour, const std::string& path)
{
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path), "PNG");
    return path;
}
// A print dialog that sets the printer to landscape and notes whether the main window was minimised.
class CLandscapePrintDialog final : public zp::ui::IUiService
{
public:
    // The object installs itself as the Ui service and its destructor removes it again, so it must
    // live as long as the printing under test. It keeps a reference to the frame, which has to
    // exist already and outlive it.
    CLandscapePrintDialog(QMainWindow& frame, std::string pdf) : m_frame(frame), m_pdf(std::move(pdf))
    {
        zp::ui::SetUiService(this);
    }
    ~CLandscapePrintDialog() override { zp::ui::SetUiService(nullptr); }
    int MessageBox(QWidget*, const std::string& text, const std::string&, UINT) override
    {
        messages.push_back(text);
        return 1;
    }
    bool GetFileName(QWidget*, const zp::ui::FileDialogRequest&, std::string&) override { return false; }
    bool PrintDialog(QWidget*, QPrinter& printer, int, int) override
    {
        ++dialogs;
        // Noted during the call, because the test regains control only after printing has ended
        // and could not see the state then.
        minimisedDuringDialog = m_frame.isMinimized();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_pdf));
        // Landscape is set on purpose: the test then checks that the pages still come out as
        // portrait.
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    int dialogs = 0;
    bool minimisedDuringDialog = false;
    std::vector<std::string> messages;

private:
    QMainWindow& m_frame;
    std::string m_pdf;
};
} // namespace

// Each test calls Pour for a new frame, view and document, and cleanup takes them down. The
// template folder and its registry value are made once in initTestCase and shared by all tests.
class CarrowmossViewTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    zp::ui::testing::CScratchHives m_hives;
    // Declared before the view, which is built with a reference to the frame. Members are
    // destroyed in reverse order, so the frame outlasts the view.
    std::unique_ptr<QMainWindow> m_frame;
    std::unique_ptr<carrowmoss::CReportDoc> m_doc;
    std::unique_ptr<carrowmoss::CReportView> m_view;
    // Counts the close requests of both the view and the document, so a test that expects 1 also
    // shows that the two do not both ask.
    int m_closes = 0;

    // A document and view over the template, the report poured in.
    void Pour(bool withImages)
    {
        m_frame = std::make_unique<QMainWindow>();
        m_closes = 0;
        // The view is made before the document's hooks are set, since the second hook hands the
        // report's path and images on to it.
        m_view = std::make_unique<carrowmoss::CReportView>(*m_frame, [this] { ++m_closes; });
        m_doc = std::make_unique<carrowmoss::CReportDoc>();
        // The hooks are, in order: the caption for the window title, the report to show, and the
        // request to close. They reach the view and frame through this object, so both must be
        // there whenever the document calls them.
        m_doc->SetHooks(
            {[this](const std::string& caption) { m_frame->setWindowTitle(QString::fromStdString(caption)); },
             [this](const std::string& path, const std::vector<std::string>& images, bool hasImages)
             { m_view->ShowReport(path, images, hasImages); },
             [this] { ++m_closes; }});
        QVERIFY(m_doc->InitReport());
        m_doc->AddTitle("Return path levels");
        QVERIFY(m_doc->AddHeader("Hub 7 \xE2\x80\x94 levels"));
        QVERIFY(m_doc->AddFooter("Printed by the test"));
        QVERIFY(m_doc->AddFormattedCell("Return path levels"));
        // The bytes C2 B5 are the micro sign in UTF-8. A hex escape runs on as long as hex digits
        // follow, and it ends here because V is none.
        QVERIFY(m_doc->AddTextBlock("Levels in dB\xC2\xB5V of every port.\nSecond line of the text."));
        QVERIFY(m_doc->StartTable());
        // Row 1 gives "Net 1", "Port 2" and "21 dB\xC2\xB5V", the values the PDF test looks for.
        // Ports run from 1 to 8 and levels from 20 to 26.
        for (int row = 1; row <= 40; ++row)
        {
            QVERIFY(m_doc->StartRow());
            QVERIFY(m_doc->AddCell("Net " + std::to_string(row)));
            QVERIFY(m_doc->AddCell("Port " + std::to_string(row % 8 + 1)));
            QVERIFY(m_doc->AddCell(std::to_string(20 + row % 7) + " dB\xC2\xB5V"));
            QVERIFY(m_doc->EndRow());
        }
        QVERIFY(m_doc->EndTable());
        if (withImages)
        {
            // The fixed names let the PDF test check later that the files are gone. Red goes in
            // before blue, the order that the image test expects.
            QVERIFY(m_doc->AddImage(
                MakeImage(Qt::red, (fs::path(qgetenv("TMPDIR").toStdString()) / "imgRed").string())));
            QVERIFY(m_doc->AddImage(
                MakeImage(Qt::blue, (fs::path(qgetenv("TMPDIR").toStdString()) / "imgBlue").string())));
        }
        QVERIFY(m_doc->EndData());
    }

private slots:
    // Qt Test runs this once, before the first test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const fs::path root = m_dir.path().toStdString();
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "templates");
        // Set before any document is made; Pour also reads it back to place its images.
        qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
        // The number in the file name is the one the tests pass to PublishReport and JustPrint.
        std::ofstream(root / "templates" / "template20.rtf", std::ios::binary) << kTemplate;
        HKEY key = nullptr;
        // The cast gives both sides of QCOMPARE the same type. The key is created if it is
        // missing.
        QCOMPARE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client", 0, nullptr, 0,
                                KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
                 LONG(ERROR_SUCCESS));
        const std::string folder = (root / "templates").string();
        QCOMPARE(RegSetValueEx(key, "TemplateDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                               DWORD(folder.size() + 1)),
                 LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }

    void PdfWithoutDialogShowsTheReportInOrder()
    {
        zp::ui::CRecordingUiService ui;
        Pour(true);
        const fs::path pdfs = fs::path(m_dir.path().toStdString()) / "pdf";
        fs::create_directories(pdfs);
        // The folder and the print-only switch must be set before PublishReport, which has written
        // the PDF and asked to close by the time it returns.
        m_view->SetPdfFolder(pdfs.string());
        m_view->SetPrintOnly(true);
        QVERIFY(m_doc->PublishReport(20));
        QCOMPARE(m_closes, 1);
        QVERIFY(ui.printDialogs.empty());
        QVERIFY(!m_frame->isVisible());
        QCOMPARE(m_view->PdfFiles().size(), size_t(1));
        const std::string pdf = m_view->PdfFiles().front();
        QVERIFY(fs::path(pdf).filename().string().rfind("Report-", 0) == 0);
        const std::string text = RunTool(ZP_PDFTOTEXT, {"-layout", QString::fromStdString(pdf), "-"});
        size_t at = 0;
        // The texts stand in page order: header, name, text block, heading row, first and last
        // table row. The blank in "Net 1 " keeps "Net 10" from matching.
        for (const char* expected : {"Hub 7", "Return path levels", "Levels in dB\xC2\xB5V of every port.",
                                     "Second line", "Net", "Net 1 ", "Port 2", "21 dB\xC2\xB5V", "Net 40"})
        {
            const size_t found = text.find(expected, at);
            QVERIFY2(found != std::string::npos,
                     (std::string(expected) + " not in order in:\n" + text).c_str());
            at = found;
        }
        // No asterisks left means that the merge replaced or removed each of the template's marks.
        QVERIFY2(text.find("***") == std::string::npos, text.c_str());
        // The pages for a person to look at.
        const char* shots = std::getenv("ZP_SCREENSHOT_DIR");
        const std::string folder = shots != nullptr ? shots : ZP_SHOTS;
        fs::create_directories(folder);
        // Without overwrite_existing the copy would throw when an earlier run has left its file in
        // the folder.
        fs::copy_file(pdf, folder + "/CarrowmossReport.pdf", fs::copy_options::overwrite_existing);
        RunTool(ZP_PDFTOPPM, {"-png", "-r", "60", QString::fromStdString(pdf),
                              QString::fromStdString(folder + "/CarrowmossReport")});
        const std::string tmp = qgetenv("TMPDIR").toStdString();
        // Both paths are taken before the reset, as the document that knows them is gone
        // afterwards. Its destruction is what has to remove its two files and the images.
        const std::string dataFile = m_doc->DataFilePath();
        const std::string outputFile = m_doc->OutputFilePath();
        m_doc.reset();
        QVERIFY(!fs::exists(dataFile));
        QVERIFY(!fs::exists(outputFile));
        QVERIFY(!fs::exists(tmp + "/imgRed"));
        QVERIFY(!fs::exists(tmp + "/imgBlue"));
    }

    void ImagesGoToTheirPlaceholdersInOrder()
    {
        zp::ui::CRecordingUiService ui;
        Pour(true);
        m_view->SetPrintOnly(true);
        QVERIFY(m_doc->PublishReport(20));
        auto& document = m_view->Document();
        QVERIFY(!document.Find("***image***"));
        // Two pictures in the body: the red one first.
        std::vector<QString> names;
        // In a QTextDocument a picture is a character with an image format, so walking the blocks
        // and their fragments gives the pictures in document order.
        for (QTextBlock block = document.Body().begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    names.push_back(it.fragment().charFormat().toImageFormat().name());
        QCOMPARE(names.size(), size_t(2));
        const auto colourOf = [&](const QString& name)
        {
            const QImage image =
                document.Body().resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
            // An image that did not load gives an invalid colour, which equals neither red nor
            // blue, so the comparison fails. Pixel (5, 5) lies well inside the 240 by 120 picture.
            return image.isNull() ? QColor() : image.pixelColor(5, 5);
        };
        QCOMPARE(colourOf(names[0]), QColor(Qt::red));
        QCOMPARE(colourOf(names[1]), QColor(Qt::blue));
    }

    void PreviewShownInTheMainWindowThenTheEnd()
    {
        zp::ui::CRecordingUiService ui;
        Pour(false);
        bool underUserControl = false;
        // Set before PublishReport, since the test expects the call to have come by the time that
        // returns.
        m_view->SetOnPreviewShown([&] { underUserControl = true; });
        QVERIFY(m_doc->PublishReport(20));
        QVERIFY(m_frame->isVisible());
        QVERIFY(underUserControl);
        QCOMPARE(m_frame->windowTitle(), QString("Report - Return path levels"));
        QVERIFY(m_view->Preview() != nullptr);
        m_frame->resize(900, 700);
        // Lets the resized window lay itself out and paint before the screenshot.
        QApplication::processEvents();
        QVERIFY(!zp::ui::testing::SaveScreenshot(m_frame.get(), "CarrowmossPreview").empty());
        QCOMPARE(m_closes, 0);
        m_view->EndPreview();
        // The close request may come only from the event loop, so this waits up to 2 seconds and
        // handles events meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(m_closes, 1, 2000);
    }

    void PrintFromThePreviewPrintsThenEnds()
    {
        zp::ui::CRecordingUiService ui;
        Pour(false);
        QVERIFY(m_doc->PublishReport(20));
        QVERIFY(m_frame->isVisible());
        const std::string pdf = (fs::path(m_dir.path().toStdString()) / "from-preview.pdf").string();
        // Queued before PrintHidden, so that the recorded dialog has its answer ready when it is
        // asked.
        ui.QueuePrintToFile(pdf);
        m_view->PrintHidden(); // File Print in the preview's window
        QCOMPARE(ui.printDialogs.size(), size_t(1));
        QVERIFY(fs::exists(pdf));
        QCOMPARE(m_closes, 1);
        QVERIFY(!m_frame->isVisible());
    }

    void JustPrintWithALandscapePrinterMinimisesForTheDialogAndPrintsPortrait()
    {
        Pour(false);
        const std::string pdf = (fs::path(m_dir.path().toStdString()) / "landscape.pdf").string();
        // Made after Pour, unlike the recording service in the other tests, because it needs the
        // frame that Pour creates.
        CLandscapePrintDialog ui(*m_frame, pdf);
        m_view->JustPrint(*m_doc, 20);
        QCOMPARE(ui.dialogs, 1);
        QVERIFY(ui.minimisedDuringDialog);
        QVERIFY(ui.messages.empty());
        QCOMPARE(m_closes, 1);
        const std::string info = RunTool(ZP_PDFINFO, {QString::fromStdString(pdf)});
        // A Letter page is 8.5 by 11 inches, at 72 points an inch 612 by 792. The template says
        // the same in twentieths of a point: 12240 / 20 = 612 and 15840 / 20 = 792. A landscape
        // page would read 792 x 612.
        QVERIFY2(info.find("612 x 792") != std::string::npos, info.c_str());
    }

    void PrintSetupChoosesThePrinterAndPrintsNothing()
    {
        zp::ui::CRecordingUiService ui;
        Pour(false);
        QVERIFY(m_doc->PublishReport(20));
        const std::string pdf = (fs::path(m_dir.path().toStdString()) / "setup.pdf").string();
        ui.QueuePrintToFile(pdf);
        m_view->PrintSetup();
        QCOMPARE(ui.printDialogs.size(), size_t(1));
        // The dialog was answered with a file to print to, so a missing file shows that only the
        // choice was made. No close request either: the preview stays open.
        QVERIFY(!fs::exists(pdf));
        QCOMPARE(m_closes, 0);
    }

    void PrintDialogCancelledCouldNotStartPrintJob()
    {
        zp::ui::CRecordingUiService ui;
        Pour(false);
        m_view->SetPrintOnly(true);
        ui.QueuePrintToFile(""); // cancelled
        m_view->JustPrint(*m_doc, 20);
        QCOMPARE(ui.printDialogs.size(), size_t(1));
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, std::string("Could not start Print Job."));
        // A cancelled print still ends the program's run, with one close request after the
        // message.
        QCOMPARE(m_closes, 1);
        QVERIFY(!m_frame->isVisible());
    }

    void PrintThroughTheDialogGivesPortraitLetterPages()
    {
        zp::ui::CRecordingUiService ui;
        Pour(false);
        m_view->SetPrintOnly(true);
        const std::string pdf = (fs::path(m_dir.path().toStdString()) / "printed.pdf").string();
        ui.QueuePrintToFile(pdf);
        m_view->JustPrint(*m_doc, 20);
        QCOMPARE(ui.printDialogs.size(), size_t(1));
        // The 40 table rows do not fit on one page, so the dialog must be offered a range of at
        // least two.
        QVERIFY(ui.printDialogs[0].maxPage >= 2);
        QVERIFY(ui.messageBoxes.empty());
        QCOMPARE(m_closes, 1);
        const std::string info = RunTool(ZP_PDFINFO, {QString::fromStdString(pdf)});
        QVERIFY2(info.find("612 x 792") != std::string::npos, info.c_str());
    }

    // Qt Test runs this after each test, also after a failed one. The view goes before the frame
    // it refers to. A document that a test has already reset is null here, and resetting it again
    // does nothing.
    void cleanup()
    {
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so its generated moc
// code has to be included below it.
ZP_QTEST_MAIN(CarrowmossViewTest)
#include "CarrowmossViewTest.moc"
