/*
 * Builds the main window around one document and one view, and runs the file commands that replace
 * or store that document. Commands are made first, as one action per id; menus and tool bar then
 * look up those same actions, so enabling, check mark and icon agree wherever a command appears.
 * Simulation and configuration commands go straight to the view, file commands are handled here.
 * Replacing the document goes through SaveModified first, then the document, then a refresh of the
 * view and the title. Each step answers FALSE to stop the ones after it.
 */
#include "Simulator/Window/CMainFrame.h"

#include "Simulator/CBrackwaterApp.h"
#include "Simulator/Window/CBrackwaterView.h"
#include "Simulator/Window/CSimDocument.h"

#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <functional>
#include <initializer_list>

namespace
{
// A command's prompt: the fly-by text for the status bar, then after a line break the tool tip.
void SetPrompt(QAction* action, const char* prompt)
{
    // "Create a new document\nNew" gives the status bar "Create a new document" and the tool tip
    // "New". A prompt without a line break, such as "Open this document", serves as both.
    const QString text = QString::fromUtf8(prompt);
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    action->setStatusTip(split < 0 ? text : text.left(split));
    action->setToolTip(split < 0 ? text : text.mid(split + 1));
}
} // namespace

// The order of the calls matters. The document exists before the body runs, since the view takes a
// reference to it; the view exists before CreateCommands, whose handlers keep its pointer; and the
// commands exist before the menus and bars, which find them by id.
CMainFrame::CMainFrame(CBrackwaterApp& app, QWidget* parent)
    : CFrameWnd(parent), m_app(app), m_document(std::make_unique<CSimDocument>(app.Doc()))
{
    setObjectName(QStringLiteral("MainFrame"));
    // The view reports its state through this callback, which writes to pane 1, and so needs to
    // know nothing of the frame. Having the frame as parent, the view is deleted by Qt.
    m_pView = new CBrackwaterView(
        m_app, *m_document, [this](const std::string& text) { SetPaneText(1, text); }, this);
    setCentralWidget(m_pView);
    CreateCommands();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    UpdateTitle();
}

// Defined here and not in the header, because deleting the document through unique_ptr needs the
// full CSimDocument type, which the header only declares.
CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateCommands()
{
    // One row per command. An empty shortcut means none, and an empty prompt leaves the tips as
    // AddCommand made them. A new command needs a row here before a menu or the tool bar can find
    // it.
    struct Command
    {
        UINT nID;
        const char* text;
        QKeySequence shortcut;
        const char* prompt;
    };
    const Command commands[] = {
        {ID_FILE_NEW, "&New", QKeySequence(QStringLiteral("Ctrl+N")), "Create a new document\nNew"},
        {ID_FILE_OPEN, "&Open...", QKeySequence(QStringLiteral("Ctrl+O")), "Open an existing document\nOpen"},
        {ID_FILE_SAVE, "&Save", QKeySequence(QStringLiteral("Ctrl+S")), "Save the active document\nSave"},
        {ID_FILE_SAVE_AS, "Save &As...", {}, "Save the active document with a new name\nSave As"},
        {ID_FILE_PRINT, "&Print...", QKeySequence(QStringLiteral("Ctrl+P")),
         "Print the active document\nPrint"},
        {ID_FILE_PRINT_PREVIEW, "Print Pre&view", {}, "Display full pages\nPrint Preview"},
        {ID_FILE_PRINT_SETUP, "P&rint Setup...", {}, "Change the printer and printing options\nPrint Setup"},
        {ID_FILE_MRU_FILE1, "Recent File", {}, "Open this document"},
        {ID_APP_EXIT, "E&xit", {}, "Quit the application; prompts to save documents\nExit"},
        {ID_EDIT_CUT, "Cu&t", {}, "Cut the selection and put it on the Clipboard\nCut"},
        {ID_EDIT_COPY, "&Copy", {}, "Copy the selection and put it on the Clipboard\nCopy"},
        {ID_EDIT_PASTE, "&Paste", {}, "Insert Clipboard contents\nPaste"},
        {ID_SIM_OFFLINE, "OffLine", {}, ""},
        {ID_SIM_BOOT, "Boot", {}, ""},
        {ID_TOOL_BOOT, "Boot", {}, ""},
        {ID_CFG_STATIC_INFO, "Static Info", {}, ""},
        {ID_CFG_HARDWARE, "Hardware", {}, ""},
        {ID_CFG_COMMUNICATIONS, "Communications", {}, ""},
        {ID_CFG_ZDA, "ZDA", {}, ""},
        {ID_CFG_PROPERTIES, "Properties", {}, ""},
        {ID_EVENT_CREATE, "Create", {}, ""},
        {ID_VIEW_TOOLBAR, "&Toolbar", {}, "Show or hide the toolbar\nToggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "&Status Bar", {}, "Show or hide the status bar\nToggle StatusBar"},
        {ID_APP_ABOUT,
         "&About Brackwater...",
         {},
         "Display program information, version number and copyright\nAbout"},
        {ID_ALARMS_SEND, "Send Alarms", {}, ""},
        {ID_ALARMS_STOP, "Stop Alarms", {}, ""},
        {ID_SA_TRIGGER_RUN, "Run Spectrum Analyzer Trigger", {}, "Run Spectrum Analyzer Trigger"},
        {ID_SA_TRIGGER_PAUSE, "Pause Spectrum Analyzer Trigger", {}, "Pause Spectrum Analyzer Trigger"},
    };
    for (const Command& c : commands)
    {
        QAction* action = AddCommand(c.nID, c.text, c.shortcut);
        if (*c.prompt != '\0')
            SetPrompt(action, c.prompt);
    }
    // A local copy, so that the lambdas capture the pointer by value instead of reaching it
    // through the frame.
    CBrackwaterView* view = m_pView;
    // Each shows its own failures; the answers are for callers that go on after them (the tests).
    SetCommandHandler(ID_FILE_NEW, [this] { (void)OnFileNew(); });
    SetCommandHandler(ID_FILE_OPEN, [this] { (void)OnFileOpen(); });
    SetCommandHandler(ID_FILE_SAVE, [this] { (void)OnFileSave(); });
    SetCommandHandler(ID_FILE_SAVE_AS, [this] { (void)OnFileSaveAs(); });
    // Only asks the window to close. The question about unsaved changes comes from CanClose, so
    // asking here as well would put it to the user twice.
    SetCommandHandler(ID_APP_EXIT, [this] { close(); });
    SetCommandHandler(ID_SIM_OFFLINE, [view] { view->OnOffLine(); });
    SetCommandHandler(ID_SIM_BOOT, [view] { view->OnBoot(); });
    SetCommandHandler(ID_TOOL_BOOT, [view] { view->OnBoot(); });
    SetCommandHandler(ID_CFG_STATIC_INFO, [view] { view->OnStaticInfo(); });
    SetCommandHandler(ID_CFG_HARDWARE, [view] { view->OnHardware(); });
    SetCommandHandler(ID_CFG_COMMUNICATIONS, [view] { view->OnCommunications(); });
    SetCommandHandler(ID_CFG_ZDA, [view] { view->OnZda(); });
    SetCommandHandler(ID_CFG_PROPERTIES, [view] { view->OnProperties(); });
    SetCommandHandler(ID_EVENT_CREATE, [view] { view->OnEventCreate(); });
    SetCommandHandler(ID_APP_ABOUT, [view] { view->OnAbout(); });
    SetCommandHandler(ID_ALARMS_SEND, [view] { view->OnSendAlarms(); });
    // Toolbar and Status Bar show and hide their bars (the handlers come with CreateToolBar and
    // CreateStatusBar); Stop Alarms, the print, recent-file and clipboard commands and the analyzer
    // trigger buttons have no handler and stay disabled.
    FindCommand(ID_VIEW_TOOLBAR)->setCheckable(true);
    FindCommand(ID_VIEW_STATUS_BAR)->setCheckable(true);
}

// Adds existing actions only, apart from the two Edit entries. A command that also has a tool bar
// button is the same object in both places.
void CMainFrame::CreateMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    for (UINT id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS})
        file->addAction(FindCommand(id));
    file->addSeparator();
    for (UINT id : {ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_SETUP})
        file->addAction(FindCommand(id));
    file->addSeparator();
    file->addAction(FindCommand(ID_FILE_MRU_FILE1));
    file->addSeparator();
    file->addAction(FindCommand(ID_APP_EXIT));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    // These two entries have no command id and no handler; they are disabled as soon as they are
    // added.
    edit->addAction(QStringLiteral("Disable"))->setEnabled(false);
    edit->addAction(QStringLiteral("Edit"))->setEnabled(false);

    QMenu* simulation = bar->addMenu(QStringLiteral("Simulation"));
    simulation->addAction(FindCommand(ID_SIM_OFFLINE));
    simulation->addAction(FindCommand(ID_SIM_BOOT));

    QMenu* configure = bar->addMenu(QStringLiteral("Configure"));
    for (UINT id :
         {ID_CFG_STATIC_INFO, ID_CFG_HARDWARE, ID_CFG_COMMUNICATIONS, ID_CFG_ZDA, ID_CFG_PROPERTIES})
        configure->addAction(FindCommand(id));

    bar->addMenu(QStringLiteral("Event"))->addAction(FindCommand(ID_EVENT_CREATE));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->addAction(FindCommand(ID_VIEW_TOOLBAR));
    view->addAction(FindCommand(ID_VIEW_STATUS_BAR));

    bar->addMenu(QStringLiteral("&Help"))->addAction(FindCommand(ID_APP_ABOUT));

    QMenu* alarms = bar->addMenu(QStringLiteral("Alarms"));
    alarms->addAction(FindCommand(ID_ALARMS_SEND));
    alarms->addAction(FindCommand(ID_ALARMS_STOP));
}

void CMainFrame::CreateToolBar()
{
    m_pToolBar = AddFrameToolBar("Standard");
    m_pToolBar->setIconSize(QSize(16, 16));
    QStyle* s = style();
    // The buttons from left to right; a row with id 0 stands for a separator.
    const struct
    {
        UINT nID;
        QIcon icon;
    } buttons[] = {
        {ID_FILE_NEW, s->standardIcon(QStyle::SP_FileIcon)},
        {ID_FILE_OPEN, s->standardIcon(QStyle::SP_DialogOpenButton)},
        {ID_FILE_SAVE, s->standardIcon(QStyle::SP_DialogSaveButton)},
        {0, {}},
        {ID_EDIT_CUT, QIcon::fromTheme(QStringLiteral("edit-cut"))},
        {ID_EDIT_COPY, QIcon::fromTheme(QStringLiteral("edit-copy"))},
        {ID_EDIT_PASTE, QIcon::fromTheme(QStringLiteral("edit-paste"))},
        {0, {}},
        {ID_FILE_PRINT, QIcon::fromTheme(QStringLiteral("document-print"))},
        {ID_APP_ABOUT, s->standardIcon(QStyle::SP_MessageBoxInformation)},
        {0, {}},
        {ID_TOOL_BOOT, s->standardIcon(QStyle::SP_MediaPlay)},
        {0, {}},
        {ID_SA_TRIGGER_RUN, s->standardIcon(QStyle::SP_MediaSeekForward)},
        {ID_SA_TRIGGER_PAUSE, s->standardIcon(QStyle::SP_MediaPause)},
    };
    for (const auto& button : buttons)
    {
        if (button.nID == 0)
        {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* action = FindCommand(button.nID);
        // A theme may lack an icon, and fromTheme then gives a null one; the action is left as it
        // is in that case. An icon that is set belongs to the shared action, so a menu entry of
        // the same command can show it too.
        if (!button.icon.isNull())
            action->setIcon(button.icon);
        m_pToolBar->addAction(action);
    }
    QAction* toggle = FindCommand(ID_VIEW_TOOLBAR);
    // The bar starts out visible, so the mark must start out set; otherwise the first click would
    // set the mark and hide nothing.
    toggle->setChecked(true);
    SetCommandHandler(ID_VIEW_TOOLBAR,
                      [this] { m_pToolBar->setVisible(FindCommand(ID_VIEW_TOOLBAR)->isChecked()); });
}

void CMainFrame::CreateStatusBar()
{
    // Makes the three panes before their widths are set. Pane 1 starts empty and is filled through
    // the callback given to the view.
    SetIndicators({"Ready", "", ""});
    SetPaneWidth(0, 400);
    SetPaneWidth(1, 100);
    SetPaneWidth(2, 100);
    FindCommand(ID_VIEW_STATUS_BAR)->setChecked(true);
    SetCommandHandler(ID_VIEW_STATUS_BAR,
                      [this] { statusBar()->setVisible(FindCommand(ID_VIEW_STATUS_BAR)->isChecked()); });
}

// Does not follow the document by itself: it has to be called after each step that can change the
// title, as New, Open and Save As do.
void CMainFrame::UpdateTitle()
{
    setWindowTitle(QString::fromStdString(m_document->GetTitle() + " - Brackwater"));
}

// TRUE means the caller may go on and drop the current contents: nothing was modified, the user
// chose No, or saving worked. The question names the full path, or the title while the document
// has no path.
BOOL CMainFrame::SaveModified()
{
    if (!m_document->IsModified())
        return TRUE;
    const std::string name =
        m_document->GetPathName().empty() ? m_document->GetTitle() : m_document->GetPathName();
    switch (zp::ui::UiMessageBox(this, "Save changes to " + name + "?",
                                 zp::ui::MB_YESNOCANCEL | zp::ui::MB_ICONEXCLAMATION))
    {
    case zp::ui::IDYES:
        // Yes alone is not enough to go on: when saving fails, or the user cancels the Save As
        // dialog of a document without a path, the FALSE is passed on and the contents are kept.
        return OnFileSave();
    case zp::ui::IDNO:
        return TRUE;
    // Cancel, and any answer other than Yes or No, counts as a stop.
    default:
        return FALSE;
    }
}

// The question comes before OnNewDocument, which is the point where the old contents go. The view
// is updated afterwards so that it shows the new document.
BOOL CMainFrame::OnFileNew()
{
    if (!SaveModified())
        return FALSE;
    m_document->OnNewDocument();
    m_pView->OnInitialUpdate();
    UpdateTitle();
    return TRUE;
}

// Does not ask about unsaved changes. OnFileOpen has done so by then; another caller has to call
// SaveModified itself if the current contents matter.
BOOL CMainFrame::OpenDocumentFile(const std::string& path)
{
    // A failed open has shown its message and left the model and the document as they were.
    if (!m_document->OnOpenDocument(path))
        return FALSE;
    m_pView->OnInitialUpdate();
    UpdateTitle();
    return TRUE;
}

BOOL CMainFrame::OnFileOpen()
{
    // Asked before the file dialog appears. Cancelling that dialog afterwards still leaves the
    // current document open, already saved if the answer was Yes.
    if (!SaveModified())
        return FALSE;
    zp::ui::FileDialogRequest request;
    request.bOpen = true;
    std::string path;
    if (!zp::ui::UiService().GetFileName(this, request, path))
        return FALSE;
    return OpenDocumentFile(path);
}

BOOL CMainFrame::OnFileSave()
{
    // A document that was never given a path has nowhere to go yet, so Save turns into Save As.
    // With a path it is written there without a dialog, and the title is not touched.
    if (m_document->GetPathName().empty())
        return OnFileSaveAs();
    return m_document->OnSaveDocument(m_document->GetPathName());
}

BOOL CMainFrame::OnFileSaveAs()
{
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    // Proposes the present path, or the title for a document without one.
    request.fileName = m_document->GetPathName().empty() ? m_document->GetTitle() : m_document->GetPathName();
    std::string path;
    if (!zp::ui::UiService().GetFileName(this, request, path))
        return FALSE;
    // The title is renewed only after a successful save; a failed one returns FALSE, which
    // SaveModified passes on to keep the window or the document open.
    if (!m_document->OnSaveDocument(path))
        return FALSE;
    UpdateTitle();
    return TRUE;
}
