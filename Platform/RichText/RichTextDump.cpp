/*
 * Turns a rich-text document into indented lines of text by walking its structure in document
 * order. DumpContent writes the page measures and then sends header, footer and body through
 * DumpDocument, which starts DumpFrame at the root frame. DumpFrame descends into child frames and
 * tables and hands paragraphs to DumpBlock, which hands the text fragments to DumpRunText. All of
 * them append to one stream passed down, with the indent as a parameter, so nothing is kept
 * between calls. DocumentWords takes a separate path over the plain text.
 */
#include "RichText/RichTextDump.h"

#include "RichText/RichTextContent.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <sstream>

namespace zp::richtext
{
namespace
{
// Rounds to hundredths, and the stream drops trailing zeros: 56.693 gives "56.69" and 12.0 gives
// "12". The stream's default of six significant digits also applies, so 12345.67 gives "12345.7".
std::string Points(double v)
{
    std::ostringstream out;
    out << (std::round(v * 100) / 100);
    return out.str();
}

// Lengths of the documents in points.
std::string Length(double v)
{
    return Points(v / LayoutUnitsPerPoint());
}

std::string AlignName(Qt::Alignment align)
{
    if (align & Qt::AlignHCenter)
        return "centre";
    if (align & Qt::AlignRight)
        return "right";
    if (align & Qt::AlignJustify)
        return "justify";
    // Reached when none of the three flags is set, so vertical flags alone also read as left.
    return "left";
}

// An explicit brush without a style gives an empty name, so the caller's line then shows "color="
// with nothing after it. Otherwise the name is "#rrggbb", without alpha.
std::string ColorName(const QBrush& brush)
{
    return brush.style() == Qt::NoBrush ? std::string() : brush.color().name().toStdString();
}

// A fragment has one format but may hold tabs and line separators, which get lines of their own.
// The text "a<tab>b" gives run "a", tab, run "b", both runs with the same attributes.
void DumpRunText(std::ostream& out, const std::string& indent, const QString& text, const QTextCharFormat& f)
{
    QString piece;
    const auto flush = [&]
    {
        // Keeps a leading tab or two tabs in a row from producing empty runs.
        if (piece.isEmpty())
            return;
        out << indent << "run \"" << piece.toStdString() << "\"";
        if (f.fontWeight() >= QFont::Bold)
            out << " b";
        if (f.fontItalic())
            out << " i";
        if (f.fontUnderline())
            out << " u";
        if (f.fontStrikeOut())
            out << " strike";
        // Only a colour set on the run is written; foreground() alone could not tell an unset
        // colour from a default one.
        if (f.hasProperty(QTextFormat::ForegroundBrush))
            out << " color=" << ColorName(f.foreground());
        if (f.hasProperty(QTextFormat::BackgroundBrush))
            out << " back=" << ColorName(f.background());
        const QStringList families = f.fontFamilies().toStringList();
        if (!families.isEmpty())
            out << " font=\"" << families.front().toStdString() << "\"";
        // Font sizes are already in points, so they bypass Length; a run without a size shows 0pt.
        out << " " << Points(f.fontPointSize()) << "pt";
        if (f.hasProperty(kPageNumberProperty))
            out << " page-number";
        out << "\n";
        piece.clear();
    };
    for (QChar c : text)
    {
        if (c == QChar('\t') || c == QChar::LineSeparator)
        {
            flush();
            out << indent << (c == QChar('\t') ? "tab" : "break") << "\n";
        }
        else
            piece.append(c);
    }
    // The last piece has no separator after it to trigger the flush.
    flush();
}

void DumpBlock(std::ostream& out, const std::string& indent, const QTextBlock& block)
{
    const QTextBlockFormat f = block.blockFormat();
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        out << indent << "page-break\n";
    out << indent << "para " << AlignName(f.alignment());
    // Zero measures are left out, here and below, so a missing entry means 0.
    if (f.leftMargin() != 0)
        out << " li=" << Length(f.leftMargin());
    if (f.rightMargin() != 0)
        out << " ri=" << Length(f.rightMargin());
    if (f.textIndent() != 0)
        out << " fi=" << Length(f.textIndent());
    if (f.topMargin() != 0)
        out << " sb=" << Length(f.topMargin());
    if (f.bottomMargin() != 0)
        out << " sa=" << Length(f.bottomMargin());
    const QList<QTextOption::Tab> tabs = f.tabPositions();
    if (!tabs.isEmpty())
    {
        out << " tabs=";
        // Tab types other than right and centre are written as L, for example "tabs=L36,R400".
        for (qsizetype i = 0; i < tabs.size(); ++i)
            out << (i ? "," : "")
                << (tabs[i].type == QTextOption::RightTab    ? "R"
                    : tabs[i].type == QTextOption::CenterTab ? "C"
                                                             : "L")
                << Length(tabs[i].position);
    }
    if (f.hasProperty(kKeepNextProperty))
        out << " keepn";
    out << "\n";
    const std::string inner = indent + "  ";
    for (auto it = block.begin(); !it.atEnd(); ++it)
    {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat cf = fragment.charFormat();
        if (cf.isImageFormat())
        {
            const QTextImageFormat image = cf.toImageFormat();
            // Qt joins neighbouring pictures of equal format into one fragment with one
            // placeholder character each, so the length is the number of pictures.
            for (int i = 0; i < fragment.length(); ++i)
                out << inner << "picture " << Length(image.width()) << "x" << Length(image.height()) << "\n";
            continue;
        }
        DumpRunText(out, inner, fragment.text(), cf);
    }
}

// The iterator stands on either a child frame or a block. Tables are written cell by cell; any
// other frame is flattened, its content appearing at the same indent without a line for the frame.
void DumpFrame(std::ostream& out, const std::string& indent, QTextFrame* frame)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it)
    {
        if (QTextFrame* child = it.currentFrame())
        {
            if (auto* table = qobject_cast<QTextTable*>(child))
            {
                const QTextTableFormat tf = table->format();
                if (tf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                    out << indent << "page-break\n";
                out << indent << "table " << table->rows() << "x" << table->columns() << " widths=";
                const QList<QTextLength> widths = tf.columnWidthConstraints();
                for (qsizetype i = 0; i < widths.size(); ++i)
                    out << (i ? "," : "") << Length(widths[i].rawValue());
                if (tf.headerRowCount() > 0)
                    out << " header-rows=" << tf.headerRowCount();
                if (tf.alignment() & Qt::AlignHCenter)
                    out << " centre";
                out << "\n";
                for (int r = 0; r < table->rows(); ++r)
                {
                    out << indent << "  row " << r << "\n";
                    for (int c = 0; c < table->columns(); ++c)
                    {
                        // For merged cells cellAt returns the covering cell at every position, so
                        // a cell spanning two columns is written twice, as cell 0 and cell 1.
                        const QTextTableCell cell = table->cellAt(r, c);
                        const QTextTableCellFormat cf = cell.format().toTableCellFormat();
                        out << indent << "    cell " << c;
                        const char* sides[4] = {"top", "left", "bottom", "right"};
                        const double borders[4] = {cf.topBorder(), cf.leftBorder(), cf.bottomBorder(),
                                                   cf.rightBorder()};
                        for (int s = 0; s < 4; ++s)
                            if (borders[s] > 0)
                                out << " " << sides[s] << "=" << Length(borders[s]);
                        if (cf.hasProperty(QTextFormat::BackgroundBrush))
                            out << " shade=" << ColorName(cf.background());
                        if (cf.verticalAlignment() == QTextCharFormat::AlignMiddle)
                            out << " vcentre";
                        out << "\n";
                        for (auto cit = cell.begin(); !cit.atEnd(); ++cit)
                            if (cit.currentBlock().isValid())
                                DumpBlock(out, indent + "      ", cit.currentBlock());
                    }
                }
            }
            else
                DumpFrame(out, indent, child);
        }
        else if (it.currentBlock().isValid())
            DumpBlock(out, indent, it.currentBlock());
    }
}
} // namespace

// An empty Qt document still holds one block, so the result has at least a "para" line.
std::string DumpDocument(const QTextDocument& doc)
{
    std::ostringstream out;
    DumpFrame(out, "", doc.rootFrame());
    return out.str();
}

std::string DumpContent(const RichTextContent& content)
{
    std::ostringstream out;
    const PageSetup& p = content.page;
    const QRectF frame = p.TextFramePoints();
    out << "page " << Points(p.PaperPoints().width()) << "x" << Points(p.PaperPoints().height()) << " frame "
        << Points(frame.left()) << "," << Points(frame.top()) << " " << Points(frame.width()) << "x"
        << Points(frame.height()) << "\n";
    // Tested here because an empty header would otherwise show up as one empty paragraph.
    if (content.header && !content.header->isEmpty())
    {
        out << "header\n";
        // Split into lines again so that each one can be indented under its heading.
        std::istringstream lines(DumpDocument(*content.header));
        for (std::string line; std::getline(lines, line);)
            out << "  " << line << "\n";
    }
    if (content.footer && !content.footer->isEmpty())
    {
        out << "footer\n";
        std::istringstream lines(DumpDocument(*content.footer));
        for (std::string line; std::getline(lines, line);)
            out << "  " << line << "\n";
    }
    // Written even when there is no body, unlike the header and footer headings.
    out << "body\n";
    if (content.body)
    {
        std::istringstream lines(DumpDocument(*content.body));
        for (std::string line; std::getline(lines, line);)
            out << "  " << line << "\n";
    }
    return out.str();
}

QString DocumentWords(const QTextDocument& doc)
{
    // U+FFFC is the placeholder of a picture; as a separator it keeps words on both sides of a
    // picture apart. Skipping empty parts removes blanks at either end.
    return doc.toPlainText()
        .split(QRegularExpression(QStringLiteral("[\\s\\x{2028}\\x{fffc}]+")), Qt::SkipEmptyParts)
        .join(QChar(' '));
}
} // namespace zp::richtext
