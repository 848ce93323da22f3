// The service of a running program: QMessageBox, QFileDialog and the application's override cursor.
#pragma once

#include "Ui/UiService.h"

#include <string>

namespace zp::ui
{
class CQtUiService final : public IUiService
{
public:
    int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type) override;
    bool GetFileName(QWidget* parent, const FileDialogRequest& request, std::string& path) override;
    bool OpenDocument(const std::string& path) override;
    bool PrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

private:
    int m_nWaitDepth = 0;
};
} // namespace zp::ui
