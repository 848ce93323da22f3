// The report program's main window: menu, toolbar and status bar; hidden until a preview or a print job
// shows it. Closing never asks to save (the document saves nothing).
#pragma once

#include <QMainWindow>

#include <functional>

namespace carrowmoss
{
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    CMainFrame();

    // The File Print command, and what closing the window means (the end of the preview).
    void SetPrintCommand(std::function<void()> print) { m_print = std::move(print); }
    void SetPrintSetupCommand(std::function<void()> setup) { m_printSetup = std::move(setup); }
    void SetOnClose(std::function<void()> closed) { m_closed = std::move(closed); }
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_print;
    std::function<void()> m_printSetup;
    std::function<void()> m_closed;
};
} // namespace carrowmoss
