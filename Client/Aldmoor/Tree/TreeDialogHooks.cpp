/*
 * Holds one replaceable callback for each dialog the tree can open. The event log's starts empty,
 * so callers must test it before calling; the Snapshots one falls back to a runner that fills the
 * application's dialog and runs it modally, or does nothing without an application or dialog.
 */
#include "Client/Aldmoor/Tree/TreeDialogHooks.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Snapshots/SavedDataDlg.h"

namespace
{
TreeFilteredDialogRunner& EventLogRunner()
{
    static TreeFilteredDialogRunner runner;
    return runner;
}

// The application's Snapshots dialog with the tree's port filter.
void RunAppSnapshots(const std::vector<CTreeFilterSource>& ports, BOOL bFilterOn)
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    CSavedDataDlg* dlg = app != nullptr ? app->GetSavedDataDlg() : nullptr;
    if (dlg == nullptr)
        return;
    // Filter and mode must be in place before DoModal, which blocks until the dialog closes.
    // Clearing first keeps earlier ports out.
    dlg->ClearPortFilter();
    for (const CTreeFilterSource& port : ports)
        dlg->AddPortFilter(port.lUid, port.strName);
    dlg->m_bPortMode = bFilterOn;
    (void)dlg->DoModal();
}

TreeFilteredDialogRunner& SnapshotsRunner()
{
    static TreeFilteredDialogRunner runner = RunAppSnapshots;
    return runner;
}
} // namespace

void SetTreeEventLogRunner(TreeFilteredDialogRunner runner)
{
    EventLogRunner() = std::move(runner);
}

const TreeFilteredDialogRunner& GetTreeEventLogRunner()
{
    return EventLogRunner();
}

void SetTreeSnapshotsRunner(TreeFilteredDialogRunner runner)
{
    SnapshotsRunner() = runner ? std::move(runner) : TreeFilteredDialogRunner(RunAppSnapshots);
}

const TreeFilteredDialogRunner& GetTreeSnapshotsRunner()
{
    return SnapshotsRunner();
}
