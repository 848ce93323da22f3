/*
 * Builds the report window's menus, toolbar and status bar, and passes user commands on to
 * callbacks. Printing and print setup go to functions stored in the frame, so the window needs no
 * knowledge of the view, and a callback that is not set is skipped. Exit and the window's own
 * close button meet in the close event, which accepts and then notifies the owner. Commands
 * without a function here are shown but disabled.
 */
#include "Client/Carrowmoss/MainFrame.h"

#include "Client/Carrowmoss/ReportTexts.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace carrowmoss
{
CMainFrame::CMainFrame()
{
    setWindowTitle(QStringLiteral("Report"));
    // New, Open, Save and Save As load and save nothing here, and the Edit commands have no handler: all
    // stay unavailable.
    const auto disabled = [](QAction* action)
    {
        // Returns the action so that creating, disabling and keeping it fit in one statement.
        action->setEnabled(false);
        return action;
    };
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // Kept in a variable because the toolbar below reuses the same QAction; button and menu entry
    // then share text and enabled state.
    QAction* newAction = disabled(file->addAction(tr("&New"), QKeySequence::New, [] {}));
    QAction* openAction = disabled(file->addAction(tr("&Open..."), QKeySequence::Open, [] {}));
    QAction* saveAction = disabled(file->addAction(tr("&Save"), QKeySequence::Save, [] {}));
    disabled(file->addAction(tr("Save &As...")));
    file->addSeparator();
    QAction* printAction = file->addAction(tr("&Print..."), QKeySequence::Print,
                                           [this]
                                           {
                                               // Tested at the moment of the click, so the callback
                                               // may be set after the frame is constructed.
                                               if (m_print)
                                                   m_print();
                                           });
    file->addAction(tr("Print Pre&view"), [] {})->setEnabled(false);
    file->addAction(tr("P&rint Setup..."),
                    [this]
                    {
                        if (m_printSetup)
                            m_printSetup();
                    });
    file->addSeparator();
    // Goes through close(), so Exit also reaches closeEvent and its callback.
    file->addAction(tr("E&xit"), [this] { close(); });
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    disabled(edit->addAction(tr("&Undo"), QKeySequence::Undo, [] {}));
    QAction* cut = disabled(edit->addAction(tr("Cu&t"), QKeySequence::Cut, [] {}));
    QAction* copy = disabled(edit->addAction(tr("&Copy"), QKeySequence::Copy, [] {}));
    QAction* paste = disabled(edit->addAction(tr("&Paste"), QKeySequence::Paste, [] {}));
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QToolBar* tools = addToolBar(tr("Toolbar"));
    view->addAction(tools->toggleViewAction());
    QAction* statusAction = view->addAction(tr("&Status Bar"));
    statusAction->setCheckable(true);
    // Checked before the connection is made, so this initial state sends nothing to the status
    // bar.
    statusAction->setChecked(true);
    connect(statusAction, &QAction::toggled, statusBar(), &QStatusBar::setVisible);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About Report..."), [this] { ShowAbout(); });
    tools->addAction(newAction);
    tools->addAction(openAction);
    tools->addAction(saveAction);
    tools->addSeparator();
    tools->addAction(cut);
    tools->addAction(copy);
    tools->addAction(paste);
    tools->addSeparator();
    tools->addAction(printAction);
    tools->addAction(about);
    // Given no timeout, the message stays until it is cleared or replaced.
    statusBar()->showMessage(tr("Ready"));
}

void CMainFrame::ShowAbout()
{
    (void)zp::ui::UiMessageBox(this, kAboutText, zp::ui::MB_OK, kAboutCaption);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Accepted before the callback runs, which takes no event and so has no direct way to refuse
    // the close.
    event->accept();
    if (m_closed)
        m_closed();
}
} // namespace carrowmoss
