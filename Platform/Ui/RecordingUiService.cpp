/*
 * Answers UI calls from queues filled beforehand, so nothing is shown and no call blocks. The
 * dialog methods log their arguments first and then take the front entry of their own queue, so a
 * cancelled request is recorded too. Recorders may nest, but must be destroyed in reverse order of
 * creation, as each restores the service it found.
 */
#include "Ui/RecordingUiService.h"

#include "Ui/DialogCodes.h"

#include <QPrinter>

namespace zp::ui
{
// The current service is fetched before the body installs this one; afterwards UiService() would
// return the recorder itself.
CRecordingUiService::CRecordingUiService() : m_pPrevious(&UiService())
{
    SetUiService(this);
}

CRecordingUiService::~CRecordingUiService()
{
    SetUiService(m_pPrevious);
}

int CRecordingUiService::MessageBox(QWidget*, const std::string& text, const std::string& caption, UINT type)
{
    messageBoxes.push_back({text, caption, type});
    if (!m_answers.empty())
    {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // Icon bits are masked off first: MB_YESNO | MB_ICONQUESTION selects the MB_YESNO case and
    // gives IDYES.
    switch (type & MB_TYPEMASK)
    {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

bool CRecordingUiService::OpenDocument(const std::string& path)
{
    openedDocuments.push_back(path);
    return true;
}

bool CRecordingUiService::PrintDialog(QWidget*, QPrinter& printer, int minPage, int maxPage)
{
    printDialogs.push_back({minPage, maxPage});
    if (m_printFiles.empty())
        return false;
    const std::string path = m_printFiles.front();
    m_printFiles.pop_front();
    if (path.empty())
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    return true;
}

bool CRecordingUiService::GetFileName(QWidget*, const FileDialogRequest& request, std::string& path)
{
    fileDialogs.push_back({request});
    if (m_fileNames.empty())
        return false;
    // A copy, because pop_front destroys the queued string. An empty answer is used up as well,
    // and path stays untouched.
    const std::string answer = m_fileNames.front();
    m_fileNames.pop_front();
    if (answer.empty())
        return false;
    path = answer;
    return true;
}

void CRecordingUiService::BeginWaitCursor()
{
    // Tests the depth before the increment: two nested Begins leave nWaitDepth at 2 but count one
    // showing.
    if (nWaitDepth++ == 0)
        ++nWaitCursorShown;
}

void CRecordingUiService::EndWaitCursor()
{
    if (nWaitDepth > 0)
        --nWaitDepth;
}
} // namespace zp::ui
