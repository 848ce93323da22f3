/*
 * Pastes one copied plan onto a list of ports, one remote paste after another, while the progress
 * dialog is up. The utilities and the targets have to be set before Start, because Execute with
 * nothing to paste closes the dialog at once. Execute does the whole list in one call and ends
 * with IDOK, whether or not targets failed.
 */
#include "Client/Aldmoor/Plans/MPPasteAnimate.h"

#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <cstdio>

namespace
{
long PasteParentOf(long lUid)
{
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    return node ? node->m_lParentUID : -1;
}

std::string PasteText(const char* format, const std::string& name)
{
    char text[512];
    std::snprintf(text, sizeof text, format, name.c_str());
    return text;
}
} // namespace

int CMPPasteAnimate::Start(const std::string& caption)
{
    return Run(IDR_PLAN_ANIMATION, caption, 1, FALSE, TRUE);
}

BOOL CMPPasteAnimate::Execute()
{
    if (m_bStarted)
        return TRUE;
    // Set before the loop, so that a tick arriving while the paste is still running returns at
    // once instead of pasting again.
    m_bStarted = TRUE;
    if (m_pUtilities && !m_targets.empty())
    {
        BOOL bYesToAll = FALSE;
        long lSkippedUnit = 0;
        for (size_t i = 0; i < m_targets.size(); ++i)
        {
            const PASTE_PARAMETERS& target = m_targets[i];
            const long lUnit = PasteParentOf(PasteParentOf(target.uid));
            // With targets in units A, A, B, A and the first one failing, the second is skipped,
            // the third is pasted and clears the mark, and the fourth is tried again.
            if (lSkippedUnit != 0 && lUnit == lSkippedUnit)
                continue;
            lSkippedUnit = 0;
            SetStatusText(PasteText("Copying plan to  %s...", target.name));
            const HRESULT hr =
                m_pUtilities->PastePlan(target.uid, target.name, i + 1 == m_targets.size(), bYesToAll);
            if (FAILED(hr))
            {
                zp::ui::UiMessageBox(
                    nullptr,
                    PasteText("Error copying plan to %s.  Skipping further paste operations to the same QNB.",
                              target.name),
                    zp::ui::MB_OK);
                lSkippedUnit = lUnit;
            }
        }
    }
    EndDialog(zp::ui::IDOK);
    return FALSE;
}
