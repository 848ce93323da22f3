/*
 * Runs the commands, enable states and icons of control-unit nodes and owns the server interfaces
 * they work through. The interfaces come from Options or from CreateServerInterface and may be
 * null, so the code that calls them here tests them first, while dialogs get them as plain
 * pointers. SetSelection decides what the commands act on: DeleteSelected goes through the whole
 * selection, the other commands for existing units take its first element. The firmware package
 * interface is not kept but made anew for each update.
 */
#include "Client/Aldmoor/Units/QNBCmdProc.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/JbnAddPropertySheetDlg.h"
#include "Client/Aldmoor/Cards/JBNCmdProc.h"
#include "Client/Aldmoor/Cards/RestoreQnbAnimate.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Modems/ZDACmdProc.h"
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Tree/ContextMenuTable.h"
#include "Client/Aldmoor/Tree/TreeIcons.h"
#include "Client/Aldmoor/Units/FirmwarePackageSummaryDlg.h"
#include "Client/Aldmoor/Units/FirmwarePackageUpgradeAnimate.h"
#include "Client/Aldmoor/Units/QnbAddPropertySheetDlg.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QnbPropertySheetDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ServerVersion.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QIcon>
#include <QList>

namespace
{
// DeleteSelected ends its loop on this result of RemoveQNB. The cast is needed because the
// constant lies above the largest positive 32-bit HRESULT.
constexpr HRESULT kQnbDeletedAlready = static_cast<HRESULT>(0x80044104);

// Menu 111.
constexpr CContextMenuEntry kQnbMenu[] = {
    {"&Event Log\tCtrl+E", 32809},
    {nullptr, 0},
    {"&New JBN Card", 32816},
    {"New &Corrant Modem", 32832},
    {"New &Virtual Corrant Modem", 32869},
    {"Select All &Ports", 32851},
    {nullptr, 0},
    {"&Properties\tAlt+Enter", 32808},
};

// Gives null when there is no application object; dialogs then open without a parent.
QWidget* QnbMainWindow()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? static_cast<QWidget*>(app->GetMainFrame()) : nullptr;
}
} // namespace

// The caller owns the new processor and must expect null for a number that matches none of the
// four.
std::unique_ptr<CCmdProc> MakeClientCmdProc(int which)
{
    if (which == CCommandRouter::PROC_QNB)
        return std::make_unique<CQNBCmdProc>();
    if (which == CCommandRouter::PROC_JBN)
        return std::make_unique<CJBNCmdProc>();
    if (which == CCommandRouter::PROC_ZDA)
        return std::make_unique<CZDACmdProc>();
    if (which == CCommandRouter::PROC_JBN_PORT)
        return MakePortCmdProc();
    return nullptr;
}

CQNBCmdProc::CQNBCmdProc() : CQNBCmdProc(Options{}) {}

// Members are initialized in the order of their declaration: m_options takes the argument first,
// then the three interfaces are moved out of it. From then on the pointers inside m_options are
// null and only the members may be used. m_bHaveRestore comes last because it reads m_pQnbRestore;
// bRestore alone can make it true with no object behind it.
CQNBCmdProc::CQNBCmdProc(Options options)
    : m_options(std::move(options)), m_pQnbProperties(std::move(m_options.properties)),
      m_pQnbManagement(std::move(m_options.management)), m_pQnbRestore(std::move(m_options.restore)),
      m_bHaveRestore(m_options.bRestore || m_pQnbRestore != nullptr)
{
    AddUnitStrings();
    OnCommand(ID_NEW_QNB, [this] { OnNewQnb(); });
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
    OnCommand(ID_NEW_JBN, [this] { OnNewJbn(); });
    // New Corrant Modem and New Virtual Corrant Modem: the modems' wizard on the selected unit.
    OnCommand(ID_NEW_ZDA,
              [this]
              {
                  if (!m_arrSelection.empty())
                      RunNewModemWizard(static_cast<long>(m_arrSelection.front().GetUid()), false);
              });
    OnCommand(ID_NEW_VIRTUAL_ZDA,
              [this]
              {
                  if (!m_arrSelection.empty())
                      RunNewModemWizard(static_cast<long>(m_arrSelection.front().GetUid()), true);
              });
}

// The plain pointers given out by GetQnbManagement and GetQnbProperties end with this object and
// must not be kept beyond it.
CQNBCmdProc::~CQNBCmdProc()
{
    // Restore, management, properties: each leaves the keep-alive list with its object.
    m_pQnbRestore.reset();
    m_pQnbManagement.reset();
    m_pQnbProperties.reset();
}

// A function given in Options takes precedence over the login session. With neither of them, no
// privilege is granted.
BOOL CQNBCmdProc::HasPrivilege(long lPrivilege) const
{
    if (m_options.hasPrivilege)
        return m_options.hasPrivilege(lPrivilege);
    CLoginSession* session = GetLoginSession();
    return session != nullptr ? session->HasPrivilege(lPrivilege) : FALSE;
}

void CQNBCmdProc::CreateServerInterface()
{
    // If either interface is already there, nothing is made, so a second call does not replace a
    // working link and objects given in Options stay in use.
    if (!m_options.bConnect || m_pQnbProperties || m_pQnbManagement)
        return;
    CQnbRemoteLinks links = MakeRemoteQnbLinks();
    // Each interface has its own result, so one can fail and be reported while the other is still
    // taken over.
    if (FAILED(links.hrProperties))
        ReportServerError(links.hrProperties);
    if (FAILED(links.hrManagement))
        ReportServerError(links.hrManagement);
    m_pQnbProperties = std::move(links.properties);
    m_pQnbManagement = std::move(links.management);
    // Against an older server the restore members keep what the constructor gave them. From 2.4.0
    // on, the flag follows whether the object was really made.
    if (IsServerVersionAtLeast(2, 4, 0))
    {
        HRESULT hr = S_OK;
        m_pQnbRestore = MakeRemoteQnbRestore(hr);
        if (FAILED(hr))
            ReportServerError(hr);
        m_bHaveRestore = m_pQnbRestore != nullptr;
    }
}

void CQNBCmdProc::SetSelection(const CHierarchyElementArray& selection)
{
    CopyElementsOfType(selection, m_arrSelection, ELEMENT_QNB);
}

// Collects the facts and leaves the decision to IsQnbCommandEnabled. Model, enabled state and
// modem mark come from the first selected unit only, next to the number selected; with an empty
// selection they keep their defaults.
BOOL CQNBCmdProc::IsCommandEnabled(UINT nID)
{
    CQnbCommandState state;
    state.nSelected = m_arrSelection.size();
    if (!m_arrSelection.empty())
    {
        const CHierarchyElement& first = m_arrSelection.front();
        state.lEnabledState = first.GetEnabledState();
        state.strModel = first.GetModel();
        CAldmoorApp* app = CAldmoorApp::Instance();
        state.bMarkedWithModem = app != nullptr ? app->QnbHasZda(static_cast<long>(first.GetUid())) : FALSE;
    }
    state.bHaveRestore = m_bHaveRestore ? TRUE : FALSE;
    state.hasPrivilege = [this](long lPrivilege) { return HasPrivilege(lPrivilege); };
    return IsQnbCommandEnabled(nID, state);
}

void CQNBCmdProc::AppendContextMenu(QMenu& menu)
{
    AppendContextMenuTable(menu, kQnbMenu);
}

void CQNBCmdProc::LoadImages(QList<QIcon>& images)
{
    // The icons are appended in the order of QnbIconResources, while GetImageIndex answers with a
    // number, so a change to that order has to be matched in QnbImageIndex.
    for (const UINT nId : QnbIconResources())
        images.append(TreeIconForResource(nId));
}

int CQNBCmdProc::GetImageIndex(const CHierarchyElement& element, BOOL /*bVirtual*/)
{
    return QnbImageIndex(element.GetAlarmSeverity(), element.GetOnlineState(), element.GetEnabledState(),
                         static_cast<long>(element.GetFirmwareStatus()));
}

// Answers E_POINTER when there is no management interface, so the caller sees a failure code and
// not a silent success.
HRESULT CQNBCmdProc::ResetQNB(long nToken, long nUid)
{
    return m_pQnbManagement ? m_pQnbManagement->ResetQNB(nToken, nUid) : E_POINTER;
}

void CQNBCmdProc::OnNewQnb()
{
    CQnbAddPropertySheetDlg wizard(zp::ui::LoadResString(IDS_QNB_NEW_TITLE), nullptr);
    // The wizard borrows both interfaces, either of which may be null. They outlive it because
    // DoModal returns before this method ends.
    wizard.SetInterfaces(m_pQnbProperties.get(), m_pQnbManagement.get());
    (void)wizard.DoModal();
}

void CQNBCmdProc::OnNewJbn()
{
    if (m_arrSelection.empty())
        return;
    CJbnAddPropertySheetDlg wizard("Add JBN", QnbMainWindow());
    wizard.SetParent(static_cast<long>(m_arrSelection.front().GetUid()));
    (void)wizard.DoModal();
}

void CQNBCmdProc::RestoreQnb()
{
    // Tests the object and not m_bHaveRestore, because the flag can be set without one.
    if (m_arrSelection.empty() || !m_pQnbRestore)
        return;
    // 1 to 3.
    CRestoreQnbAnimate restore(QnbMainWindow());
    // Any answer other than Yes ends here, before a target is set. The box that follows only
    // informs and has no influence on the flow.
    if (zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_RESTORE_QUESTION),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_RESTORE_COLLECTOR),
                         zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    // 4, 5.
    restore.SetRestoreTarget(m_pQnbRestore.get(), static_cast<long>(m_arrSelection.front().GetUid()));
    restore.SetStatusText(zp::ui::LoadResString(IDS_RESTORE_INITIALIZING));
    restore.SetHierarchyProgress(TRUE);
    (void)restore.Run(209, zp::ui::LoadResString(IDS_RESTORE_CAPTION), 2, FALSE, FALSE);
    // Takes back SetHierarchyProgress(TRUE) once Run has returned, whatever its result.
    restore.ClearHierarchyProgress();
}

void CQNBCmdProc::OnProperties()
{
    if (m_arrSelection.empty())
        return;
    CQnbPropertySheetDlg sheet(zp::ui::LoadResString(IDS_QNB_SHEET_TITLE), QnbMainWindow());
    sheet.SetTarget(m_pQnbProperties.get(), static_cast<long>(m_arrSelection.front().GetUid()));
    (void)sheet.DoModal();
}

void CQNBCmdProc::DeleteSelected()
{
    // 1, 2.
    if (m_arrSelection.empty())
        return;
    // The second button, No, is the default, so pressing Enter by reflex deletes nothing.
    if (zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_QNB_DELETE_QUESTION),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2) !=
        zp::ui::IDYES)
        return;
    if (!m_pQnbManagement)
        return;
    // 3 to 5.
    zp::ui::CWaitCursor wait;
    const long token = GetSecurityToken();
    // The ids are copied first because the message boxes in the loop process events, and a
    // SetSelection call in that time would change the array being walked.
    std::vector<long> uids;
    for (const CHierarchyElement& element : m_arrSelection)
        uids.push_back(static_cast<long>(element.GetUid()));
    for (const long lUid : uids)
    {
        const HRESULT hr = m_pQnbManagement->RemoveQNB(token, lUid);
        // This result stops the whole loop, any other failure only the one unit. With three units
        // selected, an ordinary error on the second still lets the third be removed; if the second
        // is already deleted, the third is left in place.
        if (hr == kQnbDeletedAlready)
        {
            zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_QNB_ALREADY_DELETED), zp::ui::MB_OK);
            break;
        }
        if (FAILED(hr))
            ReportServerError(hr);
    }
}

// Goes from checks to package data, confirmation and upgrade order, and leaves at the first step
// that fails or is declined. The package object is local and declared before the upgrade dialog,
// so it outlives the plain pointer that dialog holds.
void CQNBCmdProc::UpdateFirmwarePackage()
{
    // 1, 2.
    CFirmwarePackageSummaryDlg summary(QnbMainWindow());
    // Stands before the selection test, so an old server is reported even when no unit is
    // selected.
    if (!IsServerVersionAtLeast(2, 5, 0))
    {
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_FIRMWARE_OLD_SERVER), zp::ui::MB_OK);
        return;
    }
    if (m_arrSelection.empty())
        return;
    // 3.
    HRESULT hr = S_OK;
    std::unique_ptr<IQnbPackageCalls> package =
        m_options.packageFactory ? m_options.packageFactory(hr) : MakeRemoteQnbPackageCalls(hr);
    // A creation can succeed by its code and still yield no object; E_NOINTERFACE is reported
    // then, since hr itself would read as success.
    if (FAILED(hr) || !package)
    {
        ReportServerError(FAILED(hr) ? hr : E_NOINTERFACE);
        return;
    }
    // 4.
    const long token = GetSecurityToken();
    Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP props;
    hr = package->GetLatestFirmwarePackageProps(token, props);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // 5. The QNB2 version is optional.
    if (IsServerVersionAtLeast(2, 6, 0))
    {
        // A failure here is not reported and does not stop the update; the summary just goes
        // without its QNB2 row.
        std::string version;
        const HRESULT hrVersion = m_options.qnb2Version ? m_options.qnb2Version(token, version)
                                                        : GetRemoteQnb2FirmwareVersion(token, version);
        if (SUCCEEDED(hrVersion))
            summary.SetQnb2Version(version);
    }
    // 6, 7.
    summary.SetPackageProps(&props);
    if (summary.DoModal() != zp::ui::IDOK)
        return;
    // The version ordered is the one the summary has just shown, both taken from the same props
    // record.
    CFirmwarePackageUpgradeAnimate upgrade(package.get(), props.packageVer,
                                           static_cast<long>(m_arrSelection.front().GetUid()), TRUE);
    (void)upgrade.Run(209, zp::ui::LoadResString(IDS_FIRMWARE_CAPTION), 2, FALSE, FALSE);
}
