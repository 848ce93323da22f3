/*
 * Edits one existing card through a read, a working copy and a checked write. DoModal loads
 * m_pRecords and hands its parts to the pages; Save copies m_pRecords, overlays the pages' input
 * and passes the copy to WriteCardRecords. m_pRecords is replaced only after a successful write,
 * so it holds what was last read or written. OnOK and OnApplyNow both go through Save, and Apply
 * then brings the pages and the version number up to date. SetInterfaces must come before DoModal.
 * The free functions here also serve the New card wizard.
 */
#include "Client/Aldmoor/Cards/JbnPropertySheetDlg.h"

#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Cards/JbnHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Cards/JbnStatusPropertiesDlg.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ServerVersion.h"
#include "Common/ZPDateTime.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QFormLayout>
#include <QPushButton>

namespace
{
// The cast is needed because the value doesn't fit a signed 32-bit HRESULT as a positive number.
// Its top bit is set, so FAILED is true for it as well.
constexpr HRESULT kCardChangedMeanwhile = static_cast<HRESULT>(0x80044021);
}

// The row is hidden, not removed, so the control can still be found by its id. Each form layout is
// asked for the caption, and those that don't hold the field give null.
void HideCardLocation(CQnbGeneralPropertiesDlg& page)
{
    QWidget* location = page.GetDlgItem(IDC_GENERAL_LOCATION);
    if (location == nullptr)
        return;
    location->hide();
    for (QFormLayout* form : page.findChildren<QFormLayout*>())
        if (QWidget* caption = form->labelForField(location))
            caption->hide();
}

// The page holds copies of these four words, so the call has to be repeated whenever the status
// record changes, as OnApplyNow does after a save.
void SetCardNotesStatus(CNotesPropertiesDlg& page, const CCardRecords& records)
{
    page.m_words.m_lEnabled = records.status.JBNEnable;
    page.m_words.m_lParentLimitSuspend = records.status.parentLimitSuspend;
    page.m_words.m_lParentAlarmDisable = records.status.parentAlarmDisable;
    page.m_words.m_lParentDisabled = records.status.parentDisabled;
}

// The records are not altered here, so the caller decides whether its own copy takes over the
// written values. The first lambda is the checked write; the second writes without the check and
// is for the overwrite case.
BOOL WriteCardRecords(QWidget* parent, ICardPropertiesCalls* pProperties, long lToken, long lUid,
                      const CCardRecords& records, BOOL* pbDropped)
{
    AddCardStrings();
    return WriteUnlessChangedMeanwhile(
        parent, kCardChangedMeanwhile, IDS_QNB_ALTERED,
        [&](std::string& lastUser) { return pProperties->VerifyAndSetAll(lToken, lUid, records, lastUser); },
        [&] { return pProperties->SetAll(lToken, lUid, records); }, pbDropped);
}

// The General page is the one the QNB sheet uses; here it gets the card dialog's id as object name
// and loses its location row.
CJbnPropertySheetDlg::CJbnPropertySheetDlg(const std::string& title, QWidget* parent, int iSelectPage)
    : CPropertySheet(title, parent, iSelectPage), m_pStatus(new CJbnStatusPropertiesDlg),
      m_pGeneral(new CQnbGeneralPropertiesDlg), m_pNotes(new CNotesPropertiesDlg),
      m_pHardware(new CJbnHardwarePropertiesDlg), m_pRecords(std::make_unique<CCardRecords>())
{
    AddCardStrings();
    setObjectName("JbnPropertySheet");
    setMinimumSize(480, 380);
    AddPage(m_pStatus);
    AddPage(m_pGeneral);
    AddPage(m_pNotes);
    AddPage(m_pHardware);
    m_pGeneral->setObjectName(QString::number(IDD_JBN_GENERAL));
    HideCardLocation(*m_pGeneral);
}

CJbnPropertySheetDlg::~CJbnPropertySheetDlg() = default;

void CJbnPropertySheetDlg::SetInterfaces(ICardPropertiesCalls* pProperties, long lUid)
{
    m_pProperties = pProperties;
    m_lUid = lUid;
}

int CJbnPropertySheetDlg::DoModal()
{
    // 1, 2.
    if (m_pProperties == nullptr)
        return zp::ui::IDCANCEL;
    // The token is fetched once per opening and reused by the reads and writes of this sheet.
    m_lToken = GetSecurityToken();
    HRESULT hr = S_OK;
    {
        // The block ends the wait cursor before an error message or the sheet appears.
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
    SetCardNotesStatus(*m_pNotes, *m_pRecords);
    m_pStatus->SetStatus(status);
    m_pGeneral->m_lUID = m_lUid;
    m_pGeneral->SetGeneral(m_pRecords->general);
    m_pNotes->SetNotes(m_pRecords->notes.notes);
    m_pStatus->SetStatusData(status, m_lUid);
    m_pHardware->SetHardware(m_pRecords->hardware);
    // 4.
    CHierarchyNode* node = nullptr;
    // The tree's node takes over the model number just read, if the card is in the table; this
    // happens even if the user then cancels.
    if (GetHierarchyTable().Lookup(m_lUid, node))
        node->m_strModel = m_pRecords->hardware.modelNumber;
    // 5.
    if (IsServerVersionAtLeast(2, 3, 7))
    {
        Zephrin::Brenmarsh::JBNHARDWAREEXTPROP hardwareEx;
        // A failure here only leaves the extended rows out; the sheet opens all the same.
        if (SUCCEEDED(m_pProperties->GetHardwareEx(m_lToken, m_lUid, hardwareEx)))
            m_pHardware->SetHardwareEx(hardwareEx);
    }
    m_pHardware->SetInterfaces(m_pProperties, m_lUid);
    // 6. OK writes itself (OnOK).
    (void)CPropertySheet::DoModal();
    // The base result is discarded, so a caller can't tell from IDOK whether anything was written.
    return zp::ui::IDOK;
}

BOOL CJbnPropertySheetDlg::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    // Apply is the sheet's one save, not each page's.
    RouteSheetApply(*this, [this] { OnApplyNow(); });
    return result;
}

bool CJbnPropertySheetDlg::AnyPageModified() const
{
    return AnySheetPageModified(*this);
}

void CJbnPropertySheetDlg::OnOK()
{
    // Mended: OK writes first and closes only when the write went through (or the user chose to keep the
    // other user's change); a refused write keeps the sheet and the input.
    const bool bClose = WriteBeforeClosing(AnyPageModified(), PRIV_MODIFY_NETWORK_ELEMENTS,
                                           [this](BOOL* pbDropped) { return Save(pbDropped); });
    // On false the sheet simply goes on running, with the pages still marked as modified.
    if (bClose)
        EndDialog(zp::ui::IDOK);
}

BOOL CJbnPropertySheetDlg::Save(BOOL* pbDropped)
{
    // Cleared before the first return, so a caller that reuses its variable never sees the answer
    // of an earlier save.
    if (pbDropped != nullptr)
        *pbDropped = FALSE;
    if (m_pProperties == nullptr)
        return FALSE;
    zp::ui::CWaitCursor wait;
    // 1. The general record's location stays as read; the status fields the page does not edit too.
    CCardRecords records = *m_pRecords;
    m_pGeneral->GetGeneral(&records.general);
    // Must follow GetGeneral, which fills the general record from a page whose location row is
    // hidden; the location last read is put back over it.
    records.general.location = m_pRecords->general.location;
    records.notes.notes = m_pNotes->GetNotes();
    m_pStatus->GetStatus(&records.status);
    // 2.
    records.general.lastUser = UnitUserName();
    records.general.modifyDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    // 3, 4.
    if (!WriteCardRecords(this, m_pProperties, m_lToken, m_lUid, records, pbDropped))
        return FALSE;
    *m_pRecords = records;
    return TRUE;
}

void CJbnPropertySheetDlg::OnApplyNow()
{
    // FALSE also covers the case where the user kept the other user's change: the pages then keep
    // their input and their modified marks, and Apply can be pressed again.
    if (!Save())
        return;
    const auto& status = m_pRecords->status;
    // 1.
    m_pGeneral->ShowLastChange(m_pRecords->general.modifyDate, m_pRecords->general.lastUser);
    // 2.
    m_pGeneral->SetStatus(status);
    SetCardNotesStatus(*m_pNotes, *m_pRecords);
    m_pStatus->SetStatusData(status, m_lUid);
    // With JBNEnable 1 and parentDisabled 0 the pages can be edited; JBNEnable 0 or a non-zero
    // parentDisabled locks them. The saved status is used, so disabling the card on the Status
    // page takes effect here after Apply.
    const BOOL bReadOnly = status.JBNEnable != 0 && status.parentDisabled == 0 ? FALSE : TRUE;
    m_pGeneral->SetReadOnly(bReadOnly);
    m_pNotes->SetReadOnly(bReadOnly);
    // 3.
    m_pStatus->ApplyStates();
    // 4.
    unsigned long version = 0;
    // The write above may have moved the version number on the server, and the next Save sends the
    // one stored here; without the renewal the user's own change could look like somebody else's.
    // If the call fails, the old number stays.
    if (SUCCEEDED(m_pProperties->GetVersionNumber(m_lToken, m_lUid, version)))
        m_pRecords->version = version;
    // 5.
    for (int i = 0; i < GetPageCount(); ++i)
        GetPage(i)->SetModified(FALSE);
    // Comes after the loop has cleared the pages' marks, so that the button is set from the new
    // state.
    UpdateApplyButton();
}
