/*
 * Runs a wizard that creates the modem on the server partway through and lets the user edit it
 * afterwards. Next on the General page calls AddModem, which creates the modem, reads its records
 * and fills the pages; Finish calls Save. Leaving in any other way deletes the new modem again.
 * m_bAdded ties these steps together: while it is set, a modem exists that a cancel has to remove.
 * The parent unit, and the virtual flag if wanted, must be set before DoModal.
 */
#include "Client/Aldmoor/Modems/ZdaAddPropertySheetDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Modems/AddZDAAnimate.h"
#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRecords.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Modems/ZdaGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaMasterQNBProps.h"
#include "Client/Aldmoor/Modems/ZdaNotesPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaSave.h"
#include "Client/Aldmoor/Modems/ZdaStatusPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbAddFinishDlg.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

CZdaAddPropertySheetDlg::CZdaAddPropertySheetDlg(const std::string& title, QWidget* parent)
    : CPropertySheet(title, parent), m_pRecords(std::make_unique<CZdaRecords>())
{
    AddModemStrings();
    setObjectName("ZdaAddPropertySheet");
    setMinimumSize(520, 400);
}

// Defined here, where the included headers give the full types that the smart pointers delete.
CZdaAddPropertySheetDlg::~CZdaAddPropertySheetDlg() = default;

void CZdaAddPropertySheetDlg::AddPages()
{
    // The finish page doubles as the mark that the pages exist, so DoModal can call this safely
    // after a caller already has.
    if (m_pFinish != nullptr)
        return;
    m_bAdded = false;
    m_pFinish = new CQnbAddFinishDlg;
    m_pGeneral = new CZdaGeneralPropertiesDlg(m_bVirtual ? IDS_ZDA_ADD_VIRTUAL_GENERAL : IDS_ZDA_ADD_GENERAL);
    m_pNotes = new CZdaNotesPropertiesDlg(m_bVirtual ? IDS_ZDA_ADD_VIRTUAL_NOTES : IDS_ZDA_ADD_NOTES);
    // A virtual modem gets a master page but no Status or Hardware page, which is why later code
    // tests those pointers before using them.
    if (m_bVirtual)
    {
        m_pMaster = new CZdaMasterQNBProps(IDS_ZDA_ADD_MASTER);
        AddPage(m_pMaster);
        AddPage(m_pGeneral);
        AddPage(m_pNotes);
    }
    else
    {
        m_pStatus = new CZdaStatusPropertiesDlg(IDS_ZDA_ADD_STATUS);
        m_pHardware = new CZdaHardwarePropertiesDlg(IDS_ZDA_ADD_HARDWARE);
        // Telemetry is edited on the Hardware page, so the Status page asks it through this
        // callback whenever it needs the answer.
        m_pStatus->SetTelemetryValid([this] { return m_pHardware->IsTelemetryValid() != FALSE; });
        AddPage(m_pGeneral);
        AddPage(m_pStatus);
        AddPage(m_pNotes);
        AddPage(m_pHardware);
    }
    AddPage(m_pFinish);
    // AddModem has already ended the dialog by the time -2 is returned.
    m_pGeneral->SetNextHandler([this] { return AddModem() ? -1 : -2; });
    // Mended: Finish writes before the wizard closes; a refused write keeps it on its last page, where
    // Finish can be tried again and Cancel still deletes the modem.
    m_pFinish->SetFinishHandler([this] { return Save(); });
}

int CZdaAddPropertySheetDlg::DoModal()
{
    AddPages();
    // 1.
    m_lToken = GetSecurityToken();
    HRESULT hr = S_OK;
    m_pProperties = MakeZdaPropertiesCalls(hr);
    if (FAILED(hr) || !m_pProperties)
    {
        // A missing object with a success code is turned into E_NOINTERFACE, so the report always
        // gets a real failure.
        ReportServerError(FAILED(hr) ? hr : E_NOINTERFACE);
        return 0;
    }
    m_pUnit = MakeZdaUnitCalls(hr);
    if (FAILED(hr) || !m_pUnit)
    {
        ReportServerError(FAILED(hr) ? hr : E_NOINTERFACE);
        return 0;
    }
    // 2.
    m_pGeneral->SetWizard([this] { return m_bAdded; });
    m_pNotes->SetWizard();
    if (m_pStatus != nullptr)
        m_pStatus->SetWizard();
    if (m_pHardware != nullptr)
        m_pHardware->SetWizard();
    if (m_pMaster != nullptr)
        m_pMaster->SetWizard();
    m_pFinish->SetSheet(this);
    SetWizardMode();
    // 3.
    const int nResult = CPropertySheet::DoModal();
    // 4 (Finish wrote already), 5.
    if (nResult != zp::ui::ID_WIZFINISH && m_bAdded)
    {
        zp::ui::CWaitCursor wait;
        hr = m_pUnit->DeleteZDA(m_lToken, m_lParentUid, m_lNewUid);
        if (SUCCEEDED(hr))
        {
            if (CAldmoorApp* app = CAldmoorApp::Instance())
            {
                // Takes back the entries AddModem made, but only once the server has really
                // deleted the modem.
                app->m_mapQnbHasZda[m_lParentUid] = FALSE;
                app->m_mapQnbZda.erase(m_lParentUid);
                app->m_mapZdaEnabled[m_lNewUid] = FALSE;
            }
        }
        else
            ReportServerError(hr);
    }
    return nResult;
}

BOOL CZdaAddPropertySheetDlg::AddModem()
{
    // Going back to the General page and pressing Next again must not create a second modem.
    if (m_bAdded)
        return TRUE;
    zp::ui::CWaitCursor wait;
    // 1, 2.
    CAddZDAAnimate animate(this);
    // The animation gets its inputs before Run, because the new modem's number is read from it as
    // soon as Run returns.
    if (m_bVirtual && m_pMaster != nullptr)
        animate.SetVirtual(m_pMaster->GetMasterQnb());
    animate.SetInterface(m_pUnit.get());
    animate.SetParent(m_lToken, m_lParentUid);
    animate.SetStatusText("Please wait...");
    if (m_animateHook)
        m_animateHook(animate);
    const int nCode = animate.Run(
        209, zp::ui::LoadResString(m_bVirtual ? IDS_ZDA_ADDING_VIRTUAL : IDS_ZDA_ADDING), 1, FALSE, FALSE);
    // 5.
    if (nCode != zp::ui::IDOK)
    {
        // m_bAdded is still false here, so DoModal will not try to delete a modem.
        EndDialog(0);
        return FALSE;
    }
    // 4.
    m_bAdded = true;
    m_lNewUid = animate.m_lNewUid;
    // Read into a local first, so m_pRecords changes only after a successful read. Save later
    // passes m_pRecords on, with the version numbers that came with it.
    CZdaRecords records;
    const HRESULT hr = m_pProperties->GetAll(m_lToken, m_lNewUid, records);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        // The modem stays on the server: the wizard ends without the Cancel path's delete.
        m_bAdded = false;
        EndDialog(0);
        return FALSE;
    }
    *m_pRecords = records;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        // Entered only after the records arrived, since the enabled state comes from them.
        app->m_mapQnbHasZda[m_lParentUid] = TRUE;
        app->m_mapQnbZda[m_lParentUid] = m_lNewUid;
        app->m_mapZdaEnabled[m_lNewUid] = records.status.ZDAEnable != 0 ? TRUE : FALSE;
    }
    const auto& status = records.status;
    m_pNotes->SetZdaStatus(status);
    m_pGeneral->SetZdaStatus(status);
    m_pGeneral->m_lUID = m_lNewUid;
    m_pGeneral->SetGeneral(records.general);
    m_pNotes->SetNotes(records.notes.notes);
    if (m_pStatus != nullptr)
        m_pStatus->SetStatusRecord(status);
    if (m_pHardware != nullptr)
    {
        m_pHardware->SetZdaStatus(status);
        m_pHardware->SetHardware(records.hardware);
    }
    return TRUE;
}

BOOL CZdaAddPropertySheetDlg::Save()
{
    // With no modem there is nothing to write, and TRUE lets the wizard close.
    if (!m_bAdded)
        return TRUE;
    // The hardware page is tracked apart from the other three because the modem has two separate
    // writes. A change to the notes alone sets bGeneral and leaves bHardware false.
    const bool bHardware = !m_bVirtual && m_pHardware != nullptr && m_pHardware->IsModified();
    const bool bGeneral = m_pGeneral->IsModified() || m_pNotes->IsModified() ||
                          (m_pStatus != nullptr && m_pStatus->IsModified());
    CZdaSavePages pages{m_pGeneral, m_pStatus, m_pNotes, m_bVirtual ? nullptr : m_pHardware};
    const ZdaSaveResult result =
        SaveZdaPages(m_pProperties.get(), m_lToken, m_lNewUid, *m_pRecords, pages, bHardware, bGeneral, this);
    return result != ZdaSaveResult::Failed ? TRUE : FALSE;
}
