/*
 * Loads a merged report into a rich-text document, swaps its image placeholders for pictures and
 * then previews or prints it. ShowReport picks the way: a PDF when a folder is set, otherwise a
 * preview unless m_bPrintOnly is set. PrintHidden and the delayed EndPreview both finish in Close,
 * which ends the program once. m_bPrinting keeps the preview's timer from closing the program in
 * the middle of a job.
 */
#include "Client/Carrowmoss/ReportView.h"

#include "Client/Carrowmoss/ReportDoc.h"
#include "Client/Carrowmoss/ReportTexts.h"
#include "Common/ClientLog.h"
#include "RichText/RichTextDocument.h"
#include "RichText/RichTextPrint.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QMainWindow>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace carrowmoss
{
namespace
{
constexpr const char* kImagePlaceholder = "***image***";
constexpr int kCloseAfterPreviewMs = 100;

// The wording must stay equal to FileErrorCauseText's, so that a failure reads the same in the
// merge and in the loading.
std::string LoadCauseText(zp::richtext::LoadCause cause)
{
    using zp::richtext::LoadCause;
    switch (cause)
    {
    case LoadCause::FileNotFound:
        return "File not found.";
    case LoadCause::PathInvalid:
        return "All or part fo the path is invalid.";
    case LoadCause::TooManyOpenFiles:
        return "The permitted numver of open files was exceeded.";
    case LoadCause::AccessDenied:
        return "The file could not be accessed.";
    case LoadCause::HardwareError:
        return "There was a hardware error.";
    default:
        return "An unspecified error occured.";
    }
}
} // namespace

CReportView::CReportView(QMainWindow& frame, std::function<void()> closeProgram)
    : m_frame(frame), m_closeProgram(std::move(closeProgram)),
      m_document(std::make_unique<zp::richtext::CRichTextDocument>())
{
}

CReportView::~CReportView() = default;

bool CReportView::InsertImage(const std::string& path)
{
    // Searching from 0 each time works because a used placeholder is deleted: the next call finds
    // the following one, and so the images land in list order.
    const auto found = m_document->Find(QString::fromLatin1(kImagePlaceholder), 0);
    if (!found)
        return false;
    m_document->SetCaret(*found);
    // The placeholder has 11 characters, so one found at 20 is selected from 20 to 31.
    // InsertPicture then works at the place the deletion leaves.
    m_document->Select(*found, *found + static_cast<int>(std::char_traits<char>::length(kImagePlaceholder)));
    m_document->DeleteSelection();
    return m_document->InsertPicture(path);
}

bool CReportView::ShowReport(const std::string& outputPath, const std::vector<std::string>& images,
                             bool hasImages)
{
    std::string error;
    zp::richtext::LoadCause cause = zp::richtext::LoadCause::None;
    if (!m_document->LoadFile(outputPath, error, &cause))
    {
        WriteClientLog("Report: the merged report could not be loaded: " + error);
        (void)zp::ui::UiMessageBox(&m_frame, LoadCauseText(cause), zp::ui::MB_OK);
        Close();
        return false;
    }
    // Writable just for the image insertion; it is read-only again before anything is shown or
    // printed.
    m_document->SetReadOnly(false);
    if (hasImages)
        for (const std::string& image : images)
            if (!InsertImage(image))
                WriteClientLog("Report: image " + image + " not inserted (no placeholder left, or no image)");
    m_document->SetReadOnly(true);
    m_document->SetCaret(0);
    // The folder outranks m_bPrintOnly: the PDF is written here and PrintHidden closes the
    // program, so JustPrint must not print again.
    if (!m_strPdfFolder.empty())
    {
        PrintHidden();
        return true;
    }
    if (!m_bPrintOnly)
        ShowPreview();
    return true;
}

void CReportView::JustPrint(CReportDoc& document, int templateNumber)
{
    // Set before publishing, so that a ShowReport reached from PublishReport skips the preview. It
    // is not reset here and holds for later reports too.
    m_bPrintOnly = true;
    // Headless, the PDF is written as soon as the report is loaded.
    if (document.PublishReport(templateNumber) && m_strPdfFolder.empty())
        PrintHidden();
}

void CReportView::ShowPreview()
{
    // A member and not a local, because the preview widget goes on using the printer after this
    // method returns.
    m_previewPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_preview = zp::richtext::CreatePreviewWidget(*m_document, *m_previewPrinter, &m_frame);
    // The frame takes ownership of the widget; m_preview is just a pointer to it.
    m_frame.setCentralWidget(m_preview);
    m_frame.show();
    if (m_onPreviewShown)
        m_onPreviewShown();
}

void CReportView::EndPreview()
{
    // With this as context, the timer's call is dropped if the view is destroyed first. When a
    // print is running as it fires, closing is left to PrintHidden.
    QTimer::singleShot(kCloseAfterPreviewMs, this,
                       [this]
                       {
                           if (!m_bPrinting)
                               Close();
                       });
}

void CReportView::PrintHidden()
{
    m_bPrinting = true;
    zp::richtext::PrintResult result;
    if (!m_strPdfFolder.empty())
    {
        // For process 4321 the first PDF is "Report-4321-1.pdf". The number grows with the PDFs
        // written, so a failed one's name is tried again.
        const std::string path = m_strPdfFolder + "/Report-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(m_pdfFiles.size() + 1) + ".pdf";
        result = zp::richtext::PrintToPdf(*m_document, path);
        if (result.outcome == zp::richtext::PrintOutcome::Printed)
            m_pdfFiles.push_back(path);
        else
            WriteClientLog("Report: the PDF " + path + " could not be written: " + result.error);
    }
    else
    {
        // The print dialog comes up over a minimised window, which shows again for the job.
        const bool wasVisible = m_frame.isVisible();
        if (m_bPrintOnly)
            m_frame.showMinimized();
        // Created once and kept, so a choice made in PrintSetup carries over to this job.
        if (!m_printer)
            m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        zp::richtext::PreparePrinter(*m_printer, *m_document);
        if (zp::ui::UiService().PrintDialog(&m_frame, *m_printer, 1, m_document->PageCount()))
            result = zp::richtext::PrintPages(*m_document, *m_printer);
        else
            result.outcome = zp::richtext::PrintOutcome::Cancelled;
        if (m_bPrintOnly && !wasVisible)
            m_frame.hide();
        // A cancelled dialog counts as not printed and brings up this message too.
        if (result.outcome != zp::richtext::PrintOutcome::Printed)
            (void)zp::ui::UiMessageBox(&m_frame, kCouldNotStartPrintJob, zp::ui::MB_OK);
    }
    m_frame.hide();
    // Cleared before Close; the frame is already hidden by then, for a PDF as well as for a
    // printed or cancelled job.
    m_bPrinting = false;
    Close();
}

void CReportView::PrintSetup()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    zp::richtext::PreparePrinter(*m_printer, *m_document);
    // Only the choice counts here; the next print job starts from it.
    (void)zp::ui::UiService().PrintDialog(&m_frame, *m_printer, 1, std::max(1, m_document->PageCount()));
}

void CReportView::Close()
{
    // Several paths can end here, such as a finished print and the preview's timer, but
    // closeProgram must run just once.
    if (m_bClosing)
        return;
    m_bClosing = true;
    if (m_closeProgram)
        m_closeProgram();
}
} // namespace carrowmoss
