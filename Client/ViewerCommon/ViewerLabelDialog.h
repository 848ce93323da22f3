// The viewers' one-text dialogs (a report's printed label, a snapshot's label): a captioned edit and OK,
// Cancel and Help, which opens the viewer's help file. The derived dialog names itself, sizes itself and
// exchanges the edit's text. GUI thread only.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CViewerLabelDialog : public zp::ui::CDialog
{
public:
    static constexpr int kHelpButton = 57670;

protected:
    // caption: the edit's label with its mnemonic; editId: the edit's control id.
    CViewerLabelDialog(const char* caption, int editId, const std::string& helpFile, QWidget* parent);
};
