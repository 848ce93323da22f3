/*
 * Carries out the tree's commands on the selected modems. The constructor ties the command IDs to
 * handlers, CreateServerInterface makes the two server call objects, and SetSelection stores the
 * modems that the enable test, the dialogs and the delete then read. The dialogs work on the first
 * selected modem, while a delete walks through all of them. A successful delete also updates the
 * application's maps of units and modems.
 */
#include "Client/Aldmoor/Modems/ZDACmdProc.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRules.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Modems/ZdaAddPropertySheetDlg.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListDlg.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListPage.h"
#include "Client/Aldmoor/Modems/ZdaPropertySheetDlg.h"
#include "Client/Aldmoor/Tree/ContextMenuTable.h"
#include "Client/Aldmoor/Tree/TreeIcons.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ServerVersion.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QIcon>
#include <QList>

namespace
{
// Menu 233.
constexpr CContextMenuEntry kZdaMenu[] = {
    {"&Broadcast List", ID_ZDA_BROADCAST_LIST},
    {"&Event Log\tCtrl+E", 32809},
    {nullptr, 0},
    {"&Properties\tAlt+Enter", 32808},
};

// Icons 227, 228, 229, 231, 230, 236, 237, 238, 232, 239, 25, 26: the modem's indexes 0 to 11.
QIcon ZdaIcon(int nIndex)
{
    // The reverse of ZdaImageIndex: position 1 is severity 4 in colour, position 6 the same
    // severity in grey. The order must follow that function's switch, or nodes show the wrong
    // severity.
    static constexpr long kSeverities[] = {5, 4, 3, 0, 2, 5, 4, 3, 0, 2};
    TreeIconLook look;
    // Indexes 10 and 11 must leave here, since the severity table has ten entries only.
    if (nIndex >= 10)
    {
        look.bBroadcast = nIndex == 10;
        look.bGrey = nIndex == 11;
        return DrawTreeIcon(TreeIconKind::VirtualModem, look);
    }
    look.lSeverity = kSeverities[nIndex];
    look.bBroadcast = nIndex < 5;
    look.bGrey = nIndex >= 5;
    return DrawTreeIcon(TreeIconKind::Modem, look);
}

QWidget* ZdaMainWindow()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    // Without an application object the dialogs simply get no parent window.
    return app != nullptr ? static_cast<QWidget*>(app->GetMainFrame()) : nullptr;
}
} // namespace

CZDACmdProc::CZDACmdProc() : CZDACmdProc(Options{}) {}

// The call objects are taken from m_options and not from the parameter, which has already been
// moved from. This relies on m_options being declared before the two pointers, because members are
// initialized in declaration order.
CZDACmdProc::CZDACmdProc(Options options)
    : m_options(std::move(options)), m_pZdaProperties(std::move(m_options.properties)),
      m_pZdaUnit(std::move(m_options.unit))
{
    AddModemStrings();
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
    OnCommand(ID_ZDA_BROADCAST_LIST, [this] { OnBroadcastList(); });
}

CZDACmdProc::~CZDACmdProc()
{
    // Management first, then the modem object: each leaves the keep-alive list with its object.
    m_arrSelection.clear();
    // Spelled out so that the order of release does not hang on the order in which the members are
    // declared.
    m_pZdaUnit.reset();
    m_pZdaProperties.reset();
}

BOOL CZDACmdProc::HasPrivilege(long lPrivilege) const
{
    // A supplied check replaces the login session completely; with neither of them every privilege
    // is refused.
    if (m_options.hasPrivilege)
        return m_options.hasPrivilege(lPrivilege);
    CLoginSession* session = GetLoginSession();
    return session != nullptr ? session->HasPrivilege(lPrivilege) : FALSE;
}

void CZDACmdProc::CreateServerInterface()
{
    // One object already present is enough to stop here, so objects handed in through the options
    // are never replaced and a repeated call does not make new ones over them.
    if (!m_options.bConnect || m_pZdaProperties || m_pZdaUnit)
        return;
    HRESULT hr = S_OK;
    m_pZdaProperties = MakeZdaPropertiesCalls(hr);
    if (FAILED(hr))
        ReportServerError(hr);
    // Tried even when the first object failed: Properties and the report need only the first,
    // Delete only the second.
    m_pZdaUnit = MakeZdaUnitCalls(hr);
    if (FAILED(hr))
        ReportServerError(hr);
}

void CZDACmdProc::SetSelection(const CHierarchyElementArray& selection)
{
    CHierarchyElementArray virtuals;
    CopyElementsOfType(selection, m_arrSelection, ELEMENT_ZDA);
    CopyElementsOfType(selection, virtuals, ELEMENT_VIRTUAL_ZDA);
    // Virtual modems go after the physical ones, so in a mixed selection front(), which the
    // dialogs use, is a physical modem.
    m_arrSelection.insert(m_arrSelection.end(), virtuals.begin(), virtuals.end());
    // With any other count m_lEnabled keeps its earlier value. That does no harm as long as the
    // enable table reads it only together with a count of one.
    if (m_arrSelection.size() == 1)
        m_lEnabled = m_arrSelection.front().GetEnabledState();
}

BOOL CZDACmdProc::IsCommandEnabled(UINT nID)
{
    CZdaCommandState state;
    state.nSelected = m_arrSelection.size();
    state.lEnabled = m_lEnabled;
    state.hasPrivilege = [this](long lPrivilege) { return HasPrivilege(lPrivilege); };
    return IsZdaCommandEnabled(nID, state);
}

void CZDACmdProc::AppendContextMenu(QMenu& menu)
{
    AppendContextMenuTable(menu, kZdaMenu);
}

void CZDACmdProc::LoadImages(QList<QIcon>& images)
{
    // Appended in index order, because ZdaImageIndex answers with a position within this run of
    // twelve.
    for (int i = 0; i < 12; ++i)
        images.append(ZdaIcon(i));
}

int CZDACmdProc::GetImageIndex(const CHierarchyElement& element, BOOL bVirtual)
{
    return ZdaImageIndex(element.GetAlarmSeverity(), element.GetOnlineState(), element.GetEnabledState(),
                         element.GetBroadcastState(), static_cast<long>(element.GetFirmwareStatus()),
                         bVirtual);
}

void CZDACmdProc::OnProperties()
{
    if (m_arrSelection.empty())
        return;
    const CHierarchyElement& first = m_arrSelection.front();
    const bool bVirtual = first.GetType() == ELEMENT_VIRTUAL_ZDA;
    CZdaPropertySheetDlg sheet(
        zp::ui::LoadResString(bVirtual ? IDS_ZDA_VIRTUAL_SHEET_TITLE : IDS_ZDA_SHEET_TITLE), ZdaMainWindow());
    if (bVirtual)
        sheet.SetVirtual();
    // The sheet borrows the pointer; ownership stays with this processor, which must outlive the
    // modal run.
    sheet.SetInterface(m_pZdaProperties.get(), static_cast<long>(first.GetUid()));
    sheet.AddPages();
    (void)sheet.DoModal();
}

void CZDACmdProc::OnBroadcastList()
{
    if (m_arrSelection.empty())
        return;
    zp::ui::CWaitCursor wait;
    const CHierarchyElement& first = m_arrSelection.front();
    // "QNB2" is compared byte for byte.
    if (IsServerVersionAtLeast(2, 7, 0) && first.GetType() == ELEMENT_ZDA &&
        first.GetParentModel() == zp::ui::LoadResString(IDS_QNB2_MODEL))
    {
        CZdaEditBroadcastPropertySheetDlg sheet(zp::ui::LoadResString(IDS_ZDA_BROADCAST_TITLE),
                                                ZdaMainWindow());
        sheet.SetName(first.GetName());
        sheet.SetUid(static_cast<long>(first.GetUid()));
        (void)sheet.DoModal();
        return;
    }
    CZdaBroadcastListDlg dialog(ZdaMainWindow());
    dialog.SetName(first.GetName());
    dialog.SetUid(static_cast<long>(first.GetUid()));
    (void)dialog.DoModal();
}

void CZDACmdProc::DeleteSelected()
{
    // 1.
    if (m_arrSelection.empty())
        return;
    // No is the default button, so pressing Enter by habit does not delete anything.
    if (zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_ZDA_DELETE_QUESTION),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2) !=
        zp::ui::IDYES)
        return;
    if (!m_pZdaUnit)
        return;
    // 2 to 5.
    zp::ui::CWaitCursor wait;
    const long token = GetSecurityToken();
    // The walk gets its own copy of the numbers, so it does not depend on m_arrSelection while the
    // server calls run.
    std::vector<CZdaDeleteTarget> targets;
    for (const CHierarchyElement& element : m_arrSelection)
        targets.push_back({element.GetParentUid(), static_cast<long>(element.GetUid())});
    // The lambdas may capture locals by reference because the walk finishes before this method
    // returns.
    DeleteZdaWalk(
        targets,
        [&](const CZdaDeleteTarget& t) { return m_pZdaUnit->DeleteZDA(token, t.lParentUid, t.lUid); },
        [](HRESULT hr) { ReportServerError(hr); },
        [](const CZdaDeleteTarget& t)
        {
            // Runs only after a successful delete, so a modem that the server kept stays in the
            // maps. The first two maps are keyed by the parent unit, the third by the modem.
            if (CAldmoorApp* app = CAldmoorApp::Instance())
            {
                app->m_mapQnbHasZda[t.lParentUid] = FALSE;
                app->m_mapQnbZda.erase(t.lParentUid);
                app->m_mapZdaEnabled[t.lUid] = FALSE;
            }
        });
}

void RunNewModemWizard(long lUnitUid, bool bVirtual)
{
    AddModemStrings();
    CZdaAddPropertySheetDlg wizard(bVirtual ? "Add Virtual Corrant Modem" : "Add Corrant Modem",
                                   ZdaMainWindow());
    if (bVirtual)
    {
        // The virtual flag has to be set before AddPages, which chooses the set of pages by it.
        // DoModal calls AddPages again, and that second call returns at once.
        wizard.SetVirtual(1);
        wizard.AddPages();
        wizard.SetParent(lUnitUid);
    }
    else
    {
        wizard.SetParent(lUnitUid);
        wizard.AddPages();
    }
    (void)wizard.DoModal();
}
