/*
 * Sends one firmware upgrade order for a unit from inside a waiting dialog and then tells the user
 * how the server answered. The first Execute call does all the work; m_bNotStarted makes further
 * calls return at once. The raw result stays in m_hrResult. The package interface is held as a
 * plain pointer, so its owner must keep it alive while the dialog runs.
 */
#include "Client/Aldmoor/Units/FirmwarePackageUpgradeAnimate.h"

#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

CFirmwarePackageUpgradeAnimate::CFirmwarePackageUpgradeAnimate(IQnbPackageCalls* pPackage,
                                                               const std::string& packageVersion, long lUid,
                                                               BOOL /*bUnused*/, QWidget* parent)
    : CAnimateDialogMgr(parent), m_pPackage(pPackage), m_strPackageVersion(packageVersion), m_lUid(lUid)
{
    AddUnitStrings();
}

BOOL CFirmwarePackageUpgradeAnimate::Execute()
{
    // Later ticks do nothing until the dialog has closed.
    if (!m_bNotStarted)
        return TRUE;
    // 1, 2.
    SetStatusText(zp::ui::LoadResString(IDS_FIRMWARE_UPGRADING));
    // Cleared before the server call and the message box, so a tick that arrives during either
    // cannot send the order twice.
    m_bNotStarted = FALSE;
    m_hrResult = m_pPackage != nullptr
                     ? m_pPackage->SetFirmwarePackage(GetSecurityToken(), m_lUid, m_strPackageVersion)
                     : E_POINTER;
    // 3.
    EndDialog(zp::ui::IDOK);
    UINT text = 0;
    // The cast matters because HRESULT is signed: a failure code such as 0x80044013 is negative
    // there and would not match the unsigned labels. A code with no label leaves text at 0; it
    // then goes to ReportServerError if it is a failure and shows nothing if it is a success.
    switch (static_cast<unsigned>(m_hrResult))
    {
    case 0:
        text = IDS_FIRMWARE_IN_PROGRESS;
        break;
    case 0x80044013u:
        text = IDS_FIRMWARE_NOT_FOUND;
        break;
    case 0x8004200Eu:
        text = IDS_FIRMWARE_NEWER;
        break;
    case 0x80044019u:
        text = IDS_FIRMWARE_NO_SERVICE;
        break;
    case 0x80044023u:
        text = IDS_FIRMWARE_NO_CONNECT;
        break;
    default:
        break;
    }
    if (text != 0)
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(text), zp::ui::MB_OK);
    else if (FAILED(m_hrResult))
        ReportServerError(m_hrResult);
    return FALSE;
}
