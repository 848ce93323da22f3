// Where the application takes the device tree's locate dialogs: Locate Device (226, modal, gives the
// entered UID) and Locate Device By Name (276, modeless; it calls CAldmoorApp::CloseLocateByNameDlg when it
// closes). The device tree's issue installs them; until then none is installed and both commands stay
// disabled.
#pragma once

#include "Com/Types.h"

#include <memory>

class QWidget;

class CLocateDialogs
{
public:
    virtual ~CLocateDialogs() = default;
    // Runs the Locate Device dialog; TRUE with the UID after OK, FALSE after Cancel.
    virtual BOOL RunLocateDevice(QWidget* parent, long& lUid) = 0;
    // Creates (and does not show) the Locate Device By Name dialog without parent; null when it cannot.
    virtual QWidget* CreateLocateByName() = 0;
};

// The dialogs of the process; null when none is installed.
CLocateDialogs* GetLocateDialogs();
void SetLocateDialogs(std::unique_ptr<CLocateDialogs> dialogs);
