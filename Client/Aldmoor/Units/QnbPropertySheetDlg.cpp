#include "Client/Aldmoor/Units/QnbPropertySheetDlg.h"

#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbAdvancedPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QnbCommunicationsPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Client/Aldmoor/Units/QnbStatusPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPDateTime.h"
#include "Ui/PropertyPage.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QPushButton>

namespace
{
constexpr HRESULT kQnbChangedMeanwhile = static_cast<HRESULT>(0x80044021);
}

CQnbPropertySheetDlg::CQnbPropertySheetDlg(const std::string& title, QWidget* parent, int iSelectPage)
    : CPropertySheet(title, parent, iSelectPage), m_pGeneral(new CQnbGeneralPropertiesDlg),
      m_pHardware(new CQnbHardwarePropertiesDlg), m_pNotes(new CNotesPropertiesDlg),
      m_pStatus(new CQnbStatusPropertiesDlg), m_pComm(new CQnbCommunicationsPropertiesDlg),
      m_pAdvanced(new CQnbAdvancedPropertiesDlg), m_pRecords(std::make_unique<CQnbRecords>())
{
    AddUnitStrings();
    setObjectName("QnbPropertySheet");
    // Wide enough for the six tabs side by side.
    setMinimumSize(620, 440);
    AddPage(m_pStatus);
    AddPage(m_pGeneral);
    AddPage(m_pNotes);
    AddPage(m_pHardware);
    AddPage(m_pComm);
    AddPage(m_pAdvanced);
    m_pHardware->SetRefreshHandler([this] { RefreshFromServer(); });
}

CQnbPropertySheetDlg::~CQnbPropertySheetDlg() = default;

void CQnbPropertySheetDlg::SetTarget(IQnbPropertiesCalls* pProperties, long lUid)
{
    m_pProperties = pProperties;
    m_lUid = lUid;
}

int CQnbPropertySheetDlg::DoModal()
{
    // 1, 2.
    m_lToken = GetSecurityToken();
    if (m_pProperties == nullptr)
        return zp::ui::IDOK;
    HRESULT hr = S_OK;
    {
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
    m_pNotes->SetStatus(status);
    m_pComm->SetStatus(status);
    m_pAdvanced->SetStatus(status);
    m_pStatus->SetStatus(status);
    m_pGeneral->m_lUID = m_lUid;
    m_pGeneral->SetGeneral(m_pRecords->general);
    m_pNotes->SetNotes(m_pRecords->notes.notes);
    m_pStatus->SetStatusData(status, m_lUid);
    m_pComm->SetComm(m_pRecords->comm);
    m_pHardware->SetHardware(m_pRecords->hardware);
    m_pHardware->SetTarget(m_pProperties, m_lUid);
    m_pAdvanced->SetAdvanced(m_pRecords->advanced.watchdogTime, m_pRecords->advanced.notifyMark);
    m_pAdvanced->SetUid(m_lUid);
    // 4. OK writes itself (OnOK), so the end code tells nothing more.
    m_bModified = FALSE;
    (void)CPropertySheet::DoModal();
    return zp::ui::IDOK;
}

BOOL CQnbPropertySheetDlg::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    // Apply is the sheet's one save, not each page's.
    RouteSheetApply(*this, [this] { OnApplyNow(); });
    return result;
}

bool CQnbPropertySheetDlg::AnyPageModified() const
{
    return AnySheetPageModified(*this);
}

void CQnbPropertySheetDlg::OnOK()
{
    m_bModified = AnyPageModified() ? TRUE : FALSE;
    // Mended: OK writes first and closes only when the write went through (or the user chose to keep the
    // other user's change); a refused write keeps the sheet and the input.
    const bool bClose = WriteBeforeClosing(m_bModified != FALSE, PRIV_MODIFY_NETWORK_ELEMENTS,
                                           [this](BOOL* pbDropped) { return Apply(pbDropped); });
    if (bClose)
        EndDialog(zp::ui::IDOK);
}

BOOL CQnbPropertySheetDlg::Apply(BOOL* pbDropped)
{
    if (pbDropped != nullptr)
        *pbDropped = FALSE;
    if (m_pProperties == nullptr)
        return FALSE;
    zp::ui::CWaitCursor wait;
    // 1. What the pages hold; the status fields they do not edit keep the values read.
    CQnbRecords records = *m_pRecords;
    m_pGeneral->GetGeneral(&records.general);
    records.notes.notes = m_pNotes->GetNotes();
    m_pComm->GetComm(&records.comm);
    m_pStatus->GetStatus(&records.status);
    m_pAdvanced->GetAdvanced(&records.advanced);
    // 2.
    records.general.lastUser = UnitUserName();
    records.general.modifyDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    // 3, 4.
    if (!WriteUnlessChangedMeanwhile(
            this, kQnbChangedMeanwhile, IDS_QNB_ALTERED,
            [&](std::string& lastUser)
            { return m_pProperties->VerifyAndSetAll(m_lToken, m_lUid, records, lastUser); },
            [&] { return m_pProperties->SetAll(m_lToken, m_lUid, records); }, pbDropped))
        return FALSE;
    *m_pRecords = records;
    return TRUE;
}

void CQnbPropertySheetDlg::OnApplyNow()
{
    if (!Apply())
        return;
    const auto& status = m_pRecords->status;
    // 1.
    m_pGeneral->ShowLastChange(m_pRecords->general.modifyDate, m_pRecords->general.lastUser);
    // 2.
    m_pGeneral->SetStatus(status);
    m_pNotes->SetStatus(status);
    m_pStatus->SetStatus(status);
    m_pComm->SetStatus(status);
    m_pAdvanced->SetStatus(status);
    m_pStatus->SetStatusData(status, m_lUid);
    // 3.
    const BOOL bReadOnly = status.QNBEnable != 0 && status.parentDisabled == 0 ? FALSE : TRUE;
    m_pGeneral->SetReadOnly(bReadOnly);
    m_pComm->SetReadOnly(bReadOnly);
    m_pAdvanced->SetReadOnly(bReadOnly);
    m_pNotes->SetReadOnly(bReadOnly);
    // 4.
    if (status.QNBEnable == 0)
        m_pStatus->ClearAlarmChecks();
    else if (status.parentDisabled != 0 || status.parentAlarmDisable != 0 || status.parentLimitSuspend != 0)
        m_pStatus->ClearDevice();
    if (status.QNBEnable != 0 && status.parentDisabled == 0)
        m_pStatus->EnableFromState();
    // 5.
    unsigned long version = 0;
    if (SUCCEEDED(m_pProperties->GetVersionNumber(m_lToken, m_lUid, version)))
        m_pRecords->version = version;
    // 6.
    for (int i = 0; i < GetPageCount(); ++i)
        GetPage(i)->SetModified(FALSE);
    UpdateApplyButton();
}

void CQnbPropertySheetDlg::RefreshFromServer()
{
    const long token = GetSecurityToken();
    if (m_pProperties == nullptr || m_lUid == 0)
        return;
    CQnbRecords fresh;
    const HRESULT hr = m_pProperties->GetAll(token, m_lUid, fresh);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    *m_pRecords = fresh;
    m_pStatus->SetSnmpAllowed(fresh.status.snmpAllowed);
}
