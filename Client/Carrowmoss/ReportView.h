// The report view: the merged report in a rich-text document, its images put in place, then the print
// preview in the main window, or the print job (the print dialog, or a PDF without any dialog when the
// program's "PdfFolder" names a folder). When the preview or the job is over the program closes itself.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMainWindow;
class QPrinter;
class QPrintPreviewWidget;

namespace zp::richtext
{
class CRichTextDocument;
}

namespace carrowmoss
{
class CReportView : public QObject
{
    Q_OBJECT
public:
    // frame: the main window the preview shows in; closeProgram ends the program (posted by the caller).
    CReportView(QMainWindow& frame, std::function<void()> closeProgram);
    ~CReportView() override;

    void SetPrintOnly(bool printOnly) { m_bPrintOnly = printOnly; }
    bool PrintOnly() const { return m_bPrintOnly; }
    // The folder headless printing writes its PDFs to; empty: the preview and the print dialog.
    void SetPdfFolder(std::string folder) { m_strPdfFolder = std::move(folder); }
    // Told when the preview shows (the program then stays under user control).
    void SetOnPreviewShown(std::function<void()> shown) { m_onPreviewShown = std::move(shown); }

    // After the merge: load, put the images in place, caret to 0, then the preview (unless print only).
    bool ShowReport(const std::string& outputPath, const std::vector<std::string>& images, bool hasImages);
    // JustPrint: the merge without a preview, then the print job (or the PDF when headless).
    void JustPrint(class CReportDoc& document, int templateNumber);
    // The print job without a preview (JustPrint and the File Print command).
    void PrintHidden();
    // Print Setup: the printer chosen in the Ui service's print dialog, kept for the print jobs.
    void PrintSetup();
    // The preview ended (its window closed): the program closes 100 ms later unless a print started.
    void EndPreview();

    zp::richtext::CRichTextDocument& Document() { return *m_document; }
    QPrintPreviewWidget* Preview() const { return m_preview; }
    // The PDFs written by headless printing, in order.
    const std::vector<std::string>& PdfFiles() const { return m_pdfFiles; }

    // Puts the picture file at the first "***image***" still in the text; false when there is none or the
    // file is no image (the placeholder's place is then empty).
    bool InsertImage(const std::string& path);

private:
    void ShowPreview();
    void Close();

    QMainWindow& m_frame;
    std::function<void()> m_closeProgram;
    std::function<void()> m_onPreviewShown;
    std::unique_ptr<zp::richtext::CRichTextDocument> m_document;
    std::unique_ptr<QPrinter> m_previewPrinter;
    std::unique_ptr<QPrinter> m_printer; // Print Setup's choice and the print jobs' printer
    QPrintPreviewWidget* m_preview = nullptr;
    std::string m_strPdfFolder;
    std::vector<std::string> m_pdfFiles;
    bool m_bPrinting = false;
    bool m_bPrintOnly = false;
    bool m_bClosing = false;
};
} // namespace carrowmoss
