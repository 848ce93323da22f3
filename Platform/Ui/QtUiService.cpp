// The MB_* type bits become Qt's standard buttons and icon, MB_DEFBUTTONn picks the default by position,
// and any answer without an ID code of its own reads as IDCANCEL.
//
// A program run offscreen for a process test (nobody can see or answer its boxes) with ZP_UI_MESSAGE_LOG=FILE
// appends one line per box to FILE: the CLOCK_MONOTONIC time it was shown, a tab, its text (line ends as
// "\n"); the box stays up ZP_UI_MESSAGE_HOLD_MS ms (default 0) and is then answered with its default button,
// as Enter would.
#include "Ui/QtUiService.h"

#include "Ui/DialogCodes.h"
#include "Ui/FileFilter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace zp::ui
{
namespace
{
// The test hook above: true when the box is to be answered by itself.
bool LogOffscreenBox(QMessageBox& box, const std::string& text)
{
    const char* path = std::getenv("ZP_UI_MESSAGE_LOG");
    if (path == nullptr || *path == '\0' || QGuiApplication::platformName() != "offscreen")
        return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char head[64];
    std::snprintf(head, sizeof head, "%lld.%09ld\t", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::string line = head;
    for (const char c : text)
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::ofstream(path, std::ios::app) << line << '\n' << std::flush;
    const char* hold = std::getenv("ZP_UI_MESSAGE_HOLD_MS");
    const int ms = hold ? std::atoi(hold) : 0;
    QTimer::singleShot(ms > 0 ? ms : 0, &box,
                       [&box]
                       {
                           QAbstractButton* button = box.defaultButton();
                           if (button == nullptr && !box.buttons().isEmpty())
                               button = box.buttons().first();
                           if (button != nullptr)
                               button->click();
                       });
    return true;
}

struct ButtonSet
{
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaults[3];
};

ButtonSet ButtonsOf(UINT type)
{
    using B = QMessageBox;
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {B::Ok | B::Cancel, {B::Ok, B::Cancel, B::NoButton}};
    case MB_ABORTRETRYIGNORE:
        return {B::Abort | B::Retry | B::Ignore, {B::Abort, B::Retry, B::Ignore}};
    case MB_YESNOCANCEL:
        return {B::Yes | B::No | B::Cancel, {B::Yes, B::No, B::Cancel}};
    case MB_YESNO:
        return {B::Yes | B::No, {B::Yes, B::No, B::NoButton}};
    case MB_RETRYCANCEL:
        return {B::Retry | B::Cancel, {B::Retry, B::Cancel, B::NoButton}};
    default:
        return {B::Ok, {B::Ok, B::NoButton, B::NoButton}};
    }
}

QMessageBox::Icon IconOf(UINT type)
{
    switch (type & MB_ICONMASK)
    {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int AnswerOf(int button)
{
    switch (button)
    {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}
} // namespace

int CQtUiService::MessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type)
{
    const ButtonSet set = ButtonsOf(type);
    const QString title = caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption);
    QMessageBox box(IconOf(type), title, QString::fromStdString(text), set.buttons, parent);
    const UINT defIndex = (type & MB_DEFMASK) >> 8;
    if (defIndex < 3 && set.defaults[defIndex] != QMessageBox::NoButton)
        box.setDefaultButton(set.defaults[defIndex]);
    // A box shown over a wait cursor must be answerable with the normal one.
    const bool bWaiting = m_nWaitDepth > 0;
    if (bWaiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    (void)LogOffscreenBox(box, text);
    const int answer = AnswerOf(box.exec());
    if (bWaiting)
        QApplication::restoreOverrideCursor();
    return answer;
}

bool CQtUiService::OpenDocument(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool CQtUiService::PrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(minPage, maxPage);
    dialog.setFromTo(minPage, maxPage);
    return dialog.exec() == QDialog::Accepted;
}

bool CQtUiService::GetFileName(QWidget* parent, const FileDialogRequest& request, std::string& path)
{
    QFileDialog dialog(parent, QString::fromStdString(request.title), QString(),
                       QString::fromStdString(ToQtFileFilter(request.filter)));
    dialog.setAcceptMode(request.bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.bOverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.defaultExt.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    if (!request.fileName.empty())
    {
        const QFileInfo proposed(QString::fromStdString(request.fileName));
        if (!proposed.path().isEmpty() && proposed.path() != ".")
            dialog.setDirectory(proposed.path());
        dialog.selectFile(proposed.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

void CQtUiService::BeginWaitCursor()
{
    if (m_nWaitDepth++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtUiService::EndWaitCursor()
{
    if (m_nWaitDepth == 0)
        return; // an End without a Begin changes nothing
    if (--m_nWaitDepth == 0)
        QApplication::restoreOverrideCursor();
}
} // namespace zp::ui
