// The firmware package upgrade of one control unit behind the waiting dialog: at the first tick one
// SetFirmwarePackage call, then the dialog closes and one message box tells the result (the upgrade itself
// runs on the unit afterwards; the tree shows its firmware status). GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Common/AnimateDialogMgr.h"

#include <string>

class IQnbPackageCalls;

class CFirmwarePackageUpgradeAnimate : public CAnimateDialogMgr
{
public:
    CFirmwarePackageUpgradeAnimate(IQnbPackageCalls* pPackage, const std::string& packageVersion, long lUid,
                                   BOOL bUnused, QWidget* parent = nullptr);
    BOOL Execute() override;

    HRESULT m_hrResult = S_OK;

private:
    IQnbPackageCalls* m_pPackage;
    std::string m_strPackageVersion;
    long m_lUid;
    BOOL m_bNotStarted = TRUE;
};
