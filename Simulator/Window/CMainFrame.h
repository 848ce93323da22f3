// The simulator's main window: the tool bar, the menus, a status bar of three panes (400, 100 and 100
// pixels; pane 1 shows the on-line state), the slot view and the document's file commands. The title is
// the document's title, a dash and "Brackwater". Every way of closing asks to save a modified document.
#pragma once

#include "Ui/FrameWnd.h"

#include <memory>
#include <string>

class CBrackwaterApp;
class CBrackwaterView;
class CSimDocument;

// Command ids of the menus and the tool bar.
enum : UINT
{
    ID_SIM_OFFLINE = 32771,
    ID_SIM_BOOT = 32772,
    ID_CFG_HARDWARE = 32773,
    ID_CFG_COMMUNICATIONS = 32774,
    ID_CFG_PROPERTIES = 32775,
    ID_EVENT_CREATE = 32776,
    ID_CFG_STATIC_INFO = 32778,
    ID_TOOL_BOOT = 32796,
    ID_SA_TRIGGER_RUN = 32797,
    ID_SA_TRIGGER_PAUSE = 32798,
    ID_CFG_ZDA = 32801,
    ID_ALARMS_SEND = 32802,
    ID_ALARMS_STOP = 32803,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

class CMainFrame : public zp::ui::CFrameWnd
{
public:
    explicit CMainFrame(CBrackwaterApp& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CBrackwaterView& View() { return *m_pView; }
    CSimDocument& Document() { return *m_document; }

    // File commands. Each that replaces the document first asks to save a modified one; FALSE when the
    // user cancelled or the file could not be read or written (its message was shown).
    BOOL OnFileNew();
    BOOL OpenDocumentFile(const std::string& path);
    BOOL OnFileOpen();
    BOOL OnFileSave();
    BOOL OnFileSaveAs();
    // Asks "Save changes to ...?" for a modified document; FALSE when the user cancelled or saving failed.
    BOOL SaveModified();
    void UpdateTitle();

protected:
    BOOL CanClose() override { return SaveModified(); }

private:
    void CreateCommands();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();

    CBrackwaterApp& m_app;
    std::unique_ptr<CSimDocument> m_document;
    CBrackwaterView* m_pView = nullptr;
    QToolBar* m_pToolBar = nullptr;
};
