// The one door through which programs show message boxes, ask for file names and switch the wait cursor.
// Programs run with the Qt service (real dialogs); tests install a recording service that answers from a
// script, so nothing blocks under the offscreen platform. GUI thread only.
#pragma once

#include "Com/Types.h"

#include <string>

class QPrinter;
class QWidget;

namespace zp::ui
{
// What a file dialog is asked for. The filter is in the platform's form: pairs of description and
// patterns, each ended by "|", the whole list by "||" ("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||").
struct FileDialogRequest
{
    bool bOpen = true;            // open (the file must exist) or save as
    std::string title;            // caption; empty: the toolkit's own
    std::string fileName;         // proposed name or path
    std::string defaultExt;       // appended to a typed name without extension ("csv", no dot)
    std::string filter;           // see above; empty: every file
    bool bOverwritePrompt = true; // save: ask before replacing an existing file
};

class IUiService
{
public:
    virtual ~IUiService() = default;
    // Shows a modal message box; returns the button chosen (IDOK, IDYES, ...). An empty caption means
    // the application's name.
    virtual int MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                           UINT type) = 0;
    // Asks for a file name; true with the chosen path, false when the user cancelled.
    virtual bool GetFileName(QWidget* parent, const FileDialogRequest& request, std::string& path) = 0;
    // Opens a local document (a help page) in the desktop's viewer; false when it could not be handed over.
    // The base opens nothing.
    virtual bool OpenDocument(const std::string& /*path*/) { return false; }
    // Shows the print dialog over the printer, offering pages minPage..maxPage (1-based); true when the user
    // chose to print, the printer then holding the choice (device, copies, range), false when cancelled.
    virtual bool PrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage) = 0;
    // Nested: the cursor is the wait cursor while at least one Begin is not yet ended.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

// The installed service; the Qt service of the process until another is installed.
IUiService& UiService();
// Installs a service (null: back to the Qt service). The caller keeps it alive while it is installed.
void SetUiService(IUiService* service);

// Shorthand for UiService().MessageBox.
int UiMessageBox(QWidget* parent, const std::string& text, UINT type, const std::string& caption = {});

// The wait cursor for one scope.
class CWaitCursor
{
public:
    CWaitCursor() { UiService().BeginWaitCursor(); }
    ~CWaitCursor() { UiService().EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
} // namespace zp::ui
