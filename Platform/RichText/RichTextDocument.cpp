/*
 * Loads an RTF file into a body, a header and a footer text document, paginates the body and
 * paints single pages. Every load goes through LoadBytes to Adopt, which replaces all three
 * documents, puts the cursor at the start of the new body and marks the layout stale. Edits mark
 * it stale too; the page queries and drawing call EnsureLayout first, so pagination runs once for
 * a batch of changes. Lengths in the documents are layout units, m_k to a point, while the page
 * set-up hands out points, so each value crossing over is multiplied by m_k.
 */
#include "RichText/RichTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace zp::richtext
{
namespace
{
// Upper bound on the sweeps in KeepWithNext. A break given to one paragraph shifts those after it,
// so a single sweep may not settle; the loop ends earlier once a sweep moves nothing.
constexpr int kKeepNextPasses = 8;
constexpr int kRowPasses =
    100; // rows moved to their next page, one per layout pass (each pass lays out anew)

// Everything that decides the layout is set before the document makes its layout, so that it is laid out
// once, not once per setting.
void PrepareForPoints(QTextDocument& doc, QPaintDevice* device, const QSizeF& pageSize)
{
    QTextOption option = doc.defaultTextOption();
    option.setUseDesignMetrics(true); // widths as designed, not hinted to a device: the same on every device
    doc.setDefaultTextOption(option);
    doc.setDocumentMargin(0);
    doc.setPageSize(pageSize);
    doc.documentLayout()->setPaintDevice(device);
}
} // namespace

// The image is never painted on; it only lends its resolution to the layouts. The three empty
// documents pass through Adopt like loaded ones, so the cursor and the layout settings are valid
// before any file is loaded.
CRichTextDocument::CRichTextDocument()
    : m_k(LayoutUnitsPerPoint()), m_layoutDevice(8, 8, QImage::Format_ARGB32)
{
    // Units per point times 72 points per inch, divided by 0.0254 metres per inch. At 96 units to
    // the inch, for example, this gives 3779.5, rounded to 3780.
    const int dotsPerMeter = qRound(m_k * 72.0 / 0.0254);
    m_layoutDevice.setDotsPerMeterX(dotsPerMeter);
    m_layoutDevice.setDotsPerMeterY(dotsPerMeter);
    m_content.body = std::make_unique<QTextDocument>();
    m_content.header = std::make_unique<QTextDocument>();
    m_content.footer = std::make_unique<QTextDocument>();
    RichTextContent empty = std::move(m_content);
    Adopt(std::move(empty));
}

CRichTextDocument::~CRichTextDocument() = default;

namespace
{
// Sorts the errno of a failed open into the causes callers tell apart. EISDIR counts as denied
// access, matching LoadFile's own answer for a folder. ENOENT alone does not say whether the file
// or its folder is missing; LoadFile settles that afterwards.
LoadCause CauseOfErrno(int code)
{
    switch (code)
    {
    case ENOENT:
        return LoadCause::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return LoadCause::PathInvalid;
    case EMFILE:
    case ENFILE:
        return LoadCause::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return LoadCause::AccessDenied;
    case EIO:
        return LoadCause::HardwareError;
    default:
        return LoadCause::Other;
    }
}
} // namespace

// The cause may be null; otherwise it is set on every return, to None on success. On any failure
// the document held before stays in place, because only a successful LoadBytes replaces it.
bool CRichTextDocument::LoadFile(const std::string& path, std::string& error, LoadCause* cause)
{
    LoadCause why = LoadCause::None;
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    QFile file(name);
    // Cleared first, so that a value left by an earlier call is not taken for the reason this open
    // failed.
    errno = 0;
    if (info.isDir())
        why = LoadCause::AccessDenied;
    else if (!file.open(QIODevice::ReadOnly))
    {
        why = CauseOfErrno(errno);
        // A missing file in an existing folder stays FileNotFound; when the folder itself is
        // missing, the path is at fault.
        if (why == LoadCause::FileNotFound && !info.dir().exists())
            why = LoadCause::PathInvalid;
    }
    if (why != LoadCause::None)
    {
        error = "cannot open " + path + ": " +
                (info.isDir() ? std::string("it is a folder") : file.errorString().toStdString());
        if (cause)
            *cause = why;
        return false;
    }
    errno = 0;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and has no failure result of its own, so a read broken off
    // midway shows only in the file's error state.
    if (file.error() != QFileDevice::NoError)
    {
        error = "cannot read " + path + ": " + file.errorString().toStdString();
        if (cause)
            *cause = errno == EIO ? LoadCause::HardwareError : LoadCause::Other;
        return false;
    }
    std::string notRtf;
    if (!LoadBytes(bytes, notRtf))
    {
        error = path + ": " + notRtf;
        if (cause)
            *cause = LoadCause::NotRtf;
        return false;
    }
    if (cause)
        *cause = LoadCause::None;
    return true;
}

// Parses into a local content and adopts it only when the reader accepts the bytes, so a refused
// input leaves the present documents, cursor and layout untouched.
bool CRichTextDocument::LoadBytes(const QByteArray& bytes, std::string& error)
{
    RichTextContent content;
    if (!ReadRtf(bytes, content, error))
        return false;
    Adopt(std::move(content));
    return true;
}

// Takes over a content whose three documents must all exist, since each is dereferenced here.
void CRichTextDocument::Adopt(RichTextContent&& content)
{
    // The cursor lets go of the old body before the assignment below destroys it.
    m_cursor = QTextCursor();
    m_content = std::move(content);
    const QSizeF frame = m_content.page.TextFramePoints().size() * m_k;
    PrepareForPoints(*m_content.body, &m_layoutDevice, frame);
    // A height of -1 leaves header and footer without pages: they wrap at the frame's width and
    // grow as tall as their text needs, which DrawBand then measures.
    PrepareForPoints(*m_content.header, &m_layoutDevice, QSizeF(frame.width(), -1));
    PrepareForPoints(*m_content.footer, &m_layoutDevice, QSizeF(frame.width(), -1));
    m_cursor = QTextCursor(m_content.body.get());
    m_bLaidOut = false;
    // Names of inserted pictures need to be unique only within one body, so counting starts again
    // with the new one.
    m_nInserted = 0;
}

// The order matters: shrinking pictures changes heights, and so where pages end; kept paragraphs
// move next; rows are checked last, against the positions that result.
void CRichTextDocument::LayoutPages()
{
    for (QTextDocument* doc : {m_content.body.get(), m_content.header.get(), m_content.footer.get()})
        FitPictures(*doc);
    KeepWithNext();
    // Makes the first KeepRowsWhole call below take back the padding of an earlier layout before
    // it measures anything.
    m_bRowsReset = false;
    for (int pass = 0; pass < kRowPasses && KeepRowsWhole(); ++pass)
    {
    }
    // Qt lays out again only what a format change touched: after the rows' paddings, paragraphs between
    // later tables could be left without lines, and were then not drawn at all. Such a document is laid out
    // anew as a whole (the paddings stay, so the pages do too).
    QTextDocument& body = *m_content.body;
    for (QTextBlock block = body.begin(); block.isValid(); block = block.next())
        if (!block.text().isEmpty() && block.layout() != nullptr && block.layout()->lineCount() == 0)
        {
            // Marks the whole body dirty; asking for its size then makes Qt finish the new layout
            // at once. One such run covers all paragraphs, so the search stops at the first one
            // without lines.
            body.markContentsDirty(0, body.characterCount());
            (void)body.documentLayout()->documentSize();
            break;
        }
    m_bLaidOut = true;
}

void CRichTextDocument::EnsureLayout()
{
    if (!m_bLaidOut)
        LayoutPages();
}

// A picture wider than the text frame is drawn at the frame's width, its height in proportion.
void CRichTextDocument::FitPictures(QTextDocument& doc)
{
    const double width = m_content.page.TextFramePoints().width() * m_k;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
        {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (image.width() <= width || image.width() <= 0)
                continue;
            // The height is worked out while the old width is still in the format. In a frame 400
            // wide, a picture of 800 by 600 becomes 400 by 300.
            image.setHeight(image.height() * width / image.width());
            image.setWidth(width);
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
}

// A "\keepn" paragraph whose next paragraph starts on a later page moves to that page too.
void CRichTextDocument::KeepWithNext()
{
    QTextDocument& doc = *m_content.body;
    const double pageHeight = doc.pageSize().height();
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (int pass = 0; pass < kKeepNextPasses; ++pass)
    {
        bool moved = false;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        {
            // A paragraph that already has a break before it cannot be moved further by this
            // means, so it is passed over and later sweeps do not count it as moved again.
            if (!block.blockFormat().hasProperty(kKeepNextProperty) ||
                block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            const QTextBlock next = block.next();
            if (!next.isValid())
                continue;
            const QRectF here = layout->blockBoundingRect(block);
            const QRectF there = layout->blockBoundingRect(next);
            const int pageHere = static_cast<int>(std::floor(here.top() / pageHeight));
            // Half a unit is added so that a paragraph starting a rounding error short of the
            // page's end counts as on the next page: with pages 1000 high, a top of 999.8 belongs
            // to page 1, counted from 0.
            const int pageThere = static_cast<int>(std::floor((there.top() + 0.5) / pageHeight));
            // A paragraph within one unit of its page's top stays, as moving it would only leave
            // an empty page behind.
            if (pageThere > pageHere && here.top() - pageHere * pageHeight > 1.0)
            {
                QTextCursor cursor(block);
                QTextBlockFormat f = block.blockFormat();
                f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                cursor.setBlockFormat(f);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
}

// Qt splits a table row over two pages between its lines unless no cell's first line fits; a report's rows
// break between rows. The row before a split row grows (bottom padding of its cells) to the page's end, so
// that Qt starts the split row on the next page, as it does itself when no first line fits. One row per
// pass, as each move shifts what follows; padding added earlier is taken back first when laid out anew.
bool CRichTextDocument::KeepRowsWhole()
{
    QTextDocument& doc = *m_content.body;
    const double pageHeight = doc.pageSize().height();
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    if (!m_bRowsReset)
    {
        // Set for the rest of this layout, so that later passes do not undo the rows moved by
        // earlier ones.
        m_bRowsReset = true;
        QTextCursor batch(&doc);
        batch.beginEditBlock();
        // Only tables directly in the root frame are visited, here and below; one nested in a cell
        // is left as Qt breaks it.
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(frame))
                for (int r = 0; r < table->rows(); ++r)
                    for (int c = 0; c < table->columns(); ++c)
                    {
                        QTextTableCell cell = table->cellAt(r, c);
                        QTextTableCellFormat f = cell.format().toTableCellFormat();
                        if (!f.hasProperty(kRowDropProperty))
                            continue;
                        // Removes exactly what the moves added. A cell grown from 4 to 29 has 25
                        // recorded and returns to 4.
                        f.setTopPadding(f.topPadding() - f.doubleProperty(kRowDropProperty));
                        f.clearProperty(kRowDropProperty);
                        cell.setFormat(f);
                    }
        batch.endEditBlock();
    }
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
    {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        const int headerRows = table->format().headerRowCount();
        // The first row after the header is never moved: without header rows the check starts at
        // row 1, with two of them at row 3.
        for (int r = std::max(1, headerRows + 1); r < table->rows(); ++r)
        {
            // The row's extent runs from the highest first paragraph to the lowest last paragraph
            // of its cells. It covers text only, without the cell padding.
            double top = 1e300, bottom = -1e300;
            for (int c = 0; c < table->columns(); ++c)
            {
                const QTextTableCell cell = table->cellAt(r, c);
                top = std::min(top, layout->blockBoundingRect(cell.firstCursorPosition().block()).top());
                bottom =
                    std::max(bottom, layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
            }
            const int pageTop = static_cast<int>(std::floor(top / pageHeight));
            // The small deduction keeps a row that ends exactly on the page's end on that page
            // instead of counting it as split.
            const int pageBottom = static_cast<int>(std::floor((bottom - 0.01) / pageHeight));
            if (pageTop == pageBottom || bottom - top >= pageHeight / 2)
                continue; // whole, or so tall that it must split anyway
            // The split row's cells start below the page's end, so that no first line fits and Qt moves
            // the row to the next page.
            const double padding = table->format().cellPadding();
            // The space goes on top of this row's own cells. With pages 1000 high, a row whose
            // text starts at 980 with padding 4 has its edge at 976, so it grows by 1000 - 976 + 1
            // = 25, and its text then starts at 1005, past the page's end.
            const double grow = (pageTop + 1) * pageHeight - (top - padding) + 1;
            QTextCursor batch(&doc); // one layout for the row's cells, not one per cell
            batch.beginEditBlock();
            for (int c = 0; c < table->columns(); ++c)
            {
                QTextTableCell cell = table->cellAt(r, c);
                QTextTableCellFormat f = cell.format().toTableCellFormat();
                // A cell's own top padding replaces the table's, so a cell without one must start
                // from the table's value or it would lose that space.
                const double before =
                    f.hasProperty(QTextFormat::TableCellTopPadding) ? f.topPadding() : padding;
                f.setTopPadding(before + grow);
                // Summed up, since a later pass may move the same row again; the next layout
                // subtracts the whole amount at once.
                f.setProperty(kRowDropProperty, f.doubleProperty(kRowDropProperty) + grow);
                cell.setFormat(f);
            }
            batch.endEditBlock();
            // True asks for another pass, because every position measured after this row is now
            // out of date.
            return true;
        }
    }
    return false;
}

// Case-sensitive search in the body only. A negative start counts as 0, and empty text finds
// nothing. The caret and selection do not move.
std::optional<int> CRichTextDocument::Find(const QString& text, int from) const
{
    if (text.isEmpty())
        return std::nullopt;
    const QTextCursor found =
        m_content.body->find(text, std::max(0, from), QTextDocument::FindCaseSensitively);
    if (found.isNull())
        return std::nullopt;
    return found.selectionStart();
}

void CRichTextDocument::SetCaret(int position)
{
    // The count includes the final paragraph mark: a body holding "abc" counts 4, so the last
    // caret position is 3, and an empty body leaves only 0.
    const int last = m_content.body->characterCount() - 1;
    m_cursor.setPosition(std::clamp(position, 0, std::max(0, last)));
}

// The anchor goes to start and the caret to end, each clamped to the body. An end before the start
// selects backwards.
void CRichTextDocument::Select(int start, int end)
{
    const int last = std::max(0, m_content.body->characterCount() - 1);
    m_cursor.setPosition(std::clamp(start, 0, last));
    m_cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
}

bool CRichTextDocument::DeleteSelection()
{
    if (m_bReadOnly || !m_cursor.hasSelection())
        return false;
    m_cursor.removeSelectedText();
    // Removed text can shift every later page, so the next page query or drawing paginates anew.
    m_bLaidOut = false;
    return true;
}

bool CRichTextDocument::InsertPicture(const std::string& path)
{
    if (m_bReadOnly)
        return false;
    // Loaded before anything changes, so an unreadable picture leaves the body and the name
    // counter as they were.
    QImage image(QString::fromStdString(path));
    if (image.isNull())
        return false;
    // Points from the picture's own resolution, 96 per inch when it names none.
    const double dpiX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96.0;
    const double dpiY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 96.0;
    const QString name = QStringLiteral("zp-inserted:%1").arg(++m_nInserted);
    // The image format below carries only a name and a size; Qt finds the pixels in the body's
    // resources under that name, so they are added before the image is inserted.
    m_content.body->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(image));
    QTextImageFormat f;
    f.setName(name);
    // Pixels to points to layout units: 600 pixels at 300 per inch are 144 points, times m_k. A
    // picture wider than the frame is shrunk by FitPictures at the next layout.
    f.setWidth(image.width() * 72.0 / dpiX * m_k);
    f.setHeight(image.height() * 72.0 / dpiY * m_k);
    m_cursor.insertImage(f);
    m_bLaidOut = false;
    return true;
}

int CRichTextDocument::PageCount()
{
    EnsureLayout();
    return std::max(1, m_content.body->pageCount());
}

// Counts from 1, unlike the page DrawPage takes. The caret's line decides, not its paragraph's
// start: with pages 1000 high, a paragraph at 900 whose caret line lies 120 further down gives
// 1020, which is page 2.
int CRichTextDocument::CurrentPage()
{
    EnsureLayout();
    QTextDocument& doc = *m_content.body;
    const int position = m_cursor.position();
    const QTextBlock block = doc.findBlock(position);
    if (!block.isValid())
        return 1;
    const QRectF rect = doc.documentLayout()->blockBoundingRect(block);
    double y = rect.top();
    if (const QTextLayout* layout = block.layout())
    {
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        if (line.isValid())
            y += line.y();
    }
    const int page = static_cast<int>(std::floor((y + 0.5) / doc.pageSize().height())) + 1;
    return std::clamp(page, 1, PageCount());
}

void CRichTextDocument::BeginPrint()
{
    EnsureLayout();
    m_bPrinting = true;
}

// The top is in points from the paper's upper edge; with fromBottom it is where the band's lower
// edge goes. Drawing rewrites the page number fields in the band document itself, so its text
// keeps the number of the page drawn last.
void CRichTextDocument::DrawBand(QPainter& painter, QTextDocument& band, double top, bool fromBottom,
                                 int pageNumber)
{
    if (band.isEmpty())
        return;
    // The page number fields take this page's number.
    const QString number = QString::number(pageNumber);
    std::vector<std::pair<int, int>> fields;
    for (QTextBlock block = band.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(kPageNumberProperty))
                fields.emplace_back(it.fragment().position(), it.fragment().length());
    // From the last field to the first, because a number can change length, as from 9 to 10, and
    // would shift the positions of fields after it.
    for (auto field = fields.rbegin(); field != fields.rend(); ++field)
    {
        QTextCursor cursor(&band);
        cursor.setPosition(field->first);
        cursor.setPosition(field->first + field->second, QTextCursor::KeepAnchor);
        // The field's own format goes back onto the new number, including the property that marks
        // it, so the next page finds the field again.
        const QTextCharFormat format = cursor.charFormat();
        cursor.insertText(number, format);
    }
    const QRectF frame = m_content.page.TextFramePoints();
    // Measured after the numbers are in, as they can change the wrapping. It is already in layout
    // units, so it is not multiplied by m_k below.
    const double height = band.size().height();
    painter.save();
    painter.translate(frame.left() * m_k, fromBottom ? top * m_k - height : top * m_k);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    // The origin is now the text frame's left edge, so the clip starts left of it to span the full
    // paper width.
    context.clip = QRectF(-frame.left() * m_k, 0, m_content.page.PaperPoints().width() * m_k, height);
    band.documentLayout()->draw(&painter, context);
    painter.restore();
}

// The page counts from 0. The rectangle stands for the whole paper, margins included; width and
// height are scaled separately, so one of other proportions stretches the page.
void CRichTextDocument::DrawPage(QPainter& painter, const QRectF& pageRect, int page)
{
    EnsureLayout();
    const PageSetup& setup = m_content.page;
    const QSizeF paper = setup.PaperPoints() * m_k;
    const QRectF frame(setup.TextFramePoints().topLeft() * m_k, setup.TextFramePoints().size() * m_k);
    painter.save();
    painter.translate(pageRect.topLeft());
    painter.scale(pageRect.width() / paper.width(), pageRect.height() / paper.height());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // The body: this page's slice of the paginated document, clipped to the page's band.
    painter.save();
    // Body pages follow one another without margins, each as high as the frame. With a frame 648
    // high, page 2 is the slice from 1296 to 1944, and the translation brings its top to the
    // frame's top.
    const double pageTop = page * frame.height();
    painter.translate(frame.left(), frame.top() - pageTop);
    const QRectF band(-frame.left(), pageTop, paper.width(), frame.height());
    painter.setClipRect(band);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    context.clip = band;
    m_content.body->documentLayout()->draw(&painter, context);
    // Drops the body's clip and offset, which would otherwise cut off the header and footer
    // outside the frame.
    painter.restore();

    DrawBand(painter, *m_content.header, setup.headerY / 20.0, false, page + 1);
    // With the default set-up the paper is 792 points high and the footer distance 36, so the
    // footer's lower edge lies at 756 points.
    DrawBand(painter, *m_content.footer, setup.PaperPoints().height() - setup.footerY / 20.0, true, page + 1);
    painter.restore();
}
} // namespace zp::richtext
