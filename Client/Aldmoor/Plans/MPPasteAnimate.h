// The paste of the copied plan onto several ports behind the progress dialog: the whole paste runs on the
// GUI thread in the dialog's first tick. A failed target skips the following targets of its control unit
// until a target of another unit comes. GUI thread.
#pragma once

#include "Common/AnimateDialogMgr.h"

#include <string>
#include <vector>

class CMonitoringPlanUtilities;

struct PASTE_PARAMETERS
{
    long uid = 0;
    std::string name;
};

class CMPPasteAnimate : public CAnimateDialogMgr
{
public:
    explicit CMPPasteAnimate(QWidget* parent = nullptr) : CAnimateDialogMgr(parent) {}

    void SetPlanUtilities(CMonitoringPlanUtilities* pUtilities) { m_pUtilities = pUtilities; }
    void AddTarget(long lUid, const std::string& strName) { m_targets.push_back({lUid, strName}); }
    // Runs the dialog (animation 209, a tick each second, no Cancel) until the paste is done.
    int Start(const std::string& caption);

    BOOL Execute() override;

private:
    BOOL m_bStarted = FALSE;
    CMonitoringPlanUtilities* m_pUtilities = nullptr;
    std::vector<PASTE_PARAMETERS> m_targets;
};
