/*
 * Runs the wizard around a unit that already exists on the server while its later pages are filled
 * in. DoModal prepares the pages and opens them; the first page calls AddUnit, which adds the
 * unit, reads its records into m_pRecords and hands them to the pages; Save collects the pages and
 * writes them back. After the add, the server calls go by the m_lNewUid that AddUnit stored.
 * SetInterfaces has to come before DoModal, as AddUnit closes the wizard when either interface is
 * missing.
 */
#include "Client/Aldmoor/Units/QnbAddPropertySheetDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/AddQnbAnimate.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbAddCurrentDlg.h"
#include "Client/Aldmoor/Units/QnbAddFinishDlg.h"
#include "Client/Aldmoor/Units/QnbAdvancedPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Client/Aldmoor/Units/QnbStatusPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPDateTime.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

namespace
{
// Null when there is no application, no document or no view of this type; DoModal then skips the
// refresh of the tree.
CHierarchyFormView* AddWizardTreeView()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app == nullptr || app->GetDocument() == nullptr)
        return nullptr;
    return dynamic_cast<CHierarchyFormView*>(app->GetDocument()->m_pHierarchyView);
}
} // namespace

CQnbAddPropertySheetDlg::CQnbAddPropertySheetDlg(const std::string& title, QWidget* parent, int iSelectPage)
    : CPropertySheet(title, parent, iSelectPage), m_pCurrent(new CQnbAddCurrentDlg),
      m_pFinish(new CQnbAddFinishDlg), m_pGeneral(new CQnbGeneralPropertiesDlg(IDS_QNB_ADD_GENERAL)),
      m_pNotes(new CNotesPropertiesDlg(IDS_QNB_ADD_NOTES)),
      m_pStatus(new CQnbStatusPropertiesDlg(IDS_QNB_ADD_STATUS)),
      m_pHardware(new CQnbHardwarePropertiesDlg(IDS_QNB_ADD_HARDWARE)),
      m_pAdvanced(new CQnbAdvancedPropertiesDlg(IDS_QNB_ADD_ADVANCED)),
      m_pRecords(std::make_unique<CQnbRecords>())
{
    AddUnitStrings();
    setObjectName("QnbAddPropertySheet");
    setMinimumSize(560, 400);
    // The order of the AddPage calls is the order in which Next walks the pages.
    AddPage(m_pCurrent);
    AddPage(m_pGeneral);
    AddPage(m_pNotes);
    AddPage(m_pStatus);
    AddPage(m_pHardware);
    AddPage(m_pAdvanced);
    AddPage(m_pFinish);
    // Mended: Finish writes before the wizard closes; a refused write keeps it on its last page, where
    // Finish can be tried again and Cancel still removes the unit.
    m_pFinish->SetFinishHandler([this] { return Save(); });
}

// Defined here because the header only forward-declares CQnbRecords, and the unique_ptr needs the
// full type to delete it.
CQnbAddPropertySheetDlg::~CQnbAddPropertySheetDlg() = default;

// The pointers are borrowed: the sheet does not delete them, so they must outlive DoModal, which
// may still call RemoveQNB after the pages have closed.
void CQnbAddPropertySheetDlg::SetInterfaces(IQnbPropertiesCalls* pProperties,
                                            IQnbManagementCalls* pManagement)
{
    m_pProperties = pProperties;
    m_pManagement = pManagement;
}

// Returns 1 however the wizard ended, so the result does not tell a caller whether a unit was
// kept.
int CQnbAddPropertySheetDlg::DoModal()
{
    // 1, 2.
    CHierarchyFormView* view = AddWizardTreeView();
    m_lToken = GetSecurityToken();
    // The first page reads this flag in OnInitDialog and OnSetActive, so it is set before the base
    // DoModal opens the pages.
    m_pCurrent->m_bCurrentConnection = TRUE;
    m_pCurrent->SetSheet(this);
    m_pFinish->SetSheet(this);
    m_pHardware->SetWizardMode();
    SetWizardMode();
    const int nResult = CPropertySheet::DoModal();
    // 3.
    {
        zp::ui::CWaitCursor wait;
        // m_bNotAdded turns FALSE in AddUnit, so a wizard cancelled before any add asks for no
        // removal.
        if (nResult != zp::ui::ID_WIZFINISH && !m_pCurrent->m_bNotAdded && m_pManagement != nullptr)
        {
            const HRESULT hr = m_pManagement->RemoveQNB(m_lToken, m_lNewUid);
            if (FAILED(hr))
                ReportServerError(hr);
        }
        if (nResult == zp::ui::ID_WIZFINISH)
        {
            // Child nodes carry a copy of their parent's name. The label may have been edited on
            // the General page after the nodes appeared, so the nodes whose parent is the new unit
            // get the label that Save stored.
            CHierarchyTable& table = GetHierarchyTable();
            for (const long lUid : table.Uids())
            {
                CHierarchyNode* node = nullptr;
                if (table.Lookup(lUid, node) && node->m_lParentUID == m_lNewUid)
                    node->m_strParentName = m_pRecords->general.label;
            }
        }
    }
    // 4.
    if (view != nullptr && m_lNewUid != 0)
        view->RefreshChildImages(m_lNewUid);
    return 1;
}

// Returns FALSE in two ways: a refused add leaves the wizard open for another Next, while a
// missing interface or a failed read also ends the dialog with 0, which DoModal does not take for
// Finish.
BOOL CQnbAddPropertySheetDlg::AddUnit()
{
    // 1.
    CAddQnbAnimate animate(this);
    m_lToken = GetSecurityToken();
    Zephrin::Brenmarsh::QNBCOMMPROP comm;
    m_pCurrent->GetComm(&comm);
    m_pRecords->comm = comm;
    // 2.
    if (m_pManagement == nullptr || m_pProperties == nullptr)
    {
        zp::ui::UiMessageBox(
            this,
            m_pManagement == nullptr
                ? "Internal Error: QNBm Interface pointer is invalid!\nRestart Zephrin client"
                : "Internal Error: QNBp Interface point is invalid!\nRestart Zephrin client.",
            zp::ui::MB_OK);
        EndDialog(0);
        return FALSE;
    }
    // 3.
    animate.SetParameters(m_pManagement, m_pProperties, comm, m_lNewUid);
    animate.SetStatusText(zp::ui::LoadResString(IDS_QNB_INITIALIZING));
    animate.SetHierarchyProgress(FALSE);
    // Called after the set-up and before Run, so the hook sees the parameters and texts in place
    // and can still change them.
    if (m_animateHook)
        m_animateHook(animate);
    const int nCode = animate.Run(209, zp::ui::LoadResString(IDS_QNB_CONNECTING),
                                  CAddQnbAnimate::kTickSeconds, FALSE, FALSE);
    animate.ClearHierarchyProgress();
    // 4. Decision: a refused add keeps the first page open for another try (its message was shown).
    if (nCode != zp::ui::IDOK)
        return FALSE;
    // Mended: the unit is the one AddQNB returned (or, after a broken link, the one found at the address
    // typed), never merely the last unit some client announced.
    m_lNewUid = animate.m_lNewUid;
    // 5.
    CQnbRecords records;
    const HRESULT hr = m_pProperties->GetAll(m_lToken, m_lNewUid, records);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        EndDialog(0);
        return FALSE;
    }
    // The connection typed on the first page replaces the one read from the server, because Save
    // sends m_pRecords->comm.
    records.comm = comm;
    *m_pRecords = records;
    // 6.
    m_pCurrent->m_bNotAdded = FALSE;
    const auto& status = records.status;
    // The status goes to the pages along with the data because it affects what may be edited: the
    // Advanced page asks its status words in OnInitDialog before it enables its controls.
    m_pGeneral->SetStatus(status);
    m_pNotes->SetStatus(status);
    m_pAdvanced->SetStatus(status);
    m_pStatus->SetStatus(status);
    m_pGeneral->m_lUID = m_lNewUid;
    m_pGeneral->SetGeneral(records.general);
    m_pGeneral->m_strLastUser = UnitUserName();
    m_pNotes->SetNotes(records.notes.notes);
    m_pStatus->SetStatusData(status, m_lNewUid);
    m_pHardware->SetHardware(records.hardware);
    m_pHardware->SetTarget(m_pProperties, m_lNewUid);
    m_pAdvanced->SetAdvanced(records.advanced.watchdogTime, records.advanced.notifyMark);
    m_pAdvanced->SetUid(m_lNewUid);
    return TRUE;
}

// Changes only the sheet's record; the server gets the new connection when Save runs.
void CQnbAddPropertySheetDlg::UpdateComm()
{
    Zephrin::Brenmarsh::QNBCOMMPROP comm;
    m_pCurrent->GetComm(&comm);
    m_pRecords->comm = comm;
}

// Writes in two steps, the connection first and then the rest, and stops at the first failure
// after reporting it. If the second step fails, the connection has already been written; another
// Finish sends both again. Without a properties interface there is nothing to write to, and TRUE
// lets the wizard close.
BOOL CQnbAddPropertySheetDlg::Save()
{
    if (m_pProperties == nullptr)
        return TRUE;
    zp::ui::CWaitCursor wait;
    HRESULT hr = m_pProperties->SetComm(m_lToken, m_lNewUid, m_pRecords->comm);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return FALSE;
    }
    // The pages are gathered into a copy, so a refused SetAll leaves m_pRecords as it was. The
    // copy starts from the stored records to keep the fields that no page fills in.
    CQnbRecords records = *m_pRecords;
    m_pGeneral->GetGeneral(&records.general);
    records.notes.notes = m_pNotes->GetNotes();
    m_pStatus->GetStatus(&records.status);
    m_pAdvanced->GetAdvanced(&records.advanced);
    // User and time are stamped after GetGeneral, which could otherwise overwrite them with the
    // page's values.
    records.general.lastUser = UnitUserName();
    records.general.modifyDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    hr = m_pProperties->SetAll(m_lToken, m_lNewUid, records);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return FALSE;
    }
    *m_pRecords = records;
    return TRUE;
}
