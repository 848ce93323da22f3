// The report document: loading, pages (tables over pages, header rows, header and footer with the page
// number, page breaks, paper and margins), pictures, and the view's operations (find, caret, select,
// delete, insert a picture, current page and page count).
#include "RichText/RichTextDocument.h"
#include "RichText/RichTextDump.h"
#include "RichTextTestSupport.h"
#include "UiTesting.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <vector>

using namespace zp::richtext;
using namespace zp::richtext::testing;

namespace
{
// A failed load is recorded through qFail, which does not leave the calling test: the test runs on
// with whatever the document held before. An unexpected failure may therefore show up as several
// failed checks, of which the first gives the reader's reason.
void LoadOrFail(CRichTextDocument& doc, const QByteArray& rtf)
{
    std::string error;
    if (!doc.LoadBytes(rtf, error))
        QTest::qFail(("not loaded: " + error).c_str(), __FILE__, __LINE__);
}

// Looks only at the direct children of the root frame, so a table nested in a cell is not found.
// The iterator also stops on plain text blocks; there currentFrame() is null, the cast gives null
// and the walk goes on. Returns null when there is no table, which callers check before use where
// they go on to read its cells.
QTextTable* PagesFirstTable(QTextDocument& doc)
{
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it)
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame()))
            return table;
    return nullptr;
}

// The page (from 0) on which a cell's text starts and ends.
std::pair<int, int> CellPages(QTextDocument& doc, const QTextTableCell& cell)
{
    const double h = doc.pageSize().height();
    const QRectF first = doc.documentLayout()->blockBoundingRect(cell.firstCursorPosition().block());
    // The last block may differ from the first when a cell holds several paragraphs, so both are
    // measured.
    const QRectF last = doc.documentLayout()->blockBoundingRect(cell.lastCursorPosition().block());
    // The small amount taken off the bottom keeps text that ends exactly on a page boundary on the
    // upper page: with h = 100 and a bottom of 200, 199.99 / 100 gives page 1, not 2.
    return {static_cast<int>(std::floor(first.top() / h)),
            static_cast<int>(std::floor((last.bottom() - 0.01) / h))};
}

// Builds a table that must run over several pages. The paper is 7920 twips (396 points) high with
// 36 points of margin above and below, which leaves 324 points for text. The first cell of each
// body row has two lines, so a page boundary could fall inside a row if the layout let it. With
// headerRow the table has rows + 1 rows.
QByteArray LongTable(bool headerRow, int rows)
{
    QByteArray rtf = "{\\rtf1\\ansi\\paperw12240\\paperh7920\\margt720\\margb720 ";
    if (headerRow)
        rtf += "\\trowd\\trhdr\\cellx3000\\cellx6000\\pard\\intbl Head A\\cell Head B\\cell\\intbl\\row";
    // This new row definition drops the \trhdr of the header row. The body rows below don't repeat
    // \trowd, so this one definition serves them all; HeaderRowOnEveryPage relies on that when it
    // edits the text in a single place.
    rtf += "\\trowd\\cellx3000\\cellx6000";
    for (int r = 0; r < rows; ++r)
        rtf += "\\pard\\intbl row " + QByteArray::number(r) + "\\line second line\\cell x\\cell\\intbl\\row";
    return rtf + "\\pard end\\par}";
}

// Gives back the full path of the new file, which lasts only as long as dir does. Empty bytes are
// valid input: open() still creates the file and write() returns 0, equal to the size. The QFile
// closes on return, so the data is on disk before the caller loads it.
QString WriteFile(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QTest::qFail("cannot write a test file", __FILE__, __LINE__);
    return path;
}
} // namespace

// Qt Test runs each private slot as one test. Every test builds its own documents, so none depends
// on the order or on the outcome of another.
class RichTextPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void LoadFileErrors();
    void PaperAndMargins();
    void TableSplitsBetweenRows();
    void ParagraphsBetweenTablesLaidOutAfterRowsMove();
    void HeaderRowOnEveryPage();
    void HeaderAndFooterWithPageNumber();
    void PageAndSectionBreaks();
    void PicturesAtGoalSizeOrTextWidth();
    void PlaceholdersReplacedByPictures();
    void AbsentTextAndNonImageFile();
    void CurrentPageFollowsCaret();
    void ReadOnlyRefusesEdits();
    void SameLayoutOnAnyDevice();
};

void RichTextPagesTest::LoadFileErrors()
{
    QTemporaryDir dir;
    CRichTextDocument doc;
    std::string error;
    LoadCause cause = LoadCause::None;
    // The folder exists and only the file is missing, which gives FileNotFound; below, a missing
    // folder on the way to the file gives PathInvalid instead.
    QVERIFY(!doc.LoadFile(dir.filePath(QStringLiteral("missing.rtf")).toStdString(), error, &cause));
    QVERIFY2(error.find("cannot open") != std::string::npos && error.find("missing.rtf") != std::string::npos,
             error.c_str());
    QVERIFY2(error.find("No such file") != std::string::npos, error.c_str());
    QCOMPARE(int(cause), int(LoadCause::FileNotFound));
    QVERIFY(!doc.LoadFile(dir.filePath(QStringLiteral("no/folder/x.rtf")).toStdString(), error, &cause));
    QCOMPARE(int(cause), int(LoadCause::PathInvalid));
    // The path names the folder itself: it exists but can't be read as a file, and this is
    // reported as AccessDenied.
    QVERIFY(!doc.LoadFile(dir.path().toStdString(), error, &cause));
    QCOMPARE(int(cause), int(LoadCause::AccessDenied));
    const QString empty = WriteFile(dir, QStringLiteral("empty.rtf"), {});
    // An empty file and one with other content share the cause NotRtf; only the message tells them
    // apart.
    QVERIFY(!doc.LoadFile(empty.toStdString(), error, &cause));
    QVERIFY2(error.find("the file is empty") != std::string::npos, error.c_str());
    QCOMPARE(int(cause), int(LoadCause::NotRtf));
    const QString hello = WriteFile(dir, QStringLiteral("hello.rtf"), "hello");
    QVERIFY(!doc.LoadFile(hello.toStdString(), error, &cause));
    QVERIFY2(error.find("not RTF") != std::string::npos, error.c_str());
    QCOMPARE(int(cause), int(LoadCause::NotRtf));
    // A failed load leaves what was held.
    LoadOrFail(doc, "{\\rtf1 kept}");
    QVERIFY(!doc.LoadFile(hello.toStdString(), error));
    QCOMPARE(doc.Body().toPlainText(), QStringLiteral("kept"));
    // cause still holds NotRtf from the "hello" load, so the next check passes only if a
    // successful load writes None back.
    QVERIFY(doc.LoadFile(SamplePath(QStringLiteral("two-page.rtf")).toStdString(), error, &cause));
    QCOMPARE(int(cause), int(LoadCause::None));
}

// RTF measures in twips, 20 to a point, and the expected values here are those twips divided by
// 20.
void RichTextPagesTest::PaperAndMargins()
{
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1 x}");
    // RTF's defaults: Letter, 1.25" and 1".
    QCOMPARE(doc.Page().PaperPoints(), QSizeF(612, 792));
    QCOMPARE(doc.Page().TextFramePoints(), QRectF(90, 72, 432, 648));
    LoadOrFail(doc, "{\\rtf1\\paperw11906\\paperh16838\\margl1134\\margr567\\margt850\\margb1417 x}");
    QCOMPARE(doc.Page().PaperPoints(), QSizeF(595.3, 841.9));
    // Left is 1134 / 20 = 56.7 and right 567 / 20 = 28.35, so the width is 595.3 - 85.05 = 510.25.
    // The height is 841.9 - 42.5 - 70.85 = 728.55.
    QCOMPARE(doc.Page().TextFramePoints(), QRectF(56.7, 42.5, 510.25, 728.55));
    doc.LayoutPages();
    // The body's page is the text frame, not the paper, and is held in layout units; dividing by
    // the units per point makes it comparable.
    QCOMPARE(doc.Body().pageSize() / LayoutUnitsPerPoint(), QSizeF(510.25, 728.55));
    // Margins that leave less than an inch shrink in proportion; the frame stays on the paper.
    LoadOrFail(doc, "{\\rtf1\\paperw2000\\margl1500\\margr500 x}");
    // The paper is 100 points wide with margins of 75 and 25. Keeping 72 for text leaves 28 for
    // the margins, shared 3 to 1: 21 on the left and 7 on the right.
    QCOMPARE(doc.Page().TextFramePoints(), QRectF(21, 72, 72, 648));
    // A height of one twip is raised to 72 points. The frame needs all of that, so both 54-point
    // margins shrink to nothing and the top becomes 0.
    LoadOrFail(doc, "{\\rtf1\\paperh1\\margt1080\\margb1080 x}");
    QCOMPARE(doc.Page().PaperPoints().height(), 72.0);
    QCOMPARE(doc.Page().TextFramePoints().top(), 0.0);
    QCOMPARE(doc.Page().TextFramePoints().height(), 72.0);
}

void RichTextPagesTest::TableSplitsBetweenRows()
{
    CRichTextDocument doc;
    LoadOrFail(doc, LongTable(false, 40));
    QVERIFY(doc.PageCount() >= 3);
    QTextTable* table = PagesFirstTable(doc.Body());
    QVERIFY(table);
    QCOMPARE(table->rows(), 40);
    std::vector<int> rowsOnPage(static_cast<size_t>(doc.PageCount()), 0);
    for (int r = 0; r < table->rows(); ++r)
    {
        for (int c = 0; c < table->columns(); ++c)
        {
            const auto [first, last] = CellPages(doc.Body(), table->cellAt(r, c));
            // Every cell must start and end on the same page, which is what keeps the row whole.
            QVERIFY2(first == last,
                     qPrintable(QStringLiteral("row %1 runs over pages %2-%3").arg(r).arg(first).arg(last)));
        }
        // The loop above has shown that this cell starts and ends on one page, so the first column
        // is enough to place the row.
        const int page = CellPages(doc.Body(), table->cellAt(r, 0)).first;
        QVERIFY(page >= 0 && page < doc.PageCount());
        ++rowsOnPage[static_cast<size_t>(page)];
    }
    // The pages stay full: every page but the last holds nearly as many rows as fit.
    const double rowHeight = doc.Body()
                                 .documentLayout()
                                 ->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block())
                                 .height();
    // An estimate: the text height plus the padding above and below, without borders or spacing.
    // The check below therefore allows two rows fewer than this.
    const int fit =
        static_cast<int>(doc.Body().pageSize().height() / (rowHeight + 2 * table->format().cellPadding()));
    QVERIFY(rowsOnPage.size() >= 3);
    for (size_t page = 0; page + 1 < rowsOnPage.size(); ++page)
        QVERIFY2(rowsOnPage[page] >= fit - 2,
                 qPrintable(
                     QStringLiteral("page %1 holds %2 rows of %3").arg(page).arg(rowsOnPage[page]).arg(fit)));
}

// A merged system report (samples/system-report.rtf): rows moved to the next page re-lay their tables; the
// headings between later tables keep their lines and are drawn.
void RichTextPagesTest::ParagraphsBetweenTablesLaidOutAfterRowsMove()
{
    CRichTextDocument doc;
    LoadOrFail(doc, ReadSample("system-report.rtf"));
    QVERIFY(doc.PageCount() >= 3);
    int headings = 0;
    for (QTextBlock block = doc.Body().begin(); block.isValid(); block = block.next())
    {
        // Empty paragraphs are left out, as the check concerns text that would be missing from the
        // page.
        if (block.text().isEmpty())
            continue;
        // Text in a block with no lines takes no space and is not drawn, so a line count of zero
        // means the block was not laid out again after the rows moved.
        QVERIFY2(block.layout() != nullptr && block.layout()->lineCount() > 0,
                 qPrintable(QStringLiteral("\"%1\" has no lines").arg(block.text())));
        // The same words inside a table cell don't count; only paragraphs outside tables are
        // headings here.
        if (block.text().startsWith(QStringLiteral("Return Card")) && !QTextCursor(block).currentTable())
            ++headings;
    }
    QCOMPARE(headings, 3);
}

void RichTextPagesTest::HeaderRowOnEveryPage()
{
    CRichTextDocument doc;
    LoadOrFail(doc, LongTable(true, 40));
    QVERIFY(doc.PageCount() >= 3);
    QTextTable* table = PagesFirstTable(doc.Body());
    QVERIFY(table);
    QCOMPARE(table->format().headerRowCount(), 1);
    const double pageHeight = doc.Body().pageSize().height();
    const double headerHeight = doc.Body()
                                    .documentLayout()
                                    ->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block())
                                    .height();
    // The first row on each later page starts below the repeated header row.
    int lastPage = 0;
    // Row 0 is the header itself, so the body rows start at 1.
    for (int r = 1; r < table->rows(); ++r)
    {
        const QRectF rect =
            doc.Body().documentLayout()->blockBoundingRect(table->cellAt(r, 0).firstCursorPosition().block());
        const int page = static_cast<int>(std::floor(rect.top() / pageHeight));
        if (page > lastPage)
        {
            // Taking off page * pageHeight turns the position in the whole document into a
            // distance from the top of the page. Only the first row met on each new page is
            // tested, because lastPage then moves up.
            QVERIFY2(rect.top() - page * pageHeight >= headerHeight,
                     qPrintable(QStringLiteral("row %1 at %2 on page %3").arg(r).arg(rect.top()).arg(page)));
            lastPage = page;
        }
    }
    // Without this check, a table that stayed on one page would pass the loop with nothing tested.
    QVERIFY(lastPage >= 2);
    // One definition with "\\trhdr" for every row: nothing repeats, the table still runs over its pages.
    CRichTextDocument all;
    QByteArray allHeaders = LongTable(false, 40);
    allHeaders.replace("\\trowd\\cellx3000", "\\trowd\\trhdr\\cellx3000");
    LoadOrFail(all, allHeaders);
    // A table made up entirely of header rows would have no body to repeat them over, so the count
    // must be 0.
    QCOMPARE(PagesFirstTable(all.Body())->format().headerRowCount(), 0);
    QVERIFY(all.PageCount() >= 3);
    // The header row is drawn on the later pages: its text shows in the page's top band.
    QImage image(612, 396, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // DrawPage counts pages from 0, so 1 is the second page; CurrentPage counts from 1.
    doc.DrawPage(painter, QRectF(0, 0, 612, 396), 1);
    painter.end();
    bool ink = false;
    // The image has one pixel per point of the 612 x 396 paper. The text therefore starts at y =
    // 36, the top margin of 720 twips, and at x = 90, the default left margin.
    for (int y = 36; y < 36 + static_cast<int>(headerHeight) && !ink; ++y)
        for (int x = 90; x < 200 && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128;
    QVERIFY(ink);
    image.save(ShotPath(QStringLiteral("RichTextHeaderRowPage2.png")));
}

void RichTextPagesTest::HeaderAndFooterWithPageNumber()
{
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1{\\header \\pard\\qc Head\\par}{\\footer \\pard\\qr Page {\\chpgn} of three\\par}"
                    "one\\page two\\page three}");
    QCOMPARE(doc.PageCount(), 3);
    QImage image(612, 792, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int page = 0; page < 3; ++page)
    {
        // The image is reused, so the ink of the previous page must be cleared or it would satisfy
        // the band checks.
        image.fill(Qt::white);
        doc.DrawPage(painter, QRectF(0, 0, 612, 792), page);
        // The page number is filled in by drawing: the footer is read after DrawPage and must hold
        // the number of the page just drawn, counted from 1.
        QCOMPARE(doc.Footer().toPlainText(), QStringLiteral("Page %1 of three").arg(page + 1));
        QCOMPARE(doc.Header().toPlainText(), QStringLiteral("Head"));
        // Ink in the header band (above the text frame) and the footer band (below it).
        const auto inkIn = [&](int top, int bottom)
        {
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < 612; ++x)
                    if (qGray(image.pixel(x, y)) < 128)
                        return true;
            return false;
        };
        // On Letter paper with the default margins the text frame runs from y = 72 to 720, so ink
        // in these two bands can't come from the body.
        QVERIFY(inkIn(36, 72));
        QVERIFY(inkIn(720, 756));
    }
    painter.end();
    image.save(ShotPath(QStringLiteral("RichTextFooterPage3.png")));
}

void RichTextPagesTest::PageAndSectionBreaks()
{
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1 a\\page b\\sect c\\sect\\sectd\\sbknone d}");
    // \page and the first \sect each open a page. \sbknone makes the last section go on where the
    // one before it ended, so "d" shares page 3 with "c".
    QCOMPARE(doc.PageCount(), 3);
    doc.SetCaret(*doc.Find(QStringLiteral("d")));
    QCOMPARE(doc.CurrentPage(), 3);
    // A break at the very end opens no empty page.
    LoadOrFail(doc, "{\\rtf1 a\\par\\page}");
    QCOMPARE(doc.PageCount(), 1);
}

void RichTextPagesTest::PicturesAtGoalSizeOrTextWidth()
{
    const QByteArray png = PngBytes(60, 30, Qt::cyan);
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1 " + RtfPicture(png, 60, 30, "\\picwgoal2880\\pichgoal1440") + "\\par " +
                        RtfPicture(png, 60, 30, "\\picwgoal14400\\pichgoal7200") + "}");
    doc.LayoutPages();
    const std::string dump = DumpDocument(doc.Body());
    // The first goal size is 2880 x 1440 twips, or 144 x 72 points, and fits. The second is 720 x
    // 360 points, wider than the 432-point text frame, so both sides are scaled by 0.6 to 432 x
    // 216.
    QCOMPARE(QString::fromStdString(dump),
             QStringLiteral("para left\n  picture 144x72\npara left\n  picture 432x216\n"));
}

// The report view's use: each "***image***" found, selected, deleted and replaced by the next picture.
void RichTextPagesTest::PlaceholdersReplacedByPictures()
{
    QTemporaryDir dir;
    const QString first = WriteFile(dir, QStringLiteral("first.png"), PngBytes(16, 8, Qt::red));
    const QString second = WriteFile(dir, QStringLiteral("second.png"), PngBytes(32, 16, Qt::blue));
    CRichTextDocument doc;
    LoadOrFail(doc,
               "{\\rtf1 A ***image*** B\\par\\trowd\\cellx3000\\pard\\intbl C ***image***\\cell\\intbl\\row"
               "\\pard D\\par}");
    const QString placeholder = QStringLiteral("***image***");
    for (const QString& path : {first, second})
    {
        // Searching from 0 each time still reaches the next placeholder, because the one before it
        // has been deleted. The first is in a paragraph and the second in a table cell.
        const std::optional<int> at = doc.Find(placeholder, 0);
        QVERIFY(at);
        doc.SetCaret(*at);
        doc.Select(*at, *at + static_cast<int>(placeholder.size()));
        QCOMPARE(doc.SelectedText(), placeholder);
        QVERIFY(doc.DeleteSelection());
        // The picture must land where the deleted text stood, so the deletion has to leave the
        // caret there.
        QVERIFY(doc.InsertPicture(path.toStdString()));
    }
    QVERIFY(!doc.Find(placeholder, 0));
    const std::string dump = DumpDocument(doc.Body());
    // Pixels become points at 96 to the inch: 16 x 8 pixels give 12 x 6 points. The runs on both
    // sides must keep their spaces and their size.
    QVERIFY2(dump.find("run \"A \" 12pt\n  picture 12x6\n  run \" B\" 12pt\n") != std::string::npos,
             dump.c_str());
    QVERIFY2(dump.find("run \"C \" 12pt\n        picture 24x12\n") != std::string::npos, dump.c_str());
    QVERIFY(!doc.Body().toPlainText().contains(QStringLiteral("***")));
}

void RichTextPagesTest::AbsentTextAndNonImageFile()
{
    QTemporaryDir dir;
    // The name ends in .png but the content is text, so the refusal must come from the content.
    const QString text = WriteFile(dir, QStringLiteral("notes.png"), "just some text\n");
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1 alpha beta}");
    QVERIFY(!doc.Find(QStringLiteral("gamma"), 0));
    // The word starts at 0, so a search from 1 misses it; the search doesn't wrap round to the
    // start.
    QVERIFY(!doc.Find(QStringLiteral("alpha"), 1));
    QCOMPARE(*doc.Find(QStringLiteral("beta"), 0), 6);
    doc.SetCaret(2);
    QVERIFY(!doc.InsertPicture(text.toStdString()));
    QVERIFY(!doc.InsertPicture(dir.filePath(QStringLiteral("none.png")).toStdString()));
    QCOMPARE(doc.Body().toPlainText(), QStringLiteral("alpha beta"));
    // Positions outside the text are clamped, not trusted.
    doc.Select(-5, 1000);
    // The range -5 to 1000 becomes 0 to 10, the whole text.
    QCOMPARE(doc.SelectedText(), QStringLiteral("alpha beta"));
}

void RichTextPagesTest::CurrentPageFollowsCaret()
{
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1 first\\page second\\page third}");
    QCOMPARE(doc.PageCount(), 3);
    doc.SetCaret(0);
    QCOMPARE(doc.CurrentPage(), 1);
    doc.SetCaret(*doc.Find(QStringLiteral("second")));
    QCOMPARE(doc.CurrentPage(), 2);
    // Two characters further on puts the caret inside the word rather than right after the page
    // break.
    doc.SetCaret(*doc.Find(QStringLiteral("third")) + 2);
    QCOMPARE(doc.CurrentPage(), 3);
    // In a table on a later page too.
    LoadOrFail(doc, LongTable(false, 40));
    doc.SetCaret(*doc.Find(QStringLiteral("row 0")));
    QCOMPARE(doc.CurrentPage(), 1);
    // "end" occurs only in the paragraph after the table, which is on the last page.
    doc.SetCaret(*doc.Find(QStringLiteral("end")));
    QCOMPARE(doc.CurrentPage(), doc.PageCount());
}

void RichTextPagesTest::ReadOnlyRefusesEdits()
{
    QTemporaryDir dir;
    const QString png = WriteFile(dir, QStringLiteral("p.png"), PngBytes(4, 4, Qt::red));
    CRichTextDocument doc;
    LoadOrFail(doc, "{\\rtf1 abc}");
    doc.SetReadOnly(true);
    doc.Select(0, 1);
    // Selecting is allowed in a read-only document; only the changes are refused.
    QVERIFY(!doc.DeleteSelection());
    QVERIFY(!doc.InsertPicture(png.toStdString()));
    QCOMPARE(doc.Body().toPlainText(), QStringLiteral("abc"));
    doc.SetReadOnly(false);
    // The selection made while read-only has survived both refusals, so this deletes "a" without
    // selecting again.
    QVERIFY(doc.DeleteSelection());
    QCOMPARE(doc.Body().toPlainText(), QStringLiteral("bc"));
}

// Pages come from points, not from the device drawn on: drawing into a screen-sized and a printer-sized
// rectangle changes nothing in the layout.
void RichTextPagesTest::SameLayoutOnAnyDevice()
{
    CRichTextDocument doc;
    std::string error;
    QVERIFY(doc.LoadFile(SamplePath(QStringLiteral("merged-report.rtf")).toStdString(), error));
    const int pages = doc.PageCount();
    QVERIFY(pages >= 2);
    const QSizeF size = doc.Body().size();
    // For Letter paper these are half a pixel per point and 300 pixels per inch.
    QImage small(306, 396, QImage::Format_RGB32);
    QImage large(2550, 3300, QImage::Format_RGB32);
    for (QImage* image : {&small, &large})
    {
        image->fill(Qt::white);
        // The painter lives for one pass only, so it has finished with the image before the large
        // one is scaled and saved.
        QPainter painter(image);
        doc.DrawPage(painter, QRectF(QPointF(0, 0), image->size()), 0);
    }
    QCOMPARE(doc.PageCount(), pages);
    QCOMPARE(doc.Body().size(), size);
    large.scaled(612, 792, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(ShotPath(QStringLiteral("RichTextMergedReportPage1.png")));
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included here,
// after the class, to be compiled with it.
ZP_QTEST_SUITE(RichTextPagesTest, RichTextPagesTest)
#include "RichTextPagesTest.moc"
