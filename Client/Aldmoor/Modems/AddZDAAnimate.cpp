/*
 * Runs the add of one modem, physical or virtual, as a single server call made from the dialog's
 * timed Execute. The setters of the header must have filled in the calls object, token and parent
 * before the first tick. A result ends the dialog either with IDOK and the new uid, or with
 * IDCANCEL and a text.
 */
#include "Client/Aldmoor/Modems/AddZDAAnimate.h"

#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

namespace
{
constexpr HRESULT kZdaVirtualOnPhysical = static_cast<HRESULT>(0x80044004);
constexpr HRESULT kZdaAddFailed = static_cast<HRESULT>(0x80044410);
constexpr HRESULT kZdaNotDetected = static_cast<HRESULT>(0x80044003);

void ZdaLineMessage(UINT nID)
{
    zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(nID) + "\n", zp::ui::MB_OK);
}
} // namespace

CAddZDAAnimate::CAddZDAAnimate(QWidget* parent) : CAnimateDialogMgr(parent)
{
    AddModemStrings();
}

BOOL CAddZDAAnimate::Execute()
{
    if (m_bStarted)
        return FALSE;
    // Set before the call, so that a later Execute, even one entered while the call still runs,
    // cannot add a second modem.
    m_bStarted = TRUE;
    if (m_pUnit == nullptr)
    {
        EndDialog(zp::ui::IDCANCEL);
        return FALSE;
    }
    long lUid = 0;
    HRESULT hr = S_OK;
    if (m_bVirtual)
    {
        // The parent goes in as the slave unit.
        hr = m_pUnit->AddVirtualZDA(m_lToken, m_lParentUid, m_lMasterUid, lUid);
        if (hr == kZdaVirtualOnPhysical)
        {
            EndDialog(zp::ui::IDCANCEL);
            ZdaLineMessage(IDS_ZDA_VIRTUAL_ON_PHYSICAL);
            ReportServerError(hr);
            return FALSE;
        }
    }
    else
        hr = m_pUnit->AddZDA(m_lToken, m_lParentUid, lUid);
    if (FAILED(hr))
    {
        EndDialog(zp::ui::IDCANCEL);
        if (hr == kZdaAddFailed)
            ZdaLineMessage(IDS_ZDA_ADD_FAILED);
        else if (hr == kZdaNotDetected)
            ZdaLineMessage(IDS_ZDA_NOT_DETECTED);
        else
            ReportServerError(hr);
        return FALSE;
    }
    m_lNewUid = lUid;
    EndDialog(zp::ui::IDOK);
    return FALSE;
}
