// The progress of the New modem wizard's add: one blocking AddZDA or AddVirtualZDA on the front's
// QNBManager (IQNBManagement, which the front forwards; its bound is the site's row for that operation)
// from the first one-second tick; the refusals show their texts and end the dialog with IDCANCEL, a
// success with IDOK (m_lNewUid). GUI thread.
#pragma once

#include "Common/AnimateDialogMgr.h"

class IZdaUnitCalls;

class CAddZDAAnimate : public CAnimateDialogMgr
{
public:
    explicit CAddZDAAnimate(QWidget* parent = nullptr);

    void SetInterface(IZdaUnitCalls* pUnit) { m_pUnit = pUnit; }
    void SetParent(long lToken, long lParentUid)
    {
        m_lToken = lToken;
        m_lParentUid = lParentUid;
    }
    void SetVirtual(long lMasterUid)
    {
        m_lMasterUid = lMasterUid;
        m_bVirtual = TRUE;
    }
    BOOL Execute() override;

    long m_lNewUid = 0;
    BOOL m_bStarted = FALSE;

private:
    IZdaUnitCalls* m_pUnit = nullptr;
    long m_lToken = 0;
    long m_lParentUid = 0;
    BOOL m_bVirtual = FALSE;
    long m_lMasterUid = 0;
};
