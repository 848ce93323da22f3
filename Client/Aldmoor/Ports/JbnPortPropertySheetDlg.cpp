/*
 * Edits one port through five pages that share one record set, m_pRecords, which holds what the
 * server last gave or accepted. SetTarget comes first; DoModal then loads the records and fills
 * the pages before the sheet is shown. Apply is the single write path: it gathers the pages into a
 * copy, writes it and only then replaces m_pRecords. OnOK reaches it through WriteBeforeClosing,
 * the Apply button through OnApplyNow, which also refreshes the pages and the version number.
 * Purge stands apart and acts on the server at once.
 */
#include "Client/Aldmoor/Ports/JbnPortPropertySheetDlg.h"

#include "Client/Aldmoor/Ports/JbnPortCalls.h"
#include "Client/Aldmoor/Ports/JbnPortPages.h"
#include "Client/Aldmoor/Ports/JbnPortRecords.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortRules.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPDateTime.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QPushButton>

#include <cstdint>

namespace
{
constexpr HRESULT kPortChangedMeanwhile = static_cast<HRESULT>(0x80044021);

// The purge's refusals that have texts of their own.
const char* PurgeFailureText(HRESULT hr)
{
    // Switched on as unsigned because the hex labels do not fit a signed 32-bit value. A null
    // answer sends Purge on to ReportServerError.
    switch (static_cast<std::uint32_t>(hr))
    {
    case 0x80044313:
        return "No data available to purge!";
    case 0x80044028:
        return "An error occurred while communicating with the hardware!";
    case 0x80044018:
        return "The data purge was successful, but the event could not be logged!";
    case 0x80044019:
        return "An error occurred when attempting to connect to the hardware!";
    default:
        return nullptr;
    }
}
} // namespace

CJbnPortPropertySheetDlg::CJbnPortPropertySheetDlg(const std::string& title, QWidget* parent, int iSelectPage)
    : CPropertySheet(title, parent, iSelectPage), m_pStatus(new CJbnPortStatusPropertiesDlg),
      m_pGeneral(new CQnbGeneralPropertiesDlg), m_pNotes(new CNotesPropertiesDlg),
      m_pHardware(new CJbnPortHardwarePropertiesDlg), m_pHistory(new CJbnPortStatisticsPropertiesDlg),
      m_pRecords(std::make_unique<CJbnPortRecords>())
{
    // The texts must be in the table before Apply looks one up for a message box.
    AddPortStrings();
    AddUnitStrings();
    setObjectName("JbnPortPropertySheet");
    setMinimumSize(480, 400);
    AddPage(m_pStatus);
    AddPage(m_pGeneral);
    AddPage(m_pNotes);
    AddPage(m_pHardware);
    AddPage(m_pHistory);
    // The page keeps a callback with a raw this, so it may run only while the sheet exists.
    m_pHistory->SetPurgeHandler([this](long& lTime) { return Purge(lTime); });
}

// Defaulted here because unique_ptr needs the complete CJbnPortRecords to delete it, and the
// header only declares that type.
CJbnPortPropertySheetDlg::~CJbnPortPropertySheetDlg() = default;

void CJbnPortPropertySheetDlg::SetTarget(IJbnPortPropertiesCalls* pProperties, ITpcPasteCalls* pPaste,
                                         long lUid)
{
    // Raw pointers: both interfaces must outlive the sheet's use of them. A null pProperties makes
    // DoModal, Apply and Purge give up early.
    m_pProperties = pProperties;
    m_pPaste = pPaste;
    m_lUid = lUid;
}

void CJbnPortPropertySheetDlg::SetAttenuationStep(long lStep)
{
    m_pHardware->m_lAttenuationStep = lStep;
}

int CJbnPortPropertySheetDlg::DoModal()
{
    // 1, 2.
    m_lToken = GetSecurityToken();
    if (m_pProperties == nullptr)
        return zp::ui::IDCANCEL;
    HRESULT hr = S_OK;
    {
        // The inner block ends the wait cursor before an error message or the sheet appears.
        zp::ui::CWaitCursor wait;
        hr = m_pProperties->GetAll(m_lToken, m_lUid, *m_pRecords);
    }
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return zp::ui::IDCANCEL;
    }
    // 3.
    const auto& status = m_pRecords->status;
    m_pGeneral->SetStatus(status);
    m_pNotes->m_words.m_lEnabled = status.JBNEnable;
    m_pNotes->m_words.m_lParentDisabled = status.parentDisabled;
    m_pNotes->m_words.m_lParentAlarmDisable = status.parentAlarmDisable;
    m_pNotes->m_words.m_lParentLimitSuspend = status.parentLimitSuspend;
    m_pHardware->SetStatus(status);
    m_pHistory->SetStatus(status);
    m_pGeneral->m_lUID = m_lUid;
    m_pGeneral->SetGeneral(m_pRecords->general);
    m_pNotes->SetNotes(m_pRecords->notes.notes);
    m_pStatus->SetStatusData(status, m_lUid);
    // The attenuation shown on the page lives in the record's maxInputPower field.
    m_pHardware->SetHardware(m_pRecords->hardware.testPointComp, m_pRecords->hardware.maxInputPower);
    m_pHistory->SetCollectedSince(m_pRecords->psvTime);
    // 4. OK writes itself (OnOK).
    m_bModified = FALSE;
    (void)CPropertySheet::DoModal();
    // The dialog's own result is dropped, so the caller cannot tell Cancel from OK by this value.
    return zp::ui::IDOK;
}

BOOL CJbnPortPropertySheetDlg::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    RouteSheetApply(*this, [this] { OnApplyNow(); });
    return result;
}

bool CJbnPortPropertySheetDlg::AnyPageModified() const
{
    return AnySheetPageModified(*this);
}

// Passing pbDropped through lets WriteBeforeClosing tell a FALSE that means "keep the other user's
// change" from a refused write.
void CJbnPortPropertySheetDlg::OnOK()
{
    m_bModified = AnyPageModified() ? TRUE : FALSE;
    // Mended: OK writes first and closes only when the write went through (or the user chose to keep the
    // other user's change); a refused write keeps the sheet and the input.
    const bool bClose = WriteBeforeClosing(m_bModified != FALSE, PRIV_PORT_MODIFY,
                                           [this](BOOL* pbDropped) { return Apply(pbDropped); });
    if (bClose)
        EndDialog(zp::ui::IDOK);
}

BOOL CJbnPortPropertySheetDlg::Apply(BOOL* pbDropped)
{
    if (pbDropped != nullptr)
        *pbDropped = FALSE;
    if (m_pProperties == nullptr)
        return FALSE;
    // 1. What the pages hold; a range the Hardware page refuses sends nothing.
    CJbnPortRecords records = *m_pRecords;
    // Read first, and before the wait cursor, because this is the page whose input can be refused
    // with a message.
    if (!m_pHardware->GetHardware(&records.hardware))
        return FALSE;
    zp::ui::CWaitCursor wait;
    m_pGeneral->GetGeneral(&records.general);
    records.notes.notes = m_pNotes->GetNotes();
    m_pStatus->GetStatus(&records.status);
    // 2.
    records.general.lastUser = UnitUserName();
    // Stamped from the client's clock on the copy, so a refused write leaves the loaded date and
    // user as they were.
    records.general.modifyDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    // 3.
    if (!WriteUnlessChangedMeanwhile(
            this, kPortChangedMeanwhile, IDS_QNB_ALTERED,
            [&](std::string& lastUser)
            { return m_pProperties->VerifyAndSetAll(m_lToken, m_lUid, records, lastUser); },
            [&] { return m_pProperties->SetAll(m_lToken, m_lUid, records); }, pbDropped))
        return FALSE;
    *m_pRecords = records;
    // 4. Mended: the other ports of the unit get the values only after this port's own write went through.
    if (m_pHardware->m_bApplyToAll && m_pPaste != nullptr)
    {
        const HRESULT hrPaste = m_pPaste->PasteToUnit(m_lUid, records.hardware);
        // This port's own write is already stored and m_pRecords updated; FALSE here means only
        // that the paste to the unit failed.
        if (FAILED(hrPaste))
        {
            zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PORT_SET_FAILED), zp::ui::MB_OK);
            ReportServerError(hrPaste);
            return FALSE;
        }
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PORT_ALL_CHANGED), zp::ui::MB_OK);
    }
    return TRUE;
}

void CJbnPortPropertySheetDlg::SetEditable(bool bEditable)
{
    m_pGeneral->SetReadOnly(bEditable ? FALSE : TRUE);
    m_pNotes->SetReadOnly(bEditable ? FALSE : TRUE);
    m_pHardware->SetReadOnly(bEditable ? FALSE : TRUE);
    // Purge needs both the edit right and the page's own permission. The Status page is absent
    // here because ReapplyLocks governs its boxes.
    m_pHistory->EnablePurge(bEditable && m_pHistory->m_bPurgeAllowed);
}

void CJbnPortPropertySheetDlg::OnApplyNow()
{
    if (!Apply())
        return;
    const auto& status = m_pRecords->status;
    m_pGeneral->ShowLastChange(m_pRecords->general.modifyDate, m_pRecords->general.lastUser);
    m_pGeneral->SetStatus(status);
    m_pHardware->SetStatus(status);
    m_pHistory->SetStatus(status);
    // Must come before ReapplyLocks, which ticks the boxes from m_values.
    m_pStatus->m_values.Set(status);
    const bool bEditable =
        status.JBNEnable != 0 && status.parentDisabled == 0 && UnitHasPrivilege(PRIV_PORT_MODIFY) != FALSE;
    // Unticking the device and applying gives JBNEnable 0, so the other pages lock at once without
    // reopening the sheet.
    SetEditable(bEditable);
    m_pStatus->ReapplyLocks();
    unsigned long version = 0;
    // Fetched anew so that the next verified write is compared with the state after this one, not
    // with the number from loading. A failed read leaves the stored number alone.
    if (SUCCEEDED(m_pProperties->GetVersionNumber(m_lToken, m_lUid, version)))
        m_pRecords->version = version;
    // The casts give the braced list one element type, which the loop needs. History is left out
    // because Apply collects nothing from it.
    for (zp::ui::CPropertyPage* page :
         {static_cast<zp::ui::CPropertyPage*>(m_pGeneral), static_cast<zp::ui::CPropertyPage*>(m_pNotes),
          static_cast<zp::ui::CPropertyPage*>(m_pStatus), static_cast<zp::ui::CPropertyPage*>(m_pHardware)})
        page->SetModified(FALSE);
    UpdateApplyButton();
}

bool CJbnPortPropertySheetDlg::Purge(long& lTime)
{
    if (m_pProperties == nullptr)
        return false;
    zp::ui::CWaitCursor wait;
    const HRESULT hr = m_pProperties->PurgePerformance(m_lToken, m_lUid, lTime);
    if (SUCCEEDED(hr))
    {
        m_lPurgeTime = lTime;
        return true;
    }
    if (const char* text = PurgeFailureText(hr))
        zp::ui::UiMessageBox(this, text, zp::ui::MB_OK);
    else
        ReportServerError(hr);
    return false;
}
