// Print jobs: PDF without a dialog (read back with poppler's tools and rendered for a person to look at),
// the print dialog through the recording Ui service (cancelled and answered), a landscape printer, the
// preview widget.
#include "RichText/RichTextPrint.h"
#include "RichText/RichTextDocument.h"
#include "RichTextTestSupport.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

using namespace zp::richtext;
using namespace zp::richtext::testing;

namespace
{
// pdfinfo's "Name: value" lines.
QString PdfInfo(const QString& pdf, const QString& key)
{
    // A run that fails isn't reported from here: the caller sees it as a value that doesn't match.
    bool ok = false;
    const QString info = RunTool(QStringLiteral(ZP_PDFINFO), {pdf}, &ok);
    // The key is compared with its colon, so "Page" alone would not pick up the "Page size" line.
    // For "Page size" the nine letters and the colon are cut off by mid(10), and trimming drops
    // the padding pdfinfo puts before the value.
    for (const QString& line : info.split(QChar('\n')))
        if (line.startsWith(key + QChar(':')))
            return line.mid(key.size() + 1).trimmed();
    // A key that isn't in the output gives a null string, which equals none of the expected
    // values, so the caller's compare fails.
    return {};
}

// qFail marks the running test as failed but, called from a helper, doesn't leave the test
// function; the caller's next lines still run with the document as the failed load left it.
void LoadSampleOrFail(CRichTextDocument& doc, const QString& name)
{
    std::string error;
    if (!doc.LoadFile(SamplePath(name).toStdString(), error))
        QTest::qFail(("not loaded: " + error).c_str(), __FILE__, __LINE__);
}
} // namespace

// Qt Test calls each private slot as a test of its own. The slots share no members: each loads its
// own document, and those that write a PDF put it in their own temporary folder, so they can run
// alone or in any order.
class RichTextPrintTest : public QObject
{
    Q_OBJECT

private slots:
    void PdfWithoutDialog();
    void MergedReportPdf();
    void PdfToAFolderThatIsMissing();
    void DialogCancelled();
    void DialogAnswered();
    void LandscapePrinterPrintsPortrait();
    void PreviewWidget();
    void PreviewDialogClosed();
};

// The two-page sample: a table, a picture, header and footer.
void RichTextPrintTest::PdfWithoutDialog()
{
    // The folder and the PDF in it are deleted when this goes out of scope, so it has to outlive
    // the runs of the poppler tools below.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("two-page.pdf"));
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    const PrintResult result = PrintToPdf(doc, pdf.toStdString());
    QCOMPARE(int(result.outcome), int(PrintOutcome::Printed));
    QCOMPARE(result.pages, 2);
    // The count is read back from the file as well, so a wrong number in the result can't hide a
    // wrong number of pages in the PDF.
    QCOMPARE(PdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    // 612 x 792 points at 72 per inch is 8.5 x 11 inches. Only the start is compared because
    // pdfinfo may add the paper's name after the size.
    QVERIFY2(PdfInfo(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")),
             qPrintable(PdfInfo(pdf, QStringLiteral("Page size"))));
    // With no rotation the upright size above is the page as it is shown, not a sideways page
    // turned by its rotation entry.
    QCOMPARE(PdfInfo(pdf, QStringLiteral("Page rot")), QStringLiteral("0"));

    bool ok = false;
    // "-layout" keeps the text placed as on the page, so table cells of one row stay on one line,
    // and "-" sends it to standard output, where RunTool can return it.
    const QString text =
        RunTool(QStringLiteral(ZP_PDFTOTEXT), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &ok);
    QVERIFY(ok);
    // The header text is listed twice, once before each page's body, and each footer after it, so
    // the order shows that both repeat on the second page.
    const QStringList inOrder = {QStringLiteral("Zephrin test report"),
                                 QStringLiteral("Sample report"),
                                 QStringLiteral("First page text in Times, red and bold."),
                                 QStringLiteral("R1C1"),
                                 QStringLiteral("R1C3"),
                                 QStringLiteral("R6C3"),
                                 QStringLiteral("Last line of page one."),
                                 QStringLiteral("Page 1"),
                                 QStringLiteral("Zephrin test report"),
                                 QStringLiteral("Second page text."),
                                 QStringLiteral("Page 2")};
    // The search goes on behind the last find. If the header, 19 characters long, is found at 0,
    // the next piece is looked for from 19; without this the second header entry would match the
    // first page's header again.
    qsizetype at = 0;
    for (const QString& piece : inOrder)
    {
        const qsizetype found = text.indexOf(piece, at);
        QVERIFY2(found >= 0,
                 qPrintable(QStringLiteral("\"%1\" not after %2 in:\n%3").arg(piece).arg(at).arg(text)));
        at = found + piece.size();
    }
    QCOMPARE(text.count(QChar('\f')), 2); // one form feed after each page

    // Pages as pictures for a person to look at.
    const QString prefix = ShotPath(QStringLiteral("RichTextTwoPage"));
    // At 60 pixels per inch a page of 612 x 792 points becomes 510 x 660 pixels. pdftoppm adds the
    // page number and the extension to the prefix itself.
    RunTool(QStringLiteral(ZP_PDFTOPPM),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf, prefix}, &ok);
    QVERIFY(ok);
    QVERIFY(QFileInfo::exists(prefix + QStringLiteral("-1.png")));
    QVERIFY(QFileInfo::exists(prefix + QStringLiteral("-2.png")));
}

// The plan report's shape over several pages: the repeated heading row and the footer's page numbers.
void RichTextPrintTest::MergedReportPdf()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("merged.pdf"));
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("merged-report.rtf"));
    // The document's own layout is the yardstick: the PDF must come out with the page count the
    // document gave before printing, so the sample can grow without a number being changed here.
    const int pages = doc.PageCount();
    // On a single page a heading row that repeats would look the same as one that doesn't.
    QVERIFY(pages >= 2);
    QCOMPARE(int(PrintToPdf(doc, pdf.toStdString()).outcome), int(PrintOutcome::Printed));
    QCOMPARE(PdfInfo(pdf, QStringLiteral("Pages")), QString::number(pages));
    bool ok = false;
    const QString text =
        RunTool(QStringLiteral(ZP_PDFTOTEXT), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &ok);
    QVERIFY(ok);
    // The text has a form feed after the last page too, so three pages split into four parts, the
    // last one empty; skipping empty parts makes the list match the pages.
    const QStringList pageTexts = text.split(QChar('\f'), Qt::SkipEmptyParts);
    QCOMPARE(pageTexts.size(), pages);
    for (int page = 0; page < pages; ++page)
    {
        // "Freq" stands in the table's heading row, so finding it on a page shows the row was
        // drawn there again.
        QVERIFY2(pageTexts[page].contains(QStringLiteral("Freq")), qPrintable(pageTexts[page]));
        // The index counts from 0, the printed number from 1.
        QVERIFY2(pageTexts[page].contains(QStringLiteral("Page %1").arg(page + 1)),
                 qPrintable(pageTexts[page]));
    }
    RunTool(QStringLiteral(ZP_PDFTOPPM),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
             ShotPath(QStringLiteral("RichTextMerged"))},
            &ok);
    QVERIFY(ok);
}

// An output path that can't be opened has to come back as a failed result with a message, not as a
// printed job with no file.
void RichTextPrintTest::PdfToAFolderThatIsMissing()
{
    QTemporaryDir dir;
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    // The temporary folder is new and empty, so the folders below it can't exist.
    const std::string path = dir.filePath(QStringLiteral("no/such/folder/out.pdf")).toStdString();
    const PrintResult result = PrintToPdf(doc, path);
    QCOMPARE(int(result.outcome), int(PrintOutcome::Failed));
    // The message has to name the file, so that a user can tell which path was refused.
    QVERIFY2(result.error.find("out.pdf") != std::string::npos, result.error.c_str());
    QCOMPARE(result.pages, 0);
}

void RichTextPrintTest::DialogCancelled()
{
    // PrintWithDialog isn't handed this service, so it has to exist before the call. With no
    // answer queued, the recorded dialog counts as cancelled.
    zp::ui::CRecordingUiService ui;
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    const PrintResult result = PrintWithDialog(doc, nullptr);
    QCOMPARE(int(result.outcome), int(PrintOutcome::Cancelled));
    QCOMPARE(result.pages, 0);
    QCOMPARE(ui.printDialogs.size(), size_t(1));
    // The dialog is offered the range 1 to 2, the sample's page count, so the document is laid out
    // before the dialog is asked for.
    QCOMPARE(ui.printDialogs[0].minPage, 1);
    QCOMPARE(ui.printDialogs[0].maxPage, 2);
    // Cancelling must leave the printing state as it was before; a document still marked as
    // printing would be wrong for whatever uses it next.
    QVERIFY(!doc.IsPrinting());
}

void RichTextPrintTest::DialogAnswered()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("chosen.pdf"));
    zp::ui::CRecordingUiService ui;
    // The answer has to be queued before PrintWithDialog, which asks for the dialog and prints
    // within the one call.
    ui.QueuePrintToFile(pdf.toStdString());
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    const PrintResult result = PrintWithDialog(doc, nullptr);
    QCOMPARE(int(result.outcome), int(PrintOutcome::Printed));
    QCOMPARE(result.pages, 2);
    QCOMPARE(PdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
}

// Reports print portrait whatever the printer was set to.
void RichTextPrintTest::LandscapePrinterPrintsPortrait()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Set before the call, so that PrintPages has a landscape setting to override.
    printer.setPageOrientation(QPageLayout::Landscape);
    const PrintResult result = PrintPages(doc, printer);
    QCOMPARE(int(result.outcome), int(PrintOutcome::Printed));
    // PrintPages changes the caller's printer itself, not a copy of its settings: the orientation
    // reads back as portrait afterwards.
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
    // The file is checked besides the printer object, because a layout changed too late would show
    // on the printer but not on the page.
    QVERIFY2(PdfInfo(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")),
             qPrintable(PdfInfo(pdf, QStringLiteral("Page size"))));
    QCOMPARE(PdfInfo(pdf, QStringLiteral("Page rot")), QStringLiteral("0"));
}

void RichTextPrintTest::PreviewWidget()
{
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    QPrinter printer(QPrinter::HighResolution);
    // Declared after the document and the printer and so destroyed before them, together with its
    // child preview, which uses both.
    QWidget window;
    window.resize(900, 700);
    QPrintPreviewWidget* preview = CreatePreviewWidget(doc, printer, &window);
    preview->resize(window.size());
    preview->setViewMode(QPrintPreviewWidget::AllPagesView);
    window.show();
    // This makes the preview ask for its pages again; the page count below is that of the pages it
    // got.
    preview->updatePreview();
    preview->fitInView();
    // Lets the pending show and resize events run, so the picture taken below has the laid-out
    // window.
    QCoreApplication::processEvents();
    QCOMPARE(preview->pageCount(), 2);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
    QVERIFY(!zp::ui::testing::SaveScreenshot(&window, "RichTextPreview").empty());
}

// The modal preview closed by its user: nothing printed, the caller told.
void RichTextPrintTest::PreviewDialogClosed()
{
    CRichTextDocument doc;
    LoadSampleOrFail(doc, QStringLiteral("two-page.rtf"));
    // Set from inside the dialog. Without it the test would pass even if the timer never met a
    // preview dialog.
    bool seen = false;
    // ShowPreviewDialog blocks until the dialog closes, so the closing is arranged first: the zero
    // timer fires once the dialog's own event loop runs.
    QTimer::singleShot(
        0,
        [&seen]
        {
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()))
            {
                // The dialog keeps its preview widget as a child, which is found by type; two
                // pages show that the document was really drawn into it.
                seen = dialog->findChild<QPrintPreviewWidget*>()->pageCount() == 2;
                QVERIFY(!zp::ui::testing::SaveScreenshot(dialog, "RichTextPreviewDialog").empty());
                dialog->reject();
            }
        });
    QCOMPARE(int(ShowPreviewDialog(doc, nullptr)), int(PreviewOutcome::Closed));
    QVERIFY(seen);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the class.
ZP_QTEST_SUITE(RichTextPrintTest, RichTextPrintTest)
#include "RichTextPrintTest.moc"
