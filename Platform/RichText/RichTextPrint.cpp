/*
 * Draws the document's pages through a QPainter onto a QPrinter and reports how the job went.
 * Print job and preview alike go through PrintPages: the callers differ in how they set up the
 * printer and in what they do with the result. PrintPages holds the document between BeginPrint
 * and EndPrint while it draws. The preview callbacks keep a reference to the document, so it must
 * outlive the preview.
 */
#include "RichText/RichTextPrint.h"

#include "RichText/RichTextDocument.h"
#include "Ui/UiService.h"

#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

#include <algorithm>

namespace zp::richtext
{
void PreparePrinter(QPrinter& printer, CRichTextDocument& document)
{
    const QSizeF paper = document.Page().PaperPoints();
    // A page size wider than high stays as the file gives it; the orientation is never turned.
    const QPageSize size(paper, QPageSize::Point, QString(), QPageSize::ExactMatch);
    printer.setPageLayout(
        QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // With the full page on, the painter's origin is the corner of the paper, which the rectangle
    // at 0,0 in PrintPages relies on.
    printer.setFullPage(true);
    printer.setPageOrientation(QPageLayout::Portrait);
}

PrintResult PrintPages(CRichTextDocument& document, QPrinter& printer)
{
    PrintResult result;
    PreparePrinter(printer, document);
    document.BeginPrint();
    const int count = document.PageCount();
    int first = 1;
    int last = count;
    // The range is cut to the pages there are: with 5 pages, 3 to 9 prints 3 to 5, and 3 with no
    // end page prints 3 to 5 too.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0)
    {
        first = std::clamp(printer.fromPage(), 1, count);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() : count, first, count);
    }
    QPainter painter;
    if (!painter.begin(&printer))
    {
        // BeginPrint has already run, so this early return needs its EndPrint as well.
        document.EndPrint();
        result.error = printer.outputFileName().isEmpty()
                           ? std::string("the printer could not be opened")
                           : "cannot write " + printer.outputFileName().toStdString();
        return result;
    }
    for (int page = first; page <= last; ++page)
    {
        // The painter starts on a first page of its own; a new one is asked for only between
        // pages, or a blank sheet would come first.
        if (page > first && !printer.newPage())
        {
            result.error = "the printer refused a new page";
            break;
        }
        const QRectF rect = printer.paperRect(QPrinter::DevicePixel);
        document.DrawPage(painter, QRectF(0, 0, rect.width(), rect.height()), page - 1);
        ++result.pages;
    }
    // An error from the loop is kept; the result of ending the painter counts only when there was
    // none. The number of pages drawn stays in the result even when the job failed.
    const bool ended = painter.end();
    document.EndPrint();
    if (result.error.empty() && !ended)
        result.error = "the print job could not be finished";
    result.outcome = result.error.empty() ? PrintOutcome::Printed : PrintOutcome::Failed;
    return result;
}

PrintResult PrintWithDialog(CRichTextDocument& document, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    PreparePrinter(printer, document);
    // PrintPages prepares the printer a second time, so a paper or orientation picked in this
    // dialog gives way to the document's.
    if (!zp::ui::UiService().PrintDialog(parent, printer, 1, document.PageCount()))
    {
        PrintResult result;
        result.outcome = PrintOutcome::Cancelled;
        return result;
    }
    return PrintPages(document, printer);
}

PrintResult PrintToPdf(CRichTextDocument& document, const std::string& path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setCreator(QStringLiteral("Zephrin"));
    PrintResult result = PrintPages(document, printer);
    // A job that reported no error still counts as failed when no file stands at the path
    // afterwards.
    if (result.outcome == PrintOutcome::Printed && !QFileInfo(QString::fromStdString(path)).isFile())
    {
        result.outcome = PrintOutcome::Failed;
        result.error = "cannot write " + path;
    }
    return result;
}

QPrintPreviewWidget* CreatePreviewWidget(CRichTextDocument& document, QPrinter& printer, QWidget* parent)
{
    PreparePrinter(printer, document);
    auto* preview = new QPrintPreviewWidget(&printer, parent);
    // The preview widget is also the context of the connection, so the callback goes away with it.
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, preview,
                     [&document](QPrinter* target) { PrintPages(document, *target); });
    return preview;
}

PreviewOutcome ShowPreviewDialog(CRichTextDocument& document, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    PreparePrinter(printer, document);
    QPrintPreviewDialog dialog(&printer, parent);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&document](QPrinter* target) { PrintPages(document, *target); });
    // The dialog is accepted only when the user printed from it.
    return dialog.exec() == QDialog::Accepted ? PreviewOutcome::Printed : PreviewOutcome::Closed;
}
} // namespace zp::richtext
