// A service for tests: every message box and file dialog is recorded and answered from a script, and the
// wait cursor is counted, so that a test runs headless and can check what a person would have seen.
#pragma once

#include "Ui/UiService.h"

#include <deque>
#include <string>
#include <vector>

namespace zp::ui
{
class CRecordingUiService final : public IUiService
{
public:
    struct MessageBoxCall
    {
        std::string text;
        std::string caption;
        UINT type = 0;
    };
    struct FileDialogCall
    {
        FileDialogRequest request;
    };
    struct PrintDialogCall
    {
        int minPage = 0;
        int maxPage = 0;
    };

    // Installs itself for its lifetime and puts back the service that was there before.
    CRecordingUiService();
    ~CRecordingUiService() override;
    CRecordingUiService(const CRecordingUiService&) = delete;
    CRecordingUiService& operator=(const CRecordingUiService&) = delete;

    // Answers for the coming message boxes, in order; without one, a box answers with the first button of
    // its set (IDOK, IDYES, IDABORT or IDRETRY).
    void QueueAnswer(int answer) { m_answers.push_back(answer); }
    // Answers for the coming file dialogs: a path, or an empty text for Cancel. Without one: Cancel.
    void QueueFileName(const std::string& path) { m_fileNames.push_back(path); }
    // Answers for the coming print dialogs: a PDF path the printer then writes to, or an empty text for
    // Cancel. Without one: Cancel.
    void QueuePrintToFile(const std::string& pdfPath) { m_printFiles.push_back(pdfPath); }

    int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type) override;
    bool GetFileName(QWidget* parent, const FileDialogRequest& request, std::string& path) override;
    // Recorded in openedDocuments; answers true.
    bool OpenDocument(const std::string& path) override;
    bool PrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    std::vector<MessageBoxCall> messageBoxes;
    std::vector<FileDialogCall> fileDialogs;
    std::vector<std::string> openedDocuments;
    std::vector<PrintDialogCall> printDialogs;
    int nWaitDepth = 0;       // Begins not yet ended
    int nWaitCursorShown = 0; // how often the cursor turned into the wait cursor

private:
    IUiService* m_pPrevious;
    std::deque<int> m_answers;
    std::deque<std::string> m_fileNames;
    std::deque<std::string> m_printFiles;
};
} // namespace zp::ui
