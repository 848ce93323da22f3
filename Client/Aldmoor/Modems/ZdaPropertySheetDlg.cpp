/*
 * Loads one modem's records, spreads them over the pages and writes changed groups back. The
 * constructor creates all six pages; AddPages gives the sheet those that fit the modem and deletes
 * the others, so SetVirtual and SetInterface have to come before DoModal. DoModal reads the
 * records into m_pRecords, and Apply, shared by OK and the Apply button, hands them with the pages
 * to SaveZdaPages. After a successful Apply that keeps the sheet open, the pages get the status
 * flags again and the version numbers are read anew.
 */
#include "Client/Aldmoor/Modems/ZdaPropertySheetDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemRecords.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Modems/ZdaGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaMasterQNBProps.h"
#include "Client/Aldmoor/Modems/ZdaNotesPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaSave.h"
#include "Client/Aldmoor/Modems/ZdaStatusPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaVirtualZdaListDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QPushButton>

namespace
{
constexpr int kZdaVirtualRoom = 8;

// The page that the sheet did not take: deleted with the sheet's object.
template <class Page> void DeleteUnusedZdaPage(Page*& page, bool bUsed)
{
    // The pointer is passed by reference so that the sheet's member becomes null, which later code
    // tests to tell the two kinds of modem apart. After AddPages an accessor such as HardwarePage
    // must not be used on a sheet that lacks that page.
    if (!bUsed)
    {
        delete page;
        page = nullptr;
    }
}
} // namespace

CZdaPropertySheetDlg::CZdaPropertySheetDlg(const std::string& title, QWidget* parent)
    : CPropertySheet(title, parent), m_pGeneral(new CZdaGeneralPropertiesDlg),
      m_pNotes(new CZdaNotesPropertiesDlg), m_pStatus(new CZdaStatusPropertiesDlg),
      m_pHardware(new CZdaHardwarePropertiesDlg), m_pMaster(new CZdaMasterQNBProps),
      m_pVirtualList(new CZdaVirtualZdaListDlg), m_pRecords(std::make_unique<CZdaRecords>())
{
    AddModemStrings();
    setObjectName("ZdaPropertySheet");
    setMinimumSize(520, 400);
    // The status page asks the hardware page through the sheet each time, so it sees the current
    // values. A missing hardware page counts as valid.
    m_pStatus->SetTelemetryValid([this]
                                 { return m_pHardware == nullptr || m_pHardware->IsTelemetryValid(); });
}

CZdaPropertySheetDlg::~CZdaPropertySheetDlg()
{
    // Pages that were added go with the sheet; deleting them here as well would free them twice.
    // Only a sheet that never reached AddPages still owns all of them.
    if (!m_bPagesAdded)
    {
        delete m_pGeneral;
        delete m_pNotes;
        delete m_pStatus;
        delete m_pHardware;
        delete m_pMaster;
        delete m_pVirtualList;
    }
}

void CZdaPropertySheetDlg::SetInterface(IZdaPropertiesCalls* pProperties, long lUid)
{
    m_pProperties = pProperties;
    m_lUid = lUid;
}

void CZdaPropertySheetDlg::AddPages()
{
    // DoModal calls this too, so a caller that added the pages earlier does not get a second set.
    if (m_bPagesAdded)
        return;
    m_bPagesAdded = true;
    if (m_bVirtual)
    {
        AddPage(m_pMaster);
        AddPage(m_pGeneral);
        AddPage(m_pNotes);
    }
    else
    {
        AddPage(m_pStatus);
        AddPage(m_pGeneral);
        AddPage(m_pNotes);
        AddPage(m_pHardware);
        AddPage(m_pVirtualList);
    }
    DeleteUnusedZdaPage(m_pStatus, !m_bVirtual);
    DeleteUnusedZdaPage(m_pHardware, !m_bVirtual);
    DeleteUnusedZdaPage(m_pVirtualList, !m_bVirtual);
    DeleteUnusedZdaPage(m_pMaster, m_bVirtual);
}

int CZdaPropertySheetDlg::DoModal()
{
    // 1, 2.
    if (m_pProperties == nullptr)
        return zp::ui::IDCANCEL;
    AddPages();
    // The token is kept because Apply and the later version read use it; Apply therefore relies on
    // DoModal having run.
    m_lToken = GetSecurityToken();
    HRESULT hr = S_OK;
    {
        // The inner block ends the wait cursor before an error message can appear.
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
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        app->m_mapZdaEnabled[m_lUid] = status.ZDAEnable != 0 ? TRUE : FALSE;
    m_pGeneral->SetZdaStatus(status);
    m_pNotes->SetZdaStatus(status);
    m_pGeneral->m_lUID = m_lUid;
    m_pGeneral->SetGeneral(m_pRecords->general);
    m_pNotes->SetNotes(m_pRecords->notes.notes);
    if (m_bVirtual)
    {
        // 4. A failed read leaves the page empty, without a message.
        long lMasterQnb = 0, lMasterZda = 0;
        if (SUCCEEDED(m_pProperties->GetMasterUIDs(m_lToken, m_lUid, lMasterQnb, lMasterZda)))
            m_pMaster->SetMasters(lMasterQnb, lMasterZda);
    }
    else
    {
        // 5.
        std::vector<long> uids;
        if (SUCCEEDED(m_pProperties->GetVirtualZDAs(m_lToken, m_lUid, kZdaVirtualRoom, uids)))
            m_pVirtualList->AddUids(uids);
        m_pStatus->SetStatusRecord(status);
        // Flags and values have to be in place before the sheet opens, because the hardware page's
        // OnInitDialog shows the values and derives from the flags whether they can be edited.
        m_pHardware->SetZdaStatus(status);
        m_pHardware->SetHardware(m_pRecords->hardware);
    }
    // 6. OK writes itself (OnOK).
    (void)CPropertySheet::DoModal();
    // The sheet's own result is ignored: IDOK means that the modem was read and the sheet was
    // shown, even if the user cancelled it.
    return zp::ui::IDOK;
}

BOOL CZdaPropertySheetDlg::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    // Apply is the sheet's one save, not each page's.
    RouteSheetApply(*this, [this] { OnApplyNow(); });
    return result;
}

bool CZdaPropertySheetDlg::HardwareModified() const
{
    // A virtual modem has no hardware page, so its telemetry group never counts as modified.
    return m_pHardware != nullptr && m_pHardware->IsModified();
}

bool CZdaPropertySheetDlg::GeneralModified() const
{
    // These pages form one group for saving, so a change on one of them marks the whole general
    // group.
    return m_pGeneral->IsModified() || m_pNotes->IsModified() ||
           (m_pStatus != nullptr && m_pStatus->IsModified());
}

int CZdaPropertySheetDlg::Apply(bool* pbDropped)
{
    // For a virtual modem the status and hardware pointers are null here.
    CZdaSavePages pages{m_pGeneral, m_pStatus, m_pNotes, m_pHardware};
    double sent = 0;
    const ZdaSaveResult result = SaveZdaPages(m_pProperties, m_lToken, m_lUid, *m_pRecords, pages,
                                              HardwareModified(), GeneralModified(), this, &sent);
    // A dropped write also makes Apply return FALSE, which stops OnApplyNow. The flag lets OnOK
    // tell it from a refused write and still close.
    if (pbDropped != nullptr)
        *pbDropped = result == ZdaSaveResult::Dropped;
    if (result == ZdaSaveResult::Saved)
        m_pGeneral->ShowLastChange(sent, UnitUserName());
    return result == ZdaSaveResult::Saved ? TRUE : FALSE;
}

void CZdaPropertySheetDlg::OnOK()
{
    // The active page's data must validate first.
    if (zp::ui::CPropertyPage* page = GetActivePage(); page != nullptr && !page->OnKillActive())
        return;
    const bool bModified = HardwareModified() || GeneralModified();
    // Mended: OK writes first and closes only when the write went through, or when the user chose to keep
    // another user's change; a refused write keeps the sheet and the input.
    if (WriteBeforeClosing(bModified, PRIV_MODIFY_NETWORK_ELEMENTS,
                           [this](BOOL* pbDropped)
                           {
                               // Apply reports through a bool and the callback has to fill a BOOL,
                               // so a local carries the value across.
                               bool bDropped = false;
                               const int nWritten = Apply(&bDropped);
                               *pbDropped = bDropped ? TRUE : FALSE;
                               return nWritten;
                           }))
        EndDialog(zp::ui::IDOK);
}

void CZdaPropertySheetDlg::OnApplyNow()
{
    // 1.
    if (zp::ui::CPropertyPage* page = GetActivePage(); page != nullptr && !page->OnKillActive())
        return;
    // 2.
    if (!Apply())
        return;
    const auto& status = m_pRecords->status;
    m_pGeneral->SetZdaStatus(status);
    m_pNotes->SetZdaStatus(status);
    // The pages are editable only while the modem is enabled and its parent is not disabled:
    // ZDAEnable 1 with parentDisabled 0 gives FALSE, ZDAEnable 1 with parentDisabled 1 gives TRUE.
    const BOOL bReadOnly = status.ZDAEnable != 0 && status.parentDisabled == 0 ? FALSE : TRUE;
    m_pGeneral->SetReadOnly(bReadOnly);
    m_pNotes->SetReadOnly(bReadOnly);
    if (m_pStatus != nullptr)
    {
        m_pStatus->SetStatusFlags(status);
        m_pStatus->ApplyRules();
    }
    if (m_pHardware != nullptr)
    {
        m_pHardware->SetZdaStatus(status);
        m_pHardware->SetReadOnly(bReadOnly);
    }
    unsigned long version = 0, telemetry = 0;
    // The numbers are read after the sheet's own write so that the next save starts from the
    // current ones. If the read fails, the old numbers stay and no message appears.
    if (SUCCEEDED(m_pProperties->GetVersionNumber(m_lToken, m_lUid, version, telemetry)))
    {
        m_pRecords->versionNumber = version;
        m_pRecords->telemetryVersionNumber = telemetry;
    }
    // Clearing the marks makes HardwareModified and GeneralModified start from false, so the next
    // save sends only later changes.
    for (int i = 0; i < GetPageCount(); ++i)
        GetPage(i)->SetModified(FALSE);
    UpdateApplyButton();
}
