// Print jobs of a rich-text document: to the printer chosen in the print dialog, to a PDF file without a
// dialog, and the print preview. Every page comes out portrait at the document's paper size.
#pragma once

#include <string>

class QPrinter;
class QPrintPreviewWidget;
class QWidget;

namespace zp::richtext
{
class CRichTextDocument;

enum class PrintOutcome
{
    Printed,
    Cancelled, // the print dialog was cancelled: nothing printed
    Failed     // the printer or file could not be opened
};

struct PrintResult
{
    PrintOutcome outcome = PrintOutcome::Failed;
    int pages = 0; // pages drawn
    std::string error;
};

// Sets the printer to the document's paper, portrait, the whole sheet as the drawing area (the document
// draws its own margins). A landscape setting is overridden: reports print portrait.
void PreparePrinter(QPrinter& printer, CRichTextDocument& document);

// Draws the pages of the printer's range (all when it names none) into the printer, after PreparePrinter.
PrintResult PrintPages(CRichTextDocument& document, QPrinter& printer);

// The print dialog of the Ui service, then the pages to the printer chosen there.
PrintResult PrintWithDialog(CRichTextDocument& document, QWidget* parent);

// The whole document into a PDF file, no dialog.
PrintResult PrintToPdf(CRichTextDocument& document, const std::string& path);

// A preview widget of the document's pages over printer (which the caller keeps alive): for a window of the
// caller's, and for screenshots.
QPrintPreviewWidget* CreatePreviewWidget(CRichTextDocument& document, QPrinter& printer, QWidget* parent);

enum class PreviewOutcome
{
    Closed, // the preview was closed without printing
    Printed // the user printed from the preview
};

// The modal print preview dialog over the document's pages, with printing from the preview.
PreviewOutcome ShowPreviewDialog(CRichTextDocument& document, QWidget* parent);
} // namespace zp::richtext
