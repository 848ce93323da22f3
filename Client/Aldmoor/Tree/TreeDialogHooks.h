// The dialogs of other parts of the client that the device tree opens with a filter from its selection:
// the event log (its source filter: cleared, one source per element, the filter-by-sources flag, then
// the modal run) and the Snapshots dialog (its port filter and port mode). The tree calls them through
// these hooks, so that it does not depend on the dialogs' classes and a test records what it asks:
// - the event log hook is set by whoever owns the event log dialog (none: the tree's Event Log command is
//   disabled and a double click on a unit, card or modem opens nothing);
// - the Snapshots hook defaults to the application's one CSavedDataDlg.
// GUI thread.
#pragma once

#include "Com/Types.h"

#include <functional>
#include <string>
#include <vector>

struct CTreeFilterSource
{
    std::string strName;
    long lUid = 0;
};

// The sources in display order and the flag that turns the filter on.
using TreeFilteredDialogRunner = std::function<void(const std::vector<CTreeFilterSource>&, BOOL bFilterOn)>;

void SetTreeEventLogRunner(TreeFilteredDialogRunner runner);
const TreeFilteredDialogRunner& GetTreeEventLogRunner();
// Null puts the application's Snapshots dialog back.
void SetTreeSnapshotsRunner(TreeFilteredDialogRunner runner);
const TreeFilteredDialogRunner& GetTreeSnapshotsRunner();
