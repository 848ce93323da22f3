/*
 * Collects a label and a slot, creates the card halfway through the wizard and writes the later
 * pages' edits at the end. DoModal prepares the interfaces and pages; the General page's Next
 * hands its label to the wizard, and AddCard uses it when the slot page calls back through
 * ISlotTableOwner. AddCard then fills the remaining pages from the records it read back, and Save
 * merges their input into a copy of those records. m_lNewUid and m_bCardAdded carry the outcome of
 * the add to Save and to the clean-up after Cancel. SetParent has to be called before DoModal,
 * since the unit's uid goes into the add and the delete.
 */
#include "Client/Aldmoor/Cards/JbnAddPropertySheetDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/Cards/AddJbnAnimate.h"
#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Cards/JbnHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Cards/JbnPropertySheetDlg.h"
#include "Client/Aldmoor/Cards/JbnStatusPropertiesDlg.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbAddFinishDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ServerVersion.h"
#include "Common/ZPDateTime.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

namespace
{
// Gives null without an application or document, and also when the view is unset or of another
// class, because dynamic_cast then yields null; the caller needs just one test.
CHierarchyFormView* AddJbnTreeView()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app == nullptr || app->GetDocument() == nullptr)
        return nullptr;
    return dynamic_cast<CHierarchyFormView*>(app->GetDocument()->m_pHierarchyView);
}
} // namespace

CJbnAddBasePropertiesDlg::CJbnAddBasePropertiesDlg(CJbnAddPropertySheetDlg* pWizard)
    : CQnbGeneralPropertiesDlg(IDS_JBN_ADD_GENERAL), m_pWizard(pWizard)
{
    setObjectName(QString::number(IDD_JBN_GENERAL));
    HideCardLocation(*this);
}

// One clock reading fills both dates, so a new card starts with equal creation and change times.
// The members are set before UpdateData(FALSE), which copies them to the controls.
BOOL CJbnAddBasePropertiesDlg::OnInitDialog()
{
    m_strLastUser = UnitUserName();
    m_creationDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    m_modifyDate = m_creationDate;
    m_strCreated = UnitLocalDateTime(m_creationDate);
    m_strModified = m_strCreated;
    (void)UpdateData(FALSE);
    // The label is typed here; the card does not exist yet.
    SetReadOnly(FALSE);
    return TRUE;
}

BOOL CJbnAddBasePropertiesDlg::OnSetActive()
{
    if (GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_NEXT);
    return TRUE;
}

// When the input can't be read, the page returns before SetLabel, so the wizard keeps the label of
// the previous successful Next.
int CJbnAddBasePropertiesDlg::OnWizardNext()
{
    if (!UpdateData(TRUE))
        return -2;
    m_pWizard->SetLabel(m_strLabel);
    return -1;
}

// Fills four fields and leaves the rest of the caller's record alone, so what the server returned
// for the others survives Save. A page that was never opened has no input to fetch, and its
// members are used as they are.
void CJbnAddBasePropertiesDlg::GetTypedGeneral(Zephrin::Brenmarsh::GENERALPROP* pGeneral)
{
    if (IsInitialized())
        (void)UpdateData(TRUE);
    pGeneral->label = m_strLabel;
    pGeneral->lastUser = m_strLastUser;
    pGeneral->creationDate = m_creationDate;
    pGeneral->modifyDate = m_modifyDate;
}

// The typed input is fetched into the members first; without that, the UpdateData(FALSE) below
// would put an older label over what the user typed.
void CJbnAddBasePropertiesDlg::SetCardUid(long lUid)
{
    if (IsInitialized())
        (void)UpdateData(TRUE);
    m_lUID = lUid;
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

// The General page receives the wizard while it is still under construction and may only store the
// pointer there: m_strLabel doesn't exist yet. The order of the AddPage calls is the order in
// which the user walks through the pages.
CJbnAddPropertySheetDlg::CJbnAddPropertySheetDlg(const std::string& title, QWidget* parent, int iSelectPage)
    : CPropertySheet(title, parent, iSelectPage), m_pGeneral(new CJbnAddBasePropertiesDlg(this)),
      m_pSlots(new CSlotTableManagerPage(IDS_JBN_ADD_SLOTS)),
      m_pStatus(new CJbnStatusPropertiesDlg(IDS_JBN_ADD_STATUS)),
      m_pNotes(new CNotesPropertiesDlg(IDS_JBN_ADD_NOTES)),
      m_pHardware(new CJbnHardwarePropertiesDlg(IDS_JBN_ADD_HARDWARE)), m_pFinish(new CQnbAddFinishDlg),
      m_pRecords(std::make_unique<CCardRecords>())
{
    AddCardStrings();
    setObjectName("JbnAddPropertySheet");
    setMinimumSize(520, 400);
    AddPage(m_pGeneral);
    AddPage(m_pSlots);
    AddPage(m_pStatus);
    AddPage(m_pNotes);
    AddPage(m_pHardware);
    AddPage(m_pFinish);
    m_pSlots->SetOwner(this);
    // Mended: Finish writes before the wizard closes; a refused write keeps it on its last page, where
    // Finish can be tried again and Cancel still deletes the card.
    m_pFinish->SetFinishHandler([this] { return Save(); });
}

// The raw pointers handed to the pages are not owning, so no page may call the server once these
// objects are released.
CJbnAddPropertySheetDlg::~CJbnAddPropertySheetDlg()
{
    m_pOwnManagement.reset();
    m_pOwnProperties.reset();
}

// Both pointers must be non-null to take effect: with one missing, CreateServerInterfaces makes
// both objects itself and replaces the one given here.
void CJbnAddPropertySheetDlg::SetInterfaces(ICardManagementCalls* pManagement,
                                            ICardPropertiesCalls* pProperties)
{
    m_pManagement = pManagement;
    m_pProperties = pProperties;
}

// The second object is tried even if the first failed, so each failure gets its own message. A
// later call returns early once both pointers are set and keeps the existing objects.
BOOL CJbnAddPropertySheetDlg::CreateServerInterfaces()
{
    if (m_pManagement != nullptr && m_pProperties != nullptr)
        return TRUE;
    BOOL bResult = TRUE;
    HRESULT hr = S_OK;
    m_pOwnManagement = MakeRemoteCardManagement(hr);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        bResult = FALSE;
    }
    m_pOwnProperties = MakeRemoteCardProperties(hr);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        bResult = FALSE;
    }
    m_pManagement = m_pOwnManagement.get();
    m_pProperties = m_pOwnProperties.get();
    return bResult;
}

int CJbnAddPropertySheetDlg::DoModal()
{
    // 1.
    if (!CreateServerInterfaces())
        return 0;
    m_lToken = GetSecurityToken();
    // 2.
    SetWizardMode();
    m_pSlots->SetTarget(m_lUnitUid, m_pManagement);
    // The query is switched off before the sheet opens because the page reads this flag once, in
    // its OnInitDialog.
    m_pHardware->DisableQuery();
    m_pHardware->SetWizardMode();
    m_pStatus->SetWizardMode();
    m_pFinish->SetSheet(this);
    // 3.
    const int nResult = CPropertySheet::DoModal();
    // m_bCardAdded decides whether there is something to undo: a failed add never sets it and a
    // failed read-back clears it. A failed delete is reported but the result stays IDCANCEL.
    if (nResult == zp::ui::IDCANCEL && m_bCardAdded && m_pManagement != nullptr)
    {
        zp::ui::CWaitCursor wait;
        const HRESULT hr = m_pManagement->DeleteJBN(m_lToken, m_lUnitUid, m_lNewUid);
        if (FAILED(hr))
            ReportServerError(hr);
    }
    return nResult;
}

// TRUE means that the card was added, read back and shown on the later pages. On each failure the
// wizard is ended with 0 and FALSE is returned.
BOOL CJbnAddPropertySheetDlg::AddCard(int nSlot)
{
    zp::ui::CWaitCursor wait;
    // 1, 2.
    CAddJBNAnimate animate(this);
    m_lToken = GetSecurityToken();
    animate.SetInterfaces(m_pManagement, m_pProperties);
    animate.SetParameters(m_lToken, m_lUnitUid, static_cast<short>(nSlot), m_strLabel);
    animate.SetHierarchyProgress(FALSE);
    animate.SetStatusText("Please wait...");
    if (m_animateHook)
        m_animateHook(animate);
    const int nCode = animate.Run(209, "Adding JBN", CAddJBNAnimate::kTickSeconds, FALSE, FALSE);
    BOOL bResult = FALSE;
    // The steps sit in a lambda so that an early return leaves only the lambda; the progress is
    // cleared and the tree icon refreshed below on success and failure alike.
    [&]
    {
        // 3.
        if (nCode != zp::ui::IDOK)
        {
            EndDialog(0);
            return;
        }
        // 4.
        m_bCardAdded = TRUE;
        // The uid is kept even if the read-back fails, which lets the tree icon of the added card
        // still be refreshed at the end.
        m_lNewUid = animate.m_lNewUid;
        if (m_pProperties == nullptr)
        {
            EndDialog(0);
            return;
        }
        // 5. A card added but not readable stays on the server.
        HRESULT hr = m_pProperties->GetAll(m_lToken, m_lNewUid, *m_pRecords);
        if (FAILED(hr))
        {
            ReportServerError(hr);
            m_bCardAdded = FALSE;
            EndDialog(0);
            return;
        }
        // 6.
        const auto& status = m_pRecords->status;
        SetCardNotesStatus(*m_pNotes, *m_pRecords);
        m_pStatus->SetStatus(status);
        m_pSlots->m_bCardAdded = TRUE;
        m_pGeneral->SetCardUid(m_lNewUid);
        m_pNotes->SetNotes(m_pRecords->notes.notes);
        m_pHardware->SetHardware(m_pRecords->hardware);
        if (IsServerVersionAtLeast(2, 3, 7))
        {
            Zephrin::Brenmarsh::JBNHARDWAREEXTPROP hardwareEx;
            // The extended record is optional: if this read fails, the page shows the basic rows,
            // no error is reported and the add still counts as successful.
            if (SUCCEEDED(m_pProperties->GetHardwareEx(m_lToken, m_lNewUid, hardwareEx)))
                m_pHardware->SetHardwareEx(hardwareEx);
        }
        m_pHardware->SetInterfaces(m_pProperties, m_lNewUid);
        m_pStatus->SetStatusData(status, m_lNewUid);
        bResult = TRUE;
    }();
    // 7.
    animate.ClearHierarchyProgress();
    if (CHierarchyFormView* view = AddJbnTreeView(); view != nullptr && m_lNewUid != 0)
        view->RefreshElementImage(m_lNewUid);
    return bResult;
}

// Works on a copy, so a refused write leaves m_pRecords as read and Finish can start again from
// it. Without a properties interface there is nothing to write and the wizard may close.
BOOL CJbnAddPropertySheetDlg::Save()
{
    if (m_pProperties == nullptr)
        return TRUE;
    zp::ui::CWaitCursor wait;
    CCardRecords records = *m_pRecords;
    m_pGeneral->GetTypedGeneral(&records.general);
    records.notes.notes = m_pNotes->GetNotes();
    m_pStatus->GetStatus(&records.status);
    // Has to follow GetTypedGeneral, which puts in the time the General page was opened. With the
    // page opened at 10:00 and Finish pressed at 10:05, the card keeps 10:00 as creation date and
    // gets 10:05 as change date.
    records.general.lastUser = UnitUserName();
    records.general.modifyDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    BOOL bDropped = FALSE;
    // If the user chose to keep another user's change, bDropped is TRUE and the wizard closes as
    // after a write; a real failure returns FALSE.
    if (!WriteCardRecords(this, m_pProperties, m_lToken, m_lNewUid, records, &bDropped))
        return bDropped;
    *m_pRecords = records;
    return TRUE;
}
